// The properties panel's frame in headless frames: "Reading…" then the tabs,
// the close button, a blob file without tabs, the tab kept or dropped on the
// next open, the level index gate, the Selection actions, the cost rows.

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "zemt-app/settings.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt::app::inspecttest {
namespace {

using ui::CostRow;

TEST(InspectCostRows, MegabytesRoundToTheNearestTiesToEven) {
    struct Case {
        std::uint64_t bytes;
        const char* want;
    };
    for (const Case c : {Case{1572864, "2"}, Case{2621440, "2"}, Case{3670016, "4"}, Case{524288, "0"},
                         Case{0, "0"}, Case{1048575, "1"}, Case{104857600, "100"}})
        EXPECT_EQ(ui::whole_mb_text(c.bytes), c.want) << c.bytes;
}

TEST(InspectCostRows, RowsInOrderWithTheirConditions) {
    render::SceneFacts f;
    f.world_triangles = 1200;
    f.prop_triangles = 30;
    f.draw_slots = 14;
    f.batches_drawn = 40;
    f.material_count = 9;
    f.texture_count = 12;
    f.textures_uploaded = 11;
    f.textures_missing = 1;
    f.texture_bytes = 3670016;
    f.props_drawn = 5;
    view::LevelIndex index;
    index.diag.colliders.resize(7);
    index.diag.lights.resize(3);
    index.diag.entities.resize(20);

    EXPECT_TRUE(ui::cost_rows(nullptr, &index).empty()) << "no GPU scene, no rows";
    const std::vector<CostRow> before = ui::cost_rows(&f, nullptr);
    const std::vector<CostRow> want = {
        {"triangles", "1200 world, 30 in props"},
        {"draws", "14 from 40 batches"},
        {"materials", "9"},
        {"textures", "11 of 12 loaded, 1 missing, 4 MB"},
        {"props", "5"},
    };
    EXPECT_EQ(before, want);
    std::vector<CostRow> after = ui::cost_rows(&f, &index);
    ASSERT_EQ(after.size(), 8u);
    EXPECT_EQ(std::vector<CostRow>(after.begin() + 5, after.end()),
              (std::vector<CostRow>{{"colliders", "7"}, {"lights", "3"}, {"entities", "20"}}));
    f.mips_dropped = 2;
    EXPECT_EQ(ui::cost_rows(&f, nullptr).size(), 6u);
    after = ui::cost_rows(&f, &index);
    ASSERT_EQ(after.size(), 9u);
    EXPECT_EQ(after[5], (CostRow{"mips left out", "2 to fit the texture budget"}));
    EXPECT_EQ(after[6].key, "colliders");
}

// A loader that answers only when the test lets it.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
    }
};

TEST_F(PanelFixture, ReadingThenTheTabsOfALevel) {
    auto gate = std::make_shared<Gate>();
    app->hooks.level_tab_loader = [gate](const fs::path& p) {
        gate->wait();
        return ui::inspect_loader(p);
    };
    Level l = leveltest::minimal_level();
    const fs::path p = dir / "tiny.zemt";
    write_level(p, l);
    open(p);
    ui.frame(*app);
    EXPECT_TRUE(shows("spinner", "")) << ui.dump();
    EXPECT_TRUE(shows("text", "Reading\u2026")) << ui.dump();
    EXPECT_FALSE(shows("selectable", "Level"));
    gate->release();
    read();
    EXPECT_FALSE(shows("text", "Reading\u2026"));
    EXPECT_EQ(ui.labels("selectable"), (std::vector<std::string>{"Level", "Selection", "Problems", "Outliner", "Probe"}));
    EXPECT_TRUE(shows("heading", "Tiny")) << ui.dump();
    EXPECT_TRUE(shows("collapsing", "Pictures \u00b7 0"));
    EXPECT_TRUE(shows("text", "No stills and no minimap."));
}

TEST_F(PanelFixture, AFailureShowsAloneInTheErrorColour) {
    const fs::path p = dir / "notes.zemt";
    std::ofstream(p) << "not a level at all, not even close to one";
    open(p);
    read();
    const auto errors = ui.labels("error");
    ASSERT_EQ(errors.size(), 1u) << ui.dump();
    EXPECT_NE(errors[0].find(p.string()), std::string::npos) << errors[0];
    EXPECT_TRUE(ui.labels("selectable").empty());
    EXPECT_FALSE(shows("heading", ""));
}

