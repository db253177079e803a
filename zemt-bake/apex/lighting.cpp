#include "zemt-bake/apex/lighting.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/lights.hpp"

namespace zemt::bake::apex {

namespace {

using source::LightValue;
using source::parse_light_value;

// The f32 total order as an unsigned key.
std::uint32_t total_order_key(float f) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(f);
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

template <typename T>
T lighting_get(std::span<const std::byte> b, std::uint64_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

std::span<const std::byte> lump_or_empty(const RbspHeader& h, std::uint8_t index) {
    const auto l = rbsp_lump(h, index);
    return l ? *l : std::span<const std::byte>();
}

const IrEntity* first_of_class(std::span<const IrEntity> entities, std::string_view classname) {
    for (const IrEntity& e : entities)
        if (const auto c = entity_get(e, "classname"); c && *c == classname) return &e;
    return nullptr;
}

Vec3f linear_colour(const LightValue& v) {
    auto lin = [](float c) { return std::pow(std::max(c / 255.0f, 0.0f), 2.2f); };
    return {lin(v.r), lin(v.g), lin(v.b)};
}

std::optional<std::uint32_t> parse_spawnflags(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return std::uint32_t(v);
}

std::uint64_t cell_count(float extent, float size) {
    const float c = std::ceil(extent / size);
    return std::max<std::uint64_t>(platform::saturating_cast<std::uint32_t>(c), 1) + 1;
}

}  // namespace

std::optional<float> quantile(std::vector<float>& values, double q) {
    if (values.empty()) return std::nullopt;
    const double at = std::round(q * double(values.size() - 1));
    const std::size_t i = std::min(values.size() - 1, std::size_t(std::max(at, 0.0)));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(i), values.end(),
                     [](float a, float b) { return total_order_key(a) < total_order_key(b); });
    return values[i];
}

LightmapResult read_lightmaps(const RbspHeader& header, std::vector<std::string>& notes) {
    LightmapResult out;
    const std::span<const std::byte> heads = lump_or_empty(header, 83);
    const std::size_t count = heads.size() / 8;
    const auto data = rbsp_lump(header, 98);
    std::uint64_t in_use = 0, see_sun = 0;
    std::vector<float> open_ground;
    if (!data) {
        if (count > 0)
            notes.push_back(fmt::format("{} lightmap pages and no lightmap data: the world draws fullbright", count));
    } else {
        std::uint64_t o = 0;
        for (std::size_t p = 0; p < count; ++p) {
            const std::uint32_t w = lighting_get<std::uint16_t>(heads, 8 * p + 4);
            const std::uint32_t h = lighting_get<std::uint16_t>(heads, 8 * p + 6);
            const std::uint64_t texels = std::uint64_t(w) * h;
            if (8 * texels > data->size() - o) {
                notes.push_back(fmt::format("lightmap page {} of {}x{} runs past the {} B lump", p, w, h, data->size()));
                break;
            }
            IrLightmapPage page;
            page.width = w;
            page.height = h;
            page.texels.resize(texels);
            std::vector<std::uint8_t> sun(texels);
            for (std::uint64_t i = 0; i < texels; ++i) {
                const std::uint32_t a = lighting_get<std::uint32_t>(*data, o + 4 * i);
                const std::uint64_t b_at = o + 4 * texels + 4 * i;
                const std::uint8_t b3 = std::uint8_t((*data)[b_at + 3]);
                const std::uint32_t e = a >> 27;
                const float scale = std::ldexp(1.0f, int(e) - 24);
                const Rgbf c{float(a & 0x1FF) * scale * 6.4f, float((a >> 9) & 0x1FF) * scale * 6.4f,
                             float((a >> 18) & 0x1FF) * scale * 6.4f};
                page.texels[i] = c;
                sun[i] = b3;
                if (e < 1) continue;
                ++in_use;
                if (b3 != 255) continue;
                ++see_sun;
                const float vx = float(std::uint8_t((*data)[b_at])) / 127.5f - 1.0f;
                const float vy = float(std::uint8_t((*data)[b_at + 1])) / 127.5f - 1.0f;
                const float vz = float(std::uint8_t((*data)[b_at + 2])) / 127.5f - 1.0f;
                const float len = std::sqrt(vx * vx + vy * vy + vz * vz);
                if (len > 0.2f && std::sqrt(vx * vx + vy * vy) < 0.15f * len)
                    open_ground.push_back(0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]);
            }
            page.sun_visibility = std::move(sun);
            out.pages.push_back(std::move(page));
            o += 8 * texels;
        }
    }
    const std::optional<float> median = quantile(open_ground, 0.5);
    out.open_ground_found = median.has_value();
    out.open_ground_luminance = median.value_or(0.0f);
    const std::string first = count > 0 ? fmt::format("{}x{}", lighting_get<std::uint16_t>(heads, 4),
                                                      lighting_get<std::uint16_t>(heads, 6))
                                        : std::string("nothing");
    notes.push_back(fmt::format(
        "{} lightmap pages of {}, RGB9E5 with the sun's shadow mask: {:.0f}% of the texels in use see the sun, open "
        "ground under it is {}",
        out.pages.size(), first, 100.0 * double(see_sun) / double(in_use ? in_use : 1),
        median ? fmt::format("{:.3f}", *median) : std::string("unmeasured")));
    return out;
}

