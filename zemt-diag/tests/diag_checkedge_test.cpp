// Edge cases of single checks on small hand-made models, the shared entity
// and material texts, the cap over a pass, and runs that do not depend on
// the number of threads.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "bench/diag_level.hpp"
#include "platform/pool.hpp"
#include "zemt-diag/checks/collider.hpp"
#include "zemt-diag/entity_text.hpp"
#include "zemt-diag/index.hpp"

namespace zemt::diag {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DiagEntityText, HandledClasses) {
    struct Case {
        const char* name;
        bool handled;
    };
    const Case cases[] = {{"info_player_deathmatch", true}, {"INFO_PLAYER_START", true}, {"trigger_hurt", false},
                          {"trigger_multiple", false},      {"lightning", true},        {"", false},
                          {"target_relay", true},           {"targetfoo", true},        {"worldspawn", true},
                          {"Team_CTF_redflag", true},       {"func_rotating", false},   {"reflectionprobe_x", true},
                          {"func_doo", false}};
    for (const Case& c : cases) EXPECT_EQ(is_handled_class(c.name), c.handled) << c.name;
}

TEST(DiagEntityText, Origins) {
    struct Case {
        std::vector<KeyValue> keys;
        std::optional<Vec3> want;
    };
    const Case cases[] = {
        {{{"origin", "10 20 30"}}, Vec3{10, 30, -20}},
        {{{"origin", "1 x 2 3"}}, Vec3{1, 3, -2}},
        {{{"origin", "1 2"}}, std::nullopt},
        {{{"origin", "1 2 3 4"}}, std::nullopt},
        {{{"origin", "nan 1 2 3"}}, Vec3{1, 3, -2}},
        {{{"origin", "inf 1e50 1 2 3"}}, Vec3{1, 3, -2}},
        {{{"origin", "+1.5 -2e1 .5"}}, Vec3{1.5f, 0.5f, 20}},
        {{{"origin", "1.\xC2\xA0" "2\t3"}}, Vec3{1, 3, -2}},
        {{{"origin", "0x10 1 2 3"}}, Vec3{1, 3, -2}},
        {{{"Origin", "1 2 3"}}, std::nullopt},
        {{{"origin", "1 2 3"}, {"origin", "4 5 6"}}, Vec3{1, 3, -2}},
        {{{"origin", "a b c"}, {"origin", "4 5 6"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = entity_origin(c.keys);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << (c.keys.empty() ? "" : c.keys[0].value);
        if (got) {
            EXPECT_EQ(*got, *c.want) << c.keys[0].value;
        }
    }
}

TEST(DiagEntityText, ParmNames) {
    EXPECT_EQ(material_parm_names(0), "-");
    EXPECT_EQ(material_parm_names(0x200), "-");
    EXPECT_EQ(material_parm_names(4 | 8), "water slick");
    EXPECT_EQ(material_parm_names(0x1FF), "metalsteps nolightmap water slick lava slime flesh dust alphashadow");
}

std::vector<Plane> box_planes(Vec3 lo, Vec3 hi) {
    return {{{1, 0, 0}, hi.x}, {{-1, 0, 0}, -lo.x}, {{0, 1, 0}, hi.y},
            {{0, -1, 0}, -lo.y}, {{0, 0, 1}, hi.z}, {{0, 0, -1}, -lo.z}};
}

Collider brush(Vec3 lo, Vec3 hi, std::uint32_t flags = 0) {
    Collider c;
    c.shape = Planes{box_planes(lo, hi)};
    c.lo = lo;
    c.hi = hi;
    c.flags = flags;
    return c;
}

std::vector<std::string_view> ids_of(const std::vector<Finding>& f) {
    std::vector<std::string_view> out;
    for (const auto& x : f) out.push_back(x.id);
    return out;
}

TEST(DiagColliderEdges, PerColliderRules) {
    DiagLevel d;
    d.bounds = {{-1000, -1000, -1000}, {1000, 1000, 1000}};
    d.kill_y = -500;
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    const DiagView v = view(d);
    const DiagMesh m = mesh(d);
    const ColliderContext cx{v, ix, m, nullptr, 8e9};
    auto run = [&](const Collider& c) { return ids_of(check_collider(cx, 0, c)); };
    using Ids = std::vector<std::string_view>;
    // Inverted with NaN: only the degenerate finding.
    Collider inv = brush({10, 0, 0}, {0, kNaN, 10}, collider_flag::ladder | collider_flag::water);
    EXPECT_EQ(run(inv), (Ids{"collider.degenerate"}));
    Collider mesh_bad;
    Mesh mm;
    mm.vertices.resize(3);
    mm.indices = {0, 1, 3};
    mesh_bad.shape = mm;
    mesh_bad.hi = {1, 1, 1};
    const auto f = check_collider(cx, 0, mesh_bad);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].message, "1x1x1 with 1 triangles cannot bound a volume");
    // Kill plane equal to the top: no finding.
    EXPECT_EQ(run(brush({0, -600, 0}, {10, -500, 10}, collider_flag::water)), (Ids{"water.no_material"}));
    EXPECT_EQ(run(brush({0, -600, 0}, {10, -501, 10}, collider_flag::water)),
              (Ids{"collider.below_kill", "water.no_material"}));
    // Exactly 1 u past the bounds is inside; more is outside.
    EXPECT_EQ(run(brush({0, 0, 0}, {1001, 10, 10}, collider_flag::water)), (Ids{"water.no_material"}));
    // Tiny: 0.5, 0.5, 0.9 WARN; 4, 1, 1 nothing.
    const auto tiny = check_collider(cx, 0, brush({0, 0, 0}, {0.5f, 0.5f, 0.9f}, collider_flag::water));
    ASSERT_EQ(tiny.size(), 2u);
    EXPECT_EQ(tiny[0].severity, Severity::Warn);
    EXPECT_EQ(tiny[0].measure, 0.9f);
    EXPECT_EQ(run(brush({0, 0, 0}, {4, 1, 1}, collider_flag::water)), (Ids{"water.no_material"}));
    // Huge: sky or water 10000 long gives none; another gives the length.
    Collider sky = brush({-900, 0, 0}, {900, 10, 10}, collider_flag::sky);
    EXPECT_TRUE(run(sky).empty());
    DiagLevel big = d;
    big.bounds = {{-9000, -9000, -9000}, {9000, 9000, 9000}};
    const DiagView bv = view(big);
    const ColliderContext bx{bv, ix, m, nullptr, 0.0};  // a level volume of 0: only the 4096 rule
    Collider pool = brush({-5000, 0, 0}, {5000, 10, 10}, collider_flag::water | collider_flag::sky);
    pool.material = 0;
    const auto huge = check_collider(bx, 0, pool);
    EXPECT_TRUE(huge.empty());
    const auto huge2 = check_collider(bx, 0, brush({-5000, 0, 0}, {5000, 10, 10}, collider_flag::nodraw));
    ASSERT_EQ(ids_of(huge2), (Ids{"collider.huge", "collider.clip"}));
    EXPECT_EQ(huge2[0].measure, 10000.0f);
    // A ladder of shape Mesh never gets ladder.no_art.
    Collider ml;
    Mesh lm;
    lm.vertices.resize(3);
    lm.indices = {0, 1, 2};
    ml.shape = lm;
    ml.hi = {10, 10, 10};
    ml.flags = collider_flag::ladder;
    EXPECT_TRUE(run(ml).empty());
    // Breakable or door colliders get none of the invisible-wall findings.
    Collider owned = brush({0, 0, 0}, {10, 10, 10});
    owned.breakable = 0;
    EXPECT_TRUE(run(owned).empty());
    Collider vol = brush({0, 0, 0}, {10, 10, 10});
    vol.kind = ColliderKind::Volume;
    EXPECT_TRUE(run(vol).empty());
}

TEST(DiagColliderEdges, ArtReach) {
    const Collider c = brush({0, 0, 0}, {64, 64, 64});
    EXPECT_EQ(art_reach({0, 0, 0}, {64, 64, 64}, c), 0.0f);
    EXPECT_EQ(art_reach({10, 0, 0}, {64, 30, 64}, c), 34.0f);
    EXPECT_EQ(art_reach({-5, -5, -5}, {70, 70, 70}, c), 0.0f);
}

TEST(DiagColliderEdges, DuplicateKeys) {
    DiagLevel d;
    d.colliders = {brush({10.1f, 0, 0}, {20, 10, 10}), brush({10.2f, 0, 0}, {20, 10, 10}),
                   brush({10.3f, 0, 0}, {20, 10, 10}, 0), brush({10.3f, 0, 0}, {20, 10, 10}, 1)};
    Collider hull = brush({10.3f, 0, 0}, {20, 10, 10});
    Hull h;
    h.sizes = {4, 4, 4, 4, 4, 4};
    hull.shape = h;
    d.colliders.push_back(hull);
    Collider far = brush({kNaN, 3e12f, -3e12f}, {20, 10, 10});
    d.colliders.push_back(far);
    d.colliders.push_back(far);
    Findings out(2000);
    check_duplicate(view(d), out);
    ASSERT_EQ(out.findings.size(), 3u);
    EXPECT_EQ(out.findings[0].elements, (std::vector<ElementRef>{collider_ref(0), collider_ref(1)}));
    EXPECT_EQ(out.findings[1].elements, (std::vector<ElementRef>{collider_ref(2), collider_ref(4)}));
    EXPECT_EQ(out.findings[1].message, "2 colliders share the same box, plane count and flags at 15,5,5");
    EXPECT_EQ(out.findings[2].elements, (std::vector<ElementRef>{collider_ref(5), collider_ref(6)}));
}

TEST(DiagPassCap, FirstTwoThousandInColliderOrder) {
    DiagLevel d;
    d.bounds = {{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}};
    for (int i = 0; i < 2500; ++i) {
        const float x = static_cast<float>(i % 50) * 100.0f, z = static_cast<float>(i / 50) * 100.0f;
        d.colliders.push_back(brush({x, 0, z}, {x + 32, 32, z + 32}));
    }
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    const Findings f = collider_pass(ix, view(d), mesh(d), nullptr, CheckOptions{});
    ASSERT_EQ(f.findings.size(), 2000u);
    for (std::uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(f.findings[i].elements[0], collider_ref(i));
    EXPECT_EQ(f.dropped.at("collider.invisible"), 500u);
    EXPECT_EQ(f.totals.at("collider.invisible").count, 2500u);
    EXPECT_DOUBLE_EQ(f.totals.at("collider.invisible").sum, 2500.0 * 32768.0);
}

bool same(const Findings& a, const Findings& b) {
    if (a.findings.size() != b.findings.size() || a.dropped != b.dropped || a.totals != b.totals || a.skipped != b.skipped)
        return false;
    for (std::size_t i = 0; i < a.findings.size(); ++i) {
        const Finding& x = a.findings[i];
        const Finding& y = b.findings[i];
        if (x.id != y.id || x.severity != y.severity || x.message != y.message || x.elements != y.elements ||
            x.cell != y.cell || std::memcmp(&x.position, &y.position, sizeof(Vec3)) != 0 ||
            x.measure.has_value() != y.measure.has_value() || (x.measure && std::memcmp(&*x.measure, &*y.measure, 4)))
            return false;
    }
    return true;
}

TEST(DiagRunThreads, GeneratedLevelIsTheSameForAnyThreadCount) {
    benchgen::DiagLevelSize size;
    size.tiles = 4;
    size.quads = 24;
    size.colliders = 6000;
    size.entities = 600;
    const benchgen::GeneratedLevel g = benchgen::generate_diag_level(size);
    const DiagLevel d = build_diag_level(g.level);
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    for (const symbols::Symbols* sy : {static_cast<const symbols::Symbols*>(nullptr), &g.symbols}) {
        Findings one, two, eight;
        platform::pool::with_threads(1, [&] { one = run_checks(ix, view(d), mesh(d), sy, CheckOptions{}); });
        platform::pool::with_threads(2, [&] { two = run_checks(ix, view(d), mesh(d), sy, CheckOptions{}); });
        platform::pool::with_threads(8, [&] { eight = run_checks(ix, view(d), mesh(d), sy, CheckOptions{}); });
        EXPECT_GT(one.findings.size(), 100u);
        EXPECT_TRUE(same(one, two));
        EXPECT_TRUE(same(one, eight));
    }
}

}  // namespace
}  // namespace zemt::diag
