#include "zemt-bake/swbf2/sky.hpp"

#include <algorithm>
#include <cmath>

#include "platform/saturating.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::swbf2 {

namespace {

constexpr std::uint32_t kDomeScope = 0x185AB6C2u, kDomeTexture = 0x3C6468F4u, kDomeAngle = 0xAD544418u,
                        kSkyColour = 0x1C9640EBu;
constexpr std::uint32_t kFogScope = 0x06C0D3E6u, kFogColour = 0x023B1FCEu, kFogRange = 0xCF49A8D4u;

const ConfigEntry* first_sky_entry(const ConfigEntry& parent, std::uint32_t hash) {
    for (const ConfigEntry& c : parent.children)
        if (c.hash == hash) return &c;
    return nullptr;
}

// The sRGB transfer of each byte value, in linear light.
std::array<float, 256> srgb_table() {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
}

}  // namespace

std::optional<Rgb> config_colour(const ConfigEntry& entry) {
    if (entry.values.size() < 3) return std::nullopt;
    Rgb c{config_float(entry.values[0]), config_float(entry.values[1]), config_float(entry.values[2])};
    if (c[0] > 1.001f || c[1] > 1.001f || c[2] > 1.001f)
        for (float& v : c) v /= 255.0f;
    return c;
}

Swbf2Sky read_swbf2_sky(const UcfbChunk& chunk) {
    Swbf2Sky sky;
    sky.name = chunk_name(chunk).value_or(std::string());
    const ConfigEntry root = read_config_root(chunk);
    if (const ConfigEntry* dome = first_sky_entry(root, kDomeScope)) {
        if (const ConfigEntry* e = first_sky_entry(*dome, kDomeTexture); e && e->text) sky.dome_texture = ascii_lower(*e->text);
        if (const ConfigEntry* e = first_sky_entry(*dome, kDomeAngle); e && !e->values.empty())
            sky.dome_angle = config_float(e->values[0]);
        if (const ConfigEntry* e = first_sky_entry(*dome, kSkyColour)) sky.sky_colour = config_colour(*e);
    }
    if (const ConfigEntry* fog = first_sky_entry(root, kFogScope)) {
        if (const ConfigEntry* e = first_sky_entry(*fog, kFogColour)) sky.fog_colour = config_colour(*e);
        if (const ConfigEntry* e = first_sky_entry(*fog, kFogRange); e && e->values.size() >= 2)
            sky.fog_range = std::array<float, 2>{config_float(e->values[0]), config_float(e->values[1])};
    }
    return sky;
}

CubeFaces sky_cube_from_dome(const Swbf2Sky& sky, const RgbaImage* dome, const Rgb& ground, std::uint32_t face_size) {
    const std::uint32_t n = std::max<std::uint32_t>(face_size, 4);
    static const std::array<float, 256> linear = srgb_table();
    const bool has_image = dome && dome->width != 0 && dome->height != 0 &&
                           dome->pixels.size() >= std::size_t{dome->width} * dome->height * 4;
    const float turn = std::isfinite(sky.dome_angle) ? sky.dome_angle * 0.017453292f : 0.0f;
    const float two_pi = 6.2831855f;
    const Rgb plain = sky.sky_colour.value_or(kDefaultSkyColour);
    const std::size_t texels = std::size_t{n} * n;

    std::array<std::vector<float>, 6> faces;
    for (std::uint32_t f = 0; f < 6; ++f) {
        std::vector<float>& out = faces[f];
        out.resize(texels * 3);
        for (std::uint32_t j = 0; j < n; ++j) {
            const float b = 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 1.0f;
            for (std::uint32_t i = 0; i < n; ++i) {
                const float a = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 1.0f;
                std::array<float, 3> d = cube_face_direction(f, a, b);
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (float& c : d) c /= len;
                const float y = d[1];
                Rgb base = plain;
                if (has_image) {
                    const float w = static_cast<float>(dome->width), h = static_cast<float>(dome->height);
                    const float u = (turn + std::atan2(d[2], d[0])) / two_pi;
                    const float frac = u - std::floor(u);
                    // Clamped as floats, so that no value outside the image is ever converted.
                    const float column = std::clamp(std::floor(frac * w), 0.0f, w - 1.0f);
                    const float row = std::clamp(std::floor(h * (1.0f - std::clamp(y, 0.0f, 1.0f))), 0.0f, h - 1.0f);
                    const std::size_t at = (std::size_t{platform::saturating_cast<std::uint32_t>(row)} * dome->width +
                                            platform::saturating_cast<std::uint32_t>(column)) * 4;
                    for (int k = 0; k < 3; ++k) base[std::size_t(k)] = linear[dome->pixels[at + std::size_t(k)]];
                }
                const float t = std::clamp((0.17f - y) / 0.34f, 0.0f, 1.0f);
                float* texel = out.data() + (std::size_t{j} * n + i) * 3;
                for (int k = 0; k < 3; ++k)
                    texel[k] = base[std::size_t(k)] + (ground[std::size_t(k)] - base[std::size_t(k)]) * t;
            }
        }
    }
    auto cube = cube_from_float_faces(std::move(faces), n);
    if (!cube) return empty_cube(n);
    return std::move(*cube);
}

}  // namespace zemt::bake::swbf2
