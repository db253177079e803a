#include "zemt-bake/halo2/sky.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/halo2/vec.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

// Stream format codes of the vertex streams a sky reads.
constexpr std::uint8_t kPositionStream = 1;
constexpr std::uint8_t kTexcoordStream = 23;

// ---- Reading ----

// Where the vertices of one section come from.
struct SectionStreams {
    const VertexStream* positions = nullptr;
    const VertexStream* texcoords = nullptr;  // none: every coordinate (0, 0)
    const std::optional<CompressionInfo>* bounds = nullptr;
    std::uint16_t flags = 0;
    std::uint16_t count = 0;  // vertices
};

// The index a triangle keeps for a vertex past its section's: past every
// vertex of the part, so the triangle is never binned.
constexpr std::uint32_t kPastVertices = 0xFFFFFFFF;

// A part's triangles with the vertices they use, decoded from the section's
// streams and numbered in the order first used, so that a part holds no
// more vertices than three a triangle. One per read: the marks of which
// vertices the current part has are kept across parts by a generation.
class PartVertices {
public:
    void take(const SectionStreams& from, const std::vector<Triangle>& tris, SkyPart& part) {
        if (mark_.empty()) mark_.assign(std::size_t{0xFFFF} + 1, 0), slot_.resize(mark_.size());
        ++generation_;
        part.triangles.reserve(3 * tris.size());
        for (const Triangle& t : tris)
            for (const std::uint32_t v : t) part.triangles.push_back(number(from, v, part));
    }

private:
    std::uint32_t number(const SectionStreams& from, std::uint32_t v, SkyPart& part) {
        if (v >= from.count) return kPastVertices;
        if (mark_[v] == generation_) return slot_[v];
        mark_[v] = generation_;
        slot_[v] = static_cast<std::uint32_t>(part.positions.size());
        const std::optional<CompressionInfo>& bounds = *from.bounds;
        const bool packed_positions = bounds && (from.flags & 1) != 0;
        const bool packed_texcoords = bounds && (from.flags & 2) != 0;
        SkyVec3 p{};
        for (std::size_t k = 0; k < 3; ++k) {
            p[k] = stream_f32(from.positions->bytes, std::uint64_t{v} * from.positions->stride + 4 * k);
            if (packed_positions) p[k] = unpack_in_bounds(p[k], bounds->position_min[k], bounds->position_max[k]);
        }
        part.positions.push_back({p[0], p[2], -p[1]});
        SkyVec2 uv{};
        if (from.texcoords)
            for (std::size_t k = 0; k < 2; ++k) {
                uv[k] = stream_f32(from.texcoords->bytes, std::uint64_t{v} * from.texcoords->stride + 4 * k);
                if (packed_texcoords) uv[k] = unpack_in_bounds(uv[k], bounds->uv_min[k], bounds->uv_max[k]);
            }
        part.texcoords.push_back(uv);
        return slot_[v];
    }

    std::vector<std::uint32_t> mark_;
    std::vector<std::uint32_t> slot_;
    std::uint32_t generation_ = 0;
};

std::string forward_slashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The layers a sky shader's template calls for.
struct SkyKind {
    std::optional<std::uint32_t> colour;
    std::optional<std::uint32_t> detail;
    std::optional<std::uint32_t> mask;
    SkyVec2 colour_scale{1.0f, 1.0f};
    SkyVec2 detail_scale{1.0f, 1.0f};
    SkyVec3 tint{1.0f, 1.0f, 1.0f};
    bool additive = false;
};

bool near_zero(float v) { return std::fabs(v) < 0.001f; }

SkyVec2 cloud_scale(std::span<const std::array<float, 4>> c) {
    if (c.empty() || !(c[0][0] > 0.0f)) return {1.0f, 1.0f};
    if (c[0][1] > 0.0f) return {c[0][0], c[0][1]};
    if (c.size() >= 2 && near_zero(c[0][1]) && near_zero(c[1][0]) && c[1][1] > 0.0f) return {c[0][0], c[1][1]};
    return {1.0f, 1.0f};
}

