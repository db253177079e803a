// The scene builder on every map of OpenArena's baseoa folder (a fixed few
// under the sanitizers): the stages, one model per BSP model with the world
// first, every index of the scene in range, every face either in pieces or
// counted as skipped, finite numbers throughout, spawns, the light grid at
// the map's grid size, the game notes. Prints a row per map. Textures are
// stored as texels: the encoder has tests of its own, and the whole bake
// runs in the levels tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;

namespace {

bool finite(float f) { return std::isfinite(f); }
bool finite(const zemt::Vec3& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
template <std::size_t N>
bool finite(const std::array<float, N>& a) {
    return std::all_of(a.begin(), a.end(), [](float f) { return std::isfinite(f); });
}

// The problems of one scene against its map, as texts (none when sound).
std::vector<std::string> check_scene(const zb::IrScene& s, const q3::Ibsp& map, const zb::BakeStats& stats,
                                     const stagetest::Recorder& progress) {
    std::vector<std::string> bad;
    auto expect = [&](bool ok, std::string what) {
        if (!ok && bad.size() < 20) bad.push_back(std::move(what));
    };
    // Stages.
    const std::vector<stagetest::ProgressCall> first = {{"bsp", 0}, {"bsp", 1}, {"shaders", 0}, {"shaders", 1}};
    expect(progress.calls.size() > 4 && std::equal(first.begin(), first.end(), progress.calls.begin()), "first stages");
    for (std::size_t i = 4; i < progress.calls.size(); ++i)
        expect(progress.calls[i].label == "textures", "a stage after the textures: " + progress.calls[i].label);

    // Models and uses.
    expect(s.models.size() == map.models.size(), "one model per BSP model");
    expect(!s.instances.empty() && s.instances[0].model == 0, "the world first");
    std::set<std::uint64_t> kept;
    for (std::size_t i = 0; i < s.instances.size(); ++i) {
        expect(s.instances[i].model < s.models.size(), "use of a model out of range");
        expect(kept.insert(s.instances[i].model).second, "two uses of one model");
        if (i > 0) expect(s.instances[i - 1].model < s.instances[i].model, "uses out of order");
        const auto& l = s.instances[i].links;
        expect(!l.door || *l.door < s.doors.size(), "door link");
        expect(!l.mover || *l.mover < s.movers.size(), "mover link");
        expect(!l.breakable || *l.breakable < s.breakables.size(), "breakable link");
    }

    // Materials and textures.
    const std::size_t nmat = s.materials.size(), ntex = s.images.size();
    expect(s.material_flags.size() == nmat, "a fullbright byte per material");
    expect(s.texture_previews.size() == ntex, "a preview per texture");
    for (const auto& m : s.materials) {
        expect(m.texture < ntex, "colour texture of " + m.name);
        expect(!m.pbr.glow || *m.pbr.glow < ntex, "glow of " + m.name);
        expect(finite(m.pbr.light_color) && finite(m.pbr.surface_light), "light of " + m.name);
        if (m.shading && m.shading->anim)
            for (auto f : m.shading->anim->frames) expect(f < ntex, "frame of " + m.name);
        if (m.water) expect(finite(m.water->fog_color), "water of " + m.name);
    }
    expect(s.symbols.materials.size() == map.shaders.size(), "a row per shader-lump entry");
    for (const auto& row : s.symbols.materials) expect(!row.baked || *row.baked < nmat, "row of " + row.name);

    // Geometry and colliders of every model; faces in pieces or skipped.
    const std::size_t nsrc = s.symbols.sources.size();
    std::uint64_t kept_faces = 0;
    std::set<std::int32_t> face_sources;
    for (std::uint64_t m : kept) {
        const auto& bm = map.models[static_cast<std::size_t>(m)];
        kept_faces += static_cast<std::uint64_t>(std::max(bm.num_faces, 0));
    }
    for (std::size_t mi = 0; mi < s.models.size(); ++mi) {
        const zb::IrModel& model = s.models[mi];
        expect(finite(model.bounds), "model bounds");
        if (!kept.contains(mi)) expect(model.faces.empty() && model.brushes.empty(), "pieces of a model not kept");
        expect(model.face_sources.size() == model.faces.size(), "a source per piece");
        expect(model.face_fogs.size() == model.faces.size(), "a fog per piece");
        for (std::size_t f = 0; f < model.faces.size(); ++f) {
            const zb::IrFace& face = model.faces[f];
            expect(face.material < nmat && face.material < s.material_flags.size(), "piece material");
            for (auto i : face.indices) expect(i < face.vertices.size(), "piece index");
            expect(face.indices.size() % 3 == 0, "whole triangles");
            if (face.lightmap_mode == zb::kLightmapPage) expect(face.lightmap_page < s.lightmap_pages.size(), "page");
            // Faces without a lightmap keep the map's lightmap coordinates,
            // which q3map leaves as NaN on some beams and patches; nothing
            // reads them.
            const bool lit = face.lightmap_mode == zb::kLightmapPage;
            for (const auto& v : face.vertices)
                expect(finite(v.position) && finite(v.normal) && finite(v.uv) && (!lit || finite(v.lightmap_uv)),
                       "vertex");
            const std::int32_t src = model.face_sources[f];
            expect(src >= 0 && static_cast<std::size_t>(src) < nsrc, "piece source");
            face_sources.insert(src);
            const std::int32_t fog = model.face_fogs[f];
            expect(fog == -1 || (fog >= 0 && static_cast<std::size_t>(fog) < s.fog_volumes.size()), "piece fog");
        }
        for (std::size_t b = 0; b < model.brushes.size(); ++b) {
            const zb::IrBrush& brush = model.brushes[b];
            expect(!brush.material || *brush.material < nmat, "brush material");
            for (const auto& p : brush.planes) expect(finite(p.normal) && finite(p.d), "brush plane");
            expect(b < model.brush_sources.size() && model.brush_sources[b] >= 0 &&
                       static_cast<std::size_t>(model.brush_sources[b]) < nsrc,
                   "brush source");
        }
        expect(model.patch_sources.size() == model.patch_quads.size(), "a source per patch quad");
        for (const auto& q : model.patch_quads)
            for (int c = 0; c < 4; ++c) expect(finite(q.corners[c]) && finite(q.normals[c]), "patch quad");
        for (auto src : model.patch_sources) expect(src >= 0 && static_cast<std::size_t>(src) < nsrc, "quad source");
    }
    std::uint64_t skipped = 0;
    for (const auto& [reason, n] : stats.skipped_faces) skipped += n;
    expect(face_sources.size() + skipped == kept_faces,
           fmt::format("{} faces in pieces and {} skipped of {}", face_sources.size(), skipped, kept_faces));
    for (const auto& src : s.symbols.sources) expect(src.material == zemt::symbols::kNone ||
                                                         src.material < s.symbols.materials.size(),
                                                     "source material row");

    // Gameplay records.
    for (const auto& d : s.doors) expect(finite(d.lo) && finite(d.hi) && finite(d.speed) && finite(d.wait), "door");
    for (const auto& m : s.movers) {
        expect(finite(m.lo) && finite(m.hi) && finite(m.spin), "mover");
        for (const auto& p : m.path) expect(finite(p.pos) && finite(p.wait) && finite(p.speed), "mover path");
    }
    for (const auto& t : s.triggers) {
        expect(finite(t.lo) && finite(t.hi), "trigger");
        if (const auto* push = std::get_if<zemt::Push>(&t.kind)) expect(finite(push->velocity), "push velocity");
        if (const auto* tp = std::get_if<zemt::Teleport>(&t.kind))
            expect(tp->dest < s.teleport_dests.size(), "teleport destination");
    }
    for (const auto& d : s.teleport_dests) expect(finite(d.pos) && finite(d.yaw), "destination");
    for (const auto& h : s.hurt_volumes) expect(finite(h.lo) && finite(h.hi), "hurt volume");
    for (const auto& u : s.uses) {
        expect(finite(u.lo) && finite(u.hi) && finite(u.look), "use");
        for (const auto& t : u.targets)
            expect(t.kind == zemt::TargetKind::Door ? t.index < s.doors.size() : t.index < s.movers.size(), "use target");
    }
    for (const auto& sp : s.spawns) expect(finite(sp.pos) && finite(sp.yaw), "spawn");
    for (const auto& site : s.sites) expect(finite(site.lo) && finite(site.hi) && !site.name.empty(), "site");
    for (const auto& f : s.fog_volumes) expect(finite(f.bounds.lo) && finite(f.bounds.hi) && finite(f.color), "fog");
    expect(!s.spawns.empty(), "a spawn at least");

    // Lighting.
    expect(s.lightmap_pages.size() == map.lightmaps.size(), "a page per lightmap");
    for (const auto& p : s.lightmap_pages) expect(p.width == 128 && p.height == 128, "page size");
    const auto placement = q3::light_grid_placement(map, q3::q3_grid_size(s.entities));
    expect(placement.has_value() && s.light_grid.has_value(), "a light grid");
    if (placement && s.light_grid) {
        const zemt::GridDims want{placement->dims[0], placement->dims[1], placement->dims[2]};
        expect(s.light_grid->dims == want, "grid dims");
        expect(finite(s.light_grid->origin) && finite(s.light_grid->step), "grid placement");
    }
    if (s.sun) expect(finite(s.sun->dir) && finite(s.sun->color) && finite(s.sun->intensity), "sun");
    expect(s.map_kind == zemt::MapKind::Q3, "game code 1");
    expect(std::find(stats.notes.begin(), stats.notes.end(), "game: q3, overbright: 2") != stats.notes.end(),
           "the game note");
    return bad;
}

std::uint64_t total(const std::map<std::string, std::uint64_t>& tally) {
    std::uint64_t n = 0;
    for (const auto& [k, v] : tally) n += v;
    return n;
}

}  // namespace

TEST(Q3OpenArenaScenes, EveryBaseoaMapBuildsASoundScene) {
    ZEMT_REQUIRE_BASEOA(vfs);
    const auto maps = zb::testing::baseoa_test_maps(vfs);
    if (!platform::testutil::kSanitizedBuild) {
        EXPECT_EQ(maps.size(), 85u);
    }
    ASSERT_FALSE(maps.empty());
    const zb::TextureFit fit = zb::testing::plain_texture_fit();
    std::printf("%-16s %6s %6s %6s %5s %5s %5s %5s %5s %5s %5s %5s %s\n", "map", "faces", "pieces", "collid",
                "mats", "texs", "unres", "skips", "drop", "spawn", "game", "fog", "grid");
    for (const std::string& name : maps) {
        SCOPED_TRACE(name);
        auto file = zb::pk3_vfs_read(vfs, "maps/" + name + ".bsp");
        ASSERT_TRUE(file);
        auto map = q3::read_ibsp(*file);
        ASSERT_TRUE(map) << map.error().to_string();

        zb::Options options;
        options.map = name;
        zb::BakeStats stats(name);
        stagetest::Recorder progress;
        auto scene = q3::build_q3_scene(vfs, options, stats, progress, fit);
        ASSERT_TRUE(scene) << scene.error().to_string();
        for (const auto& problem : check_scene(*scene, *map, stats, progress)) ADD_FAILURE() << problem;

        std::size_t pieces = 0, colliders = 0;
        for (const auto& m : scene->models) {
            pieces += m.faces.size();
            colliders += m.brushes.size() + m.patch_quads.size();
        }
        const std::size_t gameplay = scene->doors.size() + scene->movers.size() + scene->triggers.size() +
                                     scene->uses.size() + scene->hurt_volumes.size() + scene->breakables.size();
        const auto& dims = scene->light_grid ? scene->light_grid->dims : zemt::GridDims{};
        std::printf("%-16s %6zu %6zu %6zu %5zu %5zu %5zu %5llu %5llu %5zu %5zu %5zu %ux%ux%u\n", name.c_str(),
                    map->faces.size(), pieces, colliders, scene->materials.size(), scene->images.size(),
                    stats.unresolved.size(), static_cast<unsigned long long>(total(stats.skipped_faces)),
                    static_cast<unsigned long long>(total(stats.dropped_entities)), scene->spawns.size(), gameplay,
                    scene->fog_volumes.size(), dims.x, dims.y, dims.z);
    }
}
