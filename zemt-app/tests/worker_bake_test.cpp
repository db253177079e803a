// Bakes of OpenArena's map aggressor by the built `zemt`: through the shell
// front with every message of the worker looked at, from a shell with one
// thread against a worker with eight (the levels equal but for their
// creation time), a job whose camera is not finite failing alone, the
// symbols file beside a level, and the default preset's stills note. The
// fast bake's level is kept in ZEMT_TEST_LEVELS as worker-aggressor.zemt for
// the tests that read baked levels.

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/assemble/minimap_textures.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using zemt::app::WorkerLine;
using zemt::app::WorkerText;
using zemt::app::testing::run_program;
using zemt::app::testing::tags_of;
using zemt::app::testing::WorkerChild;
using zemt::app::testing::zemt_program;

using zemt::bake::testing::baseoa_folder;

std::size_t baseoa_map_count() {
    const auto vfs = zemt::bake::testing::mount_baseoa();
    return vfs ? zemt::bake::list_q3_maps(*vfs).size() : 0;
}

// Whether a folder holds anything named ".zemt-partial-...".
bool holds_partial(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with(".zemt-partial-")) return true;
    return false;
}

// The section rows of a level loaded and written again with its creation
// time cleared: two bakes that differ only in when they ran give the same.
std::vector<zp::SectionRow> rows_without_creation_time(const fs::path& level_path, const fs::path& scratch) {
    auto file = zemt::LevelFile::open(level_path);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return {};
    auto level = zemt::load_level(*file);
    EXPECT_TRUE(level) << level.error().to_string();
    if (!level) return {};
    level->meta().created_unix = 0;
    EXPECT_TRUE(zemt::write_level_file(scratch, *level));
    auto rows = zemt::bake::level_section_rows(scratch);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<zp::SectionRow>{};
}

// A bake through the shell front with the real worker child: what it
// printed and every line the worker sent.
struct FrontBake {
    int code = -1;
    std::vector<std::string> printed, errors;
    std::vector<zp::Wire> wires;  // log messages left out
    std::vector<std::string> texts;
};

FrontBake bake_through_front(const fs::path& out, bool fast) {
    FrontBake b;
    zemt::app::FrontIo io;
    io.out = [&](std::string_view l) { b.printed.emplace_back(l); };
    io.err = [&](std::string_view l) { b.errors.emplace_back(l); };
    io.seen = [&](const WorkerLine& l) {
        if (const auto* t = std::get_if<WorkerText>(&l)) {
            b.texts.push_back(t->text);
        } else if (!std::holds_alternative<zp::wire::Log>(std::get<zp::Wire>(l))) {
            b.wires.push_back(std::get<zp::Wire>(l));
        }
    };
    std::vector<std::string> words = {"--pk3", baseoa_folder().string(), "--map", "aggressor", "--out", out.string()};
    if (fast) words.push_back("--fast");
    b.code = zemt::app::run_bake_front(words, io, zemt_program());
    return b;
}

std::vector<zp::Event> bake_events(const std::vector<zp::Wire>& wires) {
    std::vector<zp::Event> events;
    for (const auto& w : wires)
        if (const auto* b = std::get_if<zp::wire::Bake>(&w)) {
            EXPECT_EQ(b->index, 0u);
            events.push_back(b->event);
        }
    return events;
}

// The order of a job's events: stage first; progress only for the current
// stage and at least 0.1 s after the last event of that stage run (to f32
// rounding of the times); then the tags given, in order, last of all.
void expect_event_order(const std::vector<zp::Event>& events, const std::vector<std::string>& tail) {
    ASSERT_GE(events.size(), tail.size() + 1);
    ASSERT_TRUE(std::holds_alternative<zp::event::Stage>(events.front()));
    const std::size_t bake_part = events.size() - tail.size();
    std::string current;
    float last_at = 0.0f;
    float previous_at = 0.0f;
    for (std::size_t i = 0; i < bake_part; ++i) {
        if (const auto* s = std::get_if<zp::event::Stage>(&events[i])) {
            current = s->name;
            last_at = s->at;
        } else if (const auto* p = std::get_if<zp::event::Progress>(&events[i])) {
            EXPECT_EQ(p->name, current) << "event " << i;
            EXPECT_GE(p->at - last_at, 0.1f - 1e-4f) << "event " << i << " of " << p->name;
            last_at = p->at;
        } else {
            ADD_FAILURE() << "event " << i << " is " << zp::event_tag(events[i]) << " during the bake";
        }
        const float at = std::holds_alternative<zp::event::Stage>(events[i]) ? std::get<zp::event::Stage>(events[i]).at
                                                                             : std::get<zp::event::Progress>(events[i]).at;
        EXPECT_GE(at, previous_at) << "event " << i;
        previous_at = at;
    }
    std::vector<std::string> got;
    for (std::size_t i = bake_part; i < events.size(); ++i) got.emplace_back(zp::event_tag(events[i]));
    EXPECT_EQ(got, tail);
}

