// Baked levels from the folder in ZEMT_TEST_LEVELS (skipped while it is
// unset or holds none): every level dumps its map and problems, what is near
// its first spawn, and a selection of the first element of every kind, each
// within the budget or ending in the truncation note. The sanitizer build
// takes the first two levels only.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-diag/sections.hpp"
#include "zemt-diag/tests/dump_fixture.hpp"
#include "zemt/level_read.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;
namespace fs = std::filesystem;


void expect_within_budget(const std::string& d, std::string_view what) {
    SCOPED_TRACE(std::string(what));
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '\n');
    const auto note = d.find("[dump truncated: ");
    if (note == std::string::npos) {
        EXPECT_LE(d.size(), 180000u);
    } else {
        EXPECT_LE(note, 180000u);
        EXPECT_EQ(d.find('\n', note), d.size() - 1);  // the note is the last line
    }
}

TEST(DumpRealLevels, EveryScopeOfEveryBakedLevel) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels: ZEMT_TEST_LEVELS is unset or holds no .zemt files");
    for (const fs::path& path : levels) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto level = load_level(*file);
        ASSERT_TRUE(level) << level.error().to_string();
        Prepared p;
        p.level = rebuild_lighting_with_stats(build_diag_level(*level), *level);
        p.level.sections = summarize_sections(*file, {});
        const auto sidecar = symbols::symbols_status(path);
        if (sidecar.symbols) p.symbols = *sidecar.symbols;
        p.reindex();
        p.check();
        p.facts.identity = file->header().identity;
        p.facts.name = p.level.name;
        p.facts.id = path.stem().string();
        p.facts.origin = "file";
        p.facts.symbols = symbols::fmt_symbols_status(sidecar.status);
        p.facts.file = path.string();
        const std::string map = p.dump(DumpMap{});
        expect_within_budget(map, "map");
        EXPECT_NE(map.find("\n## Summary\n"), std::string::npos);
        expect_within_budget(p.dump(DumpProblems{}), "problems");
        if (!p.level.spawns.empty()) {
            const Vec3 at = p.level.spawns[0].pos;
            p.eye = Vec3{at.x, at.y + p.facts.eye_height, at.z};
            p.dir = Vec3{0, 0, -1};
            const std::string near = p.dump(DumpNear{true, *p.eye, std::nullopt});
            expect_within_budget(near, "near");
            EXPECT_NE(near.find("\naim: ray hits "), std::string::npos);
        }
        std::vector<ElementRef> firsts;
        for (std::uint16_t k = 0; k < kElementKindCount; ++k) firsts.push_back(ElementRef(static_cast<ElementKind>(k), 0));
        const std::string sel = p.dump(DumpSelection{firsts});
        expect_within_budget(sel, "selection");
        EXPECT_NE(sel.find("## Selection 13: R0"), std::string::npos);
    }
}

}  // namespace
}  // namespace zemt::diag
