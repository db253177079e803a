#pragma once
// IW lightmap pages. A page arrives as an ambient and a directional plane
// whose alphas carry the baked light direction, plus an 8-bit sun mask. The
// world surfaces on the page are rasterised into its texel grid to learn
// where the sun lies in each texel's tangent frame; ambient, baked
// directional light and sun then become one linear colour, a per-channel
// L1 direction and a sun byte per texel. A ground index of the lightmapped
// triangles answers, for a point, the lightmap colour of the ground below.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/large_pages.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"

namespace zemt::bake::iw {

using Rgba4f = std::array<float, 4>;

// One decoded page: both planes width x height texels, the mask
// mask_width x mask_height bytes (255 = full sun). raw_direction: the alphas
// hold the direction as signed values (Black Ops) rather than biased.
struct LightmapSource {
    std::vector<Rgba4f> ambient;
    std::vector<Rgba4f> directional;
    std::vector<std::uint8_t> sun_mask;
    bool raw_direction = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t mask_width = 0;
    std::uint64_t mask_height = 0;
};

// One image of a lightmap entry as the zone holds it: its bytes (empty
// without any), its size and its format code.
struct LightmapImage {
    std::span<const std::uint8_t> data;
    std::uint16_t width = 0, height = 0;
    std::uint32_t format = 0;
};

// The page of one lightmap entry: the colour image (format 21, B, G, R, A
// bytes, twice the page's height) split into its upper half as the ambient
// plane and its lower half as the directional plane, texels (R, G, B, A) /
// 255; the sun mask from the one-channel image (format 50) that holds its
// bytes, else fully lit at the page's size. None when the colour image is
// missing, of another format, of odd height or short of its bytes, and
// unless `empty_pages` when it has no width or height.
std::optional<LightmapSource> lightmap_source_of_images(const LightmapImage* colour, const LightmapImage* mask,
                                                        bool empty_pages);

struct PlaneSamples {
    Rgba4f ambient{};
    Rgba4f directional{};
};

// Bilinear samples at (u, v) in 0..1 across the page, edges clamped; a
// plane or mask without texels samples as 0.
PlaneSamples sample_lightmap_planes(const LightmapSource& source, float u, float v);
float sample_sun_mask(const LightmapSource& source, float u, float v);

// The sun direction in each texel's tangent frame (T.L, B.L, N.L), whether a
// triangle (or the dilation) reached the texel, and whether the surface
// there receives the sun.
struct IwLightmapRaster {
    std::vector<Vec3f> dir;
    std::vector<std::uint8_t> covered;
    std::vector<std::uint8_t> sunlit;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Which loops run the raster and the converter: the best this processor
// has (AVX2 when present) or the scalar loops. Both give the same bits.
enum class LightmapKernel { Best, Scalar };

// Rasterises the faces on the page (lightmap mode kLightmapPage) at width x
// height texels: texel centres within 0.75 texel of a triangle are taken,
// later triangles win, then two dilation passes spread the covered texels
// (sunlit by majority, ties lit). receives_sun: one byte per face, 1 past
// its end. sun: the unit direction towards the sun.
IwLightmapRaster rasterize_lightmap_texels(std::span<const IrFace> faces, std::span<const std::uint8_t> receives_sun,
                                           std::int32_t page, std::uint64_t width, std::uint64_t height,
                                           const Vec3f& sun, LightmapKernel kernel = LightmapKernel::Best);

// The page at the raster's size: colour, L1 plane and sun plane. The
// colour is scaled by 2^min(shift, 8).
IrLightmapPage convert_lightmap(const LightmapSource& source, const IwLightmapRaster& raster,
                                const Vec3f& sun_colour, std::uint32_t shift,
                                LightmapKernel kernel = LightmapKernel::Best);

// The texel colour the ground lookups use: ambient plus the directional
// plane weighted as the converter weighs it; no sRGB decode, no overbright.
Rgbf ground_texel_colour(bool raw_direction, const PlaneSamples& s);

// The mean ground colour of the texels whose six colour channels sum to
// 0.02 or more; (0.3, 0.3, 0.3) when none does.
Rgbf page_mean_colour(const LightmapSource& source);

// The page of a lightmap that could not be decoded: one grey texel.
IrLightmapPage grey_fallback_page();

// Trivial, so that a list of them is made without writing it first (the
// builder writes every field of each).
struct GroundTriangle {
    std::array<Vec2f, 3> uv;
    std::array<Vec3f, 3> pos;
    std::uint32_t page;
};

// An allocator whose resize leaves trivial elements unwritten: the ground
// index's triangles are first touched where the pool writes them. Its room
// is large-page memory, so that the tens of MiB of a large map's index
// fault in 2 MiB at a time.
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    UnwrittenAllocator() = default;
    template <class U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(platform::allocate_large_block(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { platform::free_large_block(p, n * sizeof(T), alignof(T)); }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

struct GroundCellHash {
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const noexcept {
        return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.first)) << 32) |
                                          static_cast<std::uint32_t>(c.second));
    }
};

inline constexpr float kGroundCellSize = 128.0f;
inline constexpr std::uint64_t kGroundCellsPerTriangle = 4096;

// The lightmapped world triangles filed by the 128-unit XY cells their
// boxes touch; pages are borrowed.
struct GroundLightmapIndex {
    std::vector<GroundTriangle, UnwrittenAllocator<GroundTriangle>> triangles;
    std::span<const std::optional<LightmapSource>> pages;
    std::unordered_map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>, GroundCellHash> cells;
    Rgbf fallback{0.3f, 0.3f, 0.3f};
};

GroundLightmapIndex build_ground_lightmap_index(std::span<const std::optional<LightmapSource>> pages,
                                                std::span<const IrFace> faces);

struct GroundSample {
    Rgbf colour{};
    float sun = 1.0f;
};

// The highest triangle of the point's cell at most 24 units above it, by
// its lightmap; the fallback with full sun when none.
GroundSample sample_ground_lightmap(const GroundLightmapIndex& index, const Vec3f& point);

}  // namespace zemt::bake::iw
