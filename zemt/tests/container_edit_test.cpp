#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt/file.hpp"
#include "zemt/tests/container_testdata.hpp"
#include "zemt/tests/container_testlevel.hpp"

using namespace zemt;
using namespace zemt::testlevel;

namespace {

// ---------------------------------------------------------------------------
// The editing child: this test binary started again with ZEMT_EDIT_CHILD set
// runs one put_extension_section before main and exits. At the step named by
// ZEMT_EDIT_CHILD_STOP it writes one byte to its standard output and waits for
// one byte on its standard input (or for the SIGKILL the parent sends).

int g_stop_step = 0;

void child_stop(detail::EditStep step) {
    if (static_cast<int>(step) != g_stop_step) return;
    char c = static_cast<char>('0' + g_stop_step);
    if (::write(1, &c, 1) != 1) ::_exit(3);
    if (::read(0, &c, 1) < 0) ::_exit(4);
}

int edit_child() {
    const char* path = std::getenv("ZEMT_EDIT_CHILD_PATH");
    const char* tag = std::getenv("ZEMT_EDIT_CHILD_TAG");
    const char* contents_path = std::getenv("ZEMT_EDIT_CHILD_CONTENTS");
    const char* stop = std::getenv("ZEMT_EDIT_CHILD_STOP");
    if (!path || !tag || !contents_path) return 2;
    g_stop_step = stop ? std::atoi(stop) : 0;
    auto contents = platform::read_file(contents_path, 1ull << 30);
    if (!contents) return 2;
    detail::set_edit_stop_hook(child_stop);
    auto r = put_extension_section(path, tag, *contents);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
        return 1;
    }
    return 0;
}

struct EditChildEntry {
    EditChildEntry() {
        if (std::getenv("ZEMT_EDIT_CHILD")) ::_exit(edit_child());
    }
} edit_child_entry;

platform::Child start_child(const std::filesystem::path& level, const std::string& tag,
                            const std::filesystem::path& contents, int stop) {
    auto exe = platform::current_executable();
    EXPECT_TRUE(exe);
    platform::SpawnOptions opt;
    opt.env = {{"ZEMT_EDIT_CHILD", "1"},
               {"ZEMT_EDIT_CHILD_PATH", level.string()},
               {"ZEMT_EDIT_CHILD_TAG", tag},
               {"ZEMT_EDIT_CHILD_CONTENTS", contents.string()},
               {"ZEMT_EDIT_CHILD_STOP", std::to_string(stop)}};
    opt.pipe_stdin = true;
    opt.pipe_stdout = true;
    auto child = platform::spawn(*exe, opt);
    EXPECT_TRUE(child) << child.error().to_string();
    return std::move(*child);
}

// Waits until the child reports its stop step; false when it ended first.
bool await_stop(platform::Child& child) {
    std::byte b{};
    auto n = child.read_stdout(std::span(&b, 1));
    return n && *n == 1;
}

Bytes file_bytes(const std::filesystem::path& p) {
    auto b = platform::read_file(p, 1ull << 32);
    EXPECT_TRUE(b);
    return b ? *b : Bytes{};
}

std::string put_error(const std::filesystem::path& path, std::string_view tag, const Bytes& contents) {
    auto r = put_extension_section(path, tag, contents);
    return r ? std::string("<ok>") : r.error().to_string();
}

