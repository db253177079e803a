// Indexes arbitrary bytes as a Star Wars Battlefront II map with no shared
// files, asks every lookup, and runs every chunk reader on every chunk the
// layers recorded (whatever its kind), checking what the readers promise:
// chunks lie inside the file, indices lie inside their lists, decoded
// images hold their pixels. Then the scene builder's stages run on the
// indexed map (textures kept as sizes, a small sky cube), and the scene's
// indices are checked against the lists they point into.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/name_list.hpp"
#include "zemt-bake/swbf2/collision.hpp"
#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/swbf2/lights.hpp"
#include "zemt-bake/swbf2/model.hpp"
#include "zemt-bake/swbf2/scene.hpp"
#include "zemt-bake/swbf2/sky.hpp"
#include "zemt-bake/swbf2/terrain.hpp"
#include "zemt-bake/swbf2/texture.hpp"
#include "zemt-bake/swbf2/world.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace {

namespace sw = zemt::bake::swbf2;

void check_inside(const sw::UcfbLevel& level, const sw::UcfbChunk& c) {
    const std::vector<std::byte>& file = level.files.front();
    if (!c.data.empty() && (c.data.data() < file.data() || c.data.data() + c.data.size() > file.data() + file.size()))
        __builtin_trap();
    if (!c.data.empty() && c.data.data() != file.data() + c.offset) __builtin_trap();
}

void read_models(const sw::UcfbChunk& c) {
    auto model = sw::read_swbf2_model(c.data);
    if (!model) return;
    if (model->segments.empty()) __builtin_trap();
    for (const sw::ModelSegment& s : model->segments) {
        if (s.triangles.empty() || s.triangles.size() % 3 != 0) __builtin_trap();
        for (std::uint32_t i : s.triangles)
            if (i >= s.vertices.size()) __builtin_trap();
    }
}

void read_textures(const sw::UcfbChunk& c) {
    auto texture = sw::read_swbf2_texture(c.data);
    if (!texture) return;
    const auto& px = texture->pixels;
    if (px.width == 0 || px.height == 0 || px.width > sw::kMaxTextureSide || px.height > sw::kMaxTextureSide)
        __builtin_trap();
    if (px.pixels.size() != std::size_t{px.width} * px.height * 4) __builtin_trap();
    if (const auto* blocks = std::get_if<zemt::bake::StoredBlocks>(&texture->stored))
        if (blocks->mips.empty() || blocks->width != px.width) __builtin_trap();
}

void read_terrain(const sw::UcfbChunk& c) {
    const auto terrain = sw::read_swbf2_terrain(c.data);
    if (!terrain) return;
    if (!(terrain->unit > 0) || terrain->grid_size == 0 || terrain->patches.empty()) __builtin_trap();
    for (const sw::TerrainPatch& p : terrain->patches) {
        std::size_t filled = 0;
        for (std::size_t i = 0; i < sw::kPatchCells; ++i) filled += p.present(i) ? 1 : 0;
        if (filled != p.cell_count || p.layer_count > 3) __builtin_trap();
        if (p.present(0) && p.cell(0).colour[3] != 255) __builtin_trap();
    }
}

void read_collision(const sw::UcfbChunk& c) {
    if (const auto mesh = sw::read_swbf2_collision_mesh(c.data)) {
        for (const auto& polygon : mesh->polygons) {
            if (polygon.size() < 3) __builtin_trap();
            for (std::uint16_t i : polygon)
                if (i >= mesh->vertices.size()) __builtin_trap();
        }
    }
    for (const sw::Swbf2Primitive& p : sw::read_swbf2_primitives(c.data)) {
        const std::size_t points = sw::primitive_hull_points(p, 8).size();
        if (points != (p.shape == sw::PrimitiveShape::Box ? 8u : 16u)) __builtin_trap();
    }
}

void read_world_and_config(const sw::UcfbChunk& c, const std::map<std::uint32_t, std::string>& names) {
    const sw::Swbf2World world = sw::read_swbf2_world(c.data);
    if (world.terrain_name && world.terrain_name->empty()) __builtin_trap();
    (void)sw::is_layer_without_geometry(world.name);
    for (const auto* list : {&world.instances, &world.regions, &world.barriers, &world.hints}) {
        for (const sw::WorldObject& o : *list) {
            const zemt::bake::IrEntity e = sw::world_object_entity(o, names);
            if (!e.keys.contains("origin")) __builtin_trap();
            (void)sw::swbf2_class_kind(o.class_name);
        }
    }
    sw::PathMap paths;
    sw::read_swbf2_paths(sw::read_config_root(c), paths);
    for (const auto& [name, nodes] : paths)
        if (nodes.empty()) __builtin_trap();
    zemt::bake::NameListCursor cursor;
    std::size_t names_read = 0;
    while (zemt::bake::ucfb_name_list(c.data, 64, cursor)) ++names_read;
    if (names_read > 64) __builtin_trap();
}

