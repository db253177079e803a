#include "zemt-bake/swbf2/model.hpp"

#include <algorithm>
#include <limits>

namespace zemt::bake::swbf2 {

namespace {

// Where each attribute sits in a vertex record; -1 when the record has none.
struct VertexLayout {
    int normal = -1;
    int colour = -1;
    int uv = -1;
    std::uint32_t stride = 12;
};

VertexLayout vertex_layout(std::uint32_t f) {
    VertexLayout l;
    auto take = [&l](bool present, std::uint32_t size) {
        if (!present) return -1;
        const int at = int(l.stride);
        l.stride += size;
        return at;
    };
    take(f & vbuf::kBlend4, 4);
    take(f & vbuf::kBlend8, 8);
    l.normal = take(f & vbuf::kNormal, 12);
    take(f & vbuf::kTangents, 24);
    l.colour = take(f & (vbuf::kColour | vbuf::kLitColour), 4);
    l.uv = take(f & vbuf::kUv, 8);
    take(f & vbuf::kExtra, 4);
    return l;
}

std::array<std::uint8_t, 4> bgra_at(Bytes b, std::uint64_t at) {
    const auto byte = [&](std::uint64_t i) { return std::to_integer<std::uint8_t>(b[at + i]); };
    return {byte(2), byte(1), byte(0), byte(3)};
}

// The first "VBUF" of the segment a static mesh can be read from.
std::optional<UcfbChunk> usable_vertex_buffer(Bytes segment) {
    for (const UcfbChunk& c : ucfb_children(segment)) {
        if (c.id != fourcc("VBUF") || c.data.size() < 12) continue;
        const std::uint64_t count = u32_at(c.data, 0), stride = u32_at(c.data, 4);
        const std::uint32_t flags = u32_at(c.data, 8);
        if ((flags & vbuf::kUnread) != 0 || stride == 0 || (flags & vbuf::kPosition) == 0) continue;
        // count and stride are 32-bit: the product and the header fit in 64 bits.
        if (12 + count * stride > c.data.size() || vertex_stride(flags) != stride) continue;
        return c;
    }
    return std::nullopt;
}

std::vector<SegmentVertex> read_vertices(Bytes buffer) {
    const std::uint32_t count = u32_at(buffer, 0), flags = u32_at(buffer, 8);
    const VertexLayout l = vertex_layout(flags);
    std::vector<SegmentVertex> out(count);
    std::uint64_t at = 12;
    for (SegmentVertex& v : out) {
        v.position = {f32_at(buffer, at), f32_at(buffer, at + 4), f32_at(buffer, at + 8)};
        if (l.normal >= 0) {
            const std::uint64_t n = at + std::uint64_t(l.normal);
            v.normal = {f32_at(buffer, n), f32_at(buffer, n + 4), f32_at(buffer, n + 8)};
        }
        if (l.colour >= 0) v.colour = bgra_at(buffer, at + std::uint64_t(l.colour));
        if (l.uv >= 0) {
            v.u = f32_at(buffer, at + std::uint64_t(l.uv));
            v.v = f32_at(buffer, at + std::uint64_t(l.uv) + 4);
        }
        at += l.stride;
    }
    return out;
}

SegmentMaterial read_material(Bytes m) {
    SegmentMaterial out;
    if (m.size() >= 4) out.flags = u32_at(m, 0);
    if (m.size() >= 8) out.diffuse = bgra_at(m, 4);
    if (m.size() >= 12) out.specular = bgra_at(m, 8);
    if (m.size() >= 16) out.specular_exponent = float(u32_at(m, 12));
    return out;
}

std::optional<ModelSegment> read_segment(Bytes segment) {
    const auto buffer = usable_vertex_buffer(segment);
    if (!buffer || u32_at(buffer->data, 0) == 0) return std::nullopt;
    const auto ibuf = first_child(segment, fourcc("IBUF"));
    if (!ibuf || ibuf->data.size() < 4) return std::nullopt;
    const std::uint64_t index_count = std::min<std::uint64_t>(u32_at(ibuf->data, 0), (ibuf->data.size() - 4) / 2);
    std::vector<std::uint16_t> strip(index_count);
    for (std::uint64_t i = 0; i < index_count; ++i) strip[i] = u16_at(ibuf->data, 4 + 2 * i);
    ModelSegment s;
    s.triangles = strip_to_triangles(strip, u32_at(buffer->data, 0));
    if (s.triangles.empty()) return std::nullopt;
    s.vertices = read_vertices(buffer->data);
    if (const auto m = first_child(segment, fourcc("MTRL"))) s.material = read_material(m->data);
    for (const UcfbChunk& c : ucfb_children(segment)) {
        if (c.id != fourcc("TNAM") || c.data.size() < 4) continue;
        const std::uint32_t slot = u32_at(c.data, 0);
        std::string name = lowercase_cstr(c.data.subspan(4));
        if (slot < s.texture_names.size() && !name.empty()) s.texture_names.at(slot) = std::move(name);
    }
    s.prelit = (u32_at(buffer->data, 8) & vbuf::kLitColour) != 0 ? 1 : 0;
    return s;
}

}  // namespace

std::uint32_t vertex_stride(std::uint32_t flags) { return vertex_layout(flags).stride; }

std::optional<ModelSegment> read_model_segment(ModelCursor& cursor) {
    const UcfbChildren walk(cursor.payload, cursor.next);
    for (auto it = walk.begin(); it != walk.end(); ++it) {
        if (it->id != fourcc("segm")) continue;
        if (auto s = read_segment(it->data)) {
            cursor.next = it.next_header();
            return s;
        }
    }
    cursor.next = std::numeric_limits<std::uint64_t>::max();
    return std::nullopt;
}

platform::Result<Swbf2Model> read_swbf2_model(Bytes payload) {
    Swbf2Model m;
    m.name = chunk_name(payload).value_or(std::string());
    ModelCursor cursor{payload, 0};
    while (auto s = read_model_segment(cursor)) m.segments.push_back(std::move(*s));
    if (m.segments.empty()) return platform::failf("{}: no segment with a readable vertex buffer", m.name);
    if (const auto info = first_child(payload, fourcc("INFO")); info && info->data.size() >= 32)
        for (int i = 0; i < 6; ++i) m.bounds.at(std::size_t(i)) = f32_at(info->data, 8 + 4 * std::uint64_t(i));
    return m;
}

std::vector<std::uint32_t> strip_to_triangles(std::span<const std::uint16_t> strip, std::uint32_t vertex_count) {
    std::vector<std::uint32_t> out;
    if (strip.size() < 3) return out;
    out.reserve(3 * (strip.size() - 2));
    for (std::size_t j = 2; j < strip.size(); ++j) {
        const std::uint32_t a = strip[j - 2], b = strip[j - 1], c = strip[j];
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
        if (a == b || b == c || a == c) continue;
        // Odd windows are turned so that every triangle keeps the strip's winding.
        out.push_back(a);
        out.push_back(j % 2 == 0 ? b : c);
        out.push_back(j % 2 == 0 ? c : b);
    }
    return out;
}

}  // namespace zemt::bake::swbf2
