// The byte budget over a whole dump: a generated level whose map dump runs
// far past 180000 bytes keeps its text within the budget, ends with the
// truncation note, and the note counts every line left out, blank lines
// included; the lines kept are the full dump's lines in order.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

TEST(DumpBudget, TruncatedMapDumpCountsEveryRefusedLine) {
    Level l;
    for (int i = 0; i < 3000; ++i) {
        l.geometry.materials.push_back(material(fmt::format("textures/generated/material_{:04}", i)));
        add_quads(l, {floor_quad(static_cast<float>(i % 50) * 64, static_cast<float>(i / 50) * 64,
                                 static_cast<float>(i % 50) * 64 + 32, static_cast<float>(i / 50) * 64 + 32, 0)},
                  static_cast<std::uint32_t>(i));
    }
    for (int i = 0; i < 40; ++i) l.sim.doors.push_back(Door{});
    Prepared p = prepare(l);
    // Every material named by a finding: the table lists them all.
    for (std::uint32_t i = 0; i < 3000; ++i)
        p.findings.findings.push_back(Finding("material.unused", Severity::Info, "unused").with_element(material_ref(i)));
    p.options.max_bytes = std::numeric_limits<std::uint64_t>::max();
    const std::string full = p.dump(DumpMap{});
    ASSERT_GT(full.size(), 300000u);
    EXPECT_EQ(full.find("[dump truncated"), std::string::npos);
    p.options.max_bytes = 180000;
    const std::string cut = p.dump(DumpMap{});
    const std::string::size_type note = cut.rfind("[dump truncated: ");
    ASSERT_NE(note, std::string::npos);
    EXPECT_LE(note, 180000u);
    const std::string kept = cut.substr(0, note);
    const auto all = lines_of(full), some = lines_of(kept);
    const std::string tail = cut.substr(note);
    EXPECT_EQ(tail, fmt::format("[dump truncated: {} lines dropped; use the selection or near scope]\n",
                                all.size() - some.size()));
    // The kept lines are the full dump's, in order, with nothing changed.
    std::size_t j = 0, first_gap = all.size(), last_kept = 0;
    for (const std::string& line : some) {
        const std::size_t from = j;
        while (j < all.size() && all[j] != line) ++j;
        ASSERT_LT(j, all.size()) << "a kept line that is not in the full dump: " << line;
        if (j > from && first_gap == all.size()) first_gap = from;
        last_kept = j++;
    }
    // Lines after the first refused one still appear when short enough.
    EXPECT_GT(last_kept, first_gap);
    // A dump within its budget has no note.
    p.options.max_bytes = full.size();
    EXPECT_EQ(p.dump(DumpMap{}), full);
    p.options.max_bytes = full.size() - 1;  // the final blank line no longer fits
    EXPECT_EQ(p.dump(DumpMap{}), full.substr(0, full.size() - 1) +
                                     "[dump truncated: 1 lines dropped; use the selection or near scope]\n");
}

}  // namespace
}  // namespace zemt::diag
