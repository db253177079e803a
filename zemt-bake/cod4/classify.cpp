#include "zemt-bake/cod4/classify.hpp"

#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::cod4 {

namespace {

namespace raw = zone::raw;

constexpr std::uint8_t kColourMap = 2, kNormalMap = 5, kSpecularMap = 8, kWaterMap = 11;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        if (!out.empty()) out += ' ';
        out += l;
    }
    return out;
}

// The first texture of a kind: its image, or none when the material has no
// texture of the kind or that texture names no image.
std::optional<iw::ImageRef> first_map(const iw::IwMaterialView& m, std::uint8_t kind) {
    for (const iw::IwMaterialTexture& t : m.textures)
        if (t.kind == kind) return t.image;
    return std::nullopt;
}

std::string map_name(const std::optional<iw::ImageRef>& ref) {
    return ref ? std::string(iw::image_ref_name(*ref)) : std::string();
}

// The not-drawn answer: counted once, its text entered with count 0, its
// symbol record pushed, cached.
std::optional<iw::MaterialBinding> not_drawn(iw::IwMaterialTable& table, std::uint32_t asset, BakeStats& report,
                                             std::string_view reason, symbols::SymbolMaterial symbol) {
    ++table.not_drawn;
    const std::string text = fmt::format("not drawn ({})", reason);
    report.skipped_faces.try_emplace(text, 0);
    symbol.skipped = text;
    symbol.baked.reset();
    iw::push_symbol_material(table, std::move(symbol));
    table.classified[asset] = std::nullopt;
    return std::nullopt;
}

// The reason a material is not drawn for its camera region, technique or
// name, or none.
std::optional<std::string> refusal(const raw::Material& m, std::string_view technique, std::string_view name) {
    if (m.camera_region == 4) return "camera region none";
    if (technique.starts_with("2d") || contains(technique, "shadowcaster") || contains(technique, "distortion") ||
        contains(technique, "distfalloff") || technique.starts_with("particle") || name.starts_with("$") ||
        contains(name, "hdrportal") || contains(name, "mtl_perc_") || contains(name, "mtl_perk_"))
        return std::string(technique);
    return std::nullopt;
}

// How a drawn material draws: lit or not, its technique's state bits, its
// kind, and whether it multiplies what lies behind it or is water (both
// blend).
struct DrawnAs {
    bool lit = false;
    std::uint64_t state = 0;
    MaterialKind kind;
    bool multiply = false;
    bool water = false;
};
DrawnAs drawn_as(const iw::IwMaterialView& view, std::string_view technique) {
    DrawnAs d;
    d.lit = iw::is_lit_technique(technique, iw::kFamilyIw3);
    d.state = iw::pick_technique(view, d.lit);
    d.kind = iw::decode_state_bits(d.state, technique, iw::kFamilyIw3);
    const auto w0 = static_cast<std::uint32_t>(d.state);
    const std::uint32_t src = w0 & 0xF, dst = (w0 >> 4) & 0xF, op = (w0 >> 8) & 7;
    d.multiply = (op != 0 && ((src == 9 && (dst == 1 || dst == 3)) || (src == 1 && dst == 3))) ||
                 contains(technique, "multiply");
    if (d.multiply) {
        d.kind.blend = BlendMode::Alpha;
        d.kind.alpha_test = AlphaTest::Gt0;
        d.kind.depth_write = false;
        d.kind.sort = 9;
    }
    d.water = contains(technique, "water");
    if (d.water) {
        d.kind.blend = BlendMode::Alpha;
        d.kind.depth_write = false;
        d.kind.sort = 5;
    }
    return d;
}

}  // namespace

std::optional<Cod4MaterialLoads> cod4_material_loads(const zone::Cod4Zone& zone, std::uint32_t asset,
                                                     Cod4ImageViews& images) {
    if (asset >= zone.assets.size()) return std::nullopt;
    const zone::Asset& a = zone.assets[asset];
    const auto* rec = std::get_if<zone::Record>(&a);
    const raw::Material* m = rec ? std::get_if<raw::Material>(rec) : nullptr;
    if (!m) return std::nullopt;
    const Cod4MaterialView mv = cod4_material_view(*m, zone, images);
    const std::string_view technique = mv.technique;
    if (contains(technique, "sky") || refusal(*m, technique, zone::asset_name(a))) return std::nullopt;
    const DrawnAs d = drawn_as(mv.view, technique);
    Cod4MaterialLoads loads;
    loads.colour = first_map(mv.view, kColourMap);
    loads.colour_rgba = d.multiply;
    loads.opaque = d.kind.blend == BlendMode::Opaque && !d.kind.alpha_test;
    if (d.lit) loads.specular = first_map(mv.view, kSpecularMap);
    loads.normal = normal_map_source(d.lit || d.water ? first_map(mv.view, kNormalMap) : std::nullopt, mv.view, d.water);
    return loads;
}

