#include "zemt-bake/halo2/tags.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/saturating.hpp"

namespace zemt::bake::halo2 {

using platform::Result;

namespace {

constexpr std::uint32_t kResourceMarker = 0x72737263;  // "crsr" on disk
constexpr std::uint64_t kStreamHeaderSize = 32;

ByteReader field_reader(TagView view, std::uint64_t field) {
    const std::vector<std::uint8_t>& bytes = view.cache->bytes;
    return ByteReader(std::as_bytes(std::span<const std::uint8_t>(bytes)), platform::sat_add(view.offset, field));
}

// The first resource of the type whose locator (primary or secondary) is
// the one asked for.
const GeometryResource* first_resource(const GeometryBlock& block, std::uint8_t type,
                                       std::int16_t GeometryResource::*locator, std::int16_t value) {
    for (const GeometryResource& r : block.resources)
        if (r.type == type && r.*locator == value) return &r;
    return nullptr;
}

}  // namespace

ByteResult<std::uint32_t> read_u32_field(TagView view, std::uint64_t field) {
    return field_reader(view, field).read_u32();
}

ByteResult<std::uint16_t> read_u16_field(TagView view, std::uint64_t field) {
    return field_reader(view, field).read_u16();
}

ByteResult<std::uint8_t> read_u8_field(TagView view, std::uint64_t field) { return field_reader(view, field).read_u8(); }

ByteResult<std::int16_t> read_i16_field(TagView view, std::uint64_t field) {
    const auto v = field_reader(view, field).read_u16();
    if (!v) return std::unexpected(v.error());
    return static_cast<std::int16_t>(*v);
}

ByteResult<float> read_f32_field(TagView view, std::uint64_t field) { return field_reader(view, field).read_f32(); }

ByteResult<std::array<float, 3>> read_vec3_field(TagView view, std::uint64_t field) {
    ByteReader r = field_reader(view, field);
    // The whole vector or nothing: the first read names the 12 bytes wanted.
    if (r.remaining() < 12) {
        const auto whole = r.read_bytes(12);
        return std::unexpected(whole.error());
    }
    return std::array<float, 3>{*r.read_f32(), *r.read_f32(), *r.read_f32()};
}

std::optional<std::uint16_t> read_index16(TagView view, std::uint64_t field) {
    return read_block_index16(view, platform::sat_add(field, 4));
}

std::optional<std::uint16_t> read_block_index16(TagView view, std::uint64_t field) {
    const auto v = read_i16_field(view, field);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

Result<TagBlock> read_block(TagView view, std::uint64_t field, std::uint64_t element_size) {
    ZEMT_TRY(const std::uint32_t count, read_u32_field(view, field));
    ZEMT_TRY(const std::uint32_t address, read_u32_field(view, platform::sat_add(field, 4)));
    TagBlock block{view.cache, 0, 0, element_size};
    if (count == 0) return block;
    ZEMT_TRY(block.offset, translate_address(*view.cache, address));
    if (platform::sat_add(block.offset, platform::sat_mul(count, element_size)) > view.cache->bytes.size())
        return platform::failf("a block of {} x {} bytes at {:#x} runs past the cache", count, element_size, address);
    block.count = count;
    return block;
}

Result<GeometryBlock> read_geometry_block(TagView view, std::uint16_t vertex_count, std::uint16_t triangle_count,
                                          const GeometryFields& fields) {
    ZEMT_TRY(const std::uint64_t offset, read_u32_field(view, fields.block_offset));
    ZEMT_TRY(const std::uint32_t size, read_u32_field(view, fields.block_size));
    ZEMT_TRY(const std::uint32_t header, read_u32_field(view, fields.header_size));
    GeometryBlock out;
    out.vertex_count = vertex_count;
    out.triangle_count = triangle_count;
    if (offset == 0xFFFFFFFF || size == 0) return out;
    ZEMT_TRY(const TagBlock entries, read_block(view, fields.resources, 16));
    out.resources.reserve(entries.count);
    for (std::uint64_t i = 0; i < entries.count; ++i) {
        const TagView e = entries.element(i);
        GeometryResource r;
        ZEMT_TRY(r.type, read_u8_field(e, 0));
        ZEMT_TRY(r.primary, read_i16_field(e, 4));
        ZEMT_TRY(r.secondary, read_i16_field(e, 6));
        ZEMT_TRY(r.size, read_u32_field(e, 8));
        ZEMT_TRY(r.offset, read_u32_field(e, 12));
        out.resources.push_back(r);
    }
    if (size < header) return platform::failf("a geometry block of {} bytes cannot hold a {} byte header", size, header);
    const std::vector<std::uint8_t>& bytes = view.cache->bytes;
    if (offset + size > bytes.size()) return platform::failf("a geometry block at {:#x} runs past the cache", offset);
    out.data = std::span<const std::uint8_t>(bytes).subspan(offset + header, size - header);
    return out;
}

Result<std::span<const std::uint8_t>> resource_bytes(const GeometryBlock& block, const GeometryResource& resource) {
    const std::uint64_t offset = resource.offset;
    if (offset > std::numeric_limits<std::uint64_t>::max() - 8) return platform::fail("a resource offset overflows");
    const auto marker = ByteReader(std::as_bytes(block.data), offset + 4).read_u32();
    if (!marker || *marker != kResourceMarker)
        return platform::failf("no `rsrc` marker before a resource at {}", offset);
    if (offset + 8 + resource.size > block.data.size()) return std::unexpected(resource_overrun_error(resource.size));
    return block.data.subspan(offset + 8, resource.size);
}

Result<std::vector<SectionPart>> read_section_parts(const GeometryBlock& block) {
    const GeometryResource* r = first_resource(block, 0, &GeometryResource::primary, 0);
    if (!r) return std::vector<SectionPart>{};
    ZEMT_TRY(const std::span<const std::uint8_t> bytes, resource_bytes(block, *r));
    const std::size_t size = r->secondary < 2 ? 1 : static_cast<std::size_t>(r->secondary);
    std::vector<SectionPart> parts;
    parts.reserve(bytes.size() / size);
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        ByteReader e(std::as_bytes(bytes.subspan(at, size)));
        SectionPart p;
        ZEMT_TRY(p.type, e.read_u16());
        ZEMT_TRY(p.carried, e.read_u16());
        ZEMT_TRY(p.material, e.read_u16());
        ZEMT_TRY(p.first_index, e.read_u16());
        ZEMT_TRY(p.index_count, e.read_u16());
        parts.push_back(p);
    }
    return parts;
}

Result<std::vector<VertexStream>> read_vertex_streams(const GeometryBlock& block) {
    const GeometryResource* headers = first_resource(block, 0, &GeometryResource::secondary, 32);
    if (!headers) return std::vector<VertexStream>{};
    ZEMT_TRY(const std::span<const std::uint8_t> bytes, resource_bytes(block, *headers));
    // The first type-2 resource of each secondary locator, found in one pass:
    // a stream number past the largest i16 is never matched.
    constexpr std::size_t kLocators = std::size_t{std::numeric_limits<std::int16_t>::max()} + 1;
    const std::size_t count = bytes.size() / kStreamHeaderSize;
    std::vector<const GeometryResource*> buffers(std::min(count, kLocators), nullptr);
    for (const GeometryResource& r : block.resources)
        if (r.type == 2 && r.secondary >= 0 && static_cast<std::size_t>(r.secondary) < buffers.size() &&
            !buffers[static_cast<std::size_t>(r.secondary)])
            buffers[static_cast<std::size_t>(r.secondary)] = &r;
    std::vector<VertexStream> streams;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const GeometryResource* buffer = buffers[i];
        if (!buffer) continue;
        const std::uint8_t kind = bytes[i * kStreamHeaderSize];
        const std::uint8_t stride = bytes[i * kStreamHeaderSize + 1];
        ZEMT_TRY(const std::span<const std::uint8_t> data, resource_bytes(block, *buffer));
        const std::uint64_t need = std::uint64_t{stride} * block.vertex_count;
        if (stride == 0 || data.size() < need)
            return platform::failf("stream {} holds {} bytes, {} vertices of {} need {}", i, data.size(),
                                   block.vertex_count, stride, need);
        streams.push_back({data, stride, kind});
    }
    return streams;
}