std::optional<Sun> read_sun(std::span<const IrEntity> entities, bool open_ground_found, float open_ground_luminance,
                            std::vector<std::string>& notes) {
    const IrEntity* e = first_of_class(entities, "light_environment");
    if (!e) return std::nullopt;
    const auto light = parse_light_value(*e, "_light");
    if (!light) return std::nullopt;
    const Vec3f lin = linear_colour(*light);
    const Vec3f c{lin[0] * light->brightness, lin[1] * light->brightness, lin[2] * light->brightness};
    const float peak = std::max({0.0f, c[0], c[1], c[2]});
    if (!(peak > 0.0f)) return std::nullopt;
    const auto angles = entity_vec3(*e, "angles");
    const float yaw = angles ? (*angles)[1] : 0.0f;
    float pitch = angles ? -(*angles)[0] : 0.0f;
    if (const auto p = entity_f32(*e, "pitch")) pitch = *p;
    const float to_rad = std::numbers::pi_v<float> / 180.0f;
    const float p = pitch * to_rad, y = yaw * to_rad;
    Vec3f d{-std::cos(y) * std::cos(p), -std::sin(p), std::sin(y) * std::cos(p)};
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(inv > 0.0f) || !std::isfinite(inv)) return std::nullopt;
    d = {d[0] * inv, d[1] * inv, d[2] * inv};
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return std::nullopt;

    std::optional<float> scale;
    if (open_ground_found) {
        if (const auto ambient = parse_light_value(*e, "_ambient")) {
            const Vec3f a = linear_colour(*ambient);
            const float l = ambient->brightness * (0.2126f * a[0] + 0.7152f * a[1] + 0.0722f * a[2]);
            if (l > 0.0f) scale = open_ground_luminance / l;
        }
    }
    if (!scale) {
        notes.push_back("the sun's strength is a guess: no open ground or no _ambient to scale it by");
        scale = 0.001664f;
    }
    Sun sun;
    sun.dir = {d[0], d[1], d[2]};
    sun.color = {c[0] / peak, c[1] / peak, c[2] / peak};
    sun.intensity = peak * *scale;
    notes.push_back(fmt::format("sun at {:.2f} {:.2f} {:.2f}, {:.3f} in Source 2's units, lit at runtime over the baked "
                                "shadow mask",
                                d[0], d[1], d[2], sun.intensity));
    return sun;
}

