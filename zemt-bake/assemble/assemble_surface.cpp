#include "platform/saturating.hpp"
#include "zemt-bake/assemble/assemble_surface.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/assemble_axes.hpp"
#include "zemt-trace/vec.hpp"

namespace zemt::bake {

using trace::cross;
using trace::dot;
using trace::length_sq;
using trace::operator+;
using trace::operator-;
using trace::operator*;
using trace::operator/;

namespace {

// What the conversion reads of a face or a prop surface.
struct FaceView {
    std::span<const IrVertex> vertices;
    std::span<const std::uint32_t> indices;
    std::uint32_t lightmap_mode = kLightmapNone;
    std::uint32_t lightmap_page = 0;
    std::uint32_t material = 0;
    Vec3f normal_hint{};
    std::uint8_t keep_vertex_color = 0;
    std::uint8_t has_normal_hint = 0;
};

// Faces one pool task converts.
constexpr std::size_t kFaceChunk = 1024;

// v scaled by 1 / |v|; zero when that factor is not a finite positive number.
Vec3 scaled_unit(Vec3 v) {
    const float f = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(std::isfinite(f) && f > 0.0f)) return {};
    return v * f;
}

std::array<std::int16_t, 4> pack_tangent(Vec3 t, float w) {
    return {pack_snorm16(t.x), pack_snorm16(t.y), pack_snorm16(t.z),
            static_cast<std::int16_t>(w < 0.0f ? -32767 : 32767)};
}

// The face's material flag; a material past the flags is an internal fault.
bool face_fullbright(const FaceView& face, std::span<const std::uint8_t> material_flags) {
    if (face.material >= material_flags.size())
        platform::fault(fmt::format("a face names material {} of {} material flags", face.material,
                                    material_flags.size()));
    return material_flags[face.material] != 0;
}

// The triangles that name only vertices the face has.
std::size_t count_triangles(const FaceView& face) {
    const std::size_t nv = face.vertices.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 <= face.indices.size(); i += 3)
        if (face.indices[i] < nv && face.indices[i + 1] < nv && face.indices[i + 2] < nv) ++n;
    return n;
}

// Per-thread room for the tangent sums of one face.
struct TangentScratch {
    std::vector<Vec3> tan, bitan;
};
TangentScratch& tangent_scratch() {
    thread_local TangentScratch s;
    return s;
}

