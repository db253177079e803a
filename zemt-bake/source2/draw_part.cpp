#include "zemt-bake/source2/draw_part.hpp"

#include <algorithm>
#include <cmath>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"

namespace zemt::bake::source2 {

namespace {

using M = Matrix3x4;

std::array<float, 3> draw_part_place(const M& m, const std::array<float, 3>& p) {
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

// The upper 3 x 3 of the matrix times the direction, made unit length; the
// stored direction when the product is (nearly) zero.
std::array<float, 3> draw_part_turn(const M& m, const std::array<float, 3>& n) {
    const std::array<float, 3> t{m[0] * n[0] + m[1] * n[1] + m[2] * n[2], m[4] * n[0] + m[5] * n[1] + m[6] * n[2],
                                 m[8] * n[0] + m[9] * n[1] + m[10] * n[2]};
    const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    if (!(len > 1e-6f)) return n;
    return {t[0] / len, t[1] / len, t[2] / len};
}

// One probe light channel as the factor it scales the vertex colour by: the
// light encoded as a byte, the byte decoded again with the same exponent.
float draw_part_probe_factor(float c) {
    const float v = std::round(255.0f * std::pow(std::max(c, 0.0f), kDrawColourExponent));
    const auto b = static_cast<std::uint8_t>(std::clamp(platform::saturating_cast<int>(v), 0, 255));
    return std::pow(float(b) / 255.0f, kDrawColourExponent);
}

std::uint8_t draw_part_byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(platform::saturating_cast<int>(std::clamp(v, 0.0f, 255.0f)), 0, 255));
}

}  // namespace

std::optional<DrawPart> source2_draw_to_part(const DrawPartContext& context, const Source2DrawCall& draw,
                                             const std::optional<Matrix3x4>& transform,
                                             const std::array<float, 3>& tint, std::uint32_t material,
                                             bool lightmapped) {
    const std::size_t n = draw.positions.size();
    if (draw.indices.size() < 3 || n == 0) return std::nullopt;

    // The tint as linear factors capped at 4, raised to the encoding's
    // exponent; the alpha as a byte.
    std::array<float, 3> t{};
    for (int c = 0; c < 3; ++c) {
        float v = tint[c] * draw.tint[c];
        if (v < 0.0f) v = 0.0f;
        t[c] = std::pow(std::min(v, 4.0f), kDrawColourExponent);
    }
    float a = draw.alpha;
    if (a < 0.0f) a = 0.0f;
    const std::uint8_t alpha_byte = draw_part_byte(std::trunc(std::min(255.0f * a, 255.0f)));

    const bool part_lightmapped = lightmapped && draw.lightmap_uvs.has_value();
    const bool probe_lit = context.probes != nullptr && !part_lightmapped;

    DrawPart out;
    IrFace& face = out.face;
    face.vertices.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        IrVertex& v = face.vertices[i];
        const std::array<float, 3> stored_normal = i < draw.normals.size() ? draw.normals[i] : std::array<float, 3>{};
        if (transform) {
            v.position = draw_part_place(*transform, draw.positions[i]);
            v.normal = draw_part_turn(*transform, stored_normal);
        } else {
            v.position = draw.positions[i];
            v.normal = stored_normal;
        }

        std::array<float, 3> factor{1.0f, 1.0f, 1.0f};
        if (probe_lit) {
            const ProbeSample sample = sample_probe_volumes(*context.probes, v.position);
            const Vec3f light = eval_ambient_cube(sample.cube, v.normal);
            for (int c = 0; c < 3; ++c) factor[c] = draw_part_probe_factor(light[c] * context.probe_scale);
            if (sample.inside)
                ++out.probe_inside;
            else
                ++out.probe_outside;
        }

        const std::array<std::uint8_t, 4> stored_colour =
            i < draw.colors.size() ? draw.colors[i] : std::array<std::uint8_t, 4>{255, 255, 255, 255};
        for (int c = 0; c < 3; ++c) {
            const float paint = draw.has_vertex_paint ? float(stored_colour[c]) / 255.0f : 1.0f;
            v.color[c] = draw_part_byte(std::trunc(factor[c] * t[c] * paint * 255.0f));
        }
        v.color[3] = std::min(stored_colour[3], alpha_byte);

        if (part_lightmapped && i < draw.lightmap_uvs->size()) {
            const auto& uv = (*draw.lightmap_uvs)[i];
            v.lightmap_uv = {uv[0] * context.lightmap_uv_scale[0], uv[1] * context.lightmap_uv_scale[1]};
        }
        if (i < draw.tangents.size()) {
            const auto& tg = draw.tangents[i];
            std::array<float, 3> xyz{tg[0], tg[1], tg[2]};
            if (transform) xyz = draw_part_turn(*transform, xyz);
            v.tangent = IrTangent{xyz[0], xyz[1], xyz[2], tg[3]};
        }
        if (i < draw.uvs.size()) v.uv = draw.uvs[i];
        v.alpha_cut = i < draw.blend_params.size() ? draw.blend_params[i][0] : 0;
    }

    // Every whole triangle wound against the sum of its vertex normals.
    face.indices = draw.indices;
    const std::size_t triangles = face.indices.size() / 3;
    std::size_t flipped = 0;
    for (std::size_t k = 0; k < triangles; ++k) {
        std::uint32_t* tri = face.indices.data() + 3 * k;
        if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
        const IrVertex& v0 = face.vertices[tri[0]];
        const IrVertex& v1 = face.vertices[tri[1]];
        const IrVertex& v2 = face.vertices[tri[2]];
        const std::array<float, 3> e1{v1.position[0] - v0.position[0], v1.position[1] - v0.position[1],
                                      v1.position[2] - v0.position[2]};
        const std::array<float, 3> e2{v2.position[0] - v0.position[0], v2.position[1] - v0.position[1],
                                      v2.position[2] - v0.position[2]};
        const std::array<float, 3> cross{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                         e1[0] * e2[1] - e1[1] * e2[0]};
        float d = 0.0f;
        for (int c = 0; c < 3; ++c) d += (v0.normal[c] + v1.normal[c] + v2.normal[c]) * cross[c];
        if (d > 0.0f) {
            std::swap(tri[1], tri[2]);
            ++flipped;
        }
    }
    out.mixed_winding =
        face.indices.size() > 35 && 4 * std::min(flipped, triangles - flipped) >= triangles;

    face.lightmap_mode = kLightmapFullbright;
    face.lightmap_page = 0;
    if (part_lightmapped && context.lightmap_page) {
        face.lightmap_mode = kLightmapPage;
        face.lightmap_page = *context.lightmap_page;
    }
    face.material = material;
    face.normal_hint = face.vertices[0].normal;
    face.keep_vertex_color = 1;
    face.has_normal_hint = 0;
    return out;
}

std::vector<std::optional<DrawPart>> build_source2_draw_parts_par(
    std::span<const DrawInstance> instances, std::span<const std::shared_ptr<const Source2Model>> models,
    const DrawPartContext& context) {
    return platform::pool::map<std::optional<DrawPart>>(
        instances.size(),
        [&](std::size_t i) -> std::optional<DrawPart> {
            const DrawInstance& inst = instances[i];
            if (inst.model >= models.size() || !models[inst.model]) return std::nullopt;
            const Source2Model& model = *models[inst.model];
            if (inst.draw >= model.draw_calls.size()) return std::nullopt;
            return source2_draw_to_part(context, model.draw_calls[inst.draw], inst.transform, inst.tint,
                                        inst.material, true);
        },
        16);
}

}  // namespace zemt::bake::source2
