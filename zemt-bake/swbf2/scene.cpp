// The scene builder's entry, its mode choice, lights, sky, textures and
// hand-off (scene.hpp); the terrain and the world objects are
// scene_terrain.cpp and scene_objects.cpp.

#include "zemt-bake/swbf2/scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/swbf2/lights.hpp"
#include "zemt-bake/swbf2/scene_build.hpp"
#include "zemt-bake/swbf2/sky.hpp"
#include "zemt-bake/swbf2/texture.hpp"

namespace zemt::bake::swbf2 {

namespace {

constexpr std::uint32_t kTeamHash = 0xA2FD7D0Cu;

// The sky's ground colour when the lighting names none.
constexpr Rgb kDefaultGround{0.12f, 0.12f, 0.12f};

std::string swbf2_source_name(std::uint32_t surface, std::uint32_t contents) {
    if (surface == 0 && contents == 0) return "solid";
    return fmt::format("surface {:#x} contents {:#x}", surface, contents);
}

// The nine spherical-harmonic coefficients of a sky of one colour.
std::array<float, 27> uniform_sky_ambient(const Rgb& colour) {
    CubeFaces cube = empty_cube(8);
    for (std::vector<float>& face : cube.faces)
        for (std::size_t i = 0; i < face.size(); ++i) face[i] = colour[i % 3];
    return cube_sh9(cube);
}

// The smallest box of every face vertex, hull point, quad corner and prop
// position (values that are not numbers left out); zeros when there is none.
std::array<float, 6> swbf2_bounds(const IrModel& geometry, const std::vector<IrProp>& props) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 6> box{inf, inf, inf, -inf, -inf, -inf};
    const auto grow = [&box](const Vec3f& p) {
        for (std::size_t k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], p[k]);
            box[3 + k] = std::max(box[3 + k], p[k]);
        }
    };
    for (const IrFace& f : geometry.faces)
        for (const IrVertex& v : f.vertices) grow(v.position);
    for (const IrMeshHull& h : geometry.mesh_hulls)
        for (const Vec3f& p : h.points) grow(p);
    for (const IrPatchQuad& q : geometry.patch_quads)
        for (const Vec3f& p : q.corners) grow(p);
    for (const IrProp& p : props) grow(p.position);
    for (std::size_t k = 0; k < 3; ++k)
        if (!(box[k] <= box[3 + k])) box[k] = box[3 + k] = 0.0f;
    return box;
}

struct LightsResult {
    std::optional<Sun> sun;
    std::vector<PunctualLight> punctual;
    std::optional<std::pair<Rgb, Rgb>> ambient;
};

LightsResult swbf2_lights_stage(Swbf2Build& b) {
    b.progress("lights", 0.0f);
    Swbf2Lighting lighting;
    if (const auto chunk = first_chunk(b.level, fourcc("lght"))) lighting = read_swbf2_lights(*chunk);
    LightsResult out;
    if (const std::optional<Swbf2Sun> sun = swbf2_sun(lighting)) {
        out.sun = Sun{{sun->direction[0], sun->direction[1], sun->direction[2]},
                      {sun->colour[0], sun->colour[1], sun->colour[2]},
                      sun->intensity};
        b.report.sun = sun->direction;
    }
    out.punctual = swbf2_punctual_lights(lighting, b.scale);
    b.report.punctual_lights = out.punctual.size();
    out.ambient = lighting.ambient;
    b.progress("lights", 1.0f);
    return out;
}

struct SkyResult {
    Swbf2Sky sky;
    std::string name;
    CubeFaces cube;
};

SkyResult swbf2_sky_stage(Swbf2Build& b, const std::optional<std::string>& world_sky, const Rgb& ground,
                          std::uint32_t face) {
    b.progress("sky", 0.0f);
    SkyResult out;
    if (const auto chunk = first_chunk(b.level, fourcc("sky_"))) out.sky = read_swbf2_sky(*chunk);
    std::optional<IrTexture> dome;
    if (out.sky.dome_texture) {
        if (const auto chunk = find_chunk(b.level, fourcc("tex_"), *out.sky.dome_texture, b.mode))
            if (auto texture = read_swbf2_texture(chunk->data)) dome = std::move(*texture);
        if (!dome)
            b.report.unresolved.push_back(
                fmt::format("sky dome texture {}: not in this map's files", *out.sky.dome_texture));
    }
    out.name = world_sky.value_or(out.sky.name);
    if (out.name.empty()) out.name = b.options.map;
    out.cube = sky_cube_from_dome(out.sky, dome ? &dome->pixels : nullptr, ground, face);
    b.progress("sky", 1.0f);
    return out;
}

