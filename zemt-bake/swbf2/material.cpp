#include "zemt-bake/swbf2/material.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/swbf2/texture.hpp"

namespace zemt::bake::swbf2 {

namespace {

// A white 4 x 4 texture for a material that has none.
IrTexture white_swbf2_texture() {
    IrTexture t;
    t.pixels.width = 4;
    t.pixels.height = 4;
    t.pixels.pixels.assign(4 * 4 * 4, 255);
    return t;
}

MaterialKind swbf2_material_kind(std::uint32_t flags) {
    using namespace material_flag;
    MaterialKind k;
    if (flags & kAdditive) k.blend = BlendMode::Additive;
    else if (flags & kAlpha) k.blend = BlendMode::Alpha;
    else k.blend = BlendMode::Opaque;
    const bool opaque = k.blend == BlendMode::Opaque;
    k.depth_write = opaque;
    k.two_sided = (flags & kCutOut) != 0;
    k.env_map = (flags & kEnvMap) != 0;
    if ((flags & kCutOut) && opaque) k.alpha_test = AlphaTest::Ge128;
    if (k.blend == BlendMode::Additive) k.sort = 9;
    else if (k.blend == BlendMode::Alpha) k.sort = 6;
    else k.sort = (flags & kCutOut) ? 5 : 3;
    return k;
}

}  // namespace

Swbf2TextureRef swbf2_texture(Swbf2MaterialSet& set, std::string_view name, BakeStats& report) {
    std::string key = ascii_lower(name);
    if (const auto it = set.texture_cache.find(key); it != set.texture_cache.end()) return it->second;
    Swbf2TextureRef ref;
    if (const auto chunk = find_chunk(*set.level, fourcc("tex_"), key, set.mode)) {
        auto texture = read_swbf2_texture(chunk->data);
        if (texture) {
            ref = {true, static_cast<std::uint32_t>(set.textures.size())};
            set.textures.push_back(std::move(*texture));
        } else {
            report.unresolved.push_back(fmt::format("texture {}: {}", key, texture.error().to_string()));
        }
    } else {
        set.missing_textures.push_back(key);
    }
    set.texture_cache.emplace(std::move(key), ref);
    return ref;
}

Swbf2MaterialRef swbf2_material(Swbf2MaterialSet& set, const SegmentMaterial& record,
                                const std::array<std::optional<std::string>, 4>& slots, BakeStats& report) {
    const std::string colour = slots[0].value_or(std::string());
    Swbf2MaterialKey key{colour, record.flags};
    if (const auto it = set.material_cache.find(key); it != set.material_cache.end()) return it->second;

    for (std::size_t i = 1; i < 4; ++i)
        if (slots[i] && !slots[i]->empty()) ++set.extra_layers;

    std::uint32_t texture = 0;
    const Swbf2TextureRef found = colour.empty() ? Swbf2TextureRef{} : swbf2_texture(set, colour, report);
    if (found.found) {
        texture = found.texture;
    } else {
        texture = static_cast<std::uint32_t>(set.textures.size());
        set.textures.push_back(white_swbf2_texture());
    }

    Material m;
    m.kind = swbf2_material_kind(record.flags);
    m.name = colour.empty() ? fmt::format("swbf2/untextured_{:x}", record.flags) : "swbf2/" + colour;
    m.texture = texture;
    // The footstep kind the colour texture's name suggests; the level
    // material has no field of its own for it, the symbols record keeps it.
    const std::uint8_t surface = surface_kind_from_name(colour);
    m.factors = material_finish_from_name(colour, m.kind, m.pbr);
    for (std::size_t i = 0; i < 4; ++i) m.factors.values[i] = static_cast<float>(record.diffuse[i]) / 255.0f;
    if (record.flags & material_flag::kSpecular)
        m.factors.values[4] =
            std::min(1.0f, std::max(0.05f, 1.0f - std::min(1.0f, std::max(0.0f, record.specular_exponent / 128.0f))));
    if (record.flags & material_flag::kLastFactor) m.factors.values[11] = 1.0f;

    symbols::SymbolMaterial symbol;
    symbol.name = m.name;
    symbol.shader = fmt::format("swbf2 flags {:#x}", record.flags);
    symbol.albedo = colour;
    symbol.surface_parms = surface;

    const Swbf2MaterialRef ref{static_cast<std::uint32_t>(set.materials.size()),
                               std::uint8_t((record.flags & material_flag::kVertexLit) != 0 ? 1 : 0)};
    set.materials.push_back(std::move(m));
    set.material_bytes.push_back(0);
    set.symbol_materials.push_back(std::move(symbol));
    set.material_cache.emplace(std::move(key), ref);
    return ref;
}

Swbf2MaterialRef swbf2_default_material(Swbf2MaterialSet& set, std::string_view name, BakeStats& report) {
    SegmentMaterial record;
    record.flags = kDefaultMaterialFlags;
    record.diffuse = {255, 255, 255, 255};
    record.specular = {0, 0, 0, 255};
    record.specular_exponent = 50.0f;
    return swbf2_material(set, record, {std::string(name), std::nullopt, std::nullopt, std::nullopt}, report);
}

}  // namespace zemt::bake::swbf2
