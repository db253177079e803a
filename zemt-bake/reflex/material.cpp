#include "zemt-bake/reflex/material.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/fields.hpp"
#include "zemt-bake/reflex/map.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr std::size_t kMaterialTextField = 128;

// Editor materials: the prefix, then the rest of the name decides.
constexpr std::string_view kEditorPrefix = "internal/editor/textures/editor_";

struct EditorMaterial {
    std::string_view rest;
    std::uint32_t collider_flags;
};
constexpr EditorMaterial kEditorMaterials[] = {{"clip", 304}, {"nolight", 0}, {"fullclip", 16}, {"weaponclip", 128}};

constexpr std::uint32_t kWaterFlag = 64;

MaterialParamValue param_value(std::span<const std::byte, kMaterialParamBytes> record) {
    const auto f = [&](std::size_t i) { return reflex_le<float>(record, 132 + 4 * i); };
    switch (reflex_le<std::int32_t>(record, 0)) {
        case 0: return Float1{f(0)};
        case 1: return Float2{f(0), f(1)};
        case 2: return Float3{f(0), f(1), f(2)};
        case 3: return Float4{f(0), f(1), f(2), f(3)};
        case 4: return reflex_text_field(record.subspan(132, kMaterialTextField));
        default: return MaterialParamOther{};
    }
}

// The parameters read by name: the first whose name matches decides, and a
// value of another kind counts as absent.
class Params {
public:
    explicit Params(const ReflexMaterial* file) : file_(file) {}

    std::optional<Vec3f> colour(std::string_view name) const {
        const MaterialParamValue* v = find(name);
        if (!v) return std::nullopt;
        if (const auto* c = std::get_if<Float3>(v)) return Vec3f{(*c)[0], (*c)[1], (*c)[2]};
        if (const auto* c = std::get_if<Float4>(v)) return Vec3f{(*c)[0], (*c)[1], (*c)[2]};
        return std::nullopt;
    }
    std::optional<float> number(std::string_view name) const {
        const MaterialParamValue* v = find(name);
        const auto* f = v ? std::get_if<Float1>(v) : nullptr;
        return f ? std::optional<float>(f->x) : std::nullopt;
    }
    std::optional<std::string> text(std::string_view name) const {
        const MaterialParamValue* v = find(name);
        const auto* t = v ? std::get_if<std::string>(v) : nullptr;
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }

private:
    const MaterialParamValue* find(std::string_view name) const {
        if (!file_) return nullptr;
        for (const MaterialParam& p : file_->params)
            if (ascii_iequal(p.name, name)) return &p.value;
        return nullptr;
    }
    const ReflexMaterial* file_;
};

// Linear to an sRGB byte: clamped to [0, 1], encoded, times 255 to the
// nearest integer (halves away from zero).
std::uint8_t srgb_byte(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return platform::saturating_cast<std::uint8_t>(std::clamp(std::round(s * 255.0f), 0.0f, 255.0f));
}

std::array<std::uint8_t, 4> srgb_colour(const Vec3f& c) { return {srgb_byte(c[0]), srgb_byte(c[1]), srgb_byte(c[2]), 255}; }

std::string_view last_piece(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// An opaque white RGBA8 texture of four by four texels.
IrTexture white_texture() {
    IrTexture t;
    t.pixels.width = t.pixels.height = 4;
    t.pixels.pixels.assign(64, 255);
    return t;
}

// The meta texture's texels as an ORM map: (blue, green, red, 255).
IrTexture orm_texture(const IrTexture& meta) {
    IrTexture t;
    t.pixels.width = meta.pixels.width;
    t.pixels.height = meta.pixels.height;
    t.pixels.pixels.resize(meta.pixels.pixels.size() / 4 * 4);
    for (std::size_t i = 0; i < t.pixels.pixels.size(); i += 4) {
        t.pixels.pixels[i] = meta.pixels.pixels[i + 2];
        t.pixels.pixels[i + 1] = meta.pixels.pixels[i + 1];
        t.pixels.pixels[i + 2] = meta.pixels.pixels[i];
        t.pixels.pixels[i + 3] = 255;
    }
    return t;
}

}  // namespace