std::set<std::string> stage_labels(const std::vector<zp::Event>& events) {
    std::set<std::string> labels;
    for (const auto& e : events)
        if (const auto* s = std::get_if<zp::event::Stage>(&e)) labels.insert(s->name);
    return labels;
}

const zp::Timings& timings_of(const std::vector<zp::Event>& events) {
    for (const auto& e : events)
        if (const auto* t = std::get_if<zp::Timings>(&e)) return *t;
    static const zp::Timings none;
    ADD_FAILURE() << "no timings event";
    return none;
}

std::set<std::string> phase_names(const zp::Timings& t) {
    std::set<std::string> names;
    for (const auto& p : t.phases) EXPECT_TRUE(names.insert(p.name).second) << p.name << " twice";
    return names;
}

TEST(WorkerBake, FastBakeThroughTheFront) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const fs::path out = tmp / "maps" / "aggressor.zemt";
    const FrontBake b = bake_through_front(out, true);
    ASSERT_EQ(b.code, 0) << ::testing::PrintToString(b.errors);
    EXPECT_TRUE(b.texts.empty()) << ::testing::PrintToString(b.texts);

    // The messages: hello, mounted with the count a list request gives, the
    // one job, bye.
    std::vector<std::string> tags;
    for (const auto& w : b.wires)
        if (!std::holds_alternative<zp::wire::Bake>(w)) tags.emplace_back(zp::wire_tag(w));
    ASSERT_EQ(tags, (std::vector<std::string>{"hello", "mounted", "job_start", "job_done", "bye"}));
    EXPECT_EQ(std::get<zp::wire::Mounted>(b.wires[1]).maps, baseoa_map_count());
    EXPECT_EQ(std::get<zp::wire::JobStart>(b.wires[2]), (zp::wire::JobStart{0, 1, "aggressor", out.string()}));
    EXPECT_EQ(std::get<zp::wire::JobDone>(b.wires[b.wires.size() - 2]), (zp::wire::JobDone{0, std::nullopt}));

    const auto events = bake_events(b.wires);
    expect_event_order(events, {"report", "sections", "timings", "wrote"});

    // The level: verified whole, every reference good, its identity the
    // one the wrote event names, its sections those of the sections event.
    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_and_verify_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    EXPECT_TRUE(zemt::check_level_references(*level, level->textures.size()));
    const auto& wrote = std::get<zp::event::Wrote>(events.back());
    EXPECT_EQ(wrote.path, out.string());
    EXPECT_EQ(wrote.bytes, fs::file_size(out));
    auto identity = zemt::bake::open_level_header(out);
    ASSERT_TRUE(identity);
    EXPECT_EQ(wrote.identity, *identity);
    auto rows = zemt::bake::level_section_rows(out);
    ASSERT_TRUE(rows);
    EXPECT_EQ(std::get<zp::event::Sections>(events[events.size() - 3]).sections, *rows);

    // One phase per stage label, and "write"; no stills with the fast preset.
    std::set<std::string> want = stage_labels(events);
    want.insert("write");
    EXPECT_EQ(phase_names(timings_of(events)), want);
    EXPECT_FALSE(holds_partial(out.parent_path()));

    // What the front printed: the banner first, the wrote line last.
    ASSERT_FALSE(b.printed.empty());
    EXPECT_TRUE(b.printed.front().starts_with("zemt 0.12.0, ")) << b.printed.front();
    EXPECT_TRUE(b.printed.back().starts_with("wrote " + out.string() + " (")) << b.printed.back();
    EXPECT_TRUE(b.printed.back().ends_with("identity " + zemt::identity_hex(*identity))) << b.printed.back();

    // A metadata edit of the level by the same program: a new file whose
    // identity the edited message gives, the original's before it.
    const fs::path edited = tmp / "maps" / "aggressor-edited.zemt";
    zp::request::Edit edit;
    edit.path = out.string();
    edit.out = edited.string();
    edit.meta.title = "Aggressor, edited";
    WorkerChild w(zemt_program());
    w.send_request(zp::Request(edit));
    std::vector<zp::Wire> answer;
    for (auto& m : w.rest())
        if (!std::holds_alternative<zp::wire::Log>(m)) answer.push_back(std::move(m));
    EXPECT_EQ(w.wait(), 0);
    ASSERT_EQ(tags_of(answer), (std::vector<std::string>{"hello", "edited", "bye"}));
    const auto& e = std::get<zp::Edited>(answer[1]);
    EXPECT_EQ(e.out, edited.string());
    EXPECT_EQ(e.before, *identity);
    auto edited_identity = zemt::bake::open_level_header(edited);
    ASSERT_TRUE(edited_identity);
    EXPECT_EQ(e.identity, *edited_identity);
    auto edited_file = zemt::LevelFile::open(edited);
    ASSERT_TRUE(edited_file);
    auto edited_level = zemt::load_level(*edited_file);
    ASSERT_TRUE(edited_level);
    EXPECT_EQ(edited_level->meta().title, "Aggressor, edited");

    if (const char* levels = std::getenv("ZEMT_TEST_LEVELS"); levels && *levels) {
        const fs::path keep = fs::path(levels) / "worker-aggressor.zemt";
        fs::create_directories(keep.parent_path());
        fs::copy_file(out, keep, fs::copy_options::overwrite_existing);
    }
}