TEST_F(PanelFixture, TheCloseButtonHidesThePanelAndSavesTheSettings) {
    const fs::path p = dir / "tiny.zemt";
    write_level(p, leveltest::minimal_level());
    open(p);
    read();
    ASSERT_TRUE(app->settings.ui.properties);
    // The panel's close button: the right-most one (the library has its own).
    const ui::Item* close = nullptr;
    for (const ui::Item& it : ui.items())
        if (it.kind == "close" && (!close || it.rect.Min.x > close->rect.Min.x)) close = &it;
    ASSERT_NE(close, nullptr) << ui.dump();
    ASSERT_GT(close->rect.Min.x, 1200.0f);
    ui.click_at(*app, close->rect.GetCenter());
    EXPECT_FALSE(app->settings.ui.properties);
    EXPECT_TRUE(shows("header", "Properties"));
    EXPECT_FALSE(shows("selectable", "Level")) << "nothing more of the panel in the frame of the click";
    EXPECT_FALSE(load_settings_from(dir / "home" / ".config" / "zemt").ui.properties);
    ui.frame(*app);
    EXPECT_FALSE(shows("header", "Properties"));
}

fs::path write_store(const fs::path& p) {
    vusk::StoreBlob b;
    const Bytes raw = leveltest::pattern(3000, 4);
    b.key = blob_key_of(raw);
    b.size = raw.size();
    b.kind = 1;
    b.meta = BlobMeta::image(64, 64, 8, 0, 1, 1);
    b.stored = encode_payload(raw);
    auto bytes = vusk::build_sealed_store(std::span(&b, 1));
    EXPECT_TRUE(bytes);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                             static_cast<std::streamsize>(bytes->size()));
    return p;
}

TEST_F(PanelFixture, ABlobFileShowsItsViewOnEveryTabAndKeepsTheTab) {
    const fs::path store = write_store(dir / "shared.vusk");
    for (int tab = 0; tab < 5; ++tab) {
        app->inspector.tab = tab;
        open(store);
        read();
        EXPECT_TRUE(shows("heading", "Sealed blob file")) << tab << "\n" << ui.dump();
        EXPECT_TRUE(shows("text", "1 blobs, 0.0 MB packed of 0.0 MB raw, 0.0 MB on disk")) << ui.dump();
        EXPECT_TRUE(ui.labels("selectable").empty());
        EXPECT_TRUE(shows("collapsing", "As `zemt info` prints it"));
        EXPECT_EQ(app->inspector.tab, tab == 4 ? 0 : tab);
    }
    // Opening a level afterwards shows the tab again.
    app->inspector.tab = 2;
    open(store);
    read();
    const fs::path level = dir / "tiny.zemt";
    write_level(level, leveltest::minimal_level());
    open(level);
    read();
    EXPECT_EQ(app->inspector.tab, 2);
    EXPECT_TRUE(shows("text", "Loading the level\u2026")) << ui.dump();
}

TEST_F(PanelFixture, ProbeFallsBackToLevelWhenAnotherFileOpensSelectionStays) {
    const fs::path a = dir / "a.zemt", b = dir / "b.zemt";
    write_level(a, leveltest::minimal_level());
    write_level(b, leveltest::minimal_level());
    open(a);
    read();
    ASSERT_TRUE(ui.click(*app, "Probe", "selectable"));
    EXPECT_EQ(app->inspector.tab, 4);
    EXPECT_TRUE(shows("button", "Probe the spawns")) << ui.dump();
    open(b);
    read();
    EXPECT_EQ(app->inspector.tab, 0);
    EXPECT_TRUE(shows("heading", "Tiny"));
    ASSERT_TRUE(ui.click(*app, "Selection", "selectable"));
    open(a);
    read();
    EXPECT_EQ(app->inspector.tab, 1);
    EXPECT_TRUE(shows("text", "Loading the level\u2026"));
}

TEST_F(PanelFixture, TheLevelIndexGate) {
    const fs::path p = dir / "tiny.zemt";
    write_level(p, leveltest::minimal_level());
    open(p);
    read();
    int problems_drawn = 0;
    options.bodies.problems = [&](App&, Toolkit&) {
        ++problems_drawn;
        ui::weak_text("problems body");
    };
    ViewState& v = app->view;
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"nothing yet", [] {}, "Loading the level\u2026"},
        {"indexing",
         [&] { v.index_rx.emplace(std::make_shared<platform::Channel<ViewIndexMessage>>(0)); },
         "Indexing the level\u2026"},
        {"checking",
         [&] {
             v.index_rx.reset();
             v.checks_rx.emplace(std::make_shared<platform::Channel<std::shared_ptr<const diag::Findings>>>(0));
         },
         "Running the checks\u2026"},
    };
    for (const Case& c : cases) {
        c.set();
        for (const char* tab : {"Selection", "Problems", "Outliner"}) {
            ASSERT_TRUE(ui.click(*app, tab, "selectable"));
            ui.frame(*app);
            EXPECT_TRUE(shows("text", c.label)) << c.what << " on " << tab << "\n" << ui.dump();
            EXPECT_TRUE(shows("spinner", ""));
        }
    }
    EXPECT_EQ(problems_drawn, 0);
    // A failed index: its text alone, in the error colour, on all three.
    v.index_error = std::string(view::kIndexingBroke);
    for (const char* tab : {"Selection", "Problems", "Outliner"}) {
        ASSERT_TRUE(ui.click(*app, tab, "selectable"));
        ui.frame(*app);
        EXPECT_EQ(ui.labels("error"), (std::vector<std::string>{"indexing broke on this level"})) << tab;
        EXPECT_FALSE(shows("spinner", "")) << tab;
    }
    EXPECT_EQ(problems_drawn, 0);
    // The Level tab keeps working.
    ASSERT_TRUE(ui.click(*app, "Level", "selectable"));
    EXPECT_TRUE(shows("heading", "Tiny"));
    // Once indexed the body draws.
    v.index_error.reset();
    v.checks_rx.reset();
    v.index = std::make_shared<view::LevelIndex>();
    ASSERT_TRUE(ui.click(*app, "Problems", "selectable"));
    ui.frame(*app);
    EXPECT_TRUE(shows("weak", "problems body")) << ui.dump();
    EXPECT_GT(problems_drawn, 0);
}