platform::Result<ReflexMaterial> parse_reflex_material(std::span<const std::byte> file) {
    const std::uint64_t length = file.size();
    if (length < kMaterialHeaderBytes) return platform::failf("{} bytes is too short for a material", length);
    const auto tag = reflex_le<std::uint16_t>(file, 2);
    if (tag != kMaterialTag) return platform::failf("magic {:#06x} is not a material", tag);
    ReflexMaterial m;
    m.name = reflex_text_field(file.subspan(4, kMaterialTextField));
    m.header_value = reflex_le<std::int32_t>(file, 132);
    const auto n = reflex_le<std::uint32_t>(file, 136);
    const std::uint64_t need = kMaterialHeaderBytes + std::uint64_t{kMaterialParamBytes} * n;
    if (length < need) return platform::failf("{} params need {} bytes, file has {}", n, need, length);
    m.params.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto record = file.subspan(kMaterialHeaderBytes + std::size_t{kMaterialParamBytes} * i).first<kMaterialParamBytes>();
        m.params.push_back({reflex_text_field(record.subspan(4, kMaterialTextField)), param_value(record)});
    }
    return m;
}

bool shader_has_word(std::string_view shader, std::string_view word) {
    std::string_view rest = last_piece(shader);
    while (true) {
        const std::size_t cut = rest.find('_');
        if (ascii_iequal(rest.substr(0, cut), word)) return true;
        if (cut == std::string_view::npos) return false;
        rest.remove_prefix(cut + 1);
    }
}

const ReflexMaterial* read_reflex_material_file(ReflexMaterialSet& set, std::string_view name, BakeStats& stats) {
    std::string lower = ascii_lower(name);
    if (auto it = set.material_file_cache.find(lower); it != set.material_file_cache.end())
        return it->second ? &*it->second : nullptr;
    std::optional<ReflexMaterial> entry;
    if (auto bytes = pk3_vfs_read(set.files, lower + ".material")) {
        auto parsed = parse_reflex_material(*bytes);
        if (parsed)
            entry = std::move(*parsed);
        else
            stats.unresolved.push_back(fmt::format("{}: {}", name, parsed.error().to_string()));
    } else if (!set.files.layers.empty()) {
        stats.unresolved.push_back(fmt::format("{}: no .material in base/", name));
    }
    if (!entry) ++set.unresolved_count;
    auto& stored = set.material_file_cache.emplace(std::move(lower), std::move(entry)).first->second;
    return stored ? &*stored : nullptr;
}

