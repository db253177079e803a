// Float cube maps: builders, resampling, lookup, mean, SH9, halving, the
// prefiltered chain as a BC6H cube, and the strip picture.

#include "platform/saturating.hpp"
#include "zemt-bake/image/cubemap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/publish.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake {

namespace {

using Vec = std::array<float, 3>;

std::uint64_t face_floats(std::uint32_t size) { return std::uint64_t{size} * size * 3; }

float texel_centre(std::uint32_t i, std::uint32_t n) {
    return (static_cast<float>(i) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f;
}

Vec normalised(Vec v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / len, v[1] / len, v[2] / len};
}

float dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(Vec a, Vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// floor(v) as an integer, saturating at the 32-bit limits, NaN as 0.
std::int64_t floor_to_int(float v) {
    return platform::saturating_cast<std::int32_t>(std::floor(v));
}

// Fills every texel of `out` from fn(face, direction of the texel centre,
// normalised); faces and rows on the pool.
template <typename F>
void fill_cube(CubeFaces& out, F&& fn) {
    const std::uint32_t n = out.size;
    platform::pool::for_each(std::size_t{6} * n, [&](std::size_t job) {
        const auto face = static_cast<std::uint32_t>(job / n);
        const auto r = static_cast<std::uint32_t>(job % n);
        float* row = out.faces[face].data() + static_cast<std::size_t>(r) * n * 3;
        const float t = texel_centre(r, n);
        for (std::uint32_t c = 0; c < n; ++c) {
            const Vec d = normalised(cube_face_direction(face, texel_centre(c, n), t));
            const Vec v = fn(d);
            std::memcpy(row + static_cast<std::size_t>(c) * 3, v.data(), sizeof v);
        }
    });
}

}  // namespace

platform::Result<CubeFaces> cube_from_float_faces(std::array<std::vector<float>, 6> faces, std::uint32_t size) {
    const std::uint64_t want = face_floats(size);
    for (const auto& f : faces)
        if (f.size() != want) return platform::failf("a cube face has {} floats, not {}", f.size(), want);
    CubeFaces cube;
    cube.size = size;
    cube.faces = std::move(faces);
    return cube;
}

platform::Result<CubeFaces> cube_from_rgba8_faces(std::array<std::span<const std::uint8_t>, 6> faces,
                                                  std::uint32_t size) {
    // The 256 linear values of the sRGB bytes.
    std::array<float, 256> linear{};
    for (int i = 0; i < 256; ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        linear[static_cast<std::size_t>(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    const std::uint64_t want = std::uint64_t{size} * size * 4;
    std::array<std::vector<float>, 6> out;
    for (std::size_t f = 0; f < 6; ++f) {
        if (faces[f].size() != want) return platform::failf("a cube face has {} bytes, not {}", faces[f].size(), want);
        const std::size_t texels = faces[f].size() / 4;
        out[f].resize(texels * 3);
        for (std::size_t i = 0; i < texels; ++i)
            for (int c = 0; c < 3; ++c) out[f][3 * i + static_cast<std::size_t>(c)] = linear[faces[f][4 * i + static_cast<std::size_t>(c)]];
    }
    return cube_from_float_faces(std::move(out), size);
}

CubeFaces empty_cube(std::uint32_t size) {
    CubeFaces cube;
    cube.size = size;
    for (auto& f : cube.faces) f.assign(face_floats(size), 0.0f);
    return cube;
}

std::array<float, 3> sample_cube(const CubeFaces& cube, std::array<float, 3> direction) {
    const std::uint32_t n = cube.size;
    if (n == 0) return {0.0f, 0.0f, 0.0f};
    const CubeFacePoint p = cube_face_point(direction);
    const float nf = static_cast<float>(n);
    const float px = nf * (p.s * 0.5f + 0.5f) - 0.5f;
    const float py = nf * (p.t * 0.5f + 0.5f) - 0.5f;
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    const std::int64_t x0 = floor_to_int(px), y0 = floor_to_int(py);
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    const auto cx = [&](std::int64_t x) { return static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, last)); };
    const std::size_t c0 = cx(x0), c1 = cx(x0 + 1), r0 = cx(y0), r1 = cx(y0 + 1);
    const float* face = cube.faces[p.face].data();
    const auto at = [&](std::size_t c, std::size_t r) { return face + (r * n + c) * 3; };
    const float* t00 = at(c0, r0);
    const float* t10 = at(c1, r0);
    const float* t01 = at(c0, r1);
    const float* t11 = at(c1, r1);
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    Vec out;
    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(c)] = t00[c] * w00 + t10[c] * w10 + t01[c] * w01 + t11[c] * w11;
    return out;
}

CubeFaces render_cube(const CubeFaces& source, std::uint32_t size) {
    CubeFaces out = empty_cube(size);
    fill_cube(out, [&](Vec d) { return sample_cube(source, d); });
    return out;
}

std::array<float, 3> mean_point(const CubeFaces& cube) {
    double sum[3] = {0, 0, 0};
    std::uint64_t texels = 0;
    for (const auto& f : cube.faces) {
        for (std::size_t i = 0; i + 2 < f.size(); i += 3)
            for (int c = 0; c < 3; ++c) sum[c] += f[i + static_cast<std::size_t>(c)];
        texels += f.size() / 3;
    }
    if (texels == 0) return {0.0f, 0.0f, 0.0f};
    const double n = static_cast<double>(texels);
    return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
}

std::array<float, 27> cube_sh9(const CubeFaces& cube) {
    const std::uint32_t n = cube.size;
    double coef[27] = {};
    double total = 0.0;
    const double texel_area = 4.0 / (static_cast<double>(n) * n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r) {
            const float t = texel_centre(r, n);
            for (std::uint32_t c = 0; c < n; ++c) {
                const float s = texel_centre(c, n);
                const double w = texel_area / std::pow(1.0 + double{s} * s + double{t} * t, 1.5);
                const Vec d = normalised(cube_face_direction(f, s, t));
                const double x = d[0], y = d[1], z = d[2];
                const double basis[9] = {0.282095,
                                         0.488603 * y,
                                         0.488603 * z,
                                         0.488603 * x,
                                         1.092548 * x * y,
                                         1.092548 * y * z,
                                         0.315392 * (3 * z * z - 1),
                                         1.092548 * x * z,
                                         0.546274 * (x * x - y * y)};
                const float* texel = cube.faces[f].data() + (static_cast<std::size_t>(r) * n + c) * 3;
                for (int k = 0; k < 9; ++k)
                    for (int ch = 0; ch < 3; ++ch) coef[3 * k + ch] += texel[ch] * basis[k] * w;
                total += w;
            }
        }
    std::array<float, 27> out{};
    if (total > 0.0) {
        const double scale = 12.566371 / total;
        for (int i = 0; i < 27; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(coef[i] * scale);
    }
    return out;
}

CubeFaces shrink_cube(const CubeFaces& cube, std::uint32_t limit) {
    CubeFaces out = cube;
    if (limit == 0) return out;
    while (out.size > limit) out = render_cube(out, out.size / 2);
    return out;
}

std::size_t nearest_pyramid_entry(std::span<const std::uint32_t> sizes, std::uint64_t want) {
    std::size_t pick = 0;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::uint64_t s = sizes[k];
        const std::uint64_t diff = s > want ? s - want : want - s;
        if (diff < best) best = diff, pick = k;
    }
    return pick;
}

std::vector<CubeFaces> prefilter_cube_levels(const CubeFaces& cube, std::uint32_t levels, std::uint32_t samples) {
    std::vector<CubeFaces> out;
    if (levels == 0) return out;
    out.push_back(cube);
    if (levels == 1) return out;
    // The box pyramid down to 1 x 1, each entry rendered from the one before.
    std::vector<CubeFaces> pyramid{cube};
    while (pyramid.back().size >= 2) pyramid.push_back(render_cube(pyramid.back(), pyramid.back().size / 2));
    std::vector<std::uint32_t> sizes;
    for (const auto& p : pyramid) sizes.push_back(p.size);
    for (std::uint32_t j = 1; j < levels; ++j) {
        const std::uint32_t size = bc::mip_extent(cube.size, j);
        const float roughness = static_cast<float>(j) / static_cast<float>(levels - 1);
        const CubeFaces& source = pyramid[nearest_pyramid_entry(sizes, std::uint64_t{size} * 2)];
        // The lobe's samples in the tangent frame: (sin t cos p, sin t sin p, cos t).
        const float alpha = std::max(roughness * roughness, 0.001f);
        std::vector<Vec> lobe(samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const float phi = 6.2831855f * (static_cast<float>(i) + 0.5f) / static_cast<float>(samples);
            std::uint32_t rev = i;
            rev = (rev << 16) | (rev >> 16);
            rev = ((rev & 0x00FF00FFu) << 8) | ((rev & 0xFF00FF00u) >> 8);
            rev = ((rev & 0x0F0F0F0Fu) << 4) | ((rev & 0xF0F0F0F0u) >> 4);
            rev = ((rev & 0x33333333u) << 2) | ((rev & 0xCCCCCCCCu) >> 2);
            rev = ((rev & 0x55555555u) << 1) | ((rev & 0xAAAAAAAAu) >> 1);
            const float xi = static_cast<float>(rev) * 2.3283064e-10f;  // 2^-32
            const float cos_t = std::sqrt(std::max((1.0f - xi) / ((alpha * alpha - 1.0f) * xi + 1.0f), 0.0f));
            const float sin_t = std::sqrt(std::max(1.0f - cos_t * cos_t, 0.0f));
            lobe[i] = {sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t};
        }
        CubeFaces level = empty_cube(size);
        fill_cube(level, [&](Vec n) {
            const Vec up = std::fabs(n[2]) < 0.999f ? Vec{0.0f, 0.0f, 1.0f} : Vec{1.0f, 0.0f, 0.0f};
            Vec t = cross(up, n);
            const float len = std::sqrt(dot(t, t));
            if (len > 0.0f && std::isfinite(len)) {
                t = {t[0] / len, t[1] / len, t[2] / len};
            } else {
                t = {0.0f, 0.0f, 0.0f};
            }
            const Vec b = cross(n, t);
            Vec sum{0.0f, 0.0f, 0.0f};
            float weight = 0.0f;
            for (const Vec& l : lobe) {
                const Vec h = normalised({t[0] * l[0] + b[0] * l[1] + n[0] * l[2], t[1] * l[0] + b[1] * l[1] + n[1] * l[2],
                                          t[2] * l[0] + b[2] * l[1] + n[2] * l[2]});
                const float nh2 = 2.0f * dot(n, h);
                const Vec dir = normalised({nh2 * h[0] - n[0], nh2 * h[1] - n[1], nh2 * h[2] - n[2]});
                const float nl = dot(n, dir);
                if (!(nl > 0.0f)) continue;
                const Vec c = sample_cube(source, dir);
                for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)] * nl;
                weight += nl;
            }
            if (weight > 0.0f) return Vec{sum[0] / weight, sum[1] / weight, sum[2] / weight};
            return sample_cube(source, n);
        });
        out.push_back(std::move(level));
    }
    return out;
}