// The same map from a shell with one thread and from a worker with eight:
// the levels load equal but for their creation time. In the worker's
// request a first job carries a camera whose yaw, 1e39, reads as infinity:
// that job alone fails with the level reader's message, and the next one
// writes its level and a symbols file that matches it.
TEST(WorkerBake, ThreadCountsCamerasAndSymbols) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const fs::path one = tmp / "one" / "aggressor.zemt";
    const auto shell = run_program(zemt_program(),
                                   {"bake", "--pk3", baseoa_folder().string(), "--map", "aggressor", "--out", one.string(), "--fast"},
                                   {{"ZEMT_BAKE_THREADS", "1"}});
    ASSERT_EQ(shell.code, 0) << ::testing::PrintToString(shell.err);
    ASSERT_FALSE(shell.out.empty());
    EXPECT_NE(shell.out.front().find(", 1 threads, "), std::string::npos) << shell.out.front();
    EXPECT_TRUE(shell.out.back().starts_with("wrote " + one.string())) << shell.out.back();

    const fs::path bad = tmp / "bad" / "aggressor.zemt";
    const fs::path eight = tmp / "eight" / "aggressor.zemt";
    zp::request::Bake request{zp::source::Pk3{{baseoa_folder().string()}}, {}};
    zp::BakeJob job;
    job.map = "aggressor";
    job.preset = zp::BakePreset::Fast;
    job.out = bad.string();
    zemt::BakedCamera camera;
    camera.name = "far away";
    camera.yaw = 4242.5f;
    job.cameras = std::vector<zemt::BakedCamera>{camera};
    request.jobs.push_back(job);
    job.out = eight.string();
    job.cameras.reset();
    job.symbols = true;
    request.jobs.push_back(job);
    std::string line = *zp::write_request_json(zp::Request(request));
    const auto at = line.find("4242.5");
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at, 6, "1e39");

    WorkerChild w(zemt_program(), {{"ZEMT_BAKE_THREADS", "8"}});
    w.send(line + "\n");
    std::vector<zp::Wire> all;
    for (auto& m : w.rest())
        if (!std::holds_alternative<zp::wire::Log>(m)) all.push_back(std::move(m));
    EXPECT_EQ(w.wait(), 0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::get<zp::wire::Hello>(all.front()).threads, 8u);
    EXPECT_TRUE(std::holds_alternative<zp::wire::Bye>(all.back()));

    std::vector<zp::wire::JobDone> done;
    std::vector<zp::event::Symbols> symbols;
    for (const auto& m : all) {
        if (const auto* d = std::get_if<zp::wire::JobDone>(&m)) done.push_back(*d);
        if (const auto* b = std::get_if<zp::wire::Bake>(&m))
            if (const auto* s = std::get_if<zp::event::Symbols>(&b->event)) symbols.push_back(*s);
    }
    ASSERT_EQ(done.size(), 2u);
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->kind, zp::FailureKind::Refused);
    EXPECT_NE(done[0].failure->message.find("far away"), std::string::npos) << done[0].failure->message;
    EXPECT_NE(done[0].failure->message.find("has a non-finite value"), std::string::npos) << done[0].failure->message;
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_FALSE(holds_partial(bad.parent_path()));
    EXPECT_FALSE(done[1].failure) << done[1].failure->message;

    ASSERT_EQ(symbols.size(), 1u);
    const fs::path sidecar = zemt::symbols::symbols_sidecar_path(eight);
    EXPECT_EQ(symbols[0].path, sidecar.string());
    EXPECT_EQ(symbols[0].bytes, fs::file_size(sidecar));
    const auto status = zemt::symbols::symbols_status(eight);
    EXPECT_TRUE(std::holds_alternative<zemt::symbols::Matches>(status.status))
        << zemt::symbols::fmt_symbols_status(status.status);
    EXPECT_FALSE(holds_partial(eight.parent_path()));

    EXPECT_EQ(rows_without_creation_time(one, tmp / "one.again.zemt"),
              rows_without_creation_time(eight, tmp / "eight.again.zemt"));
}

