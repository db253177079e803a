// The job runner with stub bakes on a test clock: the events of a job in
// order, the stage and progress throttle, phases per stage with "write" and
// "shots", the level written through a temporary file, the refusals of the
// job's cameras and of minimap names, and what a failed step leaves.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/report.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/checks.hpp"
#include "zemt/level_read.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zb = zemt::bake;
namespace ev = zemt::proto::event;
namespace fs = std::filesystem;
using namespace std::chrono;
using platform::testutil::TempDir;
using zemt::proto::Event;

namespace {

struct TestClock {
    zb::JobClock::TimePoint t{seconds(5000)};
    double cpu = 1.0;
    zb::JobClock clock() {
        return zb::JobClock{[this] { return t; }, [this] { return std::optional<double>(cpu); }};
    }
    void advance(milliseconds ms) { t += ms; }
};

struct Recorder {
    std::vector<Event> events;
    zb::EventSink sink() {
        return [this](Event e) { events.push_back(std::move(e)); };
    }
    std::vector<std::string> tags() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.emplace_back(zemt::proto::event_tag(e));
        return out;
    }
    template <typename T>
    const T* find() const {
        for (const auto& e : events)
            if (const T* p = std::get_if<T>(&e)) return p;
        return nullptr;
    }
};

// One progress call of a stub bake: the clock moves, then the call.
struct Step {
    const char* label;
    float f;
    int after_ms;
};

// A stub bake: the steps on the test clock, then the level finished with the
// job's options, taking `tail_ms` more.
struct StubBake {
    TestClock* clock = nullptr;
    std::vector<Step> steps;
    int tail_ms = 0;
    std::function<void(zemt::Level&, zb::BakeStats&)> shape;

    zb::BakeFn fn() const {
        return [this](const zb::Options& options, zb::StageProgress& progress) -> platform::Result<zb::BakedLevel> {
            for (const Step& s : steps) {
                clock->advance(milliseconds(s.after_ms));
                progress.report(s.label, s.f);
            }
            clock->advance(milliseconds(tail_ms));
            zb::BakedLevel out{jobstest::tiny_level(options.map), zb::BakeStats(options.map)};
            zemt::symbols::Symbols sym;
            sym.level.name = options.map;
            out.level.meta().kind = zemt::MapKind::Q3;
            if (shape) shape(out.level, out.stats);
            zb::finish_level(out.stats, options, out.level, std::move(sym));
            return out;
        };
    }
};

zb::Options no_stills(std::string map = "dm1") {
    zb::Options o = zb::options_default();
    o.shots.presets.clear();
    o.map = std::move(map);
    return o;
}

