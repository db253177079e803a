#include "zemt-bake/reflex/scene_light.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/sky.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::bake::reflex {

namespace {

namespace fs = std::filesystem;

// A light file is read whole; none is near this size.
constexpr std::uint64_t kLightFileLimit = 1ull << 32;
constexpr int kFillPasses = 4;

float non_negative(float v) { return v > 0.0f ? v : 0.0f; }

// The six face colours of a file cell: the polynomial at the mirrored face
// directions, each channel clamped at 0.
std::array<Vec3f, 6> cell_faces(const float* a) {
    std::array<Vec3f, 6> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const float lx = a[4 * k], ly = a[4 * k + 1], lz = a[4 * k + 2], c = a[4 * k + 3];
        const float qzz = a[12 + 4 * k + 2], qd = a[24 + k];
        out[0][k] = non_negative(c + lx + qd);
        out[1][k] = non_negative(c - lx + qd);
        out[2][k] = non_negative(c + ly - qd);
        out[3][k] = non_negative(c - ly - qd);
        out[4][k] = non_negative(c - lz + qzz);
        out[5][k] = non_negative(c + lz + qzz);
    }
    return out;
}

std::string number_text(float v) { return games::plain_single(v); }

}  // namespace

IrLightGrid light_grid_from_file(const LightFile& file) {
    const std::size_t nx = file.nx, ny = file.ny, nz = file.nz;
    const std::size_t cells = nx * ny * nz;
    IrLightGrid grid;
    for (auto& face : grid.faces) face.assign(cells, Vec3f{});
    std::vector<std::uint8_t> valid(cells, 0);
    const auto index = [&](std::size_t x, std::size_t y, std::size_t z) { return x + nx * (y + ny * z); };
    for (std::size_t z = 0; z < nz; ++z)
        for (std::size_t y = 0; y < ny; ++y)
            for (std::size_t x = 0; x < nx; ++x) {
                const std::size_t from = index(x, y, z);
                const float* a = file.coefficients.data() + from * kLightCoefficients;
                if (!(a[27] > 0.5f)) continue;
                const std::size_t to = index(x, y, nz - 1 - z);
                const std::array<Vec3f, 6> faces = cell_faces(a);
                for (std::size_t f = 0; f < 6; ++f) grid.faces[f][to] = faces[f];
                valid[to] = 1;
            }

    // Fill passes: each from a snapshot of the marks, so a cell filled in a
    // pass feeds others only from the next one.
    std::vector<std::uint8_t> snapshot;
    for (int pass = 0; pass < kFillPasses; ++pass) {
        snapshot = valid;
        bool changed = false;
        for (std::size_t z = 0; z < nz; ++z)
            for (std::size_t y = 0; y < ny; ++y)
                for (std::size_t x = 0; x < nx; ++x) {
                    const std::size_t i = index(x, y, z);
                    if (snapshot[i]) continue;
                    std::array<Vec3f, 6> sum{};
                    std::uint32_t count = 0;
                    const auto add = [&](std::size_t n) {
                        if (!snapshot[n]) return;
                        for (std::size_t f = 0; f < 6; ++f)
                            for (std::size_t k = 0; k < 3; ++k) sum[f][k] += grid.faces[f][n][k];
                        ++count;
                    };
                    if (x > 0) add(index(x - 1, y, z));
                    if (x + 1 < nx) add(index(x + 1, y, z));
                    if (y > 0) add(index(x, y - 1, z));
                    if (y + 1 < ny) add(index(x, y + 1, z));
                    if (z > 0) add(index(x, y, z - 1));
                    if (z + 1 < nz) add(index(x, y, z + 1));
                    if (count == 0) continue;
                    const auto n = static_cast<float>(count);
                    for (std::size_t f = 0; f < 6; ++f)
                        for (std::size_t k = 0; k < 3; ++k) grid.faces[f][i][k] = sum[f][k] / n;
                    valid[i] = 1;
                    changed = true;
                }
        if (!changed) break;
    }

    // The mean of the valid cells for every cell still empty.
    std::size_t valid_count = 0;
    for (const std::uint8_t v : valid) valid_count += v;
    const float n = static_cast<float>(std::max<std::size_t>(valid_count, 1));
    std::array<Vec3f, 6> mean{};
    for (std::size_t i = 0; i < cells; ++i) {
        if (!valid[i]) continue;
        for (std::size_t f = 0; f < 6; ++f)
            for (std::size_t k = 0; k < 3; ++k) mean[f][k] += grid.faces[f][i][k] / n;
    }
    for (std::size_t i = 0; i < cells; ++i)
        if (!valid[i])
            for (std::size_t f = 0; f < 6; ++f) grid.faces[f][i] = mean[f];

    const float size = file.cell_size;
    grid.origin = {file.origin[0], file.origin[1], -(file.origin[2] + static_cast<float>(nz) * size)};
    grid.step = {size, size, size};
    grid.dims = {file.nx, file.ny, file.nz};
    return grid;
}