platform::Result<Swbf2Scene> build_from_level(const UcfbLevel& level, const Options& options, BakeStats& stats,
                                              StageProgress& progress, const TextureFit& fit, std::uint32_t sky_face) {
    // A damaged chunk the readers walk into is dropped with a warning.
    const DamagedChunkWarnings warnings(level);
    const std::optional<std::uint32_t> mode = choose_swbf2_mode(level, options, stats);
    progress("level", 1.0f);
    Swbf2Build b(level, mode, options, stats, progress);
    b.symbols.current_model = 0;

    std::vector<Swbf2World> worlds;
    std::optional<std::string> terrain_name, sky_name;
    for (const UcfbChunk& c : chunks_of_kind(level, fourcc("wrld"), mode)) {
        Swbf2World w = read_swbf2_world(c.data);
        if (!terrain_name && w.terrain_name) terrain_name = w.terrain_name;
        if (!sky_name && w.sky_name) sky_name = w.sky_name;
        worlds.push_back(std::move(w));
    }

    progress("terrain", 0.0f);
    swbf2_terrain_stage(b, terrain_name);
    progress("terrain", 1.0f);

    swbf2_objects_stage(b, worlds);

    LightsResult lights = swbf2_lights_stage(b);
    SkyResult sky = swbf2_sky_stage(b, sky_name, lights.ambient ? lights.ambient->second : kDefaultGround, sky_face);

    progress("textures", 0.0f);
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(pending_textures_drain(b.materials.textures, 0, b.materials.textures.size()),
                             b.materials.materials, std::move(b.materials.material_bytes), options, stats, progress,
                             no_texture_reload, fit));
    const std::vector<std::uint32_t>& remap = encoded.material_remap;
    const auto remapped = [&](std::uint32_t m) {
        if (m >= remap.size()) throw std::logic_error(fmt::format("material {} is not in the encoder's table", m));
        return remap[m];
    };
    for (IrFace& f : b.geometry.faces) f.material = remapped(f.material);
    for (IrPropModel& model : b.prop_models)
        for (IrSurface& s : model.surfaces) s.material = remapped(s.material);
    for (IrMeshHull& h : b.geometry.mesh_hulls)
        if (h.material) h.material = remapped(*h.material);
    stats.materials = encoded.materials.size();
    stats.textures = encoded.images.size();

    // The closing notes.
    std::vector<std::string>& notes = stats.notes;
    std::vector<std::string>& missing = b.materials.missing_textures;
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
        notes.push_back(fmt::format(
            "{} textures are named by a material and shipped in a side pack rather than this map", missing.size()));
    }
    if (b.materials.extra_layers > 0)
        notes.push_back(fmt::format("{} detail, bump and reflection texture slots are named and not used",
                                    b.materials.extra_layers));
    b.geometry.bounds = swbf2_bounds(b.geometry, b.props);
    notes.push_back(fmt::format("{} placements of {} classes across {} world layers; {} solids", b.props.size(),
                                b.class_counts.size(), worlds.size(), b.solids));

    IrScene scene;
    const Swbf2Sky& record = sky.sky;
    if (record.fog_colour && record.fog_range && (*record.fog_range)[0] < (*record.fog_range)[1]) {
        const Rgb& c = *record.fog_colour;
        scene.fog = IrFog{{c[0], c[1], c[2]}, 0.0f};
        scene.fog_start = (*record.fog_range)[0] * b.scale;
        scene.fog_end = (*record.fog_range)[1] * b.scale;
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::Linear);
    } else {
        if (record.fog_colour) notes.emplace_back("the sky names a fog colour but no range, so the level carries no fog");
        scene.fog_mode = static_cast<std::uint8_t>(FogMode::None);
    }

    scene.name = options.map;
    scene.map_kind = MapKind::Swbf2;
    scene.images = std::move(encoded.images);
    scene.texture_previews = std::move(encoded.texture_previews);
    scene.materials = std::move(encoded.materials);
    scene.material_flags = std::move(encoded.material_flags);
    scene.models.push_back(std::move(b.geometry));
    scene.instances.push_back(IrInstance{});
    scene.prop_models = std::move(b.prop_models);
    scene.props = std::move(b.props);
    b.symbols.materials = std::move(b.materials.symbol_materials);
    scene.symbols = std::move(b.symbols);
    scene.entities = std::move(b.entities);
    scene.spawns = std::move(b.spawns);
    scene.sites = std::move(b.sites);
    scene.punctual_lights = std::move(lights.punctual);
    scene.sun = lights.sun;
    if (lights.ambient) scene.sky_ambient = uniform_sky_ambient(lights.ambient->first);
    scene.sky = sky.name;
    scene.lightmap_gain = 1.0f;
    scene.vertex_color_shift = 1;

    stats.props = scene.props.size();
    stats.prop_models = scene.prop_models.size();
    stats.entities_kept = scene.entities.size();
    stats.spawn_points = scene.spawns.size();
    stats.site_boxes = scene.sites.size();
    return Swbf2Scene{std::move(scene), Swbf2SkySource(std::move(sky.name), std::move(sky.cube))};
}

}  // namespace