zb::JobSeams seams(TestClock& c, std::uint32_t pid = 4120) {
    zb::JobSeams s;
    s.clock = c.clock();
    s.peak_bytes = [] { return std::optional<std::uint64_t>(123456789); };
    s.pid = pid;
    return s;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

zemt::Shot still(zemt::ShotPreset preset, std::uint32_t w, std::uint32_t h, std::size_t bytes) {
    zemt::Shot s;
    s.name = std::string(zemt::shot_preset_name(preset));
    s.preset = preset;
    s.camera = 2;
    s.pos = {1.5f, 2.5f, -3.0f};
    s.yaw = 90.0f;
    s.pitch = -10.0f;
    s.fov_x = 100.0f;
    s.image.width = w;
    s.image.height = h;
    s.image.encoding = zemt::ImageEncoding::Jpeg;
    s.image.mips = 1;
    s.image.layers = 1;
    s.image.bytes.assign(bytes, std::byte{0x5A});
    return s;
}

TEST(JobsRunner, EveryEventInOrder) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {{"textures", 0.0f, 10}, {"textures", 0.5f, 200}, {"assemble", 0.0f, 40}}, 60};
    bake.shape = [](zemt::Level& level, zb::BakeStats& stats) {
        zemt::Minimap m;
        m.bounds = {-3e9f, std::nanf(""), 2.9f, -2.9f};
        m.image.width = 2;
        m.image.height = 2;
        m.image.mips = 1;
        m.image.layers = 1;
        m.image.bytes = {std::byte{0x89}, std::byte{'P'}, std::byte{'N'}, std::byte{'G'}};
        level.minimap = m;
        stats.minimap.state = zb::MinimapState::Made;
        level.cameras.push_back(zemt::BakedCamera{"baked", zemt::CameraPurpose::Thumbnail});
    };
    zb::Options options = zb::options_default();
    options.map = "dm1";
    zb::BakeTarget target;
    target.level_path = dir / "out" / "dm1.zemt";
    target.minimap_dir = dir / "plans";
    target.symbols = true;
    target.cameras = std::vector<zemt::BakedCamera>{
        {"wide view", zemt::CameraPurpose::Overview, {1, 2, 3}, 10, 20, 0, 90},
        {"thumb", zemt::CameraPurpose::Thumbnail, {4, 5, 6}, 0, 0, 0, 75},
        {"second thumb", zemt::CameraPurpose::Thumbnail, {7, 8, 9}, 0, 0, 0, 75},
    };
    target.meta.title = "Arena One";
    std::vector<zemt::ShotPreset> asked;
    zb::StillsRenderer renderer = [&](const fs::path& path, const zemt::Level& level, const zb::ShotOptions& shots,
                                      float eye,
                                      const zb::StillsRenderer::Progress&) -> platform::Result<std::vector<zemt::Shot>> {
        EXPECT_EQ(path, target.level_path);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(level.cameras.size(), 3u);
        EXPECT_EQ(eye, 50.0f);
        asked = shots.presets;
        clock.advance(milliseconds(700));
        return std::vector<zemt::Shot>{still(zemt::ShotPreset::Thumb, 512, 288, 3000),
                                       still(zemt::ShotPreset::Wide, 1920, 816, 9000)};
    };
    Recorder rec;
    auto done = zb::run_bake_job_with(bake.fn(), options, target, rec.sink(), renderer, seams(clock));
    ASSERT_TRUE(done) << done.error().to_string();

    EXPECT_EQ(rec.tags(), (std::vector<std::string>{"stage", "progress", "stage", "cameras", "symbols", "shots",
                                                    "report", "plan", "sections", "timings", "wrote"}));
    EXPECT_EQ(rec.events[0], Event(ev::Stage{"textures", 0.01f}));
    EXPECT_EQ(rec.events[1], Event(ev::Progress{"textures", 0.5f, 0.21f}));
    EXPECT_EQ(rec.events[2], Event(ev::Stage{"assemble", 0.25f}));
    EXPECT_EQ(rec.events[3], Event(ev::Cameras{3, "thumb"}));
    EXPECT_EQ(asked, (std::vector{zemt::ShotPreset::Thumb, zemt::ShotPreset::Wide, zemt::ShotPreset::Uhd}));

    const fs::path sidecar = dir / "out" / "dm1.qelt";
    const auto& sym = std::get<ev::Symbols>(rec.events[4]);
    EXPECT_EQ(sym.path, sidecar.string());
    EXPECT_EQ(sym.bytes, fs::file_size(sidecar));
    EXPECT_EQ(sym.sources, 0u);
    EXPECT_EQ(sym.runs, 0u);

    const auto& shots = std::get<ev::Shots>(rec.events[5]);
    EXPECT_EQ(shots.pos, (std::array<float, 3>{1.5f, 2.5f, -3.0f}));
    EXPECT_EQ(shots.yaw, 90.0f);
    EXPECT_EQ(shots.pitch, -10.0f);
    EXPECT_EQ(shots.fov_x, 100.0f);
    EXPECT_EQ(shots.camera, 2);
    EXPECT_EQ(shots.shots, (std::vector<zemt::proto::ShotRow>{{"thumb", 512, 288, 3000}, {"wide", 1920, 816, 9000}}));

    const auto& report = std::get<ev::Report>(rec.events[6]);
    EXPECT_EQ(report.lines, zb::bake_report(done->stats));
    EXPECT_NE(std::find(report.lines.begin(), report.lines.end(), "  shots      thumb 512x288 2 KiB, wide 1920x816 8 KiB"),
              report.lines.end());

    const fs::path plan = dir / "plans" / "dm1.minimap.png";
    EXPECT_EQ(rec.events[7], Event(ev::Plan{plan.string(), {-2147483647 - 1, 0, 2, -2}}));
    EXPECT_EQ(slurp(plan), std::string("\x89PNG", 4));

    auto rows = zb::level_section_rows(target.level_path);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rec.events[8], Event(ev::Sections{*rows}));

    // The phases: textures 0.24 s, assemble 0.06 s, write 0, shots 0.7 s;
    // the 10 ms before the first stage belong to none.
    const auto& timings = std::get<zemt::proto::Timings>(rec.events[9]);
    ASSERT_EQ(timings.phases.size(), 4u);
    EXPECT_EQ(timings.phases[0].name, "shots");
    EXPECT_FLOAT_EQ(timings.phases[0].wall, 0.7f);
    EXPECT_EQ(timings.phases[1].name, "textures");
    EXPECT_FLOAT_EQ(timings.phases[1].wall, 0.24f);
    EXPECT_EQ(timings.phases[2].name, "assemble");
    EXPECT_FLOAT_EQ(timings.phases[2].wall, 0.06f);
    EXPECT_EQ(timings.phases[3].name, "write");
    EXPECT_EQ(timings.phases[3].wall, 0.0f);
    for (const auto& p : timings.phases) EXPECT_EQ(p.cpu, std::optional<float>(0.0f)) << p.name;
    EXPECT_FLOAT_EQ(timings.total, 1.01f);
    EXPECT_EQ(timings.peak_bytes, std::optional<std::uint64_t>(123456789));

    const auto& wrote = std::get<ev::Wrote>(rec.events[10]);
    EXPECT_EQ(wrote.path, target.level_path.string());
    EXPECT_EQ(wrote.bytes, fs::file_size(target.level_path));
    EXPECT_FLOAT_EQ(wrote.secs, 1.01f);
    EXPECT_EQ(wrote.identity, *zb::open_level_header(target.level_path));

    EXPECT_EQ(done->identity, wrote.identity);
    EXPECT_EQ(done->bytes, wrote.bytes);
    EXPECT_EQ(done->timings, timings);
    EXPECT_EQ(done->stats.shots.size(), 2u);

    // The level as written: the job's cameras, its title, the stills stored
    // in place with the identity kept.
    auto file = zemt::LevelFile::open(target.level_path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_EQ(level->cameras, *target.cameras);
    EXPECT_EQ(level->meta().title, "Arena One");
    EXPECT_EQ(level->meta().generator, "zemt-bake 0.12.0");
    auto stored = zemt::read_shots_section(*file);
    ASSERT_TRUE(stored) << stored.error().to_string();
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[1].image.bytes.size(), 9000u);

    // The symbols carry the stamp of the job's options, and belong to the level.
    auto side = zemt::symbols::load_symbols_sidecar(target.level_path, wrote.identity);
    ASSERT_TRUE(side.symbols) << zemt::symbols::fmt_symbols_status(side.status);
    EXPECT_EQ(side.symbols->bake.options, zb::options_text(options));
    EXPECT_EQ(side.symbols->bake.generator, "zemt-bake 0.12.0");

    for (const auto& e : fs::directory_iterator(dir / "out"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(JobsRunner, DefaultOptionsHashReachesTheSymbolsFile) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    zb::Options options = zb::options_default();
    zb::BakeTarget target{dir / "m.zemt", std::nullopt, std::nullopt, {}, true};
    auto done = zb::run_bake_job_with(bake.fn(), options, target, nullptr, nullptr, seams(clock));
    ASSERT_TRUE(done) << done.error().to_string();
    auto sym = zemt::symbols::read_symbols_file(dir / "m.qelt");
    ASSERT_TRUE(sym) << sym.error().to_string();
    EXPECT_EQ(sym->bake.options_hash, 0xD5734019F8C5DB5Cull);
    EXPECT_EQ(sym->identity, done->identity);
    EXPECT_EQ(sym->bake.kind, zemt::MapKind::Q3);
    // The default renderer finds no command here: the job notes it and goes on.
    EXPECT_EQ(done->stats.notes,
              std::vector<std::string>{
                  "no shots: no web/tools/render-shots.ts near the working directory, the binary or the source; set "
                  "ZEMT_SHOTS_RENDERER to the script, ZEMT_WEB_DIR to the web tree, or ZEMT_SHOTS_CMD to the whole "
                  "command"});
}

TEST(JobsRunner, StageThrottle) {
    TempDir dir;
    TestClock clock;
    // "textures" twice in 100 ms, a third call 150 ms after the first.
    StubBake bake{&clock, {{"textures", 0.0f, 0}, {"textures", 0.4f, 50}, {"textures", 0.9f, 100}}, 0};
    Recorder rec;
    zb::BakeTarget target{dir / "t.zemt", std::nullopt, std::nullopt, {}, false};
    ASSERT_TRUE(zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock)));
    ASSERT_GE(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0], Event(ev::Stage{"textures", 0.0f}));
    EXPECT_EQ(rec.events[1], Event(ev::Progress{"textures", 0.9f, 0.15f}));
    EXPECT_EQ(rec.tags(), (std::vector<std::string>{"stage", "progress", "report", "sections", "timings", "wrote"}));
}

