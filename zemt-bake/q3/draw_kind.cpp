#include "zemt-bake/q3/draw_kind.hpp"

namespace zemt::bake::q3 {

namespace {

bool has_file_image(const Q3ShaderStage& st) { return st.map && !is_engine_image(*st.map); }

// Index of the first stage without a map or with a file image.
std::optional<std::size_t> first_image_stage(const Q3Shader& shader) {
    for (std::size_t i = 0; i < shader.stages.size(); ++i) {
        const auto& st = shader.stages[i];
        if (!st.map || !is_engine_image(*st.map)) return i;
    }
    return std::nullopt;
}

std::string_view without_extension(std::string_view map) {
    const auto dot = map.rfind('.');
    return dot == std::string_view::npos ? map : map.substr(0, dot);
}

}  // namespace

bool is_engine_image(const std::string& map) { return map == "$lightmap" || map == "$whiteimage"; }

BlendMode shader_blend(const Q3Shader& shader) {
    const auto i = first_image_stage(shader);
    if (!i) return BlendMode::Opaque;
    switch (shader.stages[*i].blend) {
        case ShaderBlend::Opaque: return BlendMode::Opaque;
        case ShaderBlend::Add: return BlendMode::Additive;
        case ShaderBlend::Blend: return BlendMode::Alpha;
        case ShaderBlend::Filter: return *i == 0 ? BlendMode::Multiply : BlendMode::Opaque;
    }
    return BlendMode::Opaque;
}

bool shader_depth_write(const Q3Shader& shader) {
    const auto i = first_image_stage(shader);
    if (!i) return true;
    const auto& st = shader.stages[*i];
    if (st.depth_write) return true;
    if (st.blend == ShaderBlend::Add || st.blend == ShaderBlend::Blend) return false;
    if (*i == 0 && st.blend == ShaderBlend::Filter) return false;
    return true;
}

const Q3ShaderStage* main_stage(const Q3Shader& shader) {
    for (const auto& st : shader.stages)
        if (has_file_image(st) && without_extension(*st.map) == shader.name) return &st;
    for (const auto& st : shader.stages)
        if (has_file_image(st) && !st.env_map && (st.blend == ShaderBlend::Opaque || st.blend == ShaderBlend::Filter))
            return &st;
    for (const auto& st : shader.stages)
        if (has_file_image(st)) return &st;
    return nullptr;
}

MaterialKind shader_material_kind(const Q3Shader& shader) {
    MaterialKind k;
    k.blend = shader_blend(shader);
    k.depth_write = shader_depth_write(shader);
    if (shader.sort) {
        k.sort = *shader.sort;
    } else if (shader.polygon_offset) {
        k.sort = 4;
    } else if (k.blend != BlendMode::Opaque && !k.depth_write) {
        k.sort = k.blend == BlendMode::Additive ? 9 : 5;
    } else {
        k.sort = 3;
    }
    const Q3ShaderStage* main = main_stage(shader);
    ShaderAlphaFunc test = ShaderAlphaFunc::None;
    if (const auto i = first_image_stage(shader)) test = shader.stages[*i].alpha_func;
    if (test == ShaderAlphaFunc::None && main) test = main->alpha_func;
    if (test == ShaderAlphaFunc::None)
        for (const auto& st : shader.stages)
            if (st.alpha_func != ShaderAlphaFunc::None) {
                test = st.alpha_func;
                break;
            }
    if (test != ShaderAlphaFunc::None) k.alpha_test = static_cast<AlphaTest>(static_cast<std::uint8_t>(test));
    k.two_sided = shader.cull != 0;
    k.polygon_offset = shader.polygon_offset;
    k.no_mips = shader.no_mip;
    k.env_map = main && main->env_map;
    k.sky = shader.sky || shader.surface_parms.contains("sky");
    return k;
}

std::optional<std::string> glow_map(const Q3Shader& shader) {
    if (shader_blend(shader) != BlendMode::Opaque) return std::nullopt;
    const Q3ShaderStage* main = main_stage(shader);
    for (const auto& st : shader.stages) {
        if (st.blend != ShaderBlend::Add || !has_file_image(st)) continue;
        if (main && main->map == st.map) return std::nullopt;
        return st.map;
    }
    return std::nullopt;
}

}  // namespace zemt::bake::q3