std::vector<const IrEntity*> fog_controller_candidates(std::span<const IrEntity> entities) {
    std::vector<std::pair<float, const IrEntity*>> kept;
    for (const IrEntity& e : entities) {
        const auto c = entity_get(e, "classname");
        if (!c || *c != "env_fog_controller") continue;
        if (const auto on = entity_get(e, "fogenable"); on && *on == "0") continue;
        kept.emplace_back(entity_f32(e, "priority").value_or(0.0f), &e);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return total_order_key(a.first) > total_order_key(b.first);
    });
    std::vector<const IrEntity*> out;
    out.reserve(kept.size());
    for (const auto& [priority, e] : kept) out.push_back(e);
    return out;
}

std::optional<FogSettings> read_fog(std::span<const IrEntity> entities) {
    const std::vector<const IrEntity*> candidates = fog_controller_candidates(entities);
    if (candidates.empty()) return std::nullopt;
    const IrEntity* chosen = candidates.front();
    for (const IrEntity* e : candidates) {
        const auto flags = entity_get(*e, "spawnflags");
        if (!flags) continue;
        if (const auto v = parse_spawnflags(*flags); v && (*v & 1)) {
            chosen = e;
            break;
        }
    }
    const auto colour = entity_vec3(*chosen, "fogcolor");
    if (!colour) return std::nullopt;
    FogSettings f;
    for (int i = 0; i < 3; ++i) f.colour[std::size_t(i)] = std::clamp((*colour)[std::size_t(i)] / 255.0f, 0.0f, 1.0f);
    const auto offset = entity_f32(*chosen, "fogdistoffset");
    f.start = offset && *offset > 0.0f ? *offset : 0.0f;
    auto positive = [&](std::string_view key) -> std::optional<float> {
        const auto v = entity_f32(*chosen, key);
        if (v && *v > 0.0f) return v;
        return std::nullopt;
    };
    const auto top = positive("foghalfdisttop"), bottom = positive("foghalfdistbottom");
    float half = 0.0f;
    if (top && bottom)
        half = (*top + *bottom) / 2.0f;
    else if (top || bottom)
        half = top ? *top : *bottom;
    else
        return std::nullopt;
    f.end = f.start + 3.0f * half;
    f.max_density = std::fmin(std::fmax(entity_f32(*chosen, "fogdensity").value_or(1.0f), 0.0f), 1.0f);
    return f;
}

std::vector<ApexLightProbe> apex_light_probes(std::span<const std::byte> references,
                                              std::span<const std::byte> records) {
    std::vector<ApexLightProbe> out;
    for (std::size_t r = 0; r + 20 <= references.size(); r += 20) {
        ApexLightProbe p;
        p.position = {lighting_get<float>(references, r), lighting_get<float>(references, r + 4),
                      lighting_get<float>(references, r + 8)};
        if (!std::isfinite(p.position[0]) || !std::isfinite(p.position[1]) || !std::isfinite(p.position[2])) continue;
        const std::uint64_t i = lighting_get<std::uint32_t>(references, r + 12);
        if (44 * i + 44 > records.size()) continue;
        const std::uint64_t at = 44 * i;
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 4; ++k)
                p.sh[c][k] = float(lighting_get<std::int16_t>(records, at + 8 * c + 2 * k)) * (1.0f / 8192.0f) * 6.4f;
        p.sun_visibility =
            std::clamp(float(lighting_get<std::int16_t>(records, at + 30)) * (1.0f / 8192.0f), 0.0f, 1.0f);
        out.push_back(p);
    }
    return out;
}

