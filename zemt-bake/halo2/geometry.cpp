#include "zemt-bake/halo2/geometry.hpp"

#include <cmath>
#include <unordered_set>
#include <utility>

#include "zemt-bake/halo2/vec.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

Vec3f rotate(const std::optional<Transform34>& m, const Vec3f& v) {
    if (!m) return v;
    const Transform34& t = *m;
    return {t[0] * v[0] + t[1] * v[1] + t[2] * v[2], t[4] * v[0] + t[5] * v[1] + t[6] * v[2],
            t[8] * v[0] + t[9] * v[1] + t[10] * v[2]};
}

// Reads consecutive f32 values of one vertex of a stream (0.0 past its end).
struct StreamReader {
    const VertexStream* stream = nullptr;
    template <std::size_t N>
    std::array<float, N> read(std::uint64_t vertex, std::uint64_t first = 0) const {
        std::array<float, N> out{};
        if (!stream) return out;
        const std::uint64_t base = vertex * stream->stride + 4 * first;
        for (std::size_t k = 0; k < N; ++k) out[k] = stream_f32(stream->bytes, base + 4 * k);
        return out;
    }
};

}  // namespace

Result<SectionGeometry> decode_section_geometry(const GeometryBlock& block, float scale,
                                                const std::optional<Transform34>& transform,
                                                std::optional<std::span<const std::uint32_t>> colours,
                                                const std::optional<SectionCompression>& compression) {
    ZEMT_TRY(const std::vector<VertexStream> streams, read_vertex_streams(block));
    const StreamReader positions{first_stream_of_kind(streams, kPositionCode)};
    if (!positions.stream) return platform::fail("a section has no position stream");
    const StreamReader texcoords{first_stream_of_kind(streams, kTexcoordCode)};
    const StreamReader frames{first_stream_of_kind(streams, kFrameCode)};
    const StreamReader lightmap{first_stream_of_kind(streams, kLightmapCoordCode)};
    const StreamReader incident{first_stream_of_kind(streams, kIncidentCode)};
    const bool packed_positions = compression && (compression->flags & 1) != 0;
    const bool packed_uvs = compression && (compression->flags & 2) != 0;

    SectionGeometry out;
    const std::uint32_t n = block.vertex_count;
    out.vertices.resize(n);
    if (incident.stream) out.incident.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        IrVertex& v = out.vertices[i];
        Vec3f p = positions.read<3>(i);
        if (packed_positions)
            for (std::size_t k = 0; k < 3; ++k)
                p[k] = unpack_in_bounds(p[k], compression->info.position_min[k], compression->info.position_max[k]);
        if (transform) {
            const Transform34& t = *transform;
            v.position = {t[0] * p[0] + t[1] * p[1] + t[2] * p[2] + t[3], t[4] * p[0] + t[5] * p[1] + t[6] * p[2] + t[7],
                          t[8] * p[0] + t[9] * p[1] + t[10] * p[2] + t[11]};
        } else {
            v.position = {p[0] * scale, p[1] * scale, p[2] * scale};
        }
        v.uv = texcoords.read<2>(i);
        if (packed_uvs)
            for (std::size_t k = 0; k < 2; ++k)
                v.uv[k] = unpack_in_bounds(v.uv[k], compression->info.uv_min[k], compression->info.uv_max[k]);
        v.lightmap_uv = lightmap.read<2>(i);
        if (incident.stream) {
            const Vec3f s = rotate(transform, incident.read<3>(i));
            const Vec3f c = incident.read<3>(i, 3);
            const float length = length3(s);
            if (length > 1e-6f) {
                const float k = std::min(length3(c), 1.0f);
                out.incident[i] = {s[0] / length * k, s[1] / length * k, s[2] / length * k};
            }
        }
        if (!frames.stream) {
            v.normal = unit_or_zero(rotate(transform, {0.0f, 0.0f, 1.0f}));
        } else {
            const Vec3f normal = rotate(transform, frames.read<3>(i));
            const Vec3f binormal = rotate(transform, frames.read<3>(i, 3));
            const Vec3f tangent = rotate(transform, frames.read<3>(i, 6));
            v.normal = unit_or_zero(normal);
            const Vec3f t = unit_or_zero(tangent);
            const Vec3f n_prime = v.normal == Vec3f{} ? Vec3f{0.0f, 0.0f, 1.0f} : v.normal;
            const float w = dot3(cross3(n_prime, tangent), binormal) < 0.0f ? -1.0f : 1.0f;
            v.tangent = IrTangent{t[0], t[1], t[2], w};
        }
        const std::uint32_t colour = colours && i < colours->size() ? (*colours)[i] : 0xFFFFFFFFu;
        v.color = {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                   static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
    }

    ZEMT_TRY(const std::vector<std::uint16_t> indices, read_strip_indices(block));
    ZEMT_TRY(const std::vector<SectionPart> parts, read_section_parts(block));
    const bool plain = indices.size() == 3 * std::uint64_t{block.triangle_count};
    out.parts.reserve(parts.size());
    for (const SectionPart& part : parts) {
        DecodedPart& d = out.parts.emplace_back();
        d.part = part;
        for (Triangle t : strip_to_triangles(indices, part.first_index, part.index_count, plain)) {
            if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
            const IrVertex &a = out.vertices[t[0]], &b = out.vertices[t[1]], &c = out.vertices[t[2]];
            const Vec3f face = cross3(sub3(b.position, a.position), sub3(c.position, a.position));
            const Vec3f sum{a.normal[0] + b.normal[0] + c.normal[0], a.normal[1] + b.normal[1] + c.normal[1],
                            a.normal[2] + b.normal[2] + c.normal[2]};
            if (dot3(face, sum) > 0.0f) std::swap(t[1], t[2]);
            d.triangles.push_back(t);
        }
    }
    return out;
}