SkyVec2 sky_detail_scale(std::span<const std::array<float, 4>> c) {
    for (std::size_t k = 0; k < c.size(); ++k) {
        const float x = c[k][0], y = c[k][1];
        if (!(x > 0.0f && x > 1.0f)) continue;
        if (y > 0.0f) return {x, y};
        if (k + 1 < c.size() && near_zero(y) && near_zero(c[k + 1][0]) && c[k + 1][1] > 0.0f) return {x, c[k + 1][1]};
    }
    return {1.0f, 1.0f};
}

SkyVec3 constant_tint(std::span<const std::array<float, 4>> c) {
    if (c.size() < 5) return {1.0f, 1.0f, 1.0f};
    const auto unit = [](float v) { return v > 0.0f && v <= 1.0f; };
    if (unit(c[4][0]) && unit(c[4][1]) && unit(c[4][2])) return {c[4][0], c[4][1], c[4][2]};
    return {1.0f, 1.0f, 1.0f};
}

SkyKind sky_kind(const ShaderInfo& shader, const Halo2Cache& map) {
    std::vector<std::uint32_t> usable;
    for (const std::uint32_t b : shader.bitmaps)
        if (!is_utility_bitmap(halo2_tag_name(map, b))) usable.push_back(b);
    const std::optional<std::uint32_t> base =
        shader.base && !is_utility_bitmap(halo2_tag_name(map, *shader.base)) ? shader.base : std::nullopt;
    const auto nth = [&](std::size_t i) -> std::optional<std::uint32_t> {
        return i < usable.size() ? std::optional(usable[i]) : std::nullopt;
    };
    const bool two = usable.size() >= 2;
    std::string t = ascii_lower(forward_slashes(shader.template_name));
    SkyKind k;
    if (t.find("two_alpha_clouds") != std::string::npos) {
        k.colour = nth(0);
        if (two) k.mask = nth(1);
        k.colour_scale = cloud_scale(shader.constants);
    } else if (t.find("two_plus_two") != std::string::npos) {
        k.colour = two ? nth(1) : nth(0);
        if (two) k.mask = nth(0);
        k.additive = true;
    } else if (t.find("add_illum_detail") != std::string::npos) {
        k.colour = nth(0);
        if (two) k.detail = nth(1);
        k.detail_scale = sky_detail_scale(shader.constants);
        k.tint = constant_tint(shader.constants);
        k.additive = true;
    } else {
        k.colour = base ? base : nth(0);
        k.additive = t.find("add") != std::string::npos;
    }
    return k;
}

// The layers of one read, their texels shared by every part that wears
// the same texture.
class SkyLayers {
public:
    SkyLayers(const Halo2Caches& caches, BakeStats& report) : textures_(caches), report_(&report) {}

    std::optional<SkyLayer> load(std::optional<std::uint32_t> bitmap, SkyVec2 scale) {
        if (!bitmap) return std::nullopt;
        const BitmapHit hit = load_bitmap_texture(textures_, *bitmap, *report_);
        if (!hit.loaded) return std::nullopt;
        RgbaImage& image = textures_.textures[hit.index].pixels;
        auto& shared = pixels_[hit.index];
        if (!shared) shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(image.pixels));
        return SkyLayer{shared, image.width, image.height, scale};
    }

private:
    TextureContext textures_;
    BakeStats* report_;
    std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>> pixels_;
};

// ---- Rendering ----

