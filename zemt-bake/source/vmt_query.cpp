#include "zemt-bake/source/vmt_query.hpp"

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

namespace {

bool blank(std::string_view v) { return trim_unicode_space(v).empty(); }

// A present value that is not blank.
std::optional<std::string_view> filled(const Vmt& vmt, std::string_view name) {
    auto v = vmt_param(vmt, name);
    if (!v || blank(*v)) return std::nullopt;
    return v;
}

std::array<float, 3> clamp_tint(std::array<float, 3> v) {
    for (float& c : v) c = std::clamp(c, 0.0f, 4.0f);
    return v;
}

}  // namespace

std::optional<std::string_view> vmt_param(const Vmt& vmt, std::string_view name) {
    const auto it = vmt.params.find(name);
    if (it == vmt.params.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::optional<float> vmt_number(const Vmt& vmt, std::string_view name) {
    const auto v = vmt_param(vmt, name);
    if (!v) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*v));
}

bool vmt_flag(const Vmt& vmt, std::string_view name) {
    const auto v = vmt_number(vmt, name);
    return v && *v != 0.0f;
}

bool is_water_shader(std::string_view shader) { return shader == "water" || shader == "refract"; }

std::uint8_t vmt_blend_mode(const Vmt& vmt) {
    if (vmt.shader == "decalmodulate") return 3;
    if (vmt_flag(vmt, "$additive")) return 2;
    if (vmt_flag(vmt, "$translucent")) return 1;
    if (is_water_shader(vmt.shader)) return 1;
    return 0;
}

namespace {

bool depth_write_for(const Vmt& vmt, std::uint8_t blend) {
    switch (blend) {
        case 0: return true;
        case 1: return vmt_flag(vmt, "$alphatest") && !is_water_shader(vmt.shader);
        default: return false;
    }
}

}  // namespace

bool vmt_depth_write(const Vmt& vmt) { return depth_write_for(vmt, vmt_blend_mode(vmt)); }

VmtDrawState vmt_draw_state(const Vmt& vmt) {
    VmtDrawState s;
    s.blend = vmt_blend_mode(vmt);
    s.depth_write = depth_write_for(vmt, s.blend);
    s.two_sided = vmt_flag(vmt, "$nocull");
    const bool decal = vmt_flag(vmt, "$decal");
    s.decal_offset = decal || vmt.shader == "decalmodulate";
    s.env_map = false;
    s.no_mips = vmt_flag(vmt, "$nolod") || vmt_flag(vmt, "$nomip");
    s.sky = vmt_flag(vmt, "%compilesky");
    s.alpha_test = kVmtNoAlphaTest;
    if (vmt_flag(vmt, "$alphatest")) {
        const auto ref = vmt_number(vmt, "$alphatestreference");
        // A NaN reference counts as below the half.
        s.alpha_test = ref && !(*ref >= 0.5f) ? 0 : 2;
    }
    if (s.sky) s.sort = 2;
    else if (decal) s.sort = 4;
    else if (is_water_shader(vmt.shader)) s.sort = 9;
    else if (vmt.shader == "decalmodulate") s.sort = 4;
    else if (s.blend == 0 || s.depth_write) s.sort = 3;
    else if (s.blend == 2) s.sort = 9;
    else s.sort = 5;
    return s;
}

std::uint8_t vmt_envmap_mask(const Vmt& vmt) {
    if (filled(vmt, "$envmapmask")) return kVmtEnvMaskTexture;
    if (vmt_flag(vmt, "$basealphaenvmapmask")) return kVmtEnvMaskBaseAlpha;
    if (vmt_flag(vmt, "$normalmapalphaenvmapmask")) return kVmtEnvMaskNormalAlpha;
    return kVmtEnvMaskNone;
}

bool is_lightmapped_shader(std::string_view shader) {
    return shader == "water" || shader == "lightmappedgeneric" || shader == "worldtwotextureblend" ||
           shader == "worldvertextransition" || shader == "lightmappedreflective" || shader == "lightmapped_4wayblend";
}

std::optional<Rgb8> vmt_water_tint(const Vmt& vmt) {
    if (!is_water_shader(vmt.shader)) return std::nullopt;
    for (std::string_view name : {"$fogcolor", "$refracttint", "$reflecttint"})
        if (auto v = vmt_param(vmt, name)) return parse_vmt_vec3(*v);
    return std::nullopt;
}

std::optional<std::string> vmt_base_texture(const Vmt& vmt) {
    for (std::string_view name : {"$basetexture", "$basetexture2"})
        if (auto v = filled(vmt, name)) return normalize_material_path(*v);
    if (!is_water_shader(vmt.shader)) return std::nullopt;
    for (std::string_view name : {"%tooltexture", "$normalmap", "$bumpmap"})
        if (auto v = vmt_param(vmt, name)) {
            if (blank(*v)) return std::nullopt;
            return normalize_material_path(*v);
        }
    return std::nullopt;
}

