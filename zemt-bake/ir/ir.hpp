#pragma once
// The intermediate scene: what a game importer's scene builder fills and level
// assembly consumes.
//
// Two axis conventions meet here, field by field: game axes (the game's own
// frame, Z up) for model geometry, props and collision, and level axes (Y up)
// for the records that already have their level form (gameplay lists,
// spawns, sites, cameras, lights). A game point (x, y, z) is (x, z, -y) in
// level axes. Lengths keep the game's units.
//
// Lists and optionals are plain owned values: a default-constructed scene has
// every list empty and every optional absent, and an importer fills only what
// its game provides.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/memory.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt/level/cameras.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/lighting.hpp"
#include "zemt/level/material.hpp"
#include "zemt/level/meta.hpp"
#include "zemt/level/post.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/level/sites.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::bake {

using Vec3f = std::array<float, 3>;
using Vec2f = std::array<float, 2>;

// ---------------------------------------------------------------------------
// Entities

// One entity: every key with the last value given to it (ordered by the keys'
// bytes, case-sensitive), and the earlier values of repeated keys in the
// order later values pushed them out.
struct IrEntity {
    std::map<std::string, std::string, std::less<>> keys;
    std::vector<std::pair<std::string, std::string>> repeated;

    // Gives key a value; an earlier value moves to `repeated`.
    void set(std::string key, std::string value);
    bool operator==(const IrEntity&) const = default;
};

// ---------------------------------------------------------------------------
// Sites: the level's own record, moved into the level unchanged.
using IrSite = Site;

// ---------------------------------------------------------------------------
// Provenance tables for the level's symbols file.

using IrSource = symbols::SymbolSource;

struct IrSymbols {
    std::vector<std::string> strings;              // each text once
    std::vector<symbols::SymbolMaterial> materials;  // passed on unchanged
    std::vector<IrSource> sources;
    std::unordered_map<std::string, std::uint32_t> string_index;  // text -> position in strings

    // The conversion context register_source records with every source: the
    // model being converted and the entity that owns it (kNone for none).
    std::uint32_t current_model = symbols::kNone;
    std::uint32_t current_entity = symbols::kNone;
    // Label string of each (surface flags, contents flags) pair made so far.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> flag_labels;

    // The position of text in strings, appending it when new.
    std::uint32_t intern(std::string_view text);

    // Appends one source and returns its position. Negative values of sub and
    // material stand for none. The label of a flag pair is made by `label`
    // the first time the pair is seen and interned once.
    std::int32_t register_source(
        symbols::SourceKind kind, std::uint32_t index, std::int64_t sub, std::int64_t material,
        std::uint32_t surface_flags, std::uint32_t contents_flags,
        const std::function<std::string(std::uint32_t surface, std::uint32_t contents)>& label);
};

// ---------------------------------------------------------------------------
// Geometry (game axes unless said otherwise)

// A tangent with its handedness sign in w.
struct IrTangent {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    bool operator==(const IrTangent&) const = default;
};

struct IrVertex {
    std::optional<IrTangent> tangent;
    Vec3f position{};
    Vec3f normal{};
    Vec2f uv{};
    Vec2f lightmap_uv{};  // page-relative 0..1
    std::array<std::uint8_t, 4> color{255, 255, 255, 255};
    std::uint8_t alpha_cut = 0;
    bool operator==(const IrVertex&) const = default;
};

// lightmap_mode of a face.
inline constexpr std::uint32_t kLightmapFullbright = 0;
inline constexpr std::uint32_t kLightmapPage = 1;
inline constexpr std::uint32_t kLightmapNone = 2;

struct IrFace {
    std::vector<IrVertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::uint32_t lightmap_mode = kLightmapPage;
    std::uint32_t lightmap_page = 0;
    std::uint32_t material = 0;  // into materials and material_flags
    Vec3f normal_hint{};
    std::uint8_t keep_vertex_color = 0;
    std::uint8_t has_normal_hint = 0;
    bool operator==(const IrFace&) const = default;
};

// A drawable surface of a prop model.
struct IrSurface {
    std::vector<IrVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::uint32_t material = 0;
    bool operator==(const IrSurface&) const = default;
};

// A plane: a point p is inside when dot(normal, p) <= d.
struct IrPlane {
    Vec3f normal{};
    float d = 0.0f;
    bool operator==(const IrPlane&) const = default;
};