std::int32_t swbf2_record_source(Swbf2Build& b, symbols::SourceKind kind, std::uint32_t index, std::int64_t part,
                                 std::int64_t material) {
    return b.symbols.register_source(kind, index, part, material, 0, 0, swbf2_source_name);
}

std::optional<std::uint32_t> choose_swbf2_mode(const UcfbLevel& level, const Options& options, BakeStats& stats) {
    const std::vector<std::string> modes = mode_list(level);
    const std::string requested = ascii_lower(options.swbf2_mode);
    std::optional<std::uint32_t> choice = find_mode(level, requested);
    if (!choice && !modes.empty()) {
        stats.notes.push_back(fmt::format("{} has no `{}` layer; baking `{}` instead. It ships {}", options.map,
                                          requested, modes.front(), fmt::join(modes, ", ")));
        choice = find_mode(level, modes.front());
    }
    if (choice) stats.notes.push_back(fmt::format("mode layer {:#010x} of {}", *choice, fmt::join(modes, ", ")));
    if (const std::vector<std::uint32_t> unnamed = unnamed_sublevels(level); !unnamed.empty())
        stats.notes.push_back(
            fmt::format("{} sublevels could not be named and were not offered as modes", unnamed.size()));
    return choice;
}

std::optional<std::string> swbf2_team_text(const WorldObject& object) {
    const auto it = std::find_if(object.properties.begin(), object.properties.end(),
                                 [](const auto& p) { return p.first == kTeamHash; });
    if (it == object.properties.end()) return std::nullopt;
    std::string_view text = trim_unicode_space(it->second);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return std::to_string(value);
}

float swbf2_node_heading(const PathNode& node) {
    const auto [qx, qy, qz, qw] = node.rotation;
    const float fx = 2.0f * (qx * qz + qw * qy);
    const float fz = 1.0f - 2.0f * (qx * qx + qy * qy);
    return std::atan2(-fx, fz) * 57.29578f;
}

Vec3f swbf2_placed_point(const WorldObject& object, const std::array<float, 3>& p, float scale) {
    const Mat3& r = object.rotation;
    const Vec3& t = object.position;
    std::array<float, 3> w{};
    for (std::size_t c = 0; c < 3; ++c) w[c] = r[0][c] * p[0] + r[1][c] * p[1] + r[2][c] * p[2] + t[c];
    return {w[0] * scale, w[2] * scale, w[1] * scale};
}

std::array<Vec3f, 3> swbf2_prop_rotation(const Mat3& r) {
    return {Vec3f{r[0][0], r[0][2], r[0][1]}, Vec3f{r[2][0], r[2][2], r[2][1]}, Vec3f{r[1][0], r[1][2], r[1][1]}};
}

platform::Result<Swbf2Scene> build_swbf2_scene(const Swbf2Install& install, const Options& options, BakeStats& stats,
                                               StageProgress& progress, const TextureFit& fit) {
    progress("level", 0.0f);
    ZEMT_TRY(const UcfbLevel level, read_ucfb_level(install, options.map));
    return build_from_level(level, options, stats, progress, fit, kSwbf2SkyFace);
}

platform::Result<Swbf2Scene> build_swbf2_scene_from_level(const UcfbLevel& level, const Options& options,
                                                          BakeStats& stats, StageProgress& progress,
                                                          const TextureFit& fit, std::uint32_t sky_face) {
    progress("level", 0.0f);
    return build_from_level(level, options, stats, progress, fit, sky_face);
}

}  // namespace zemt::bake::swbf2
