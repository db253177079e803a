// What one dump makes once and reuses: collider and surface lines listed
// again, a batch's floor facts, and verdicts that make each id's token once.
// Each against the plain rule: a fresh writer, the public surface_under, the
// sum over the floor triangles and the verdict over the whole run.

#include <gtest/gtest.h>

#include "zemt-diag/tests/dump_fixture.hpp"

namespace zemt::diag {
namespace {

using namespace dumptest;

// Floors at several heights over colliders that do and do not hold them,
// with a check run, so that lines carry art, under texts and verdicts.
Prepared floors_level() {
    Level l;
    for (const char* n : {"textures/a/low", "textures/a/high", "textures/b/far"}) l.geometry.materials.push_back(material(n));
    add_quads(l, {floor_quad(0, 0, 256, 256, 0), floor_quad(0, 0, 64, 64, -40), floor_quad(300, 0, 400, 64, 16)}, 0);
    add_quads(l, {floor_quad(64, 64, 128, 128, 32), floor_quad(0, 0, 32, 32, -40)}, 1);
    add_quads(l, {floor_quad(900, 900, 1000, 1000, 500)}, 2);
    l.sim.colliders = {box_collider({0, -16, 0}, {256, 0, 256}), box_collider({60, 0, 60}, {130, 30, 130}),
                       box_collider({-500, -500, -500}, {-400, -400, -400}), box_collider({290, -8, -4}, {410, 14, 70})};
    return prepare(l, std::nullopt, true);
}

TEST(DumpMemo, LinesListedAgainEqualTheirFirstMaking) {
    const Prepared p = floors_level();
    ASSERT_FALSE(p.findings.findings.empty());
    Scratch again(p);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < 5; ++i) {
            Scratch fresh(p);
            EXPECT_EQ(write_collider_line(again.w(), i), write_collider_line(fresh.w(), i)) << "C" << i << " pass " << pass;
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            Scratch fresh(p);
            const std::string line = surface_line(fresh.w(), i);
            EXPECT_EQ(surface_line(again.w(), i), line) << "S" << i << " pass " << pass;
            if (i < p.level.batches.size()) {
                EXPECT_NE(line.find("  under " + surface_under(p.v(), p.index, i) + "  "), std::string::npos) << line;
            }
        }
    }
}

TEST(DumpMemo, FloorFactsAreTheFirstLowestAndTheSum) {
    const Prepared p = floors_level();
    Scratch s(p);
    for (std::uint32_t b = 0; b < 4; ++b) {
        const auto& tris = p.index.floor_tris;
        const FloorTri* lowest = nullptr;
        double area = 0.0;
        for (const FloorTri& t : tris)
            if (t.batch == b) {
                if (!lowest || t.centroid.y < lowest->centroid.y) lowest = &t;
                area += static_cast<double>(t.area);
            }
        const auto& f = s.w().floor_of(b);
        EXPECT_EQ(f.lowest, lowest) << b;
        EXPECT_EQ(f.area, area) << b;
        EXPECT_EQ(&s.w().floor_of(b), &f);
    }
    // Batch 1's two lowest floors share a height: the first one counts.
    const auto& f = s.w().floor_of(1);
    ASSERT_NE(f.lowest, nullptr);
    EXPECT_EQ(f.lowest->centroid.y, -40.0f);
}

// Ids whose tokens coincide, repeated ids and measured collider.fat mixed:
// the writer's verdict and the plain one over the run agree.
TEST(DumpMemo, VerdictTokensOfManyFindings) {
    Prepared p = prepare(Level{});
    const char* ids[] = {"spawn.blocked", "teleport.blocked", "collider.fat", "spawn.blocked", "surface.floor_no_collider",
                         "collider.fat", "level.blocked", "collider.fat"};
    for (int k = 0; k < 400; ++k) {
        Finding f(ids[(k * 7) % 8], Severity::Warn, "m");
        f.elements = {collider_ref(static_cast<std::uint32_t>(k % 5)), surface_ref(static_cast<std::uint32_t>(k % 3))};
        if (k % 3 == 0) f.measure = static_cast<float>(k % 11) + 0.25f;
        p.findings.findings.push_back(f);
    }
    Scratch s(p);
    for (std::uint32_t i = 0; i < 6; ++i)
        for (const ElementRef e : {collider_ref(i), surface_ref(i)}) {
            const std::string want = element_verdict(p.findings, e);
            EXPECT_EQ(element_verdict(s.w(), e), want) << element_tag(e);
            if (i == 0 && e.kind() == ElementKind::Collider) {
                // One BLOCKED for three ids, one FLOOR-NO-COLLIDER, the measured fats each once.
                EXPECT_EQ(want.find("BLOCKED"), want.rfind("BLOCKED")) << want;
                EXPECT_NE(want.find("FAT+"), std::string::npos) << want;
            }
        }
}

}  // namespace
}  // namespace zemt::diag