std::vector<Section> small_level() {
    return {{"meta", bytes_of("a small level"), 0, true},
            {"geometry", testdata::level_like(100'000), 3, true},
            {"sim", bytes_of("colliders"), 8, true}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Edits in one process

TEST(LevelEdit, AppendingWritesOneEntryBehindTheLiveTable) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    auto before_entries = write_level(path, small_level());
    auto before = LevelFile::open(path);
    ASSERT_TRUE(before);
    const Bytes stills = testdata::noise(5001);
    ASSERT_EQ(put_error(path, "zemt.shots", stills), "<ok>");

    auto after = LevelFile::open(path);
    ASSERT_TRUE(after) << after.error().to_string();
    EXPECT_EQ(after->identity(), before->identity());
    EXPECT_EQ(after->header().table_offset, 64u);
    ASSERT_EQ(after->entries().size(), 4u);
    const SectionEntry& shots = after->entries()[3];
    EXPECT_EQ(shots.tag_str(), "zemt.shots");
    EXPECT_EQ(shots.flags, 0);
    EXPECT_EQ(shots.version, 0);
    EXPECT_EQ(shots.offset % 8, 0u);
    EXPECT_EQ(shots.offset, (before_entries.back().end() + 7) / 8 * 8);
    EXPECT_EQ(after->file_len(), shots.end());
    EXPECT_EQ(section_of(*after, "zemt.shots"), stills);
    EXPECT_EQ(level_identity(after->entries()), after->identity());
}

TEST(LevelEdit, ReplacingTheLastSectionReusesItsSpaceAndShrinksTheFile) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, small_level());
    ASSERT_EQ(put_error(path, "zemt.shots", testdata::noise(20'000)), "<ok>");
    auto first = LevelFile::open(path);
    ASSERT_TRUE(first);
    const SectionEntry old = *first->find("zemt.shots");

    const Bytes smaller = testdata::noise(3000, 9);
    ASSERT_EQ(put_error(path, "zemt.shots", smaller), "<ok>");
    auto second = LevelFile::open(path);
    ASSERT_TRUE(second) << second.error().to_string();
    const SectionEntry* now = second->find("zemt.shots");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->offset, old.offset);
    EXPECT_EQ(second->file_len(), now->end());
    EXPECT_LT(second->file_len(), first->file_len());
    EXPECT_EQ(section_of(*second, "zemt.shots"), smaller);
    EXPECT_EQ(second->identity(), first->identity());
}

TEST(LevelEdit, ReplacingAnEarlierSectionStrandsItsBytesUntilTheToleranceRunsOut) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, {{"meta", bytes_of("m"), 0, true},
                       {"zemt.shots", testdata::noise(400'000, 1), 0, false},
                       {"zemt.notes", testdata::noise(400'000, 2), 0, false}});
    // Each edit moves a section that is not last to the end, stranding its old bytes.
    ASSERT_EQ(put_error(path, "zemt.shots", testdata::noise(400'000, 3)), "<ok>");
    {
        auto l = LevelFile::open(path);
        ASSERT_TRUE(l) << l.error().to_string();
        EXPECT_EQ(section_of(*l, "zemt.shots"), testdata::noise(400'000, 3));
        EXPECT_EQ(section_of(*l, "zemt.notes"), testdata::noise(400'000, 2));
    }
    ASSERT_EQ(put_error(path, "zemt.notes", testdata::noise(400'000, 4)), "<ok>");
    auto l = LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    const Bytes before = file_bytes(path);

    std::uint64_t used = l->header().payload_floor;
    for (const SectionEntry& e : l->entries()) used += e.stored;
    const std::uint64_t stored = raw_payload_size(400'000);
    const std::uint64_t end = (l->find("zemt.notes")->end() + 7) / 8 * 8 + stored;
    EXPECT_EQ(put_error(path, "zemt.shots", testdata::noise(400'000, 5)),
              fmt::format("{}: this edit would strand {} B, past what a reader carries: re-bake the map",
                          path.string(), end - used));
    EXPECT_EQ(file_bytes(path), before) << "a refused edit writes nothing";
}

TEST(LevelEdit, RepeatedReplacementsAlternateTheTable) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    std::vector<Section> sections;
    for (int i = 0; i < 22; ++i) sections.push_back({fmt::format("s{}", i), bytes_of("x"), 0, true});
    sections.push_back({"zemt.shots", bytes_of("first"), 0, false});
    write_level(path, sections);
    auto l0 = LevelFile::open(path);
    ASSERT_TRUE(l0);
    ASSERT_EQ(l0->header().payload_floor, 4096u);
    std::vector<std::uint64_t> offsets;
    for (int round = 0; round < 4; ++round) {
        const Bytes stills = bytes_of(fmt::format("stills {}", round));
        ASSERT_EQ(put_error(path, "zemt.shots", stills), "<ok>");
        auto l = LevelFile::open(path);
        ASSERT_TRUE(l) << l.error().to_string();
        offsets.push_back(l->header().table_offset);
        EXPECT_EQ(section_of(*l, "zemt.shots"), stills);
        EXPECT_EQ(l->identity(), l0->identity());
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{64 + 23 * 64, 64, 64 + 23 * 64, 64}));
}

TEST(LevelEdit, RefusalsComeBeforeAnyWrite) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, small_level());
    const Bytes before = file_bytes(path);
    const Bytes some = bytes_of("contents");
    // No file is opened for an undotted tag.
    EXPECT_EQ(put_error(dir / "missing.zemt", "shots", some),
              "extension section \"shots\" needs a dotted name like game.name");
    EXPECT_EQ(put_error(path, "zemt.Shots", some),
              "extension section \"zemt.Shots\" is not a section tag: 1 to 16 of a to z, 0 to 9, \".\", \"_\" and \"-\"");
    EXPECT_EQ(put_error(path, "zemt.shots.extra1", some),
              "extension section \"zemt.shots.extra1\" is not a section tag: 1 to 16 of a to z, 0 to 9, \".\", \"_\" and \"-\"");
    for (const char* owned : {"zemt.assets", "zemt.blobs", "zemt.packs"})
        EXPECT_EQ(put_error(path, owned, some),
                  fmt::format("extension section \"{}\" belongs to the level writer: re-bake the map to change it", owned));
    EXPECT_EQ(file_bytes(path), before);

    const auto ident = dir / "ident.zemt";
    write_level(ident, {{"meta", bytes_of("m"), 0, true}, {"game.rules", bytes_of("r"), 0, true}});
    const Bytes ident_before = file_bytes(ident);
    EXPECT_EQ(put_error(ident, "game.rules", some),
              fmt::format("{}: section game.rules is part of the level's identity: re-bake the map to change it",
                          ident.string()));
    EXPECT_EQ(file_bytes(ident), ident_before);
}

TEST(LevelEdit, AnEditThatWouldBreakTheReadersLimitsIsRefused) {
    platform::testutil::TempDir dir;
    // Contents that compress to almost nothing claim more unpacked bytes than
    // a file of that size may carry.
    const auto path = dir / "a.zemt";
    write_level(path, small_level());
    const Bytes before = file_bytes(path);
    const Bytes zeros(270 * 1024 * 1024, std::byte{0});
    const std::string e = put_error(path, "zemt.shots", zeros);
    EXPECT_EQ(e.rfind(path.string() + ": `.zemt` claims ", 0), 0u) << e;
    EXPECT_NE(e.find(" B unpacked from a "), std::string::npos) << e;
    EXPECT_EQ(file_bytes(path), before);

    // A full table of 1024 entries has room for one more behind it, but a
    // reader takes no more than 1024.
    RawLevel full;
    full.header.section_count = 1024;
    full.header.table_offset = 64;
    full.header.payload_floor = 131136;
    for (int i = 0; i < 1024; ++i) full.entries.push_back(entry(fmt::format("x.{}", i), 131136, 0, 0, 0));
    full.file_len = 131136;
    const auto full_path = dir / "full.zemt";
    full.write(full_path);
    ASSERT_TRUE(LevelFile::open(full_path));
    EXPECT_EQ(put_error(full_path, "zemt.shots", bytes_of("s")),
              full_path.string() + ": `.zemt` claims 1025 sections where the format carries 1024");
    EXPECT_TRUE(LevelFile::open(full_path));
}

TEST(LevelEdit, NoRoomForANewTable) {
    platform::testutil::TempDir dir;
    RawLevel l;
    l.header.section_count = 63;
    l.header.table_offset = 64;
    l.header.payload_floor = 4096;
    for (int i = 0; i < 63; ++i) l.entries.push_back(entry(fmt::format("x.{}", i), 4096, 0, 0, 0));
    const auto path = dir / "a.zemt";
    l.write(path);
    const Bytes before = file_bytes(path);
    EXPECT_EQ(put_error(path, "x.5", bytes_of("new")),
              "`.zemt` reserves no room for a table of 63 sections: re-bake the map");
    EXPECT_EQ(put_error(path, "x.63", bytes_of("new")),
              "`.zemt` reserves no room for a table of 64 sections: re-bake the map");
    EXPECT_EQ(file_bytes(path), before);
}

TEST(LevelEdit, OpeningForEditCutsBytesAnInterruptedEditLeft) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    auto entries = write_level(path, small_level());
    const std::uint64_t end = entries.back().end();
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all_at(end, testdata::noise(5000)));
    }
    {
        auto edit = open_level_for_edit(path);
        ASSERT_TRUE(edit) << edit.error().to_string();
        EXPECT_EQ(edit->entries(), entries);
    }
    EXPECT_EQ(std::filesystem::file_size(path), end);

    // More trailing bytes than a reader carries (a crash between the header
    // switch and the cut of a shrinking edit): the editor still recovers.
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(end + 3 * 1024 * 1024));
    }
    EXPECT_FALSE(LevelFile::open(path));
    ASSERT_EQ(put_error(path, "zemt.shots", bytes_of("stills")), "<ok>");
    auto l = LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(section_of(*l, "zemt.shots"), bytes_of("stills"));
}

TEST(LevelEdit, ALevelWithADamagedHeaderIsRefusedAndKeepsEveryByte) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    // Two sections, the second 3 MB of incompressible geometry; then the
    // header's section count damaged from 2 to 1. Every reader refuses the
    // file for the bytes no section refers to; an edit must not take the
    // damage for an interrupted edit and cut the geometry away.
    write_level(path, {{"meta", bytes_of("a small level"), 0, true},
                       {"geometry", testdata::noise(3'000'000, 5), 3, true}});
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        const Bytes one{std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}};
        ASSERT_TRUE(f->write_all_at(32, one));
    }
    const Bytes before = file_bytes(path);
    const std::string refused = open_error(path);
    EXPECT_NE(refused.find("B no section refers to"), std::string::npos) << refused;
    EXPECT_EQ(put_error(path, "zemt.shots", bytes_of("stills")), refused);
    EXPECT_TRUE(file_bytes(path) == before) << "the refused edit changed the file";
    EXPECT_FALSE(open_level_for_edit(path));
    EXPECT_TRUE(file_bytes(path) == before);

    // The same bytes past the used end with a sound header are the leftover
    // of an edit that stopped before its cut: that alone is cut.
    write_level(path, {{"meta", bytes_of("a small level"), 0, true}});
    const Bytes sound = file_bytes(path);
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all_at(sound.size(), testdata::noise(3'000'000, 5)));
    }
    {
        auto edit = open_level_for_edit(path);
        ASSERT_TRUE(edit) << edit.error().to_string();
    }
    EXPECT_TRUE(file_bytes(path) == sound);

    // A table whose bytes differ from what the header's digest covers is not
    // ours either, even when its entries are sound.
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->write_all_at(sound.size(), testdata::noise(3'000'000, 5)));
        const Bytes mark{std::byte{0x7f}};
        ASSERT_TRUE(f->write_all_at(4000, mark));  // reserved region, past the table
    }
    const Bytes marked = file_bytes(path);
    EXPECT_FALSE(open_level_for_edit(path));
    EXPECT_TRUE(file_bytes(path) == marked);
}

TEST(LevelEdit, TwoThreadsEditingOneFileBothLand) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, small_level());
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                put_error(path, fmt::format("game.t{}", i), testdata::noise(10'000 + static_cast<std::size_t>(i), i));
        });
    for (auto& t : threads) t.join();
    for (auto& r : results) EXPECT_EQ(r, "<ok>");
    auto l = LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(section_of(*l, fmt::format("game.t{}", i)),
                  testdata::noise(10'000 + static_cast<std::size_t>(i), i));
}

// ---------------------------------------------------------------------------
// Edits in child processes

namespace {

struct CrashScenario {
    const char* name;
    std::vector<Section> level;
    bool last_overwritten;  // the replaced section is the last one: its old bytes go before the switch
};

std::vector<CrashScenario> crash_scenarios() {
    auto base = small_level();
    auto with = [&](std::vector<Section> extra) {
        auto l = base;
        l.insert(l.end(), extra.begin(), extra.end());
        return l;
    };
    return {
        {"append", base, false},
        {"replace before another", with({{"zemt.shots", testdata::noise(30'000, 1), 0, false},
                                         {"zemt.notes", bytes_of("notes"), 0, false}}), false},
        {"replace the last, shrinking", with({{"zemt.shots", testdata::noise(300'000, 1), 0, false}}), true},
    };
}

}  // namespace

TEST(LevelEditCrash, KilledAtEveryStepLeavesALevelWithTheOldOrTheNewSection) {
    platform::testutil::TempDir dir;
    const Bytes fresh = testdata::noise(20'000, 77);
    const auto contents = dir / "contents.bin";
    ASSERT_TRUE(platform::write_file_atomic(contents, fresh));
    for (const CrashScenario& sc : crash_scenarios()) {
        for (int step = 1; step <= 6; ++step) {
            SCOPED_TRACE(testing::Message() << sc.name << ", killed at step " << step);
            const auto path = dir / "a.zemt";
            auto old_entries = write_level(path, sc.level);
            auto old_level = LevelFile::open(path);
            ASSERT_TRUE(old_level);
            const Bytes old_shots = section_of(*old_level, "zemt.shots");

            platform::Child child = start_child(path, "zemt.shots", contents, step);
            ASSERT_TRUE(await_stop(child)) << "the child ended before its stop point";
            ASSERT_TRUE(child.kill());
            auto code = child.wait();
            ASSERT_TRUE(code);
            EXPECT_EQ(*code, -9);

            auto l = LevelFile::open(path);
            ASSERT_TRUE(l) << l.error().to_string();
            EXPECT_EQ(l->identity(), old_level->identity());
            const bool switched = step >= static_cast<int>(detail::EditStep::Switched);
            if (switched) {
                EXPECT_EQ(section_of(*l, "zemt.shots"), fresh);
            } else {
                EXPECT_EQ(l->entries(), old_entries);
                if (!sc.last_overwritten) {
                    EXPECT_EQ(section_of(*l, "zemt.shots"), old_shots);
                }
            }
            for (const Section& s : sc.level)
                if (s.tag != "zemt.shots") {
                    EXPECT_EQ(section_of(*l, s.tag), s.contents) << s.tag;
                }

            // The next edit goes through and leaves exactly the used space.
            ASSERT_EQ(put_error(path, "zemt.shots", bytes_of("after")), "<ok>");
            auto again = LevelFile::open(path);
            ASSERT_TRUE(again) << again.error().to_string();
            EXPECT_EQ(section_of(*again, "zemt.shots"), bytes_of("after"));
            EXPECT_EQ(again->file_len(), used_end(again->entries(), again->header().payload_floor));
            std::filesystem::remove(path);
        }
    }
}

TEST(LevelEditCrash, TwoProcessesEditingOneFileTakeTurns) {
    platform::testutil::TempDir dir;
    const auto path = dir / "a.zemt";
    write_level(path, small_level());
    const Bytes one = testdata::noise(50'000, 1), two = testdata::noise(60'000, 2);
    ASSERT_TRUE(platform::write_file_atomic(dir / "one.bin", one));
    ASSERT_TRUE(platform::write_file_atomic(dir / "two.bin", two));

    // The first holds the lock, stopped right after opening.
    platform::Child first = start_child(path, "game.one", dir / "one.bin", 1);
    ASSERT_TRUE(await_stop(first));
    // The second waits for the lock: it neither stops nor ends meanwhile.
    platform::Child second = start_child(path, "game.two", dir / "two.bin", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto waiting = second.try_wait();
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->has_value()) << "the second editor did not wait for the first";

    const std::byte go{1};
    ASSERT_TRUE(first.write_stdin(std::span(&go, 1)));
    auto c1 = first.wait();
    ASSERT_TRUE(c1);
    EXPECT_EQ(*c1, 0);
    ASSERT_TRUE(await_stop(second));
    ASSERT_TRUE(second.write_stdin(std::span(&go, 1)));
    auto c2 = second.wait();
    ASSERT_TRUE(c2);
    EXPECT_EQ(*c2, 0);

    auto l = LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(section_of(*l, "game.one"), one);
    EXPECT_EQ(section_of(*l, "game.two"), two);
}

TEST(LevelEdit, PuttingIntoAnEmptyLevel) {
    platform::testutil::TempDir dir;
    const auto path = dir / "empty.zemt";
    write_level(path, {});
    auto before = LevelFile::open(path);
    ASSERT_TRUE(before);
    ASSERT_EQ(put_error(path, "zemt.shots", bytes_of("first stills")), "<ok>");
    ASSERT_EQ(put_error(path, "zemt.notes", Bytes{}), "<ok>");
    auto l = LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(l->header().table_offset, 64u);
    ASSERT_EQ(l->entries().size(), 2u);
    EXPECT_EQ(l->entries()[0].offset, 4096u);
    EXPECT_EQ(section_of(*l, "zemt.shots"), bytes_of("first stills"));
    EXPECT_EQ(l->find("zemt.notes")->stored, 4u);
    EXPECT_EQ(l->identity(), before->identity());
    // The table digest covers the reserved region as it now is.
    Bytes region(4096 - 64);
    ASSERT_TRUE(l->read_exact_at(64, region));
    EXPECT_EQ(l->header().table_digest, table_digest(region, 2));
}
