// Baked levels from the folder in ZEMT_TEST_LEVELS: every level opens, loads,
// and builds its model, section rows and index; its rows match its table;
// every check runs with and without its symbols, on one and on all threads,
// with identical findings.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/testing_skip.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/sections.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt/checks.hpp"
#include "zemt/level_read.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/resolve.hpp"

namespace zemt::diag {
namespace {

namespace fs = std::filesystem;


TEST(DiagRealLevels, ModelRowsAndIndexBuild) {
    const auto levels = platform::testutil::baked_test_levels();
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels: ZEMT_TEST_LEVELS is unset or holds no .zemt files");
    std::map<std::string, std::uint64_t> counts;  // findings per id over every level and run
    for (const fs::path& p : levels) {
        SCOPED_TRACE(p.string());
        auto file = LevelFile::open(p);
        ASSERT_TRUE(file) << file.error().to_string();
        auto level = load_level(*file);
        ASSERT_TRUE(level) << level.error().to_string();
        DiagLevel d = build_diag_level(*level);
        d.sections = summarize_sections(*file, {});
        ASSERT_EQ(d.sections.size(), file->entries().size());
        for (std::size_t i = 0; i < d.sections.size(); ++i) {
            const SectionEntry& e = file->entries()[i];
            EXPECT_EQ(d.sections[i].name, section_tag_str(e.tag));
            EXPECT_EQ(d.sections[i].version, e.version);
            EXPECT_EQ(d.sections[i].packed, e.stored);
            EXPECT_EQ(d.sections[i].raw, e.unpacked);
            EXPECT_NE(d.sections[i].state, SectionState::Absent);
        }
        EXPECT_EQ(d.colliders.size(), level->sim.colliders.size());
        EXPECT_EQ(d.positions.size(), level->geometry.vertices.size());
        const DiagIndex ix = build_diag_index(view(d), mesh(d));
        EXPECT_EQ(ix.vertex_batch.size(), d.positions.size());
        EXPECT_EQ(ix.tri_runs.size(), d.batches.size());
        EXPECT_EQ(ix.world.collider_count(), d.colliders.size());

        const auto sidecar = symbols::symbols_status(p);
        const bool valid = static_cast<bool>(check_level_references(*level, level->textures.size()));
        std::vector<const symbols::Symbols*> runs = {nullptr};
        if (sidecar.symbols) runs.push_back(&*sidecar.symbols);
        for (const symbols::Symbols* sy : runs) {
            Findings one, all;
            platform::pool::with_threads(1, [&] { one = run_checks(ix, view(d), mesh(d), sy, CheckOptions{}); });
            all = run_checks(ix, view(d), mesh(d), sy, CheckOptions{});
            ASSERT_EQ(one.findings.size(), all.findings.size());
            for (std::size_t i = 0; i < one.findings.size(); ++i) {
                EXPECT_EQ(one.findings[i].id, all.findings[i].id);
                EXPECT_EQ(one.findings[i].message, all.findings[i].message);
                EXPECT_EQ(one.findings[i].elements, all.findings[i].elements);
            }
            EXPECT_EQ(one.totals, all.totals);
            if (valid) {
                EXPECT_EQ(all.totals.count("level.invalid"), 0u);
            }
            for (const auto& [id, t] : all.totals) counts[id] += t.count;
        }
    }
    for (const auto& [id, n] : counts) std::cout << "  " << id << " " << n << "\n";
}

}  // namespace
}  // namespace zemt::diag
