#include "zemt-bake/halo2/lighting.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/halo2/vec.hpp"

namespace zemt::bake::halo2 {

namespace {

// The page made from a decoded level: alpha dropped, each channel / 255.
std::optional<IrLightmapPage> page_of(const RgbaImage& image) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.pixels.size() / 4 * 3);
    for (std::size_t i = 0; i + 4 <= image.pixels.size(); i += 4)
        rgb.insert(rgb.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
    auto page = lightmap_page_from_rgb8(image.width, image.height, rgb);
    if (!page) return std::nullopt;
    return std::move(*page);
}

LightmapPageRead read_page(const std::optional<std::uint32_t>& bitmap, const Halo2Caches& caches, std::int16_t b) {
    LightmapPageRead out;
    if (!bitmap) return out;
    const auto view = resolve_tag(caches, *bitmap);
    if (!view) return out;
    const auto block = read_block(*view, 68, 168);
    if (!block || static_cast<std::uint64_t>(b) >= block->count) return out;
    const auto element = read_bitmap_data(block->element(static_cast<std::uint64_t>(b)));
    if (!element) return out;
    const auto pixels = load_bitmap_pixels(caches.textures, caches.map.bytes, *element);
    if (!pixels) return out;
    const auto levels = split_bitmap_levels(*element, *pixels);
    if (!levels) {
        out.note = fmt::format("lightmap page {}: {}", b, levels.error().to_string());
        return out;
    }
    const BitmapLevel& level = levels->front();
    const auto image = decode_bitmap_level(element->format, level.width, level.height, level.bytes);
    if (!image) return out;
    out.page = page_of(*image);
    return out;
}

std::pair<bool, std::uint32_t> make_page(LightmapContext& ctx, const Halo2Caches& caches, std::int16_t b,
                                         BakeStats& report) {
    LightmapPageRead read;
    if (const auto ahead = ctx.read_ahead.find(b); ahead != ctx.read_ahead.end()) {
        read = std::move(ahead->second);
        ctx.read_ahead.erase(ahead);
    } else {
        read = read_page(ctx.bitmap, caches, b);
    }
    if (read.note) report.notes.push_back(std::move(*read.note));
    if (!read.page) return {false, 0};
    ctx.pages.push_back(std::move(*read.page));
    return {true, static_cast<std::uint32_t>(ctx.pages.size() - 1)};
}

// The incident vector m in the vertex's tangent frame: (t . m, b . m, n . m),
// the tangent made perpendicular to the normal (a fallback one when it
// has no length) and the bitangent n x t turned by the handedness.
Rgbf tangent_space(const IrVertex& vertex, const Vec3f& m) {
    Vec3f n = unit_or_zero(vertex.normal);
    if (n == Vec3f{}) n = {0.0f, 0.0f, 1.0f};
    const Vec3f t0 = vertex.tangent ? Vec3f{vertex.tangent->x, vertex.tangent->y, vertex.tangent->z} : Vec3f{};
    const float h = vertex.tangent && vertex.tangent->w < 0.0f ? -1.0f : 1.0f;
    const float along = dot3(n, t0);
    Vec3f tangent = unit_or_zero({t0[0] - n[0] * along, t0[1] - n[1] * along, t0[2] - n[2] * along});
    if (tangent == Vec3f{}) {
        const float s = std::signbit(n[2]) ? -1.0f : 1.0f;
        const float a = -1.0f / (s + n[2]);
        tangent = {n[0] * n[1] * a, s + n[1] * n[1] * a, -n[1]};
    }
    const Vec3f c = cross3(n, tangent);
    const Vec3f bitangent{h * c[0], h * c[1], h * c[2]};
    return {dot3(tangent, m), dot3(bitangent, m), dot3(n, m)};
}

}  // namespace

std::pair<bool, std::uint32_t> lightmap_page_for_bitmap(LightmapContext& ctx, const Halo2Caches& caches,
                                                        std::int16_t b, BakeStats& report) {
    if (b < 0) return {false, 0};
    if (const auto it = ctx.memo.find(b); it != ctx.memo.end()) return it->second;
    const auto result = make_page(ctx, caches, b, report);
    ctx.memo.emplace(b, result);
    return result;
}

void read_lightmap_pages_ahead(LightmapContext& ctx, const Halo2Caches& caches, std::span<const std::int16_t> bitmaps) {
    std::vector<std::int16_t> wanted;
    std::vector<bool> seen(std::size_t{1} << 15, false);
    for (const std::int16_t b : bitmaps)
        if (b >= 0 && !seen[static_cast<std::size_t>(b)] && !ctx.memo.contains(b) && !ctx.read_ahead.contains(b)) {
            seen[static_cast<std::size_t>(b)] = true;
            wanted.push_back(b);
        }
    std::vector<LightmapPageRead> read(wanted.size());
    platform::pool::for_each(wanted.size(), [&](std::size_t i) { read[i] = read_page(ctx.bitmap, caches, wanted[i]); });
    for (std::size_t i = 0; i < wanted.size(); ++i) ctx.read_ahead.emplace(wanted[i], std::move(read[i]));
}