platform::Result<Image> cube_levels_image(std::span<const CubeFaces> levels) {
    if (levels.empty()) return platform::fail("a cubemap needs at least one level");
    const std::uint32_t size0 = levels[0].size;
    if (size0 == 0) return platform::fail("a cubemap of size 0 has no texels to encode");
    if (levels.size() > std::numeric_limits<std::uint8_t>::max())
        return platform::failf("a cubemap of {} levels has more than an image can count", levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::uint32_t want = bc::mip_extent(size0, static_cast<std::uint32_t>(i));
        if (levels[i].size != want) return platform::failf("level {} is {} where {} was expected", i, levels[i].size, want);
    }
    auto faces = platform::pool::map<std::vector<std::uint8_t>>(levels.size() * 6, [&](std::size_t k) {
        const CubeFaces& level = levels[k / 6];
        return encode_bc6h(level.faces[k % 6], level.size, level.size);
    });
    Image img;
    img.width = size0;
    img.height = size0;
    img.encoding = ImageEncoding::Bc6h;
    img.color = ColorSpace::Linear;
    img.mips = static_cast<std::uint8_t>(levels.size());
    img.layers = 6;
    std::size_t total = 0;
    for (const auto& f : faces) total += f.size();
    img.bytes.resize(total);
    std::size_t at = 0;
    for (const auto& f : faces) {
        std::memcpy(img.bytes.data() + at, f.data(), f.size());
        at += f.size();
    }
    return img;
}

