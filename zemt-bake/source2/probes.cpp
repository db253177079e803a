#include "zemt-bake/source2/probes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/log.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/world.hpp"
#include "zemt-bake/source2/lighting.hpp"
#include "zemt-bake/source2/lights.hpp"

namespace zemt::bake::source2 {

namespace {

// A whole number from a float: truncated, NaN and negatives 0, saturating.
std::uint64_t probes_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// IEEE total order as a signed integer key.
std::int32_t probes_total_order(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

bool probes_covers(const LightProbeVolume& v, const Vec3f& p) {
    for (int a = 0; a < 3; ++a) {
        const float hi = v.min[a] + static_cast<float>(v.counts[a]) * v.voxel_size;
        if (!(v.min[a] <= p[a] && p[a] <= hi)) return false;
    }
    return true;
}

// One face texel of a slice, zeros for an address the slices do not hold.
Vec3f probes_texel(const ProbeVolumes& pv, std::uint64_t slice, std::uint64_t x, std::uint64_t y) {
    if (slice >= pv.slices.size()) return {};
    const ProbeRgbSlice& s = pv.slices[slice];
    if (x >= s.width || y >= s.height) return {};
    const std::size_t at = 3 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(s.width) * static_cast<std::size_t>(y));
    if (at + 2 >= s.texels.size()) return {};
    return {s.texels[at], s.texels[at + 1], s.texels[at + 2]};
}

std::uint8_t probes_shadow_byte(const ProbeVolumes& pv, std::uint64_t slice, std::uint64_t x, std::uint64_t y,
                                std::uint32_t channel) {
    if (slice >= pv.shadow_slices.size()) return 0;
    const ProbeRgbaSlice& s = pv.shadow_slices[slice];
    if (x >= s.width || y >= s.height) return 0;
    const std::size_t at =
        4 * (static_cast<std::size_t>(x) + static_cast<std::size_t>(s.width) * static_cast<std::size_t>(y)) + (channel & 3);
    return at < s.texels.size() ? s.texels[at] : 0;
}

}  // namespace

std::optional<ProbeSun> find_probe_sun(std::span<const IrEntity> entities) {
    for (const IrEntity& e : entities) {
        auto sun = read_light_environment(e);
        if (!sun) continue;
        ProbeSun out;
        // The light's baked shadow index: its shadow channel when it has one.
        out.shadow_channel = sun->shadow_channel.value_or(0);
        out.direction = {sun->sun.dir.x, sun->sun.dir.y, sun->sun.dir.z};
        out.color = {sun->sun.color.x * sun->sun.intensity, sun->sun.color.y * sun->sun.intensity,
                     sun->sun.color.z * sun->sun.intensity};
        return out;
    }
    return std::nullopt;
}

AmbientCube probe_default_cube(const ProbeVolumes& pv) {
    AmbientCube sum{};
    std::uint64_t count = 0;
    const std::uint64_t J = pv.depth_per_face;
    for (const LightProbeVolume& v : pv.volumes)
        for (std::uint64_t k = 0; k < v.counts[2]; ++k) {
            if (v.atlas[2] >= J || k >= J - v.atlas[2]) break;  // atlas.z + k >= J, without wrapping
            for (std::uint64_t j = 0; j < v.counts[1]; ++j) {
                if (v.atlas[1] >= pv.height || j >= pv.height - v.atlas[1]) break;
                for (std::uint64_t i = 0; i < v.counts[0]; ++i) {
                    if (v.atlas[0] >= pv.width || i >= pv.width - v.atlas[0]) break;
                    for (std::uint64_t f = 0; f < 6; ++f) {
                        const Vec3f t = probes_texel(pv, f * J + v.atlas[2] + k, v.atlas[0] + i, v.atlas[1] + j);
                        for (int c = 0; c < 3; ++c) sum[f][c] += t[c];
                    }
                    ++count;
                }
            }
        }
    if (count == 0) return {};
    for (Vec3f& face : sum)
        for (float& c : face) c /= static_cast<float>(count);
    return sum;
}

ProbeSample sample_probe_volumes(const ProbeVolumes& pv, const Vec3f& p) {
    const LightProbeVolume* best = nullptr;
    for (const LightProbeVolume& v : pv.volumes) {
        if (!probes_covers(v, p)) continue;
        if (best == nullptr || v.indoor_outdoor_level > best->indoor_outdoor_level ||
            (v.indoor_outdoor_level == best->indoor_outdoor_level &&
             probes_total_order(v.volume) <= probes_total_order(best->volume)))
            best = &v;
    }
    ProbeSample out;
    // A texture without slices (a stored depth of 0) gives no probe light.
    if (best == nullptr || pv.depth_per_face == 0 || pv.width == 0 || pv.height == 0) {
        out.cube = pv.default_cube;
        return out;
    }
    const LightProbeVolume& v = *best;
    std::uint64_t lo[3], hi[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        const float top = static_cast<float>(v.counts[a] - 1);
        float c = (p[a] - v.min[a]) / v.voxel_size - 0.5f;
        if (c < 0.0f) c = 0.0f;
        if (c > top) c = top;
        const std::uint64_t n = probes_count(std::floor(c));
        lo[a] = std::min(n, v.counts[a] - 1);
        t[a] = lo[a] + 1 < v.counts[a] ? c - static_cast<float>(n) : 0.0f;
        hi[a] = std::min(lo[a] + 1, v.counts[a] - 1);
    }
    const std::uint64_t J = pv.depth_per_face;
    const bool shadows = !pv.shadow_slices.empty();
    const std::uint32_t channel = pv.sun ? pv.sun->shadow_channel : 0;
    float shadow = 0.0f;
    for (int zc = 0; zc < 2; ++zc)
        for (int yc = 0; yc < 2; ++yc)
            for (int xc = 0; xc < 2; ++xc) {
                const float w = (xc ? t[0] : 1.0f - t[0]) * (yc ? t[1] : 1.0f - t[1]) * (zc ? t[2] : 1.0f - t[2]);
                if (w <= 0.0f) continue;  // NaN is not skipped
                const std::uint64_t X = std::min(pv.width - 1, v.atlas[0] + (xc ? hi[0] : lo[0]));
                const std::uint64_t Y = std::min(pv.height - 1, v.atlas[1] + (yc ? hi[1] : lo[1]));
                const std::uint64_t s = std::min(J - 1, v.atlas[2] + (zc ? hi[2] : lo[2]));
                for (std::uint64_t f = 0; f < 6; ++f) {
                    const Vec3f texel = probes_texel(pv, f * J + s, X, Y);
                    for (int c = 0; c < 3; ++c) out.cube[f][c] += w * texel[c];
                }
                if (shadows) shadow += w * static_cast<float>(probes_shadow_byte(pv, s, X, Y, channel)) / 255.0f;
            }
    out.shadow = shadows ? shadow : 1.0f;
    out.inside = true;
    return out;
}

Vec3f eval_ambient_cube(const AmbientCube& cube, const Vec3f& n) {
    static constexpr std::array<Vec3f, 6> axes{Vec3f{1, 0, 0}, Vec3f{0, 1, 0}, Vec3f{0, 0, 1},
                                               Vec3f{-1, 0, 0}, Vec3f{0, -1, 0}, Vec3f{0, 0, -1}};
    Vec3f sum{};
    float weight = 0.0f;
    for (std::size_t f = 0; f < 6; ++f) {
        const float d = axes[f][0] * n[0] + axes[f][1] * n[1] + axes[f][2] * n[2];
        if (!(d > 0.0f)) continue;
        for (int c = 0; c < 3; ++c) sum[c] += d * d * cube[f][c];
        weight += d * d;
    }
    if (weight > 1e-6f) return {sum[0] / weight, sum[1] / weight, sum[2] / weight};
    Vec3f mean{};
    for (const Vec3f& face : cube)
        for (int c = 0; c < 3; ++c) mean[c] += face[c] / 6.0f;
    return mean;
}

std::optional<IrLightGrid> build_probe_light_grid(const ProbeVolumes& pv) {
    if (pv.volumes.empty()) return std::nullopt;
    Vec3f lo = pv.volumes[0].min, hi{};
    float g = pv.volumes[0].voxel_size;
    for (int a = 0; a < 3; ++a) hi[a] = -std::numeric_limits<float>::infinity();
    for (const LightProbeVolume& v : pv.volumes) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], v.min[a]);
            hi[a] = std::fmax(hi[a], v.min[a] + static_cast<float>(v.counts[a]) * v.voxel_size);
        }
        g = std::fmin(g, v.voxel_size);
    }
    for (int a = 0; a < 3; ++a)
        if (!(lo[a] < hi[a])) return std::nullopt;
    if (!std::isfinite(g) || !(g > 0.0f)) return std::nullopt;
    std::uint64_t n[3];
    for (;;) {
        for (int a = 0; a < 3; ++a) {
            std::uint64_t c = probes_count(std::ceil((hi[a] - lo[a]) / g)) + 1;  // wraps at the largest value
            n[a] = std::max<std::uint64_t>(c, 2);
        }
        std::uint64_t yz = 0, all = 0;
        const bool fits = n[0] <= 16384 && !__builtin_mul_overflow(n[1], n[2], &yz) && yz <= 16384 &&
                          !__builtin_mul_overflow(yz, n[0], &all) && all <= 2000000;
        if (fits) break;
        g *= 2.0f;
    }
    const std::size_t cells = static_cast<std::size_t>(n[0] * n[1] * n[2]);
    IrLightGrid grid;
    for (auto& face : grid.faces) face.resize(cells);
    std::vector<float> sun(cells, 0.0f);
    std::uint64_t inside = 0;
    static constexpr int kFaceOrder[6] = {0, 3, 2, 5, 4, 1};
    for (std::uint64_t G = 0; G < n[1]; ++G)
        for (std::uint64_t I = 0; I < n[2]; ++I)
            for (std::uint64_t i = 0; i < n[0]; ++i) {
                const Vec3f point{lo[0] + static_cast<float>(i) * g, lo[1] + static_cast<float>(n[1] - 1 - G) * g,
                                  lo[2] + static_cast<float>(I) * g};
                const ProbeSample s = sample_probe_volumes(pv, point);
                const std::size_t cell = static_cast<std::size_t>(i + n[0] * (I + n[2] * G));
                for (int f = 0; f < 6; ++f) grid.faces[f][cell] = s.cube[kFaceOrder[f]];
                sun[cell] = s.inside ? 1.0f - s.shadow : 0.0f;
                if (s.inside) ++inside;
            }
    if (inside == 0) return std::nullopt;
    if (!pv.shadow_slices.empty()) grid.sun_visibility = std::move(sun);
    grid.origin = {lo[0], lo[2], -(lo[1] + static_cast<float>(n[1] - 1) * g)};
    grid.step = {g, g, g};
    grid.dims = {static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[2]), static_cast<std::uint32_t>(n[1])};
    return grid;
}

