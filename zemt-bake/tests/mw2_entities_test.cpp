// The Modern Warfare 2 entities stage over the fixture map's zone with
// entity texts of its own: spawns, script models (the ctf flag, missing
// models, scale and origin), game-object sites (the radius box, trigger
// model boxes laid out byte by byte, the default box), the dropped counts,
// the synthetic spawn, the lighting sun in level axes and the sky name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/mw2/stages.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"
#include "zemt-bake/tests/mw2zone_loading.hpp"

namespace {

namespace zb = zemt::bake;
namespace iw = zb::iw;
namespace m2 = zb::mw2;
namespace mz = m2::zone;
namespace raw = mz::raw;
using zb::Vec3f;

// The fixture map's zone, its map entities record given trigger data, its
// world's first sky given an image.
struct EntityScene {
    iwtest::MemoryImages images = mw2test::mw2_fixture_images();
    zb::Options options;
    zb::BakeStats report{"mp_zemt_mw2"};
    zb::NoProgress progress;
    mz::Mw2Zone zone = load_zone();
    iw::IwTextureContext textures{images, 64};
    std::vector<std::uint8_t> models, hulls;
    std::unique_ptr<m2::Mw2Build> b;

    static mz::Mw2Zone load_zone() {
        auto z = mw2zonetest::load(mw2test::mw2_map_zone(16));
        EXPECT_TRUE(z) << mw2zonetest::failure(z);
        return std::move(*z);
    }
    template <class T>
    T* record() {
        for (auto& a : zone.assets)
            if (auto* r = std::get_if<mz::Record>(&a))
                if (auto* t = std::get_if<T>(r)) return t;
        return nullptr;
    }
    std::string text;
    m2::Mw2Build& build(std::string entities) {
        text = std::move(entities);
        raw::MapEnts* ents = record<raw::MapEnts>();
        ents->trigger_models = models;
        ents->trigger_hulls = hulls;
        const raw::GfxWorld* world = record<raw::GfxWorld>();
        b = std::make_unique<m2::Mw2Build>(options, report, progress, zone, *world, textures);
        m2::start_mw2_build(*b, {});
        b->entity_text = text;
        b->entities = zb::parse_entity_lump(text);
        m2::lightmaps_stage(*b);
        return *b;
    }
    bool has_note(std::string_view text) const {
        return std::find(report.notes.begin(), report.notes.end(), text) != report.notes.end();
    }
};

}  // namespace