SkyVec3 sub(const SkyVec3& a, const SkyVec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const SkyVec3& a, const SkyVec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
SkyVec3 cross(const SkyVec3& a, const SkyVec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Moller-Trumbore with the edges and the origin's offset from pa (o = -pa)
// made beforehand.
[[gnu::always_inline]] inline bool ray_hits(const SkyVec3& d, const SkyVec3& o, const SkyVec3& e1, const SkyVec3& e2,
                                            SkyHit& hit) {
    const SkyVec3 p = cross(d, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-9f) return false;
    const float inv = 1.0f / det;
    const float u = dot(o, p) * inv;
    if (u < -0.0001f || u > 1.0001f) return false;
    const SkyVec3 q = cross(o, e1);
    const float v = dot(d, q) * inv;
    if (v < -0.0001f || u + v > 1.0001f) return false;
    const float distance = dot(e2, q) * inv;
    if (distance <= 0.001f) return false;
    hit = {distance, u, v};
    return true;
}

// A triangle ready for the ray test: the origin's offset from its first
// point and its two edges; `textured` when its texture coordinates exist.
struct PreparedTriangle {
    SkyVec3 o{};
    SkyVec3 e1{};
    SkyVec3 e2{};
    std::array<std::uint32_t, 3> corners{};
    bool textured = false;
};

std::vector<PreparedTriangle> prepare_triangles(const SkyPart& part) {
    const std::vector<SkyVec3>& pos = part.positions;
    const std::size_t uvs = part.texcoords.size();
    std::vector<PreparedTriangle> out(part.triangles.size() / 3);
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::uint32_t a = part.triangles[3 * k], b = part.triangles[3 * k + 1], c = part.triangles[3 * k + 2];
        if (a >= pos.size() || b >= pos.size() || c >= pos.size()) continue;  // never binned
        PreparedTriangle& t = out[k];
        t.o = {-pos[a][0], -pos[a][1], -pos[a][2]};
        t.e1 = sub(pos[b], pos[a]);
        t.e2 = sub(pos[c], pos[a]);
        t.corners = {a, b, c};
        t.textured = a < uvs && b < uvs && c < uvs;
    }
    return out;
}

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

std::int64_t wrap_index(std::int64_t i, std::int64_t n) {
    const std::int64_t r = i % n;
    return r < 0 ? r + n : r;
}

// The texel coordinate of a wrapped coordinate: the first of the two
// texels, the second, and the weight of the second.
struct Taps {
    std::size_t first = 0;
    std::size_t second = 0;
    float weight = 0.0f;
};

Taps taps(float x, std::uint32_t n) {
    float f = (x - std::trunc(x)) + 1.0f;
    f = f - std::trunc(f);
    const float p = static_cast<float>(n) * f - 0.5f;
    const std::int32_t i = platform::saturating_cast<std::int32_t>(std::floor(p));
    return {static_cast<std::size_t>(wrap_index(i, n)), static_cast<std::size_t>(wrap_index(std::int64_t{i} + 1, n)),
            p - static_cast<float>(i)};
}

}  // namespace

// ---- Reading ----

Result<CubeFaces> render_halo2_sky(const Halo2Caches& caches, std::uint32_t sky, std::uint32_t size,
                                   BakeStats& report) {
    ZEMT_TRY(const TagView view, resolve_tag(caches, sky));
    const auto model = read_index16(view, 0);
    if (!model) return platform::fail("the sky tag names no render model");
    ZEMT_TRY(const std::vector<SkyPart> parts, read_sky_parts(caches, *model, report));
    return render_sky_within(parts, size, report);
}

std::uint64_t sky_render_tests(const SkyBins& bins, std::size_t parts, std::uint32_t size) {
    std::uint64_t listed = 0;
    for (std::size_t p = 0; p < parts; ++p)
        for (std::uint32_t face = 0; face < kCubeFaceCount; ++face)
            for (std::uint32_t tile = 0; tile < kSkyTilesPerFace; ++tile)
                listed = platform::sat_add(listed, bins.listed_count(p, face, tile));
    // A tile holds a 1024th of a face's texels, at least one.
    const std::uint64_t per_tile = std::max<std::uint64_t>((std::uint64_t{size} * size + kSkyTilesPerFace - 1) /
                                                               kSkyTilesPerFace, 1);
    return platform::sat_mul(listed, per_tile);
}

Result<CubeFaces> render_sky_within(std::span<const SkyPart> parts, std::uint32_t size, BakeStats& report) {
    if (parts.empty()) return render_sky_cube(parts, size);
    const SkyBins bins = bin_sky_parts(parts);
    const std::uint64_t asked = sky_render_tests(bins, parts.size(), size);
    std::uint32_t drawn = size;
    std::uint64_t tests = asked;
    while (tests > kSkyRenderTests && drawn / 2 >= kSkyDrawnMin) {
        drawn /= 2;
        tests = sky_render_tests(bins, parts.size(), drawn);
    }
    if (tests > kSkyRenderTests)
        return platform::fail(fmt::format("the sky model's triangles lie over one another so much that drawing it at {} "
                                          "texels a side takes {} triangle tests, past the {} a sky may take",
                                          drawn, tests, kSkyRenderTests));
    if (drawn != size)
        report.notes.push_back(fmt::format("sky: drawn at {} texels a side, not {}: its triangles lie over one another "
                                           "so much that {} would take {} triangle tests",
                                           drawn, size, size, asked));
    return render_sky_cube(parts, drawn);
}