struct IrBrush {
    std::vector<IrPlane> planes;
    std::optional<std::uint32_t> material;
    std::uint32_t flags = 0;  // collider flag word
    ColliderKind kind = ColliderKind::Brush;
    bool operator==(const IrBrush&) const = default;
};

struct IrMeshHull {
    std::vector<Vec3f> points;
    std::vector<std::vector<std::uint32_t>> faces;  // point indices per face
    std::optional<std::uint32_t> source;   // into collider_sources
    std::optional<std::uint32_t> material;
    std::uint32_t flags = 0;
    ColliderKind kind = ColliderKind::Mesh;
    bool operator==(const IrMeshHull&) const = default;
};

struct IrPatchQuad {
    std::array<Vec3f, 4> corners{};  // in order around the quad
    std::array<Vec3f, 4> normals{};
    std::uint32_t flags = 0;
    bool operator==(const IrPatchQuad&) const = default;
};

struct IrMeshCollider {
    std::vector<Vec3f> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::optional<std::uint32_t> material;
    std::uint32_t flags = 0;
    bool operator==(const IrMeshCollider&) const = default;
};

// One brush model; model 0 is the world. The per-item lists may be shorter
// than the list they belong to: a missing entry means -1 (none).
struct IrModel {
    std::vector<IrFace> faces;
    std::vector<IrBrush> brushes;
    std::vector<IrPatchQuad> patch_quads;
    std::vector<IrMeshHull> mesh_hulls;
    std::vector<IrMeshCollider> mesh_colliders;
    std::vector<std::int32_t> face_sources;   // into symbols.sources
    std::vector<std::int32_t> brush_sources;
    std::vector<std::int32_t> patch_sources;
    std::vector<std::int32_t> hull_sources;
    std::vector<std::int32_t> face_fogs;      // into fog_volumes
    std::array<float, 6> bounds{};            // lower then upper corner
    bool operator==(const IrModel&) const = default;
};

// Gameplay links given to every collider and batch an instance yields.
struct InstanceLinks {
    std::optional<std::uint32_t> breakable;
    std::optional<std::uint32_t> door;
    std::optional<std::uint32_t> mover;
    std::optional<std::uint32_t> gametypes;
    bool operator==(const InstanceLinks&) const = default;
};

struct IrInstance {
    InstanceLinks links;
    std::uint64_t model = 0;  // into models; out of range yields nothing
    Vec3f offset{};           // level axes
    bool operator==(const IrInstance&) const = default;
};

// ---------------------------------------------------------------------------
// Props

struct IrHull {
    std::vector<Vec3f> points;
    std::vector<std::vector<std::uint32_t>> faces;
    bool operator==(const IrHull&) const = default;
};

struct IrPropLod {
    std::uint32_t first = 0;  // first surface
    std::uint32_t count = 0;
    float distance = 0.0f;    // switch distance, game units
    bool operator==(const IrPropLod&) const = default;
};

struct IrPropModel {
    std::string name;
    std::vector<IrSurface> surfaces;
    std::vector<IrPropLod> lods;
    std::vector<IrHull> hulls;
    float mass = 0.0f;
    std::uint8_t surface = 0;  // footstep surface kind
    bool operator==(const IrPropModel&) const = default;
};

// kind of a prop that also gets a prop collider.
inline constexpr std::uint32_t kPropWithCollider = 1;

struct IrProp {
    std::uint32_t kind = 0;
    std::uint32_t collision_model = 0;  // read only when kind is 1
    std::uint32_t model = 0;
    Vec3f position{};
    // Images of the game's x, y and z axes under the rotation, in game axes.
    std::array<Vec3f, 3> rotation{Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1}};
    float scale = 1.0f;  // not finite and above 0 counts as 1
    std::int32_t entity = -1;
    std::uint32_t collider_flags = 0;
    std::uint8_t motion = 0;
    std::uint8_t solidity = 0;
    bool operator==(const IrProp&) const = default;
};

struct IrCollisionModel {
    std::string name;
    std::vector<Vec3f> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    bool operator==(const IrCollisionModel&) const = default;
};

// ---------------------------------------------------------------------------
// Lighting

