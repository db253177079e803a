#include "zemt-bake/iw/classify.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::iw {

namespace {

constexpr std::uint8_t kColourMap = 2, kNormalMap = 5, kSpecularMap = 8, kWaterMap = 11;
// The factor of the specular power's exponent: 2^(f x mean alpha) + 7.
const float kGlossFactor = std::bit_cast<float>(0x41160A52u);

bool has_part(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string joined_notes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& n : notes) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

// The first texture of a semantic: its image, or none when the material has
// no such texture or that texture names no image.
std::optional<ImageRef> first_map_of(const IwMaterialView& m, std::uint8_t semantic) {
    for (const IwMaterialTexture& t : m.textures)
        if (t.kind == semantic) return t.image;
    return std::nullopt;
}

// The next texture of a semantic after its first one: its image, or none.
std::optional<ImageRef> second_map_of(const IwMaterialView& m, std::uint8_t semantic) {
    bool first = false;
    for (const IwMaterialTexture& t : m.textures)
        if (t.kind == semantic) {
            if (first) return t.image;
            first = true;
        }
    return std::nullopt;
}

std::string ref_name(const std::optional<ImageRef>& ref) { return ref ? std::string(image_ref_name(*ref)) : std::string(); }

// The skip rules, in order: the reason a material is not drawn, or none
// (Black Ops also skips its wc_tools techniques).
std::optional<std::string> skip_reason(const ZoneMaterialFacts& facts, std::string_view t, std::string_view name,
                                       std::uint8_t family) {
    if (facts.camera_region == 4) return "camera region none";
    if (t.starts_with("2d") || has_part(t, "shadowcaster") || has_part(t, "distortion") || has_part(t, "distfalloff") ||
        t.starts_with("particle") || name.starts_with("$") || has_part(name, "hdrportal") ||
        has_part(name, "mtl_perc_") || has_part(name, "mtl_perk_") || (family == kFamilyT5 && t.starts_with("wc_tools")))
        return std::string(t);
    return std::nullopt;
}

// How a drawn material draws: lit or not, its technique's state bits, its
// kind, and whether it multiplies what lies behind it or is water (both
// blend; water is set last).
struct DrawnAs {
    bool lit = false;
    std::uint64_t state = 0;
    MaterialKind kind;
    bool multiply = false;
    bool water = false;
};

DrawnAs drawn_as(const IwMaterialView& view, std::string_view t, std::uint8_t family) {
    DrawnAs d;
    d.lit = is_lit_technique(t, family);
    d.state = pick_technique(view, d.lit);
    d.kind = decode_state_bits(d.state, t, family);
    const auto w0 = static_cast<std::uint32_t>(d.state);
    const std::uint32_t src = w0 & 0xF, dst = (w0 >> 4) & 0xF, op = (w0 >> 8) & 7;
    d.multiply = (op != 0 && ((src == 9 && (dst == 1 || dst == 3)) || (src == 1 && dst == 3))) || has_part(t, "multiply");
    if (d.multiply) {
        d.kind.blend = BlendMode::Alpha;
        d.kind.alpha_test = AlphaTest::Gt0;
        d.kind.depth_write = false;
        d.kind.sort = 9;
    }
    d.water = has_part(t, "water");
    if (d.water) {
        d.kind.blend = BlendMode::Alpha;
        d.kind.depth_write = false;
        d.kind.sort = 5;
    }
    return d;
}

}  // namespace

std::string zone_technique_name(std::string_view technique_set) {
    const std::string s = ascii_lower(technique_set);
    std::string_view v(s);
    while (v.starts_with("sm2/")) v.remove_prefix(4);
    return std::string(v);
}

std::optional<ImageRef> pick_normal_image(const std::optional<ImageRef>& normal, const IwMaterialView& material,
                                          bool water) {
    if (normal) return normal;
    if (!water) return std::nullopt;
    for (const IwMaterialTexture& t : material.textures)
        if (t.kind == kWaterMap) return t.image;
    return std::nullopt;
}

std::optional<MaterialBinding> material_not_drawn(IwMaterialTable& table, std::uint32_t asset, BakeStats& report,
                                                  std::string_view reason, symbols::SymbolMaterial symbol) {
    ++table.not_drawn;
    const std::string text = fmt::format("not drawn ({})", reason);
    report.skipped_faces.try_emplace(text, 0);
    symbol.skipped = text;
    symbol.baked.reset();
    push_symbol_material(table, std::move(symbol));
    table.classified[asset] = std::nullopt;
    return std::nullopt;
}

std::optional<MaterialBinding> material_without_record(IwMaterialTable& table, std::uint32_t asset,
                                                       std::string name, BakeStats& report) {
    symbols::SymbolMaterial sym;
    sym.name = std::move(name);
    if (sym.name.size() >= 13 && sym.name.ends_with("/shadowcaster"))
        return material_not_drawn(table, asset, report, "shadow caster", std::move(sym));
    report.unresolved.push_back(sym.name);
    return material_not_drawn(table, asset, report, "in another zone", std::move(sym));
}

