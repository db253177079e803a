#pragma once
// The Halo 2 sky: a small model (cloud layers blending over one another,
// additive layers) that the scenario's sky tag names, rendered once from its
// own origin, which stands for the level's centre, into a float cube map.
//
// Reading: every drawn part of the model's sections with its triangles,
// texture coordinates, up to three texture layers (colour, detail, mask)
// chosen by the shader's template, a tint and a blend mode. The read stops
// past 60,000 triangles; problems with one section or part are notes.
//
// Rendering: each texel casts a ray from the origin through its centre;
// every part it hits adds one layer, blended in part order, and the sRGB
// colour is decoded to linear light. Each part's triangles are listed per
// tile of a 32 x 32 grid on each face (a triangle that reaches behind a
// face's plane in one list of that face kept once); the rows of the faces
// render on the pool, each row by one task.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::halo2 {

// The most triangles a sky model is read with.
inline constexpr std::uint64_t kSkyTriangleLimit = 60000;
// Tiles across one face of the cube.
inline constexpr std::uint32_t kSkyTiles = 32;
inline constexpr std::uint32_t kSkyTilesPerFace = kSkyTiles * kSkyTiles;

using SkyVec3 = std::array<float, 3>;
using SkyVec2 = std::array<float, 2>;

// One texture layer of a sky part: RGBA8 texels, rows one after another;
// the interpolated texture coordinate is multiplied by the scale before the
// layer is sampled. A layer without its width x height texels samples as
// transparent black.
struct SkyLayer {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SkyVec2 scale{1.0f, 1.0f};
};

// One drawn part: its vertices in the cube's frame (+Y up) with their
// texture coordinates, three vertex indices per triangle, its layers, the
// tint of the colour layer, and whether it adds to what lies behind it
// (else it blends over it by its alpha). A part read from a sky model holds
// the vertices its triangles use, in the order first used.
struct SkyPart {
    std::vector<SkyVec3> positions;
    std::vector<SkyVec2> texcoords;  // one per vertex
    std::vector<std::uint32_t> triangles;
    SkyLayer colour;
    std::optional<SkyLayer> detail;  // multiplies the colour by twice its own
    std::optional<SkyLayer> mask;    // multiplies the alpha
    SkyVec3 tint{1.0f, 1.0f, 1.0f};
    bool additive = false;
};

// The sky tag's model rendered into faces of `size` texels; the notes and
// sky shader names of the read go to the report.
platform::Result<CubeFaces> render_halo2_sky(const Halo2Caches& caches, std::uint32_t sky, std::uint32_t size,
                                             BakeStats& report);

// The drawn parts of the render model, possibly none (when the triangle
// limit ended the read), with their bitmaps loaded through a texture
// context of this call alone.
platform::Result<std::vector<SkyPart>> read_sky_parts(const Halo2Caches& caches, std::uint32_t model,
                                                      BakeStats& report);

// ---- Rendering ----

// The per-tile lists of every part on every face, ascending triangle
// numbers in each. Held compactly, with the same lists: a triangle listed
// in every tile of a face is held once for the face, and one whose tiles
// span more than two columns once for each row of tiles it spans, with its
// columns.
class SkyBins {
public:
    // The triangles tested for a texel of the tile, in ascending order.
    template <typename F>
    void for_each_listed(std::size_t part, std::uint32_t face, std::uint32_t tile, F&& fn) const {
        const FaceBins& f = parts_[part][face];
        const std::uint32_t column = tile % kSkyTiles, row = tile / kSkyTiles;
        const std::uint32_t* a = f.items.data() + f.offsets[tile];
        const std::uint32_t* const a_end = f.items.data() + f.offsets[tile + 1];
        const std::uint32_t* b = f.every_tile.data();
        const std::uint32_t* const b_end = b + f.every_tile.size();
        const WideBox* c = f.wide.data() + f.wide_offsets[row];
        const WideBox* const c_end = f.wide.data() + f.wide_offsets[row + 1];
        const auto next_wide = [&] {
            while (c != c_end && (column < c->first || column > c->last)) ++c;
        };
        next_wide();
        constexpr std::uint32_t kEnd = 0xFFFFFFFF;  // above every triangle number
        for (;;) {
            // Most texels see only the face's every-tile triangles: once the
            // other two lists are done they follow in a plain loop.
            if (a == a_end && c == c_end) {
                for (; b != b_end; ++b) fn(*b);
                return;
            }
            const std::uint32_t x = a != a_end ? *a : kEnd;
            const std::uint32_t y = b != b_end ? *b : kEnd;
            const std::uint32_t z = c != c_end ? c->triangle : kEnd;
            std::uint32_t k;
            if (x < y && x < z) {
                k = x, ++a;
            } else if (y < z) {
                k = y, ++b;
            } else {
                k = z, ++c, next_wide();
            }
            fn(k);
        }
    }
    std::vector<std::uint32_t> listed(std::size_t part, std::uint32_t face, std::uint32_t tile) const;
    // How many for_each_listed gives, without giving them.
    std::uint64_t listed_count(std::size_t part, std::uint32_t face, std::uint32_t tile) const;
    // Numbers held, over every part and face.
    std::uint64_t entries() const;

private:
    friend SkyBins bin_sky_parts(std::span<const SkyPart> parts);
    struct WideBox {
        std::uint32_t triangle = 0;
        std::uint32_t first = 0;  // its columns
        std::uint32_t last = 0;
    };
    struct FaceBins {
        std::vector<std::uint32_t> offsets;  // kSkyTilesPerFace + 1, into items
        std::vector<std::uint32_t> items;
        std::vector<std::uint32_t> wide_offsets;  // kSkyTiles + 1, into wide
        std::vector<WideBox> wide;
        std::vector<std::uint32_t> every_tile;
    };
    std::vector<std::array<FaceBins, kCubeFaceCount>> parts_;
};

