#include "zemt-bake/iw/materials.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/names.hpp"

namespace zemt::bake::iw {

namespace {

// round(v * scale) as a signed 32-bit number, NaN 0.
std::int64_t quant_i32(float v, float scale) { return platform::saturating_cast<std::int32_t>(std::round(v * scale)); }

std::int64_t quant_byte(float v) {
    return std::clamp<std::int64_t>(platform::saturating_cast<std::int32_t>(std::round(v * 255.0f)), 0, 255);
}

std::string lower_name(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::size_t InternKeyHash::operator()(const InternKey& k) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::int64_t v : k.values) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

bool intern_key_eq(const InternKey& a, const InternKey& b) { return a == b; }

InternKey material_intern_key(std::uint32_t texture, const MaterialKind& kind, const MaterialMaps& maps,
                              std::optional<float> roughness, const std::optional<Shading>& shading,
                              const std::optional<Water>& water, const std::optional<MaterialFalloff>& falloff) {
    InternKey key;
    std::size_t i = 0;
    auto put = [&](std::int64_t v) { key.values[i++] = v; };
    for (const auto* m : {&maps.normal, &maps.orm, &maps.emissive, &maps.albedo_b, &maps.specular, &maps.detail,
                          &maps.paint, &maps.normal_b, &maps.orm_b})
        put(*m ? static_cast<std::int64_t>(**m) : -1);
    put(water ? 1 : 0);
    put(water ? quant_byte(water->fog_color.x) : 0);
    put(water ? quant_byte(water->fog_color.y) : 0);
    put(water ? quant_byte(water->fog_color.z) : 0);
    put(shading ? platform::saturating_cast<std::uint32_t>(std::round(shading->phong_exponent * 16.0f)) : 0);
    put(shading ? (shading->lightmapped ? 1 : 0) : 0);
    put(texture);
    put(kind.depth_write);
    put(kind.two_sided);
    put(kind.polygon_offset);
    put(kind.env_map);
    put(kind.no_mips);
    put(kind.sky);
    put(static_cast<std::int64_t>(kind.blend));
    put(kind.alpha_test ? static_cast<std::int64_t>(*kind.alpha_test) : 255);
    put(kind.sort);
    put(roughness ? std::clamp<std::int64_t>(platform::saturating_cast<std::int32_t>(std::round(*roughness * 100.0f)),
                                             0, 255)
                  : 255);
    put(falloff ? 1 : 0);
    for (float v : {falloff ? falloff->begin.x : 0.0f, falloff ? falloff->begin.y : 0.0f,
                    falloff ? falloff->begin.z : 0.0f, falloff ? falloff->end.x : 0.0f,
                    falloff ? falloff->end.y : 0.0f, falloff ? falloff->end.z : 0.0f})
        put(quant_i32(v, 255.0f));
    put(falloff ? quant_i32(falloff->scale, 256.0f) : 0);
    put(falloff ? quant_i32(falloff->bias, 256.0f) : 0);
    return key;
}

std::uint32_t intern_material(IwMaterialTable& table, std::string_view name, std::uint32_t texture,
                              const MaterialKind& kind, const MaterialMaps& maps, std::uint8_t flag,
                              std::optional<float> roughness, std::optional<Shading> shading, const Pbr& pbr,
                              std::optional<Water> water, std::optional<MaterialFalloff> falloff) {
    InternKey key = material_intern_key(texture, kind, maps, roughness, shading, water, falloff);
    if (auto it = table.interned.find(key); it != table.interned.end()) return it->second;
    Material m;
    m.name = std::string(name);
    m.texture = texture;
    m.kind = kind;
    m.pbr = pbr;
    m.maps = maps;
    m.factors = material_finish_from_name(name, kind, pbr);
    if (roughness) m.factors.values[4] = *roughness;
    m.shading = std::move(shading);
    m.water = std::move(water);
    m.falloff = std::move(falloff);
    const auto index = static_cast<std::uint32_t>(table.materials.size());
    table.materials.push_back(std::move(m));
    table.material_flags.push_back(flag);
    table.interned.emplace(std::move(key), index);
    return index;
}

std::uint32_t push_symbol_material(IwMaterialTable& table, symbols::SymbolMaterial symbol) {
    table.symbol_materials.push_back(std::move(symbol));
    return static_cast<std::uint32_t>(table.symbol_materials.size() - 1);
}

MaterialBinding sky_material(IwMaterialTable& table, IwTextureContext& ctx, std::string_view name) {
    if (table.sky) return *table.sky;
    if (!ctx.white) {
        RgbaImage white{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255)};
        ctx.white = push_named_texture(ctx, IrTexture{std::move(white), StoredNone{}}, "$white");
    }
    MaterialKind kind;
    kind.depth_write = true;
    kind.sky = true;
    kind.blend = BlendMode::Opaque;
    kind.alpha_test = std::nullopt;
    kind.sort = 2;
    const std::uint32_t material =
        intern_material(table, name, *ctx.white, kind, MaterialMaps{}, 1, std::nullopt, std::nullopt, Pbr{},
                        std::nullopt, std::nullopt);
    symbols::SymbolMaterial symbol;
    symbol.name = std::string(name);
    symbol.shader = "sky";
    symbol.baked = material;
    const std::uint32_t index = push_symbol_material(table, std::move(symbol));
    MaterialBinding b;
    b.material = material;
    b.collider_flags = 8;
    b.symbol = index;
    b.blend = static_cast<std::uint8_t>(BlendMode::Opaque);
    b.sky = true;
    b.not_canopy = true;
    table.sky = b;
    return b;
}

Water water_tint(const IwMaterialView& material, const IwTextureContext& ctx, std::uint32_t texture) {
    std::optional<Vec3> colour;
    for (const IwMaterialConstant& c : material.constants) {
        const std::string lower = lower_name(c.name);
        if (lower == "fogcolor" || lower == "colortint" || lower == "watercolor") {
            colour = Vec3{c.value[0], c.value[1], c.value[2]};
            break;
        }
    }
    if (!colour) {
        colour = Vec3{1.0f, 1.0f, 1.0f};
        if (texture < ctx.textures.size()) {
            const std::vector<std::uint8_t>& px = ctx.textures[texture].pixels.pixels;
            double r = 0, g = 0, b = 0;
            std::uint64_t count = 0;
            for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
                if (px[i + 3] == 0) continue;
                r += px[i], g += px[i + 1], b += px[i + 2];
                ++count;
            }
            if (count != 0) {
                const double d = static_cast<double>(count) * 255.0;
                colour = Vec3{static_cast<float>(r / d), static_cast<float>(g / d), static_cast<float>(b / d)};
            }
        }
    }
    Water w;
    w.scroll_a = Vec2{0.0f, 0.0f};
    w.scroll_b = Vec2{0.0f, 0.0f};
    w.fog_color = *colour;
    w.fog_start = 0.0f;
    w.fog_end = 512.0f;
    w.reflect_tint = Vec3{1.0f, 1.0f, 1.0f};
    w.refract_tint = Vec3{1.0f, 1.0f, 1.0f};
    w.reflect_amount = 1.0f;
    w.refract_amount = 0.2f;
    return w;
}

}  // namespace zemt::bake::iw