std::optional<IrLightGrid> read_light_probes(const RbspHeader& header, std::span<const IrEntity> entities,
                                             std::vector<std::string>& notes) {
    const std::vector<ApexLightProbe> probes = apex_light_probes(lump_or_empty(header, 104), lump_or_empty(header, 101));
    if (probes.empty()) {
        notes.push_back("no light probes: props take the sun alone");
        return std::nullopt;
    }
    Vec3f lo = probes[0].position, hi = probes[0].position;
    const IrEntity* world = first_of_class(entities, "worldspawn");
    const auto mins = world ? entity_vec3(*world, "world_mins") : std::nullopt;
    const auto maxs = world ? entity_vec3(*world, "world_maxs") : std::nullopt;
    if (mins && maxs) {
        lo = *mins;
        hi = *maxs;
    } else {
        for (const ApexLightProbe& p : probes)
            for (std::size_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p.position[a]);
                hi[a] = std::max(hi[a], p.position[a]);
            }
    }
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Vec3f& p = probes[i].position;
        if (lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1] && lo[2] <= p[2] && p[2] <= hi[2])
            inside.push_back(i);
    }
    if (!inside.empty()) {
        std::vector<float> z;
        z.reserve(inside.size());
        for (std::size_t i : inside) z.push_back(probes[i].position[2]);
        lo[2] = *quantile(z, 0.005) - 192.0f;
        hi[2] = *quantile(z, 0.995) + 192.0f;
    }
    for (std::size_t a = 0; a < 3; ++a)
        if (hi[a] < lo[a]) std::swap(lo[a], hi[a]);

    const Vec3f origin{lo[0], lo[2], -hi[1]};
    const float ex = hi[0] - lo[0], ey = hi[2] - lo[2], ez = hi[1] - lo[1];
    if (!std::isfinite(ex) || !std::isfinite(ey) || !std::isfinite(ez)) {
        notes.push_back("no light grid: the probes' bounds are not finite");
        return std::nullopt;
    }
    float cx = 512.0f, cy = 192.0f, cz = 512.0f;
    std::uint64_t nx = 0, ny = 0, nz = 0;
    for (;;) {
        nx = cell_count(ex, cx);
        ny = cell_count(ey, cy);
        nz = cell_count(ez, cz);
        const std::uint64_t slice = platform::sat_mul(ny, nz);
        if (nx <= 16384 && platform::sat_mul(nx, slice) <= 2000000 && slice <= 16384) break;
        cx *= 1.25f;
        cy *= 1.25f;
        cz *= 1.25f;
    }
    const std::size_t cells = std::size_t(nx * ny * nz);
    struct Nearest {
        float distance = std::numeric_limits<float>::max();
        std::uint32_t probe = 0xFFFFFFFF;
    };
    std::vector<Nearest> nearest(cells);
    for (std::size_t i : inside) {
        const Vec3f& q = probes[i].position;
        const float f[3] = {(q[0] - origin[0]) / cx, (q[2] - origin[1]) / cy, (-q[1] - origin[2]) / cz};
        std::int64_t g[3];
        for (int a = 0; a < 3; ++a) g[a] = platform::saturating_cast<std::int32_t>(std::round(f[a]));
        const std::int64_t n[3] = {std::int64_t(nx), std::int64_t(ny), std::int64_t(nz)};
        for (std::int64_t c = -2; c <= 2; ++c)
            for (std::int64_t b = -2; b <= 2; ++b)
                for (std::int64_t a = -2; a <= 2; ++a) {
                    const std::int64_t ci = g[0] + a, cj = g[1] + b, ck = g[2] + c;
                    if (ci < 0 || cj < 0 || ck < 0 || ci >= n[0] || cj >= n[1] || ck >= n[2]) continue;
                    const float dx = f[0] - float(ci), dy = f[1] - float(cj), dz = f[2] - float(ck);
                    const float d = dx * dx + dy * dy + dz * dz;
                    Nearest& cell = nearest[std::size_t(ci + n[0] * (cj + n[1] * ck))];
                    if (d < cell.distance) cell = {d, std::uint32_t(i)};
                }
    }
    std::vector<std::size_t> lit;
    for (std::size_t c = 0; c < cells; ++c)
        if (nearest[c].probe != 0xFFFFFFFF) lit.push_back(c);
    if (lit.empty()) return std::nullopt;

    // Face directions in the game's axes for +X, -X, +Y, -Y, +Z, -Z of the level.
    static constexpr float kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, 1, 0}};
    using Faces = std::array<Vec3f, 6>;
    std::vector<Faces> values = platform::pool::map<Faces>(lit.size(), [&](std::size_t k) {
        const ApexLightProbe& p = probes[nearest[lit[k]].probe];
        Faces out{};
        for (int face = 0; face < 6; ++face)
            for (std::size_t c = 0; c < 3; ++c) {
                const auto& s = p.sh[c];
                const float v = s[0] * kFaces[face][0] + s[1] * kFaces[face][1] + s[2] * kFaces[face][2] + s[3];
                out[std::size_t(face)][c] = std::fmax(0.0f, v);
            }
        return out;
    }, 256);
    std::vector<float> all;
    all.reserve(values.size() * 18);
    for (const Faces& f : values)
        for (const Vec3f& v : f) all.insert(all.end(), v.begin(), v.end());
    const float clip = *quantile(all, 0.999);
    std::vector<float>().swap(all);

    IrLightGrid grid;
    grid.origin = origin;
    grid.step = {cx, cy, cz};
    grid.dims = {std::uint32_t(nx), std::uint32_t(ny), std::uint32_t(nz)};
    grid.encoding = LightmapEncoding::LinearHdr;
    // Every cell takes the values of the lit cell nearest it in steps, the
    // first reached in breadth-first order from the lit cells in index order.
    // The fill carries only that lit cell's place in `lit` (cells are at most
    // 2,000,000); the values are written once, after it.
    constexpr std::uint32_t kUnreached = 0xFFFFFFFF;
    std::vector<std::uint32_t> source(cells, kUnreached);
    std::vector<std::uint32_t> queue;
    queue.reserve(cells);
    for (std::size_t k = 0; k < lit.size(); ++k) {
        source[lit[k]] = std::uint32_t(k);
        queue.push_back(std::uint32_t(lit[k]));
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t c = queue[head];
        const std::size_t i = c % nx, j = c / nx % ny, k = c / (nx * ny);
        std::size_t next[6];
        int n = 0;
        if (i > 0) next[n++] = c - 1;
        if (i + 1 < nx) next[n++] = c + 1;
        if (j > 0) next[n++] = c - nx;
        if (j + 1 < ny) next[n++] = c + nx;
        if (k > 0) next[n++] = c - nx * ny;
        if (k + 1 < nz) next[n++] = c + nx * ny;
        for (int m = 0; m < n; ++m) {
            const std::size_t t = next[m];
            if (source[t] != kUnreached) continue;
            source[t] = source[c];
            queue.push_back(std::uint32_t(t));
        }
    }
    std::vector<std::uint32_t>().swap(queue);
    for (Faces& f : values)
        for (Vec3f& v : f)
            for (float& x : v) x = std::fmin(x, clip);
    for (std::size_t face = 0; face < 6; ++face) {
        std::vector<Vec3f>& out = grid.faces[face];
        out.assign(cells, Vec3f{0, 0, 0});
        for (std::size_t c = 0; c < cells; ++c) {
            if (source[c] == kUnreached) continue;
            const Vec3f& v = values[source[c]][face];
            out[c][0] = v[0];
            out[c][1] = v[1];
            out[c][2] = v[2];
        }
    }
    grid.sun_visibility.assign(cells, 0.0f);
    for (std::size_t c = 0; c < cells; ++c)
        if (source[c] != kUnreached) grid.sun_visibility[c] = probes[nearest[lit[source[c]]].probe].sun_visibility;
    notes.push_back(fmt::format(
        "light grid: {} of {} world probes onto {}x{}x{} cells of {:.0f}x{:.0f}x{:.0f} u, {:.0f}% with a probe of "
        "their own, clipped at {:.2f}",
        inside.size(), probes.size(), nx, ny, nz, cx, cy, cz, 100.0 * double(lit.size()) / double(cells), clip));
    return grid;
}

}  // namespace zemt::bake::apex
