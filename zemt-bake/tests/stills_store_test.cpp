// Storing stills into a written level, stopped at every point of the edit:
// a child process (this test binary started again) stores the stills and
// stops at one step until the parent kills it. The level then opens as the
// old or the new one, with its identity and every other section unchanged
// (old stills replaced in place are refused by their digest before the
// switch), and
// the next store goes through. A large shrink stopped between the
// switch and the cut leaves more trailing bytes than a reader carries: the
// next store cuts them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/job_stills.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

namespace {

// `count` stills of `bytes` bytes each, their contents from the seed.
std::vector<zemt::Shot> stills_of(int count, std::size_t bytes, std::uint32_t seed) {
    std::vector<zemt::Shot> out;
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (int i = 0; i < count; ++i) {
        zemt::Shot s;
        s.preset = static_cast<zemt::ShotPreset>(1 + i % 3);
        s.name = std::string(zemt::shot_preset_name(s.preset));
        s.camera = -1;
        s.pos = {1.0f * seed, 2, 3};
        s.yaw = 10.0f * i;
        s.fov_x = 100;
        s.image.width = 16;
        s.image.height = 9;
        s.image.encoding = zemt::ImageEncoding::Jpeg;
        s.image.mips = 1;
        s.image.layers = 1;
        s.image.bytes.resize(bytes);
        for (auto& b : s.image.bytes) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = static_cast<std::byte>(x);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// ---- The storing child ----

int g_store_stop = 0;

void store_child_stop(zemt::detail::EditStep step) {
    if (static_cast<int>(step) != g_store_stop) return;
    char c = static_cast<char>('0' + g_store_stop);
    if (::write(1, &c, 1) != 1) ::_exit(3);
    if (::read(0, &c, 1) < 0) ::_exit(4);
}

int store_child() {
    const char* path = std::getenv("ZEMT_STORE_CHILD_PATH");
    const char* spec = std::getenv("ZEMT_STORE_CHILD_STILLS");
    const char* stop = std::getenv("ZEMT_STORE_CHILD_STOP");
    if (!path || !spec || !stop) return 2;
    int count = 0;
    unsigned long bytes = 0;
    unsigned seed = 0;
    if (std::sscanf(spec, "%d,%lu,%u", &count, &bytes, &seed) != 3) return 2;
    g_store_stop = std::atoi(stop);
    zemt::detail::set_edit_stop_hook(store_child_stop);
    auto stored = zb::store_shots_section(path, stills_of(count, bytes, seed));
    if (!stored) {
        std::fprintf(stderr, "%s\n", stored.error().to_string().c_str());
        return 1;
    }
    return 0;
}

struct StoreChildEntry {
    StoreChildEntry() {
        if (std::getenv("ZEMT_STORE_CHILD")) ::_exit(store_child());
    }
} store_child_entry;

struct StillsSpec {
    int count;
    std::size_t bytes;
    std::uint32_t seed;
};

platform::Child start_store_child(const fs::path& level, StillsSpec s, int stop) {
    auto exe = platform::current_executable();
    EXPECT_TRUE(exe);
    platform::SpawnOptions opt;
    opt.env = {{"ZEMT_STORE_CHILD", "1"},
               {"ZEMT_STORE_CHILD_PATH", level.string()},
               {"ZEMT_STORE_CHILD_STILLS", fmt::format("{},{},{}", s.count, s.bytes, s.seed)},
               {"ZEMT_STORE_CHILD_STOP", std::to_string(stop)}};
    opt.pipe_stdin = true;
    opt.pipe_stdout = true;
    auto child = platform::spawn(*exe, opt);
    EXPECT_TRUE(child) << child.error().to_string();
    return std::move(*child);
}

bool await_store_stop(platform::Child& child) {
    std::byte b{};
    auto n = child.read_stdout(std::span(&b, 1));
    return n && *n == 1;
}

// Every section's stored bytes by tag, the stills' aside.
std::vector<std::pair<std::string, std::vector<std::byte>>> other_sections(const zemt::LevelFile& file) {
    std::vector<std::pair<std::string, std::vector<std::byte>>> out;
    for (const zemt::SectionEntry& e : file.entries()) {
        if (e.tag_str() == "zemt.shots") continue;
        std::vector<std::byte> bytes(static_cast<std::size_t>(e.stored));
        EXPECT_TRUE(file.file().read_exact_at(e.offset, bytes));
        out.emplace_back(std::string(e.tag_str()), std::move(bytes));
    }
    return out;
}

// The stored stills; none when their section does not read.
std::optional<std::vector<zemt::Shot>> read_stills(const zemt::LevelFile& file) {
    if (!file.find("zemt.shots")) return std::vector<zemt::Shot>{};
    auto shots = zemt::read_shots_section(file);
    if (!shots) return std::nullopt;
    return *shots;
}

std::vector<zemt::Shot> stored_stills(const zemt::LevelFile& file) {
    auto shots = read_stills(file);
    EXPECT_TRUE(shots) << "the stills do not read";
    return shots ? *shots : std::vector<zemt::Shot>{};
}

struct StoreScenario {
    const char* name;
    std::optional<StillsSpec> old_stills;
    StillsSpec new_stills;
};

TEST(StillsStore, StoppedAtEveryStepTheLevelOpensAsTheOldOrTheNew) {
    TempDir dir;
    const StoreScenario scenarios[] = {
        {"first stills", std::nullopt, {3, 40'000, 1}},
        {"replaced by larger", StillsSpec{2, 20'000, 2}, {3, 50'000, 3}},
        {"replaced by a little smaller", StillsSpec{3, 30'000, 4}, {3, 28'000, 5}},
        {"replaced by fewer", StillsSpec{3, 30'000, 6}, {1, 30'000, 7}},
    };
    for (const StoreScenario& sc : scenarios) {
        for (int step = 1; step <= 6; ++step) {
            SCOPED_TRACE(testing::Message() << sc.name << ", stopped at step " << step);
            const fs::path path = dir / "a.zemt";
            ASSERT_TRUE(zb::write_level_through_temp(path, jobstest::tiny_level("a")));
            if (sc.old_stills) {
                auto first = zb::store_shots_section(
                    path, stills_of(sc.old_stills->count, sc.old_stills->bytes, sc.old_stills->seed));
                ASSERT_TRUE(first) << first.error().to_string();
            }
            auto before = zemt::LevelFile::open(path);
            ASSERT_TRUE(before);
            const auto others = other_sections(*before);
            const auto old_stills = stored_stills(*before);
            const auto new_stills = stills_of(sc.new_stills.count, sc.new_stills.bytes, sc.new_stills.seed);
            const std::uint64_t identity = before->identity();

            platform::Child child = start_store_child(path, sc.new_stills, step);
            ASSERT_TRUE(await_store_stop(child)) << "the child ended before its stop point";
            ASSERT_TRUE(child.kill());
            auto code = child.wait();
            ASSERT_TRUE(code);
            EXPECT_EQ(*code, -9);

            auto l = zemt::LevelFile::open(path);
            ASSERT_TRUE(l) << l.error().to_string();
            EXPECT_EQ(l->identity(), identity);
            EXPECT_EQ(other_sections(*l), others);
            const bool switched = step >= static_cast<int>(zemt::detail::EditStep::Switched);
            if (switched) {
                EXPECT_EQ(stored_stills(*l), new_stills);
            } else if (sc.old_stills && step >= static_cast<int>(zemt::detail::EditStep::PayloadWritten)) {
                // The old stills were the last payload and are overwritten in
                // place: before the switch their entry names the new bytes,
                // which do not match its digest, so they are refused, never
                // decoded as if they were the old ones.
                auto got = zemt::read_shots_section(*l);
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().to_string(),
                          "`.zemt` zemt.shots section: the stored bytes do not match the section's digest");
            } else {
                EXPECT_EQ(stored_stills(*l), old_stills);
            }

            // The next store goes through.
            const auto after = stills_of(1, 1000, 99);
            auto again = zb::store_shots_section(path, after);
            ASSERT_TRUE(again) << again.error().to_string();
            EXPECT_EQ(again->identity, identity);
            auto l2 = zemt::LevelFile::open(path);
            ASSERT_TRUE(l2) << l2.error().to_string();
            EXPECT_EQ(stored_stills(*l2), after);
            EXPECT_EQ(other_sections(*l2), others);
            fs::remove(path);
        }
    }
}

TEST(StillsStore, ALargeShrinkStoppedBeforeTheCutOpensAgainAfterTheNextStore) {
    TempDir dir;
    const fs::path path = dir / "a.zemt";
    ASSERT_TRUE(zb::write_level_through_temp(path, jobstest::tiny_level("a")));
    ASSERT_TRUE(zb::store_shots_section(path, stills_of(3, 3'000'000, 1)));
    auto before = zemt::LevelFile::open(path);
    ASSERT_TRUE(before);
    const auto others = other_sections(*before);
    const std::uint64_t identity = before->identity();

    platform::Child child =
        start_store_child(path, {1, 1000, 2}, static_cast<int>(zemt::detail::EditStep::Switched));
    ASSERT_TRUE(await_store_stop(child));
    ASSERT_TRUE(child.kill());
    ASSERT_TRUE(child.wait());
    // The header names the short table, and 9 MB of old stills trail it:
    // more than a reader carries.
    EXPECT_FALSE(zemt::LevelFile::open(path));

    const auto after = stills_of(2, 500, 3);
    auto stored = zb::store_shots_section(path, after);
    ASSERT_TRUE(stored) << stored.error().to_string();
    EXPECT_EQ(stored->identity, identity);
    auto l = zemt::LevelFile::open(path);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(stored_stills(*l), after);
    EXPECT_EQ(other_sections(*l), others);
    EXPECT_LT(l->file_len(), before->file_len());
}

}  // namespace