std::optional<IwMaterialLoads> zone_material_loads(std::uint8_t family, const IwMaterialView& view,
                                                   const ZoneMaterialFacts& facts) {
    const std::string_view t = view.technique_set;
    if (has_part(t, "sky") || skip_reason(facts, t, view.name, family)) return std::nullopt;
    const DrawnAs d = drawn_as(view, t, family);
    IwMaterialLoads loads;
    loads.colour = first_map_of(view, kColourMap);
    loads.colour_rgba = d.multiply;
    loads.opaque = d.kind.blend == BlendMode::Opaque && !d.kind.alpha_test;
    if (d.lit) loads.specular = first_map_of(view, kSpecularMap);
    loads.normal = pick_normal_image(d.lit || d.water ? first_map_of(view, kNormalMap) : std::nullopt, view, d.water);
    return loads;
}

void make_material_images_ahead(IwTextureContext& ctx, std::span<const IwMaterialLoads> materials) {
    std::vector<ImageRef> textures, rgba;
    for (const IwMaterialLoads& m : materials)
        if (m.colour) (m.colour_rgba ? rgba : textures).push_back(*m.colour);
    make_images_ahead(ctx, textures, rgba);
    // Whether the colour map will answer: a "$" name may be a built-in
    // colour, and what was not made ahead is fetched again by the classifier.
    const auto answers = [&](const IwMaterialLoads& m) {
        if (!m.colour) return false;
        const std::string_view name = image_ref_name(*m.colour);
        if (!name.empty() && name.front() == '$') return true;
        const auto& made = m.colour_rgba ? ctx.ahead.rgba : ctx.ahead.textures;
        const auto it = made.find(ascii_lower(name));
        return it == made.end() || std::holds_alternative<IrTexture>(it->second.made) ||
               std::holds_alternative<RgbaImage>(it->second.made);
    };
    textures.clear(), rgba.clear();
    for (const IwMaterialLoads& m : materials) {
        if (!answers(m) && !m.opaque) continue;
        if (m.specular) textures.push_back(*m.specular), rgba.push_back(*m.specular);
        if (m.normal) rgba.push_back(*m.normal);
    }
    make_images_ahead(ctx, textures, rgba);
}

