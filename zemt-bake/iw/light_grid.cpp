#include "zemt-bake/iw/light_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/saturating.hpp"

namespace zemt::bake::iw {

namespace {

std::uint16_t u16_le(std::span<const std::uint8_t> b, std::uint64_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_le(std::span<const std::uint8_t> b, std::uint64_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

const std::array<std::int8_t, 64>& lattice_index() {
    static const std::array<std::int8_t, 64> table = [] {
        std::array<std::int8_t, 64> t;
        t.fill(-1);
        const auto& pts = light_grid_lattice();
        for (std::size_t i = 0; i < pts.size(); ++i)
            t[static_cast<std::size_t>(pts[i][0] + 4 * pts[i][1] + 16 * pts[i][2])] = static_cast<std::int8_t>(i);
        return t;
    }();
    return table;
}

// The entry's colour set and primary light, when both lie in their lists.
struct CellData {
    const std::uint8_t* set = nullptr;
    std::uint8_t light = 0;
};

std::optional<CellData> cell_data(const WorldLightGrid& g, std::uint64_t entry) {
    if (entry * 4 + 3 >= g.entries.size()) return std::nullopt;
    const std::uint32_t e = u32_le(g.entries, entry * 4);
    const std::uint64_t set = e & 0xFFFF;
    if ((set + 1) * kLightGridColorSetBytes > g.colors.size()) return std::nullopt;
    return CellData{g.colors.data() + set * kLightGridColorSetBytes, static_cast<std::uint8_t>(e >> 16)};
}

std::uint64_t entry_of(const LightGridColumn& c, std::int64_t z) {
    const std::int64_t off = std::clamp<std::int64_t>(z - c.first_z, 0, std::int64_t{c.count} - 1);
    return std::uint64_t{c.first_entry} + static_cast<std::uint64_t>(off);
}

std::array<float, 3> face_colour(const std::uint8_t* set, std::size_t face, bool packed, float scale) {
    const auto& samples = light_grid_face_samples()[face];
    std::array<float, 3> out{};
    if (!packed) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            std::uint32_t sum = 0;
            for (std::uint8_t s : samples) sum += set[s * 3 + ch];
            out[ch] = srgb_to_linear(std::fmax(2.0f * static_cast<float>(sum) / 4080.0f, 0.0f));
        }
        return out;
    }
    for (std::uint8_t s : samples) {
        const auto c = decode_packed_sample(set + s * 3, scale);
        for (std::size_t ch = 0; ch < 3; ++ch) out[ch] += c[ch];
    }
    for (float& c : out) c = std::fmax(c / 16.0f, 0.0f);
    return out;
}

bool axes_ok(const WorldLightGrid& g) { return g.row_axis != g.col_axis && g.row_axis <= 2 && g.col_axis <= 2; }

}  // namespace

const std::array<std::array<std::uint8_t, 3>, kLightGridSamples>& light_grid_lattice() {
    static const std::array<std::array<std::uint8_t, 3>, kLightGridSamples> pts = [] {
        std::array<std::array<std::uint8_t, 3>, kLightGridSamples> p{};
        std::size_t n = 0;
        for (std::uint8_t z = 0; z < 4; ++z)
            for (std::uint8_t y = 0; y < 4; ++y)
                for (std::uint8_t x = 0; x < 4; ++x)
                    if (x == 0 || x == 3 || y == 0 || y == 3 || z == 0 || z == 3) p[n++] = {x, y, z};
        return p;
    }();
    return pts;
}

const std::array<std::array<std::uint8_t, 16>, 6>& light_grid_face_samples() {
    static const std::array<std::array<std::uint8_t, 16>, 6> faces = [] {
        std::array<std::array<std::uint8_t, 16>, 6> f{};
        std::array<std::size_t, 6> n{};
        const auto& pts = light_grid_lattice();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const std::uint8_t face_of[6][2] = {{0, 3}, {0, 0}, {1, 3}, {1, 0}, {2, 3}, {2, 0}};
            for (std::size_t k = 0; k < 6; ++k)
                if (pts[i][face_of[k][0]] == face_of[k][1]) f[k][n[k]++] = static_cast<std::uint8_t>(i);
        }
        return f;
    }();
    return faces;
}