std::string_view skipped_part_reason(std::uint16_t type) {
    switch (type) {
        case 0: return "not drawn";
        case 1: return "shadow only";
        case 5: return "lightmap only";
        default: return {};
    }
}

void add_section_meshes(MeshTarget target, const SectionGeometry& geometry, std::span<const ShaderMaterial> materials,
                        bool lightmapped, std::uint32_t lightmap_page, LightmapTarget* lightmap,
                        symbols::SourceKind kind, std::uint32_t owner, BakeStats& report) {
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::vector<std::uint32_t> local;
    for (const DecodedPart& d : geometry.parts) {
        const std::uint64_t triangles = d.triangles.size();
        if (const std::string_view reason = skipped_part_reason(d.part.type); !reason.empty()) {
            report.skipped_faces[std::string(reason)] += triangles;
            continue;
        }
        if (triangles == 0) continue;
        const auto stored = static_cast<std::int16_t>(d.part.material);
        const std::uint32_t m = stored < 0 ? 0 : static_cast<std::uint32_t>(stored);
        if (m >= materials.size() || materials[m].presence == kNoMaterial) {
            report.skipped_faces["no material"] += triangles;
            continue;
        }
        const ShaderMaterial& entry = materials[m];
        if (lightmapped && lightmap && entry.no_lightmap == 0)
            accumulate_incident_light(lightmap->store, lightmap_page, lightmap->pages, geometry.vertices,
                                      geometry.incident, d.triangles);

        // Local numbers by section vertex (a section holds at most 65,535),
        // kNone for a vertex not met yet.
        IrFace face;
        local.assign(geometry.vertices.size(), kNone);
        face.indices.reserve(3 * triangles);
        for (const Triangle& t : d.triangles)
            for (const std::uint32_t v : t) {
                if (local[v] == kNone) {
                    local[v] = static_cast<std::uint32_t>(face.vertices.size());
                    face.vertices.push_back(geometry.vertices[v]);
                }
                face.indices.push_back(local[v]);
            }
        Vec3f sum{};
        for (const IrVertex& v : face.vertices)
            for (std::size_t k = 0; k < 3; ++k) sum[k] += v.normal[k];
        face.normal_hint = unit_or_zero(sum);
        face.lightmap_mode = lightmapped && entry.no_lightmap == 0 ? kLightmapPage : kLightmapFullbright;
        face.lightmap_page = lightmap_page;
        face.material = entry.material;
        face.keep_vertex_color = 0;
        face.has_normal_hint = 0;

        const std::uint32_t model = std::exchange(target.symbols.current_model, 0);
        const std::int32_t source =
            target.symbols.register_source(kind, owner, m & 0xFFFF, entry.material, 0, 0, {});
        target.symbols.current_model = model;
        target.world.face_sources.resize(target.world.faces.size(), -1);
        target.world.face_sources.push_back(source);
        target.world.faces.push_back(std::move(face));
    }
}

platform::Status add_render_model(const Halo2Caches& caches, std::uint32_t model, const Transform34& transform,
                                  MeshTarget target, std::uint32_t owner, BakeStats& report,
                                  Halo2MaterialSet& materials, TextureContext& textures) {
    ZEMT_TRY(const TagView view, resolve_tag(caches, model));
    ZEMT_TRY(const TagBlock sections, read_block(view, 36, 92));
    ZEMT_TRY(const TagBlock material_block, read_block(view, 96, 32));
    ZEMT_TRY(const TagBlock regions, read_block(view, 28, 16));
    const std::optional<CompressionInfo> info = read_compression_info(view);

    std::vector<ShaderMaterial> map;
    map.reserve(material_block.count);
    for (std::uint64_t i = 0; i < material_block.count; ++i) {
        const auto shader = read_index16(material_block.element(i), 8);
        map.push_back(shader ? material_for_shader(materials, caches, textures, *shader, report)
                             : ShaderMaterial{0, 0, kNoMaterial});
    }

    std::vector<std::uint64_t> chosen;
    std::unordered_set<std::int16_t> listed;
    for (std::uint64_t r = 0; r < regions.count; ++r) {
        ZEMT_TRY(const TagBlock permutations, read_block(regions.element(r), 8, 16));
        for (std::uint64_t p = 0; p < permutations.count; ++p) {
            ZEMT_TRY(const std::int16_t section, read_i16_field(permutations.element(p), 14));
            if (section >= 0 && listed.insert(section).second) chosen.push_back(static_cast<std::uint64_t>(section));
        }
    }
    if (chosen.empty())
        for (std::uint64_t s = 0; s < sections.count; ++s) chosen.push_back(s);

    for (const std::uint64_t s : chosen) {
        if (s >= sections.count) continue;
        const TagView section = sections.element(s);
        ZEMT_TRY(const GeometryBlock block, read_section_geometry(section));
        if (block.data.empty() || block.vertex_count == 0) continue;
        std::optional<SectionCompression> compression;
        if (info) compression = SectionCompression{*info, read_compression_flags(section)};
        ZEMT_TRY(const SectionGeometry geometry, decode_section_geometry(block, 1.0f, transform, std::nullopt, compression));
        add_section_meshes(target, geometry, map, false, 0, nullptr, symbols::SourceKind::Prop, owner, report);
    }
    return {};
}

}  // namespace zemt::bake::halo2