namespace {

// Level 0 cut into its slices, each handed to the decoder.
template <typename Image, typename Decode>
platform::Result<std::pair<VtexInfo, std::vector<Image>>> probes_decode_slices(const Resource& resource, Decode&& decode) {
    ZEMT_TRY(VtexInfo info, read_vtex_info(resource));
    ZEMT_TRY(std::vector<std::byte> mip, read_vtex_mip(resource, info, 0));
    const std::uint32_t w = std::max<std::uint32_t>(info.width, 1), h = std::max<std::uint32_t>(info.height, 1);
    const std::uint32_t count = std::max<std::uint32_t>(info.depth, 1);
    ZEMT_TRY(std::uint64_t size, vtex_mip_size(info.format, w, h));
    std::vector<Image> slices;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t from = 0, to = 0;
        if (__builtin_mul_overflow(std::uint64_t{i}, size, &from) || __builtin_add_overflow(from, size, &to) ||
            to > mip.size())
            return platform::failf("slice {} of {} missing", i, count);
        ZEMT_TRY(Image image, decode(info, w, h, std::span<const std::byte>(mip).subspan(from, size)));
        slices.push_back(std::move(image));
    }
    return std::pair<VtexInfo, std::vector<Image>>(std::move(info), std::move(slices));
}

// The first entity, of any class, holding the key; its value with slashes
// made forward.
std::optional<std::string> probes_texture_key(std::span<const IrEntity> entities, std::string_view key) {
    for (const IrEntity& e : entities)
        if (auto v = entity_get(e, key)) return slash_normalised(*v);
    return std::nullopt;
}

}  // namespace