std::array<float, 3> decode_packed_sample(const std::uint8_t* b, float scale) {
    const std::uint32_t s = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16);
    const float q = static_cast<float>(s & 63) / 63.0f;
    const float r = static_cast<float>((s >> 6) & 63) / 63.0f;
    const float l = static_cast<float>(s >> 12) / 4095.0f;
    const float lm = l * l * 31.875f * scale;
    return {4.0f * r * lm, 2.0f * (1.0f - r - q) * lm, 4.0f * q * lm};
}

std::optional<LightGridColumn> find_light_grid_column(const WorldLightGrid& g, const std::array<std::uint32_t, 3>& cell) {
    if (!axes_ok(g)) return std::nullopt;
    const std::int64_t r = std::int64_t{cell[g.row_axis]} - g.mins[g.row_axis];
    if (r < 0 || r > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    if (static_cast<std::uint64_t>(r) * 2 + 1 >= g.row_starts.size()) return std::nullopt;
    const std::uint16_t start = u16_le(g.row_starts, static_cast<std::uint64_t>(r) * 2);
    if (start == 0xFFFF) return std::nullopt;
    const std::span<const std::uint8_t> d = g.row_data;
    const std::uint64_t row = std::uint64_t{start} * 4;
    if (row + 12 > d.size()) return std::nullopt;
    const std::uint16_t first_col = u16_le(d, row);
    const std::uint16_t columns = u16_le(d, row + 2);
    const std::uint16_t first_z = u16_le(d, row + 4);
    std::uint64_t e = u32_le(d, row + 8);
    const std::uint32_t g_col = cell[g.col_axis] - first_col;  // unsigned: below the first column wraps past the count
    if (g_col >= columns) return std::nullopt;
    std::uint64_t c = 0;
    for (std::uint64_t p = row + 12;;) {
        if (p + 1 >= d.size()) return std::nullopt;
        const std::uint8_t count = d[p], m = d[p + 1];
        if (count == 0) return std::nullopt;
        if (m == 0) {
            if (g_col < c + count) return std::nullopt;
            c += count;
            p += 2;
            continue;
        }
        if (p + 2 >= d.size()) return std::nullopt;
        const std::uint8_t offset = d[p + 2];
        if (g_col < c + count) {
            const std::uint32_t z = std::uint32_t{first_z} + offset;
            const std::uint64_t first = e + std::uint64_t{m} * (g_col - c);
            if (z > 0xFFFF || first > 0xFFFFFFFFu) return std::nullopt;
            return LightGridColumn{static_cast<std::uint32_t>(first), static_cast<std::uint16_t>(z), m};
        }
        e += std::uint64_t{m} * count;
        if (e > 0xFFFFFFFFu) return std::nullopt;
        c += count;
        p += 3;
    }
}

std::optional<IrLightGrid> light_grid_volume(const WorldLightGrid& g, std::uint32_t sun, bool packed, float scale) {
    if (!((g.row_axis == 0 && g.col_axis == 1) || (g.row_axis == 1 && g.col_axis == 0))) return std::nullopt;
    std::array<std::uint64_t, 3> n{};
    for (std::size_t a = 0; a < 3; ++a) n[a] = g.maxs[a] > g.mins[a] ? std::uint64_t{g.maxs[a]} - g.mins[a] + 1 : 1;
    const std::uint64_t rows = n[g.row_axis], cols = n[g.col_axis];
    if (rows * cols > kLightGridMaxColumns) return std::nullopt;

    std::vector<LightGridColumn> columns(rows * cols);
    std::vector<std::int64_t> source(rows * cols, -1);
    std::vector<std::uint64_t> queue;
    for (std::uint64_t r = 0; r < rows; ++r)
        for (std::uint64_t c = 0; c < cols; ++c) {
            std::array<std::uint32_t, 3> cell{};
            cell[g.row_axis] = static_cast<std::uint32_t>(g.mins[g.row_axis] + r);
            cell[g.col_axis] = static_cast<std::uint32_t>(g.mins[g.col_axis] + c);
            if (auto col = find_light_grid_column(g, cell)) {
                const std::uint64_t at = r * cols + c;
                columns[at] = *col;
                source[at] = static_cast<std::int64_t>(at);
                queue.push_back(at);
            }
        }
    if (queue.empty()) return std::nullopt;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint64_t at = queue[head];
        const std::uint64_t r = at / cols, c = at % cols;
        const auto offer = [&](std::uint64_t to) {
            if (source[to] >= 0) return;
            source[to] = source[at];
            queue.push_back(to);
        };
        if (r > 0) offer(at - cols);
        if (r + 1 < rows) offer(at + cols);
        if (c > 0) offer(at - 1);
        if (c + 1 < cols) offer(at + 1);
    }

    std::uint64_t w = 1, nx = 0, ny = 0, nz = 0;
    for (;; w *= 2) {
        nx = (n[0] + w - 1) / w, ny = (n[1] + w - 1) / w, nz = (n[2] + w - 1) / w;
        if (nx <= 16384 && ny * nz <= 16384 && nx * ny * nz <= 2'000'000) break;
    }
    const std::uint64_t cells = nx * ny * nz;
    IrLightGrid out;
    for (auto& f : out.faces) f.assign(cells, Vec3f{0.0f, 0.0f, 0.0f});
    out.sun_visibility.assign(cells, 0.0f);
    // Level faces +x, -x, +y, -y, +z, -z are the game's +x, -x, +z, -z, -y, +y.
    constexpr std::size_t game_face[6] = {0, 1, 4, 5, 3, 2};
    std::uint64_t counted = 0;
    for (std::uint64_t k = 0; k < ny; ++k)
        for (std::uint64_t j = 0; j < nz; ++j)
            for (std::uint64_t i = 0; i < nx; ++i) {
                std::array<std::uint64_t, 3> src = {g.mins[0] + w * i, g.mins[1] + w * (ny - 1 - k), g.mins[2] + w * j};
                const std::uint64_t r = src[g.row_axis] - g.mins[g.row_axis];
                const std::uint64_t c = src[g.col_axis] - g.mins[g.col_axis];
                const std::int64_t from = source[r * cols + c];
                const LightGridColumn& col = columns[static_cast<std::uint64_t>(from)];
                const auto data = cell_data(g, entry_of(col, static_cast<std::int64_t>(src[2])));
                if (!data) continue;
                const std::uint64_t at = i + nx * (j + nz * k);
                for (std::size_t f = 0; f < 6; ++f) out.faces[f][at] = face_colour(data->set, game_face[f], packed, scale);
                out.sun_visibility[at] = data->light == sun || data->light == 255 ? 1.0f : 0.0f;
                ++counted;
            }
    if (counted == 0) return std::nullopt;
    const float wf = static_cast<float>(w);
    out.origin = {(static_cast<float>(g.mins[0]) - 4096.0f) * 32.0f, (static_cast<float>(g.mins[2]) - 2048.0f) * 64.0f,
                  -((static_cast<float>(g.mins[1]) - 4096.0f) * 32.0f + static_cast<float>(ny - 1) * 32.0f * wf)};
    out.step = {32.0f * wf, 64.0f * wf, 32.0f * wf};
    out.dims = {static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(nz), static_cast<std::uint32_t>(ny)};
    out.encoding = LightmapEncoding::LinearHdr;
    return out;
}

