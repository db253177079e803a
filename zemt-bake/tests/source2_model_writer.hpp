#pragma once
// Source 2 model resources for tests, fuzz seeds and benchmarks: vertex and
// index buffers (stored plain, zstd, meshopt or both) in MBUF blocks named
// by KV3 descriptions, or in one VBIB block; mesh data (scene objects with
// draw calls) in MDAT blocks; a CTRL block listing the embedded meshes and
// a DATA block with LOD masks, material groups and a skeleton.

#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_meshopt_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"

namespace zemt::bake::source2::test {

inline Kv3Tree kv_i(std::int64_t v) { return Kv3Tree(v); }
inline Kv3Tree kv_s(std::string v) { return Kv3Tree(std::move(v)); }
inline Kv3Tree kv_f3(float a, float b, float c) {
    return Kv3Tree(Kv3TreeArray{Kv3Tree(double{a}), Kv3Tree(double{b}), Kv3Tree(double{c})});
}

struct FieldIn {
    std::string semantic;
    std::int64_t index = 0;
    std::uint32_t format = 0;
    std::uint32_t offset = 0;
    std::string shader;
};

inline Kv3Tree kv_field(const FieldIn& f) {
    Kv3TreeObject o{{"m_pSemanticName", kv_s(f.semantic)},
                {"m_nSemanticIndex", kv_i(f.index)},
                {"m_Format", kv_i(f.format)},
                {"m_nOffset", kv_i(f.offset)}};
    if (!f.shader.empty()) o.push_back({"m_szShaderSemantic", kv_s(f.shader)});
    return Kv3Tree(std::move(o));
}

enum class Packing : std::uint8_t { Plain, Zstd, Meshopt, Both };

inline std::vector<std::byte> zstd_bytes(const std::vector<std::byte>& in) {
    std::vector<std::byte> z(ZSTD_compressBound(in.size()));
    z.resize(ZSTD_compress(z.data(), z.size(), in.data(), in.size(), 3));
    return z;
}

inline std::vector<std::byte> u32_bytes(const std::vector<std::uint32_t>& v) {
    std::vector<std::byte> out(4 * v.size());
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

inline std::vector<std::byte> u16_bytes(const std::vector<std::uint32_t>& v) {
    std::vector<std::byte> out;
    for (const std::uint32_t i : v) {
        out.push_back(std::byte(i & 0xFF));
        out.push_back(std::byte(i >> 8));
    }
    return out;
}

// Vertex bytes as stored under a packing (meshopt before zstd, as decoding
// undoes zstd first).
inline std::vector<std::byte> pack_vertices(const std::vector<std::byte>& raw, std::size_t stride, Packing p) {
    std::vector<std::byte> b = raw;
    if (p == Packing::Meshopt || p == Packing::Both) b = encode_meshopt_vertices(raw, stride);
    if (p == Packing::Zstd || p == Packing::Both) b = zstd_bytes(b);
    return b;
}
inline std::vector<std::byte> pack_indices(const std::vector<std::uint32_t>& indices, std::size_t size, Packing p) {
    std::vector<std::byte> b = size == 2 ? u16_bytes(indices) : u32_bytes(indices);
    if (p == Packing::Meshopt || p == Packing::Both) b = encode_meshopt_indices(indices);
    if (p == Packing::Zstd || p == Packing::Both) b = zstd_bytes(b);
    return b;
}

inline Kv3Tree kv_buffer(std::int64_t block, std::int64_t count, std::int64_t size, Packing p,
                          const std::vector<FieldIn>& fields = {}) {
    Kv3TreeObject o{{"m_nBlockIndex", kv_i(block)},
                {"m_nElementCount", kv_i(count)},
                {"m_nElementSizeInBytes", kv_i(size)},
                {"m_bMeshoptCompressed", Kv3Tree(p == Packing::Meshopt || p == Packing::Both)},
                {"m_bCompressedZSTD", Kv3Tree(p == Packing::Zstd || p == Packing::Both)}};
    if (!fields.empty()) {
        Kv3TreeArray a;
        for (const FieldIn& f : fields) a.push_back(kv_field(f));
        o.push_back({"m_inputLayoutFields", Kv3Tree(std::move(a))});
    }
    return Kv3Tree(std::move(o));
}

struct DrawCallIn {
    std::string material = "materials/a.vmat";
    std::int64_t base = 0, vertex_count = 0, start = 0, index_count = 0;
    std::vector<std::int64_t> vertex_buffers{0};
    std::int64_t index_buffer = 0;
    std::optional<std::string> primitive;
    std::vector<float> tint;
    std::optional<double> alpha;
};

inline Kv3Tree kv_draw_call(const DrawCallIn& d) {
    Kv3TreeArray vbs;
    for (const std::int64_t v : d.vertex_buffers) vbs.push_back(Kv3Tree(Kv3TreeObject{{"m_hBuffer", kv_i(v)}}));
    Kv3TreeObject o{{"m_material", kv_s(d.material)},
                {"m_nBaseVertex", kv_i(d.base)},
                {"m_nVertexCount", kv_i(d.vertex_count)},
                {"m_nStartIndex", kv_i(d.start)},
                {"m_nIndexCount", kv_i(d.index_count)},
                {"m_vertexBuffers", Kv3Tree(std::move(vbs))},
                {"m_indexBuffer", Kv3Tree(Kv3TreeObject{{"m_hBuffer", kv_i(d.index_buffer)}})}};
    if (d.primitive) o.push_back({"m_nPrimitiveType", kv_s(*d.primitive)});
    if (!d.tint.empty()) {
        Kv3TreeArray t;
        for (const float f : d.tint) t.push_back(Kv3Tree(double{f}));
        o.push_back({"m_vTintColor", Kv3Tree(std::move(t))});
    }
    if (d.alpha) o.push_back({"m_flAlpha", Kv3Tree(*d.alpha)});
    return Kv3Tree(std::move(o));
}

// Mesh data: one scene object per entry, with its box and draw calls.
struct SceneObjectIn {
    std::array<float, 3> min{0, 0, 0}, max{1, 1, 1};
    std::vector<DrawCallIn> draws;
};
inline Kv3Tree kv_mesh_data(const std::vector<SceneObjectIn>& objects) {
    Kv3TreeArray sos;
    for (const SceneObjectIn& so : objects) {
        Kv3TreeArray draws;
        for (const DrawCallIn& d : so.draws) draws.push_back(kv_draw_call(d));
        sos.push_back(Kv3Tree(Kv3TreeObject{{"m_vMinBounds", kv_f3(so.min[0], so.min[1], so.min[2])},
                                         {"m_vMaxBounds", kv_f3(so.max[0], so.max[1], so.max[2])},
                                         {"m_drawCalls", Kv3Tree(std::move(draws))}}));
    }
    return Kv3Tree(Kv3TreeObject{{"m_sceneObjects", Kv3Tree(std::move(sos))}});
}

// A vertex buffer of one mesh before packing.
struct VertexBufferIn {
    std::uint32_t count = 0, stride = 0;
    std::vector<FieldIn> fields;
    std::vector<std::byte> bytes;
};
struct IndexBufferIn {
    std::vector<std::uint32_t> indices;
    std::uint32_t size = 2;
};
struct MeshIn {
    std::vector<VertexBufferIn> vertex;
    std::vector<IndexBufferIn> index;
    std::vector<SceneObjectIn> objects;
};

struct ModelIn {
    std::vector<MeshIn> meshes;
    Packing packing = Packing::Plain;
    bool vbib = false;  // the buffers in one VBIB block per mesh (packing: plain, zstd with the hint, meshopt)
    std::optional<Kv3Tree> data;  // the DATA block; none writes no DATA block
    std::optional<Kv3Tree> phys;  // the PHYS block; none writes no PHYS block
};

inline std::vector<std::byte> write_model(const ModelIn& m) {
    std::vector<ResourceBlockIn> blocks;
    blocks.push_back({"CTRL", {}});  // written last, when the block numbers are known
    if (m.data) blocks.push_back({"DATA", write_kv3(*m.data)});
    if (m.phys) blocks.push_back({"PHYS", write_kv3(*m.phys)});
    Kv3TreeArray meshes;
    for (const MeshIn& mesh : m.meshes) {
        const auto mdat = static_cast<std::int64_t>(blocks.size());
        blocks.push_back({"MDAT", write_kv3(kv_mesh_data(mesh.objects))});
        Kv3TreeObject entry{{"m_nDataBlock", kv_i(mdat)}};
        if (m.vbib) {
            std::vector<VbibBufferIn> vin, iin;
            const bool meshopt = m.packing == Packing::Meshopt || m.packing == Packing::Both;
            const bool zstd = m.packing == Packing::Zstd || m.packing == Packing::Both;
            const std::uint32_t flags = zstd ? (meshopt ? 1u << 27 : 3u << 26) : 0;
            for (const VertexBufferIn& v : mesh.vertex) {
                VbibBufferIn b{v.count, v.stride | flags, {}, pack_vertices(v.bytes, v.stride, m.packing)};
                for (const FieldIn& f : v.fields)
                    b.layout.push_back({f.semantic, static_cast<std::int32_t>(f.index), f.format, f.offset});
                vin.push_back(std::move(b));
            }
            for (const IndexBufferIn& i : mesh.index)
                iin.push_back({static_cast<std::uint32_t>(i.indices.size()), i.size | flags, {},
                               pack_indices(i.indices, i.size, m.packing)});
            entry.push_back({"m_nVBIBBlock", kv_i(static_cast<std::int64_t>(blocks.size()))});
            blocks.push_back({"VBIB", write_vbib_block(vin, iin)});
        } else {
            Kv3TreeArray vbs, ibs;
            for (const VertexBufferIn& v : mesh.vertex) {
                vbs.push_back(kv_buffer(static_cast<std::int64_t>(blocks.size()), v.count, v.stride, m.packing, v.fields));
                blocks.push_back({"MBUF", pack_vertices(v.bytes, v.stride, m.packing)});
            }
            for (const IndexBufferIn& i : mesh.index) {
                ibs.push_back(kv_buffer(static_cast<std::int64_t>(blocks.size()),
                                        static_cast<std::int64_t>(i.indices.size()), i.size, m.packing));
                blocks.push_back({"MBUF", pack_indices(i.indices, i.size, m.packing)});
            }
            entry.push_back({"m_vertexBuffers", Kv3Tree(std::move(vbs))});
            entry.push_back({"m_indexBuffers", Kv3Tree(std::move(ibs))});
        }
        meshes.push_back(Kv3Tree(std::move(entry)));
    }
    blocks[0].bytes = write_kv3(Kv3Tree(Kv3TreeObject{{"embedded_meshes", Kv3Tree(std::move(meshes))}}));
    return write_resource(blocks);
}

// Vertices of 32 bytes: POSITION (6) at 0, NORMAL compressed (28) at 12,
// TEXCOORD (16) at 16, then four bytes of padding and four of TEXCOORD 1
// as halves (34) at 28 (lightmap coordinates of a second TEXCOORD).
inline VertexBufferIn grid_vertices(std::uint32_t count, float scale = 1.0f) {
    VertexBufferIn v{count, 32,
                     {{"POSITION", 0, 6, 0}, {"NORMAL", 0, 28, 12}, {"TEXCOORD", 0, 16, 16}, {"TEXCOORD", 4, 34, 28}},
                     std::vector<std::byte>(std::size_t{count} * 32)};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::byte* p = v.bytes.data() + std::size_t{i} * 32;
        const float pos[3] = {scale * static_cast<float>(i % 7), scale * static_cast<float>(i / 7),
                              static_cast<float>(i % 3)};
        std::memcpy(p, pos, 12);
        const std::uint8_t nt[4] = {192, 192, 255, static_cast<std::uint8_t>(i % 2 ? 63 : 192)};
        std::memcpy(p + 12, nt, 4);
        const float uv[2] = {static_cast<float>(i) / 8.0f, 0.5f};
        std::memcpy(p + 16, uv, 8);
        const std::uint16_t lm[2] = {0x3800, 0x3400};  // 0.5, 0.25
        std::memcpy(p + 28, lm, 4);
    }
    return v;
}

}  // namespace zemt::bake::source2::test
