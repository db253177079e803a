#include "zemt-bake/q3/fog.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace zemt::bake::q3 {

std::vector<FogVolume> fog_volumes_from_lump(const Ibsp& map, const ShaderTable& shaders, BakeStats& stats) {
    std::vector<FogVolume> out;
    std::vector<std::string> sides, black;
    for (std::size_t k = 0; k < map.effects.size(); ++k) {
        const BspEffect& e = map.effects[k];
        const std::string lname = ascii_lower(e.name);
        FogVolume v;
        const Q3Shader* shader = find_shader(shaders, lname);
        if (shader && shader->fog) {
            const auto& f = *shader->fog;
            v.color = {f[0], f[1], f[2]};
            v.depth = f[3] >= 1.0f ? f[3] : 1.0f;
        } else {
            v.color = {0, 0, 0};
            v.depth = 1.0f;
            black.push_back(lname);
        }
        BspBox box{};
        if (auto b = e.brush >= 0 ? brush_box(map, e.brush) : std::nullopt) {
            box = *b;
        } else if (!map.models.empty()) {
            box = {map.models[0].mins, map.models[0].maxs};
        }
        const auto lo = [&](int a) { return std::min(box.mins[a], box.maxs[a]); };
        const auto hi = [&](int a) { return std::max(box.mins[a], box.maxs[a]); };
        v.bounds.lo = {lo(0), lo(2), -hi(1)};
        v.bounds.hi = {hi(0), hi(2), -lo(1)};
        out.push_back(v);
        sides.push_back(fmt::format("{}:{}", k, e.visible_side));
    }
    if (!map.effects.empty())
        stats.notes.push_back(fmt::format("{} fog volumes from the fog lump; visibleSide {} (not carried)",
                                          map.effects.size(), fmt::join(sides, " ")));
    if (!black.empty())
        stats.notes.push_back(
            fmt::format("fog shaders without fogparms (black, depth 1): {}", fmt::join(black, ", ")));
    return out;
}

}  // namespace zemt::bake::q3
