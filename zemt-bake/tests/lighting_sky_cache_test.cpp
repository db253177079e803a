// The sky cube cache: what it stores it reads back, what does not check out
// it makes afresh and writes over, a folder it cannot write costs one
// warning, its cap drops the entries used longest ago, and a bake gives the
// same level without it, with it cold, warm, on one thread and over damaged
// entries.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/assemble/sky_cache.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt/level_write.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

// Turns the process's cache off again when a test ends.
struct SkyCacheFolderGuard {
    explicit SkyCacheFolderGuard(std::optional<fs::path> folder) { zb::set_sky_cache_folder(std::move(folder)); }
    ~SkyCacheFolderGuard() { zb::set_sky_cache_folder(std::nullopt); }
    SkyCacheFolderGuard(const SkyCacheFolderGuard&) = delete;
    SkyCacheFolderGuard& operator=(const SkyCacheFolderGuard&) = delete;
};

zb::CubeFaces cache_test_cube(std::uint32_t n) {
    zb::CubeFaces cube = zb::empty_cube(n);
    for (std::size_t f = 0; f < 6; ++f)
        for (std::size_t i = 0; i < cube.faces[f].size(); ++i)
            cube.faces[f][i] = 0.1f * static_cast<float>(f + 1) + 0.003f * static_cast<float>(i % 97);
    return cube;
}

std::vector<std::byte> cache_file_bytes(const fs::path& p) {
    auto r = platform::read_file(p, std::uint64_t{1} << 32);
    return r ? std::move(*r) : std::vector<std::byte>{};
}

void put_cache_file(const fs::path& p, std::span<const std::byte> bytes) {
    ASSERT_TRUE(platform::write_file_atomic(p, bytes));
}

// The entries of a folder by name, with their bytes.
std::map<std::string, std::vector<std::byte>> cache_entries(const fs::path& folder) {
    std::map<std::string, std::vector<std::byte>> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out[e.path().filename().string()] = cache_file_bytes(e.path());
    return out;
}

}  // namespace

TEST(SkyCache, ReadsWhatItStoredAndMakesAfreshWhatDoesNotCheckOut) {
    platform::testutil::TempDir temp;
    const fs::path folder = temp / "cache" / "skies";
    SkyCacheFolderGuard guard(folder);
    const zb::CubeFaces cube = cache_test_cube(16);
    auto fresh = zb::make_sky_products(cube, 4);
    ASSERT_TRUE(fresh) << fresh.error().to_string();
    const auto key = zb::sky_cache_key(cube, 4);
    ASSERT_TRUE(key);
    const fs::path entry = zb::sky_cache_entry_path(folder, *key);
    const std::vector<std::byte> good = zb::encode_sky_cache_entry(*key, *fresh);

    // Cold: made, and stored under its key (the folders made on the way).
    auto cold = zb::sky_products(cube, 4);
    ASSERT_TRUE(cold) << cold.error().to_string();
    EXPECT_TRUE(*cold == *fresh);
    EXPECT_TRUE(cache_file_bytes(entry) == good);
    EXPECT_EQ(cache_entries(folder).size(), 1u) << "no temporary file is left";

    // Warm: what the entry holds is what comes back (an entry planted with
    // other values shows that it is read, not made again).
    zb::SkyProducts planted = *fresh;
    planted.ambient_color.x += 1.0f;
    planted.mean_luminance = 7.0f;
    put_cache_file(entry, zb::encode_sky_cache_entry(*key, planted));
    auto warm = zb::sky_products(cube, 4);
    ASSERT_TRUE(warm);
    EXPECT_TRUE(*warm == planted);

    // Damaged, cut, emptied or another key's: made afresh and written over.
    std::vector<std::byte> flipped = good;
    flipped[flipped.size() / 2] ^= std::byte{1};
    const std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 1));
    std::vector<std::byte> grown = good;
    grown.push_back(std::byte{0});
    zb::SkyCacheKey other = *key;
    other[0] ^= 1;
    const std::vector<std::vector<std::byte>> bad = {flipped, cut, grown, {}, zb::encode_sky_cache_entry(other, planted)};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        put_cache_file(entry, bad[i]);
        auto again = zb::sky_products(cube, 4);
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *fresh);
        EXPECT_TRUE(cache_file_bytes(entry) == good);
    }
}

TEST(SkyCache, TheKeyFollowsEveryFloatTheSizeAndTheSamples) {
    const zb::CubeFaces cube = cache_test_cube(8);
    const auto key = zb::sky_cache_key(cube, 4);
    ASSERT_TRUE(key);
    EXPECT_EQ(zb::sky_cache_key(zb::CubeFaces(cube), 4), key) << "the same floats, the same key";
    EXPECT_NE(zb::sky_cache_key(cube, 5), key);
    EXPECT_NE(zb::sky_cache_key(cache_test_cube(4), 4), key);
    for (const std::size_t face : {0, 5}) {
        zb::CubeFaces one_bit = cube;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &one_bit.faces[face][40], 4);
        bits ^= 1u;
        std::memcpy(&one_bit.faces[face][40], &bits, 4);
        EXPECT_NE(zb::sky_cache_key(one_bit, 4), key) << "face " << face;
    }
}

