#include "zemt-bake/source2/vmat_convert.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/log.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/slots.hpp"
#include "zemt-bake/source2/vmat_query.hpp"

namespace zemt::bake::source2 {

namespace {

// ASCII lower case, then backslashes as slashes.
std::string vc_normalised(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return out;
}

bool vc_contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool vc_glass_shader(const Vmat& v) { return v.shader_name == "csgo_glass.vfx" || v.shader_name.starts_with("glass"); }

RgbaImage vc_solid(std::uint32_t side, std::array<std::uint8_t, 4> c) {
    RgbaImage img{side, side, {}};
    img.pixels.reserve(std::size_t{4} * side * side);
    for (std::size_t i = 0; i < std::size_t{side} * side; ++i) img.pixels.insert(img.pixels.end(), c.begin(), c.end());
    return img;
}


// The known surface property of a material and its flag word.
std::optional<std::uint32_t> vc_surface_flags(const Vmat& vmat) {
    const auto prop = vmat_surface_property(vmat);
    if (!prop || prop->empty()) return std::nullopt;
    return source::surface_flags_for_name(*prop);
}

// Material flag bits: 1 a metal surface, 2 an unlit shader, 4 water.
std::uint16_t vc_parms(const Vmat& vmat) {
    std::uint16_t parms = 0;
    if (const auto flags = vc_surface_flags(vmat); flags && (*flags & 6u) == 2u) parms |= 1;
    if (vc_contains(vmat.shader_name, "unlit")) parms |= 2;
    if (vmat_is_water(vmat)) parms |= 4;
    return parms;
}

// The mean colour the material's light takes from its colour texture.
std::array<float, 3> vc_light_colour(const Source2Textures& textures, std::uint32_t index) {
    if (index >= textures.textures.size()) return {1, 1, 1};
    const PendingTexture& t = textures.textures[index];
    if (const auto* queued = std::get_if<IrTexture>(&t)) return mean_color(queued->pixels);
    return std::get<EncodedTexture>(t).mean_color;
}

// The document of a material, or none when it is missing (warned when it
// cannot be read).
std::optional<Vmat> vc_read_vmat(const Source2Vfs& vfs, const std::string& name) {
    auto resource = load_resource(vfs, name);
    if (resource && !*resource && !name.starts_with("materials/")) resource = load_resource(vfs, "materials/" + name);
    if (!resource) {
        platform::log::warn(kSource2SceneLogTarget, "{}: {}", name, resource.error().to_string());
        return std::nullopt;
    }
    if (!*resource) return std::nullopt;
    auto data = resource_block_kv3(**resource, "DATA");
    if (!data) {
        platform::log::warn(kSource2SceneLogTarget, "{}: {}", name, data.error().to_string());
        return std::nullopt;
    }
    return read_vmat(data->root());
}

std::optional<RgbaImage> vc_image(const SharedImage& img) {
    if (!img) return std::nullopt;
    return *img;
}

}  // namespace

std::uint32_t intern_source2_material(Source2Materials& table, std::string_view name, std::uint32_t colour,
                                      const source::VmtDrawState& state, const Pbr& lighting, std::uint8_t unlit,
                                      const Source2TextureSlots& slots, const MaterialFactors& factors,
                                      const std::optional<Water>& water) {
    Source2MaterialKey key{slots, colour, state, water.has_value()};
    if (auto it = table.by_key.find(key); it != table.by_key.end()) return it->second;
    Material m;
    m.name = std::string(name);
    m.texture = colour;
    m.kind = source::material_kind_of(state);
    m.pbr = lighting;
    m.maps = maps_from_slots(slots);
    m.factors = factors;
    m.water = water;
    const auto index = static_cast<std::uint32_t>(table.materials.size());
    table.materials.push_back(std::move(m));
    table.unlit.push_back(unlit);
    table.by_key.emplace(std::move(key), index);
    return index;
}

std::uint32_t record_source2_symbol(Source2Materials& table, std::string_view name, const Vmat* vmat,
                                    std::optional<std::uint32_t> baked, std::string_view skipped) {
    symbols::SymbolMaterial e;
    e.name = std::string(name);
    if (vmat != nullptr) {
        e.shader = vmat->shader_name;
        e.albedo = vmat_colour_texture(*vmat).value_or("");
        e.normal = vmat_first_texture(*vmat, kVmatNormalTextures).value_or("");
        e.emissive = vmat_first_texture(*vmat, kVmatSelfIllumTextures).value_or("");
        std::vector<std::string> words;
        if (auto prop = vmat_surface_property(*vmat)) words.push_back(fmt::format("surfaceprop={}", *prop));
        if (vc_glass_shader(*vmat)) words.emplace_back("glass");
        if (vmat_is_water(*vmat)) words.emplace_back("water");
        if (vmat_is_not_drawn(*vmat)) words.emplace_back("invisible");
        if (vmat_has_self_illum(*vmat)) words.emplace_back("selfillum");
        e.props = fmt::format("{}", fmt::join(words, " "));
        e.surface_parms = vc_parms(*vmat);
    }
    e.baked = baked;
    e.skipped = std::string(skipped);
    table.symbol_materials.push_back(std::move(e));
    return static_cast<std::uint32_t>(table.symbol_materials.size() - 1);
}

const Source2MaterialInfo* convert_vmat_material(Source2Materials& table, const Source2Vfs& vfs, std::string_view raw,
                                                 bool decal, Source2Textures& textures, BakeStats& report) {
    // 1. The cache, by the normalised name and the decal use.
    const std::string name = vc_normalised(raw);
    if (auto it = table.by_name.find({name, decal}); it != table.by_name.end())
        return it->second.water == 2 ? nullptr : &it->second;
    const auto not_drawn = [&](std::optional<std::uint32_t> symbol) -> const Source2MaterialInfo* {
        table.by_name.emplace(std::pair{name, decal}, Source2MaterialInfo{.symbol = symbol.value_or(0), .water = 2});
        return nullptr;
    };

    // 2. Materials of a removed game mode, before any file is read.
    if (is_retake_material(name)) {
        report.skipped_shaders[std::string(kSource2RetakeReason)].push_back(name);
        return not_drawn(record_source2_symbol(table, name, nullptr, std::nullopt, kSource2RetakeReason));
    }

    // 3 and 4. The document, or the substitute of a missing one.
    std::optional<Vmat> read = vc_read_vmat(vfs, name);
    if (!read) {
        if (name.starts_with("materials/tools/")) return not_drawn(std::nullopt);
        report.unresolved.push_back(fmt::format("{} (missing material)", name));
        read.emplace();
        read->material_name = name;
        read->shader_name = "csgo_lightmappedgeneric.vfx";
    }
    Vmat& vmat = *read;
    // 5.
    if (vmat.material_name.empty()) vmat.material_name = name;

    // 6. Not drawn.
    if (vmat_is_not_drawn(vmat)) {
        report.skipped_shaders[std::string(kSource2NotDrawnReason)].push_back(name);
        return not_drawn(record_source2_symbol(table, name, &vmat, std::nullopt, kSource2NotDrawnReason));
    }

    // 7. Sky: a white texture of its own, unlit.
    const std::string& shader = vmat.shader_name;
    if (shader.starts_with("sky") || vc_contains(shader, "_sky.")) {
        report.sky_shaders.push_back(name);
        const std::uint32_t white = push_source2_texture(textures, vc_solid(1, {255, 255, 255, 255}), std::monostate{});
        const source::VmtDrawState state{.depth_write = true, .sky = true, .blend = 0,
                                         .alpha_test = source::kVmtNoAlphaTest, .sort = 2};
        const Pbr lighting{};
        const MaterialFactors factors = material_finish_from_name(name, source::material_kind_of(state), lighting);
        const std::uint32_t material =
            intern_source2_material(table, name, white, state, lighting, 1, {}, factors, std::nullopt);
        const std::uint32_t symbol = record_source2_symbol(table, name, &vmat, material, "");
        return &table.by_name
                    .emplace(std::pair{name, decal}, Source2MaterialInfo{.material = material, .collider_flags = 0,
                                                                        .symbol = symbol})
                    .first->second;
    }

    // 8. Ordinary materials; the order of the texture appends is kept.
    std::array<float, 3> tint = vmat_colour_tint(vmat);
    const std::optional<Water> water = vmat_water_params(vmat);
    const auto fog = vmat_water_fog_colour(vmat);
    const bool glass = vc_glass_shader(vmat);

    std::uint32_t colour = 0;
    if (fog) {
        colour = push_source2_texture(textures, solid_color_texture(*fog, 1.0f).pixels, std::monostate{});
    } else if (glass) {
        const float opacity = vmat_glass_opacity(vmat);
        const std::array<float, 3> glass_tint = vmat_glass_tint(vmat);
        const auto tint_path = vmat_glass_tint_texture(vmat);
        const Source2TextureLookup tinted =
            tint_path ? load_source2_texture(textures, *tint_path) : Source2TextureLookup{};
        if (tinted.found) {
            RgbaImage img =
                source2_texture_image(textures, tinted.index).value_or(vc_solid(4, {255, 255, 255, 255}));
            // Clamped first, so a NaN opacity is 0 through the conversion.
            const auto alpha = platform::saturating_cast<std::uint8_t>(std::round(std::clamp(opacity * 255.0f, 0.0f, 255.0f)));
            for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = alpha;
            for (int c = 0; c < 3; ++c) tint[c] *= glass_tint[c];
            colour = push_source2_texture(textures, std::move(img), std::monostate{});
        } else {
            colour = push_source2_texture(textures, solid_color_texture(glass_tint, opacity).pixels, std::monostate{});
        }
    } else if (const auto path = vmat_colour_texture(vmat); !path) {
        if (vc_contains(shader, "black")) {
            colour = push_source2_texture(textures, vc_solid(4, {0, 0, 0, 255}), std::monostate{});
        } else {
            colour = source2_placeholder_texture(textures);
            if (vmat.texture_params.empty()) {
                report.unresolved.push_back(fmt::format("{} (no colour texture)", name));
            } else {
                std::vector<std::string_view> names;
                for (const auto& [k, v] : vmat.texture_params) names.push_back(k);
                std::sort(names.begin(), names.end());  // byte order, the same run after run
                report.unresolved.push_back(
                    fmt::format("{} (no colour texture for {}: {})", name, shader, fmt::join(names, ",")));
            }
        }
    } else {
        const auto occlusion = vmat_first_texture(vmat, kVmatAmbientOcclusionTextures);
        const Source2TextureLookup got =
            occlusion ? load_colour_times_ao(textures, *path, *occlusion) : load_source2_texture(textures, *path);
        if (got.found) {
            colour = got.index;
        } else {
            colour = source2_placeholder_texture(textures);
            report.unresolved.push_back(fmt::format("{} (wanted {})", name, *path));
        }
    }

    // 8.3 to 8.8: light colour, flags, surface light, draw state, unlit.
    const std::array<float, 3> light = vc_light_colour(textures, colour);
    const std::uint16_t parms = vc_parms(vmat);
    float surface_light = 0;
    if (vmat_has_self_illum(vmat)) {
        float b = 1;
        if (auto it = vmat.float_params.find("g_flSelfIllumBrightness");
            it != vmat.float_params.end() && std::isfinite(it->second) && it->second > 0)
            b = it->second;
        surface_light = 1000.0f * std::min(b, 10.0f);
    }
    const Pbr lighting{.parms = parms, .surface_light = surface_light, .light_color = Vec3{light[0], light[1], light[2]}};
    source::VmtDrawState state = vmat_draw_state(vmat);
    if (decal && !state.sky) {
        state.decal_offset = true;
        state.sort = std::max<std::uint8_t>(state.sort, 4);
    }
    const std::uint8_t unlit = vc_contains(shader, "unlit") ? 1 : 0;

    // 8.9: the source images through the store's cache.
    const auto image_of = [&](std::span<const std::string_view> names) -> SharedImage {
        const auto p = vmat_first_texture(vmat, names);
        return p ? decoded_source2_image(textures, *p) : nullptr;
    };
    const SharedImage normal = image_of(water ? std::span<const std::string_view>(kVmatWaterNormalTextures)
                                              : std::span<const std::string_view>(kVmatNormalTextures));
    SharedImage occlusion_img, metalness_img, self_illum_img;
    if (!water) {
        occlusion_img = image_of(kVmatAmbientOcclusionTextures);
        metalness_img = image_of(kVmatMetalnessTextures);
        self_illum_img = image_of(kVmatSelfIllumTextures);
    }

    // 8.10 to 8.14: the slots.
    Source2TextureSlots slots{};
    if (normal) slots[0] = push_source2_texture(textures, compose_normal_image(*normal), std::monostate{});
    if (!water) {
        float scale = 1;
        if (auto it = vmat.float_params.find("g_flAmbientOcclusionScale");
            it != vmat.float_params.end() && std::isfinite(it->second) && it->second > 0)
            scale = it->second;
        const auto [brightness, contrast] = vmat_roughness_adjust(vmat);
        OrmInputs in{.roughness = vmat_roughness(vmat),
                     .metalness = vmat_metalness(vmat),
                     .occlusion_image = vc_image(occlusion_img),
                     .roughness_image = vc_image(normal),
                     .metalness_image = vc_image(metalness_img),
                     .roughness_brightness = brightness,
                     .roughness_contrast = contrast,
                     .occlusion_scale = scale};
        if (auto orm = compose_orm_image(in)) slots[1] = push_source2_texture(textures, std::move(*orm), std::monostate{});
    }
    if (self_illum_img) {
        const RgbaImage colour_img = source2_texture_image(textures, colour).value_or(vc_solid(4, {255, 255, 255, 255}));
        slots[2] = push_source2_texture(
            textures,
            compose_self_illum_image(*self_illum_img, colour_img, vmat_self_illum_albedo_factor(vmat),
                                     vmat_self_illum_colour(vmat)),
            std::monostate{});
    }
    if (!water && !glass)
        if (const auto second = vmat_first_texture(vmat, kVmatSecondColourTextures))
            if (const auto got = load_source2_texture(textures, *second); got.found) slots[3] = got.index;

    // 8.15: factors.
    MaterialFactors factors = material_finish_from_name(name, source::material_kind_of(state), lighting);
    if (slots[1]) {
        factors.values[4] = 1;
        factors.values[5] = 1;
    } else {
        if (const auto r = vmat_roughness(vmat)) factors.values[4] = std::clamp(*r, 0.0f, 1.0f);
        if (const auto m = vmat_metalness(vmat)) factors.values[5] = std::clamp(*m, 0.0f, 1.0f);
    }
    if (self_illum_img) {
        const auto e = vmat_self_illum_colour(vmat);
        factors.values[8] = e[0];
        factors.values[9] = e[1];
        factors.values[10] = e[2];
        factors.values[11] = 1;
    }

    // 8.16 to 8.18.
    const std::uint32_t material =
        intern_source2_material(table, name, colour, state, lighting, unlit, slots, factors, water);
    std::uint32_t collider = surface_kind_from_name(name);
    if (const auto flags = vc_surface_flags(vmat)) collider = *flags;
    const std::uint32_t symbol = record_source2_symbol(table, name, &vmat, material, "");

    // 8.19: the tint mask's mean strength.
    float coverage = 1;
    if (const SharedImage mask = image_of(kVmatTintMaskTextures)) {
        std::uint64_t sum = 0;
        const std::size_t n = std::min<std::size_t>(mask->pixels.size() / 4, std::size_t{mask->width} * mask->height);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* p = mask->pixels.data() + 4 * i;
            sum += std::max({p[0], p[1], p[2]});
        }
        const double area = std::max<double>(static_cast<double>(mask->width) * mask->height, 1.0);
        coverage = static_cast<float>(std::min(static_cast<double>(sum) / (area * 255.0), 1.0));
    }

    const Source2MaterialInfo info{.material = material,
                                   .collider_flags = collider,
                                   .tint = tint,
                                   .tint_coverage = coverage,
                                   .symbol = symbol,
                                   .glass = std::uint8_t(glass ? 1 : 0),
                                   .water = std::uint8_t(water ? 1 : 0)};
    return &table.by_name.emplace(std::pair{name, decal}, info).first->second;
}

}  // namespace zemt::bake::source2
