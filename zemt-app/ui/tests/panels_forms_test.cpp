// The inspector tabs' plain functions: value forms, the one lower-casing,
// the Outliner's rows, filter words and matching, the cached list's key and
// the Problems list filter.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/outliner_rows.hpp"
#include "zemt-app/ui/outliner_tab.hpp"
#include "zemt-app/ui/problems_tab.hpp"
#include "zemt-app/ui/value_forms.hpp"

namespace zemt::app::ui {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PanelsForms, RealForms) {
    struct Case {
        float v;
        const char* real;
        const char* debug;
        const char* fixed0;
        const char* fixed1;
    };
    const Case cases[] = {
        {10.0f, "10", "10.0", "10", "10.0"},
        {0.5f, "0.5", "0.5", "0", "0.5"},
        {1.5f, "1.5", "1.5", "2", "1.5"},
        {2.5f, "2.5", "2.5", "2", "2.5"},
        {0.0000001f, "0.0000001", "1e-7", "0", "0.0"},
        {-0.0f, "-0", "-0.0", "-0", "-0.0"},
        {-0.5f, "-0.5", "-0.5", "-0", "-0.5"},
        {-0.04f, "-0.04", "-0.04", "-0", "-0.0"},
        {0.25f, "0.25", "0.25", "0", "0.2"},
        {0.35f, "0.35", "0.35", "0", "0.3"},  // 0.35f lies below 0.35
        {1e16f, "10000000000000000", "1e16", "10000000272564224", "10000000272564224.0"},  // the exact value
        {2.5e-5f, "0.000025", "2.5e-5", "0", "0.0"},
        {0.0001f, "0.0001", "0.0001", "0", "0.0"},
        {96.0f, "96", "96.0", "96", "96.0"},
        {-1.25e17f, "-125000000000000000", "-1.25e17", "-124999998038343680", "-124999998038343680.0"},
        {kNan, "nan", "nan", "nan", "nan"},
        {-kNan, "nan", "nan", "nan", "nan"},
        {kInf, "inf", "inf", "inf", "inf"},
        {-kInf, "-inf", "-inf", "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.real);
        EXPECT_EQ(real_text(c.v), c.real);
        EXPECT_EQ(debug_real(c.v), c.debug);
        EXPECT_EQ(real_fixed(c.v, 0), c.fixed0);
        EXPECT_EQ(real_fixed(c.v, 1), c.fixed1);
    }
    EXPECT_EQ(real_fixed(0.125, 2), "0.12");
    EXPECT_EQ(real_fixed(0.375, 2), "0.38");
}

TEST(PanelsForms, RecordForms) {
    EXPECT_EQ(box_text({-0.5f, 0, 10.25f}, {64, 128, 10.5f}), "-0..64 0..128 10..10");
    EXPECT_EQ(point_text({10.6f, -0.2f, 3.5f}), "11,-0,4");
    EXPECT_EQ(size_text({0, 0, 0}, {10.5f, 64.5f, 2}), "10x64x2");
    EXPECT_EQ(point_text({kNan, kInf, -kInf}), "nan,inf,-inf");
    EXPECT_EQ(hex_text(26), "0x1a");
    EXPECT_EQ(hex_text(0), "0x0");
    EXPECT_EQ(int_text(4294967295u), "4294967295");
    EXPECT_EQ("mover " + option_text(3u) + " ride " + option_text(std::nullopt), "mover Some(3) ride None");
    EXPECT_EQ(door_kind_text(Slide{{0, 0, 1}, 96}), "Slide { dir: [0.0, 0.0, 1.0], distance: 96.0 }");
    EXPECT_EQ(door_kind_text(Swing{{1, 2.5f, -0.0f}, 90, {0, 1, 0}}),
              "Swing { hinge: [1.0, 2.5, -0.0], degrees: 90.0, axis: [0.0, 1.0, 0.0] }");
    EXPECT_EQ(falloff_text(Smooth{}), "Smooth");
    EXPECT_EQ(falloff_text(SourceQuadratic{0, 0, 1, 50, 2.5e-5f}),
              "SourceQuadratic { c: 0.0, l: 0.0, q: 1.0, fifty: 50.0, hundred: 2.5e-5 }");
    EXPECT_EQ(falloff_text(Iw3{512}), "Iw3 { radius: 512.0 }");
    EXPECT_EQ(falloff_text(Iw3{1e16f}), "Iw3 { radius: 1e16 }");
}

TEST(PanelsForms, LowerCaseIsFullUnicode) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"ABC Def", "abc def"},
        {"ÄPFEL", "äpfel"},
        {"İstanbul", "i\xCC\x87stanbul"},  // İ: i and a combining dot above
        {"ΟΔΟΣ", "οδος"},                   // final sigma at the end of the word
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},
        {"ÀÉÎÕÜ Ωmega", "àéîõü ωmega"},
        {"\xFF" "AB", "\xFF" "ab"},  // a stray byte stays
    };
    for (const Case& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

TEST(PanelsForms, FilterWordsCutAtUnicodeWhiteSpace) {
    using W = std::vector<std::string>;
    EXPECT_EQ(outliner_filter_words(""), W{});
    EXPECT_EQ(outliner_filter_words(" \t\n "), W{});
    EXPECT_EQ(outliner_filter_words("  Ladder  WATER "), (W{"ladder", "water"}));
    // No-break space, ideographic space, line separator, next line, ogham space mark.
    EXPECT_EQ(outliner_filter_words("a\u00A0b\u3000C\u2028d\u0085e\u1680f"), (W{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(outliner_filter_words("IS:WATER -Äx"), (W{"is:water", "-äx"}));
    EXPECT_EQ(outliner_filter_words("-"), W{"-"});
}

OutlinerRow row(std::string name, std::string detail, view::Target t, OutlinerTags tags = {}) {
    return OutlinerRow{std::move(name), std::move(detail), t, tags};
}

TEST(PanelsForms, RowMatching) {
    using view::Target;
    const OutlinerRow ladder_water = row("brush ladder concrete water", "room 1", Target(0, 1),
                                         {OutlinerTag::Ladder, OutlinerTag::Water});
    const OutlinerRow surface12 = row("textures/base/floor", "2 tris", Target(1, 12), {OutlinerTag::Unlit});
    const OutlinerRow glass = row("is:glass", "", Target(2, 0));
    const OutlinerRow site = row("bombsite A", "", Target(13, 4));
    const OutlinerRow umlaut = row("Ärger", "", Target(2, 3));
    struct Case {
        const char* filter;
        const OutlinerRow* row;
        bool passes;
    };
    const Case cases[] = {
        {"", &surface12, true},
        {"   ", &surface12, true},
        {"ladder water", &ladder_water, true},
        {"water ladder", &ladder_water, true},
        {"ladder floor", &ladder_water, false},
        {"is:ladder", &surface12, false},
        {"-is:ladder", &surface12, true},
        {"is:ladder", &ladder_water, true},
        {"IS:WATER", &ladder_water, true},
        {"-", &surface12, false},
        {"-", &site, false},
        {"is:", &surface12, false},
        {"-is:", &surface12, true},
        {"-is:problem", &site, true},
        {"is:problem", &site, false},
        {"is:glass", &glass, false},
        {"S12", &surface12, true},
        {"s1", &surface12, false},
        {"c1", &ladder_water, true},
        {"site4", &site, true},
        {"-room", &ladder_water, false},
        {"-room", &surface12, true},
        {"ärger", &umlaut, true},
        {"ÄRGER", &umlaut, true},
        {"TRIS", &surface12, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outliner_row_matches(*c.row, outliner_filter_words(c.filter)), c.passes)
            << "filter '" << c.filter << "' on " << c.row->name;
}

// A level index made in memory, with the diagnostic model's lists filled by hand.
view::LevelIndex small_index() {
    view::LevelIndex ix;
    diag::DiagLevel& d = ix.diag;
    Collider plain;
    plain.lo = {0, 0, 0};
    plain.hi = {1, 1, 1};
    Collider wet = plain;
    wet.flags = collider_flag::water | collider_flag::sky | collider_flag::ladder | collider_flag::nodraw;
    wet.shape = Mesh{};
    wet.breakable = 0;
    wet.door = 0;
    wet.source = 0;
    wet.kind = ColliderKind::Detail;
    Collider far_source = plain;
    far_source.source = 9;
    d.colliders = {plain, wet, far_source};
    d.collider_sources = {"worldspawn brush 3"};
    Material opaque, alpha;
    opaque.name = "floor";
    alpha.name = "glass";
    alpha.kind.blend = BlendMode::Alpha;
    d.materials = {opaque, alpha};
    // Batch 0 reads one coordinate (unlit); 1 has a vertex 2e-6 away (lit);
    // 2 has a material past the table; 3 starts past the index list.
    d.lightmap_uv = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.500002f}, {0.5f, 0.5000005f}};
    d.indices = {0, 1, 3, 0, 1, 2};
    auto batch = [](std::uint32_t m, std::uint32_t first, std::uint32_t count) {
        Batch b;
        b.material = m;
        b.first_index = first;
        b.index_count = count;
        return b;
    };
    d.batches = {batch(0, 0, 3), batch(1, 3, 3), batch(7, 0, 6), batch(1, 4000000000u, 600000000u)};
    Spawn lone;
    lone.pos = {10.6f, -0.2f, 3.5f};
    Spawn red = lone;
    red.kind = SpawnKind::Team;
    red.team = "red";
    d.spawns = {lone, red};
    Trigger push, tele;
    push.lo = {0, 0, 0};
    push.hi = {10.5f, 64.5f, 2};
    tele = push;
    tele.kind = Teleport{3};
    d.triggers = {push, tele};
    Door door;
    door.trigger = DoorTrigger::Use;
    door.hi = {10.5f, 64.5f, 2};
    d.doors = {door};
    Breakable br;
    br.kind = BreakableKind::Metal;
    br.health = 250;
    d.breakables = {br};
    Entity caps, named;
    caps.classname = "func_door";
    caps.keys = {{"TargetName", "x"}};
    named.classname = "target_position";
    named.keys = {{"origin", "1 2 3"}, {"targetname", "spot"}, {"targetname", "second"}};
    d.entities = {caps, named};
    PunctualLight light;
    light.pos = {10.6f, -0.2f, 3.5f};
    light.intensity = 2.5f;
    light.radius = 300;
    d.lights = {light};
    PropModel model;
    model.name = "models/crate.mdl";
    d.props.models = {model};
    Prop p0, p1;
    p0.pos = {1, 2, 3};
    p1.model = 5;
    d.props.props = {p0, p1};
    Site site;
    site.name = "A";
    site.kind = SiteKind::Bombsite;
    Site flag;
    flag.name = "blue";
    flag.kind = SiteKind::Flag;
    flag.team = "blue";
    d.sites = {site, flag};
    return ix;
}

struct RowText {
    std::string name, detail;
    std::vector<std::string> tags;
    bool operator==(const RowText&) const = default;
    friend void PrintTo(const RowText& r, std::ostream* os) {
        *os << "{\"" << r.name << "\", \"" << r.detail << "\", [";
        for (const auto& t : r.tags) *os << t << " ";
        *os << "]}";
    }
};
std::vector<RowText> texts(const std::vector<OutlinerRow>& rows) {
    std::vector<RowText> out;
    for (const OutlinerRow& r : rows) {
        RowText t{r.name, r.detail, {}};
        for (OutlinerTag tag : r.tags) t.tags.emplace_back(outliner_tag_word(tag));
        out.push_back(std::move(t));
    }
    return out;
}

TEST(PanelsOutlinerRows, EveryKindHasItsTextsAndTags) {
    const view::LevelIndex ix = small_index();
    diag::Findings findings;
    diag::Finding f("collider.tiny", diag::Severity::Warn, "tiny");
    f.elements = {diag::collider_ref(1), diag::surface_ref(2), diag::spawn_ref(1)};
    findings.findings.push_back(f);
    using T = std::vector<RowText>;
    struct Case {
        OutlinerKind kind;
        T rows;
    };
    const Case cases[] = {
        {OutlinerKind::Colliders,
         T{{"brush concrete", "", {}},
           {"detail ladder concrete sky nodraw water", "worldspawn brush 3",
            {"ladder", "water", "sky", "clip", "breakable", "door", "mesh", "problem"}},
           {"brush concrete", "", {}}}},
        {OutlinerKind::Surfaces,
         T{{"floor", "1 tris", {"unlit"}},
           {"glass", "1 tris", {"lit", "blended"}},
           {"?", "2 tris", {"lit", "problem"}},
           {"glass", "200000000 tris", {"unlit", "blended"}}}},
        {OutlinerKind::Materials,
         T{{"floor", "1 surfaces · opaque sort3", {}}, {"glass", "2 surfaces · alpha sort3", {}}}},
        {OutlinerKind::Spawns, T{{"Deathmatch ", "11,-0,4", {}}, {"Team red", "11,-0,4", {"problem"}}}},
        {OutlinerKind::Triggers, T{{"push", "10x64x2", {}}, {"teleport to P3", "10x64x2", {}}}},
        {OutlinerKind::Doors, T{{"Use", "10x64x2", {}}}},
        {OutlinerKind::Breakables, T{{"Metal", "health 250", {}}}},
        {OutlinerKind::Entities, T{{"func_door", "", {}}, {"target_position", "spot", {}}}},
        {OutlinerKind::Lights, T{{"2 radius 300", "11,-0,4", {}}}},
        {OutlinerKind::Props, T{{"models/crate.mdl", "1,2,3", {}}, {"", "0,0,0", {}}}},
        {OutlinerKind::Sites, T{{"bombsite A", "", {}}, {"flag blue", "blue", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(outliner_kind_label(static_cast<std::uint8_t>(c.kind)));
        const auto rows = build_outliner_rows(ix, &findings, c.kind);
        EXPECT_EQ(texts(rows), c.rows);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].target.index(), i);
    }
    // Without findings no row carries "problem"; sites never do.
    for (const auto& r : build_outliner_rows(ix, nullptr, OutlinerKind::Colliders))
        for (OutlinerTag t : r.tags) EXPECT_NE(t, OutlinerTag::Problem);
    diag::Finding on_site("site.x", diag::Severity::Error, "s");
    on_site.elements = {diag::ElementRef(static_cast<diag::ElementKind>(13), 0)};
    findings.findings.push_back(on_site);
    EXPECT_TRUE(build_outliner_rows(ix, &findings, OutlinerKind::Sites)[0].tags.empty());
    // An empty table gives no rows; a value past the table lists the sites.
    const view::LevelIndex empty;
    EXPECT_TRUE(build_outliner_rows(empty, &findings, OutlinerKind::Colliders).empty());
    EXPECT_EQ(build_outliner_rows(ix, nullptr, static_cast<OutlinerKind>(200)).size(), 2u);
    EXPECT_EQ(outliner_kind_label(3), "Spawns");
    EXPECT_EQ(outliner_kind_label(11), "Sites");
    EXPECT_EQ(outliner_filter_hover(0), "is:ladder is:water is:sky is:clip is:breakable is:door is:mesh is:problem");
    EXPECT_EQ(outliner_filter_hover(1), "is:lit is:unlit is:blended is:problem");
    EXPECT_EQ(outliner_filter_hover(10), "is:problem");
}

TEST(PanelsOutlinerRows, TheCachedListFollowsItsKey) {
    InspectorTabs tabs;
    // The storage of the first index is reused for the second, at the same address.
    std::optional<view::LevelIndex> slot;
    slot.emplace(small_index());
    const view::LevelIndex* first = &*slot;
    EXPECT_TRUE(refresh_outliner_entries(tabs, first, nullptr));
    EXPECT_EQ(tabs.outliner_entries.size(), 3u);
    EXPECT_FALSE(refresh_outliner_entries(tabs, first, nullptr));
    // Surfaces with is:ladder: built again, and nothing passes.
    tabs.outliner_kind = static_cast<std::uint8_t>(OutlinerKind::Surfaces);
    tabs.outliner_filter = "is:ladder";
    EXPECT_TRUE(refresh_outliner_entries(tabs, first, nullptr));
    EXPECT_TRUE(tabs.outliner_entries.empty());
    tabs.outliner_filter = "-is:ladder";
    EXPECT_TRUE(refresh_outliner_entries(tabs, first, nullptr));
    EXPECT_EQ(tabs.outliner_entries.size(), 4u);
    diag::Findings findings;
    EXPECT_TRUE(refresh_outliner_entries(tabs, first, &findings));
    EXPECT_FALSE(refresh_outliner_entries(tabs, first, &findings));
    slot.reset();
    view::LevelIndex other;
    Batch b;
    other.diag.batches = {b};
    slot.emplace(std::move(other));
    ASSERT_EQ(&*slot, first);
    EXPECT_TRUE(refresh_outliner_entries(tabs, &*slot, &findings));
    ASSERT_EQ(tabs.outliner_entries.size(), 1u);
    EXPECT_EQ(tabs.outliner_entries[0].name, "?");
    EXPECT_FALSE(refresh_outliner_entries(tabs, nullptr, nullptr));
    EXPECT_EQ(tabs.outliner_entries.size(), 1u);
}

TEST(PanelsProblemsFilter, PositionsThatPass) {
    auto finding = [](std::string_view id, diag::Severity s, std::string msg, std::vector<diag::ElementRef> e) {
        diag::Finding f(id, s, std::move(msg));
        f.elements = std::move(e);
        return f;
    };
    using diag::Severity;
    const std::vector<diag::Finding> list = {
        finding("collider.tiny", Severity::Error, "A Tiny Collider", {diag::collider_ref(12)}),
        finding("surface.dark", Severity::Warn, "very dark surface", {diag::surface_ref(3), diag::section_ref(2)}),
        finding("light.far", Severity::Info, "Light far away", {}),
        finding("section.stale", Severity::Error, "stale section", {diag::section_ref(2)}),
    };
    const std::vector<diag::ElementRef> selection = {diag::section_ref(2), diag::collider_ref(7)};
    using P = std::vector<std::size_t>;
    struct Case {
        std::array<bool, 3> shown;
        const char* filter;
        bool selected_only;
        P positions;
    };
    const Case cases[] = {
        {{true, true, true}, "", false, P{0, 1, 2, 3}},
        {{false, false, false}, "", false, P{}},
        {{true, true, false}, "", false, P{0, 1, 3}},
        {{true, true, true}, "collider", false, P{0}},
        {{true, true, true}, "tiny collider", false, P{0}},
        {{true, true, true}, "dark surface", false, P{1}},
        {{true, true, true}, "surface dark", false, P{}},
        {{true, true, true}, "far", false, P{2}},
        {{true, true, true}, "Tiny", false, P{}},  // the caller lowers the filter
        {{true, true, true}, "", true, P{1, 3}},
        {{true, true, true}, "stale", true, P{3}},
    };
    for (const Case& c : cases) {
        FindingsFilter state;
        state.findings = list;
        state.shown = c.shown;
        const std::string filter = c.filter;
        state.filter = filter;
        state.selected_only = c.selected_only;
        state.selected = selection;
        P got;
        while (auto at = filtered_findings_next(state)) got.push_back(*at);
        EXPECT_EQ(got, c.positions) << c.filter;
        EXPECT_EQ(state.next, list.size());
    }
    // A section matches on its 16-bit index whatever else its bits hold.
    FindingsFilter s;
    s.findings = list;
    s.shown = {true, true, true};
    s.selected_only = true;
    const std::vector<diag::ElementRef> other = {diag::ElementRef::from_bits(diag::section_ref(2).bits() | (7ull << 40))};
    s.selected = other;
    EXPECT_EQ(filtered_findings_next(s), std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace zemt::app::ui