std::optional<LightGridSample> sample_light_grid(const WorldLightGrid& g, std::uint32_t sun, const Vec3f& position,
                                                 bool packed, float scale) {
    if (!axes_ok(g)) return std::nullopt;
    const std::uint32_t vertical = 3 - g.row_axis - g.col_axis;
    const float f[3] = {position[0] / 32.0f, position[1] / 32.0f, position[2] / 64.0f};
    const std::int64_t bias[3] = {4096, 4096, 2048};
    std::int64_t base[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        const float fl = std::floor(f[a]);
        base[a] = std::int64_t{platform::saturating_cast<std::int32_t>(fl)} + bias[a];
        t[a] = std::fmin(std::fmax(f[a] - fl, 0.0f), 1.0f);
    }
    LightGridSample out;
    std::array<std::array<double, 3>, kLightGridSamples> acc{};
    double total = 0.0, sun_total = 0.0;
    float dominant = 0.0f;
    bool any = false;
    for (int corner = 0; corner < 8; ++corner) {
        float weight = 1.0f;
        std::array<std::uint32_t, 3> cell{};
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            const bool bit = (corner >> a) & 1;
            weight *= bit ? t[a] : 1.0f - t[a];
            const std::int64_t c = base[a] + (bit ? 1 : 0);
            if (c < 0 || c > 0xFFFFFFFFll) inside = false;
            cell[static_cast<std::size_t>(a)] = static_cast<std::uint32_t>(c);
        }
        if (!(weight > 1e-6f) || !inside) continue;
        const auto col = find_light_grid_column(g, cell);
        if (!col) continue;
        const auto data = cell_data(g, entry_of(*col, cell[vertical]));
        if (!data) continue;
        for (std::size_t s = 0; s < kLightGridSamples; ++s) {
            std::array<float, 3> c;
            if (packed)
                c = decode_packed_sample(data->set + s * 3, scale);
            else
                for (std::size_t ch = 0; ch < 3; ++ch) c[ch] = 2.0f * data->set[s * 3 + ch] / 255.0f;
            for (std::size_t ch = 0; ch < 3; ++ch) acc[s][ch] += static_cast<double>(weight) * c[ch];
        }
        total += weight;
        if (data->light == sun || data->light == 255) sun_total += weight;
        if (!any || weight > dominant) {
            dominant = weight;
            out.light = data->light;
        }
        any = true;
    }
    if (!any || !(total > 0.0)) return std::nullopt;
    for (std::size_t s = 0; s < kLightGridSamples; ++s)
        for (std::size_t ch = 0; ch < 3; ++ch) out.colours[s][ch] = static_cast<float>(acc[s][ch] / total);
    out.sun = static_cast<float>(std::clamp(sun_total / total, 0.0, 1.0));
    return out;
}