// Converts a face with at least one whole triangle into one vertex per scene
// vertex at `vertices` and its whole triangles at `triangles`; returns the
// number of generated tangents.
std::uint64_t convert_into(const FaceView& face, Vec3 offset, const LightmapAtlas* atlas, bool fullbright,
                           std::uint32_t vertex_color_shift, Vertex* vertices,
                           std::array<std::uint32_t, 3>* triangles) {
    const std::size_t nv = face.vertices.size();
    std::size_t nt = 0;
    for (std::size_t i = 0; i + 3 <= face.indices.size(); i += 3) {
        const std::uint32_t a = face.indices[i], b = face.indices[i + 1], c = face.indices[i + 2];
        if (a < nv && b < nv && c < nv) triangles[nt++] = {a, b, c};
    }

    const std::uint32_t mode = atlas ? face.lightmap_mode : kLightmapNone;
    Vec2 fullbright_uv;
    AtlasPlacement page{0, 0, 1, 1};
    float aw = 1.0f, ah = 1.0f;
    if (atlas) {
        aw = static_cast<float>(atlas->width);
        ah = static_cast<float>(atlas->height);
        if (atlas->fullbright_cell < atlas->placements.size()) {
            const AtlasPlacement& p = atlas->placements[atlas->fullbright_cell];
            fullbright_uv = {((static_cast<float>(p.width) - 1.0f) * 0.5f + static_cast<float>(p.x) + 0.5f) / aw,
                             ((static_cast<float>(p.height) - 1.0f) * 0.5f + static_cast<float>(p.y) + 0.5f) / ah};
        } else {
            fullbright_uv = {0.5f / aw, 0.5f / ah};
        }
        if (face.lightmap_page < atlas->placements.size()) page = atlas->placements[face.lightmap_page];
    }
    const unsigned shift = vertex_color_shift & 31u;

    bool missing_tangent = false;
    for (std::size_t i = 0; i < nv; ++i) {
        const IrVertex& iv = face.vertices[i];
        Vertex& v = vertices[i];
        v.pos = game_to_level(iv.position, offset);
        v.normal = scaled_unit(game_to_level(iv.normal));
        v.uv = {iv.uv[0], iv.uv[1]};

        std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
        if (mode == kLightmapFullbright || mode == kLightmapNone) {
            v.lm_uv = mode == kLightmapFullbright ? fullbright_uv : Vec2{0.0f, 0.0f};
            if (!fullbright) {
                std::uint64_t r = std::uint64_t{iv.color[0]} << shift;
                std::uint64_t g = std::uint64_t{iv.color[1]} << shift;
                std::uint64_t b = std::uint64_t{iv.color[2]} << shift;
                const std::uint64_t m = std::max({r, g, b});
                if (m > 255) {
                    r = r * 255 / m;
                    g = g * 255 / m;
                    b = b * 255 / m;
                }
                colour = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                          static_cast<std::uint8_t>(b), 255};
            }
        } else {
            const float u = std::clamp(iv.lightmap_uv[0], 0.0f, 1.0f);
            const float w = std::clamp(iv.lightmap_uv[1], 0.0f, 1.0f);
            v.lm_uv = {(static_cast<float>(page.x) + 0.5f + u * (static_cast<float>(page.width) - 1.0f)) / aw,
                       (static_cast<float>(page.y) + 0.5f + w * (static_cast<float>(page.height) - 1.0f)) / ah};
            if (face.keep_vertex_color != 0 && !fullbright) colour = iv.color;
        }
        colour[3] = static_cast<std::uint8_t>(colour[3] > iv.alpha_cut ? colour[3] - iv.alpha_cut : 0);
        v.color = colour;

        if (iv.tangent) {
            Vec3 t = scaled_unit(Vec3{iv.tangent->x, iv.tangent->z, -iv.tangent->y});
            const float len = trace::length(t);
            t = len > 0.000001f ? t / len : Vec3{};
            v.tangent = pack_tangent(t, iv.tangent->w);
        } else {
            v.tangent = {0, 0, 0, 0};
            missing_tangent = true;
        }
    }
    if (!missing_tangent) return 0;

    TangentScratch& scratch = tangent_scratch();
    std::vector<Vec3>& tan = scratch.tan;
    std::vector<Vec3>& bitan = scratch.bitan;
    tan.assign(nv, Vec3{});
    bitan.assign(nv, Vec3{});
    for (std::size_t k = 0; k < nt; ++k) {
        const auto& tri = triangles[k];
        const Vertex& v0 = vertices[tri[0]];
        const Vertex& v1 = vertices[tri[1]];
        const Vertex& v2 = vertices[tri[2]];
        const Vec3 e1 = v1.pos - v0.pos;
        const Vec3 e2 = v2.pos - v0.pos;
        const float du1 = v1.uv.x - v0.uv.x, dv1 = v1.uv.y - v0.uv.y;
        const float du2 = v2.uv.x - v0.uv.x, dv2 = v2.uv.y - v0.uv.y;
        const float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < 1e-12f) continue;
        const float r = 1.0f / det;
        const Vec3 t = (e1 * dv2 - e2 * dv1) * r;
        const Vec3 b = (e2 * du1 - e1 * du2) * r;
        if (!trace::finite(t) || !trace::finite(b)) continue;
        for (std::uint32_t x : tri) {
            tan[x] = tan[x] + t;
            bitan[x] = bitan[x] + b;
        }
    }
    std::uint64_t generated = 0;
    for (std::size_t i = 0; i < nv; ++i) {
        if (face.vertices[i].tangent) continue;
        const Vec3 n = vertices[i].normal;
        const Vec3 tp = tan[i] - n * dot(n, tan[i]);
        Vec3 t;
        float w = 1.0f;
        if (length_sq(tp) > 1e-12f && length_sq(n) > 0.000001f) {
            t = tp / trace::length(tp);
            w = dot(cross(n, t), bitan[i]) < 0.0f ? -1.0f : 1.0f;
        } else {
            const Vec3 a = std::fabs(n.y) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
            const Vec3 c = cross(a, n);
            const float len = trace::length(c);
            t = len < 0.000001f ? Vec3{} : c / len;
        }
        vertices[i].tangent = pack_tangent(t, w);
        ++generated;
    }
    return generated;
}