const iw::IwImageRecord* Cod4ImageViews::record(const zone::Cod4Zone& zone, std::uint32_t asset) {
    if (auto it = by_asset_.find(asset); it != by_asset_.end()) return it->second;
    const iw::IwImageRecord* out = nullptr;
    if (asset < zone.assets.size())
        if (const auto* r = std::get_if<zone::Record>(&zone.assets[asset]))
            if (const auto* img = std::get_if<raw::GfxImage>(r)) {
                records_.push_back({img->name, img->kind_byte, img->width, img->height, img->format,
                                    std::vector<std::uint8_t>(img->data.begin(), img->data.end())});
                out = &records_.back();
            }
    by_asset_.emplace(asset, out);
    return out;
}

iw::ImageRef Cod4ImageViews::ref(const zone::Cod4Zone& zone, std::uint32_t asset) {
    if (const iw::IwImageRecord* r = record(zone, asset)) return r;
    return asset < zone.assets.size() ? zone::asset_name(zone.assets[asset]) : std::string_view();
}

std::string cod4_technique_name(std::string_view technique_set) {
    std::string s(technique_set);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view v(s);
    while (v.starts_with("sm2/")) v.remove_prefix(4);
    return std::string(v);
}

Cod4MaterialView cod4_material_view(const raw::Material& m, const zone::Cod4Zone& zone, Cod4ImageViews& images) {
    Cod4MaterialView out;
    out.technique = cod4_technique_name(m.technique_set_name.value_or(""));
    for (const raw::MaterialConstant& c : m.constants) out.constants.push_back({c.name, c.value});
    for (const auto& [a, b] : m.state_bits) out.state_bits.push_back({a, b});
    for (const raw::MaterialTexture& t : m.textures) {
        iw::IwMaterialTexture tex{t.kind, std::nullopt};
        if (t.image) tex.image = images.ref(zone, *t.image);
        out.textures.push_back(tex);
    }
    out.view.name = m.name;
    out.view.technique_set = out.technique;
    out.view.constants = out.constants;
    out.view.state_bits = out.state_bits;
    out.view.state_bits_entry = m.state_bits_entry;
    out.view.lit_technique = m.lit_technique_slot;
    out.view.surface_type_bits = m.surface_type_bits;
    out.view.textures = out.textures;
    return out;
}

std::optional<iw::ImageRef> normal_map_source(const std::optional<iw::ImageRef>& normal,
                                              const iw::IwMaterialView& material, bool water) {
    if (normal) return normal;
    if (!water) return std::nullopt;
    for (const iw::IwMaterialTexture& t : material.textures)
        if (t.kind == kWaterMap) return t.image;
    return std::nullopt;
}