std::vector<IrProbe> probes_from_light_file(const LightFile& file) {
    std::vector<IrProbe> out;
    constexpr std::uint32_t n = kProbeFace;
    for (const LightProbeRecord& record : file.probes) {
        std::array<std::vector<std::uint8_t>, 6> rgba;
        bool decoded = true;
        for (std::size_t f = 0; f < 6 && decoded; ++f) {
            auto face = bc::decode_bc_mip_rgba8(bc::BcFormat::Bc1, n, n, std::span<const std::byte>(record.faces[f]));
            decoded = face && face->size() >= std::size_t{n} * n * 4;
            if (decoded) rgba[f] = std::move(*face);
        }
        if (!decoded) continue;
        std::array<std::span<const std::uint8_t>, 6> spans;
        for (std::size_t f = 0; f < 6; ++f) spans[f] = std::span<const std::uint8_t>(rgba[f]).first(std::size_t{n} * n * 4);
        auto cube = cube_from_rgba8_faces(spans, n);
        if (!cube) continue;
        // Resampled into the level's frame: each texel reads the file cube
        // at its direction with z mirrored.
        std::array<std::vector<float>, 6> faces;
        for (std::size_t f = 0; f < 6; ++f) {
            faces[f].resize(std::size_t{n} * n * 3);
            for (std::uint32_t r = 0; r < n; ++r) {
                const float s = ((static_cast<float>(r) + 0.5f) / static_cast<float>(n)) * 2.0f - 1.0f;
                for (std::uint32_t c = 0; c < n; ++c) {
                    const float t = ((static_cast<float>(c) + 0.5f) / static_cast<float>(n)) * 2.0f - 1.0f;
                    const Vec3f d = reflex_cube_direction(f, s, t);
                    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    const std::array<float, 3> colour = sample_cube(*cube, {d[0] / len, d[1] / len, -d[2] / len});
                    float* texel = faces[f].data() + (std::size_t{r} * n + c) * 3;
                    texel[0] = colour[0];
                    texel[1] = colour[1];
                    texel[2] = colour[2];
                }
            }
        }
        auto level = cube_from_float_faces(std::move(faces), n);
        if (!level) continue;
        IrProbe probe;
        const Vec3f& p = record.position;
        probe.pos = Vec3{p[0], p[1], -p[2]};
        probe.influence = Aabb{Vec3{probe.pos.x - kProbeReach, probe.pos.y - kProbeReach, probe.pos.z - kProbeReach},
                               Vec3{probe.pos.x + kProbeReach, probe.pos.y + kProbeReach, probe.pos.z + kProbeReach}};
        probe.priority = 0;
        probe.fade = 128.0f;
        probe.intensity = 1.0f;
        probe.size = n;
        probe.faces = std::move(level->faces);
        out.push_back(std::move(probe));
    }
    return out;
}

std::optional<fs::path> find_reflex_light_file(const fs::path& map_path) {
    fs::path exact = map_path;
    exact.replace_extension("light");
    if (games::is_file(exact)) return exact;
    const std::optional<std::string_view> name = games::path_file_name(exact);
    if (!name) return std::nullopt;
    auto listing = games::open_folder(exact.parent_path());
    if (!listing) return std::nullopt;
    std::optional<fs::path> best;
    games::PathLister entries(std::move(*listing), [&](const fs::directory_entry& e) -> std::optional<fs::path> {
        const std::optional<std::string_view> n = games::path_file_name(e.path());
        if (!n || !ascii_iequal(*n, *name)) return std::nullopt;
        return e.path();
    });
    for (const fs::path& p : entries)
        if (!best || p.native() < best->native()) best = p;
    if (best && games::is_file(*best)) return best;
    return std::nullopt;
}

ReflexBakedLight reflex_baked_light(const std::optional<fs::path>& map_path, std::string_view map, BakeStats& stats) {
    ReflexBakedLight out;
    const std::optional<fs::path> path = map_path ? find_reflex_light_file(*map_path) : std::nullopt;
    if (!path) {
        stats.notes.push_back(fmt::format("no {}.light beside the map: the sky lights the interior", map));
        return out;
    }
    auto bytes = platform::read_file(*path, kLightFileLimit);
    if (!bytes) {
        stats.notes.push_back(fmt::format("{}: {}", path->string(), bytes.error().to_string()));
        return out;
    }
    auto file = read_light_file(*bytes);
    if (!file) {
        stats.notes.push_back(fmt::format("{}: {}", path->string(), file.error().to_string()));
        return out;
    }
    std::size_t inside = 0;
    const std::size_t cells = file->coefficients.size() / kLightCoefficients;
    for (std::size_t i = 0; i < cells; ++i) inside += file->coefficients[i * kLightCoefficients + 27] > 0.5f ? 0 : 1;
    out.probes = probes_from_light_file(*file);
    stats.notes.push_back(fmt::format("baked light: {}x{}x{} probes at {} units, {} inside geometry, {} reflection probes",
                                      file->nx, file->ny, file->nz, number_text(file->cell_size), inside,
                                      out.probes.size()));
    out.grid = light_grid_from_file(*file);
    return out;
}

}  // namespace zemt::bake::reflex
