// The Level tab's rows, image lines, headers, pictures and cameras from
// hand-made summaries, and the Probe tab with a scripted stand-in worker.

#include <fstream>

#include "zemt-app/ui/level_tab.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/probe_tab.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"

namespace zemt::app::inspecttest {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

bake::LevelSummary summary() {
    bake::LevelSummary s;
    s.path_text = "/maps/dm1.zemt";
    s.name = "dm1";
    s.meta.kind = MapKind::Q3;
    s.identity = 0xabc;
    s.file_bytes = 1572864;
    s.colliders = 10;
    s.spawns = 4;
    s.triggers = 3;
    s.doors = 2;
    s.breakables = 1;
    s.symbols_status_text = "missing";
    return s;
}

TEST(InspectLevelTab, OverviewRowsAndTheirConditions) {
    const Rows base = {
        {"name", "dm1"},
        {"engine", "q3"},
        {"identity", "0000000000000abc"},
        {"size", "1.5 MB"},
        {"sim", "10 colliders, 4 spawns, 3 triggers, 2 doors, 1 breakables, 0 hurt volumes"},
        {"symbols", "missing"},
    };
    EXPECT_EQ(ui::overview_rows(summary()), base);

    bake::LevelSummary s = summary();
    s.meta.author = "someone";
    s.meta.description = "an arena";
    s.meta.version = 3;
    s.meta.generator = "zemt 0.1";
    s.meta.tags = {{"mode", "ffa"}, {"size", "small"}};
    s.meta.origin = MapOrigin{"q3dm1.bsp", 0x1f, MapKind::Urt};
    s.symbols_match = true;
    s.symbols_sources = 5;
    s.symbols_materials = 6;
    s.symbols_baked_by = "zemt 0.1";
    const Rows full = {
        {"name", "dm1"},
        {"engine", "q3"},
        {"identity", "0000000000000abc"},
        {"size", "1.5 MB"},
        {"author", "someone"},
        {"description", "an arena"},
        {"version", "3"},
        {"made with", "zemt 0.1"},
        {"tag mode", "ffa"},
        {"tag size", "small"},
        {"from", "q3dm1.bsp (urt) 000000000000001f"},
        {"sim", "10 colliders, 4 spawns, 3 triggers, 2 doors, 1 breakables, 0 hurt volumes"},
        {"symbols", "5 sources, 6 materials, baked by zemt 0.1"},
    };
    EXPECT_EQ(ui::overview_rows(s), full);
}

TEST(InspectLevelTab, PictureDrawSizes) {
    struct Case {
        float available;
        std::uint64_t w, h;
        float want_w, want_h;
    };
    for (const Case c : {Case{400, 1920, 816, 400, 170}, Case{1000, 512, 288, 512, 288},
                         Case{5000, 4000, 1000, 720, 180}, Case{300, 0, 0, 0, 0}}) {
        const auto size = ui::picture_draw_size(c.available, c.w, c.h);
        EXPECT_FLOAT_EQ(size.width, c.want_w) << c.w;
        EXPECT_FLOAT_EQ(size.height, c.want_h) << c.w;
    }
}

TEST(InspectLevelTab, ALargePictureIsReducedByAreaAveraging) {
    // 4 x 2 pixels: the left 2 x 2 black, the right white; reduced to fit 2.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) px.push_back(x < 2 ? 0 : 255);
    const auto r = ui::reduce_to_fit(px.data(), 4, 2, 2);
    EXPECT_EQ(r.width, 2u);
    EXPECT_EQ(r.height, 1u);
    EXPECT_EQ(r.rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
    const auto same = ui::reduce_to_fit(px.data(), 4, 2, 4);
    EXPECT_EQ(same.width, 4u);
    EXPECT_EQ(same.rgba, px);
}

// A level summary shown as if the loader had sent it.
struct TabFixture : PanelFixture {
    void show(bake::LevelSummary s, std::vector<std::shared_ptr<ui::Picture>> pictures = {}) {
        app->inspector.level_path = "/maps/dm1.zemt";
        LevelSummary inspection;
        inspection.path = "/maps/dm1.zemt";
        inspection.level_info = std::move(s);
        inspection.pictures = std::move(pictures);
        app->inspector.summary = std::move(inspection);
        app->settings.ui.properties = true;
        ui.frame(*app);
    }
};

TEST_F(TabFixture, HeadingIsTheTitleElseTheName) {
    bake::LevelSummary s = summary();
    show(s);
    EXPECT_TRUE(shows("heading", "dm1"));
    s.meta.title = "Arena One";
    show(s);
    EXPECT_TRUE(shows("heading", "Arena One"));
    EXPECT_FALSE(shows("heading", "dm1"));
}

TEST_F(TabFixture, ImageLines) {
    struct Case {
        const char* what;
        bake::LevelImages images;
        std::vector<std::string> text, weak, warning;
    };
    const std::string all_inside = "Images: 4 by key, 4 inside the level, 0 from blob files beside it.";
    const std::vector<Case> cases = {
        {"all inside", bake::KeyedImages{std::nullopt, 4, 100, 4, 100, 0, 0, 0}, {all_inside}, {}, {}},
        {"missing, with blob files",
         bake::KeyedImages{std::string("/maps/shared.vusk"), 9, 0, 2, 0, 4, 3, 1048576},
         {"Images: 9 by key, 2 inside the level, 4 from blob files beside it."},
         {"blob files: /maps/shared.vusk"},
         {"3 images (1.0 MB) are nowhere at hand; they draw grey until their blob file is beside the level."}},
        {"inline", bake::InlineImages{}, {"Images are inline, as a level baked before keys."}, {}, {}},
        {"none", bake::NoImages{}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        bake::LevelSummary s = summary();
        s.images = c.images;
        show(s);
        std::vector<std::string> text, weak;
        for (const auto& t : ui.labels("text"))
            if (t.starts_with("Images")) text.push_back(t);
        for (const auto& t : ui.labels("weak"))
            if (t.starts_with("blob files")) weak.push_back(t);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(weak, c.weak) << c.what;
        EXPECT_EQ(ui.labels("warning"), c.warning) << c.what;
    }
}

TEST_F(TabFixture, HeadersWithTheirDefaultsAndFixedIds) {
    bake::LevelSummary s = summary();
    s.sections = {proto::SectionRow{"sim", 3, 1572864, 2621440, "00112233445566778899aabbccddeeff", true},
                  proto::SectionRow{"zemt.shots", 0, 10, 10, "ff", false}};
    show(s);
    EXPECT_TRUE(shows("collapsing", "As `zemt info` prints it"));
    EXPECT_FALSE(shows("collapsing", "What it costs to draw")) << "no draw statistics, no header";
    EXPECT_TRUE(shows("collapsing", "Sections \u00b7 2"));
    EXPECT_TRUE(shows("collapsing", "Pictures \u00b7 0"));
    EXPECT_TRUE(shows("collapsing", "Cameras \u00b7 0"));
    EXPECT_TRUE(shows("text", "No stills and no minimap.")) << "Pictures is open by default";
    EXPECT_FALSE(shows("weak", "section")) << "Sections is closed by default";
    EXPECT_FALSE(shows("text", "The level carries no authored cameras.")) << "Cameras is closed by default";
    EXPECT_TRUE(ui.labels("mono").empty()) << "the info header is closed by default";

    ASSERT_TRUE(ui.click(*app, "Sections \u00b7 2", "collapsing"));
    ui.frame(*app);
    EXPECT_TRUE(shows("weak", "section"));
    EXPECT_TRUE(shows("text", "v3"));
    EXPECT_TRUE(shows("text", "1.5 MB"));
    EXPECT_TRUE(shows("text", "2.5 MB"));
    EXPECT_TRUE(shows("mono", "0011223344556677"));
    EXPECT_TRUE(shows("mono", "ff"));
    // Another count keeps the header open: its state lives under "sections".
    s.sections.push_back(proto::SectionRow{"meta", 0, 1, 1, "00", true});
    show(s);
    EXPECT_TRUE(shows("collapsing", "Sections \u00b7 3"));
    EXPECT_TRUE(shows("text", "meta")) << ui.dump();

    ASSERT_TRUE(ui.click(*app, "As `zemt info` prints it", "collapsing"));
    ui.frame(*app);
    EXPECT_EQ(ui.labels("mono").size(), bake::describe_level(s).size() + 3) << "the lines and three digests";
    for (const std::string& line : bake::describe_level(s)) EXPECT_TRUE(shows("mono", line)) << line;

    ASSERT_TRUE(ui.click(*app, "Cameras \u00b7 0", "collapsing"));
    ui.frame(*app);
    EXPECT_TRUE(shows("text", "The level carries no authored cameras."));
}

TEST_F(TabFixture, CostRowsShowUnderTheirHeaderOpenByDefault) {
    app->view.loaded = std::make_shared<ViewScene>();
    show(summary());
    EXPECT_FALSE(shows("collapsing", "What it costs to draw")) << "a scene not on the GPU has no rows";
    EXPECT_TRUE(ui::cost_rows(nullptr, nullptr).empty());
}

TEST_F(TabFixture, CamerasGrid) {
    bake::LevelSummary s = summary();
    s.cameras = {BakedCamera{"intro", CameraPurpose::Overview, {100.5f, 200, -300.4f}, 45.25f, -30, 0.15f, 90.5f}};
    show(s);
    ASSERT_TRUE(ui.click(*app, "Cameras \u00b7 1", "collapsing"));
    ui.frame(*app);
    for (const char* h : {"name", "purpose", "position", "yaw / pitch / roll", "fov"})
        EXPECT_TRUE(shows("weak", h)) << h;
    EXPECT_TRUE(shows("text", "intro"));
    EXPECT_TRUE(shows("text", "overview"));
    EXPECT_TRUE(shows("mono", "100 200 -300"));
    EXPECT_TRUE(shows("mono", "45.2 -30.0 0.2"));
    EXPECT_TRUE(shows("text", "90\u00b0"));
}

TEST_F(TabFixture, PicturesWithCaptionsAtTheirDrawnSize) {
    std::vector<std::shared_ptr<ui::Picture>> pictures;
    for (auto [name, w, h] : {std::tuple{"thumb still", 512u, 288u}, std::tuple{"minimap", 64u, 64u}}) {
        auto p = std::make_shared<ui::Picture>();
        p->name = name;
        p->width = w;
        p->height = h;
        p->rgba.assign(std::size_t{w} * h * 4, 128);
        pictures.push_back(p);
    }
    show(summary(), pictures);
    EXPECT_TRUE(shows("collapsing", "Pictures \u00b7 2"));
    EXPECT_TRUE(shows("weak", "thumb still \u00b7 512\u00d7288"));
    EXPECT_TRUE(shows("weak", "minimap \u00b7 64\u00d764"));
    const ui::Item* thumb = ui.find("image", "thumb still");
    ASSERT_NE(thumb, nullptr);
    // The panel is 400 points wide by default: narrower than the still.
    const float w = thumb->rect.GetWidth();
    EXPECT_LT(w, 400.0f);
    EXPECT_GT(w, 300.0f);
    EXPECT_NEAR(thumb->rect.GetHeight(), 288.0f * w / 512.0f, 0.01);
    const ui::Item* minimap = ui.find("image", "minimap");
    ASSERT_NE(minimap, nullptr);
    EXPECT_FLOAT_EQ(minimap->rect.GetWidth(), 64.0f);
}

TEST_F(TabFixture, BlobFileViewHidesAnEmptyUnreferencedLine) {
    bake::StoreSummary s;
    s.appendable = true;
    s.blobs = 2;
    s.packed_bytes = 1572864;
    s.raw_bytes = 3145728;
    s.file_bytes = 2097152;
    s.kind_rows = {bake::StoreKindRow{"image Bc7", 2, 1572864}};
    LevelSummary inspection;
    inspection.store = true;
    inspection.store_info = s;
    app->inspector.level_path = "/maps/c.vusk";
    app->inspector.summary = inspection;
    app->settings.ui.properties = true;
    ui.frame(*app);
    EXPECT_TRUE(shows("heading", "Appendable blob file"));
    EXPECT_TRUE(shows("text", "2 blobs, 1.5 MB packed of 3.0 MB raw, 2.0 MB on disk"));
    EXPECT_TRUE(shows("text", "image Bc7"));
    EXPECT_TRUE(shows("text", "2 blobs"));
    EXPECT_TRUE(shows("text", "1.5 MB"));
    for (const auto& w : ui.labels("weak")) EXPECT_EQ(w.find("not referenced"), std::string::npos) << w;
    s.unreferenced_bytes = 524288;
    app->inspector.summary->store_info = s;
    ui.frame(*app);
    EXPECT_TRUE(shows("weak", "0.5 MB not referenced by its index"));
}

// ---- the Probe tab ----

struct ProbeFixture : PanelFixture {
    fs::path script = dir / "probe.script";
    void SetUp() override {
        PanelFixture::SetUp();
        options.probe_program = fs::path(ZEMT_LINE_WORKER_PROGRAM);
        env.set("ZEMT_LINE_WORKER", script.string());
        const fs::path p = dir / "tiny.zemt";
        write_level(p, leveltest::minimal_level());
        open(p);
        read();
        ASSERT_TRUE(ui.click(*app, "Probe", "selectable"));
    }
    void script_lines(const std::vector<std::string>& lines) {
        std::ofstream out(script);
        for (const auto& l : lines) out << l << '\n';
    }
};

TEST_F(ProbeFixture, ProbingThenTheVerdictAndTheLinesToCopy) {
    EXPECT_TRUE(shows("button", "Probe the spawns"));
    EXPECT_TRUE(shows("button", "Probe, with every problem"));
    EXPECT_FALSE(shows("button", "Copy")) << "no lines, no Copy";
    const fs::path go = dir / "go";
    script_lines({"out a", "out b", "hold " + go.string(), "out c", R"(err {"ev":"probed","failed":true})"});
    ASSERT_TRUE(ui.click(*app, "Probe the spawns"));
    ASSERT_TRUE(frames_until(ui, *app, [&] { return shows("text", "Probing\u2026"); })) << ui.dump();
    EXPECT_TRUE(shows("spinner", ""));
    EXPECT_FALSE(shows("button", "Probe the spawns"));
    EXPECT_FALSE(shows("button", "Probe, with every problem"));
    std::ofstream(go) << "go";
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.runs[kProbeRun]; }));
    ui.frame(*app);
    EXPECT_EQ(ui.labels("error"), (std::vector<std::string>{"a spawn is stuck or cannot move"}));
    EXPECT_EQ(ui.labels("mono"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(shows("button", "Probe the spawns")) << "the buttons come back";
    ASSERT_TRUE(ui.click(*app, "Copy"));
    EXPECT_EQ(ui.toolkit().clipboard(), "a\nb\nc");
}

TEST_F(ProbeFixture, VerdictsAndAReportedFailure) {
    struct Case {
        std::vector<std::string> script;
        std::vector<std::string> text_verdict, error_verdict, lines;
    };
    const std::vector<Case> cases = {
        {{R"(err {"ev":"probed","failed":false})"}, {"every spawn stands and moves"}, {}, {}},
        {{R"(err {"ev":"failed","failure":{"kind":"refused","message":"probe is not in this build yet","chain":[]}})"},
         {},
         {},
         {"failed: probe is not in this build yet"}},
    };
    for (const Case& c : cases) {
        script_lines(c.script);
        ASSERT_TRUE(ui.click(*app, "Probe, with every problem"));
        ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.runs[kProbeRun]; }));
        ui.frame(*app);
        std::vector<std::string> verdicts;
        for (const auto& t : ui.labels("text"))
            if (t == "every spawn stands and moves") verdicts.push_back(t);
        EXPECT_EQ(verdicts, c.text_verdict);
        EXPECT_EQ(ui.labels("error"), c.error_verdict);
        EXPECT_EQ(ui.labels("mono"), c.lines);
    }
}

TEST_F(ProbeFixture, AWorkerThatCannotStartLeavesItsFailureAsALine) {
    options.probe_program = dir / "no-such-worker";
    ASSERT_TRUE(ui.click(*app, "Probe the spawns"));
    ui.frame(*app);
    EXPECT_FALSE(app->inspector.runs[kProbeRun].has_value());
    ASSERT_EQ(ui.labels("mono").size(), 1u) << ui.dump();
    EXPECT_TRUE(shows("button", "Probe the spawns"));
    EXPECT_TRUE(shows("button", "Copy"));
}

}  // namespace
}  // namespace zemt::app::inspecttest