// The default preset runs every pass and asks for stills: the worker renders
// them on its headless GPU from the look-out of the first spawn and stores
// them in the level, whose identity stays what "wrote" says.
TEST(WorkerBake, DefaultPresetStoresItsStills) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    if (platform::testutil::kSanitizedBuild) ZEMT_SKIP_HERE("a full bake is too slow under the sanitizers");
    platform::testutil::TempDir tmp;
    const fs::path out = tmp / "aggressor.zemt";
    const FrontBake b = bake_through_front(out, false);
    ASSERT_EQ(b.code, 0) << ::testing::PrintToString(b.errors);
    EXPECT_TRUE(b.texts.empty()) << ::testing::PrintToString(b.texts);
    const auto events = bake_events(b.wires);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(std::holds_alternative<zp::event::Wrote>(events.back()));

    std::set<std::string> want = stage_labels(events);
    want.insert("write");
    want.insert("shots");
    EXPECT_EQ(phase_names(timings_of(events)), want);
    for (const auto& e : events) {
        if (const auto* r = std::get_if<zp::event::Report>(&e)) {
            for (const auto& l : r->lines) EXPECT_EQ(l.find("no shots"), std::string::npos) << l;
        }
    }

    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_TRUE(zemt::load_and_verify_level(*file));
    EXPECT_EQ(file->identity(), std::get<zp::event::Wrote>(events.back()).identity);
    auto level = zemt::load_level(*file);
    ASSERT_TRUE(level);
    auto stills = zemt::read_shots_section(*file);
    ASSERT_TRUE(stills) << stills.error().to_string();
    ASSERT_EQ(stills->size(), 3u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{512, 288}, {1920, 816}, {3840, 2160}};
    for (std::size_t i = 0; i < 3; ++i) {
        const zemt::Image& img = (*stills)[i].image;
        EXPECT_EQ(img.encoding, zemt::ImageEncoding::Jpeg);
        auto rgba = zemt::bake::image_to_rgba8(img);
        ASSERT_TRUE(rgba) << rgba.error().to_string();
        EXPECT_EQ(std::pair(rgba->width, rgba->height), sizes[i]);
        bool uniform = true;
        for (std::size_t p = 4; p < rgba->pixels.size() && uniform; p += 4)
            uniform = std::equal(rgba->pixels.begin() + static_cast<std::ptrdiff_t>(p),
                                 rgba->pixels.begin() + static_cast<std::ptrdiff_t>(p) + 3, rgba->pixels.begin());
        EXPECT_FALSE(uniform) << i;
    }

    const zp::event::Shots* shots = nullptr;
    for (const auto& e : events)
        if (const auto* s = std::get_if<zp::event::Shots>(&e)) shots = s;
    ASSERT_NE(shots, nullptr);
    EXPECT_EQ(shots->camera, -1);
    EXPECT_EQ(shots->pitch, -8.0f);
    EXPECT_EQ(shots->fov_x, 100.0f);
    const zemt::bake::Pose pose = zemt::bake::default_shot_camera(*level, zemt::bake::ShotOptions{}, 50.0f);
    EXPECT_EQ(shots->pos, pose.pos);
    EXPECT_EQ(shots->yaw, pose.yaw);
    ASSERT_EQ(shots->shots.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shots->shots[i].width, (*stills)[i].image.width);
        EXPECT_EQ(shots->shots[i].bytes, (*stills)[i].image.bytes.size());
    }
}

// A GPU adapter that is not there: the bake notes why it has no stills and
// still writes its level, without a stills section.
TEST(WorkerBake, NoSuchAdapterNotesTheMissingStills) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    if (platform::testutil::kSanitizedBuild) ZEMT_SKIP_HERE("a full bake is too slow under the sanitizers");
    ::setenv("ZEMT_GPU_ADAPTER", "no-such-adapter", 1);
    platform::testutil::TempDir tmp;
    const fs::path out = tmp / "aggressor.zemt";
    const FrontBake b = bake_through_front(out, false);
    ::unsetenv("ZEMT_GPU_ADAPTER");
    ASSERT_EQ(b.code, 0) << ::testing::PrintToString(b.errors);
    const auto events = bake_events(b.wires);
    bool noted = false;
    for (const auto& e : events)
        if (const auto* r = std::get_if<zp::event::Report>(&e))
            for (const auto& l : r->lines)
                noted = noted || l.find("no shots: no GPU adapter is called no-such-adapter") != std::string::npos;
    EXPECT_TRUE(noted);
    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file) << file.error().to_string();
    EXPECT_EQ(file->find("zemt.shots"), nullptr);
    EXPECT_TRUE(zemt::load_and_verify_level(*file));
}

}  // namespace
