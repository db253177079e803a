#include "zemt-bake/assemble/light_grid_encode.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/level/image.hpp"

namespace zemt::bake {

namespace {

constexpr const char* kLogTarget = "zemt_bake::ir";

Vec3 to_vec3(const Vec3f& v) { return Vec3{v[0], v[1], v[2]}; }

// v clamped to [0, 1]; a NaN becomes 0.
float clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// An RGBA image of w x h texels, every byte 0.
RgbaImage blank(std::uint32_t w, std::uint32_t h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    return img;
}

void put(RgbaImage& img, std::size_t texel, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = img.pixels.data() + texel * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

// The PNG of each image, encoded side by side on the pool; nothing when any
// of them cannot be made. Each image is released once it is encoded.
std::optional<std::vector<Image>> encode_all(std::vector<RgbaImage>& images) {
    auto files = platform::pool::try_map<Image>(images.size(), [&](std::size_t i) {
        auto png = encode_image_payload(images[i]);
        images[i] = {};
        return png;
    });
    if (!files) return std::nullopt;
    return std::move(*files);
}

float luminance(const Vec3f& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

constexpr std::array<Vec3f, 6> kFaceAxes = {Vec3f{1, 0, 0},  Vec3f{-1, 0, 0}, Vec3f{0, 1, 0},
                                            Vec3f{0, -1, 0}, Vec3f{0, 0, 1},  Vec3f{0, 0, -1}};

}  // namespace

bool light_grid_within_reader_cap(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) {
    const std::uint64_t rows = static_cast<std::uint64_t>(ny) * nz;
    return nx <= kImageSideCap && rows <= kImageSideCap;
}

std::uint8_t light_byte(float v, LightmapEncoding encoding) {
    if (encoding == LightmapEncoding::Gamma8) {
        return platform::saturating_cast<std::uint8_t>(std::round(clamp01(v) * 255.0f));
    }
    return bc::linear_to_srgb8(v);
}

namespace {

// Whether the grid has images to make: within the reader's cap (logged when
// not) and with cells.
bool grid_has_images(const std::array<std::uint32_t, 3>& dims) {
    const auto [nx, ny, nz] = dims;
    if (!light_grid_within_reader_cap(nx, ny, nz)) {
        platform::log::error(kLogTarget, "a {}x{}x{} light grid is past what a reader accepts: the level goes without one",
                             nx, ny, nz);
        return false;
    }
    // A grid without cells has no images to make.
    return nx != 0 && ny != 0 && nz != 0;
}

// The grid of the three filled images.
std::optional<LightGrid> grid_of_images(const Vec3f& origin, const Vec3f& step, const std::array<std::uint32_t, 3>& dims,
                                        RgbaImage ambient, RgbaImage directional, RgbaImage direction) {
    const auto [nx, ny, nz] = dims;
    std::vector<RgbaImage> images;
    images.push_back(std::move(ambient));
    images.push_back(std::move(directional));
    images.push_back(std::move(direction));
    auto files = encode_all(images);
    if (!files) return std::nullopt;
    LightGrid grid;
    grid.ambient = std::move((*files)[0]);
    grid.directional = std::move((*files)[1]);
    grid.direction = std::move((*files)[2]);
    grid.origin = to_vec3(origin);
    grid.step = to_vec3(step);
    grid.dims = GridDims{nx, ny, nz};
    grid.kind = LightGridKind::AmbientDirectional;
    grid.encoding = LightmapEncoding::LinearHdr;
    grid.gain = 1.0f;
    return grid;
}

}  // namespace

std::uint8_t light_grid_direction_byte(float d) {
    float v = (d * 0.5f + 0.5f) * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v > 255.0f) v = 255.0f;
    return static_cast<std::uint8_t>(v);  // truncates toward zero
}

std::optional<LightGrid> encode_light_grid(const Vec3f& origin, const Vec3f& step,
                                           const std::array<std::uint32_t, 3>& dims,
                                           const LightGridSampler& sampler) {
    if (!grid_has_images(dims)) return std::nullopt;
    const auto [nx, ny, nz] = dims;
    const std::uint32_t height = ny * nz;  // within the cap, so no wrap
    RgbaImage ambient = blank(nx, height);
    RgbaImage directional = blank(nx, height);
    RgbaImage direction = blank(nx, height);
    std::size_t texel = 0;
    for (std::uint32_t z = 0; z < nz; ++z)
        for (std::uint32_t y = 0; y < ny; ++y)
            for (std::uint32_t x = 0; x < nx; ++x, ++texel) {
                const LightGridSample s = sampler(x, y, z);
                put(ambient, texel, s.ambient[0], s.ambient[1], s.ambient[2]);
                put(directional, texel, s.directional[0], s.directional[1], s.directional[2]);
                put(direction, texel, light_grid_direction_byte(s.direction[0]),
                    light_grid_direction_byte(s.direction[1]), light_grid_direction_byte(s.direction[2]));
            }
    return grid_of_images(origin, step, dims, std::move(ambient), std::move(directional), std::move(direction));
}

std::optional<LightGrid> encode_light_grid_rows(const Vec3f& origin, const Vec3f& step,
                                                const std::array<std::uint32_t, 3>& dims,
                                                const LightGridRowFill& fill) {
    if (!grid_has_images(dims)) return std::nullopt;
    const auto [nx, ny, nz] = dims;
    const std::uint32_t height = ny * nz;  // within the cap, so no wrap
    RgbaImage ambient = blank(nx, height);
    RgbaImage directional = blank(nx, height);
    RgbaImage direction = blank(nx, height);
    const std::size_t row_bytes = std::size_t{nx} * 4;
    // Rows of about 16 K texels a task.
    const std::size_t grain = std::max<std::size_t>(1, 16384 / nx);
    platform::pool::for_each(
        height,
        [&](std::size_t row) {
            const std::size_t at = row * row_bytes;
            fill(static_cast<std::uint32_t>(row % ny), static_cast<std::uint32_t>(row / ny),
                 {ambient.pixels.data() + at, row_bytes}, {directional.pixels.data() + at, row_bytes},
                 {direction.pixels.data() + at, row_bytes});
        },
        grain);
    return grid_of_images(origin, step, dims, std::move(ambient), std::move(directional), std::move(direction));
}

LightGridSampler ambient_cube_sampler(const IrLightGrid& grid, float scale) {
    return [&grid, scale](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        const std::uint64_t nx = grid.dims[0], ny = grid.dims[1];
        const std::uint64_t index = platform::sat_add(x, platform::sat_mul(nx, platform::sat_add(y, platform::sat_mul(ny, z))));
        LightGridSample s;
        s.direction = kFaceAxes[0];
        std::array<Vec3f, 6> c{};
        for (std::size_t f = 0; f < 6; ++f) {
            if (index >= grid.faces[f].size()) return s;
            c[f] = grid.faces[f][static_cast<std::size_t>(index)];
        }
        Vec3f mean{};
        for (int ch = 0; ch < 3; ++ch)
            mean[ch] = (c[0][ch] + c[1][ch] + c[2][ch] + c[3][ch] + c[4][ch] + c[5][ch]) / 6.0f;
        std::size_t dominant = 0;
        float best = luminance(c[0]);
        for (std::size_t f = 1; f < 6; ++f) {
            const float l = luminance(c[f]);
            if (l > best) {
                best = l;
                dominant = f;
            }
        }
        for (int ch = 0; ch < 3; ++ch) {
            s.ambient[ch] = light_byte(clamp01(mean[ch] * scale), grid.encoding);
            const float above = std::max(c[dominant][ch] - mean[ch], 0.0f);
            s.directional[ch] = light_byte(clamp01(above * scale), grid.encoding);
        }
        s.direction = kFaceAxes[dominant];
        return s;
    };
}

std::optional<LightGrid> encode_lighting(const IrLightGrid& grid) {
    const auto [nx, ny, nz] = grid.dims;
    const std::uint64_t n = platform::sat_mul(platform::sat_mul(nx, ny), nz);
    if (n == 0) return std::nullopt;
    for (const auto& face : grid.faces)
        if (face.size() != n) return std::nullopt;

    float k = 0.0f;
    for (const auto& face : grid.faces)
        for (const Vec3f& c : face)
            for (float v : c)
                if (v > k) k = v;  // a NaN never wins
    const float gain = std::max(k, 1.0f);
    const float s = 1.0f / gain;

    std::optional<LightGrid> out = encode_light_grid(grid.origin, grid.step, grid.dims, ambient_cube_sampler(grid, s));
    if (!out) return std::nullopt;

    // n cells of nx columns each: the rows are n / nx (the layout above).
    const auto rows = static_cast<std::uint32_t>(n / nx);
    std::vector<RgbaImage> images;
    for (std::size_t f = 0; f < 6; ++f) {
        RgbaImage img = blank(nx, rows);
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3f& c = grid.faces[f][i];
            put(img, i, light_byte(clamp01(c[0] * s), grid.encoding), light_byte(clamp01(c[1] * s), grid.encoding),
                light_byte(clamp01(c[2] * s), grid.encoding));
        }
        images.push_back(std::move(img));
    }
    const bool sun = grid.sun_visibility.size() == n;
    if (sun) {
        RgbaImage img = blank(nx, rows);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t v = light_byte(grid.sun_visibility[i], LightmapEncoding::Gamma8);
            put(img, i, v, v, v);
        }
        images.push_back(std::move(img));
    }
    auto files = encode_all(images);
    if (!files) return std::nullopt;
    std::array<Image, 6> faces;
    for (std::size_t f = 0; f < 6; ++f) faces[f] = std::move((*files)[f]);
    if (sun) out->sun_visibility = std::move((*files)[6]);
    out->faces = std::move(faces);
    out->kind = LightGridKind::AmbientCube;
    out->encoding = grid.encoding;
    out->gain = gain;
    return out;
}

}  // namespace zemt::bake