std::optional<ConvertedSurface> convert_view(const FaceView& face, std::int32_t fog, Vec3 offset,
                                             const LightmapAtlas* atlas,
                                             std::span<const std::uint8_t> material_flags,
                                             std::uint32_t vertex_color_shift) {
    const bool fullbright = face_fullbright(face, material_flags);
    const std::size_t nt = count_triangles(face);
    if (nt == 0) return std::nullopt;
    ConvertedSurface out;
    out.vertices.resize(face.vertices.size());
    out.triangles.resize(nt);
    out.generated_tangents = convert_into(face, offset, atlas, fullbright, vertex_color_shift, out.vertices.data(),
                                          out.triangles.data());
    out.material = face.material;
    out.fog = fog;
    out.normal_hint = face.has_normal_hint != 0 ? game_to_level(face.normal_hint) : Vec3{};
    out.source = symbols::kNone;
    return out;
}

FaceView view_of(const IrFace& f) {
    return {f.vertices, f.indices, f.lightmap_mode, f.lightmap_page, f.material, f.normal_hint,
            f.keep_vertex_color, f.has_normal_hint};
}

}  // namespace

void check_vertex_limit(std::uint64_t have, std::uint64_t adding) {
    if (adding > kMaxLevelVertices || have > kMaxLevelVertices - adding)
        platform::fault("a level cannot hold more than 4294967295 vertices");
}

std::int16_t pack_snorm16(float v) {
    return platform::saturating_cast<std::int16_t>(std::round(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

std::optional<ConvertedSurface> convert_surface(const IrFace& face, std::int32_t fog, Vec3 offset,
                                                const LightmapAtlas* atlas,
                                                std::span<const std::uint8_t> material_flags,
                                                std::uint32_t vertex_color_shift) {
    return convert_view(view_of(face), fog, offset, atlas, material_flags, vertex_color_shift);
}

std::optional<ConvertedSurface> convert_prop_surface(const IrSurface& surface,
                                                     std::span<const std::uint8_t> material_flags,
                                                     std::uint32_t vertex_color_shift) {
    FaceView view;
    view.vertices = surface.vertices;
    view.indices = surface.indices;
    view.material = surface.material;
    return convert_view(view, -1, Vec3{}, nullptr, material_flags, vertex_color_shift);
}

std::vector<std::optional<ConvertedSurface>> convert_faces_parallel(std::span<const IrFace> faces,
                                                                    std::span<const std::int32_t> fogs,
                                                                    Vec3 offset, const LightmapAtlas* atlas,
                                                                    std::span<const std::uint8_t> material_flags,
                                                                    std::uint32_t vertex_color_shift) {
    return platform::pool::map<std::optional<ConvertedSurface>>(faces.size(), [&](std::size_t i) {
        const std::int32_t fog = i < fogs.size() ? fogs[i] : -1;
        return convert_surface(faces[i], fog, offset, atlas, material_flags, vertex_color_shift);
    });
}

ModelFaces convert_faces_into(std::span<const IrFace> faces, Vec3 offset, const LightmapAtlas* atlas,
                              std::span<const std::uint8_t> material_flags, std::uint32_t vertex_color_shift,
                              std::vector<Vertex>& buffer) {
    const std::size_t n = faces.size();
    const std::size_t chunks = (n + kFaceChunk - 1) / kFaceChunk;
    ModelFaces out;
    out.first_vertex.assign(n + 1, 0);
    // Vertex counts of the faces with a whole triangle, then their places.
    platform::pool::for_each(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * kFaceChunk);
        for (std::size_t k = c * kFaceChunk; k < end; ++k) {
            const FaceView view = view_of(faces[k]);
            face_fullbright(view, material_flags);
            if (count_triangles(view) != 0) out.first_vertex[k] = faces[k].vertices.size();
        }
    });
    const std::uint64_t have = buffer.size();
    std::uint64_t at = have;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t count = out.first_vertex[k];
        out.first_vertex[k] = at;
        at += count;
    }
    out.first_vertex[n] = at;
    check_vertex_limit(have, at - have);
    grow_on_the_pool(buffer, static_cast<std::size_t>(at));

    std::atomic<std::uint64_t> generated{0};
    platform::pool::for_each(chunks, [&](std::size_t c) {
        thread_local std::vector<std::array<std::uint32_t, 3>> triangles;
        std::uint64_t made = 0;
        const std::size_t end = std::min(n, (c + 1) * kFaceChunk);
        for (std::size_t k = c * kFaceChunk; k < end; ++k) {
            if (out.first_vertex[k + 1] == out.first_vertex[k]) continue;
            const FaceView view = view_of(faces[k]);
            triangles.resize(view.indices.size() / 3);
            made += convert_into(view, offset, atlas, material_flags[view.material] != 0, vertex_color_shift,
                                 buffer.data() + out.first_vertex[k], triangles.data());
        }
        generated.fetch_add(made, std::memory_order_relaxed);
    });
    out.generated_tangents = generated.load();
    return out;
}

