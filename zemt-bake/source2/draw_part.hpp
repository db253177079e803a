#pragma once
// One Source 2 draw call as a mesh part of the scene: vertices placed by the
// object's transform (positions stay in the game's axes), the object tint, the
// draw call's tint and alpha and the vertex paint baked into vertex colours,
// parts without a lightmap lit from the light probe volumes, and every
// triangle turned so that its winding runs against its vertex normals. The
// world's draw calls are converted in one parallel pass, results in input
// order.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

// What every conversion of one map shares, read only.
struct DrawPartContext {
    std::optional<std::uint32_t> lightmap_page;  // set when the map's lightmap page was loaded
    std::array<float, 2> lightmap_uv_scale{1.0f, 1.0f};
    const ProbeVolumes* probes = nullptr;  // none when the map has no volumes
    float probe_scale = 1.0f;
};

// A converted draw call with what the scene's notes count.
struct DrawPart {
    IrFace face;
    std::uint64_t probe_inside = 0;   // vertices lit by a volume holding them
    std::uint64_t probe_outside = 0;  // vertices lit by probes that no volume holds
    bool mixed_winding = false;
};

// The exponent of the colour encoding (1/2.2 as a float).
inline constexpr float kDrawColourExponent = 0.45454544f;

// None for a draw call with fewer than three indices or no vertex.
std::optional<DrawPart> source2_draw_to_part(const DrawPartContext& context, const Source2DrawCall& draw,
                                             const std::optional<Matrix3x4>& transform,
                                             const std::array<float, 3>& tint, std::uint32_t material,
                                             bool lightmapped);

// One drawn piece of the world: a draw call of a listed model, placed and
// tinted, with its material and the number of its source record.
struct DrawInstance {
    std::uint64_t model = 0;  // into the shared model list
    std::uint64_t draw = 0;   // draw call of that model
    std::optional<Matrix3x4> transform;
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
    std::uint32_t material = 0;
    std::uint32_t source = 0;
};

// Every instance converted on the pool (lightmapped), one result per
// instance in instance order. An instance naming a model or a draw call that
// is not there gives none.
std::vector<std::optional<DrawPart>> build_source2_draw_parts_par(
    std::span<const DrawInstance> instances, std::span<const std::shared_ptr<const Source2Model>> models,
    const DrawPartContext& context);

}  // namespace zemt::bake::source2
