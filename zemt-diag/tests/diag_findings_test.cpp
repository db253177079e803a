// Findings: building, the per-id cap, merging, the sort of a run, the
// runner from inside and outside the pool; the text sink and enum texts.

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/text.hpp"

namespace zemt::diag {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Finding make(std::string_view id, Severity s = Severity::Warn) { return Finding(id, s, "m"); }

TEST(DiagFinding, CellOfAPosition) {
    struct Case {
        Vec3 p;
        std::array<std::int32_t, 2> cell;
    };
    const Case cases[] = {
        {{-0.5f, 7, 300.2f}, {-1, 1}},
        {{0, 0, 0}, {0, 0}},
        {{256, 0, -256}, {1, -1}},
        {{kNaN, 0, 1e30f}, {0, 2147483647}},
        {{-1e30f, 0, -kInf}, {-2147483647 - 1, -2147483647 - 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(ground_cell(c.p), c.cell);
}

TEST(DiagFinding, BoxCentreOnlyReplacesAnExactOrigin) {
    const Finding a = make("x").with_box({0, 0, 0}, {512, 10, -600});
    EXPECT_EQ(a.position, (Vec3{256, 5, -300}));
    EXPECT_EQ(a.cell, (std::array<std::int32_t, 2>{1, -2}));
    ASSERT_TRUE(a.aabb);
    EXPECT_EQ(a.aabb->hi.z, -600.0f);
    const Finding b = make("x").at({1, 2, 3}).with_box({0, 0, 0}, {512, 10, 600});
    EXPECT_EQ(b.position, (Vec3{1, 2, 3}));
    // A check that gives (0, 0, 0) explicitly still gets the later box's centre.
    const Finding c = make("x").at({0, 0, 0}).with_box({10, 10, 10}, {20, 20, 20});
    EXPECT_EQ(c.position, (Vec3{15, 15, 15}));
    const Finding d = make("x").at({0, -0.0f, 0}).with_box({10, 10, 10}, {20, 20, 20});
    EXPECT_EQ(d.position, (Vec3{15, 15, 15}));  // -0 equals 0
    const Finding e = make("x").with_element(collider_ref(3)).with_element(spawn_ref(1)).with_measure(2.5f);
    EXPECT_EQ(e.elements, (std::vector<ElementRef>{collider_ref(3), spawn_ref(1)}));
    EXPECT_EQ(e.measure, 2.5f);
}

TEST(DiagFindings, CapKeepsTheFirstInPushOrder) {
    Findings f(2000);
    for (int i = 0; i < 2500; ++i) f.push(make("a.b").with_element(collider_ref(i)).with_measure(static_cast<float>(i)));
    f.push(make("a.c"));
    ASSERT_EQ(f.findings.size(), 2001u);
    EXPECT_EQ(f.findings[1999].elements[0], collider_ref(1999));
    EXPECT_EQ(f.findings[2000].id, "a.c");
    EXPECT_EQ(f.dropped.at("a.b"), 500u);
    EXPECT_EQ(f.dropped.count("a.c"), 0u);
    EXPECT_EQ(f.totals.at("a.b").count, 2500u);
    EXPECT_DOUBLE_EQ(f.totals.at("a.b").sum, 2499.0 * 2500.0 / 2.0);
    EXPECT_EQ(f.totals.at("a.c"), (FindingTotal{1, 0.0}));
    EXPECT_EQ(f.seen.at("a.b"), 2500u);
}

TEST(DiagFindings, CapZeroDropsEverythingButCounts) {
    Findings f(0);
    f.push(make("a").with_measure(3));
    f.push(make("a").with_measure(4));
    EXPECT_TRUE(f.findings.empty());
    EXPECT_EQ(f.dropped.at("a"), 2u);
    EXPECT_EQ(f.totals.at("a"), (FindingTotal{2, 7.0}));
}

TEST(DiagFindings, MergeInFiveSteps) {
    Findings a(2);
    a.push(make("x"));
    a.skip("s.one", "first");
    Findings b(5);
    for (int i = 0; i < 3; ++i) b.push(make("x").with_element(surface_ref(i)).with_measure(1));
    for (int i = 0; i < 6; ++i) b.push(make("y"));
    b.skip("s.two", "second");
    a.merge(std::move(b));
    // x: a kept 1, b kept 3: one more fits under a's cap of 2.
    ASSERT_EQ(a.findings.size(), 4u);
    EXPECT_EQ(a.findings[1].elements[0], surface_ref(0));
    EXPECT_EQ(a.findings[2].id, "y");
    EXPECT_EQ(a.dropped.at("x"), 2u);
    EXPECT_EQ(a.dropped.at("y"), 1u + 3u);  // b's own drop and three past a's cap
    EXPECT_EQ(a.totals.at("x"), (FindingTotal{4, 3.0}));
    EXPECT_EQ(a.totals.at("y").count, 6u);
    ASSERT_EQ(a.skipped.size(), 2u);
    EXPECT_EQ(a.skipped[1], (SkippedCheck{"s.two", "second"}));
    a.set_totals("x", 9, 1.5);
    EXPECT_EQ(a.totals.at("x"), (FindingTotal{9, 1.5}));
}

TEST(DiagFindings, MapsAreInByteOrderOfIds) {
    Findings f;
    for (auto id : {"level.no_spawns", "a.b_c", "a.b", "Z.z", "a.ba"}) f.push(make(id));
    std::vector<std::string> ids;
    for (const auto& [id, n] : f.totals) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Z.z", "a.b", "a.b_c", "a.ba", "level.no_spawns"}));
}

TEST(DiagSort, KeysInOrder) {
    std::vector<Finding> v;
    auto add = [&](Finding f, int tag) {
        f.message = std::to_string(tag);
        v.push_back(std::move(f));
    };
    add(make("b", Severity::Info), 0);
    add(make("a", Severity::Info), 1);
    add(make("b", Severity::Error), 2);
    add(make("b", Severity::Warn).with_measure(1), 3);
    add(make("b", Severity::Warn), 4);
    add(make("b", Severity::Warn).with_measure(3), 5);
    add(make("b", Severity::Warn).with_measure(-kInf), 6);  // equal to absent: later positions decide
    add(make("ab", Severity::Warn), 7);
    add(make("b", Severity::Warn).at({0, 0, 0}).with_measure(1).with_element(collider_ref(1)), 8);
    add(make("b", Severity::Warn).at({0, 0, 0}).with_measure(1), 9);
    sort_findings(v);
    std::string order;
    for (const auto& f : v) order += f.message + " ";
    // ERROR b; WARN ab; WARN b by measure 3, then 1 (3 and 9 tie and keep their order, the longer list of 8 after), absent and -inf tie; INFO a, b.
    EXPECT_EQ(order, "2 7 5 3 9 8 4 6 1 0 ");
}

TEST(DiagSort, FloatsInTotalOrderAndStableOnTies) {
    std::vector<Finding> v;
    const float xs[] = {1.0f, -kNaN, kNaN, -0.0f, 0.0f, -kInf, kInf, -0.0f};
    for (std::size_t i = 0; i < std::size(xs); ++i) {
        Finding f = make("p").at({xs[i], 0, 0});
        f.message = std::to_string(i);
        v.push_back(std::move(f));
    }
    sort_findings(v);
    std::string order;
    for (const auto& f : v) order += f.message + " ";
    EXPECT_EQ(order, "1 5 3 7 4 0 6 2 ");
    // Measures: positive NaN is the largest, so it comes first.
    std::vector<Finding> m;
    m.push_back(make("q").with_measure(5));
    m.push_back(make("q").with_measure(kNaN));
    m.push_back(make("q"));
    m.push_back(make("q").with_measure(-kNaN));
    sort_findings(m);
    EXPECT_TRUE(std::isnan(*m[0].measure) && !std::signbit(*m[0].measure));
    EXPECT_EQ(*m[1].measure, 5.0f);
    EXPECT_FALSE(m[2].measure);
    EXPECT_TRUE(std::signbit(*m[3].measure));
}

TEST(DiagRun, WholeMillisecondsSaturate) {
    EXPECT_EQ(whole_ms(0, 999999), 0u);
    EXPECT_EQ(whole_ms(1, 2500000), 1002u);
    EXPECT_EQ(whole_ms(4294967, 295999999), 4294967295u);
    EXPECT_EQ(whole_ms(4294968, 0), 4294967295u);
    EXPECT_EQ(whole_ms(std::uint64_t{1} << 62, 0), 4294967295u);
}

TEST(DiagRun, JoinRunsBothTasksFromInsideAndOutsideThePool) {
    auto [a, b] = platform::pool::join([] { return 1; }, [] { return std::string("two"); });
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "two");
    // Nested joins inside a parallel loop of the pool.
    const auto sums = platform::pool::map<int>(16, [](std::size_t i) {
        auto [x, yz] = platform::pool::join([i] { return static_cast<int>(i); }, [i] {
            return platform::pool::join([i] { return static_cast<int>(i) * 10; }, [] { return 100; });
        });
        return x + yz.first + yz.second;
    });
    for (std::size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], static_cast<int>(i) * 11 + 100);
    platform::pool::with_threads(2, [] {
        auto [p, q] = platform::pool::join([] { return 3; }, [] { return 4; });
        EXPECT_EQ(p + q, 7);
    });
}

TEST(DiagRun, RunsFromInsideAndOutsideThePool) {
    // An empty level: the one finding is the missing spawns; the shell check skips without symbols.
    const DiagLevel d = build_diag_level(Level{});
    const DiagIndex ix = build_diag_index(view(d), mesh(d));
    const CheckOptions opts;
    auto ids = [&] {
        const Findings f = run_checks(ix, view(d), mesh(d), nullptr, opts);
        std::string s;
        for (const Finding& x : f.findings) s += std::string(x.id) + " ";
        for (const SkippedCheck& x : f.skipped) s += "skip:" + std::string(x.id) + " ";
        return s;
    };
    const std::string want = "level.no_spawns skip:collider.hollow_clip ";
    const Findings out = run_checks(ix, view(d), mesh(d), nullptr, opts);
    EXPECT_TRUE(out.seen.empty());
    EXPECT_EQ(ids(), want);
    const auto inside = platform::pool::map<std::string>(4, [&](std::size_t) { return ids(); });
    EXPECT_EQ(inside, (std::vector<std::string>(4, want)));
    std::string from_thread;
    std::thread t([&] { from_thread = ids(); });
    t.join();
    EXPECT_EQ(from_thread, want);
}

// ---------------------------------------------------------------------------

TEST(DiagText, CappedLines) {
    CappedText t{"", 10, 0};
    write_capped_lines(t, "abcdefghijk\nxy");
    EXPECT_EQ(t.text, "xy\n");
    EXPECT_EQ(t.lines_dropped, 1u);
    CappedText u{"", 100, 0};
    write_capped_lines(u, "a\r\n\r\nb");
    EXPECT_EQ(u.text, "a\n\nb\n");
    CappedText w{"", 100, 0};
    write_capped_lines(w, "one\n");
    write_capped_lines(w, "");
    EXPECT_EQ(w.text, "one\n");
    // Exactly at the limit fits; one past is dropped; a later short line still fits.
    CappedText x{"", 8, 0};
    write_capped_lines(x, "abc\nabcd\nz\nq");
    EXPECT_EQ(x.text, "abc\nz\nq\n");
    EXPECT_EQ(x.lines_dropped, 1u);
    CappedText y{"", 4, 0};
    write_capped_lines(y, "abc\nd");
    EXPECT_EQ(y.text, "abc\n");
    EXPECT_EQ(y.lines_dropped, 1u);
}

TEST(DiagText, FindingsNamingAnElement) {
    std::vector<Finding> all;
    all.push_back(make("a").with_element(collider_ref(1)).with_element(collider_ref(1)));
    all.push_back(make("b").with_element(section_ref(1)));
    all.push_back(make("c").with_element(spawn_ref(2)).with_element(collider_ref(1)));
    const auto got = findings_naming(collider_ref(1), all);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, "a");
    EXPECT_EQ(got[1].id, "c");
    EXPECT_EQ(findings_naming(section_ref(1), all).size(), 1u);
    EXPECT_TRUE(findings_naming(collider_ref(2), all).empty());
}

TEST(DiagText, EnumerationTexts) {
    EXPECT_EQ(prop_motion_text(PropMotion::Dynamic), "Dynamic");
    EXPECT_EQ(blend_mode_text(BlendMode::Multiply), "Multiply");
    EXPECT_EQ(lightmap_encoding_text(LightmapEncoding::LinearHdr), "LinearHdr");
    EXPECT_EQ(light_grid_kind_text(LightGridKind::AmbientDirectional), "AmbientDirectional");
    EXPECT_EQ(sun_units_text(SunUnits::T5), "T5");
    EXPECT_EQ(fog_mode_text(FogMode::ExpStart), "ExpStart");
    EXPECT_EQ(breakable_kind_text(BreakableKind::Flesh), "Flesh");
    EXPECT_EQ(spawn_kind_text(SpawnKind::UrbanTerror), "UrbanTerror");
    EXPECT_EQ(image_encoding_text(ImageEncoding::Bc6h), "Bc6h");
    EXPECT_EQ(image_encoding_text(static_cast<ImageEncoding>(9)), "");
    EXPECT_EQ(severity_name(Severity::Warn), "WARN");
}

}  // namespace
}  // namespace zemt::diag
