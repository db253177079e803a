#include "zemt-bake/mw2/classify.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::mw2 {

namespace {

namespace raw = zone::raw;

constexpr std::uint8_t kColourMap = 2, kNormalMap = 5, kSpecularMap = 8, kWaterMap = 11;
// The factor of the specular power's exponent: 2^(f x mean alpha) + 7.
const float kGlossFactor = std::bit_cast<float>(0x41160A52u);

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string join_notes(const std::vector<std::string>& notes) {
    std::string out;
    for (const std::string& n : notes) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

// The first texture of a semantic: its image, or none when the material has
// no such texture or that texture names no image.
std::optional<iw::ImageRef> first_map(const iw::IwMaterialView& m, std::uint8_t semantic) {
    for (const iw::IwMaterialTexture& t : m.textures)
        if (t.kind == semantic) return t.image;
    return std::nullopt;
}

std::string map_name(const std::optional<iw::ImageRef>& ref) {
    return ref ? std::string(iw::image_ref_name(*ref)) : std::string();
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

const iw::IwImageRecord* Mw2ImageViews::record(const zone::Mw2Zone& zone, std::uint32_t asset) {
    if (auto it = by_asset_.find(asset); it != by_asset_.end()) return it->second;
    const iw::IwImageRecord* out = nullptr;
    if (const raw::GfxImage* img = zone::record_at<raw::GfxImage>(zone, asset)) {
        iw::IwImageRecord r{img->name, img->type_bytes[0], img->width, img->height, img->format, {}};
        if (img->data) r.data.assign(img->data->begin(), img->data->end());
        records_.push_back(std::move(r));
        out = &records_.back();
    }
    by_asset_.emplace(asset, out);
    return out;
}

iw::ImageRef Mw2ImageViews::ref(const zone::Mw2Zone& zone, std::uint32_t asset) {
    if (const iw::IwImageRecord* r = record(zone, asset)) return r;
    return asset < zone.assets.size() ? zone::asset_name(zone.assets[asset]) : std::string_view();
}

std::string mw2_technique_name(std::string_view technique_set) {
    const std::string s = lowered(technique_set);
    std::string_view v(s);
    while (v.starts_with("sm2/")) v.remove_prefix(4);
    return std::string(v);
}

Mw2MaterialView mw2_material_view(const raw::Material& m, const zone::Mw2Zone& zone, Mw2ImageViews& images) {
    Mw2MaterialView out;
    out.shader = lowered(m.techset_name.value_or(""));
    out.technique = mw2_technique_name(out.shader);
    for (const raw::MaterialConstant& c : m.constants) out.constants.push_back({c.name, c.value});
    for (const std::uint64_t s : m.state_bits)
        out.state_bits.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32)});
    for (const raw::MaterialTexture& t : m.textures) {
        iw::IwMaterialTexture tex{t.semantic, std::nullopt};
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

std::optional<iw::ImageRef> pick_normal_image(const std::optional<iw::ImageRef>& normal,
                                              const iw::IwMaterialView& material, bool water) {
    if (normal) return normal;
    if (!water) return std::nullopt;
    for (const iw::IwMaterialTexture& t : material.textures)
        if (t.kind == kWaterMap) return t.image;
    return std::nullopt;
}

std::optional<iw::MaterialBinding> material_not_drawn(iw::IwMaterialTable& table, std::uint32_t asset,
                                                      BakeStats& report, std::string_view reason,
                                                      symbols::SymbolMaterial symbol) {
    ++table.not_drawn;
    const std::string text = fmt::format("not drawn ({})", reason);
    report.skipped_faces.try_emplace(text, 0);
    symbol.skipped = text;
    symbol.baked.reset();
    iw::push_symbol_material(table, std::move(symbol));
    table.classified[asset] = std::nullopt;
    return std::nullopt;
}

std::optional<iw::MaterialBinding> classify_zone_material(iw::IwMaterialTable& table, std::uint32_t asset,
                                                          const iw::IwMaterialView& view,
                                                          const ZoneMaterialFacts& facts, iw::IwTextureContext& ctx,
                                                          BakeStats& report) {
    const std::string name(view.name);
    const std::string_view t = view.technique_set;
    if (contains(t, "sky")) {
        const iw::MaterialBinding sky = iw::sky_material(table, ctx, name);
        table.classified[asset] = sky;
        return sky;
    }
    const std::optional<iw::ImageRef> colour_map = first_map(view, kColourMap), normal_map = first_map(view, kNormalMap),
                                      specular_map = first_map(view, kSpecularMap);
    const std::uint32_t surface = iw::highest_set_bit(view.surface_type_bits).value_or(0);
    std::vector<std::string> notes = {fmt::format("surf={}", iw::surface_type_name(surface)),
                                      fmt::format("sort={}", facts.sort_key),
                                      fmt::format("gameflags={:#x}", facts.game_flags)};
    // What a material that is not drawn still tells the symbols file.
    const auto symbol_so_far = [&] {
        symbols::SymbolMaterial sym;
        sym.name = name;
        sym.shader = std::string(facts.shader);
        sym.albedo = map_name(colour_map);
        sym.props = join_notes(notes);
        sym.surface_flags = view.surface_type_bits;
        return sym;
    };
    std::optional<std::string> reason;
    if (facts.camera_region == 4) reason = "camera region none";
    else if (t.starts_with("2d") || contains(t, "shadowcaster") || contains(t, "distortion") ||
             contains(t, "distfalloff") || t.starts_with("particle") || name.starts_with("$") ||
             contains(name, "hdrportal") || contains(name, "mtl_perc_") || contains(name, "mtl_perk_"))
        reason = std::string(t);
    if (reason) return material_not_drawn(table, asset, report, *reason, symbol_so_far());

    const bool lit = iw::is_lit_technique(t, table.family);
    const std::uint64_t state = iw::pick_technique(view, lit);
    MaterialKind kind = iw::decode_state_bits(state, t, table.family);
    const auto w0 = static_cast<std::uint32_t>(state), w1 = static_cast<std::uint32_t>(state >> 32);
    const std::uint32_t src = w0 & 0xF, dst = (w0 >> 4) & 0xF, op = (w0 >> 8) & 7;
    const bool multiply =
        (op != 0 && ((src == 9 && (dst == 1 || dst == 3)) || (src == 1 && dst == 3))) || contains(t, "multiply");
    if (multiply) {
        kind.blend = BlendMode::Alpha;
        kind.alpha_test = AlphaTest::Gt0;
        kind.depth_write = false;
        kind.sort = 9;
        notes.emplace_back("multiply");
    }
    const bool water = contains(t, "water");
    if (water) {
        kind.blend = BlendMode::Alpha;
        kind.depth_write = false;
        kind.sort = 5;
        notes.emplace_back("water");
    }
    if (!view.constants.empty()) {
        std::string names;
        for (const iw::IwMaterialConstant& c : view.constants) names += (names.empty() ? "" : ",") + c.name;
        notes.push_back("const=" + names);
    }
    if (!lit) notes.emplace_back("unlit");
    const std::optional<MaterialFalloff> falloff = iw::read_falloff_params(view, t);
    if (falloff)
        notes.push_back(fmt::format("falloff={:.2f},{:.2f},{:.2f}..{:.2f},{:.2f},{:.2f} x{:.3f}{:+.3f}", falloff->begin.x,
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
        if (kind.blend != BlendMode::Opaque || kind.alpha_test)
            return material_not_drawn(table, asset, report, "unresolved cut-out or blend", symbol_so_far());
        colour = iw::flat_colour_texture(ctx, name, iw::color_tint_rgba(view));
    }
    std::optional<std::uint32_t> specular;
    if (lit && specular_map) {
        const iw::IwTextureHit hit = iw::load_material_texture(ctx, *specular_map, report);
        if (hit.found) specular = hit.index;
    }
    std::optional<std::uint32_t> normal;
    if (auto image = pick_normal_image(lit || water ? normal_map : std::nullopt, view, water)) {
        const iw::IwTextureHit hit = iw::convert_normal_map(ctx, *image, report);
        if (hit.found) normal = hit.index;
    }
    MaterialMaps maps;
    maps.normal = normal;
    maps.specular = specular;
    Shading shading;
    shading.lightmapped = lit;
    shading.envmap_mask = specular ? 1 : 0;
    shading.envmap_scale = 1.0f;
    shading.lightmap_scale = 1.0f;
    shading.phong_exponent = 0.0f;
    if (lit && specular_map)
        if (const auto mean = iw::image_mean_luma_alpha(ctx, *specular_map, report)) {
            const auto [luma, gloss] = *mean;
            const float p = std::exp2(kGlossFactor * gloss) + 7.0f;
            const float rough = std::sqrt(2.0f / (p + 2.0f));
            shading.phong_exponent = p;
            notes.push_back(fmt::format("spec={:.2f} gloss={:.2f} rough={:.2f}", luma, gloss, rough));
        }
    std::optional<Water> water_record;
    Pbr pbr;
    if (water) {
        water_record = iw::water_tint(view, ctx, *colour);
        pbr.parms = 4;
    }
    const std::uint32_t material = iw::intern_material(table, name, *colour, kind, maps, multiply ? 1 : 0, std::nullopt,
                                                       shading, pbr, water_record, falloff);
    symbols::SymbolMaterial sym;
    sym.name = name;
    sym.shader = std::string(facts.shader);
    sym.albedo = map_name(colour_map);
    sym.normal = map_name(normal_map);
    sym.orm = map_name(specular_map);
    sym.props = join_notes(notes);
    sym.flags_label = fmt::format("state {:#x}/{:#x}", w0, w1);
    sym.baked = material;
    sym.surface_flags = view.surface_type_bits;
    iw::MaterialBinding binding;
    binding.material = material;
    binding.collider_flags = iw::surface_class_of_surf_type(surface);
    binding.symbol = iw::push_symbol_material(table, std::move(sym));
    binding.blend = static_cast<std::uint8_t>(kind.blend);
    binding.lit = lit;
    binding.blended_without_depth = kind.blend != BlendMode::Opaque && !kind.depth_write;
    binding.vertex_colour = contains(t, "_ua");
    table.classified[asset] = binding;
    return binding;
}

std::optional<iw::MaterialBinding> classify_mw2_material(iw::IwMaterialTable& table, const zone::Mw2Zone& zone,
                                                         std::uint32_t asset, iw::IwTextureContext& ctx,
                                                         Mw2ImageViews& images, BakeStats& report) {
    if (auto it = table.classified.find(asset); it != table.classified.end()) return it->second;
    // The zone hands out indices of its own list only; one past it is a
    // material no zone holds.
    if (asset >= zone.assets.size()) return material_not_drawn(table, asset, report, "in another zone", {});
    const raw::Material* m = zone::record_at<raw::Material>(zone, asset);
    if (!m) {
        symbols::SymbolMaterial sym;
        sym.name = std::string(zone::asset_name(zone.assets[asset]));
        if (sym.name.size() >= 13 && sym.name.ends_with("/shadowcaster"))
            return material_not_drawn(table, asset, report, "shadow caster", std::move(sym));
        report.unresolved.push_back(sym.name);
        return material_not_drawn(table, asset, report, "in another zone", std::move(sym));
    }
    const Mw2MaterialView mv = mw2_material_view(*m, zone, images);
    const ZoneMaterialFacts facts{mv.shader, m->game_flags, m->sort_key, m->camera_region};
    return classify_zone_material(table, asset, mv.view, facts, ctx, report);
}

}  // namespace zemt::bake::mw2