namespace detail {
void zero_on_the_pool(std::byte* p, std::size_t bytes) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    platform::pool::for_each((bytes + kBlock - 1) / kBlock, [&](std::size_t b) {
        const std::size_t from = b * kBlock;
        std::memset(p + from, 0, std::min(kBlock, bytes - from));
    });
}
}  // namespace detail

void group_triangle(BatchGroups& state, std::span<const Vertex> vertices, const InstanceLinks& links,
                    std::uint32_t material, std::int32_t fog, std::array<std::uint32_t, 3> triangle,
                    Vec3 hint, std::uint32_t source) {
    const Vec3 p0 = vertices[triangle[0]].pos;
    const Vec3 p1 = vertices[triangle[1]].pos;
    const Vec3 p2 = vertices[triangle[2]].pos;
    const Vec3 n = cross(p1 - p0, p2 - p0);
    if (length_sq(n) > 1e-9f && length_sq(hint) > 1e-9f) {
        ++state.tested;
        if (dot(n, hint) < 0.0f) ++state.opposed;
    }

    BatchKey key;
    key.breakable = links.breakable;
    key.door = links.door;
    key.mover = links.mover;
    key.gametypes = links.gametypes;
    key.material = material;
    key.fog = static_cast<std::uint32_t>(fog);
    if (!links.breakable && !links.door && !links.mover && !links.gametypes) {
        const Vec3 c = (p0 + p1 + p2) / 3.0f;
        key.cell_x = trace::floor_i32(c.x / 1024.0f);
        key.cell_y = trace::floor_i32(c.y / 1024.0f);
        key.cell_z = trace::floor_i32(c.z / 1024.0f);
    }
    if (!state.last_group || *state.last_key != key) {
        auto [it, inserted] = state.groups.try_emplace(key);
        if (inserted) ++state.created;
        state.last_key = key;
        state.last_group = &it->second;
    }
    BatchGroup& g = *state.last_group;
    g.indices.push_back(triangle[0]);
    g.indices.push_back(triangle[2]);
    g.indices.push_back(triangle[1]);
    if (!g.runs.empty() && g.runs.back().source == source)
        ++g.runs.back().count;
    else
        g.runs.push_back({1, source});
}

}  // namespace zemt::bake