Result<std::vector<SkyPart>> read_sky_parts(const Halo2Caches& caches, std::uint32_t model, BakeStats& report) {
    ZEMT_TRY(const TagView view, resolve_tag(caches, model));
    ZEMT_TRY(const TagBlock sections, read_block(view, 36, 92));
    ZEMT_TRY(const TagBlock materials, read_block(view, 96, 32));
    const std::optional<CompressionInfo> bounds = read_compression_info(view);
    SkyLayers layers(caches, report);
    PartVertices vertices;
    std::uint64_t triangles = 0;
    std::vector<SkyPart> parts;
    for (std::uint64_t s = 0; s < sections.count; ++s) {
        const TagView section = sections.element(s);
        const auto g = read_section_geometry(section);
        if (!g || g->data.empty() || g->vertex_count == 0) continue;
        const auto streams = read_vertex_streams(*g);
        if (!streams) {
            report.notes.push_back(fmt::format("a sky section: {}", streams.error().to_string()));
            continue;
        }
        const VertexStream* positions = first_stream_of_kind(*streams, kPositionStream);
        if (!positions) continue;
        ZEMT_TRY(const std::vector<std::uint16_t> indices, read_strip_indices(*g));
        const SectionStreams from{positions, first_stream_of_kind(*streams, kTexcoordStream), &bounds,
                                  read_compression_flags(section), g->vertex_count};
        ZEMT_TRY(const std::vector<SectionPart> section_parts, read_section_parts(*g));
        const bool plain = indices.size() == 3 * std::uint64_t{g->triangle_count};
        for (const SectionPart& p : section_parts) {
            if (p.type == 0 || p.type == 1 || p.type == 5) continue;
            const std::vector<Triangle> tris = strip_to_triangles(indices, p.first_index, p.index_count, plain);
            if (tris.empty()) continue;
            triangles += tris.size();
            if (triangles > kSkyTriangleLimit) {
                report.notes.push_back(
                    fmt::format("the sky model is over {} triangles; the rest is left out", kSkyTriangleLimit));
                return parts;
            }
            const auto material = static_cast<std::int16_t>(p.material);
            const std::uint64_t m = material < 0 ? 0 : static_cast<std::uint64_t>(material);
            std::optional<ShaderInfo> shader;
            if (m < materials.count)
                if (const auto index = read_index16(materials.element(m), 8)) shader = read_shader(caches, *index);
            if (!shader) {
                report.notes.push_back("a sky part names no shader; left out");
                continue;
            }
            const SkyKind kind = sky_kind(*shader, caches.map);
            const std::string name = forward_slashes(shader->name);
            std::optional<SkyLayer> colour = layers.load(kind.colour, kind.colour_scale);
            if (!colour) {
                report.notes.push_back(fmt::format("sky shader {} has no readable colour map; left out", name));
                continue;
            }
            SkyPart part;
            vertices.take(from, tris, part);
            part.colour = std::move(*colour);
            part.detail = layers.load(kind.detail, kind.detail_scale);
            part.mask = layers.load(kind.mask, {1.0f, 1.0f});
            part.tint = kind.tint;
            part.additive = kind.additive;
            report.sky_shaders.push_back(name);
            parts.push_back(std::move(part));
        }
    }
    if (parts.empty()) return platform::fail("the sky model has no drawn part");
    return parts;
}

// ---- Rendering ----

std::uint32_t sky_tile(float x) {
    const float v = (x + 1.0f) * 0.5f * static_cast<float>(kSkyTiles);
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(kSkyTiles - 1)) return kSkyTiles - 1;
    return static_cast<std::uint32_t>(v);
}

SkyTexelRay sky_texel_ray(std::uint32_t face, std::uint32_t size, std::uint32_t column, std::uint32_t row) {
    SkyTexelRay r;
    const float n = static_cast<float>(size);
    r.s = 2.0f * (static_cast<float>(column) + 0.5f) / n - 1.0f;
    r.t = 2.0f * (static_cast<float>(row) + 0.5f) / n - 1.0f;
    const std::array<float, 3> d = cube_face_direction(face, r.s, r.t);
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    r.direction = {d[0] / length, d[1] / length, d[2] / length};
    return r;
}