const VertexStream* first_stream_of_kind(std::span<const VertexStream> streams, std::uint8_t kind) {
    const auto it = std::find_if(streams.begin(), streams.end(), [&](const VertexStream& s) { return s.kind == kind; });
    return it == streams.end() ? nullptr : &*it;
}

float stream_f32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0.0f;
    std::uint32_t bits = 0;
    std::memcpy(&bits, bytes.data() + at, 4);
    return std::bit_cast<float>(bits);
}

Result<std::vector<std::uint16_t>> read_strip_indices(const GeometryBlock& block) {
    const auto it = std::find_if(block.resources.begin(), block.resources.end(),
                                 [](const GeometryResource& r) { return r.type == 0 && r.primary == 32; });
    std::vector<std::uint16_t> out;
    if (it == block.resources.end()) return out;
    ZEMT_TRY(const std::span<const std::uint8_t> bytes, resource_bytes(block, *it));
    out.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

std::vector<Triangle> strip_to_triangles(std::span<const std::uint16_t> indices, std::uint64_t first,
                                         std::uint64_t count, bool plain) {
    const std::uint64_t end = std::min<std::uint64_t>(platform::sat_add(first, count), indices.size());
    std::vector<Triangle> out;
    if (first >= end) return out;
    const std::span<const std::uint16_t> w = indices.subspan(first, end - first);
    const auto degenerate = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a == b || b == c || a == c; };
    if (plain) {
        out.reserve(w.size() / 3);
        for (std::size_t k = 0; k + 3 <= w.size(); k += 3)
            if (!degenerate(w[k], w[k + 1], w[k + 2])) out.push_back({w[k], w[k + 1], w[k + 2]});
        return out;
    }
    out.reserve(w.size() >= 3 ? w.size() - 2 : 0);
    for (std::size_t k = 0; k + 3 <= w.size(); ++k) {
        const std::uint32_t a = w[k], b = w[k + 1], c = w[k + 2];
        if (degenerate(a, b, c)) continue;  // still advances k: the winding of what follows holds
        out.push_back(k % 2 == 0 ? Triangle{a, b, c} : Triangle{a, c, b});
    }
    return out;
}

std::vector<std::uint32_t> halo2_index_list(std::uint32_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

std::vector<std::uint32_t> halo2_block_u32s(std::span<const std::uint8_t> data, std::uint64_t stride,
                                            std::uint64_t base, std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint32_t> out;
    if (first >= last) return out;
    out.reserve(last - first);
    for (std::uint64_t i = first; i < last; ++i) {
        const std::uint64_t at = platform::sat_mul(platform::sat_add(i, base), stride);
        const auto v = ByteReader(std::as_bytes(data), at).read_u32();
        out.push_back(v ? *v : 0xFF000000u);  // the bytes 00 00 00 FF
    }
    return out;
}

}  // namespace zemt::bake::halo2
