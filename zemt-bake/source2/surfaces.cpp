#include "zemt-bake/source2/surfaces.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

namespace {

// The built-in names in search order: metal, wood, stone, then the surface
// class table's.
constexpr std::string_view kSurfaceBuiltinNames[] = {
    // metal (18)
    "metal", "metalgrate", "metalvent", "metalpanel", "chain", "chainlink", "solidmetal", "canister",
    "floating_metal_barrel", "metal_box", "metalvehicle", "weapon", "computer", "roller", "slipperymetal",
    "metal_barrel", "popcan", "paintcan",
    // wood (10)
    "wood", "wood_box", "wood_crate", "wood_plank", "wood_panel", "wood_solid", "wood_furniture", "wood_lowdensity",
    "cardboard", "paper",
    // stone (16)
    "concrete", "brick", "rock", "stone", "tile", "gravel", "asphalt", "plaster", "default", "dirt", "sand", "grass",
    "mud", "glass", "ceramic", "boulder",
    // the surface class table (44)
    "dirt", "mud", "wet_mud", "slipperyslime", "grass", "slowgrass", "sugarcane", "sand", "wet_sand", "quicksand",
    "gravel", "snow", "ice", "water", "wet", "puddle", "wade", "slime", "glass", "glassfloor", "glassbottle", "tile",
    "ceramic", "porcelain", "pottery", "potterylarge", "ceiling_tile", "carpet", "upholstery", "cloth", "plastic",
    "plastic_barrel", "plastic_box", "plastic_solid", "plasticbottle", "plastic_dumpster", "plastic_milkcrate",
    "rubber", "rubbertire", "jeeptire", "metalgrate", "grate", "chainlink", "chain"};
static_assert(std::size(kSurfaceBuiltinNames) == 88);

struct SurfaceBuiltin {
    std::uint32_t hash;
    std::string_view name;
};

// The names' hashes, computed once; searched in list order, so the answers
// are those of hashing every name on each call.
const std::array<SurfaceBuiltin, 88>& surface_builtins() {
    static const std::array<SurfaceBuiltin, 88> table = [] {
        std::array<SurfaceBuiltin, 88> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = {collision_group_token(kSurfaceBuiltinNames[i]), kSurfaceBuiltinNames[i]};
        return t;
    }();
    return table;
}

std::optional<std::uint32_t> surface_number(const Kv3Value* v) {
    if (v == nullptr) return std::nullopt;
    const auto n = kv3_as_i64(v);
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

}  // namespace

std::unordered_map<std::uint32_t, SurfaceProperty> read_surface_properties(const Kv3Value& root) {
    std::unordered_map<std::uint32_t, SurfaceProperty> out;
    for (const Kv3Value& e : kv3_get_array(root, "SurfacePropertiesList")) {
        if (!e.is<Kv3Object>()) continue;
        const Kv3Value* n = e.find("surfacePropertyName");
        const auto* name = n != nullptr ? n->get_if<std::string_view>() : nullptr;
        if (name == nullptr || name->empty()) continue;
        SurfaceProperty p;
        p.name = *name;
        for (char& c : p.name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const std::uint32_t hash = surface_number(e.find("m_nameHash")).value_or(collision_group_token(p.name));
        p.base_name_hash = surface_number(e.find("m_baseNameHash")).value_or(0);
        out.insert_or_assign(hash, std::move(p));
    }
    return out;
}

SurfaceProperties load_surface_properties(const Source2Vfs& vfs) {
    SurfaceProperties table;
    auto res = load_resource(vfs, kSurfacePropertiesPath);
    if (!res) {
        table.note = fmt::format("{}: {}", kSurfacePropertiesPath, res.error().to_string());
        return table;
    }
    if (!*res) {
        table.note = fmt::format("{}: missing, surfaces known by name alone", kSurfacePropertiesPath);
        return table;
    }
    auto root = resource_block_kv3(**res, "DATA");
    if (!root) {
        table.note = fmt::format("{}: {}", kSurfacePropertiesPath, root.error().to_string());
        return table;
    }
    table.entries = read_surface_properties(root->root());
    return table;
}

std::uint32_t surface_flags_for_hash(const SurfaceProperties& table, std::uint32_t hash) {
    std::uint32_t h = hash;
    for (int step = 0; step < 16; ++step) {
        const auto it = table.entries.find(h);
        std::string_view name;
        if (it != table.entries.end()) {
            name = it->second.name;
        } else {
            for (const SurfaceBuiltin& b : surface_builtins())
                if (b.hash == h) {
                    name = b.name;
                    break;
                }
            if (name.empty()) return 0;
        }
        if (const auto bits = source::surface_flags_for_name(name)) return *bits;
        if (it == table.entries.end()) return 0;
        const std::uint32_t base = it->second.base_name_hash;
        if (base == 0 || base == h) return 0;
        h = base;
    }
    return 0;
}

}  // namespace zemt::bake::source2
