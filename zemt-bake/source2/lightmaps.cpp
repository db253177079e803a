#include "zemt-bake/source2/lightmaps.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/texture.hpp"

namespace zemt::bake::source2 {

namespace {

using LightmapPlane = std::vector<std::array<std::uint8_t, 3>>;

platform::Result<LightmapPlane> lightmaps_plane(const Source2Vfs& vfs, std::string_view path, std::uint32_t cap,
                                                std::uint32_t width, std::uint32_t height,
                                                std::array<std::uint8_t, 3> fill) {
    ZEMT_TRY(std::optional<Resource> res, load_resource(vfs, path));
    if (!res) return platform::failf("{} is missing", path);
    auto plane = lightmap_plane_of(*res, cap, width, height, fill);
    if (!plane) return std::unexpected(std::move(plane).error().context(std::string(path)));
    return plane;
}

}  // namespace

platform::Result<std::vector<std::array<std::uint8_t, 3>>> lightmap_plane_of(const Resource& resource, std::uint32_t cap,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            std::array<std::uint8_t, 3> fill) {
    ZEMT_TRY(RgbaImage decoded, load_vtex_image(resource, cap));
    const RgbaImage* image = &decoded;
    const std::size_t iw = image->width, ih = image->height, have = image->pixels.size() / 4;
    const auto texel = [&](std::size_t i) -> std::array<std::uint8_t, 3> {
        if (i >= have) return fill;
        return {image->pixels[4 * i], image->pixels[4 * i + 1], image->pixels[4 * i + 2]};
    };
    LightmapPlane out;
    out.reserve(static_cast<std::size_t>(width) * height);
    if (iw == width && ih == height) {
        for (std::size_t i = 0; i < iw * ih; ++i) out.push_back(texel(i));
        return out;
    }
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t row = ih == 0 ? 0 : std::min(y * ih / height, ih - 1);
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t col = iw == 0 ? 0 : std::min(x * iw / width, iw - 1);
            out.push_back(texel(row * iw + col));
        }
    }
    return out;
}

namespace {

// Four floats or 32-bit integers at once (GCC's vector types): the band-1
// pass puts the three colour channels of a texel in the first three lanes.
// Each lane's arithmetic is the scalar IEEE operation, so the results are
// those of one channel at a time.
using LightmapsF4 = float __attribute__((vector_size(16)));
using LightmapsI4 = std::int32_t __attribute__((vector_size(16)));

// 128 + 127 v rounded half away from zero, v clamped to -1..1 (NaN as -1,
// as fmax takes it), in each lane. x - trunc(x) is exact for |x| <= 127, so
// the halves are told apart exactly as round does; a true comparison is -1.
LightmapsI4 lightmaps_bytes(LightmapsF4 v) {
    const LightmapsF4 lo = {-1.0f, -1.0f, -1.0f, -1.0f}, hi = {1.0f, 1.0f, 1.0f, 1.0f};
    LightmapsF4 c = v > lo ? v : lo;
    c = c < hi ? c : hi;
    const LightmapsF4 x = 127.0f * c;
    const LightmapsI4 r = __builtin_convertvector(x, LightmapsI4);
    const LightmapsF4 frac = x - __builtin_convertvector(r, LightmapsF4);
    return 128 + r - (frac >= 0.5f) + (frac <= -0.5f);
}

// (b - 128) / 127 and b / 255 of every byte, as the band-1 pass reads the
// direction planes.
struct LightmapsUnitTables {
    std::array<float, 256> signed_unit{}, unit{};
};

const LightmapsUnitTables& lightmaps_unit_tables() {
    static const LightmapsUnitTables tables = [] {
        LightmapsUnitTables t;
        for (int b = 0; b < 256; ++b) {
            t.signed_unit[b] = (float(b) - 128.0f) / 127.0f;
            t.unit[b] = float(b) / 255.0f;
        }
        return t;
    }();
    return tables;
}

bool lightmaps_name_matches(std::string_view file, std::string_view name) {
    return file.size() == name.size() + 5 && file.ends_with(".vtex") && ascii_iequal(file.substr(0, name.size()), name);
}

}  // namespace

std::optional<std::string> find_vtex(std::span<const std::string> paths, std::string_view name) {
    for (const std::string& p : paths) {
        const std::size_t slash = p.rfind('/');
        const std::string_view file = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
        if (lightmaps_name_matches(file, name)) return p;
    }
    return std::nullopt;
}

std::optional<LightmapPlane> load_lightmap_plane(const Source2Vfs& vfs, std::string_view path, std::uint32_t cap,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::array<std::uint8_t, 3> fill) {
    auto plane = lightmaps_plane(vfs, path, cap, width, height, fill);
    if (!plane) {
        platform::log::warn(kSource2LightingLogTarget, "{}: {}", path, plane.error().to_string());
        return std::nullopt;
    }
    return std::move(*plane);
}

