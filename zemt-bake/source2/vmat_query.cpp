#include "zemt-bake/source2/vmat_query.hpp"

#include <algorithm>
#include <cmath>

namespace zemt::bake::source2 {

namespace {

bool vq_nonzero(const Vmat& v, const char* name) {
    const auto it = v.int_params.find(name);
    return it != v.int_params.end() && it->second != 0;
}

std::optional<std::int64_t> vq_int(const Vmat& v, const char* name) {
    const auto it = v.int_params.find(name);
    if (it == v.int_params.end()) return std::nullopt;
    return it->second;
}

std::optional<float> vq_float(const Vmat& v, const char* name) {
    const auto it = v.float_params.find(name);
    if (it == v.float_params.end()) return std::nullopt;
    return it->second;
}

const std::array<float, 4>* vq_vector(const Vmat& v, const char* name) {
    const auto it = v.vector_params.find(name);
    return it == v.vector_params.end() ? nullptr : &it->second;
}

bool vq_attribute_nonzero(const Vmat& v, const char* name) {
    const auto it = v.int_attributes.find(name);
    return it != v.int_attributes.end() && it->second != 0;
}

bool vq_has_texture(const Vmat& v, const char* name) { return v.texture_params.contains(name); }

bool vq_contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool vq_glass_shader(const Vmat& v) { return v.shader_name == "csgo_glass.vfx" || v.shader_name.starts_with("glass"); }

std::array<float, 3> vq_clamped_vector(const Vmat& v, const char* name, float hi) {
    std::array<float, 3> out{1, 1, 1};
    if (const auto* vec = vq_vector(v, name))
        for (int i = 0; i < 3; ++i) out[i] = std::isfinite((*vec)[i]) ? std::clamp((*vec)[i], 0.0f, hi) : 1.0f;
    return out;
}

}  // namespace

std::optional<std::string> vmat_first_texture(const Vmat& vmat, std::span<const std::string_view> names) {
    for (const std::string_view n : names) {
        const auto it = vmat.texture_params.find(std::string(n));
        if (it == vmat.texture_params.end() || is_default_texture(it->second)) continue;
        return it->second;
    }
    return std::nullopt;
}

std::optional<std::string> vmat_glass_tint_texture(const Vmat& vmat) {
    const auto it = vmat.texture_params.find("g_tGlassTintColor");
    if (it == vmat.texture_params.end()) return std::nullopt;
    return it->second;
}

std::array<float, 3> vmat_colour_tint(const Vmat& vmat) { return vq_clamped_vector(vmat, "g_vColorTint", 4.0f); }

std::array<float, 3> vmat_glass_tint(const Vmat& vmat) { return vq_clamped_vector(vmat, "GlassTintColor", 1.0f); }

float vmat_glass_opacity(const Vmat& vmat) {
    float l = 1.0f;
    if (const auto* v = vq_vector(vmat, "GlassMaskTransmission")) l = 0.2126f * (*v)[0] + 0.7152f * (*v)[1] + 0.0722f * (*v)[2];
    // NaN transmission counts as none: clamp keeps NaN, so it is taken apart.
    const float t = std::isnan(l) ? 0.0f : std::clamp(l, 0.0f, 1.0f);
    const float a = (1.0f - t) * (1.0f - t);
    return std::clamp(a, 0.25f, 0.85f);
}

std::optional<float> vmat_metalness(const Vmat& vmat) {
    if (auto f = vq_float(vmat, "g_flMetalness")) return f;
    if (const auto* v = vq_vector(vmat, "TextureMetalness")) return (*v)[0];
    if (const auto* v = vq_vector(vmat, "TextureMetalness1")) return (*v)[0];
    return std::nullopt;
}

std::optional<float> vmat_roughness(const Vmat& vmat) {
    if (const auto* v = vq_vector(vmat, "TextureRoughness")) return (*v)[0];
    if (const auto* v = vq_vector(vmat, "TextureRoughness1")) return (*v)[0];
    return vq_float(vmat, "g_flRoughness");
}

std::pair<float, float> vmat_roughness_adjust(const Vmat& vmat) {
    float brightness = vq_float(vmat, "g_fTextureRoughnessBrightness1").value_or(1.0f);
    float contrast = vq_float(vmat, "g_fTextureRoughnessContrast1").value_or(1.0f);
    if (const auto* v = vq_vector(vmat, "g_vRoughnessAdjustBrightnessContrast")) {
        brightness = (*v)[0];
        contrast = (*v)[1];
    } else if (const auto* w = vq_vector(vmat, "g_vLayer1RoughnessBrightnessContrast")) {
        brightness = (*w)[0];
        contrast = (*w)[1];
    }
    const auto fix = [](float x) { return std::isfinite(x) && x > 0.0f ? x : 1.0f; };
    return {fix(brightness), fix(contrast)};
}

std::array<float, 3> vmat_self_illum_colour(const Vmat& vmat) {
    std::array<float, 3> tint{1, 1, 1};
    if (const auto* v = vq_vector(vmat, "g_vSelfIllumTint")) tint = {(*v)[0], (*v)[1], (*v)[2]};
    float scale = 1.0f;
    if (const auto s = vq_float(vmat, "g_flSelfIllumScale"); s && std::isfinite(*s)) scale = *s;
    if (const auto b = vq_float(vmat, "g_flSelfIllumBrightness"); b && std::isfinite(*b)) scale *= std::exp2(*b);
    return {tint[0] * scale, tint[1] * scale, tint[2] * scale};
}

float vmat_self_illum_albedo_factor(const Vmat& vmat) {
    const auto f = vq_float(vmat, "g_flSelfIllumAlbedoFactor");
    return f && std::isfinite(*f) ? std::clamp(*f, 0.0f, 1.0f) : 0.0f;
}

std::optional<std::string> vmat_surface_property(const Vmat& vmat) {
    const auto it = vmat.string_attributes.find("PhysicsSurfaceProperties");
    if (it == vmat.string_attributes.end()) return std::nullopt;
    return it->second;
}

bool vmat_has_self_illum(const Vmat& vmat) { return vq_nonzero(vmat, "F_SELF_ILLUM") || vq_has_texture(vmat, "g_tSelfIllumMask"); }

bool vmat_is_translucent(const Vmat& vmat) {
    return vq_nonzero(vmat, "F_TRANSLUCENT") || vq_nonzero(vmat, "F_BLEND_MODE") || vq_nonzero(vmat, "F_OVERLAY") ||
           vq_glass_shader(vmat);
}

bool vmat_is_additive(const Vmat& vmat) {
    return vq_nonzero(vmat, "F_ADDITIVE_BLEND") || vq_int(vmat, "F_BLEND_MODE") == std::optional<std::int64_t>(2);
}

bool vmat_is_decal(const Vmat& vmat) {
    return vq_nonzero(vmat, "F_OVERLAY") || vq_nonzero(vmat, "F_DECAL") || vq_contains(vmat.material_name, "/overlays/") ||
           vq_contains(vmat.material_name, "/decals/") || vq_contains(vmat.shader_name, "decal");
}

bool vmat_is_water(const Vmat& vmat) {
    return vq_contains(vmat.shader_name, "water") || vq_attribute_nonzero(vmat, "mapbuilder.water");
}

bool vmat_is_two_sided(const Vmat& vmat) {
    return vq_nonzero(vmat, "F_RENDER_BACKFACES") || vq_contains(vmat.shader_name, "foliage") || vq_glass_shader(vmat) ||
           vmat_is_water(vmat);
}

bool vmat_is_not_drawn(const Vmat& vmat) {
    const std::string& n = vmat.material_name;
    for (const std::string_view p :
         {"materials/tools/", "materials/effects/", "materials/particle/", "materials/editor/", "materials/dev/nodraw"})
        if (n.starts_with(p)) return true;
    return vq_contains(vmat.shader_name, "wireframe") || vq_attribute_nonzero(vmat, "mapbuilder.nodraw");
}

std::uint8_t vmat_alpha_test_mode(const Vmat& vmat) {
    if (!vq_nonzero(vmat, "F_ALPHA_TEST")) return source::kVmtNoAlphaTest;
    if (const auto r = vq_float(vmat, "g_flAlphaTestReference"); r && !(*r >= 0.5f)) return 0;
    return 2;
}

source::VmtDrawState vmat_draw_state(const Vmat& vmat) {
    source::VmtDrawState s;
    const bool modulate = vq_contains(vmat.shader_name, "decalmodulate");
    const bool additive = vmat_is_additive(vmat), translucent = vmat_is_translucent(vmat), water = vmat_is_water(vmat),
               decal = vmat_is_decal(vmat);
    s.blend = modulate ? 3 : additive ? 2 : translucent ? 1 : water ? 1 : 0;
    s.sky = vmat.shader_name.starts_with("sky") || vq_contains(vmat.shader_name, "_sky.");
    s.sort = s.sky ? 2 : decal ? 4 : water ? 9 : modulate ? 5 : additive ? 9 : translucent ? 5 : 3;
    s.alpha_test = vmat_alpha_test_mode(vmat);
    s.depth_write = s.blend == 0 || (s.blend == 1 && s.alpha_test != source::kVmtNoAlphaTest && !water);
    s.two_sided = vmat_is_two_sided(vmat);
    s.decal_offset = decal;
    s.env_map = false;
    s.no_mips = false;
    return s;
}

std::optional<std::array<float, 3>> vmat_water_fog_colour(const Vmat& vmat) {
    if (!vmat_is_water(vmat)) return std::nullopt;
    const auto* v = vq_vector(vmat, "g_vWaterFogColor");
    if (v == nullptr) v = vq_vector(vmat, "g_vWaterDecayColor");
    if (v == nullptr) return std::array<float, 3>{0.2f, 0.3f, 0.35f};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = std::isfinite((*v)[i]) ? std::clamp((*v)[i], 0.0f, 1.0f) : 0.3f;
    return out;
}

std::optional<Water> vmat_water_params(const Vmat& vmat) {
    const auto fog = vmat_water_fog_colour(vmat);
    if (!fog) return std::nullopt;
    const auto enabled_flag = vq_int(vmat, "g_bFogEnabled");
    const bool enabled = !enabled_flag || *enabled_flag != 0;
    float strength = 1.0f;
    if (const auto s = vq_float(vmat, "g_flWaterFogStrength"); s && std::isfinite(*s)) strength = std::max(*s, 0.05f);
    Vec2 scroll;
    if (const auto* v = vq_vector(vmat, "g_vTexCoordScrollSpeed"))
        scroll = {std::isfinite((*v)[0]) ? (*v)[0] : 0.0f, std::isfinite((*v)[1]) ? (*v)[1] : 0.0f};
    float refraction = 0.2f;
    if (const auto r = vq_float(vmat, "g_flRefractionLimit"); r && std::isfinite(*r) && *r >= 0.02f && *r <= 1.0f)
        refraction = *r;
    Water w;
    w.fog_color = {(*fog)[0], (*fog)[1], (*fog)[2]};
    w.fog_start = 0;
    w.fog_end = enabled ? 256.0f / strength : 8192.0f;
    w.reflect_tint = {1, 1, 1};
    w.refract_tint = {1, 1, 1};
    w.reflect_amount = 1;
    w.refract_amount = refraction;
    w.scroll_a = scroll;
    w.scroll_b = {0, 0};
    return w;
}

}  // namespace zemt::bake::source2
