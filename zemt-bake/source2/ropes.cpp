#include "zemt-bake/source2/ropes.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/ropes.hpp"
#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

namespace {

constexpr std::uint32_t kRopeSteps = 12;  // 13 samples a segment
constexpr float kRopeDroop = 0.05f;
constexpr std::uint32_t kRopeSides = 6;

bool rope_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

std::vector<float> rope_numbers(std::string_view text) {
    std::vector<float> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !rope_number_char(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && rope_number_char(text[i])) ++i;
        if (i == start) continue;
        std::string_view piece = text.substr(start, i - start);
        // One optional sign, then a number that takes the whole piece.
        if (piece.front() == '+') {
            piece.remove_prefix(1);
            if (piece.empty() || piece.front() == '-' || piece.front() == '+') continue;
        }
        float v = 0.0f;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
        if (end != piece.data() + piece.size()) continue;
        if (ec == std::errc()) {
            out.push_back(v);
        } else if (ec == std::errc::result_out_of_range) {
            // Past the float's range: infinity, or zero for a tiny value.
            double d = 0.0;
            std::from_chars(piece.data(), piece.data() + piece.size(), d);
            out.push_back(static_cast<float>(d));
        }
    }
    return out;
}

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

}  // namespace

std::string rope_material(const Source2Vfs& vfs, const IrEntity& rope) {
    const std::optional<std::string_view> effect = entity_get(rope, "effect_name");
    if (!effect) return std::string(kDefaultRopeMaterial);
    auto resource = load_resource(vfs, *effect);
    if (!resource || !*resource) return std::string(kDefaultRopeMaterial);
    auto data = resource_block_kv3(**resource, "DATA");
    if (!data) return std::string(kDefaultRopeMaterial);
    const Kv3Value& root = data->root();
    if (root.kind() != Kv3Value::Kind::Object && root.kind() != Kv3Value::Kind::Array)
        return std::string(kDefaultRopeMaterial);
    return kv3_find_material_in_value(root).value_or(std::string(kDefaultRopeMaterial));
}

std::vector<Vec3f> rope_path_points(const IrEntity& rope) {
    const std::vector<float> numbers = rope_numbers(entity_get(rope, "pathNodes").value_or(""));
    float slack = 1.0f;
    if (const auto s = entity_f32(rope, "slack"); s && std::isfinite(*s)) slack = std::max(*s, 0.0f);
    const std::size_t nodes = numbers.size() / 9;
    std::vector<Vec3f> path;
    if (nodes < 2) return path;
    path.reserve(13 + 12 * (nodes - 2));
    auto node_vec = [&](std::size_t node, std::size_t part) {
        const float* p = numbers.data() + node * 9 + part * 3;
        return Vec3f{p[0], p[1], p[2]};
    };
    for (std::size_t i = 0; i + 1 < nodes; ++i) {
        const Vec3f p0 = node_vec(i, 0);
        const Vec3f p1 = add(p0, node_vec(i, 2));
        const Vec3f p3 = node_vec(i + 1, 0);
        const Vec3f p2 = add(p3, node_vec(i + 1, 1));
        std::array<Vec3f, kRopeSteps + 1> samples{};
        for (std::uint32_t k = 0; k <= kRopeSteps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(kRopeSteps);
            const float u = 1.0f - t;
            const float a = u * u * u, b = 3.0f * t * u * u, c = 3.0f * t * t * u, d = t * t * t;
            for (int axis = 0; axis < 3; ++axis)
                samples[k][axis] = a * p0[axis] + b * p1[axis] + c * p2[axis] + d * p3[axis];
        }
        float length = 0.0f;
        for (std::uint32_t k = 0; k < kRopeSteps; ++k) {
            const float dx = samples[k + 1][0] - samples[k][0], dy = samples[k + 1][1] - samples[k][1],
                        dz = samples[k + 1][2] - samples[k][2];
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        const std::vector<Vec3f> droop = source::rope_sag_points({0, 0, 0}, {length, 0, 0}, length * slack * kRopeDroop,
                                                                 kRopeSteps, {0, 0, -1});
        for (std::uint32_t k = i == 0 ? 0 : 1; k <= kRopeSteps; ++k) {
            Vec3f p = samples[k];
            if (k < droop.size()) p[2] += droop[k][2];
            path.push_back(p);
        }
    }
    return path;
}

std::optional<Source2DrawCall> build_rope_draw_call(const IrEntity& rope, std::string material) {
    const std::vector<Vec3f> path = rope_path_points(rope);
    float radius = 0.5f;
    if (const auto r = entity_f32(rope, "radius"); r && std::isfinite(*r) && *r > 0.0f) radius = *r;
    const source::RopeMesh tube = source::rope_tube_mesh(path, radius, kRopeSides, 8.0f * radius);
    if (tube.indices.empty()) return std::nullopt;
    Source2DrawCall call;
    call.material = std::move(material);
    call.positions.assign(tube.positions.begin(), tube.positions.end());
    call.normals.assign(tube.normals.begin(), tube.normals.end());
    call.uvs.assign(tube.uvs.begin(), tube.uvs.end());
    call.indices = tube.indices;
    call.colors.assign(tube.positions.size(), {255, 255, 255, 255});
    call.lightmap_uvs.reset();
    call.tint = entity_colour(rope, "color_tint").value_or(std::array<float, 3>{1, 1, 1});
    call.alpha = 1.0f;
    call.has_vertex_paint = false;
    return call;
}

}  // namespace zemt::bake::source2