platform::Result<BakedLightmap> load_source2_lightmaps(const Source2Vfs& vfs, const Source2World& world,
                                                       std::uint32_t cap) {
    if (world.lightmap_game_version > 4)
        return platform::failf("lightmap game version {} is newer than this build reads", world.lightmap_game_version);
    const std::optional<std::string> irradiance = find_vtex(world.lightmaps, "irradiance");
    const bool older = !world.sh_lightmaps && irradiance;
    const std::optional<std::string> base = older ? irradiance : find_vtex(world.lightmaps, "directional_irradiance_sh2_dc");
    if (!base) return platform::fail("the world has no irradiance lightmap");
    ZEMT_TRY(std::optional<Resource> res, load_resource(vfs, *base));
    if (!res) return platform::failf("{} is missing", *base);
    auto decoded = load_vtex_rgb_f32(*res, cap);
    if (!decoded) return std::unexpected(std::move(decoded).error().context(*base));

    BakedLightmap out;
    std::vector<Rgbf> T = std::move(decoded->texels);
    const std::uint32_t w = decoded->width, h = decoded->height;
    const std::size_t n = T.size();
    double sum = 0.0;
    for (const Rgbf& t : T) sum += static_cast<double>((0.2126f * t[0] + 0.7152f * t[1]) + 0.0722f * t[2]);
    out.mean_luminance = static_cast<float>(sum / static_cast<double>(n == 0 ? 1 : n));

    // The band-1 planes: the older layout's direction plane, or one plane a
    // channel; none makes a flat page.
    std::optional<LightmapPlane> D;
    std::array<LightmapPlane, 3> planes;
    bool band1_planes = false;
    if (older) {
        const std::optional<std::string> dir = find_vtex(world.lightmaps, "directional_irradiance");
        if (dir) D = load_lightmap_plane(vfs, *dir, cap, w, h, {128, 128, 255});
        band1_planes = D.has_value();
    } else {
        bool complete = true;
        for (int c = 0; c < 3 && complete; ++c) {
            static constexpr std::string_view kNames[3] = {"directional_irradiance_sh2_r", "directional_irradiance_sh2_g",
                                                           "directional_irradiance_sh2_b"};
            const std::optional<std::string> path = find_vtex(world.lightmaps, kNames[c]);
            std::optional<LightmapPlane> p;
            if (path) p = load_lightmap_plane(vfs, *path, cap, w, h, {128, 128, 128});
            if (!p) complete = false;
            else planes[c] = std::move(*p);
        }
        if (!complete) platform::log::warn(kSource2LightingLogTarget, "{}: no complete band-1 set, the lightmap stays flat", *base);
        band1_planes = complete;
    }

    out.page.width = w;
    out.page.height = h;
    if (band1_planes) {
        // Per texel: the band-1 vector V of each channel (the older pair also
        // scales the texel by w), then the texel as |V| plus its clamped
        // colour and V's bytes against it, the channels side by side. Each
        // texel is its own, so the texels are rewritten in place, in blocks
        // over the pool.
        std::vector<std::array<std::uint8_t, 9>> band1(n);
        const LightmapsUnitTables& units = lightmaps_unit_tables();
        const auto one = [&](std::size_t k) {
            Rgbf& texel = T[k];
            LightmapsF4 t3 = {texel[0], texel[1], texel[2], 0.0f};
            std::array<LightmapsF4, 3> V;  // V[a]: component a of each channel's vector
            if (older) {
                const auto& d = (*D)[k];
                const float dx = units.signed_unit[d[0]], dy = units.signed_unit[d[1]];
                const float wt = units.unit[d[2]];
                // fmax spelled out: neither operand can be NaN here, and a
                // zero's sign does not reach the results.
                const float q = 1.0f - dx * dx - dy * dy;
                const float z = std::sqrt(q > 0.0f ? q : 0.0f);
                const float s = (1.0f - wt) / (z > 0.05f ? z : 0.05f);
                const LightmapsF4 ts = t3 * s;
                V = {ts * dx, ts * dy, ts * z};
                t3 = t3 * wt;
            } else {
                for (int a = 0; a < 3; ++a)
                    V[a] = t3 * LightmapsF4{units.signed_unit[planes[0][k][a]], units.signed_unit[planes[1][k][a]],
                                            units.signed_unit[planes[2][k][a]], 0.0f};
            }
            const LightmapsF4 squares = V[0] * V[0] + V[1] * V[1] + V[2] * V[2];
            LightmapsF4 len;
            for (int c = 0; c < 4; ++c) len[c] = std::sqrt(squares[c]);
            // NaN and anything not above zero count as zero (-0 too: plus
            // the length it makes the sum fmax's +0 would).
            const LightmapsF4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
            const LightmapsF4 t = (t3 > zero ? t3 : zero) + len;
            const LightmapsI4 lit = t > 1e-9f;
            for (int a = 0; a < 3; ++a) {
                const LightmapsI4 bytes = lit ? lightmaps_bytes(V[a] / t) : 128;
                for (int c = 0; c < 3; ++c) band1[k][3 * c + a] = static_cast<std::uint8_t>(bytes[c]);
            }
            for (int c = 0; c < 3; ++c) texel[c] = t[c];
        };
        constexpr std::size_t kBlock = 16384;
        platform::pool::for_each((n + kBlock - 1) / kBlock, [&](std::size_t b) {
            const std::size_t end = std::min(n, (b + 1) * kBlock);
            for (std::size_t k = b * kBlock; k < end; ++k) one(k);
        });
        out.page.l1 = std::move(band1);
        out.has_band1 = true;
    }
    out.page.texels = std::move(T);
    if (const auto shadows = find_vtex(world.lightmaps, "direct_light_shadows"))
        if (auto plane = load_lightmap_plane(vfs, *shadows, cap, w, h, {0, 0, 0})) {
            std::vector<std::uint8_t> sun(plane->size());
            for (std::size_t k = 0; k < sun.size(); ++k) sun[k] = static_cast<std::uint8_t>(255 - (*plane)[k][0]);
            out.page.sun_visibility = std::move(sun);
        }
    return out;
}

}  // namespace zemt::bake::source2