std::array<float, 3> sample_direction_lattice(const std::array<std::array<float, 3>, kLightGridSamples>& colours,
                                              const Vec3f& d) {
    const float m = std::fmax(std::fabs(d[0]), std::fmax(std::fabs(d[1]), std::fabs(d[2])));
    float g[3] = {1.5f, 1.5f, 3.0f};
    if (m > 1e-6f)
        for (int a = 0; a < 3; ++a) g[a] = d[a] / m * 1.5f + 1.5f;
    int i[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        g[a] = std::fmin(std::fmax(g[a], 0.0f), 3.0f);
        i[a] = static_cast<int>(std::floor(g[a]));
        t[a] = g[a] - static_cast<float>(i[a]);
    }
    std::array<float, 3> sum{};
    float weights = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        int p[3];
        float weight = 1.0f;
        for (int a = 0; a < 3; ++a) {
            const bool bit = (corner >> a) & 1;
            p[a] = std::min(i[a] + (bit ? 1 : 0), 3);
            weight *= bit ? t[a] : 1.0f - t[a];
        }
        if (!(weight > 0.0f)) continue;
        const std::int8_t s = lattice_index()[static_cast<std::size_t>(p[0] + 4 * p[1] + 16 * p[2])];
        if (s < 0) continue;
        for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] += weight * colours[static_cast<std::size_t>(s)][ch];
        weights += weight;
    }
    if (weights > 0.0f) {
        for (float& c : sum) c /= weights;
        return sum;
    }
    std::array<double, 3> mean{};
    for (const auto& c : colours)
        for (std::size_t ch = 0; ch < 3; ++ch) mean[ch] += c[ch];
    return {static_cast<float>(mean[0] / 56.0), static_cast<float>(mean[1] / 56.0), static_cast<float>(mean[2] / 56.0)};
}

std::uint32_t shade_vertex_colour(const Vec3f& ambient, float sun_amount, const Vec3f& sun_colour, const Vec3f& normal,
                                  const Vec3f& sun_direction, std::uint32_t colour, bool encode) {
    const float s =
        std::fmax(normal[0] * sun_direction[0] + normal[1] * sun_direction[1] + normal[2] * sun_direction[2], 0.0f) *
        sun_amount;
    std::uint32_t out = 0xFF000000u;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float byte = static_cast<float>((colour >> (8 * k)) & 0xFF);
        float v = byte * (sun_colour[k] * s + ambient[k]) / 255.0f;
        v = std::fmin(std::fmax(v, 0.0f), 1.0f);
        if (encode) v = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        const float b = std::fmin(std::fmax(std::round(v * 255.0f), 0.0f), 255.0f);
        out |= static_cast<std::uint32_t>(b) << (8 * k);
    }
    return out;
}

}  // namespace zemt::bake::iw
