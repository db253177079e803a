#include "zemt-bake/source2/material.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zemt::bake::source2 {

namespace {

std::string vmat_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string vmat_name_text(const Kv3Value& root, std::string_view key) {
    const Kv3Value* v = root.find(key);
    const auto* s = v != nullptr ? v->get_if<std::string_view>() : nullptr;
    return s != nullptr ? vmat_lower(std::string(*s)) : std::string();
}

// The elements of one map member, each an object with m_name and a value
// the convert function accepts (or not).
template <typename T, typename Convert>
void vmat_fill(const Kv3Value& root, std::string_view key, std::string_view value_key,
               std::unordered_map<std::string, T>& out, Convert convert) {
    for (const Kv3Value& el : kv3_get_array(root, key)) {
        if (!el.is<Kv3Object>()) continue;
        std::optional<T> value = convert(el.find(value_key));
        if (!value) continue;
        const Kv3Value* name = el.find("m_name");
        const auto* s = name != nullptr ? name->get_if<std::string_view>() : nullptr;
        out.insert_or_assign(s != nullptr ? std::string(*s) : std::string(), std::move(*value));
    }
}

std::string vmat_slashes(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

Vmat read_vmat(const Kv3Value& root) {
    Vmat out;
    if (!root.is<Kv3Object>()) return out;
    out.material_name = vmat_name_text(root, "m_materialName");
    out.shader_name = vmat_name_text(root, "m_shaderName");
    const auto integer = [](const Kv3Value* v) { return kv3_as_i64(v); };
    vmat_fill(root, "m_intParams", "m_nValue", out.int_params, integer);
    vmat_fill(root, "m_floatParams", "m_flValue", out.float_params,
              [](const Kv3Value* v) { return v != nullptr ? kv3_as_f32(*v) : std::nullopt; });
    vmat_fill(root, "m_vectorParams", "m_value", out.vector_params, [](const Kv3Value* v) -> std::optional<std::array<float, 4>> {
        if (v == nullptr) return std::nullopt;
        const auto f = kv3_floats(*v);
        if (f.size() < 4) return std::nullopt;
        return std::array<float, 4>{f[0], f[1], f[2], f[3]};
    });
    vmat_fill(root, "m_textureParams", "m_pValue", out.texture_params, [](const Kv3Value* v) -> std::optional<std::string> {
        const auto* s = v != nullptr ? v->get_if<std::string_view>() : nullptr;
        if (s == nullptr || s->empty()) return std::nullopt;
        return vmat_slashes(*s);
    });
    vmat_fill(root, "m_intAttributes", "m_nValue", out.int_attributes, integer);
    vmat_fill(root, "m_stringAttributes", "m_value", out.string_attributes, [](const Kv3Value* v) -> std::optional<std::string> {
        const auto* s = v != nullptr ? v->get_if<std::string_view>() : nullptr;
        return s != nullptr ? std::string(*s) : std::string();
    });
    return out;
}

namespace {

std::optional<std::string> vmat_first_present(const Vmat& vmat, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names)
        if (const auto it = vmat.texture_params.find(std::string(n)); it != vmat.texture_params.end()) return it->second;
    return std::nullopt;
}

float vmat_finite_float(const Vmat& vmat, const char* name) {
    const auto it = vmat.float_params.find(name);
    return it != vmat.float_params.end() && std::isfinite(it->second) ? it->second : 0.0f;
}

}  // namespace

std::optional<std::string> vmat_colour_texture(const Vmat& vmat) {
    return vmat_first_present(vmat, {"g_tColor", "g_tColor0", "g_tColorA", "g_tLayer1Color", "g_tColor1", "TextureColor",
                                     "g_tAlbedo", "g_tDiffuse"});
}

std::optional<std::string> vmat_sky_texture(const Vmat& vmat) {
    return vmat_first_present(vmat, {"g_tSkyTexture", "g_tSkyTexture0"});
}

float vmat_sky_exposure(const Vmat& vmat) {
    return std::exp2(vmat_finite_float(vmat, "g_flBrightnessExposureBias") +
                     vmat_finite_float(vmat, "g_flRenderOnlyExposureBias"));
}

bool is_default_texture(std::string_view path) {
    const std::string p = vmat_lower(vmat_slashes(path));
    return p.find("materials/default/") != std::string::npos || p.find("/default_") != std::string::npos ||
           p.starts_with("default_");
}

bool is_retake_material(std::string_view name) {
    std::string_view p;
    const std::string s = vmat_lower(vmat_slashes(name));
    p = s;
    if (p.starts_with("materials/")) p.remove_prefix(10);
    return p.size() >= 18 && p.starts_with("models/ui/retakes/");
}

}  // namespace zemt::bake::source2
