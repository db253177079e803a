#include "zemt-bake/halo2/material.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::halo2 {

namespace {

constexpr std::array<TemplateRow, 21> kTemplateRows = {{
    {"tex_bump_detail_blend_detail", 0, 0, true, false, false, false, true},
    {"tex_bump_detail_blend", 0, 0, true, false, false, false, true},
    {"tex_bump_detail_overlay", 0, 1, true, false, false, false, true},
    {"tex_bump_env_illum_combined", 0, 1, true, true, true, false, true},
    {"tex_bump_env_combined", 0, 1, true, true, false, false, true},
    {"tex_bump_env_no_detail", 0, 2, false, true, false, false, true},
    {"tex_bump_env_illum", 0, 1, true, true, true, false, true},
    {"tex_bump_env", 0, 1, true, true, false, false, true},
    {"tex_bump_illum_bloom", 0, 1, true, false, true, false, true},
    {"tex_bump_illum", 0, 1, true, false, true, false, true},
    {"tex_bump_alpha_test_single_pass", 0, 1, true, false, false, true, true},
    {"tex_bump_alpha_test", 0, 1, true, false, false, true, true},
    {"tex_alpha_test", 0, 1, true, false, false, true, true},
    {"tex_bump", 0, 1, true, false, false, false, true},
    {"two_alpha_env_detail", 1, 0, true, true, false, false, true},
    {"one_alpha_env_illum", 1, 2, false, true, true, false, true},
    {"one_alpha_env", 1, 2, false, true, false, false, true},
    {"water_pool_cube", 1, 2, false, true, false, false, false},
    {"plasma", 2, 2, false, false, true, false, false},
    {"one_add_two_plus_two", 2, 2, false, false, true, false, false},
    {"add", 2, 2, false, false, true, false, false},
}};

// The alpha at or above which a texel counts as opaque for an env mask.
constexpr std::uint8_t kMaskAlpha = 250;

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool holds_any(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return holds(text, w); });
}

// The text after the last '\' or '/'.
std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.find_last_of("\\/");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_illum_name(std::string_view name) {
    const std::string last = ascii_lower(last_component(name));
    return holds_any(last, {"illum", "glow", "emissive"}) || last.ends_with("_light") || last.ends_with("_lights");
}

// A shader's draw parameters: its template row's, or what the flags say.
struct DrawParameters {
    std::uint8_t blend = 0;
    std::uint8_t scale_selector = 1;
    bool detail = false;
    bool env = false;
    bool illum = false;
    bool alpha_test = false;
    bool lightmapped = true;
};

DrawParameters draw_parameters(const ShaderInfo& shader, const TemplateFlags& flags) {
    if (const auto row = template_row(shader.template_name))
        return {row->blend, row->scale_selector, row->detail, row->env, row->illum, row->alpha_test, row->lightmapped};
    DrawParameters p;
    p.env = flags.env;
    p.detail = shader.detail.has_value();
    p.illum = flags.illum;
    p.alpha_test = flags.alpha_test;
    if (flags.decal || flags.transparent) {
        p.blend = flags.additive ? 2 : 1;
        p.lightmapped = p.alpha_test;
    }
    return p;
}

std::optional<std::uint32_t> load_map(TextureContext& textures, std::optional<std::uint32_t> bitmap,
                                      BakeStats& report) {
    if (!bitmap) return std::nullopt;
    const BitmapHit hit = load_bitmap_texture(textures, *bitmap, report);
    if (!hit.loaded) return std::nullopt;
    return hit.index;
}

bool has_clear_texel(const IrTexture& texture) {
    const std::vector<std::uint8_t>& px = texture.pixels.pixels;
    for (std::size_t i = 3; i < px.size(); i += 4)
        if (px[i] < kMaskAlpha) return true;
    return false;
}