std::optional<iw::MaterialBinding> classify_cod4_material(iw::IwMaterialTable& table, const zone::Cod4Zone& zone,
                                                          std::uint32_t asset, iw::IwTextureContext& ctx,
                                                          Cod4ImageViews& images, BakeStats& report) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    if (asset >= zone.assets.size()) return not_drawn(table, asset, report, "in another zone", {});
    const zone::Asset& a = zone.assets[asset];
    const std::string name(zone::asset_name(a));
    const auto* rec = std::get_if<zone::Record>(&a);
    const raw::Material* m = rec ? std::get_if<raw::Material>(rec) : nullptr;
    if (!m) {
        symbols::SymbolMaterial sym;
        sym.name = name;
        if (name.size() >= 13 && name.ends_with("/shadowcaster")) return not_drawn(table, asset, report, "shadow caster", sym);
        report.unresolved.push_back(name);
        return not_drawn(table, asset, report, "in another zone", sym);
    }
    const Cod4MaterialView mv = cod4_material_view(*m, zone, images);
    const iw::IwMaterialView& view = mv.view;
    const std::string shader = [&] {
        std::string s(m->technique_set_name.value_or(""));
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }();
    const std::string_view technique = mv.technique;
    if (contains(technique, "sky")) {
        const iw::MaterialBinding sky = iw::sky_material(table, ctx, name);
        table.classified[asset] = sky;
        return sky;
    }
    const std::optional<iw::ImageRef> colour_map = first_map(view, kColourMap), normal_map = first_map(view, kNormalMap),
                                      specular_map = first_map(view, kSpecularMap);
    const std::uint32_t surface = iw::highest_set_bit(m->surface_type_bits).value_or(0);
    std::vector<std::string> lines = {fmt::format("surf={}", iw::surface_type_name(surface)),
                                      fmt::format("sort={}", m->sort_key), fmt::format("gameflags={:#x}", m->game_flags)};

    if (const std::optional<std::string> reason = refusal(*m, technique, name)) {
        symbols::SymbolMaterial sym;
        sym.name = name;
        sym.shader = shader;
        sym.albedo = map_name(colour_map);
        sym.props = join_lines(lines);
        sym.surface_flags = m->surface_type_bits;
        return not_drawn(table, asset, report, *reason, sym);
    }

    const DrawnAs drawn = drawn_as(view, technique);
    const bool lit = drawn.lit, multiply = drawn.multiply, water = drawn.water;
    MaterialKind kind = drawn.kind;
    const auto w0 = static_cast<std::uint32_t>(drawn.state), w1 = static_cast<std::uint32_t>(drawn.state >> 32);
    if (multiply) lines.emplace_back("multiply");
    if (water) lines.emplace_back("water");
    if (!view.constants.empty()) {
        std::string names;
        for (const iw::IwMaterialConstant& c : view.constants) names += (names.empty() ? "" : ",") + c.name;
        lines.push_back("const=" + names);
    }
    if (!lit) lines.emplace_back("unlit");
    const std::optional<MaterialFalloff> falloff = iw::read_falloff_params(view, technique);
    if (falloff)
        lines.push_back(fmt::format("falloff={:.2f},{:.2f},{:.2f}..{:.2f},{:.2f},{:.2f} x{:.3f}{:+.3f}", falloff->begin.x,
                                    falloff->begin.y, falloff->begin.z, falloff->end.x, falloff->end.y, falloff->end.z,
                                    falloff->scale, falloff->bias));

    std::optional<std::uint32_t> colour;
    if (colour_map) {
        const iw::IwTextureHit hit = multiply ? iw::multiply_texture(ctx, *colour_map, report)
                                              : iw::load_material_texture(ctx, *colour_map, report);
        if (hit.found) colour = hit.index;
    }
    if (!colour) {
        report.unresolved.push_back(name);
        if (kind.blend == BlendMode::Opaque && !kind.alpha_test) {
            colour = iw::flat_colour_texture(ctx, name, iw::color_tint_rgba(view));
        } else {
            ++table.not_drawn;
            const std::string text = "not drawn (unresolved cut-out or blend)";
            report.skipped_faces.try_emplace(text, 0);
            symbols::SymbolMaterial sym;
            sym.name = name;
            sym.shader = shader;
            sym.albedo = map_name(colour_map);
            sym.props = join_lines(lines);
            sym.skipped = text;
            sym.surface_flags = m->surface_type_bits;
            iw::push_symbol_material(table, std::move(sym));
            table.classified[asset] = std::nullopt;
            return std::nullopt;
        }
    }
    std::optional<std::uint32_t> specular;
    if (lit && specular_map) {
        const iw::IwTextureHit hit = iw::load_material_texture(ctx, *specular_map, report);
        if (hit.found) specular = hit.index;
    }
    std::optional<std::uint32_t> normal;
    if (auto src_map = normal_map_source(lit || water ? normal_map : std::nullopt, view, water)) {
        const iw::IwTextureHit hit = iw::convert_normal_map(ctx, *src_map, report);
        if (hit.found) normal = hit.index;
    }
    MaterialMaps maps;
    maps.normal = normal;
    maps.specular = specular;
    std::optional<Water> water_record;
    Pbr pbr;
    if (water) {
        water_record = iw::water_tint(view, ctx, *colour);
        pbr.parms = 4;
    }
    const bool vertex_colour = contains(technique, "_ua");
    Shading shading;
    shading.lightmapped = lit;
    shading.envmap_mask = specular ? 1 : 0;
    shading.envmap_scale = 1.0f;
    shading.lightmap_scale = 1.0f;
    shading.phong_exponent = 0.0f;
    if (lit && specular_map) {
        if (auto mean = iw::image_mean_luma_alpha(ctx, *specular_map, report)) {
            const auto [luma, gloss] = *mean;
            const float n = std::exp2(gloss * 9.37752f) + 7.0f;
            const float rough = std::sqrt(2.0f / (n + 2.0f));
            shading.phong_exponent = n;
            lines.push_back(fmt::format("spec={:.2f} gloss={:.2f} rough={:.2f}", luma, gloss, rough));
        }
    }
    const std::uint32_t material =
        iw::intern_material(table, name, *colour, kind, maps, multiply ? 1 : 0, std::nullopt, shading, pbr,
                            water_record, falloff);
    symbols::SymbolMaterial sym;
    sym.name = name;
    sym.shader = shader;
    sym.albedo = map_name(colour_map);
    sym.normal = map_name(normal_map);
    sym.orm = map_name(specular_map);
    sym.props = join_lines(lines);
    sym.flags_label = fmt::format("state {:#x}/{:#x}", w0, w1);
    sym.baked = material;
    sym.surface_flags = m->surface_type_bits;
    const std::uint32_t symbol = iw::push_symbol_material(table, std::move(sym));
    iw::MaterialBinding binding;
    binding.material = material;
    binding.collider_flags = iw::surface_class_of_surf_type(surface);
    binding.symbol = symbol;
    binding.blend = static_cast<std::uint8_t>(kind.blend);
    binding.sky = false;
    binding.lit = lit;
    binding.blended_without_depth = kind.blend != BlendMode::Opaque && !kind.depth_write;
    binding.vertex_colour = vertex_colour;
    binding.two_layer = false;
    binding.not_canopy = true;
    table.classified[asset] = binding;
    return binding;
}

}  // namespace zemt::bake::cod4