std::optional<std::array<float, 2>> vmt_scroll_param(const Vmt& vmt, std::string_view name) {
    const auto v = vmt_param(vmt, name);
    if (!v) return std::nullopt;
    std::string_view t = trim_unicode_space(*v);
    auto mark = [](char c) { return c == '[' || c == ']' || c == '{' || c == '}' || c == ' '; };
    while (!t.empty() && mark(t.front())) t.remove_prefix(1);
    while (!t.empty() && mark(t.back())) t.remove_suffix(1);
    std::array<float, 2> out{0.0f, 0.0f};
    std::size_t count = 0;
    for (std::string_view piece : split_unicode_space(t))
        if (auto n = parse_decimal_f32(piece)) {
            if (count == 2) return std::nullopt;
            out[count++] = *n;
        }
    if (count == 0) return std::nullopt;
    return out;
}

std::optional<VmtWaterParams> vmt_water_params(const Vmt& vmt) {
    if (!is_water_shader(vmt.shader)) return std::nullopt;
    VmtWaterParams w;
    const auto fog_enable = vmt_param(vmt, "$fogenable");
    const bool fog_on = !(fog_enable && trim_unicode_space(*fog_enable) == "0");

    if (auto s = vmt_scroll_param(vmt, "$scroll1")) {
        w.scroll_a = *s;
    } else {
        bool found = false;
        if (auto bt = vmt_param(vmt, "$bumptransform")) {
            std::vector<float> numbers;
            for (std::string_view piece : split_unicode_space(*bt))
                if (auto n = parse_decimal_f32(piece)) numbers.push_back(*n);
            if (numbers.size() > 5) {
                w.scroll_a = {numbers[4], numbers[5]};
                found = true;
            }
        }
        if (!found)
            if (auto ts = vmt_param(vmt, kVmtTextureScrollKey)) {
                const auto pieces = split_unicode_space(*ts);
                if (pieces.size() >= 3 && pieces[0] == "$bumptransform") {
                    const auto rate = parse_decimal_f32(pieces[1]);
                    const auto angle = parse_decimal_f32(pieces[2]);
                    if (rate && angle) {
                        const float rad = *angle * 0.017453292f;
                        w.scroll_a = {*rate * std::cos(rad), *rate * std::sin(rad)};
                    }
                }
            }
    }
    if (auto s = vmt_scroll_param(vmt, "$scroll2")) w.scroll_b = *s;

    for (std::string_view name : {"$fogcolor", "$refracttint", "$reflecttint"}) {
        const auto v = vmt_param(vmt, name);
        if (!v) continue;
        if (auto rgb = parse_vmt_vec3(*v)) {
            for (std::size_t i = 0; i < 3; ++i) w.fog_color[i] = static_cast<float>((*rgb)[i]) / 255.0f;
            break;
        }
    }
    if (auto v = vmt_number(vmt, "$fogstart")) w.fog_start = std::isnan(*v) || *v < 0.0f ? 0.0f : *v;
    if (!fog_on) {
        w.fog_end = 8192.0f;
    } else if (auto v = vmt_number(vmt, "$fogend")) {
        w.fog_end = std::isnan(*v) || *v < 1.0f ? 1.0f : *v;
    }
    if (auto t = vmt_param_floats(vmt, "$reflecttint")) w.reflect_tint = clamp_tint(*t);
    if (auto t = vmt_param_floats(vmt, "$refracttint")) w.refract_tint = clamp_tint(*t);
    if (auto v = vmt_number(vmt, "$reflectamount")) w.reflect_amount = *v;
    if (auto v = vmt_number(vmt, "$refractamount")) w.refract_amount = *v;
    return w;
}

std::uint32_t vmt_material_flags(const Vmt& vmt) {
    std::uint32_t flags = is_water_shader(vmt.shader) ? kVmtFlagWater : 0;
    if (auto prop = filled(vmt, "$surfaceprop")) {
        const std::string_view name = trim_unicode_space(*prop);
        if (auto bits = surface_flags_for_name(name); bits && (*bits & 6u) == 2u) flags += kVmtFlagMetal;
        if (vmt.shader == "unlitgeneric") flags += kVmtFlagUnlit;
        if (ascii_iequal(name, "ice")) flags += kVmtFlagIce;
        return flags;
    }
    if (vmt.shader == "unlitgeneric") flags += kVmtFlagUnlit;
    return flags;
}

MaterialKind material_kind_of(const VmtDrawState& s) {
    MaterialKind k;
    k.sort = s.sort;
    k.blend = static_cast<BlendMode>(std::min<std::uint8_t>(s.blend, kBlendModeMax));
    k.depth_write = s.depth_write;
    switch (s.alpha_test) {
        case 0: k.alpha_test = AlphaTest::Gt0; break;
        case 1: k.alpha_test = AlphaTest::Lt128; break;
        case 2: k.alpha_test = AlphaTest::Ge128; break;
        default: k.alpha_test = std::nullopt; break;
    }
    k.two_sided = s.two_sided;
    k.polygon_offset = s.decal_offset;
    k.env_map = s.env_map;
    k.no_mips = s.no_mips;
    k.sky = s.sky;
    return k;
}

}  // namespace zemt::bake::source
