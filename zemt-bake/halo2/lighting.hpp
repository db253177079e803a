#pragma once
// Halo 2 baked lighting and the sun. A map's lightmap tag names one bitmap
// tag; each of its bitmaps is one lightmap page (colour only), which
// clusters and instances name by bitmap index. The direction light arrives
// from is stored per vertex instead, as an incident-light vector: while the
// geometry is added it is gathered per page into a texel map of directions
// in each vertex's tangent frame (and into samples of the brightest
// directions for the sun), and once all geometry is in, every touched page
// gets its directional plane and its colour rescaled for it. The sun comes
// from the sky tag's lights, or from those samples when the sky has none
// above the horizon.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

// The lightmap pages of one map, in the order first asked for, the tag index
// of the lightmap's bitmap tag, and every bitmap index's outcome
// (lightmapped, page index).
// A page read ahead of being asked for: the page, or the note its failure
// makes (or neither).
struct LightmapPageRead {
    std::optional<IrLightmapPage> page;
    std::optional<std::string> note;
};

struct LightmapContext {
    std::vector<IrLightmapPage> pages;
    std::optional<std::uint32_t> bitmap;
    std::map<std::int16_t, std::pair<bool, std::uint32_t>> memo;
    std::map<std::int16_t, LightmapPageRead> read_ahead;  // not yet asked for
};

// The page of bitmap index b, made the first time it is asked for: (false, 0)
// for a negative index (not remembered), without a lightmap bitmap, or when
// the bitmap cannot be read or decoded; only a failure to cut its levels is
// noted ("lightmap page {b}: {error}").
std::pair<bool, std::uint32_t> lightmap_page_for_bitmap(LightmapContext& ctx, const Halo2Caches& caches,
                                                        std::int16_t b, BakeStats& report);

// Reads the pages of the bitmap indices given (those not asked for yet) on
// the pool, for lightmap_page_for_bitmap to take in place of reading them:
// what it then gives and notes, and in which order, is as without.
void read_lightmap_pages_ahead(LightmapContext& ctx, const Halo2Caches& caches, std::span<const std::int16_t> bitmaps);

// A direction light arrives from (unit, game axes) and the brightness of
// the page texel under its vertex.
struct IncidentSample {
    Vec3f direction{};
    float brightness = 0.0f;
    bool operator==(const IncidentSample&) const = default;
};

// One triangle to paint into a page's texel map: its lightmap corners and
// the tangent-space direction at each.
struct IncidentTriangle {
    std::array<std::array<float, 2>, 3> uv{};
    std::array<Rgbf, 3> values{};
};

// The triangles of one page in the order they came, painted when the pages
// are finished, and the page's size when they began.
struct IncidentPage {
    std::size_t width = 0, height = 0;
    std::vector<IncidentTriangle> triangles;
};

// The incident light gathered for one map: the sun samples, per page (in
// page order) the triangles whose tangent-space directions make its texel
// map, the vertices sampled (once per vertex and call) and the triangle
// corners of parts whose section had no incident-light stream.
struct IncidentLightStore {
    std::vector<IncidentSample> samples;
    std::map<std::uint32_t, IncidentPage> maps;
    std::uint64_t vertices = 0;
    std::uint64_t corners_without_stream = 0;
};

// Where a lightmapped part's incident light goes.
struct LightmapTarget {
    IncidentLightStore& store;
    const std::vector<IrLightmapPage>& pages;
};

// A sample needs an incident vector at least this long and a page texel at
// least this bright.
inline constexpr float kSampleLength = 0.85f;
inline constexpr float kSampleBrightness = 0.2f;

// Gathers one part's incident light on page p: per triangle corner the
// incident vector in the vertex's tangent frame, to be painted into the
// page's texel map, and a sun sample for each vertex of the call whose vector is
// long enough over a bright enough texel. Every triangle index is below the
// vertex count.
void accumulate_incident_light(IncidentLightStore& store, std::uint32_t p, const std::vector<IrLightmapPage>& pages,
                               std::span<const IrVertex> vertices, std::span<const Vec3f> incident,
                               std::span<const Triangle> triangles);

// The encoded direction bytes and the colour scale of one texel with colour
// (r, g, b) and interpolated tangent-space direction d; a texel without
// colour or direction (also one with a component that is not finite) keeps
// its colour and the neutral bytes.
struct TexelDirection {
    std::array<std::uint8_t, 3> encoded{128, 128, 128};
    std::optional<float> scale;  // each channel becomes min(channel * scale, 1)
    bool operator==(const TexelDirection&) const = default;
};
TexelDirection texel_direction(const Rgbf& colour, const Vec3f& d);

// Every page with a texel map: its triangles painted in order (bands of
// rows on the pool, each band painting its rows of every triangle in
// order), the map grown two texel rings, its covered texels given their
// direction (three times over, one per colour channel) and their colour
// rescaled, the plane becoming the page's l1 plane; then one summary note.
// The store is emptied.
void finish_lightmap_pages(IncidentLightStore& store, std::vector<IrLightmapPage>& pages, BakeStats& report);

// One light of the sky tag: its direction (game axes), colour and power.
struct SkyLight {
    Vec3f direction{};
    Vec3f colour{1.0f, 1.0f, 1.0f};
    float power = 0.0f;
    std::uint32_t flags = 0;
    bool operator==(const SkyLight&) const = default;
};

// The sky tag's lights in block order; none when the block cannot be read.
std::vector<SkyLight> read_sky_lights(TagView sky);

// The sun: the first sky light with power above the horizon, else the
// estimate (in game axes) with the first powered light's colour, or a
// default warm white; none without either. Its direction in level axes.
std::optional<Sun> derive_halo2_sun(std::span<const SkyLight> lights, const std::optional<Vec3f>& estimate,
                                    BakeStats& report);

}  // namespace zemt::bake::halo2
