#pragma once
// The planar faces of a real OpenArena map as one welded triangle soup, for
// the hull tests and benchmark. Header only: the benchmark includes it too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/bake/soups.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/tests/common_oa_world.hpp"

namespace zemt::bake::testing {

struct OaSoup {
    std::vector<Vec3f> points;
    std::vector<SoupTriangle> triangles;
    std::size_t welded = 0;  // points the weld removed
};

// The triangles of every planar face (kind 1) of the map, in face order,
// welded; faces whose vertex or index ranges fall outside the map are
// skipped. None when no archive holds the map or it does not read.
inline std::optional<OaSoup> oa_planar_soup(std::string_view map) {
    auto bsp = testworld::read_oa_bsp(map);
    if (!bsp) return std::nullopt;
    OaSoup soup;
    for (const q3::BspFace& f : bsp->faces) {
        if (f.kind != 1 || f.num_vertices <= 0 || f.num_mesh_vertices < 3) continue;
        const auto first_v = static_cast<std::size_t>(f.first_vertex);
        const auto count_v = static_cast<std::size_t>(f.num_vertices);
        const auto first_m = static_cast<std::size_t>(f.first_mesh_vertex);
        const auto count_m = static_cast<std::size_t>(f.num_mesh_vertices);
        if (f.first_vertex < 0 || first_v + count_v > bsp->vertices.size() || f.first_mesh_vertex < 0 ||
            first_m + count_m > bsp->mesh_vertices.size())
            continue;
        const auto base = static_cast<std::uint32_t>(soup.points.size());
        bool ok = true;
        for (std::size_t m = first_m; m < first_m + count_m; ++m) {
            const std::int32_t off = bsp->mesh_vertices[m];
            if (off < 0 || static_cast<std::size_t>(off) >= count_v) ok = false;
        }
        if (!ok) continue;
        for (std::size_t v = 0; v < count_v; ++v) soup.points.push_back(bsp->vertices[first_v + v].position);
        for (std::size_t m = first_m; m + 2 < first_m + count_m; m += 3) {
            soup.triangles.push_back({base + static_cast<std::uint32_t>(bsp->mesh_vertices[m]),
                                      base + static_cast<std::uint32_t>(bsp->mesh_vertices[m + 1]),
                                      base + static_cast<std::uint32_t>(bsp->mesh_vertices[m + 2])});
        }
    }
    soup.welded = weld_vertices(soup.points, soup.triangles);
    return soup;
}

}  // namespace zemt::bake::testing
