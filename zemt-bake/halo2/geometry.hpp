#pragma once
// Halo 2 render geometry: the clusters of a structure BSP, its instanced
// geometry definitions and the sections of placed render models. A section
// is a geometry block whose resources hold vertex streams (positions,
// texture coordinates, frames, lightmap coordinates, incident light), a
// strip-index block and a part list; decoding it gives one vertex per
// section vertex and each part's triangles, and every drawn part with a
// material becomes one face of the world model with its geometry source.
//
// Meshes stay in the game's axes (Z up), scaled by the bake's Halo 2 scale
// or by a placement transform that already holds it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

// Vertex stream format codes a section is decoded from.
inline constexpr std::uint8_t kPositionCode = 1;
inline constexpr std::uint8_t kTexcoordCode = 23;
inline constexpr std::uint8_t kFrameCode = 25;
inline constexpr std::uint8_t kLightmapCoordCode = 29;
inline constexpr std::uint8_t kIncidentCode = 47;

// A 3 x 4 row-major matrix: row r is (m[4r], m[4r + 1], m[4r + 2], m[4r + 3]),
// the last column the translation.
using Transform34 = std::array<float, 12>;

// A render model's packing bounds and one section's packing flags (bit 0
// positions, bit 1 texture coordinates).
struct SectionCompression {
    CompressionInfo info;
    std::uint16_t flags = 0;
};

struct DecodedPart {
    SectionPart part;
    std::vector<Triangle> triangles;  // section-wide vertex indices
};

struct SectionGeometry {
    std::vector<IrVertex> vertices;   // one per section vertex
    std::vector<Vec3f> incident;      // one per vertex with an incident-light stream, else empty
    std::vector<DecodedPart> parts;   // in section order
};


// The section's vertices (positions packed when the compression says so,
// then moved by the transform, or scaled without one), the per-vertex colours
// when given, and its parts' triangles: a plain list when the strip holds
// three indices per triangle of the block, else strips; triangles naming a
// vertex past the count dropped, the rest wound against their summed vertex
// normals. "a section has no position stream" without a position stream.
platform::Result<SectionGeometry> decode_section_geometry(const GeometryBlock& block, float scale,
                                                          const std::optional<Transform34>& transform,
                                                          std::optional<std::span<const std::uint32_t>> colours,
                                                          const std::optional<SectionCompression>& compression);

// Where the geometry of a map lands: the world model and the symbols its
// faces' sources go to.
struct MeshTarget {
    IrModel& world;
    IrSymbols& symbols;
};

// The tally keys of parts that are not drawn, by part type (empty for drawn types).
std::string_view skipped_part_reason(std::uint16_t type);

// Every drawn part with a material as one face of the world model, its
// vertices numbered in first use, with a geometry source of the kind for
// the owner. Parts of the types left undrawn, and parts without a material,
// count their triangles in the record's skipped faces. Lightmapped owners
// gather their incident light into the lightmap target.
void add_section_meshes(MeshTarget target, const SectionGeometry& geometry, std::span<const ShaderMaterial> materials,
                        bool lightmapped, std::uint32_t lightmap_page, LightmapTarget* lightmap,
                        symbols::SourceKind kind, std::uint32_t owner, BakeStats& report);

// A render model's sections of its highest detail (every region's
// permutations, first seen first; every section when none is named),
// decoded with the placement transform and the model's packing bounds and
// added as unlightmapped prop faces of the owner.
platform::Status add_render_model(const Halo2Caches& caches, std::uint32_t model, const Transform34& transform,
                                  MeshTarget target, std::uint32_t owner, BakeStats& report,
                                  Halo2MaterialSet& materials, TextureContext& textures);

}  // namespace zemt::bake::halo2