platform::Result<std::pair<VtexInfo, std::vector<RgbF32Image>>> decode_vtex_slices_float(const Resource& resource) {
    return probes_decode_slices<RgbF32Image>(
        resource, [](const VtexInfo& info, std::uint32_t w, std::uint32_t h, std::span<const std::byte> bytes) {
            return decode_vtex_rgb_f32(info, w, h, bytes, 1);
        });
}

platform::Result<std::pair<VtexInfo, std::vector<RgbaImage>>> decode_vtex_slices_rgba(const Resource& resource) {
    return probes_decode_slices<RgbaImage>(
        resource, [](const VtexInfo& info, std::uint32_t w, std::uint32_t h, std::span<const std::byte> bytes) {
            return decode_vtex_rgba8(info, w, h, bytes);
        });
}

platform::Result<ProbeVolumes> load_probe_volumes(const Source2Vfs& vfs, std::span<const IrEntity> entities) {
    ProbeVolumes pv;
    EntityCursor cursor{entities};
    while (auto v = next_light_probe_volume(cursor)) pv.volumes.push_back(*v);
    if (pv.volumes.empty()) return platform::fail("no light probe volumes");
    const std::optional<std::string> path = probes_texture_key(entities, "lightprobetexture");
    if (!path) return platform::fail("no lightprobetexture");
    ZEMT_TRY(std::optional<Resource> res, load_resource(vfs, *path));
    if (!res) return platform::failf("{} is missing", *path);
    auto decoded = decode_vtex_slices_float(*res);
    if (!decoded) return std::unexpected(std::move(decoded).error().context(*path));
    const VtexInfo& info = decoded->first;
    // A texture of fewer than six layers has no slice per face: refused too.
    if (info.depth % 6 != 0 || info.depth < 6) return platform::failf("{}: depth {} is not six layers", *path, info.depth);
    pv.width = info.width;
    pv.height = info.height;
    pv.depth_per_face = info.depth / 6;
    for (RgbF32Image& image : decoded->second) {
        ProbeRgbSlice slice{image.width, image.height, {}};
        slice.texels.reserve(image.texels.size() * 3);
        for (const auto& t : image.texels) slice.texels.insert(slice.texels.end(), t.begin(), t.end());
        pv.slices.push_back(std::move(slice));
    }

    if (const auto shadow_path = probes_texture_key(entities, "lightprobetexture_dlshd")) {
        auto shadow = load_resource(vfs, *shadow_path);
        if (shadow && *shadow) {
            auto slices = decode_vtex_slices_rgba(**shadow);
            if (!slices) {
                platform::log::warn(kSource2ProbesLogTarget, "{}: {}", *shadow_path, slices.error().to_string());
            } else if (slices->first.width == info.width && slices->first.height == info.height) {
                for (RgbaImage& image : slices->second)
                    pv.shadow_slices.push_back(ProbeRgbaSlice{image.width, image.height, std::move(image.pixels)});
            }
        }
    }
    pv.default_cube = probe_default_cube(pv);
    pv.sun = find_probe_sun(entities);
    return pv;
}

}  // namespace zemt::bake::source2