TEST(JobsRunner, ReturningStageAddsToItsPhase) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {{"assemble", 0.0f, 30}, {"minimap", 0.0f, 250}, {"assemble", 0.5f, 100}}, 125};
    bake.shape = [&](zemt::Level&, zb::BakeStats&) { clock.cpu = 3.0; };
    Recorder rec;
    zb::BakeTarget target{dir / "a.zemt", std::nullopt, std::nullopt, {}, false};
    auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_EQ(rec.events[0], Event(ev::Stage{"assemble", 0.03f}));
    EXPECT_EQ(rec.events[1], Event(ev::Stage{"minimap", 0.28f}));
    EXPECT_EQ(rec.events[2], Event(ev::Stage{"assemble", 0.38f}));
    const auto& phases = done->timings.phases;
    ASSERT_EQ(phases.size(), 3u);
    EXPECT_EQ(phases[0].name, "assemble");
    EXPECT_FLOAT_EQ(phases[0].wall, 0.375f);
    EXPECT_EQ(phases[0].cpu, std::optional<float>(2.0f));  // the processor time moved in its second run
    EXPECT_EQ(phases[1].name, "minimap");
    EXPECT_FLOAT_EQ(phases[1].wall, 0.1f);
    EXPECT_EQ(phases[2].name, "write");
}