// A mask of the source's alpha, (a, a, a, 255), one per source texture.
std::optional<std::uint32_t> make_env_mask(TextureContext& textures, std::optional<std::uint32_t> normal,
                                           std::uint32_t base) {
    std::optional<std::uint32_t> source;
    if (normal && has_clear_texel(textures.textures[*normal]))
        source = normal;
    else if (has_clear_texel(textures.textures[base]))
        source = base;
    if (!source) return std::nullopt;
    const std::string name = "$envmask:" + textures.names[*source];
    if (const auto it = textures.derived.find(name); it != textures.derived.end()) return it->second;
    const RgbaImage& from = textures.textures[*source].pixels;
    RgbaImage mask{from.width, from.height, std::vector<std::uint8_t>(from.pixels.size())};
    for (std::size_t i = 0; i + 3 < from.pixels.size(); i += 4) {
        const std::uint8_t a = from.pixels[i + 3];
        mask.pixels[i] = mask.pixels[i + 1] = mask.pixels[i + 2] = a;
        mask.pixels[i + 3] = 255;
    }
    return push_derived_texture(textures, name, std::move(mask));
}

std::string texture_name(const TextureContext& textures, std::optional<std::uint32_t> index) {
    return index ? textures.names[*index] : std::string();
}

}  // namespace

bool is_bump_bitmap(std::string_view name) {
    const std::string last = ascii_lower(last_component(name));
    return last.ends_with("_bump") || last.ends_with("_bump_detail") || holds(last, "_bump_");
}

bool is_detail_bitmap(std::string_view name) {
    return holds(ascii_lower(name), "detail_maps") || holds(ascii_lower(last_component(name)), "detail");
}

bool is_utility_bitmap(std::string_view name) {
    const std::string lower = ascii_lower(name);
    return lower.starts_with("rasterizer\\") ||
           holds_any(lower, {"reflection_maps", "cube_maps", "default_bitmaps", "corner_fade", "default_2d",
                             "default_detail", "default_vector"});
}

bool has_folder_word(std::string_view name, std::string_view word) {
    std::string folder = "\\";
    folder += word;
    folder += '\\';
    return holds(name, folder) || name.starts_with(word);
}

TemplateFlags template_flags(std::string_view template_name) {
    const std::string t = ascii_lower(template_name);
    TemplateFlags f;
    f.sky = has_folder_word(t, "sky") || holds(t, "\\sky_");
    f.transparent = has_folder_word(t, "transparent") || has_folder_word(t, "effect") || has_folder_word(t, "glass");
    f.additive = holds_any(t, {"add", "glow", "plasma"});
    f.alpha_test = holds_any(t, {"alpha_test", "alphatest"});
    f.two_sided = holds_any(t, {"two_sided", "double_sided", "_2sided"});
    f.decal = has_folder_word(t, "decal");
    f.illum = holds(t, "illum");
    f.env = holds_any(t, {"env", "reflect", "chrome"});
    return f;
}

std::optional<TemplateRow> template_row(std::string_view template_name) {
    const std::string last = ascii_lower(last_component(template_name));
    for (const TemplateRow& row : kTemplateRows)
        if (holds(last, row.word)) return row;
    return std::nullopt;
}

float pick_detail_scale(std::span<const std::array<float, 4>> c, std::uint8_t selector) {
    const std::size_t n = c.size();
    // The y of constant k, or of the one after it when k's y is zero and
    // the next has a zero x and a positive y.
    const auto split_y = [&](std::size_t k) -> std::optional<float> {
        if (k + 1 < n && std::fabs(c[k][1]) < 0.001f && std::fabs(c[k + 1][0]) < 0.001f && c[k + 1][1] > 0.0f)
            return c[k + 1][1];
        return std::nullopt;
    };
    const std::size_t preferred = selector == 0 ? 0 : selector == 1 ? 2 : n;
    if (preferred < n) {
        const float x = c[preferred][0], y = c[preferred][1];
        if (x > 0.0f && y > 0.0f && x > 1.0f) return x;
        if (x > 0.0f && split_y(preferred) && x > 1.0f) return x;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const float x = c[k][0], y = c[k][1];
        const std::optional<float> y2 = y > 0.0f ? std::optional<float>(y) : split_y(k);
        if (x > 0.0f && x > 1.0f && y2 && std::fabs(x - *y2) < 0.001f) return x;
    }
    return 1.0f;
}

