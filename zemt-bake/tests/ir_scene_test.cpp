// Scene records: an empty scene's defaults, entity keys with their earlier
// values, the symbols tables, and the counterpart sky rule.

#include <gtest/gtest.h>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zb = zemt::bake;
namespace sym = zemt::symbols;

TEST(IrScene, EmptySceneDefaults) {
    const zb::IrScene s;
    EXPECT_TRUE(s.models.empty());
    EXPECT_EQ(s.lightmap_gain, 1.0f);
    EXPECT_EQ(s.lightmap_encoding, zemt::LightmapEncoding::LinearHdr);
    EXPECT_EQ(s.vertex_color_shift, 0u);
    EXPECT_EQ(s.cloud_height, 0.0f);
    EXPECT_EQ(s.map_kind, zemt::MapKind::Native);
    EXPECT_FALSE(s.post);
    EXPECT_FALSE(s.sky || s.light_grid || s.ambient_cube_grid || s.sun || s.fog);
    // The profile fields start as the landed profile's.
    const zemt::LightingProfile p;
    EXPECT_EQ(s.sun_baked, p.sun_baked);
    EXPECT_EQ(s.fog_mode, static_cast<std::uint8_t>(p.fog_mode));
    EXPECT_EQ(s.sun_units, static_cast<std::uint8_t>(p.sun_units));
    EXPECT_EQ(s.sun_shadow_channel, p.sun_shadow_channel);

    const zb::BakeStats stats("q3dm17");
    EXPECT_EQ(stats.map, "q3dm17");
    EXPECT_EQ(stats.minimap.state, zb::MinimapState::None);
    EXPECT_TRUE(stats.notes.empty());
}

TEST(IrScene, RepeatedKeysKeepTheirEarlierValuesInOrder) {
    zb::IrEntity e;
    e.set("classname", "info_notnull");
    e.set("target", "a");
    e.set("target", "b");
    e.set("Target", "x");
    e.set("target", "c");
    EXPECT_EQ(e.keys.size(), 3u);
    EXPECT_EQ(e.keys.at("target"), "c");
    EXPECT_EQ(e.keys.at("Target"), "x");
    const std::vector<std::pair<std::string, std::string>> earlier = {{"target", "a"}, {"target", "b"}};
    EXPECT_EQ(e.repeated, earlier);
    // Keys are ordered by their bytes: upper case first.
    EXPECT_EQ(e.keys.begin()->first, "Target");
}

TEST(IrScene, SourcesRecordTheContextAndInternEachFlagLabelOnce) {
    zb::IrSymbols s;
    int made = 0;
    const auto label = [&](std::uint32_t surface, std::uint32_t contents) {
        ++made;
        return "s" + std::to_string(surface) + " c" + std::to_string(contents);
    };
    EXPECT_EQ(s.intern("world"), 0u);
    s.current_model = 3;
    s.current_entity = 7;
    EXPECT_EQ(s.register_source(sym::SourceKind::Brush, 12, 6, 2, 0x10, 1, label), 0);
    s.current_entity = sym::kNone;
    EXPECT_EQ(s.register_source(sym::SourceKind::Face, 40, -1, -1, 0x10, 1, label), 1);
    EXPECT_EQ(s.register_source(sym::SourceKind::Patch, 41, -1, 5, 0, 1, label), 2);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(s.strings, (std::vector<std::string>{"world", "s16 c1", "s0 c1"}));
    EXPECT_EQ(s.intern("s16 c1"), 1u);
    ASSERT_EQ(s.sources.size(), 3u);
    const zb::IrSource& b = s.sources[0];
    EXPECT_EQ(b.kind, sym::SourceKind::Brush);
    EXPECT_EQ(b.model, 3u);
    EXPECT_EQ(b.index, 12u);
    EXPECT_EQ(b.sub, 6u);
    EXPECT_EQ(b.entity, 7u);
    EXPECT_EQ(b.material, 2u);
    EXPECT_EQ(b.surface_flags, 0x10u);
    EXPECT_EQ(b.contents_flags, 1u);
    EXPECT_EQ(b.label, 1u);
    EXPECT_EQ(b.name, sym::kNone);
    const zb::IrSource& f = s.sources[1];
    EXPECT_EQ(f.sub, sym::kNone);
    EXPECT_EQ(f.material, sym::kNone);
    EXPECT_EQ(f.entity, sym::kNone);
    EXPECT_EQ(f.label, 1u);
    EXPECT_EQ(s.sources[2].label, 2u);
}

TEST(IrSky, CounterpartRule) {
    const std::vector<zb::SkyCandidate> five = {{"A", 0.10f}, {"B", 0.20f}, {"C", 0.60f}, {"D", 0.60f}, {"E", 0.90f}};
    struct Case {
        const char* what;
        std::vector<zb::SkyCandidate> list;
        bool day;
        const char* current;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"night: the darkest in the band", five, false, "", "A"},
        {"day: the brightest, the later of equals", five, true, "", "D"},
        {"night among equals: the first", {{"A", 0.10f}, {"B", 0.10f}}, false, "", "A"},
        {"band ends are inside", {{"lo", 0.03f}, {"hi", 0.25f}}, false, "", "lo"},
        {"day band ends are inside", {{"lo", 0.35f}, {"hi", 0.75f}}, true, "", "hi"},
        {"just outside the bands", {{"a", 0.76f}, {"b", 0.02f}, {"c", 0.30f}}, true, "", std::nullopt},
        {"just outside the night band", {{"a", 0.76f}, {"b", 0.02f}, {"c", 0.30f}}, false, "", std::nullopt},
        {"the current sky is left out by exact name", {{"sky_day", 0.5f}, {"Sky_Day", 0.6f}}, true, "Sky_Day",
         "sky_day"},
        {"NaN luminance is in no band", {{"n", std::numeric_limits<float>::quiet_NaN()}}, true, "", std::nullopt},
        {"no candidates", {}, true, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = zb::pick_counterpart(c.list, c.day, c.current);
        if (!c.answer) {
            EXPECT_FALSE(r) << c.what;
        } else {
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->name, *c.answer) << c.what;
        }
    }
}