void read_sky_and_lights(const sw::UcfbChunk& c) {
    const sw::Swbf2Sky sky = sw::read_swbf2_sky(c);
    // A dome of 3 x 2 texels looked up at whatever turn the chunk gives.
    static const zemt::bake::RgbaImage dome{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
    const zemt::bake::CubeFaces cube = sw::sky_cube_from_dome(sky, &dome, {0.1f, 0.1f, 0.1f}, 4);
    if (cube.size != 4 || cube.faces[0].size() != 4 * 4 * 3) __builtin_trap();
    const sw::Swbf2Lighting lighting = sw::read_swbf2_lights(c);
    for (const zemt::PunctualLight& l : sw::swbf2_punctual_lights(lighting, 32))
        if (!(l.radius > 0)) __builtin_trap();
    (void)sw::swbf2_sun(lighting);
}

// The scene's indices lie inside the lists they point into.
void check_scene(const zemt::bake::IrScene& s) {
    if (s.models.size() != 1 || s.instances.size() != 1) __builtin_trap();
    const zemt::bake::IrModel& g = s.models.front();
    const std::size_t materials = s.materials.size();
    for (const zemt::bake::IrFace& f : g.faces) {
        if (f.material >= materials || f.vertices.size() != 81) __builtin_trap();
        for (std::uint32_t i : f.indices)
            if (i >= f.vertices.size()) __builtin_trap();
    }
    for (const zemt::bake::IrMeshHull& h : g.mesh_hulls)
        for (const auto& face : h.faces)
            for (std::uint32_t i : face)
                if (i >= h.points.size()) __builtin_trap();
    if (g.face_sources.size() != g.faces.size() || g.hull_sources.size() != g.mesh_hulls.size() ||
        g.patch_sources.size() != g.patch_quads.size())
        __builtin_trap();
    for (const auto* list : {&g.face_sources, &g.hull_sources, &g.patch_sources})
        for (std::int32_t src : *list)
            if (src < 0 || std::size_t(src) >= s.symbols.sources.size()) __builtin_trap();
    for (const zemt::bake::IrPropModel& m : s.prop_models)
        for (const zemt::bake::IrSurface& surface : m.surfaces) {
            if (surface.material >= materials) __builtin_trap();
            for (std::uint32_t i : surface.indices)
                if (i >= surface.vertices.size()) __builtin_trap();
        }
    for (const zemt::bake::IrProp& p : s.props)
        if (p.model >= s.prop_models.size()) __builtin_trap();
    for (const zemt::Material& m : s.materials)
        if (m.texture >= s.images.size()) __builtin_trap();
    if (s.symbols.materials.size() < materials) __builtin_trap();
}

void build_scene(const sw::UcfbLevel& level) {
    static const zemt::bake::TextureFit fit = zemt::bake::testing::sizes_only_fit();
    zemt::bake::Options options = zemt::bake::options_default();
    options.map = "abc2";
    zemt::bake::BakeStats stats("abc2");
    zemt::bake::NoProgress progress;
    auto built = sw::build_swbf2_scene_from_level(level, options, stats, progress, fit, 8);
    if (!built) __builtin_trap();  // only a texture-encoding failure ends a build, and sizes never fail
    check_scene(built->scene);
    auto sky = built->sky.load_sky(*built->scene.sky, 4);
    if (!sky || sky->size != 4) __builtin_trap();
}

void read_every_way(const sw::UcfbLevel& level, const sw::UcfbChunk& c,
                    const std::map<std::uint32_t, std::string>& names) {
    check_inside(level, c);
    read_models(c);
    read_textures(c);
    read_terrain(c);
    read_collision(c);
    read_world_and_config(c, names);
    read_sky_and_lights(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    std::vector<std::vector<std::byte>> files(1);
    files.front().assign(reinterpret_cast<const std::byte*>(data), reinterpret_cast<const std::byte*>(data) + size);
    auto level = sw::index_ucfb_level(std::move(files), "abc2");
    if (!level) return 0;
    for (const auto& [hash, word] : level->mode_names) {
        const auto found = sw::find_mode(*level, word);
        if (!level->sublevels.contains(hash) || !found || *found > hash) __builtin_trap();
    }
    const std::vector<std::string> modes = sw::mode_list(*level);
    if (modes.size() > level->mode_names.size()) __builtin_trap();
    if (sw::unnamed_sublevels(*level).size() + level->mode_names.size() != level->sublevels.size()) __builtin_trap();

    const auto names = sw::world_property_names();
    std::vector<const sw::ModeLayer*> layers{&level->base};
    for (const auto& [hash, layer] : level->sublevels) layers.push_back(&layer);
    for (const sw::ModeLayer* layer : layers) {
        for (const sw::ChunkRef& w : layer->worlds) read_every_way(*level, sw::chunk_at(*level, w), names);
        for (const auto& [key, ref] : layer->chunks) {
            const sw::UcfbChunk c = sw::chunk_at(*level, ref);
            read_every_way(*level, c, names);
            const auto found = sw::find_chunk(*level, key.id, key.name, std::nullopt);
            if (layer == &level->base && (!found || found->offset != ref.offset)) __builtin_trap();
        }
    }
    const std::optional<std::uint32_t> mode = modes.empty() ? std::nullopt : sw::find_mode(*level, modes.front());
    for (std::uint32_t id : {sw::fourcc("wrld"), sw::fourcc("path"), sw::fourcc("modl")}) {
        const auto all = sw::chunks_of_kind(*level, id, mode);
        for (const sw::UcfbChunk& c : all) check_inside(*level, c);
    }
    for (std::uint32_t id : {sw::fourcc("sky_"), sw::fourcc("lght"), sw::fourcc("tex_")})
        if (const auto c = sw::first_chunk(*level, id)) check_inside(*level, *c);
    build_scene(*level);
    return 0;
}