SkyBins bin_sky_parts(std::span<const SkyPart> parts);

// The tile (0 to 31) of a face coordinate in [-1, 1], and of a texel.
std::uint32_t sky_tile(float x);
inline std::uint32_t sky_tile_number(float s, float t) { return sky_tile(t) * kSkyTiles + sky_tile(s); }

// The face coordinates of texel (column, row) and its unit ray direction.
struct SkyTexelRay {
    float s = 0.0f;
    float t = 0.0f;
    SkyVec3 direction{};
};
SkyTexelRay sky_texel_ray(std::uint32_t face, std::uint32_t size, std::uint32_t column, std::uint32_t row);

// Whether the point lies in front of the face, and its face coordinates.
struct SkyFacePoint {
    bool in_front = false;
    float s = 0.0f;
    float t = 0.0f;
};
SkyFacePoint sky_face_point(std::uint32_t face, const SkyVec3& p);

// Ray from the origin along d against triangle (pa, pb, pc): the hit's
// distance and barycentric u, v, or none.
struct SkyHit {
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};
std::optional<SkyHit> sky_ray_triangle(const SkyVec3& d, const SkyVec3& pa, const SkyVec3& pb, const SkyVec3& pc);

// The bilinear sample (R, G, B, A in 0..1) of a layer at (u, v), the
// coordinate wrapped into [0, 1) after the layer's scale.
std::array<float, 4> sample_sky_layer(const SkyLayer& layer, float u, float v);

// A part's colour and alpha (clamped to [0, 1]) at a texture coordinate.
struct SkySample {
    SkyVec3 colour{};
    float alpha = 0.0f;
};
SkySample shade_sky_part(const SkyPart& part, const SkyVec2& uv);
// One layer blended into the accumulated colour.
void blend_sky_sample(SkyVec3& accumulated, const SkySample& sample, bool additive);
// An sRGB value in [0, 1] (clamped first) as linear light.
float sky_srgb_to_linear(float v);

// The parts rendered into a cube of `size` texels a face.
platform::Result<CubeFaces> render_sky_cube(std::span<const SkyPart> parts, std::uint32_t size);

// Every texel of the render tests the triangles its tile lists, so a model of
// many triangles over one another costs texels times layers. The ray tests a
// render of `size` texels a side takes, as the bins list them (each tile's
// list times its share of the face's texels).
std::uint64_t sky_render_tests(const SkyBins& bins, std::size_t parts, std::uint32_t size);
// The most ray tests a sky render takes (a real dome takes a few dozen per
// texel at the largest size, far below): past it the sky is drawn at half the
// size, down to kSkyDrawnMin, and left out past that too.
inline constexpr std::uint64_t kSkyRenderTests = std::uint64_t{1} << 30;
inline constexpr std::uint32_t kSkyDrawnMin = 64;
// render_sky_cube at `size`, or at the largest half, quarter... of it within
// kSkyRenderTests, with a note in the report when it is smaller.
platform::Result<CubeFaces> render_sky_within(std::span<const SkyPart> parts, std::uint32_t size, BakeStats& report);

}  // namespace zemt::bake::halo2
