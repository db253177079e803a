#include "zemt-bake/source/cubemaps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/source/vtf.hpp"

namespace zemt::bake::source {

std::vector<std::string> cubemap_candidates(std::string_view map_name, const std::array<std::int32_t, 3>& origin,
                                            bool hdr) {
    const std::string stem = fmt::format("materials/maps/{}/c{}_{}_{}", map_name, origin[0], origin[1], origin[2]);
    if (hdr) return {stem + ".hdr.vtf", stem + ".vtf"};
    return {stem + ".vtf"};
}

CubeFaces cube_to_level_axes(const CubeFaces& source) {
    const std::uint32_t n = source.size;
    CubeFaces out = empty_cube(n);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t i = 0; i < n; ++i) {
            const float a = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 1.0f;
            for (std::uint32_t j = 0; j < n; ++j) {
                const float b = 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 1.0f;
                std::array<float, 3> d;
                switch (f) {
                    case 0: d = {1, b, -a}; break;
                    case 1: d = {-1, -b, -a}; break;
                    case 2: d = {b, -a, 1}; break;
                    case 3: d = {b, a, -1}; break;
                    case 4: d = {b, -1, -a}; break;
                    default: d = {-b, 1, -a}; break;
                }
                const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (float& c : d) c *= inv;
                const auto colour = sample_cube(source, d);
                const std::size_t at = (std::size_t{j} + std::size_t{i} * n) * 3;
                for (int k = 0; k < 3; ++k) out.faces[f][at + k] = colour[k];
            }
        }
    return out;
}

std::vector<float> probe_radii(std::span<const std::array<float, 3>> origins) {
    std::vector<float> out;
    out.reserve(origins.size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
        float best = std::numeric_limits<float>::infinity();
        bool any = false;
        for (std::size_t j = 0; j < origins.size(); ++j) {
            if (j == i) continue;
            const float dx = origins[i][0] - origins[j][0], dy = origins[i][1] - origins[j][1],
                        dz = origins[i][2] - origins[j][2];
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (std::isnan(d)) continue;
            any = true;
            best = std::min(best, d);
        }
        out.push_back(any ? std::clamp(best / 2.0f, 256.0f, 1024.0f) : 1024.0f);
    }
    return out;
}

std::vector<IrProbe> read_source_cubemaps(const Vbsp& map, const SourceVfs& vfs, std::string_view map_name,
                                          std::uint32_t probe_size, BakeStats& report) {
    const bool hdr = !map.lighting_hdr.empty();
    std::vector<CubeFaces> cubes;
    std::vector<std::array<float, 3>> origins;
    std::size_t missing = 0;
    for (const BspCubemap& sample : map.cubemaps) {
        std::optional<Bytes> bytes;
        std::string path;
        for (const std::string& candidate : cubemap_candidates(map_name, sample.origin, hdr)) {
            bytes = source_vfs_read(vfs, candidate);
            if (bytes) {
                path = candidate;
                break;
            }
        }
        if (!bytes) {
            ++missing;
            continue;
        }
        auto faces = read_vtf_cube(*bytes);
        auto cube = faces ? cube_from_float_faces(std::move(faces->faces), faces->size)
                          : platform::Result<CubeFaces>(std::unexpected(std::move(faces).error()));
        if (!cube) {
            report.notes.push_back(fmt::format("cubemap {}: {}", path, cube.error().to_string()));
            ++missing;
            continue;
        }
        cubes.push_back(shrink_cube(cube_to_level_axes(*cube), probe_size));
        origins.push_back({static_cast<float>(sample.origin[0]), static_cast<float>(sample.origin[1]),
                           static_cast<float>(sample.origin[2])});
    }
    if (missing > 0)
        report.notes.push_back(fmt::format("{} of {} env_cubemaps have no built face in the pakfile", missing,
                                           map.cubemaps.size()));
    const std::vector<float> radii = probe_radii(origins);
    std::vector<IrProbe> out;
    out.reserve(cubes.size());
    for (std::size_t i = 0; i < cubes.size(); ++i) {
        const auto& o = origins[i];
        const float r = radii[i];
        IrProbe p;
        p.pos = {o[0], o[2], -o[1]};
        p.influence = {{p.pos.x - r, p.pos.y - r, p.pos.z - r}, {p.pos.x + r, p.pos.y + r, p.pos.z + r}};
        p.parallax = ProbeSphere{r};
        p.priority = 0;
        p.fade = 64.0f;
        p.intensity = 1.0f;
        p.size = cubes[i].size;
        p.faces = std::move(cubes[i].faces);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace zemt::bake::source
