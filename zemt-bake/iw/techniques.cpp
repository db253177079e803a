#include "zemt-bake/iw/techniques.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zemt::bake::iw {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lo(a[i]) != lo(b[i])) return false;
    }
    return true;
}

Vec3 falloff_colour(std::span<const IwMaterialConstant> constants, std::string_view key) {
    const auto v = find_name12_entry(constants, key);
    if (!v) return Vec3{1.0f, 1.0f, 1.0f};
    // fmax passes over a NaN operand, so a NaN component becomes 0.
    return Vec3{std::fmax((*v)[0], 0.0f), std::fmax((*v)[1], 0.0f), std::fmax((*v)[2], 0.0f)};
}

}  // namespace

std::optional<std::array<float, 4>> find_name12_entry(std::span<const IwMaterialConstant> constants,
                                                       std::string_view key) {
    for (const IwMaterialConstant& c : constants)
        if (c.name.size() == 12 && iequal(c.name, key)) return c.value;
    return std::nullopt;
}

std::optional<MaterialFalloff> read_falloff_params(const IwMaterialView& material, std::string_view technique) {
    if (!contains(technique, "falloff") || contains(technique, "distfalloff")) return std::nullopt;
    const auto parms = find_name12_entry(material.constants, "falloffParms");
    if (!parms) return std::nullopt;
    MaterialFalloff f;
    f.begin = falloff_colour(material.constants, "falloffBegin");
    f.end = falloff_colour(material.constants, "falloffEndCo");
    f.scale = (*parms)[2];
    f.bias = (*parms)[3];
    return f;
}

std::uint32_t color_tint_rgba(const IwMaterialView& material) {
    std::array<float, 3> tint{0.5f, 0.5f, 0.5f};
    for (const IwMaterialConstant& c : material.constants) {
        if (!iequal(c.name, "colorTint")) continue;
        if (!(c.value[0] >= 0.99f && c.value[1] >= 0.99f && c.value[2] >= 0.99f))
            tint = {c.value[0], c.value[1], c.value[2]};
        break;
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // fmin and fmax pass over NaN, so a NaN channel clamps to 0.
        const float v = std::fmin(std::fmax(tint[static_cast<std::size_t>(i)], 0.0f), 1.0f) * 255.0f;
        out |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(v)) << (8 * i);
    }
    return out;
}

bool is_lit_technique(std::string_view technique, std::uint8_t family) {
    if (family == kFamilyByName) return technique.starts_with("lit") || contains(technique, "_lit");
    if (contains(technique, "_l_")) return true;
    if (technique.starts_with("wc_") && !contains(technique, "unlit")) return true;
    if (contains(technique, "ambient")) return true;
    if (family == kFamilyT5) return technique.starts_with("l_") || contains(technique, "treecanopy");
    return false;
}

std::uint64_t pick_technique(const IwMaterialView& material, bool lit) {
    const auto usable = [&](std::uint64_t slot) {
        if (slot >= material.state_bits_entry.size()) return false;
        const std::uint8_t entry = material.state_bits_entry[slot];
        return entry != 255 && entry < material.state_bits.size();
    };
    const auto state = [](const IwStateBits& s) { return std::uint64_t{s.word0} | (std::uint64_t{s.word1} << 32); };
    const std::uint64_t lit_slot = material.lit_technique;
    const std::array<std::uint64_t, 4> order =
        lit ? std::array<std::uint64_t, 4>{lit_slot, 4, 5, 0} : std::array<std::uint64_t, 4>{4, 5, lit_slot, 0};
    for (std::uint64_t slot : order)
        if (usable(slot)) return state(material.state_bits[material.state_bits_entry[slot]]);
    if (!material.state_bits.empty()) return state(material.state_bits.front());
    return 0;
}