TEST(SkyCache, AFolderThatCannotBeWrittenCostsOneWarning) {
    platform::testutil::TempDir temp;
    const fs::path blocker = temp / "not-a-folder";
    put_cache_file(blocker, std::vector<std::byte>(3));
    SkyCacheFolderGuard guard(blocker / "skies");
    std::vector<std::string> warnings;
    platform::log::set_sink([&](platform::log::Level level, std::string_view target, std::string_view text) {
        if (level == platform::log::Level::Warn && target.find("sky_cache") != std::string_view::npos)
            warnings.emplace_back(text);
    });
    const zb::CubeFaces cube = cache_test_cube(8);
    auto fresh = zb::make_sky_products(cube, 4);
    ASSERT_TRUE(fresh);
    for (int i = 0; i < 2; ++i) {
        auto made = zb::sky_products(cube, 4);
        ASSERT_TRUE(made) << made.error().to_string();
        EXPECT_TRUE(*made == *fresh);
    }
    platform::log::set_sink(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(blocker.string()), std::string::npos) << warnings[0];
}

TEST(SkyCache, TheCapDropsTheEntriesUsedLongestAgo) {
    platform::testutil::TempDir temp;
    const fs::path folder = temp.path();
    const auto now = fs::file_time_type::clock::now();
    struct File {
        const char* name;
        std::chrono::minutes age;
        bool kept;
    };
    const File files[] = {
        {"a.sky", std::chrono::minutes(40), false},  {"b.sky", std::chrono::minutes(30), false},
        {"c.sky", std::chrono::minutes(20), true},   {"d.sky", std::chrono::minutes(10), true},
        {"e.sky.1-0.tmp", std::chrono::minutes(120), false},  // left by a bake that stopped
        {"f.sky.2-0.tmp", std::chrono::minutes(5), true},     // another bake's, still being written
        {"notes.txt", std::chrono::minutes(500), true},
    };
    for (const File& f : files) {
        put_cache_file(folder / f.name, std::vector<std::byte>(100));
        fs::last_write_time(folder / f.name, now - f.age);
    }
    zb::trim_sky_cache(folder, 250);
    for (const File& f : files) EXPECT_EQ(fs::exists(folder / f.name), f.kept) << f.name;
    zb::trim_sky_cache(folder, 250);
    EXPECT_TRUE(fs::exists(folder / "c.sky")) << "under the cap nothing more goes";
}

TEST(SkyCache, TheUserFolderAndTurningItOff) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<fs::path> folder;
    };
    const std::vector<Case> cases = {
        {{{"HOME", "/home/u"}}, fs::path("/home/u/.cache/zemt/skies")},
        {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/k"}}, fs::path("/k/zemt/skies")},
        {{{"HOME", "/home/u"}, {"ZEMT_SKY_CACHE", "off"}}, std::nullopt},
        {{{"HOME", "/home/u"}, {"ZEMT_SKY_CACHE", "0"}}, std::nullopt},
        {{{"HOME", "/home/u"}, {"ZEMT_SKY_CACHE", "on"}}, fs::path("/home/u/.cache/zemt/skies")},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const platform::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            const auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(zb::user_sky_cache_folder(env), c.folder) << ::testing::PrintToString(c.env);
    }
}

// ctf_compromise has a sky of its own and the counterpart sky: two entries.
TEST(SkyCache, ABakeGivesTheSameLevelWithoutTheCacheColdWarmAndOverDamagedEntries) {
    ZEMT_REQUIRE_BASEOA(vfs);
    zb::Options options;
    options.map = "ctf_compromise";
    zb::apply_preset(options, zb::BakePreset::Fast);
    platform::testutil::TempDir temp;
    const fs::path folder = temp / "skies";

    const auto bake = [&](std::optional<fs::path> cache, unsigned threads) {
        SkyCacheFolderGuard guard(std::move(cache));
        zb::NoProgress progress;
        std::optional<platform::Result<zb::BakedLevel>> baked;
        platform::pool::with_threads(threads, [&] { baked.emplace(zb::bake_q3(vfs, options, progress)); });
        EXPECT_TRUE(*baked) << (*baked ? "" : baked->error().to_string());
        if (!*baked) return std::vector<std::byte>{};
        (*baked)->level.meta().created_unix = 1;
        const fs::path out = temp / "level.zemt";
        EXPECT_TRUE(zemt::write_level_file(out, (*baked)->level));
        return cache_file_bytes(out);
    };
    const unsigned threads = platform::pool::threads();
    const std::vector<std::byte> plain = bake(std::nullopt, threads);
    ASSERT_FALSE(plain.empty());

    EXPECT_TRUE(bake(folder, threads) == plain) << "cold";
    const auto stored = cache_entries(folder);
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& [name, bytes] : stored) EXPECT_TRUE(name.ends_with(".sky")) << name;

    EXPECT_TRUE(bake(folder, threads) == plain) << "warm";
    EXPECT_TRUE(bake(folder, 1) == plain) << "warm, on one thread";
    EXPECT_TRUE(cache_entries(folder) == stored);

    // One entry cut short, the other with a byte changed in its image.
    auto it = stored.begin();
    put_cache_file(folder / it->first, std::span(it->second).first(it->second.size() / 2));
    ++it;
    std::vector<std::byte> changed = it->second;
    changed[100] ^= std::byte{0x40};
    put_cache_file(folder / it->first, changed);
    EXPECT_TRUE(bake(folder, threads) == plain) << "over damaged entries";
    EXPECT_TRUE(cache_entries(folder) == stored) << "the damaged entries are made again";
}