std::optional<MaterialBinding> classify_zone_material(IwMaterialTable& table, std::uint32_t asset,
                                                      const IwMaterialView& view, const ZoneMaterialFacts& facts,
                                                      IwTextureContext& ctx, BakeStats& report) {
    const std::string name(view.name);
    const std::string_view t = view.technique_set;
    if (has_part(t, "sky")) {
        const MaterialBinding sky = sky_material(table, ctx, name);
        table.classified[asset] = sky;
        return sky;
    }
    const std::optional<ImageRef> colour_map = first_map_of(view, kColourMap), normal_map = first_map_of(view, kNormalMap),
                                  specular_map = first_map_of(view, kSpecularMap);
    const std::uint32_t surface = highest_set_bit(view.surface_type_bits).value_or(0);
    std::vector<std::string> notes = {fmt::format("surf={}", surface_type_name(surface)),
                                      fmt::format("sort={}", facts.sort_key),
                                      fmt::format("gameflags={:#x}", facts.game_flags)};
    // Black Ops: the environment pair from "envMapParms", and a second
    // colour map for the two-layer ("_b1c1") techniques.
    const bool t5 = table.family == kFamilyT5;
    std::array<float, 2> env_pair = {1.0f, 1.0f};
    std::optional<ImageRef> second_colour_map;
    if (t5) {
        for (const IwMaterialConstant& c : view.constants)
            if (c.name.size() == 11 && ascii_lower(c.name) == "envmapparms") {
                notes.push_back(fmt::format("envMapParms={:.2f},{:.2f},{:.2f},{:.2f}", c.value[0], c.value[1],
                                            c.value[2], c.value[3]));
                env_pair = {c.value[0], c.value[1]};
                break;
            }
        if (has_part(t, "_b1c1")) second_colour_map = second_map_of(view, kColourMap);
    }
    // What a material that is not drawn still tells the symbols file.
    const auto symbol_so_far = [&] {
        symbols::SymbolMaterial sym;
        sym.name = name;
        sym.shader = std::string(facts.shader);
        sym.albedo = ref_name(colour_map);
        sym.albedo_b = ref_name(second_colour_map);
        sym.props = joined_notes(notes);
        sym.surface_flags = view.surface_type_bits;
        return sym;
    };
    if (const std::optional<std::string> reason = skip_reason(facts, t, name, table.family))
        return material_not_drawn(table, asset, report, *reason, symbol_so_far());

    const DrawnAs drawn = drawn_as(view, t, table.family);
    const bool lit = drawn.lit, multiply = drawn.multiply, water = drawn.water;
    const MaterialKind kind = drawn.kind;
    const auto w0 = static_cast<std::uint32_t>(drawn.state), w1 = static_cast<std::uint32_t>(drawn.state >> 32);
    if (multiply) notes.emplace_back("multiply");
    if (water) notes.emplace_back("water");
    if (!view.constants.empty()) {
        std::string names;
        for (const IwMaterialConstant& c : view.constants) names += (names.empty() ? "" : ",") + c.name;
        notes.push_back("const=" + names);
    }
    if (!lit) notes.emplace_back("unlit");
    const std::optional<MaterialFalloff> falloff = read_falloff_params(view, t);
    if (falloff)
        notes.push_back(fmt::format("falloff={:.2f},{:.2f},{:.2f}..{:.2f},{:.2f},{:.2f} x{:.3f}{:+.3f}", falloff->begin.x,
                                    falloff->begin.y, falloff->begin.z, falloff->end.x, falloff->end.y, falloff->end.z,
                                    falloff->scale, falloff->bias));

    std::optional<std::uint32_t> colour;
    if (colour_map) {
        const IwTextureHit hit =
            multiply ? multiply_texture(ctx, *colour_map, report) : load_material_texture(ctx, *colour_map, report);
        if (hit.found) colour = hit.index;
    }
    if (!colour) {
        report.unresolved.push_back(name);
        if (kind.blend != BlendMode::Opaque || kind.alpha_test)
            return material_not_drawn(table, asset, report, "unresolved cut-out or blend", symbol_so_far());
        colour = flat_colour_texture(ctx, name, color_tint_rgba(view));
    }
    std::optional<std::uint32_t> specular;
    if (lit && specular_map) {
        const IwTextureHit hit = load_material_texture(ctx, *specular_map, report);
        if (hit.found) specular = hit.index;
    }
    std::optional<std::uint32_t> albedo_b;
    if (second_colour_map) {
        const IwTextureHit hit = load_material_texture(ctx, *second_colour_map, report);
        if (hit.found) {
            albedo_b = hit.index;
            notes.emplace_back("two-layer");
        }
    }
    std::optional<std::uint32_t> normal;
    if (auto image = pick_normal_image(lit || water ? normal_map : std::nullopt, view, water)) {
        const IwTextureHit hit = convert_normal_map(ctx, *image, report);
        if (hit.found) normal = hit.index;
    }
    MaterialMaps maps;
    maps.normal = normal;
    maps.specular = specular;
    maps.albedo_b = albedo_b;
    Shading shading;
    shading.lightmapped = lit;
    shading.envmap_mask = specular ? (t5 ? 4 : 1) : 0;
    shading.envmap_scale = env_pair[0];
    shading.lightmap_scale = env_pair[1];
    shading.phong_exponent = 0.0f;
    if (lit && specular_map)
        if (const auto mean = image_mean_luma_alpha(ctx, *specular_map, report)) {
            const auto [luma, gloss] = *mean;
            const float p = t5 ? std::exp2(13.0f * (1.0f - gloss)) : std::exp2(kGlossFactor * gloss) + 7.0f;
            const float rough = std::sqrt(2.0f / (p + 2.0f));
            shading.phong_exponent = p;
            notes.push_back(fmt::format("spec={:.2f} gloss={:.2f} rough={:.2f}", luma, gloss, rough));
        }
    std::optional<Water> water_record;
    Pbr pbr;
    if (water) {
        water_record = water_tint(view, ctx, *colour);
        pbr.parms = 4;
    }
    const std::uint32_t material = intern_material(table, name, *colour, kind, maps, multiply ? 1 : 0, std::nullopt,
                                                   shading, pbr, water_record, falloff);
    symbols::SymbolMaterial sym;
    sym.name = name;
    sym.shader = std::string(facts.shader);
    sym.albedo = ref_name(colour_map);
    sym.albedo_b = ref_name(second_colour_map);
    sym.normal = ref_name(normal_map);
    sym.orm = ref_name(specular_map);
    sym.props = joined_notes(notes);
    sym.flags_label = fmt::format("state {:#x}/{:#x}", w0, w1);
    sym.baked = material;
    sym.surface_flags = view.surface_type_bits;
    MaterialBinding binding;
    binding.material = material;
    binding.collider_flags = surface_class_of_surf_type(surface);
    binding.symbol = push_symbol_material(table, std::move(sym));
    binding.blend = static_cast<std::uint8_t>(kind.blend);
    binding.lit = lit;
    binding.blended_without_depth = kind.blend != BlendMode::Opaque && !kind.depth_write;
    binding.vertex_colour = has_part(t, "_ua");
    binding.two_layer = albedo_b.has_value();
    binding.not_canopy = !(t5 && has_part(t, "treecanopy"));
    table.classified[asset] = binding;
    return binding;
}

}  // namespace zemt::bake::iw