MaterialKind decode_state_bits(std::uint64_t state, std::string_view technique, std::uint8_t family) {
    const auto w0 = static_cast<std::uint32_t>(state);
    const auto w1 = static_cast<std::uint32_t>(state >> 32);
    const std::uint32_t src = w0 & 0xF, dst = (w0 >> 4) & 0xF, op = (w0 >> 8) & 7;
    MaterialKind k;
    if (op == 0 || (src == 0 && dst == 0) || (src == 2 && dst == 1))
        k.blend = BlendMode::Opaque;
    else if (dst == 2 && (src == 2 || src == 3 || src == 5 || src == 10))
        k.blend = BlendMode::Additive;
    else
        k.blend = BlendMode::Alpha;

    std::uint8_t base = 3;
    if ((w0 & (1u << 11)) == 0) {
        switch ((w0 >> 12) & 3) {
            case 1: k.alpha_test = AlphaTest::Gt0, base = 5; break;
            case 2: k.alpha_test = family == kFamilyT5 ? AlphaTest::Ge128 : AlphaTest::Lt128, base = 5; break;
            case 3: k.alpha_test = AlphaTest::Ge128, base = 5; break;
            default: break;
        }
    }
    const bool opaque = k.blend == BlendMode::Opaque;
    const bool depth_bit = (w1 & 1) != 0;
    k.depth_write = opaque || depth_bit;
    if (((w1 >> 4) & 3) != 0) {
        k.polygon_offset = true;
        k.sort = opaque ? 4 : k.blend == BlendMode::Additive ? 9 : depth_bit ? 4 : 9;
    } else {
        k.polygon_offset = contains(technique, "decal");
        const std::uint8_t opaque_sort = k.polygon_offset ? 4 : base;
        k.sort = opaque ? opaque_sort : k.blend == BlendMode::Alpha && depth_bit ? opaque_sort : 9;
    }
    k.two_sided = ((w0 >> 14) & 3) == 1;
    k.env_map = k.no_mips = k.sky = false;
    return k;
}

MaterialKind blend_from_technique_name(std::string_view t) {
    MaterialKind k;
    if (contains(t, "_add") || contains(t, "additive"))
        k.blend = BlendMode::Additive;
    else if (contains(t, "transparent") || contains(t, "_blend") || contains(t, "decal") || contains(t, "_oit"))
        k.blend = BlendMode::Alpha;
    else
        k.blend = BlendMode::Opaque;
    std::uint8_t base = 3;
    if (contains(t, "alphatest") || contains(t, "_at_") || t.ends_with("_at") || contains(t, "foliage")) {
        k.alpha_test = AlphaTest::Ge128;
        base = 5;
    }
    k.polygon_offset = contains(t, "decal");
    if (k.blend == BlendMode::Opaque) {
        k.depth_write = true;
        k.sort = k.polygon_offset ? 4 : base;
    } else if (k.polygon_offset) {
        k.depth_write = !contains(t, "transparent");
        k.sort = k.blend == BlendMode::Additive ? 9 : 4;
    } else {
        k.depth_write = false;
        k.sort = 9;
    }
    k.two_sided = contains(t, "2sided") || contains(t, "foliage");
    return k;
}

std::optional<std::uint32_t> highest_set_bit(std::uint32_t v) {
    if (v == 0) return std::nullopt;
    return static_cast<std::uint32_t>(31 - std::countl_zero(v));
}

std::uint32_t surface_class_of_surf_type(std::uint32_t surface_type) {
    switch (surface_type) {
        case 1:
        case 21: return 4;
        case 13:
        case 28: return 2;
        default: return 0;
    }
}

std::string_view surface_type_name(std::uint32_t surface_type) {
    static constexpr std::array<std::string_view, 29> names = {
        "default", "bark",   "brick", "carpet",  "cloth",   "concrete", "dirt",     "flesh",
        "foliage", "glass",  "grass", "gravel",  "ice",     "metal",    "mud",      "paper",
        "plaster", "rock",   "sand",  "snow",    "water",   "wood",     "asphalt",  "ceramic",
        "plastic", "rubber", "cushion", "fruit", "painted_metal"};
    return surface_type < names.size() ? names[surface_type] : std::string_view("?");
}

}  // namespace zemt::bake::iw
