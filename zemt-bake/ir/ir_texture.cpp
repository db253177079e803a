#include "zemt-bake/ir/ir_texture.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zemt::bake {

std::string_view texture_use_name(TextureUse use) {
    static constexpr std::array<std::string_view, kTextureUseCount> names = {
        "albedo", "normal", "orm", "emissive", "specular", "detail", "lightmap", "direction", "data"};
    const auto i = static_cast<std::uint8_t>(use);
    return i < kTextureUseCount ? names[i] : names[0];
}

std::uint32_t push_named_texture(NamedTextures& list, IrTexture texture, std::string_view name) {
    const auto index = static_cast<std::uint32_t>(list.textures.size());
    list.textures.push_back(std::move(texture));
    list.names.emplace_back(name);
    return index;
}

std::vector<PendingTexture> pending_textures(std::vector<IrTexture> textures) {
    std::vector<PendingTexture> out;
    out.reserve(textures.size());
    for (auto& t : textures) out.emplace_back(std::in_place_index<0>, std::move(t));
    return out;
}

std::vector<PendingTexture> pending_textures_drain(std::vector<IrTexture>& textures,
                                                   std::size_t first, std::size_t last) {
    last = std::min(last, textures.size());
    first = std::min(first, last);
    std::vector<PendingTexture> out;
    out.reserve(last - first);
    const auto b = textures.begin() + static_cast<std::ptrdiff_t>(first);
    const auto e = textures.begin() + static_cast<std::ptrdiff_t>(last);
    for (auto it = b; it != e; ++it) out.emplace_back(std::in_place_index<0>, std::move(*it));
    textures.erase(b, e);
    return out;
}

TextureUses texture_uses(std::span<const Material> materials, std::size_t texture_count) {
    TextureUses r;
    r.uses.assign(texture_count, kNoTextureUse);
    r.no_mips.assign(texture_count, 0);
    r.alpha.assign(texture_count, 0);
    r.alpha_mask.assign(texture_count, 0);

    const auto in_range = [&](std::uint32_t t) { return t < texture_count; };
    const auto overwrite = [&](std::optional<std::uint32_t> t, TextureUse u) {
        if (t && in_range(*t)) r.uses[*t] = static_cast<std::uint8_t>(u);
    };
    const auto if_unset = [&](std::optional<std::uint32_t> t, TextureUse u) {
        if (t && in_range(*t) && r.uses[*t] == kNoTextureUse) r.uses[*t] = static_cast<std::uint8_t>(u);
    };
    const auto flag = [&](std::vector<std::uint8_t>& list, std::optional<std::uint32_t> t) {
        if (t && in_range(*t)) list[*t] = 1;
    };

    for (const Material& m : materials) {
        const MaterialMaps& s = m.maps;
        overwrite(m.texture, TextureUse::Albedo);
        if_unset(s.normal, TextureUse::Normal);
        if_unset(s.orm, TextureUse::Orm);
        if_unset(s.emissive, TextureUse::Emissive);
        overwrite(s.albedo_b, TextureUse::Albedo);
        if_unset(s.specular, TextureUse::Specular);
        if_unset(s.detail, TextureUse::Detail);
        if_unset(s.normal_b, TextureUse::Normal);
        if_unset(s.orm_b, TextureUse::Orm);
        // paint gives no use and no flag.
        if (m.kind.no_mips) {
            for (auto t : {std::optional<std::uint32_t>(m.texture), s.normal, s.orm, s.emissive,
                           s.albedo_b, s.specular, s.detail, s.normal_b, s.orm_b})
                flag(r.no_mips, t);
        }
        if (m.kind.alpha_test.has_value() || m.kind.blend == BlendMode::Alpha) flag(r.alpha, m.texture);
        if (m.shading) {
            const Vec3& tint = m.shading->selfillum_tint;
            if (tint.x > 0.0f || tint.y > 0.0f || tint.z > 0.0f || m.shading->envmap_mask == 2)
                flag(r.alpha_mask, m.texture);
        }
        if (m.mask) {
            if (m.mask->height == 1) flag(r.alpha_mask, m.texture);
            else if (m.mask->height >= 2) flag(r.alpha_mask, s.albedo_b);
        }
    }
    return r;
}

namespace {

bool wave_eq(const std::optional<Wave>& a, const std::optional<Wave>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->func == b->func && a->base == b->base && a->amp == b->amp && a->phase == b->phase &&
           a->freq == b->freq;
}

bool vec3_eq(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool tcmod_eq(const TcMod& a, const TcMod& b) {
    return a.kind == b.kind && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d &&
           wave_eq(a.wave, b.wave);
}

}  // namespace

bool deform_eq(const Deform& a, const Deform& b) {
    return a.kind == b.kind && a.spread == b.spread && wave_eq(a.wave, b.wave) &&
           vec3_eq(a.vector, b.vector) && vec3_eq(a.bulge, b.bulge);
}

bool anim_eq(const Anim& a, const Anim& b) {
    if (!(a.fps == b.fps)) return false;
    if (a.tcmods.size() != b.tcmods.size()) return false;
    for (std::size_t i = 0; i < a.tcmods.size(); ++i)
        if (!tcmod_eq(a.tcmods[i], b.tcmods[i])) return false;
    if (!wave_eq(a.rgb_wave, b.rgb_wave) || !wave_eq(a.alpha_wave, b.alpha_wave)) return false;
    if (a.frames != b.frames) return false;
    if (a.deform.has_value() != b.deform.has_value()) return false;
    return !a.deform || deform_eq(*a.deform, *b.deform);
}

bool shading_eq(const Shading& a, const Shading& b) {
    const bool floats = a.phong_exponent == b.phong_exponent && a.phong_boost == b.phong_boost &&
                        a.phong_albedo_tint == b.phong_albedo_tint &&
                        a.envmap_contrast == b.envmap_contrast &&
                        a.envmap_saturation == b.envmap_saturation && a.rim_boost == b.rim_boost &&
                        a.rim_exponent == b.rim_exponent && a.detail_scale == b.detail_scale &&
                        a.detail_factor == b.detail_factor && a.seamless_scale == b.seamless_scale &&
                        a.envmap_scale == b.envmap_scale && a.lightmap_scale == b.lightmap_scale &&
                        vec3_eq(a.phong_fresnel, b.phong_fresnel) &&
                        vec3_eq(a.envmap_tint, b.envmap_tint) &&
                        vec3_eq(a.selfillum_tint, b.selfillum_tint);
    if (!floats) return false;
    if (a.detail_blend != b.detail_blend || a.halflambert != b.halflambert ||
        a.lightmapped != b.lightmapped || a.envmap_mask != b.envmap_mask)
        return false;
    if (a.lightwarp != b.lightwarp) return false;
    if (a.anim.has_value() != b.anim.has_value()) return false;
    return !a.anim || anim_eq(*a.anim, *b.anim);
}

MaterialMaps maps_from_slots(const MaterialSlots& s) {
    MaterialMaps m;
    m.normal = s[0];
    m.orm = s[1];
    m.emissive = s[2];
    m.albedo_b = s[3];
    m.specular = s[4];
    m.detail = s[5];
    m.paint = s[6];
    m.normal_b = s[7];
    m.orm_b = s[8];
    return m;
}

bool maps_eq(const MaterialMaps& a, const MaterialMaps& b) {
    return a.normal == b.normal && a.orm == b.orm && a.emissive == b.emissive &&
           a.albedo_b == b.albedo_b && a.specular == b.specular && a.detail == b.detail &&
           a.paint == b.paint && a.normal_b == b.normal_b && a.orm_b == b.orm_b;
}

}  // namespace zemt::bake
