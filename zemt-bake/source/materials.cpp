#include "zemt-bake/source/materials.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/saturating.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/vmt_load.hpp"

namespace zemt::bake::source {

namespace {

std::string ascii_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool non_blank(const Vmt& vmt, std::string_view name) {
    const auto v = vmt_param(vmt, name);
    return v && !trim_unicode_space(*v).empty();
}

// The normalised path of a parameter that is not blank.
std::optional<std::string> path_param(const Vmt& vmt, std::string_view name) {
    const auto v = vmt_param(vmt, name);
    if (!v || trim_unicode_space(*v).empty()) return std::nullopt;
    return normalize_material_path(*v);
}

float number_or(const Vmt& vmt, std::string_view name, float fallback) {
    return vmt_number(vmt, name).value_or(fallback);
}

Vec3 vec3_of(std::array<float, 3> v) { return Vec3{v[0], v[1], v[2]}; }

Vec3 floats_or(const Vmt& vmt, std::string_view name, std::array<float, 3> fallback) {
    return vec3_of(vmt_param_floats(vmt, name).value_or(fallback));
}

Vmt default_document(const std::string& name) {
    Vmt v;
    v.shader = "lightmappedgeneric";
    v.params.emplace("$basetexture", name);
    return v;
}

Vmt load_or_default(const SourceVfs& vfs, const std::string& name) {
    if (auto loaded = load_vmt(vfs, name)) return std::move(loaded->vmt);
    return default_document(name);
}

bool water_equal(const Water& a, const Water& b) {
    // Floats compared as floats: a NaN matches nothing.
    return a.fog_color.x == b.fog_color.x && a.fog_color.y == b.fog_color.y && a.fog_color.z == b.fog_color.z &&
           a.fog_start == b.fog_start && a.fog_end == b.fog_end && a.reflect_tint.x == b.reflect_tint.x &&
           a.reflect_tint.y == b.reflect_tint.y && a.reflect_tint.z == b.reflect_tint.z &&
           a.refract_tint.x == b.refract_tint.x && a.refract_tint.y == b.refract_tint.y &&
           a.refract_tint.z == b.refract_tint.z && a.reflect_amount == b.reflect_amount &&
           a.refract_amount == b.refract_amount && a.scroll_a.x == b.scroll_a.x && a.scroll_a.y == b.scroll_a.y &&
           a.scroll_b.x == b.scroll_b.x && a.scroll_b.y == b.scroll_b.y;
}


}  // namespace

std::optional<std::string> vmt_normal_map(const Vmt& vmt) {
    if (vmt_flag(vmt, "$ssbump")) return std::nullopt;
    const bool water = vmt.shader == "water";
    for (std::string_view name : {water ? "$normalmap" : "$bumpmap", water ? "$bumpmap" : "$normalmap"})
        if (auto p = path_param(vmt, name)) return p;
    return std::nullopt;
}

bool vmt_is_tool(const Vmt& vmt) {
    for (std::string_view flag : {"%compilenodraw", "%compileclip", "%compileplayerclip", "%compiletrigger",
                                  "%compilehint", "%compileskip", "%compilenpcclip", "%compileinvisible",
                                  "%compilefog"})
        if (vmt_flag(vmt, flag)) return true;
    return false;
}

std::optional<std::array<float, 2>> vmt_rim_light(const Vmt& vmt) {
    if (!vmt_flag(vmt, "$rimlight")) return std::nullopt;
    return std::array<float, 2>{number_or(vmt, "$rimlightboost", 1.0f), number_or(vmt, "$rimlightexponent", 4.0f)};
}

std::optional<Shading> source_shading(const Vmt& vmt, const SourceShadingInputs& in) {
    Shading s;
    if (vmt_flag(vmt, "$phong")) {
        s.phong_exponent = number_or(vmt, "$phongexponent", 5.0f);
        s.phong_boost = number_or(vmt, "$phongboost", 1.0f);
        s.phong_fresnel = floats_or(vmt, "$phongfresnelranges", {0.0f, 0.5f, 1.0f});
        if (vmt_flag(vmt, "$phongalbedotint")) s.phong_albedo_tint = number_or(vmt, "$phongalbedotintfactor", 1.0f);
    }
    if (in.env_map) {
        s.envmap_tint = floats_or(vmt, "$envmaptint", {1.0f, 1.0f, 1.0f});
        s.envmap_mask = in.envmap_mask;
        s.envmap_contrast = number_or(vmt, "$envmapcontrast", 0.0f);
        s.envmap_saturation = number_or(vmt, "$envmapsaturation", 1.0f);
    }
    if (vmt_flag(vmt, "$selfillum")) s.selfillum_tint = floats_or(vmt, "$selfillumtint", {1.0f, 1.0f, 1.0f});
    if (auto rim = vmt_rim_light(vmt)) {
        s.rim_boost = (*rim)[0];
        s.rim_exponent = (*rim)[1];
    }
    s.lightwarp = in.lightwarp;
    if (in.detail_loaded) {
        const float fallback = vmt.shader == "worldtwotextureblend" ? 2.0f : 0.0f;
        // NaN clamps to NaN, which the conversion takes to 0.
        s.detail_blend = platform::saturating_cast<std::uint8_t>(
            std::clamp(number_or(vmt, "$detailblendmode", fallback), 0.0f, 12.0f));
        s.detail_scale = number_or(vmt, "$detailscale", 4.0f);
        s.detail_factor = number_or(vmt, "$detailblendfactor", 1.0f);
    }
    s.seamless_scale = number_or(vmt, "$seamless_scale", 0.0f);
    s.halflambert = vmt_flag(vmt, "$halflambert");
    s.lightmapped = is_lightmapped_shader(vmt.shader);
    if (shading_eq(s, Shading{})) return std::nullopt;
    return s;
}

Pbr source_lighting(const Vmt& vmt, std::array<float, 3> light_color) {
    Pbr p;
    p.parms = static_cast<std::uint16_t>(vmt_material_flags(vmt));
    p.surface_light = vmt_flag(vmt, "$selfillum") ? 1000.0f : 0.0f;
    p.light_color = vec3_of(light_color);
    return p;
}

std::optional<Water> source_water(const Vmt& vmt) {
    const auto w = vmt_water_params(vmt);
    if (!w) return std::nullopt;
    Water out;
    out.fog_color = vec3_of(w->fog_color);
    out.fog_start = w->fog_start;
    out.fog_end = w->fog_end;
    out.reflect_tint = vec3_of(w->reflect_tint);
    out.refract_tint = vec3_of(w->refract_tint);
    out.reflect_amount = w->reflect_amount;
    out.refract_amount = w->refract_amount;
    out.scroll_a = Vec2{w->scroll_a[0], w->scroll_a[1]};
    out.scroll_b = Vec2{w->scroll_b[0], w->scroll_b[1]};
    return out;
}

std::uint32_t intern_source_material(SourceMaterials& m, std::string_view name, std::uint32_t colour,
                                     const VmtDrawState& state, const Pbr& lighting, std::uint8_t unlit, bool env_map,
                                     float env_strength, const SourceTextureSlots& slots,
                                     const std::optional<Shading>& shading, const std::optional<Water>& water) {
    std::vector<std::uint32_t>& candidates = m.by_key[{slots, colour, state}];
    for (std::uint32_t c : candidates) {
        const Material& other = m.materials.at(c);
        const bool same_shading =
            (!shading && !other.shading) || (shading && other.shading && shading_eq(*shading, *other.shading));
        if (!same_shading) continue;
        if (!water && !other.water) return c;
        if (water && other.water && water_equal(*water, *other.water)) return c;
    }
    Material mat;
    mat.name = std::string(name);
    mat.texture = colour;
    mat.kind = material_kind_of(state);
    mat.pbr = lighting;
    mat.maps = maps_from_slots(slots);
    mat.factors = material_finish_from_name(name, mat.kind, lighting);
    if (env_map) {
        float& roughness = mat.factors.values[4];
        float& metalness = mat.factors.values[5];
        roughness = std::min(roughness, 0.55f);
        const float raised = std::max(metalness, std::clamp(0.5f * env_strength, 0.0f, 0.7f));
        if (!std::isnan(raised)) metalness = raised;
    }
    mat.shading = shading;
    mat.water = water;
    const auto index = static_cast<std::uint32_t>(m.materials.size());
    m.materials.push_back(std::move(mat));
    m.unlit.push_back(unlit);
    candidates.push_back(index);
    return index;
}

std::uint32_t sky_material(SourceMaterials& m, std::string_view name, SourceTextures& textures) {
    RgbaImage white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    const std::uint32_t texture = push_source_texture(textures, std::move(white));
    const VmtDrawState sky{.depth_write = true, .sky = true, .blend = 0, .alpha_test = kVmtNoAlphaTest, .sort = 2};
    return intern_source_material(m, name, texture, sky, Pbr{}, 1, false, 0.0f, {}, std::nullopt, std::nullopt);
}

const SourceMaterialInfo* convert_vmt_material(SourceMaterials& m, const SourceVfs& vfs, std::string_view raw_name,
                                               SourceTextures& textures, BakeStats& report) {
    const std::string name = ascii_lowered(raw_name);
    if (auto it = m.by_name.find(name); it != m.by_name.end()) return it->second.water == 2 ? nullptr : &it->second;
    const Vmt vmt = load_or_default(vfs, name);
    const bool ladder = vmt_flag(vmt, "%compileladder");

    if (vmt_is_tool(vmt) || (ladder && !non_blank(vmt, "$basetexture") && !non_blank(vmt, "$basetexture2"))) {
        report.skipped_shaders[std::string(kSourceNotDrawn)].push_back(name);
        m.by_name.emplace(name, SourceMaterialInfo{.water = 2});
        return nullptr;
    }
    if (vmt_flag(vmt, "%compilesky")) {
        report.sky_shaders.push_back(name);
        const SourceMaterialInfo info{.material = sky_material(m, name, textures), .collider_flags = 8, .ladder = ladder};
        return &m.by_name.emplace(name, info).first->second;
    }

    const std::string base = vmt_base_texture(vmt).value_or(name);
    std::uint32_t colour = 0;
    if (auto tint = vmt_water_tint(vmt)) {
        RgbaImage img;
        img.width = img.height = 4;
        for (int i = 0; i < 16; ++i) img.pixels.insert(img.pixels.end(), {(*tint)[0], (*tint)[1], (*tint)[2], 255});
        colour = push_source_texture(textures, std::move(img));
    } else if (auto loaded = load_source_texture(textures, base)) {
        colour = *loaded;
    } else {
        report.unresolved.push_back(fmt::format("{} (wanted {}.vtf)", name, base));
        colour = placeholder_texture(textures);
    }

    SourceTextureSlots slots{};
    bool blend = false;
    if (auto second = path_param(vmt, "$basetexture2"); second && *second != base) {
        if (auto b = load_source_texture(textures, *second)) {
            slots[3] = *b;
            blend = true;
        } else {
            report.notes.push_back(fmt::format("{}: blend layer {}.vtf not found", name, *second));
        }
    }
    const std::array<float, 3> light_color = source_texture_mean(textures, colour);
    const VmtDrawState state = vmt_draw_state(vmt);
    const std::uint8_t unlit = vmt.shader == "unlitgeneric" ? 1 : 0;
    const bool env_map = non_blank(vmt, "$envmap");
    float env_strength = 1.0f;
    if (auto tint = vmt_param(vmt, "$envmaptint"))
        if (auto rgb = parse_vmt_vec3(*tint))
            env_strength = static_cast<float>((*rgb)[0] + (*rgb)[1] + (*rgb)[2]) / 765.0f;

    if (auto normal = vmt_normal_map(vmt)) slots[0] = load_source_texture(textures, *normal);
    std::uint8_t mask_mode = env_map ? vmt_envmap_mask(vmt) : 0;
    for (std::string_view p : {"$envmapmask", "$phongexponenttexture"})
        if (auto path = path_param(vmt, p)) {
            slots[4] = load_source_texture(textures, *path);
            break;
        }
    if (!slots[4] && env_map) {
        const std::uint8_t mode = vmt_envmap_mask(vmt);
        if (mode == kVmtEnvMaskBaseAlpha) {
            slots[4] = alpha_mask_texture(textures, colour, is_lightmapped_shader(vmt.shader));
        } else if (mode == kVmtEnvMaskNormalAlpha && slots[0]) {
            slots[4] = alpha_mask_texture(textures, *slots[0], false);
        }
        if (slots[4]) mask_mode = kVmtEnvMaskTexture;
    }
    bool detail_loaded = false;
    if (auto detail = path_param(vmt, "$detail")) {
        slots[5] = load_source_texture(textures, *detail);
        detail_loaded = slots[5].has_value();
    }
    std::optional<std::uint32_t> lightwarp;
    if (auto warp = path_param(vmt, "$lightwarptexture")) lightwarp = load_source_texture(textures, *warp);

    const Pbr lighting = source_lighting(vmt, light_color);
    const std::optional<Shading> shading = source_shading(
        vmt, {.env_map = env_map, .envmap_mask = mask_mode, .lightwarp = lightwarp, .detail_loaded = detail_loaded});
    const std::optional<Water> water = source_water(vmt);
    const std::uint32_t material = intern_source_material(m, name, colour, state, lighting, unlit, env_map,
                                                          env_strength, slots, shading, water);

    std::uint32_t collider = surface_kind_from_name(base);
    if (auto prop = vmt_param(vmt, "$surfaceprop"); prop && !trim_unicode_space(*prop).empty())
        if (auto bits = surface_flags_for_name(trim_unicode_space(*prop))) collider = *bits;
    const SourceMaterialInfo info{.material = material, .collider_flags = collider, .ladder = ladder, .blend = blend,
                                  .water = std::uint8_t(water ? 1 : 0)};
    return &m.by_name.emplace(name, info).first->second;
}

std::optional<std::uint32_t> source_decal_material(SourceMaterials& m, const SourceVfs& vfs, std::string_view raw_name,
                                                   SourceTextures& textures, BakeStats& report) {
    const std::string name = ascii_lowered(raw_name);
    if (auto it = m.decal_by_name.find(name); it != m.decal_by_name.end()) return it->second;
    const Vmt vmt = load_or_default(vfs, name);
    std::optional<std::uint32_t> result;
    if (!vmt_is_tool(vmt) && !vmt_flag(vmt, "%compilesky")) {
        const std::string base = vmt_base_texture(vmt).value_or(name);
        std::uint32_t colour = 0;
        if (auto loaded = load_source_texture(textures, base)) {
            colour = *loaded;
        } else {
            report.unresolved.push_back(fmt::format("{} (wanted {}.vtf)", name, base));
            colour = placeholder_texture(textures);
        }
        VmtDrawState state = vmt_draw_state(vmt);
        state.depth_write = false;
        state.decal_offset = true;
        state.sort = 4;
        result = intern_source_material(m, name, colour, state, Pbr{}, vmt.shader == "unlitgeneric" ? 1 : 0, false,
                                        0.0f, {}, std::nullopt, std::nullopt);
    }
    m.decal_by_name.emplace(name, result);
    return result;
}

std::uint32_t register_source_shader(SourceMaterials& m, const SourceVfs& vfs, std::string_view raw_name,
                                     std::optional<std::uint32_t> baked) {
    const std::string name = ascii_lowered(raw_name);
    if (auto it = m.symbol_by_name.find(name); it != m.symbol_by_name.end()) return it->second;
    symbols::SymbolMaterial e;
    e.name = name;
    e.baked = baked;
    if (auto loaded = load_vmt(vfs, name)) {
        const Vmt& vmt = loaded->vmt;
        e.shader = vmt.shader;
        e.script = loaded->path;
        e.albedo = vmt_base_texture(vmt).value_or("");
        e.albedo_b = path_param(vmt, "$basetexture2").value_or("");
        std::vector<std::string> words;
        if (auto prop = vmt_param(vmt, "$surfaceprop"); prop && !trim_unicode_space(*prop).empty())
            words.push_back(fmt::format("$surfaceprop={}", trim_unicode_space(*prop)));
        if (vmt_flag(vmt, "%compileladder")) words.emplace_back("ladder");
        if (is_water_shader(vmt.shader)) words.emplace_back("water");
        if (vmt_flag(vmt, "$selfillum")) words.emplace_back("selfillum");
        if (non_blank(vmt, "$envmap")) words.emplace_back("envmap");
        if (vmt_flag(vmt, "$translucent")) words.emplace_back("translucent");
        if (vmt_flag(vmt, "$nocull")) words.emplace_back("nocull");
        if (vmt_flag(vmt, "$decal") || vmt.shader == "decalmodulate") words.emplace_back("decal");
        if (vmt_flag(vmt, "%compilesky")) words.emplace_back("sky");
        e.props = fmt::format("{}", fmt::join(words, " "));
        if (vmt_is_tool(vmt)) e.skipped = std::string(kSourceNotDrawn);
        else if (!baked && !vmt_flag(vmt, "%compilesky")) e.skipped = "not drawn";
        e.surface_parms = static_cast<std::uint16_t>(vmt_material_flags(vmt));
    } else {
        e.props = "no vmt";
    }
    const auto index = static_cast<std::uint32_t>(m.symbol_materials.size());
    m.symbol_materials.push_back(std::move(e));
    m.symbol_by_name.emplace(name, index);
    return index;
}

std::vector<PendingTexture> hand_over_source_materials(SourceMaterials&& m, SourceTextures&& textures, IrScene& scene) {
    scene.materials = std::move(m.materials);
    scene.material_flags = std::move(m.unlit);
    scene.symbols.materials = std::move(m.symbol_materials);
    return pending_textures(std::move(textures.textures));
}

}  // namespace zemt::bake::source