platform::Result<Image> cube_mip_images(const CubeFaces& cube, std::uint32_t samples) {
    const auto levels = static_cast<std::uint32_t>(std::bit_width(std::max(cube.size, 1u)));
    const auto chain = prefilter_cube_levels(cube, levels, samples);
    return cube_levels_image(chain);
}

platform::Status cube_strip_image(const CubeFaces& cube, const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool png = ext == ".png";
    if (!png && ext != ".jpg" && ext != ".jpeg")
        return platform::failf("the sky strip {} names no image format this build writes (.png, .jpg or .jpeg)",
                               path.string());
    const std::uint32_t n = cube.size;
    const std::uint64_t width = std::uint64_t{n} * 6;
    if (width > std::numeric_limits<std::uint32_t>::max())
        return platform::failf("a sky strip of {} x {} texels is too wide", width, n);
    RgbaImage strip;
    strip.width = static_cast<std::uint32_t>(width);
    strip.height = n;
    strip.pixels.assign(width * n * 4, 255);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < n; ++r)
            for (std::uint32_t c = 0; c < n; ++c) {
                const float* t = cube.faces[f].data() + (static_cast<std::size_t>(r) * n + c) * 3;
                std::uint8_t* p = strip.pixels.data() + ((static_cast<std::size_t>(r) * width) + f * n + c) * 4;
                for (int k = 0; k < 3; ++k) {
                    const float v = t[k] > 0.0f ? t[k] : 0.0f;  // NaN and negatives as 0
                    p[k] = platform::saturating_cast<std::uint8_t>(std::round(std::min(std::pow(v, 0.45454544f), 1.0f) * 255.0f));
                }
            }
    ZEMT_TRY(const Image file, png ? encode_image_payload(strip) : encode_jpeg(strip));
    return platform::publish_file(path, [&](const std::filesystem::path& temp) -> platform::Status {
        ZEMT_TRY(auto out, platform::File::open(temp, platform::Access::Truncate));
        ZEMT_TRY_VOID(out.write_all_at(0, file.bytes));
        return {};
    });
}

}  // namespace zemt::bake