TEST(JobsRunner, NoStageStillGivesAWritePhaseFromTheStart) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {}, 300};
    Recorder rec;
    zb::BakeTarget target{dir / "w.zemt", std::nullopt, std::nullopt, {}, false};
    auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_TRUE(done) << done.error().to_string();
    ASSERT_EQ(done->timings.phases.size(), 1u);
    EXPECT_EQ(done->timings.phases[0].name, "write");
    EXPECT_FLOAT_EQ(done->timings.phases[0].wall, 0.3f);
    EXPECT_EQ(rec.tags(), (std::vector<std::string>{"report", "sections", "timings", "wrote"}));
}

TEST(JobsRunner, StillsPhaseAndNotes) {
    struct Case {
        const char* what;
        bool presets;
        zb::StillsRenderer renderer;
        std::vector<std::string> phases;
        std::vector<std::string> notes;
        bool shots_event;
    };
    auto failing = [](const fs::path&, const zemt::Level&, const zb::ShotOptions&,
                      float, const zb::StillsRenderer::Progress&)
        -> platform::Result<std::vector<zemt::Shot>> {
        platform::Error e("renderer exited with 3");
        e.context("render thumb");
        return std::unexpected(e);
    };
    auto empty = [](const fs::path&, const zemt::Level&, const zb::ShotOptions&,
                    float, const zb::StillsRenderer::Progress&) -> platform::Result<std::vector<zemt::Shot>> {
        return std::vector<zemt::Shot>{};
    };
    const Case cases[] = {
        {"no presets: no stills step", false, failing, {"write"}, {}, false},
        {"a renderer failure is a note", true, failing, {"write", "shots"}, {"no shots: render thumb: renderer exited with 3"}, false},
        {"no still: nothing stored", true, empty, {"write", "shots"}, {}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TestClock clock;
        StubBake bake{&clock, {}, 0};
        zb::Options options = no_stills();
        if (c.presets) options.shots.presets = {zemt::ShotPreset::Thumb};
        Recorder rec;
        zb::BakeTarget target{dir / "s.zemt", std::nullopt, std::nullopt, {}, false};
        auto done = zb::run_bake_job_with(bake.fn(), options, target, rec.sink(), c.renderer, seams(clock));
        ASSERT_TRUE(done) << c.what << ": " << done.error().to_string();
        std::vector<std::string> names;
        for (const auto& p : done->timings.phases) names.push_back(p.name);
        EXPECT_EQ(names, c.phases) << c.what;
        EXPECT_EQ(done->stats.notes, c.notes) << c.what;
        EXPECT_EQ(rec.find<ev::Shots>() != nullptr, c.shots_event) << c.what;
        const auto* report = rec.find<ev::Report>();
        ASSERT_NE(report, nullptr);
        for (const auto& n : c.notes)
            EXPECT_NE(std::find(report->lines.begin(), report->lines.end(), "  note: " + n), report->lines.end());
        EXPECT_NE(rec.find<ev::Wrote>(), nullptr) << c.what;
    }
}

// A renderer that draws the model runs beside the level's write: it sees the
// level as it is written (the job's metadata applied), its stills go into the
// written file, and the job never returns while it still reads the level,
// whether the write worked or failed.
TEST(JobsRunner, StillsDrawnFromTheModelBesideTheWrite) {
    struct Case {
        const char* what;
        bool write_fails;
    };
    const Case cases[] = {{"the write works", false}, {"the write fails", true}};
    for (const Case& c : cases) {
        TempDir dir;
        TestClock clock;
        StubBake bake{&clock, {}, 0};
        zb::Options options = no_stills();
        options.shots.presets = {zemt::ShotPreset::Thumb};
        zb::BakeTarget target{dir / "out" / "s.zemt", std::nullopt, std::nullopt, {}, false};
        target.meta.name = "renamed";
        // A file where the level's folder should be: the write cannot make it.
        if (c.write_fails) {
            std::ofstream(dir / "out") << "x";
        }
        std::atomic<bool> finished{false};
        std::string seen_name;
        zb::StillsRenderer renderer(
            [&](const fs::path& p, const zemt::Level& level, const zb::ShotOptions&,
                float, const zb::StillsRenderer::Progress&) -> platform::Result<std::vector<zemt::Shot>> {
                EXPECT_EQ(p, target.level_path) << c.what;
                seen_name = level.name();
                std::this_thread::sleep_for(milliseconds(50));
                finished = true;
                return std::vector<zemt::Shot>{still(zemt::ShotPreset::Thumb, 512, 288, 10)};
            },
            true);
        Recorder rec;
        auto done = zb::run_bake_job_with(bake.fn(), options, target, rec.sink(), renderer, seams(clock));
        EXPECT_TRUE(finished) << c.what;
        EXPECT_EQ(seen_name, "renamed") << c.what;
        if (c.write_fails) {
            ASSERT_FALSE(done) << c.what;
            EXPECT_EQ(done.error().to_string().rfind("--out " + target.level_path.string(), 0), 0u)
                << done.error().to_string();
            EXPECT_EQ(rec.find<ev::Shots>(), nullptr) << c.what;
            continue;
        }
        ASSERT_TRUE(done) << c.what << ": " << done.error().to_string();
        ASSERT_NE(rec.find<ev::Shots>(), nullptr) << c.what;
        auto rows = zb::level_section_rows(target.level_path);
        ASSERT_TRUE(rows) << c.what;
        EXPECT_TRUE(std::any_of(rows->begin(), rows->end(), [](const auto& r) { return r.name == "zemt.shots"; }))
            << c.what;
        EXPECT_EQ(done->stats.shots.size(), 1u) << c.what;
    }
}

// Stills still being drawn when the write is done show as the stage "shots"
// with the renderer's fractions, in order, and close as the "shots" phase.
TEST(JobsRunner, StillsBesideTheWriteShowTheirProgress) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    zb::Options options = no_stills();
    options.shots.presets = {zemt::ShotPreset::Thumb};
    zb::BakeTarget target{dir / "p.zemt", std::nullopt, std::nullopt, {}, false};
    zb::StillsRenderer renderer(
        [&](const fs::path&, const zemt::Level&, const zb::ShotOptions&, float,
            const zb::StillsRenderer::Progress& progress) -> platform::Result<std::vector<zemt::Shot>> {
            for (const float f : {0.25f, 0.5f, 0.75f}) {
                progress(f);
                std::this_thread::sleep_for(milliseconds(300));
            }
            return std::vector<zemt::Shot>{still(zemt::ShotPreset::Thumb, 512, 288, 10)};
        },
        true);
    Recorder rec;
    zb::JobSeams s = seams(clock);
    s.clock = zb::JobClock::system();
    auto done = zb::run_bake_job_with(bake.fn(), options, target, rec.sink(), renderer, s);
    ASSERT_TRUE(done) << done.error().to_string();
    bool staged = false;
    std::vector<float> fractions;
    for (const Event& e : rec.events) {
        if (const auto* st = std::get_if<ev::Stage>(&e); st && st->name == "shots") staged = true;
        if (const auto* p = std::get_if<ev::Progress>(&e); p && p->name == "shots") fractions.push_back(p->f);
    }
    EXPECT_TRUE(staged);
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.back(), 0.25f);
    EXPECT_LE(fractions.back(), 0.75f);
    std::vector<std::string> names;
    for (const auto& p : done->timings.phases) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shots", "write"}));
    ASSERT_NE(rec.find<ev::Shots>(), nullptr);
}