// An ambient-cube light grid: per cell the light arriving from each axis
// direction (+X, -X, +Y, -Y, +Z, -Z). Cell (x, y, z) has the index
// x + nx (y + ny z); origin and step are in level axes.
struct IrLightGrid {
    std::array<std::vector<Vec3f>, 6> faces;
    std::vector<float> sun_visibility;  // used only with one entry per cell
    Vec3f origin{};
    Vec3f step{};
    std::array<std::uint32_t, 3> dims{};
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    bool operator==(const IrLightGrid&) const = default;
};

// A reflection probe: the level's placement fields and the captured cube,
// six faces of size x size RGB floats (+x, -x, +y, -y, +z, -z). The level's
// cubemap index is given by assembly.
struct IrProbe {
    Vec3 pos;
    Aabb influence;
    std::optional<ProbeShape> parallax;
    std::int32_t priority = 0;
    float fade = 0.0f;
    float intensity = 0.0f;
    std::uint32_t size = 0;  // the wanted face size
    std::array<std::vector<float>, 6> faces;
    bool operator==(const IrProbe&) const = default;
};

struct IrFog {
    Vec3f color{};
    float density = 0.0f;
    bool operator==(const IrFog&) const = default;
};

// ---------------------------------------------------------------------------
// The scene

struct IrScene {
    std::string name;

    // Props and collision models
    std::vector<IrPropModel> prop_models;
    std::vector<IrProp> props;
    std::vector<IrCollisionModel> collision_models;

    // Textures and materials
    std::vector<Image> images;               // encoded textures, texture-index order
    std::vector<RgbaImage> texture_previews;  // one per texture, for the minimap
    std::vector<Material> materials;
    std::vector<std::uint8_t> material_flags;  // one per material
    std::uint32_t vertex_color_shift = 0;

    // Brush models and their placements; model 0 is the world.
    std::vector<IrModel> models;
    std::vector<IrInstance> instances;
    std::vector<std::string> collider_sources;
    IrSymbols symbols;

    // Lightmaps
    std::vector<IrLightmapPage> lightmap_pages;
    std::vector<IrLightmapTile> lightmap_tiles;  // parallel to the pages, may be shorter
    float lightmap_gain = 1.0f;
    LightmapEncoding lightmap_encoding = LightmapEncoding::LinearHdr;

    // Sky and lighting profile
    std::optional<std::string> sky;
    float cloud_height = 0.0f;
    std::optional<LightGrid> light_grid;
    std::optional<IrLightGrid> ambient_cube_grid;
    std::optional<Sun> sun;
    std::optional<std::array<float, 27>> sky_ambient;  // nine SH coefficients per channel
    std::optional<IrFog> fog;
    std::optional<PostProcess> post;  // none: the level stores no post-process record
    std::optional<float> fog_start;
    std::optional<float> fog_end;
    std::optional<float> fog_max;
    std::optional<float> fog_height_falloff;
    std::optional<float> fog_height_bottom;
    std::optional<float> fog_height_top;
    std::optional<std::uint8_t> sun_shadow_channel;
    bool sun_baked = false;
    std::uint8_t fog_mode = static_cast<std::uint8_t>(FogMode::Exp);
    std::uint8_t sun_units = static_cast<std::uint8_t>(SunUnits::Legacy);

    // Meta
    MapKind map_kind = MapKind::Native;
    std::optional<std::string> title;
    std::optional<std::string> description;

    // Level-form lighting records
    std::vector<IrProbe> probes;
    std::vector<Light> lights;
    std::vector<PunctualLight> punctual_lights;
    std::vector<FogVolume> fog_volumes;
    std::vector<std::string> light_styles;

    // Gameplay (level axes)
    std::vector<Breakable> breakables;
    std::vector<Door> doors;
    std::vector<Trigger> triggers;
    std::vector<TeleportDest> teleport_dests;
    std::vector<Mover> movers;
    std::vector<Ride> rides;
    std::vector<Climb> climbs;
    std::vector<Use> uses;
    std::vector<HurtVolume> hurt_volumes;
    std::vector<Spawn> spawns;
    std::vector<IrSite> sites;
    std::vector<IrEntity> entities;
    std::vector<BakedCamera> cameras;

    // Shares of the bake's memory plan for what the scene carries and what
    // assembly makes of it: held until the scene is dropped, after assembly.
    // Copies of a scene share them.
    std::vector<std::shared_ptr<platform::MemoryReservation>> held;
    void hold(platform::MemoryReservation share) {
        if (share.bytes() != 0) held.push_back(std::make_shared<platform::MemoryReservation>(std::move(share)));
    }
};

}  // namespace zemt::bake