SkyFacePoint sky_face_point(std::uint32_t face, const SkyVec3& p) {
    const float x = p[0], y = p[1], z = p[2];
    const float near = 0.05f * std::max(std::sqrt(x * x + y * y + z * z), 1e-9f);
    switch (face) {
        case 0: return x > near ? SkyFacePoint{true, -z / x, -y / x} : SkyFacePoint{};
        case 1: return -x > near ? SkyFacePoint{true, z / -x, y / x} : SkyFacePoint{};
        case 2: return y > near ? SkyFacePoint{true, x / y, z / y} : SkyFacePoint{};
        case 3: return -y > near ? SkyFacePoint{true, x / -y, z / y} : SkyFacePoint{};
        case 4: return z > near ? SkyFacePoint{true, x / z, -y / z} : SkyFacePoint{};
        default: return -z > near ? SkyFacePoint{true, x / z, y / z} : SkyFacePoint{};
    }
}

std::optional<SkyHit> sky_ray_triangle(const SkyVec3& d, const SkyVec3& pa, const SkyVec3& pb, const SkyVec3& pc) {
    SkyHit hit;
    if (!ray_hits(d, {-pa[0], -pa[1], -pa[2]}, sub(pb, pa), sub(pc, pa), hit)) return std::nullopt;
    return hit;
}

std::vector<std::uint32_t> SkyBins::listed(std::size_t part, std::uint32_t face, std::uint32_t tile) const {
    std::vector<std::uint32_t> out;
    for_each_listed(part, face, tile, [&](std::uint32_t k) { out.push_back(k); });
    return out;
}

std::uint64_t SkyBins::listed_count(std::size_t part, std::uint32_t face, std::uint32_t tile) const {
    const FaceBins& f = parts_[part][face];
    const std::uint32_t column = tile % kSkyTiles, row = tile / kSkyTiles;
    std::uint64_t n = std::uint64_t{f.offsets[tile + 1] - f.offsets[tile]} + f.every_tile.size();
    for (std::uint32_t w = f.wide_offsets[row]; w < f.wide_offsets[row + 1]; ++w)
        n += column >= f.wide[w].first && column <= f.wide[w].last;
    return n;
}

std::uint64_t SkyBins::entries() const {
    std::uint64_t n = 0;
    for (const auto& faces : parts_)
        for (const FaceBins& f : faces) n += f.items.size() + f.wide.size() + f.every_tile.size();
    return n;
}