TEST(Mw2Entities, WalkSitesAndDrops) {
    EntityScene s;
    // Trigger model 3 (8-byte records: contents u32 at 0, hull count u16 at
    // 4, first hull u16 at 6): two hulls from hull 0 (32-byte records:
    // centre at 0, half size at 12), the second with a NaN, left out.
    s.models.assign(4 * 8, 0);
    const std::uint16_t count = 2, first = 0;
    std::memcpy(s.models.data() + 3 * 8 + 4, &count, 2);
    std::memcpy(s.models.data() + 3 * 8 + 6, &first, 2);
    s.hulls.assign(2 * 32, 0);
    const Vec3f c0{10, 20, 30}, h0{5, 5, 5}, c1{NAN, 0, 0}, h1{1, 1, 1};
    std::memcpy(s.hulls.data(), c0.data(), 12);
    std::memcpy(s.hulls.data() + 12, h0.data(), 12);
    std::memcpy(s.hulls.data() + 32, c1.data(), 12);
    std::memcpy(s.hulls.data() + 44, h1.data(), 12);
    const std::string text =
        "{ \"classname\" \"worldspawn\" \"sundirection\" \"-45 90 0\" \"suncolor\" \"2 1 0\" }\n"
        "{ \"classname\" \"mp_tdm_spawn\" \"origin\" \"1 2 3\" \"angle\" \"90\" }\n"
        "{ \"classname\" \"mp_tdm_spawn\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_crate\" \"script_gameobjectname\" \" ctf \" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_crate\" \"script_gameobjectname\" \"CTF\" \"origin\" \"0 0 100\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_missing\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_missing\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_crate\" \"modelscale\" \"0\" \"origin\" \"0 0 200\" }\n"
        "{ \"classname\" \"script_model\" \"model\" \"zemt_crate\" \"origin\" \"nan 0 300\" }\n"
        "{ \"classname\" \"script_model\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_a\" \"radius\" \"1\" \"origin\" \"0 0 0\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_b\" \"radius\" \"1.5\" \"origin\" \"0 0 0\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_c\" \"model\" \"?3\" \"origin\" \"100 0 0\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_d\" \"model\" \"?\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_e\" \"model\" \"?a\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_f\" \"model\" \"*3\" }\n"
        "{ \"classname\" \"trigger_use\" \"script_gameobjectname\" \"bombzone\" \"script_label\" \"_g\" \"model\" \"?2305843009213693951\" }\n"
        "{ \"classname\" \"info_null\" }\n"
        "{ \"origin\" \"0 0 0\" }\n"
        "{ \"classname\" \"trigger_hurt\" }\n";
    m2::Mw2Build& b = s.build(text);
    const std::uint64_t props_before = s.report.props;
    const std::size_t faces_before = b.geometry.faces.size();
    m2::entities_stage(b);
    const zb::IrScene& out = b.out;
    ASSERT_EQ(out.spawns.size(), 1u);
    EXPECT_EQ(out.spawns[0].pos, (zemt::Vec3{1, 3, -2}));
    EXPECT_EQ(s.report.spawn_points, 1u);
    EXPECT_EQ(s.report.entities_kept, 20u);
    EXPECT_EQ(s.report.dropped_entities.at("mp_tdm_spawn"), 1u);
    EXPECT_EQ(s.report.dropped_entities.at("script_model (ctf flag)"), 1u);
    EXPECT_EQ(s.report.dropped_entities.at("info_null"), 1u);
    EXPECT_EQ(s.report.dropped_entities.at(""), 1u);
    EXPECT_FALSE(s.report.dropped_entities.contains("trigger_hurt"));
    EXPECT_EQ(std::count(s.report.unresolved_models.begin(), s.report.unresolved_models.end(), "zemt_missing"), 1);
    // Three crates placed: the upper-case CTF one, the one of scale 0 (placed
    // at 1) and the one whose non-finite origin counts as absent.
    EXPECT_EQ(s.report.props - props_before, 3u);
    ASSERT_EQ(b.geometry.faces.size() - faces_before, 3u);
    const auto top = [&](std::size_t k) { return b.geometry.faces[faces_before + k].vertices[0].position[2]; };
    EXPECT_FLOAT_EQ(top(0), 140.0f);
    EXPECT_FLOAT_EQ(top(1), 240.0f);
    EXPECT_FLOAT_EQ(top(2), 40.0f);  // "nan 0 300" is no origin: (0, 0, 0)
    // The placement's source names its entity, the eighth of the text.
    const auto face_source = [&](std::size_t k) {
        return b.symbols.sources.at(static_cast<std::size_t>(b.geometry.face_sources.at(faces_before + k)));
    };
    EXPECT_EQ(face_source(1).entity, 7u);
    EXPECT_EQ(face_source(1).index, 7u);
    // The sites in level axes (x, z, -y).
    ASSERT_EQ(out.sites.size(), 7u);
    const auto box = [&](std::size_t k) { return std::pair{out.sites[k].lo, out.sites[k].hi}; };
    const std::pair<zemt::Vec3, zemt::Vec3> fallback{{-64, 0, -64}, {64, 72, 64}};
    EXPECT_EQ(box(0), fallback);  // radius 1
    EXPECT_EQ(box(1), (std::pair<zemt::Vec3, zemt::Vec3>{{-1.5f, 0, -1.5f}, {1.5f, 128, 1.5f}}));
    EXPECT_EQ(box(2), (std::pair<zemt::Vec3, zemt::Vec3>{{105, 25, -25}, {115, 35, -15}}));
    for (std::size_t k = 3; k < 7; ++k) EXPECT_EQ(box(k), fallback) << k;
    EXPECT_EQ(out.sites[0].name, "A");
    EXPECT_EQ(out.sites[0].kind, zemt::SiteKind::Bombsite);
    // The worldspawn's sun: pitch -45, yaw 90 points along +y and up; in
    // level axes (0, 0.7071, -0.7071); colour (2, 1, 0) scaled by the
    // intensity and direct fraction, normalised to its largest channel.
    ASSERT_TRUE(out.sun);
    EXPECT_NEAR(out.sun->dir.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.sun->dir.y, 0.70710677f, 1e-6f);
    EXPECT_NEAR(out.sun->dir.z, -0.70710677f, 1e-6f);
    EXPECT_EQ(out.sun->color, (zemt::Vec3{1, 0.5f, 0}));
    EXPECT_FLOAT_EQ(out.sun->intensity, 0.5f);  // sunlight 1 x direct 0.5
    EXPECT_FALSE(s.has_note("no spawn entities; a synthetic spawn is placed above the centre"));
}

TEST(Mw2Entities, SyntheticSpawnNoSunAndTheSky) {
    struct Case {
        const char* sky;
        const char* name;
    };
    for (const Case& c : {Case{"sky_ft", "sky"}, Case{"sky", "sky"}, Case{"sky_ft_ft", "sky_ft"}}) {
        SCOPED_TRACE(c.sky);
        EntityScene s;
        // The world's first sky names an image of the zone.
        raw::GfxImage image;
        image.name = c.sky;
        s.zone.assets.emplace_back(mz::Record{image});
        s.record<raw::GfxWorld>()->skies[0].image = static_cast<std::uint32_t>(s.zone.assets.size() - 1);
        m2::Mw2Build& b = s.build("{ \"classname\" \"worldspawn\" }");
        m2::entities_stage(b);
        // No spawn: the synthetic one above the centre of the 512 x 512 x 256 bounds.
        ASSERT_EQ(b.out.spawns.size(), 1u);
        EXPECT_EQ(b.out.spawns[0].pos, (zemt::Vec3{256, 192, -256}));
        EXPECT_EQ(b.out.spawns[0].kind, zemt::SpawnKind::Start);
        EXPECT_EQ(b.out.spawns[0].yaw, 0.0f);
        EXPECT_EQ(s.report.spawn_points, 0u);
        EXPECT_TRUE(s.has_note("no spawn entities; a synthetic spawn is placed above the centre"));
        // No sun direction: no lighting sun, though the lightmaps took the default.
        EXPECT_FALSE(b.out.sun);
        EXPECT_EQ(b.sun.direction, m2::kDefaultSunDirection);
        EXPECT_EQ(b.out.sky, std::optional<std::string>(c.name));
        EXPECT_EQ(b.out.cloud_height, 512.0f);
    }
    // Only an intermission point: a spawn, no synthetic one.
    EntityScene s;
    m2::Mw2Build& b = s.build("{ \"classname\" \"mp_global_intermission\" \"origin\" \"0 0 0\" }");
    m2::entities_stage(b);
    ASSERT_EQ(b.out.spawns.size(), 1u);
    EXPECT_FALSE(s.has_note("no spawn entities; a synthetic spawn is placed above the centre"));
    EXPECT_FALSE(b.out.sky);
}