TEST_F(PanelFixture, SelectionActionsAndTheActionOfTheTab) {
    const fs::path p = dir / "tiny.zemt";
    write_level(p, leveltest::minimal_level());
    open(p);
    read();
    app->view.index = std::make_shared<view::LevelIndex>();
    std::optional<ui::SelectionAction> next;
    options.bodies.selection = [&](App&, Toolkit&) {
        ui::weak_text("selection body");
        auto a = next.value_or(ui::SelectionAction{});
        next.reset();
        return a;
    };
    options.bodies.selection_dump = [](const App&) { return std::string("dump of the selection"); };
    ASSERT_TRUE(ui.click(*app, "Selection", "selectable"));
    ui.frame(*app);
    EXPECT_TRUE(shows("weak", "selection body"));
    EXPECT_FALSE(shows("button", "Frame")) << "no actions row with an empty selection";

    // A target nothing can place: the selection changes, the camera stays.
    const render::Camera camera = app->view.fly;
    next = ui::SelectionAction{ui::SelectionAction::Kind::Select, view::Target(view::target_tag::kCollider, 99)};
    ui.frame(*app);
    ASSERT_EQ(app->view.selection.size(), 1u);
    EXPECT_EQ(app->view.selection[0], view::Target(view::target_tag::kCollider, 99));
    EXPECT_EQ(app->view.fly.pos, camera.pos);
    ui.frame(*app);
    EXPECT_TRUE(shows("button", "Frame"));
    ASSERT_TRUE(ui.click(*app, "Copy"));
    EXPECT_EQ(ui.toolkit().clipboard(), "dump of the selection");
    app->view.last_click = view::PickHit{};
    ASSERT_TRUE(ui.click(*app, "Clear"));
    EXPECT_TRUE(app->view.selection.empty());
    EXPECT_FALSE(app->view.last_click.has_value());
    ui.frame(*app);
    EXPECT_FALSE(shows("button", "Clear"));
}

}  // namespace
}  // namespace zemt::app::inspecttest

namespace zemt::app::inspecttest {
namespace {

TEST_F(PanelFixture, TheStillsLineHasItsSpinnerOnlyWhileTheRenderRuns) {
    const fs::path p = dir / "tiny.zemt";
    write_level(p, leveltest::minimal_level());
    open(p);
    read();
    ASSERT_TRUE(ui.click(*app, "Probe", "selectable"));
    // A stand-in stills worker that runs until the test lets it end.
    const fs::path script = dir / "stills.script", go = dir / "go";
    std::ofstream(script) << "hold " << go.string() << "\n";
    env.set("ZEMT_LINE_WORKER", script.string());
    auto run = launch_worker(proto::request::Probe{p.string(), false}, 0, 0, ui.toolkit().repaint_handle(),
                             fs::path(ZEMT_LINE_WORKER_PROGRAM));
    ASSERT_TRUE(run) << run.error().to_string();
    app->inspector.runs[kStillsRun] = std::move(*run);
    app->inspector.stills_status = "Rendering stills\u2026";
    ui.frame(*app);
    EXPECT_TRUE(shows("text", "Rendering stills\u2026")) << ui.dump();
    EXPECT_TRUE(shows("spinner", ""));
    std::ofstream(go) << "go";
    // The render's end reads the file again, keeping the tab and the line.
    ASSERT_TRUE(frames_until(ui, *app, [&] { return !app->inspector.runs[kStillsRun] && !app->inspector.load_rx; }));
    ui.frame(*app);
    EXPECT_TRUE(shows("text", "Rendering stills\u2026")) << ui.dump();
    EXPECT_FALSE(shows("spinner", ""));
    EXPECT_EQ(app->inspector.tab, 4);
    EXPECT_TRUE(shows("button", "Probe the spawns"));
}

}  // namespace
}  // namespace zemt::app::inspecttest