TEST(JobsRunner, StillsThatCannotBeStoredFailTheJob) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    zb::Options options = no_stills();
    options.shots.presets = {zemt::ShotPreset::Thumb};
    zb::BakeTarget target{dir / "gone.zemt", std::nullopt, std::nullopt, {}, false};
    // The level file is gone by the time the stills are stored.
    zb::StillsRenderer renderer = [&](const fs::path& p, const zemt::Level&, const zb::ShotOptions&,
                                      float, const zb::StillsRenderer::Progress&)
        -> platform::Result<std::vector<zemt::Shot>> {
        fs::remove(p);
        return std::vector<zemt::Shot>{still(zemt::ShotPreset::Thumb, 512, 288, 10)};
    };
    Recorder rec;
    auto done = zb::run_bake_job_with(bake.fn(), options, target, rec.sink(), renderer, seams(clock));
    ASSERT_FALSE(done);
    // The identity is read from the header before anything is stored, so a
    // level that is gone fails there, under the read's own line.
    EXPECT_EQ(done.error().to_string().rfind("read " + target.level_path.string(), 0), 0u) << done.error().to_string();
    EXPECT_EQ(rec.find<ev::Wrote>(), nullptr);
    EXPECT_EQ(rec.find<ev::Report>(), nullptr);
}

