#include "zemt-bake/source2/mesh.hpp"

#include <algorithm>
#include <cstring>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/source2/zstd.hpp"

namespace zemt::bake::source2 {

namespace {

platform::Result<std::vector<VertexField>> read_layout(std::span<const std::byte> block, std::uint64_t at,
                                                       std::uint32_t count) {
    ByteReader r(block, at);
    std::vector<VertexField> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.remaining() / 56)));
    for (std::uint32_t i = 0; i < count; ++i) {
        VertexField f;
        ZEMT_TRY(const auto name, r.read_bytes(32));
        const auto zero = std::find(name.begin(), name.end(), std::byte{0});
        f.semantic = platform::utf8_lossy(std::span<const std::byte>(name.begin(), zero));
        for (char& c : f.semantic)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        ZEMT_TRY(const std::uint32_t index, r.read_u32());
        f.semantic_index = static_cast<std::int32_t>(index) < 0 ? 0 : index;
        ZEMT_TRY(f.format, r.read_u32());
        ZEMT_TRY(const std::uint32_t offset, r.read_u32());
        f.offset = offset;
        for (int k = 0; k < 3; ++k) ZEMT_TRY_VOID(r.read_u32());  // slot, slot type, instance step rate
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace

platform::Result<std::vector<MeshBuffer>> read_vbib_buffers(std::span<const std::byte> block, std::uint64_t table,
                                                            std::uint64_t count, VbibKind kind) {
    ByteReader r(block, table);
    std::vector<MeshBuffer> out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.remaining() / 24)));
    for (std::uint64_t i = 0; i < count; ++i) {
        MeshBuffer b;
        ZEMT_TRY(const std::uint32_t elements, r.read_u32());
        ZEMT_TRY(const std::uint32_t word, r.read_u32());
        b.element_count = elements;
        b.element_size = word & 0x3FFFFFFu;
        const bool zstd = (word >> 27 & 1) != 0;
        const bool hint = zstd && (word >> 26 & 1) == 0;
        const std::uint64_t layout_at = r.position();
        ZEMT_TRY(const std::uint32_t layout_offset, r.read_u32());
        ZEMT_TRY(const std::uint32_t layout_count, r.read_u32());
        const std::uint64_t data_at = r.position();
        ZEMT_TRY(const std::uint32_t data_offset, r.read_u32());
        ZEMT_TRY(const std::uint32_t data_size, r.read_u32());
        const std::uint64_t stored = static_cast<std::int32_t>(data_size) > 0 ? data_size : 0;
        if (kind == VbibKind::Vertex) {
            ZEMT_TRY(b.fields, read_layout(block, layout_at + layout_offset, layout_count));
        }
        const std::uint64_t start = data_at + data_offset;
        if (start > block.size() || stored > block.size() - start)
            return std::unexpected(platform::Error("vertex buffer data runs past the block"));
        const auto data = block.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(stored));
        if (zstd) {
            ZEMT_TRY(b.bytes, zstd_decode_all(data));
        } else {
            b.bytes.assign(data.begin(), data.end());
        }
        // The element count is at most 2^32 - 1 and the size below 2^26.
        const std::uint64_t expected = b.element_count * b.element_size;
        if (stored != expected && (stored < expected || hint)) {
            if (kind == VbibKind::Vertex) {
                ZEMT_TRY(b.bytes, meshopt_decode_vertex_buffer(b.bytes, b.element_count, b.element_size));
            } else {
                ZEMT_TRY(const auto indices, meshopt_decode_index_buffer(b.bytes, b.element_count));
                b.bytes.resize(indices.size() * 4);
                for (std::size_t k = 0; k < indices.size(); ++k) {
                    const std::uint32_t v = indices[k];
                    for (int j = 0; j < 4; ++j) b.bytes[4 * k + j] = std::byte(v >> (8 * j));
                }
                b.element_size = 4;
                out.push_back(std::move(b));
                continue;
            }
        }
        if (b.bytes.size() < expected)
            return std::unexpected(platform::Error::format("buffer holds {} bytes for {} x {}", b.bytes.size(),
                                                           b.element_count, b.element_size));
        out.push_back(std::move(b));
    }
    return out;
}