std::optional<ShaderInfo> read_shader(const Halo2Caches& caches, std::uint32_t shader) {
    const auto view = resolve_tag(caches, shader);
    if (!view) return std::nullopt;
    const auto references = read_block(*view, 12, 80);
    const auto definitions = read_block(*view, 32, 124);
    if (!references || !definitions) return std::nullopt;
    ShaderInfo info;
    info.name = halo2_tag_name(caches.map, shader);
    std::optional<std::uint32_t> stated_base, stated_illum;
    if (!references->empty()) {
        stated_base = read_index16(references->element(0), 0);
        stated_illum = read_index16(references->element(0), 8);
    }
    std::vector<std::string_view> names;  // of info.bitmaps
    if (!definitions->empty()) {
        const TagView d = definitions->element(0);
        if (const auto t = read_block_index16(d, 0)) info.template_name = halo2_tag_name(caches.map, *t);
        if (const auto bitmaps = read_block(d, 4, 12))
            for (std::uint64_t i = 0; i < bitmaps->count; ++i)
                if (const auto b = read_block_index16(bitmaps->element(i), 0)) {
                    info.bitmaps.push_back(*b);
                    names.push_back(halo2_tag_name(caches.map, *b));
                }
        if (const auto constants = read_block(d, 20, 16))
            for (std::uint64_t i = 0; i < constants->count; ++i) {
                std::array<float, 4> v{};
                bool whole = true;
                for (std::size_t k = 0; k < 4 && whole; ++k) {
                    const auto bits = read_u32_field(constants->element(i), 4 * k);
                    whole = bits.has_value();
                    if (whole) v[k] = std::bit_cast<float>(*bits);
                }
                if (whole) info.constants.push_back(v);
            }
    }

    for (std::size_t i = 0; i < info.bitmaps.size(); ++i) {
        if (!info.bump && is_bump_bitmap(names[i])) {
            info.bump = info.bitmaps[i];
        } else if (!info.detail && is_detail_bitmap(names[i]) && !is_utility_bitmap(names[i])) {
            info.detail = info.bitmaps[i];
        }
    }
    info.base = stated_base;
    for (std::size_t i = 0; i < info.bitmaps.size() && !info.base; ++i)
        if (!is_bump_bitmap(names[i]) && !is_utility_bitmap(names[i]) && !is_detail_bitmap(names[i]))
            info.base = info.bitmaps[i];
    info.illum = stated_illum;
    for (std::size_t i = 0; i < info.bitmaps.size() && !info.illum; ++i)
        if (info.bitmaps[i] != info.base && !is_bump_bitmap(names[i]) && !is_utility_bitmap(names[i]) &&
            is_illum_name(names[i]))
            info.illum = info.bitmaps[i];
    if (info.base && definitions->empty() && is_utility_bitmap(halo2_tag_name(caches.map, *info.base)))
        info.base.reset();
    if (!info.constants.empty()) info.first_constant = info.constants.front();
    return info;
}

std::vector<std::uint32_t> shader_bitmaps(const Halo2Caches& caches, std::uint32_t shader) {
    std::vector<std::uint32_t> out;
    const std::optional<ShaderInfo> info = read_shader(caches, shader);
    if (!info) return out;
    const TemplateFlags flags = template_flags(info->template_name);
    if (flags.sky) return out;
    const DrawParameters draw = draw_parameters(*info, flags);
    for (const std::optional<std::uint32_t>& b :
         {info->base, info->bump, draw.illum ? info->illum : std::nullopt, draw.detail ? info->detail : std::nullopt})
        if (b) out.push_back(*b);
    return out;
}

