#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-app/settings_progress.hpp"
#include "zemt-app/settings_text.hpp"
#include "zemt-app/tests/settings_env.hpp"

using namespace zemt::app;
using platform::testutil::TempDir;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& p) {
    auto b = platform::read_file(p, 1 << 24);
    if (!b) return "<" + b.error().to_string() + ">";
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

void put_file(const fs::path& p, std::string_view text) {
    ASSERT_TRUE(platform::write_file_atomic(p, platform::testutil::as_bytes(text)));
}

std::string f32_text(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}

}  // namespace

TEST(Progress, EmptyRecordAndLayout) {
    EXPECT_EQ(write_progress_toml(ProgressFile{}), "[engines]\n\n[maps]\n");
    ProgressFile p;
    p.engines["q3"] = {{"textures", 6.0f}, {"sky visibility", 2.5f}};
    p.engines["source"] = {};
    p.maps["q3/oa_dm1/fast"] = {{"write", 0.0f}, {"", -0.0f}};
    EXPECT_EQ(write_progress_toml(p),
              "[engines.q3]\n"
              "\"sky visibility\" = 2.5\n"
              "textures = 6.0\n"
              "\n"
              "[engines.source]\n"
              "\n"
              "[maps.\"q3/oa_dm1/fast\"]\n"
              "\"\" = -0.0\n"
              "write = 0.0\n");
    auto back = read_progress_toml(write_progress_toml(p));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    p.engines.clear();
    EXPECT_EQ(write_progress_toml(p), "[engines]\n\n[maps.\"q3/oa_dm1/fast\"]\n\"\" = -0.0\nwrite = 0.0\n");
}

