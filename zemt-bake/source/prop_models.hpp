#pragma once
// Source prop models as the placers use them: a model loaded once with its
// material slots and convex collision pieces, the vertex colour of a lit
// point, one placed copy of a model (its meshes moved, turned and lit, and its
// hulls), and the steps every entity placer shares (the model key, the 3D
// skybox room test, the per-call model cache, the skin, the lighting at a
// prop's origin, its symbol source and the filing of its parts into a
// geometry group). Coordinates are Source map coordinates (z up).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/source/materials.hpp"
#include "zemt-bake/source/mdl.hpp"
#include "zemt-bake/source/point_lighting.hpp"
#include "zemt-bake/source/skybox3d.hpp"
#include "zemt-bake/source/textures.hpp"
#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

inline constexpr std::string_view kPropsLogTarget = "zemt_bake::source::props";

// The map's sun as props and decals are lit by it: a unit direction toward
// the sun in map axes, and its colour.
struct SourceSun {
    bool present = false;
    Vec3f direction{};
    Vec3f color{};
    bool operator==(const SourceSun&) const = default;
};
std::optional<SunLight> sun_light_of(const SourceSun& sun);

// What a mesh of the model is drawn with.
struct PropMaterialSlot {
    std::uint32_t material = 0;
    std::uint32_t collider_flags = 0;
    bool operator==(const PropMaterialSlot&) const = default;
};

struct SourcePropModel {
    SourceModel model;
    // One per texture of the model; none for a material that is not drawn.
    std::vector<std::optional<PropMaterialSlot>> material_slots;
    std::vector<std::vector<Vec3f>> collision;  // convex pieces, model space
    std::optional<std::string> surface_prop;
    std::optional<float> mass;
};

// The model of a lowercased name, or none (the name, or the name and why it
// did not read, goes to the report's unresolved models).
std::optional<SourcePropModel> load_source_prop_model(const SourceVfs& vfs, std::string_view name,
                                                      SourceMaterials& materials, SourceTextures& textures,
                                                      std::optional<std::uint64_t> prop_lod, BakeStats& report);

// The RGBA8 colour (red in the lowest byte) of a surface facing `normal`
// under the lighting: the ambient cube by squared components, plus the sun.
std::uint32_t point_lighting_colour(const PointLighting& lighting, const Vec3f& normal);
// A linear channel (clamped to 0..1, NaN as 0) as an sRGB byte, rounded.
std::uint8_t prop_srgb_byte(float linear);
// The same colour as the four bytes of a vertex.
std::array<std::uint8_t, 4> colour_bytes(std::uint32_t rgba);

// ---- placing one copy ----

// The columns of Rz(yaw) * Ry(pitch) * Rx(roll), angles in degrees.
using PropRotation = std::array<Vec3f, 3>;
PropRotation prop_rotation(const Vec3f& angles);
inline Vec3f rotate_point(const PropRotation& r, const Vec3f& p) {
    return {p[0] * r[0][0] + p[1] * r[1][0] + p[2] * r[2][0], p[0] * r[0][1] + p[1] * r[1][1] + p[2] * r[2][1],
            p[0] * r[0][2] + p[1] * r[1][2] + p[2] * r[2][2]};
}

// The points of all lists as one sequence: the first, then every (k + 1)-th,
// each turned by the rotation's columns and moved by `t`.
std::vector<Vec3f> placed_hull_points(std::span<const std::vector<Vec3f>> lists, const PropRotation& r,
                                      const Vec3f& t, std::uint64_t k);

struct PlacedPropMesh {
    std::vector<IrVertex> vertices;
    std::vector<std::uint32_t> indices;
    PropMaterialSlot material;
};

struct PlacedProp {
    std::vector<PlacedPropMesh> parts;  // one per mesh with a material, mesh order
    std::vector<IrMeshHull> hulls;      // empty unless solid
    // Collision point sets whose hull was too large to build whole and was
    // made from their support points instead (see hull_from_points).
    std::uint32_t hulls_reduced = 0;
};

inline constexpr std::uint32_t kUnlitPropColour = 0xFFBABABAu;

PlacedProp place_source_prop(const SourcePropModel& model, const Vec3f& position, const Vec3f& angles, bool solid,
                             std::uint64_t skin, const PointLighting& lighting);

// ---- geometry groups ----

// Appends a drawn mesh lit by its vertex colours, with its source; the
// source list is padded with -1 up to it.
void group_add_mesh(IrModel& group, std::vector<IrVertex> vertices, std::vector<std::uint32_t> indices,
                    std::uint32_t material, std::int32_t source);
// Appends a hull with its source, the list padded the same way.
void group_add_hull(IrModel& group, IrMeshHull hull, std::int32_t source);

// ---- steps the entity placers share ----

// The trimmed, lowercased "model" when it names a .mdl; else none.
std::optional<std::string> prop_model_key(const IrEntity& entity);
// Whether the point lies in the room's box, faces included; false without a
// room or for a point with a NaN coordinate.
bool inside_skybox_room(const SkyboxRoom* room, const Vec3f& p);
// "skin" as a count: negative, NaN or no number 0.
std::uint64_t prop_skin(const IrEntity& entity);
// Whether the sun reaches `start` along 511 steps of 16 units; a tree walk
// that gives up counts as reached.
bool sun_reaches(const Vbsp& map, const Vec3f& start, const Vec3f& direction);
// The ambient cube at the origin (else 16 units above) and the sun as seen
// from 32 units above the origin.
PointLighting prop_lighting(const Vbsp& map, const Vec3f& origin, const std::optional<SunLight>& sun);
// The prop's symbol source (model 0, entity `entity`, the name interned);
// its position in the source list.
std::int32_t record_prop_source(IrSymbols& symbols, std::uint32_t entity, std::string_view name);
// The parts' meshes then hulls into the group, with the source.
void file_prop_parts(IrModel& group, PlacedProp&& placed, std::int32_t source);

// One placer call's models by lowercased name, a failed load included.
class PropModelCache {
public:
    PropModelCache(const SourceVfs& vfs, SourceMaterials& materials, SourceTextures& textures,
                   std::optional<std::uint64_t> prop_lod, BakeStats& report)
        : vfs_(vfs), materials_(materials), textures_(textures), prop_lod_(prop_lod), report_(report) {}
    // The model, loaded the first time the name is asked for; none when it failed.
    const SourcePropModel* get_or_load(const std::string& name);
    // The model of a name already asked for; none when absent or failed.
    const SourcePropModel* find(std::string_view name) const;
    // How many names hold a model.
    std::uint64_t loaded() const;

private:
    const SourceVfs& vfs_;
    SourceMaterials& materials_;
    SourceTextures& textures_;
    std::optional<std::uint64_t> prop_lod_;
    BakeStats& report_;
    std::map<std::string, std::optional<SourcePropModel>, std::less<>> models_;
};

}  // namespace zemt::bake::source