void accumulate_incident_light(IncidentLightStore& store, std::uint32_t p, const std::vector<IrLightmapPage>& pages,
                               std::span<const IrVertex> vertices, std::span<const Vec3f> incident,
                               std::span<const Triangle> triangles) {
    if (p >= pages.size()) return;
    if (incident.size() < vertices.size()) {
        store.corners_without_stream += 3 * std::uint64_t{triangles.size()};
        return;
    }
    const IrLightmapPage& page = pages[p];
    IncidentPage& map = store.maps.try_emplace(p, IncidentPage{page.width, page.height, {}}).first->second;
    // A vertex's corner value depends on the vertex alone: it is worked out
    // the first time the call meets the vertex, when its sample is taken too.
    std::vector<Rgbf> value(vertices.size());
    std::vector<std::uint8_t> seen(vertices.size(), 0);
    for (const Triangle& t : triangles) {
        std::array<std::array<float, 2>, 3> uv{};
        std::array<Rgbf, 3> values{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t v = t[k];
            const IrVertex& vertex = vertices[v];
            uv[k] = vertex.lightmap_uv;
            if (seen[v]) {
                values[k] = value[v];
                continue;
            }
            seen[v] = 1;
            const Vec3f& m = incident[v];
            values[k] = value[v] = tangent_space(vertex, m);
            ++store.vertices;
            const float length = length3(m);
            if (!(length >= kSampleLength)) continue;
            // A coordinate that is not finite names no texel (NaN passes
            // the clamp below unchanged): the corner takes no sample.
            if (!std::isfinite(vertex.lightmap_uv[0]) || !std::isfinite(vertex.lightmap_uv[1])) continue;
            const float u = std::clamp(vertex.lightmap_uv[0], 0.0f, 0.9999f);
            const float w = std::clamp(vertex.lightmap_uv[1], 0.0f, 0.9999f);
            const auto x = static_cast<std::uint64_t>(std::floor(u * static_cast<float>(page.width)));
            const auto y = static_cast<std::uint64_t>(std::floor(w * static_cast<float>(page.height)));
            const std::uint64_t at = x + y * page.width;
            if (at >= page.texels.size()) continue;
            const Rgbf& colour = page.texels[at];
            const float brightness = std::max({colour[0], colour[1], colour[2], 0.0f});
            if (brightness >= kSampleBrightness)
                store.samples.push_back({{m[0] / length, m[1] / length, m[2] / length}, brightness});
        }
        map.triangles.push_back({uv, values});
    }
}

TexelDirection texel_direction(const Rgbf& colour, const Vec3f& d) {
    TexelDirection out;
    const float e = std::max({colour[0], colour[1], colour[2], 0.0f});
    if (!(e >= 1e-6f)) return out;
    // A direction with a component that is not finite is none: made unit it
    // would hold NaN, which rounds to no byte.
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) return out;
    const float j = length3(d);
    const float k = std::min(j, 1.0f);
    if (!(k >= 1e-6f)) return out;
    const float l = std::max(d[2], 0.0f);
    float s = 1.0f / e;
    if (1.0f - k + l > 1e-6f) s = std::min(s, 1.0f / (1.0f - k + l));
    const float n = std::max(s, 1.0f);
    const float o = k - l > 1e-4f ? std::min(std::max((1.0f - 1.0f / n) / (k - l), 0.0f), 1.0f) : 1.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const float v = std::clamp((j > 1.0f ? d[i] / j : d[i]) * o, -1.0f, 1.0f);
        out.encoded[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v * 127.0f) + 128, 0L, 255L));
    }
    out.scale = n;
    return out;
}