ShaderMaterial material_for_shader(Halo2MaterialSet& set, const Halo2Caches& caches, TextureContext& textures,
                                   std::uint32_t shader, BakeStats& report) {
    if (const auto it = set.memo.find(shader); it != set.memo.end()) return it->second;
    const auto remember = [&](ShaderMaterial m) {
        set.memo.emplace(shader, m);
        return m;
    };
    const std::optional<ShaderInfo> info = read_shader(caches, shader);
    if (!info) {
        ++set.unreadable;
        return remember({0, 0, kNoMaterial});
    }
    const TemplateFlags flags = template_flags(info->template_name);
    if (flags.sky) return remember(sky_material(set, textures));
    const DrawParameters draw = draw_parameters(*info, flags);

    std::optional<std::uint32_t> base = load_map(textures, info->base, report);
    if (!base) {
        report.skipped_shaders["no base map"].push_back(info->name);
        base = draw.blend != 0 ? white_texture(textures) : placeholder_texture(textures);
    }
    const std::optional<std::uint32_t> normal = load_map(textures, info->bump, report);
    const std::optional<std::uint32_t> emissive = draw.illum ? load_map(textures, info->illum, report) : std::nullopt;
    const std::optional<std::uint32_t> detail = draw.detail ? load_map(textures, info->detail, report) : std::nullopt;
    const float detail_scale = std::max(pick_detail_scale(info->constants, draw.scale_selector), 0.001f);
    const std::optional<std::uint32_t> mask = draw.env ? make_env_mask(textures, normal, *base) : std::nullopt;

    Material m;
    m.name = info->name;
    m.texture = *base;
    m.kind.depth_write = draw.blend == 0;
    m.kind.two_sided = flags.two_sided || draw.blend != 0;
    m.kind.polygon_offset = flags.decal;
    m.kind.env_map = false;
    m.kind.no_mips = false;
    m.kind.sky = false;
    m.kind.blend = static_cast<BlendMode>(draw.blend);
    m.kind.alpha_test = draw.alpha_test ? std::optional(AlphaTest::Ge128) : std::nullopt;
    m.kind.sort = flags.decal ? 4 : draw.blend == 0 ? 3 : 6;
    m.maps.normal = normal;
    m.maps.emissive = emissive;
    m.maps.specular = mask;
    m.maps.detail = detail;
    m.pbr.light_color = {1.0f, 1.0f, 1.0f};
    m.factors = material_finish_from_name(info->name, m.kind, m.pbr);
    m.factors.values[11] = emissive ? 1.0f : 0.0f;
    Shading shading;
    if (draw.env) {
        shading.envmap_tint = {0.5f, 0.5f, 0.5f};
        if (mask) shading.envmap_mask = 1;
    }
    if (emissive) shading.selfillum_tint = {1.0f, 1.0f, 1.0f};
    if (detail) shading.detail_scale = detail_scale;
    shading.lightmapped = draw.lightmapped;
    if (!shading_eq(shading, Shading{})) m.shading = shading;

    symbols::SymbolMaterial symbol;
    symbol.name = info->name;
    symbol.shader = info->template_name;
    symbol.albedo = texture_name(textures, base);
    symbol.normal = texture_name(textures, normal);
    symbol.emissive = texture_name(textures, emissive);
    symbol.surface_parms = surface_kind_from_name(info->name);
    const bool solid = draw.blend == 0;
    const std::uint32_t index = push_halo2_material(set, std::move(m), std::move(symbol));
    return remember({index, 0, static_cast<std::uint8_t>(solid ? 1 : draw.alpha_test ? 1 : 0)});
}

ShaderMaterial sky_material(Halo2MaterialSet& set, TextureContext& textures) {
    if (!set.sky) {
        Material m;
        m.name = "sky";
        m.texture = white_texture(textures);
        m.factors.values = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0};
        m.pbr = Pbr{};
        m.kind.depth_write = true;
        m.kind.two_sided = false;
        m.kind.polygon_offset = false;
        m.kind.env_map = false;
        m.kind.no_mips = false;
        m.kind.sky = true;
        m.kind.blend = BlendMode::Opaque;
        m.kind.alpha_test = std::nullopt;
        m.kind.sort = 2;
        symbols::SymbolMaterial symbol;
        symbol.name = "sky";
        set.sky = push_halo2_material(set, std::move(m), std::move(symbol));
    }
    return {*set.sky, 1, 0};
}

std::uint32_t push_halo2_material(Halo2MaterialSet& set, Material material, symbols::SymbolMaterial symbol) {
    const auto index = static_cast<std::uint32_t>(set.materials.size());
    set.materials.push_back(std::move(material));
    set.material_bytes.push_back(0);
    set.symbols.push_back(std::move(symbol));
    return index;
}

}  // namespace zemt::bake::halo2