MaterialDescriptor resolve_reflex_material(ReflexMaterialSet& set, std::string_view name, BakeStats& stats) {
    const std::string lower = ascii_lower(name);
    if (auto it = set.descriptor_cache.find(lower); it != set.descriptor_cache.end()) return it->second;

    MaterialDescriptor d;
    if (lower.starts_with(kEditorPrefix)) {
        const std::string_view rest = std::string_view(lower).substr(kEditorPrefix.size());
        d.editor_volume = 1;
        for (const EditorMaterial& e : kEditorMaterials)
            if (rest == e.rest) {
                d.collider_flags = e.collider_flags;
                d.editor_volume = 0;
            }
        set.descriptor_cache.emplace(lower, d);
        return d;
    }

    const ReflexMaterial* file = read_reflex_material_file(set, name, stats);
    const std::string shader = file ? file->name : std::string();
    const auto flags = file ? static_cast<std::uint32_t>(file->header_value) : 0u;
    const Params params(file);

    if (ascii_iequal(last_piece(shader), "fluid") || lower.find("/liquids/") != std::string::npos)
        d.liquid = lower.find("lava") != std::string::npos    ? kLava
                   : lower.find("slime") != std::string::npos ? kSlime
                                                              : kWater;
    const std::size_t slash = name.rfind('/');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);

    const Vec3f albedo = params.colour("albedo").or_else([&] { return params.colour("diffusecolour"); })
                             .value_or(Vec3f{0.5f, 0.5f, 0.5f});
    const std::optional<Vec3f> tint = params.colour("tintcolor");
    const std::optional<float> roughness_param = params.number("roughness");
    float roughness = std::min(roughness_param ? std::max(*roughness_param, 0.02f) : 0.7f, 1.0f);
    const float metalness = std::clamp(params.number("metallic").value_or(0.0f), 0.0f, 1.0f);
    d.collider_flags = surface_kind_from_name(name);

    // Textures: the albedo texture, and with it the normal and ORM maps; or
    // a white texture of the material's own.
    symbols::SymbolMaterial symbol;
    MaterialSlots slots{};
    std::optional<std::uint32_t> albedo_texture;
    const std::optional<std::string> albedo_name =
        params.text("textureAlbedoSpec").or_else([&] { return params.text("texturediffuse"); });
    if (albedo_name) {
        if (const auto t = load_reflex_texture(set, *albedo_name, directory, stats); t.found) {
            albedo_texture = t.index;
            d.own_texture = 1;
            symbol.albedo = *albedo_name;
            const auto normal_name = params.text("texturenormals").or_else([&] { return params.text("texturenormal"); });
            if (normal_name)
                if (const auto n = load_reflex_texture(set, *normal_name, directory, stats); n.found) {
                    slots[0] = n.index;
                    symbol.normal = *normal_name;
                }
            if (const auto meta_name = params.text("texturemeta"))
                if (const auto m = load_reflex_texture(set, *meta_name, directory, stats); m.found) {
                    IrTexture orm = orm_texture(set.textures.textures.at(m.index));
                    slots[1] = push_named_texture(set.textures, std::move(orm), *meta_name + "$orm");
                    symbol.orm = *meta_name;
                }
        }
    }
    if (!albedo_texture) albedo_texture = push_named_texture(set.textures, white_texture(), std::string(name) + "$white");

    d.colour = d.own_texture ? (tint ? srgb_colour(*tint) : std::array<std::uint8_t, 4>{255, 255, 255, 255})
                             : srgb_colour(albedo);

    Material m;
    m.name = std::string(name);
    m.texture = *albedo_texture;
    if (params.number("alpharef") || shader_has_word(shader, "ALPHAKEYED")) m.kind.alpha_test = AlphaTest::Ge128;
    m.kind.two_sided = shader_has_word(shader, "DOUBLESIDED");

    Vec3f emissive{1, 1, 1};
    float emissive_strength = 0.0f;
    if (const auto v = params.number("albedointensity"); v && shader_has_word(shader, "ALBEDOINTENSITY")) {
        emissive = albedo;
        emissive_strength = *v;
        m.pbr.surface_light = 300.0f * *v;
        m.pbr.light_color = {albedo[0], albedo[1], albedo[2]};
        roughness = 0.9f;
    } else if (lower.find("dev_light") != std::string::npos) {
        emissive = albedo;
        emissive_strength = 1.0f;
        m.pbr.surface_light = 300.0f;
        m.pbr.light_color = {albedo[0], albedo[1], albedo[2]};
    }

    float colour_alpha = 1.0f;
    if (d.liquid != kNotLiquid) {
        roughness = 0.05f;
        if (d.liquid == kWater) {
            m.pbr.parms = 4;
        } else {
            emissive = albedo;
            emissive_strength = 1.5f;
            m.pbr.surface_light = 300.0f;
            m.pbr.light_color = {albedo[0], albedo[1], albedo[2]};
            m.pbr.parms = d.liquid == kLava ? 20 : 36;
        }
        d.collider_flags = kWaterFlag;
        m.water = Water{.fog_color = {albedo[0], albedo[1], albedo[2]},
                        .fog_start = 0.0f,
                        .fog_end = 512.0f,
                        .reflect_tint = {1, 1, 1},
                        .refract_tint = {1, 1, 1},
                        .reflect_amount = 1.0f,
                        .refract_amount = 0.2f,
                        .scroll_a = {},
                        .scroll_b = {}};
        m.kind = {.sort = 6, .blend = BlendMode::Alpha, .depth_write = false};
    } else if (shader_has_word(shader, "GLASS") || lower.find("/glass/") != std::string::npos) {
        colour_alpha = 0.35f;
        roughness = roughness_param ? std::min(std::max(*roughness_param, 0.02f), 1.0f) : 0.1f;
        if (albedo[0] < 0.05f && albedo[1] < 0.05f && albedo[2] < 0.05f) d.colour = {200, 210, 220, 255};
        m.kind = {.sort = 6, .blend = BlendMode::Alpha, .depth_write = false, .env_map = true};
    }
    m.factors.values = {1, 1, 1, colour_alpha, roughness, metalness, 1, 1, emissive[0], emissive[1], emissive[2],
                        emissive_strength};
    m.maps = maps_from_slots(slots);

    symbol.name = std::string(name);
    symbol.shader = shader;
    symbol.props = fmt::format("roughness {:.2f} metallic {:.2f} flags {:#x}", roughness, metalness, flags);

    d.has_material = 1;
    d.material_index = static_cast<std::uint32_t>(set.materials.size());
    set.materials.push_back(std::move(m));
    set.material_bytes.push_back(0);
    set.symbol_materials.push_back(std::move(symbol));
    set.descriptor_cache.emplace(lower, d);
    return d;
}

}  // namespace zemt::bake::reflex