namespace {

std::uint64_t mesh_count_of(const Kv3Value& obj, std::string_view key) {
    const auto v = kv3_as_i64(obj.find(key));
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

std::string mesh_text_of(const Kv3Value& obj, std::string_view key) {
    const Kv3Value* v = obj.find(key);
    const auto* s = v != nullptr ? v->get_if<std::string_view>() : nullptr;
    return s != nullptr ? std::string(*s) : std::string();
}

// The block a buffer description names; unusable numbers are the largest u64.
std::uint64_t mesh_block_number(const Kv3Value& element) {
    const auto v = kv3_as_i64(element.find("m_nBlockIndex"));
    return v && *v >= 0 ? static_cast<std::uint64_t>(*v) : UINT64_MAX;
}

}  // namespace

platform::Result<MeshBuffer> decode_mesh_buffer(const Kv3Value& description, std::span<const std::byte> block,
                                                VbibKind kind) {
    MeshBuffer b;
    b.element_count = mesh_count_of(description, "m_nElementCount");
    b.element_size = mesh_count_of(description, "m_nElementSizeInBytes");
    if (kv3_as_flag(description.find("m_bCompressedZSTD"))) {
        ZEMT_TRY(b.bytes, zstd_decode_all(block));
    } else {
        b.bytes.assign(block.begin(), block.end());
    }
    if (kv3_as_flag(description.find("m_bMeshoptCompressed"))) {
        if (kind == VbibKind::Index) {
            ZEMT_TRY(const auto indices, meshopt_decode_index_buffer(b.bytes, b.element_count));
            b.bytes.resize(indices.size() * 4);
            for (std::size_t k = 0; k < indices.size(); ++k)
                for (int j = 0; j < 4; ++j) b.bytes[4 * k + j] = std::byte(indices[k] >> (8 * j));
            b.element_size = 4;
        } else {
            ZEMT_TRY(b.bytes, meshopt_decode_vertex_buffer(b.bytes, b.element_count, b.element_size));
        }
    }
    // Counts come from 63-bit integers: a product that wraps holds no buffer.
    std::uint64_t expected = 0;
    if (__builtin_mul_overflow(b.element_count, b.element_size, &expected) || b.bytes.size() < expected)
        return std::unexpected(platform::Error::format("buffer holds {} bytes for {} x {}", b.bytes.size(),
                                                       b.element_count, b.element_size));
    return b;
}

VertexField read_vertex_field(const Kv3Value& field) {
    VertexField f;
    f.semantic = mesh_text_of(field, "m_pSemanticName");
    for (char& c : f.semantic)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    f.shader_semantic = mesh_text_of(field, "m_szShaderSemantic");
    f.semantic_index = mesh_count_of(field, "m_nSemanticIndex");
    f.offset = mesh_count_of(field, "m_nOffset");
    if (const auto v = kv3_as_i64(field.find("m_Format"))) f.format = static_cast<std::uint32_t>(*v);
    return f;
}

platform::Result<MeshBufferLists> read_mesh_buffer_lists(const Kv3Value& mesh,
                                                         std::span<const std::span<const std::byte>> blocks) {
    MeshBufferLists out;
    for (const Kv3Value& element : kv3_get_array(mesh, "m_vertexBuffers")) {
        const std::uint64_t n = mesh_block_number(element);
        if (n >= blocks.size()) return std::unexpected(platform::Error::format("vertex block {}", n));
        ZEMT_TRY(VertexBuffer b, platform::with_context(decode_mesh_buffer(element, blocks[n], VbibKind::Vertex),
                                                        "vertex buffer"));
        for (const Kv3Value& field : kv3_get_array(element, "m_inputLayoutFields"))
            b.fields.push_back(read_vertex_field(field));
        out.vertex.push_back(std::move(b));
    }
    for (const Kv3Value& element : kv3_get_array(mesh, "m_indexBuffers")) {
        const std::uint64_t n = mesh_block_number(element);
        if (n >= blocks.size()) return std::unexpected(platform::Error::format("index block {}", n));
        ZEMT_TRY(const MeshBuffer b, platform::with_context(decode_mesh_buffer(element, blocks[n], VbibKind::Index),
                                                            "index buffer"));
        ZEMT_TRY(auto indices, index_buffer_to_u32(b.bytes, b.element_count, b.element_size));
        out.index.push_back(std::move(indices));
    }
    return out;
}

platform::Result<std::vector<std::uint32_t>> index_buffer_to_u32(std::span<const std::byte> bytes,
                                                                 std::uint64_t count, std::uint64_t size) {
    std::vector<std::uint32_t> out;
    if (count == 0) return out;
    if (size != 2 && size != 4)
        return std::unexpected(platform::Error::format("index element size {} is neither 2 nor 4", size));
    if (bytes.size() / size < count)
        return std::unexpected(
            platform::Error::format("buffer holds {} bytes for {} x {}", bytes.size(), count, size));
    out.resize(static_cast<std::size_t>(count));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (size == 2) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint32_t{p[2 * i]} | std::uint32_t{p[2 * i + 1]} << 8;
    } else {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::uint32_t{p[4 * i]} | std::uint32_t{p[4 * i + 1]} << 8 | std::uint32_t{p[4 * i + 2]} << 16 |
                     std::uint32_t{p[4 * i + 3]} << 24;
    }
    return out;
}

}  // namespace zemt::bake::source2