TEST(JobsRunner, CamerasEvent) {
    struct Case {
        const char* what;
        std::optional<std::vector<zemt::BakedCamera>> cameras;
        std::optional<ev::Cameras> want;
    };
    const Case cases[] = {
        {"no thumbnail among them", std::vector<zemt::BakedCamera>{{"a"}, {"b", zemt::CameraPurpose::Menu}},
         ev::Cameras{2, std::nullopt}},
        {"an empty list replaces the baked cameras", std::vector<zemt::BakedCamera>{}, ev::Cameras{0, std::nullopt}},
        {"no list: no event even though the bake made cameras", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TestClock clock;
        StubBake bake{&clock, {}, 0};
        bake.shape = [](zemt::Level& level, zb::BakeStats&) {
            level.cameras.push_back(zemt::BakedCamera{"baked", zemt::CameraPurpose::Thumbnail});
        };
        Recorder rec;
        zb::BakeTarget target{dir / "c.zemt", std::nullopt, c.cameras, {}, false};
        ASSERT_TRUE(zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock)));
        const auto* got = rec.find<ev::Cameras>();
        EXPECT_EQ(got ? std::optional<ev::Cameras>(*got) : std::nullopt, c.want) << c.what;
        auto file = zemt::LevelFile::open(target.level_path);
        ASSERT_TRUE(file);
        auto cams = zemt::read_cameras_section(*file);
        ASSERT_TRUE(cams);
        EXPECT_EQ(cams->size(), c.cameras ? c.cameras->size() : 1u) << c.what;
    }
}

TEST(JobsRunner, CamerasTheReaderWouldRefuseAreRefusedFirst) {
    struct Case {
        zemt::BakedCamera camera;
        const char* want;
    };
    zemt::BakedCamera infinite{"x"};
    infinite.fov_x = std::numeric_limits<float>::infinity();
    zemt::BakedCamera nan_pos{"say \"hi\""};
    nan_pos.pos.y = std::nanf("");
    const Case cases[] = {
        {zemt::BakedCamera{std::string(300, 'c')}, "a camera name of 300 bytes"},
        {infinite, "camera \"x\" has a non-finite value"},
        {nan_pos, "camera \"say \\\"hi\\\"\" has a non-finite value"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TestClock clock;
        StubBake bake{&clock, {}, 0};
        Recorder rec;
        zb::BakeTarget target{dir / "c.zemt", std::nullopt,
                              std::vector<zemt::BakedCamera>{zemt::BakedCamera{"fine"}, c.camera}, {}, false};
        auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().to_string(), c.want);
        EXPECT_FALSE(fs::exists(target.level_path));
        EXPECT_TRUE(rec.events.empty());
    }
    // A name of exactly 256 bytes is kept.
    EXPECT_TRUE(zb::check_job_cameras(std::vector<zemt::BakedCamera>{{std::string(256, 'c')}}));
}

TEST(JobsRunner, BakeFailureWritesNothing) {
    TempDir dir;
    TestClock clock;
    Recorder rec;
    zb::BakeFn bake = [&](const zb::Options&, zb::StageProgress& p) -> platform::Result<zb::BakedLevel> {
        p.report("scene", 0.0f);
        platform::Error e("not an IBSP file (magic \"XBSP\")");
        e.context("maps/dm1.bsp");
        return std::unexpected(e);
    };
    zb::BakeTarget target{dir / "f.zemt", dir / "plans", std::nullopt, {}, true};
    auto done = zb::run_bake_job_with(bake, no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), "maps/dm1.bsp: not an IBSP file (magic \"XBSP\")");
    EXPECT_EQ(rec.tags(), std::vector<std::string>{"stage"});
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(JobsRunner, MetadataOverrides) {
    zemt::Level level = jobstest::tiny_level("baked");
    level.meta().author = "mapper";
    level.meta().tags = {{"a", "1"}, {"b", "2"}};
    zemt::proto::MetaPatch none;
    zemt::Level same = level;
    zb::apply_meta_overrides(none, same);
    EXPECT_EQ(same.meta(), level.meta());
    EXPECT_EQ(same.name(), "baked");

    zemt::proto::MetaPatch all{"renamed", "Title", "someone", "about", 7u,
                               std::vector<zemt::proto::TagPair>{{"mode", "ctf"}}};
    zb::apply_meta_overrides(all, level);
    EXPECT_EQ(level.name(), "renamed");
    EXPECT_EQ(level.meta().title, "Title");
    EXPECT_EQ(level.meta().author, "someone");
    EXPECT_EQ(level.meta().description, "about");
    EXPECT_EQ(level.meta().version, 7u);
    EXPECT_EQ(level.meta().tags, (std::vector<zemt::KeyValue>{{"mode", "ctf"}}));

    zemt::proto::MetaPatch clear_tags;
    clear_tags.tags = std::vector<zemt::proto::TagPair>{};
    zb::apply_meta_overrides(clear_tags, level);
    EXPECT_TRUE(level.meta().tags.empty());
    EXPECT_EQ(level.meta().title, "Title");
}

TEST(JobsRunner, LevelThroughTempInAMissingFolder) {
    TempDir dir;
    const fs::path out = dir / "a" / "b" / "lvl.zemt";
    ASSERT_TRUE(zb::write_level_through_temp(out, jobstest::tiny_level(), 4120));
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "lvl.zemt.4120.tmp"));
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir / "a" / "b")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"lvl.zemt"});
    EXPECT_TRUE(zb::open_level_header(out));
}