SkyBins bin_sky_parts(std::span<const SkyPart> parts) {
    // Boxes at most this many columns wide are listed tile by tile.
    constexpr std::uint32_t kNarrow = 2;
    SkyBins bins;
    bins.parts_.resize(parts.size());
    // A triangle's tiles on one face: rows t0..t1, columns s0..s1.
    struct Box {
        std::uint32_t k, s0, s1, t0, t1;
    };
    std::vector<Box> boxes;
    for (std::size_t pi = 0; pi < parts.size(); ++pi) {
        const SkyPart& part = parts[pi];
        const std::vector<SkyVec3>& pos = part.positions;
        // Triangle numbers stay below the lists' end mark.
        const std::size_t count = std::min<std::size_t>(part.triangles.size() / 3, 0xFFFFFFFE);
        for (std::uint32_t face = 0; face < kCubeFaceCount; ++face) {
            SkyBins::FaceBins& f = bins.parts_[pi][face];
            const SkyVec3 axis = cube_face_direction(face, 0.0f, 0.0f);
            boxes.clear();
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t* idx = part.triangles.data() + 3 * k;
                if (idx[0] >= pos.size() || idx[1] >= pos.size() || idx[2] >= pos.size()) continue;
                const SkyVec3* p[3] = {&pos[idx[0]], &pos[idx[1]], &pos[idx[2]]};
                SkyFacePoint fp[3];
                bool all_in_front = true;
                for (int i = 0; i < 3; ++i) {
                    fp[i] = sky_face_point(face, *p[i]);
                    all_in_front = all_in_front && fp[i].in_front;
                }
                const auto number = static_cast<std::uint32_t>(k);
                if (all_in_front) {
                    const float s_min = std::min({fp[0].s, fp[1].s, fp[2].s});
                    const float s_max = std::max({fp[0].s, fp[1].s, fp[2].s});
                    const float t_min = std::min({fp[0].t, fp[1].t, fp[2].t});
                    const float t_max = std::max({fp[0].t, fp[1].t, fp[2].t});
                    if (s_min > 1.0f || t_min > 1.0f || s_max < -1.0f || t_max < -1.0f) continue;
                    const Box b{number, sky_tile(s_min), sky_tile(s_max), sky_tile(t_min), sky_tile(t_max)};
                    if (b.s0 == 0 && b.t0 == 0 && b.s1 == kSkyTiles - 1 && b.t1 == kSkyTiles - 1)
                        f.every_tile.push_back(number);
                    else
                        boxes.push_back(b);
                    continue;
                }
                bool behind = true;
                for (int i = 0; i < 3 && behind; ++i) {
                    const SkyVec3& q = *p[i];
                    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                    const bool unit = length != 0.0f && std::isfinite(length);
                    const SkyVec3 u = unit ? SkyVec3{q[0] / length, q[1] / length, q[2] / length} : SkyVec3{};
                    behind = dot(u, axis) <= -0.2f;
                }
                if (!behind) f.every_tile.push_back(number);
            }
            // The boxes counted per tile (or per row, when wide) and laid out
            // in ascending order.
            f.offsets.assign(kSkyTilesPerFace + 1, 0);
            f.wide_offsets.assign(kSkyTiles + 1, 0);
            const auto narrow = [](const Box& b) { return b.s1 - b.s0 < kNarrow; };
            for (const Box& b : boxes)
                for (std::uint32_t t = b.t0; t <= b.t1; ++t) {
                    if (!narrow(b)) {
                        ++f.wide_offsets[t + 1];
                        continue;
                    }
                    for (std::uint32_t s = b.s0; s <= b.s1; ++s) ++f.offsets[t * kSkyTiles + s + 1];
                }
            for (std::uint32_t i = 0; i < kSkyTilesPerFace; ++i) f.offsets[i + 1] += f.offsets[i];
            for (std::uint32_t i = 0; i < kSkyTiles; ++i) f.wide_offsets[i + 1] += f.wide_offsets[i];
            f.items.resize(f.offsets[kSkyTilesPerFace]);
            f.wide.resize(f.wide_offsets[kSkyTiles]);
            std::vector<std::uint32_t> next(f.offsets.begin(), f.offsets.end() - 1);
            std::vector<std::uint32_t> next_row(f.wide_offsets.begin(), f.wide_offsets.end() - 1);
            for (const Box& b : boxes)
                for (std::uint32_t t = b.t0; t <= b.t1; ++t) {
                    if (!narrow(b)) {
                        f.wide[next_row[t]++] = {b.k, b.s0, b.s1};
                        continue;
                    }
                    for (std::uint32_t s = b.s0; s <= b.s1; ++s) f.items[next[t * kSkyTiles + s]++] = b.k;
                }
        }
    }
    return bins;
}

std::array<float, 4> sample_sky_layer(const SkyLayer& layer, float u, float v) {
    const std::uint64_t texels = std::uint64_t{layer.width} * layer.height;
    if (texels == 0 || !layer.pixels || layer.pixels->size() / 4 < texels) return {0.0f, 0.0f, 0.0f, 0.0f};
    const Taps x = taps(u * layer.scale[0], layer.width);
    const Taps y = taps(v * layer.scale[1], layer.height);
    const std::uint8_t* px = layer.pixels->data();
    const std::size_t w = layer.width;
    const std::uint8_t* t00 = px + 4 * (y.first * w + x.first);
    const std::uint8_t* t01 = px + 4 * (y.first * w + x.second);
    const std::uint8_t* t10 = px + 4 * (y.second * w + x.first);
    const std::uint8_t* t11 = px + 4 * (y.second * w + x.second);
    std::array<float, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) {
        const float a = static_cast<float>(t00[c]) / 255.0f, b = static_cast<float>(t01[c]) / 255.0f;
        const float d = static_cast<float>(t10[c]) / 255.0f, e = static_cast<float>(t11[c]) / 255.0f;
        const float top = a + (b - a) * x.weight;
        const float bottom = d + (e - d) * x.weight;
        out[c] = top + (bottom - top) * y.weight;
    }
    return out;
}