TEST(Progress, ReadingShapes) {
    struct Row {
        const char* name;
        const char* text;
        bool empty;
    };
    const Row rows[] = {
        {"only engines", "[engines.q3]\ntextures = 4.0\n", false},
        {"extra top-level key", "version = 3\n[engines.q3]\ntextures = 4\n", false},
        {"stage as text", "[engines.q3]\ntextures = \"4\"\n", true},
        {"engines not a table", "engines = 3\n", true},
        {"entry not a table", "[engines]\nq3 = 1.0\n", true},
        {"not TOML", "[engines.q3\n", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        put_file(dir / "progress.toml", r.text);
        ProgressFile p = load_progress_from(dir / "progress.toml");
        if (r.empty) {
            EXPECT_EQ(p, ProgressFile{});
        } else {
            EXPECT_TRUE(p.maps.empty());
            ASSERT_EQ(p.engines.size(), 1u);
            EXPECT_EQ(p.engines["q3"], (StageTimes{{"textures", 4.0f}}));
        }
        EXPECT_EQ(file_text(dir / "progress.toml"), r.text);  // never moved or rewritten
    }
    TempDir dir;
    EXPECT_EQ(load_progress_from(dir / "progress.toml"), ProgressFile{});
    put_file(dir / "progress.toml", "[engines.q3]\nx = 1.0\n\xff");
    EXPECT_EQ(load_progress_from(dir / "progress.toml"), ProgressFile{});
}

TEST(Progress, RecordTimings) {
    ProgressFile p;
    p.engines["q3"] = {{"textures", 4.0f}, {"minimap", 1.0f}};
    p.maps["q3/dm1/default"] = {{"old stage", 9.0f}};
    const PhaseTime phases[] = {{"textures", 2.0f}, {"write", 5.0f}, {"write", 0.5f}};
    record_timings(p, "q3", "dm1", BakePreset::Default, phases);
    EXPECT_EQ(p.engines["q3"], (StageTimes{{"textures", 3.0f}, {"minimap", 1.0f}, {"write", 0.5f}}));
    EXPECT_EQ(p.maps["q3/dm1/default"], (StageTimes{{"textures", 2.0f}, {"write", 0.5f}}));
    record_timings(p, "q3", "dm1", BakePreset::Fast, phases);
    EXPECT_EQ(p.maps.size(), 2u);
    EXPECT_TRUE(p.maps.contains("q3/dm1/fast"));
    EXPECT_EQ(p.engines["q3"].at("textures"), 2.5f);
    // The mean is taken in 32-bit floats.
    ProgressFile q;
    q.engines["e"] = {{"s", 16777216.0f}};
    const PhaseTime one[] = {{"s", 16777219.0f}};
    record_timings(q, "e", "m", BakePreset::Fast, one);
    EXPECT_EQ(q.engines["e"]["s"], 16777216.0f + (16777220.0f - 16777216.0f) * 0.5f);
    EXPECT_EQ(progress_key("q3", "maps/dm1", BakePreset::Fast), "q3/maps/dm1/fast");
}

TEST(Progress, EngineIds) {
    const std::pair<const char*, const char*> rows[] = {
        {"pk3", "q3"},   {"source1", "source"}, {"source2", "source2"}, {"valorant", "valorant"},
        {"ow2", "ow2"},  {"apex", "apex"},      {"cod4", "cod4"},       {"bo1", "bo1"},
        {"bo3", "bo3"},  {"halo2", "halo2"},    {"mw2", "mw2"},         {"reflex", "reflex"},
        {"swbf2", "swbf2"},
    };
    for (auto [k, id] : rows) EXPECT_EQ(engine_id_of_source_kind(k), std::optional<std::string_view>(id));
    EXPECT_EQ(engine_id_of_source_kind("Pk3"), std::nullopt);
    EXPECT_EQ(engine_id_of_source_kind("q3"), std::nullopt);
}

TEST(Progress, SecondsTextForms) {
    const std::pair<float, const char*> rows[] = {
        {6.0f, "6.0"},
        {2.5f, "2.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {0.1f, "0.1"},
        {1e10f, "10000000000.0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
    };
    for (auto [v, text] : rows) EXPECT_EQ(f32_text(v), text);
    auto p = read_progress_toml("[maps.m]\na = nan\nb = -nan\nc = inf\nd = -inf\n");
    ASSERT_TRUE(p);
    const auto& m = p->maps.at("m");
    EXPECT_TRUE(std::isnan(m.at("a")));
    EXPECT_TRUE(std::isnan(m.at("b")));
    EXPECT_EQ(m.at("c"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(m.at("d"), -std::numeric_limits<float>::infinity());
}

// Random finite floats, both zeros, subnormals and the largest value come back
// bit for bit through the writer and toml++.
TEST(Progress, FloatsRoundTripThroughToml) {
    constexpr int kRandom = platform::testutil::kSanitizedBuild ? 20000 : 1000000;
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::bit_cast<float>(0x007FFFFFu),
                                 std::bit_cast<float>(0x00400001u),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max()};
    std::mt19937 rng(12345);
    while (values.size() < static_cast<std::size_t>(kRandom) + 9) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) values.push_back(f);
    }
    // One document per 10,000 values. Parsed one after another: toml++ reads each
    // float through a string stream with the classic locale, which gets far slower
    // when threads do it at once.
    constexpr std::size_t kPerDoc = 10000;
    std::size_t docs = (values.size() + kPerDoc - 1) / kPerDoc;
    std::vector<std::size_t> mismatches(docs);
    auto check = [&](std::size_t d) -> std::size_t {
        ProgressFile p;
        StageTimes& times = p.maps["m"];
        for (std::size_t i = d * kPerDoc; i < std::min(values.size(), (d + 1) * kPerDoc); ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "s%07zu", i);
            times[key] = values[i];
        }
        auto back = read_progress_toml(write_progress_toml(p));
        if (!back || back->maps.size() != 1 || back->maps.begin()->second.size() != times.size())
            return times.size();
        std::size_t bad = 0;
        const StageTimes& got = back->maps.begin()->second;
        for (const auto& [s, v] : times) {
            auto it = got.find(s);
            if (it == got.end() || std::bit_cast<std::uint32_t>(it->second) != std::bit_cast<std::uint32_t>(v))
                ++bad;
        }
        return bad;
    };
    for (std::size_t d = 0; d < docs; ++d) mismatches[d] = check(d);
    std::size_t total = 0;
    for (std::size_t i = 0; i < mismatches.size(); ++i) {
        EXPECT_EQ(mismatches[i], 0u) << "document " << i;
        total += mismatches[i];
    }
    EXPECT_EQ(total, 0u);
}

TEST(Progress, SaveThroughAPartialFile) {
    TempDir tmp;
    testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", tmp.path().string());
    fs::path file = tmp.path() / ".local" / "state" / "zemt" / "progress.toml";
    EXPECT_EQ(load_progress(), ProgressFile{});
    save_progress(ProgressFile{});  // creates the data folder
    EXPECT_EQ(file_text(file), "[engines]\n\n[maps]\n");
    ProgressFile p;
    const PhaseTime ph[] = {{"textures", 1.25f}};
    record_timings(p, "q3", "oa_dm1", BakePreset::Default, ph);
    save_progress(p);
    EXPECT_FALSE(fs::exists(file.string() + ".partial"));
    EXPECT_EQ(load_progress(), p);

    // A folder where the temporary file goes: the old file stays whole.
    ASSERT_TRUE(platform::create_dirs(file.string() + ".partial"));
    ProgressFile other;
    other.engines["x"] = {};
    EXPECT_FALSE(save_progress_to(file, other));
    EXPECT_EQ(load_progress(), p);

    env.isolate();
    save_progress(other);  // no per-user folders: nothing happens
    EXPECT_EQ(load_progress(), ProgressFile{});
}