TEST(JobsRunner, RenameOntoAFolderKeepsTheTemporaryFile) {
    TempDir dir;
    const fs::path out = dir / "lvl.zemt";
    jobstest::write_bytes(out / "inside.txt", std::string_view("a folder that is not empty"));
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    Recorder rec;
    zb::BakeTarget target{out, std::nullopt, std::nullopt, {}, false};
    auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().chain(),
              (std::vector<std::string>{"--out " + out.string(), "move " + out.string() + " into place"}));
    EXPECT_FALSE(done.error().message().empty());
    const fs::path temp = dir / "lvl.zemt.4120.tmp";
    ASSERT_TRUE(fs::is_regular_file(temp));
    EXPECT_TRUE(zb::open_level_header(temp));  // complete, flushed, kept for the user
    EXPECT_TRUE(rec.events.empty());
}

TEST(JobsRunner, FolderThatCannotBeMade) {
    TempDir dir;
    jobstest::write_bytes(dir / "file", std::string_view("x"));
    const fs::path out = dir / "file" / "sub" / "lvl.zemt";
    auto st = zb::write_level_through_temp(out, jobstest::tiny_level(), 1);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), std::vector<std::string>{"create " + (dir / "file" / "sub").string()});
}

TEST(JobsRunner, FullDiskKeepsTheOlderLevel) {
    TempDir dir;
    jobstest::SmallTmpfs disk(dir / "disk");
    if (!disk.mounted()) ZEMT_SKIP_HERE("cannot mount a small tmpfs here (needs CAP_SYS_ADMIN)");
    const fs::path out = dir / "disk" / "lvl.zemt";
    ASSERT_TRUE(zb::write_level_through_temp(out, jobstest::tiny_level("old"), 1));
    const std::string before = slurp(out);

    TestClock clock;
    StubBake bake{&clock, {}, 0};
    bake.shape = [](zemt::Level& level, zb::BakeStats&) {
        level.textures.push_back(jobstest::incompressible_image());  // cannot fit
    };
    Recorder rec;
    zb::BakeTarget target{out, std::nullopt, std::nullopt, {}, false};
    auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_FALSE(done);
    const auto chain = done.error().chain();
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "--out " + out.string());
    EXPECT_EQ(done.error().message(), "No space left on device") << done.error().to_string();
    EXPECT_EQ(slurp(out), before);
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir / "disk")) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"lvl.zemt"});
}

TEST(JobsRunner, SymbolsThatCannotBeWrittenLeaveTheLevel) {
    TempDir dir;
    const fs::path out = dir / "lvl.zemt";
    jobstest::write_bytes(dir / "lvl.qelt" / "x", std::string_view("in the way"));
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    Recorder rec;
    zb::BakeTarget target{out, std::nullopt, std::nullopt, {}, true};
    auto done = zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().chain().front(), "symbols beside " + out.string());
    EXPECT_TRUE(zb::open_level_header(out));
    EXPECT_EQ(rec.find<ev::Symbols>(), nullptr);
}

TEST(JobsRunner, MinimapFileRefusals) {
    struct Case {
        const char* what;
        std::string map;
        bool folder_blocked;
        std::string want_message;
    };
    const Case cases[] = {
        {"a slash would leave the folder", "../../etc/x", false,
         "the map name \"../../etc/x\" holds a \"/\" or a NUL, so it cannot name the minimap file"},
        {"a NUL would end the name", std::string("dm\0x", 4), false,
         "the map name \"dm\\0x\" holds a \"/\" or a NUL, so it cannot name the minimap file"},
        {"the folder cannot be made", "dm1", true, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TestClock clock;
        StubBake bake{&clock, {}, 0};
        bake.shape = [](zemt::Level& level, zb::BakeStats&) {
            zemt::Minimap m;
            m.image.width = m.image.height = 1;
            m.image.mips = m.image.layers = 1;
            m.image.bytes = {std::byte{1}};
            level.minimap = m;
        };
        if (c.folder_blocked) jobstest::write_bytes(dir / "blocked", std::string_view("file"));
        const fs::path plans = c.folder_blocked ? dir / "blocked" / "plans" : dir / "plans";
        Recorder rec;
        zb::BakeTarget target{dir / "out" / "lvl.zemt", plans, std::nullopt, {}, false};
        auto done = zb::run_bake_job_with(bake.fn(), no_stills(c.map), target, rec.sink(), nullptr, seams(clock));
        ASSERT_FALSE(done) << c.what;
        const auto chain = done.error().chain();
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), "--minimap-out " + plans.string()) << c.what;
        if (!c.want_message.empty()) {
            EXPECT_EQ(done.error().message(), c.want_message) << c.what;
        }
        EXPECT_TRUE(zb::open_level_header(target.level_path)) << c.what;  // the level stays
        EXPECT_EQ(rec.find<ev::Plan>(), nullptr);
        EXPECT_NE(rec.find<ev::Report>(), nullptr);
        EXPECT_FALSE(fs::exists(dir / "etc"));
    }
}

