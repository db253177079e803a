// The game-free helpers of the IW scene stages (iw/stages.hpp and
// iw/stages_late.hpp).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/iw/stages_collision_impl.hpp"
#include "zemt-bake/iw/techniques.hpp"

namespace zemt::bake::iw::stages {

std::uint32_t surface_collider_bits(std::uint32_t surface_flags) {
    return iw::surface_class_of_surf_type((surface_flags >> 20) & 31) | ((surface_flags >> 3) & 1);
}

std::vector<std::pair<std::int64_t, std::uint64_t>> values_by_count(std::span<const std::int64_t> list) {
    std::vector<std::int64_t> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<std::int64_t, std::uint64_t>> order;  // (value, count), ascending value
    for (const std::int64_t m : sorted) {
        if (!order.empty() && order.back().first == m) ++order.back().second;
        else order.emplace_back(m, 1);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    return order;
}

HurtKind hurt_kind_of(const IrEntity& e) {
    float dmg = 5.0f;
    if (const auto v = entity_get(e, "dmg"))
        if (const auto d = parse_decimal_f32(trim_unicode_space(*v))) dmg = *d;
    if (dmg >= 0.0f && dmg < 100.0f) return Damage{dmg, 0.05f};
    return Kill{};
}

std::optional<Vec3f> finite_entity_vec3(const IrEntity& e, std::string_view key) {
    const auto v = entity_vec3(e, key);
    if (!v || !collision_detail::finite3(*v)) return std::nullopt;
    return v;
}

void bgra_world_vertex_colour(const iw::MaterialBinding& m, const std::uint8_t* bgra, IrVertex& v) {
    const std::uint8_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
    v.color = {r, g, b, a};
    v.alpha_cut = 0;
    if (!m.vertex_colour) return;
    if (m.blend == 2) {
        for (int k = 0; k < 3; ++k) v.color[k] = static_cast<std::uint8_t>((v.color[k] * a + 127) / 255);
    } else if (m.blend == 1) {
        v.alpha_cut = m.lit ? 0 : static_cast<std::uint8_t>(255 - a);
    }
}

std::optional<std::pair<Vec3f, Vec3f>> cmodel_bounds(std::span<const std::byte> records, std::size_t record_bytes,
                                                     std::uint64_t n) {
    if (record_bytes < 24 || n >= records.size() / record_bytes) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(records.data()) + n * record_bytes;
    return std::pair{collision_detail::vec3_at(p), collision_detail::vec3_at(p + 12)};
}

}  // namespace zemt::bake::iw::stages