namespace {

// Rows of a painting band, and texels of a chunk of the direction pass.
constexpr std::size_t kPaintBandRows = 16;
constexpr std::size_t kTexelChunk = 16384;

// Every page's triangles painted into its texel map: each page cut into
// bands of rows, each band given the triangles that may reach its rows (in
// order), and every band of every page painted on the pool. A texel takes
// its colour from the last triangle painting it, as painting the triangles
// whole in order gives, since each band paints only its own rows. A page
// whose triangles would be listed more than four times over on average
// (many of them tall) is painted whole, triangle after triangle, in one job.
std::vector<LightmapRaster> paint_incident_pages(const IncidentLightStore& store) {
    struct Job {
        std::size_t page;
        std::size_t first = 0, end = 0;  // rows; none: the page whole
        std::span<const std::uint32_t> triangles;
    };
    struct PageLists {
        std::vector<std::uint32_t> offsets, order;  // per band, into order
    };
    std::vector<LightmapRaster> maps;
    std::vector<const IncidentPage*> pending_of;
    std::vector<PageLists> lists(store.maps.size());
    std::vector<Job> jobs;
    for (const auto& [p, pending] : store.maps) {
        const std::size_t m = maps.size();
        maps.emplace_back(pending.width, pending.height);
        pending_of.push_back(&pending);
        const std::size_t h = pending.height, n = pending.triangles.size();
        const std::size_t bands = (h + kPaintBandRows - 1) / kPaintBandRows;
        if (bands == 0 || n == 0) continue;
        // The bands a triangle may paint: those of the rows within a texel
        // and a half of its corners' (the painter reaches 0.75 texel past an
        // edge and rounds outwards by one); a corner that is not finite
        // paints none, given as an empty range. A row past the page's last
        // lies in its last band (taken at the page's height, so that a row
        // far past it is never a number of bands no integer holds).
        const auto height = static_cast<float>(h);
        const auto last = static_cast<std::uint32_t>(bands - 1);
        std::vector<std::array<std::uint32_t, 2>> range(n, {1, 0});
        std::uint64_t listed = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const auto& uv = pending.triangles[t].uv;
            const float a = uv[0][1] * height, b = uv[1][1] * height, c = uv[2][1] * height;
            if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) continue;
            const float lo = std::floor(std::min({a, b, c})) - 2.0f, hi = std::ceil(std::max({a, b, c})) + 2.0f;
            if (hi < 0.0f || lo > height) continue;
            const auto band_of = [&](float row) {
                return std::min(static_cast<std::uint32_t>(std::clamp(row, 0.0f, height) / static_cast<float>(kPaintBandRows)),
                                last);
            };
            range[t] = {band_of(lo), band_of(hi)};
            listed += range[t][1] - range[t][0] + 1;
        }
        if (listed > 4 * std::uint64_t{n} + 65536) {
            jobs.push_back({m});
            continue;
        }
        PageLists& l = lists[m];
        l.offsets.assign(bands + 1, 0);
        for (const auto& r : range)
            for (std::uint32_t k = r[0]; k <= r[1] && r[0] <= r[1]; ++k) ++l.offsets[k + 1];
        for (std::size_t k = 0; k < bands; ++k) l.offsets[k + 1] += l.offsets[k];
        l.order.resize(l.offsets[bands]);
        std::vector<std::uint32_t> next(l.offsets.begin(), l.offsets.end() - 1);
        for (std::size_t t = 0; t < n; ++t)
            for (std::uint32_t k = range[t][0]; k <= range[t][1] && range[t][0] <= range[t][1]; ++k)
                l.order[next[k]++] = static_cast<std::uint32_t>(t);
        for (std::size_t k = 0; k < bands; ++k)
            jobs.push_back({m, k * kPaintBandRows, std::min(h, (k + 1) * kPaintBandRows),
                            std::span<const std::uint32_t>(l.order).subspan(l.offsets[k], l.offsets[k + 1] - l.offsets[k])});
    }
    platform::pool::for_each(jobs.size(), [&](std::size_t i) {
        const Job& job = jobs[i];
        const std::vector<IncidentTriangle>& triangles = pending_of[job.page]->triangles;
        LightmapRaster& map = maps[job.page];
        if (job.end == 0) {
            for (const IncidentTriangle& t : triangles) rasterize_lightmap_triangle(map, t.uv, t.values);
            return;
        }
        for (const std::uint32_t t : job.triangles)
            rasterize_lightmap_triangle_rows(map, triangles[t].uv, triangles[t].values, job.first, job.end);
    });
    return maps;
}

}  // namespace