TEST(JobsRunner, NoMinimapNoImage) {
    TempDir dir;
    TestClock clock;
    StubBake bake{&clock, {}, 0};
    Recorder rec;
    zb::BakeTarget target{dir / "lvl.zemt", dir / "plans", std::nullopt, {}, false};
    ASSERT_TRUE(zb::run_bake_job_with(bake.fn(), no_stills(), target, rec.sink(), nullptr, seams(clock)));
    EXPECT_EQ(rec.find<ev::Plan>(), nullptr);
    EXPECT_FALSE(fs::exists(dir / "plans"));
}

TEST(JobsRunner, SectionRowsOfAWrittenLevel) {
    TempDir dir;
    const fs::path out = dir / "lvl.zemt";
    ASSERT_TRUE(zb::write_level_through_temp(out, jobstest::tiny_level(), 1));
    auto rows = zb::level_section_rows(out);
    ASSERT_TRUE(rows) << rows.error().to_string();
    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file);
    ASSERT_EQ(rows->size(), file->entries().size());
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& r = (*rows)[i];
        const auto& e = file->entries()[i];
        EXPECT_EQ(r.name, e.tag_str());
        EXPECT_EQ(r.version, e.version);
        EXPECT_EQ(r.packed, e.stored);
        EXPECT_EQ(r.raw, e.unpacked);
        EXPECT_EQ(r.digest.size(), 32u);
        EXPECT_EQ(r.in_identity, e.in_identity());
    }
    EXPECT_EQ((*rows)[0].name, "meta");
    auto missing = zb::level_section_rows(dir / "none.zemt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), std::vector<std::string>{"open " + (dir / "none.zemt").string()});
}

TEST(JobsRunner, PhasesLongestFirstTiesInOrder) {
    std::vector<zemt::proto::Phase> phases = {{"a", 1.0f, {}}, {"b", 3.0f, {}}, {"c", 1.0f, {}},
                                              {"d", 3.0f, {}}, {"e", 0.0f, {}}, {"f", 2.0f, {}}};
    zb::sort_phases(phases);
    std::string order;
    for (const auto& p : phases) order += p.name;
    EXPECT_EQ(order, "bdface");
}

TEST(JobsRunner, MapsOfAPk3Mount) {
    TempDir dir;
    jobstest::write_bytes(dir / "maps" / "b.bsp", std::string_view("x"));
    jobstest::write_bytes(dir / "maps" / "a.bsp", std::string_view("x"));
    zb::Options o = zb::options_default();
    auto m = zb::mount_source(zemt::proto::source::Pk3{{dir.path().string()}}, o, {});
    ASSERT_TRUE(m);
    EXPECT_EQ(zb::list_mount_maps(*m), (std::vector<std::string>{"a", "b"}));
}

}  // namespace

namespace {

// A map of OpenArena's baseoa folder baked through its mount with the fast
// preset: the level opens whole and verified, and the wrote event names the
// identity of its header. A map the folder lacks fails with the importer's
// own message and writes nothing.
TEST(JobsRunner, OpenArenaMapThroughItsMount) {
    if (zb::testing::openarena_archives(zb::testing::baseoa_folder()).empty())
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::baseoa_folder().string());
    TempDir dir;
    zb::Options o = zb::options_default();
    zb::apply_preset(o, zb::BakePreset::Fast);
    o.map = "aggressor";
    auto m = zb::mount_source(zemt::proto::source::Pk3{{zb::testing::baseoa_folder().string()}}, o, {});
    ASSERT_TRUE(m) << m.error().to_string();

    Recorder rec;
    zb::BakeTarget target;
    target.level_path = dir / "aggressor.zemt";
    auto done = zb::run_bake_job(*m, o, target, rec.sink(), nullptr);
    ASSERT_TRUE(done) << done.error().to_string();
    auto file = zemt::LevelFile::open(target.level_path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    const ev::Wrote* wrote = rec.find<ev::Wrote>();
    ASSERT_TRUE(wrote);
    auto identity = zb::open_level_header(target.level_path);
    ASSERT_TRUE(identity);
    EXPECT_EQ(wrote->identity, *identity);
    EXPECT_EQ(done->identity, *identity);
    EXPECT_EQ(done->stats.map, "aggressor");
    EXPECT_EQ(done->stats.symbols.bake.options, zb::options_text(o));
    EXPECT_EQ(level->meta().generator, "zemt-bake 0.12.0");

    o.map = "no_such_map";
    zb::BakeTarget missing;
    missing.level_path = dir / "missing.zemt";
    auto failed = zb::run_bake_job(*m, o, missing, nullptr, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "maps/no_such_map.bsp is not in the search path");
    EXPECT_FALSE(fs::exists(missing.level_path));
}

}  // namespace