SkySample shade_sky_part(const SkyPart& part, const SkyVec2& uv) {
    const std::array<float, 4> c = sample_sky_layer(part.colour, uv[0], uv[1]);
    SkySample s{{c[0] * part.tint[0], c[1] * part.tint[1], c[2] * part.tint[2]}, c[3]};
    if (part.detail) {
        const std::array<float, 4> d = sample_sky_layer(*part.detail, uv[0], uv[1]);
        for (std::size_t i = 0; i < 3; ++i) s.colour[i] = std::min(2.0f * s.colour[i] * d[i], 1.0f);
    }
    if (part.mask) s.alpha *= sample_sky_layer(*part.mask, uv[0], uv[1])[3];
    s.alpha = clamp01(s.alpha);
    return s;
}

void blend_sky_sample(SkyVec3& accumulated, const SkySample& sample, bool additive) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (additive)
            accumulated[i] = std::min(accumulated[i] + sample.colour[i] * sample.alpha, 1.0f);
        else
            accumulated[i] = accumulated[i] + (sample.colour[i] - accumulated[i]) * sample.alpha;
    }
}

float sky_srgb_to_linear(float v) {
    v = clamp01(v);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Result<CubeFaces> render_sky_cube(std::span<const SkyPart> parts, std::uint32_t size) {
    if (parts.empty()) return platform::fail("the sky model holds no drawn geometry");
    const SkyBins bins = bin_sky_parts(parts);
    std::vector<std::vector<PreparedTriangle>> prepared;
    prepared.reserve(parts.size());
    for (const SkyPart& part : parts) prepared.push_back(prepare_triangles(part));

    const std::size_t row_floats = std::size_t{size} * 3;
    std::array<std::vector<float>, kCubeFaceCount> faces;
    for (auto& f : faces) f.assign(row_floats * size, 0.0f);
    std::vector<std::uint8_t> row_hit(std::size_t{kCubeFaceCount} * size, 0);
    platform::pool::for_each(row_hit.size(), [&](std::size_t i) {
        const auto face = static_cast<std::uint32_t>(i / size);
        const auto row = static_cast<std::uint32_t>(i % size);
        float* out = faces[face].data() + row * row_floats;
        bool any = false;
        for (std::uint32_t column = 0; column < size; ++column) {
            const SkyTexelRay ray = sky_texel_ray(face, size, column, row);
            const std::uint32_t tile = sky_tile_number(ray.s, ray.t);
            SkyVec3 accumulated{0.0f, 0.0f, 0.0f};
            bool hit_any = false;
            for (std::size_t pi = 0; pi < parts.size(); ++pi) {
                const std::vector<PreparedTriangle>& tris = prepared[pi];
                const PreparedTriangle* held = nullptr;
                SkyHit best;
                bins.for_each_listed(pi, face, tile, [&](std::uint32_t k) __attribute__((always_inline)) {
                    const PreparedTriangle& t = tris[k];
                    SkyHit h;
                    if (!t.textured || !ray_hits(ray.direction, t.o, t.e1, t.e2, h)) return;
                    if (held && !(h.distance < best.distance)) return;
                    held = &t;
                    best = h;
                });
                if (!held) continue;
                const std::vector<SkyVec2>& uvs = parts[pi].texcoords;
                const SkyVec2& ta = uvs[held->corners[0]];
                const SkyVec2& tb = uvs[held->corners[1]];
                const SkyVec2& tc = uvs[held->corners[2]];
                const float w = 1.0f - best.u - best.v;
                const SkyVec2 uv{ta[0] * w + tb[0] * best.u + tc[0] * best.v, ta[1] * w + tb[1] * best.u + tc[1] * best.v};
                blend_sky_sample(accumulated, shade_sky_part(parts[pi], uv), parts[pi].additive);
                hit_any = true;
            }
            if (hit_any) {
                any = true;
                for (std::size_t c = 0; c < 3; ++c) out[3 * column + c] = sky_srgb_to_linear(accumulated[c]);
            }
        }
        row_hit[i] = any ? 1 : 0;
    });
    if (std::none_of(row_hit.begin(), row_hit.end(), [](std::uint8_t h) { return h != 0; }))
        return platform::fail("the sky model covers no direction from the level's centre");
    return cube_from_float_faces(std::move(faces), size);
}

}  // namespace zemt::bake::halo2