void finish_lightmap_pages(IncidentLightStore& store, std::vector<IrLightmapPage>& pages, BakeStats& report) {
    std::uint64_t texels = 0, covered = 0;
    const std::size_t touched = store.maps.size();
    std::vector<LightmapRaster> maps = paint_incident_pages(store);
    std::size_t m = 0;
    for (const auto& entry : store.maps) {
        const std::uint32_t p = entry.first;
        LightmapRaster& map = maps[m++];
        if (p >= pages.size()) continue;
        IrLightmapPage& page = pages[p];
        dilate_lightmap(map, 2);
        texels += std::uint64_t{page.width} * page.height;
        covered += static_cast<std::uint64_t>(std::count(map.covered.begin(), map.covered.end(), std::uint8_t{1}));
        std::vector<std::array<std::uint8_t, 9>> plane(page.texels.size());
        const std::size_t n = std::min({page.texels.size(), map.covered.size(), map.texels.size()});
        // Each texel on its own: chunks of texels on the pool.
        platform::pool::for_each((plane.size() + kTexelChunk - 1) / kTexelChunk, [&](std::size_t chunk) {
            const std::size_t begin = chunk * kTexelChunk, end = std::min(plane.size(), begin + kTexelChunk);
            for (std::size_t i = begin; i < end; ++i) {
                plane[i].fill(128);
                if (i >= n || map.covered[i] != 1) continue;
                Rgbf& colour = page.texels[i];
                const TexelDirection f = texel_direction(colour, map.texels[i]);
                if (f.scale)
                    for (float& c : colour) c = std::min(c * *f.scale, 1.0f);
                for (std::size_t r = 0; r < 3; ++r)
                    for (std::size_t a = 0; a < 3; ++a) plane[i][3 * r + a] = f.encoded[a];
            }
        });
        page.l1 = std::move(plane);
    }
    if (touched != 0)
        report.notes.push_back(fmt::format(
            "lightmap incident direction: {} of {} texels on {} pages, from {} vertices ({} without the stream)",
            covered, texels, touched, store.vertices, store.corners_without_stream));
    store = IncidentLightStore{};
}

std::vector<SkyLight> read_sky_lights(TagView sky) {
    std::vector<SkyLight> out;
    const auto block = read_block(sky, 120, 52);
    if (!block) return out;
    for (std::uint64_t i = 0; i < block->count; ++i) {
        const TagView e = block->element(i);
        const float heading = read_f32_field(e, 12).value_or(0.0f);
        const float elevation = read_f32_field(e, 16).value_or(0.0f);
        SkyLight light;
        light.direction = {std::cos(elevation) * std::cos(heading), std::cos(elevation) * std::sin(heading),
                           std::sin(elevation)};
        const auto own = read_block(e, 44, 40);
        if (own && own->count != 0) {
            const TagView first = own->element(0);
            light.flags = read_u32_field(first, 0).value_or(0);
            const auto r = read_f32_field(first, 4), g = read_f32_field(first, 8), b = read_f32_field(first, 12);
            light.colour = r && g && b ? Vec3f{*r, *g, *b} : Vec3f{1.0f, 1.0f, 1.0f};
            light.power = read_f32_field(first, 16).value_or(0.0f);
        }
        out.push_back(light);
    }
    return out;
}

std::optional<Sun> derive_halo2_sun(std::span<const SkyLight> lights, const std::optional<Vec3f>& estimate,
                                    BakeStats& report) {
    const auto above = std::find_if(lights.begin(), lights.end(),
                                    [](const SkyLight& l) { return l.power > 0.0f && l.direction[2] > 0.05f; });
    Vec3f direction{}, colour{};
    float power = 0.0f;
    if (above != lights.end()) {
        direction = above->direction, colour = above->colour, power = above->power;
        if (estimate) {
            const float angle = std::acos(std::clamp(dot3(direction, *estimate), -1.0f, 1.0f)) * 57.29578f;
            report.notes.push_back(fmt::format(
                "sun from the sky tag, power {:.2f}, {:.1f} degrees from the lightmap's incident light", power, angle));
        } else {
            report.notes.push_back(fmt::format("sun from the sky tag, power {:.2f}", power));
        }
    } else if (!estimate) {
        return std::nullopt;
    } else {
        direction = *estimate;
        const auto powered =
            std::find_if(lights.begin(), lights.end(), [](const SkyLight& l) { return l.power > 0.0f; });
        if (powered != lights.end()) {
            colour = powered->colour, power = powered->power;
            report.notes.push_back(fmt::format("the sky light points below the horizon (z {:.2f}); the sun "
                                               "direction comes from the lightmap's incident light",
                                               powered->direction[2]));
        } else {
            colour = {1.0f, 0.98f, 0.92f}, power = 0.3f;
            report.notes.push_back("the sky has no light; the sun direction comes from the lightmap's incident light");
        }
    }
    Sun sun;
    const Vec3f d = unit_or_zero(direction);
    sun.dir = d == Vec3f{} ? zemt::Vec3{0.0f, 1.0f, 0.0f} : zemt::Vec3{d[0], d[2], -d[1]};
    const float brightest = std::max(std::max({colour[0], colour[1], colour[2], 0.0f}), 0.001f);
    sun.color = {colour[0] / brightest, colour[1] / brightest, colour[2] / brightest};
    sun.intensity = 100.0f * std::max(power, 0.1f);
    return sun;
}

}  // namespace zemt::bake::halo2
