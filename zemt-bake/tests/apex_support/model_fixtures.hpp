#pragma once
// Model assets written from the mdl_ layout for the apex tests, the fuzz
// seeds and the benchmarks: vertex groups (level entries, mesh headers,
// vertices and indices), the studio data with its tables, and paks whose
// vertex data lies in a page or in a streaming file, groups stored or
// Oodle-packed.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex::fixture {

// Vertex flags: f32 positions, the packed normal, a colour, one uv set.
inline constexpr std::uint64_t kFlagsPosNormalColorUv = 0x1 | 0x200 | 0x10 | (std::uint64_t(2) << 24);
inline constexpr std::uint64_t kFlagsPosNormal = 0x1 | 0x200;

struct VertexSpec {
    std::array<float, 3> position{};
    std::uint32_t normal = 0;
    std::array<std::uint8_t, 4> color{1, 2, 3, 200};
    std::array<float, 2> uv{};
};

// One vertex in the layout of `flags` (positions as f32 or packed u64).
inline Bytes vertex_bytes(std::uint64_t flags, const VertexSpec& v, std::uint64_t packed_position = 0) {
    Bytes b;
    if ((flags & 3) == 1) {
        append_f32s(b, {v.position[0], v.position[1], v.position[2]});
    } else {
        append_u32(b, std::uint32_t(packed_position));
        append_u32(b, std::uint32_t(packed_position >> 32));
    }
    if (flags & 0x5000) b.resize(b.size() + 8, std::byte{0x99});
    append_u32(b, v.normal);
    if (flags & 0x10)
        for (std::uint8_t c : v.color) b.push_back(std::byte{c});
    bool first = true;
    for (unsigned i = 0; i < 10; ++i)
        if (((flags >> (24 + 4 * i)) & 0xF) == 2) {
            if (first)
                append_f32s(b, {v.uv[0], v.uv[1]});
            else
                append_f32s(b, {-1.0f, -1.0f});
            first = false;
        }
    return b;
}

struct MeshDataSpec {
    std::uint64_t flags = kFlagsPosNormalColorUv;
    std::vector<VertexSpec> vertices;
    std::vector<std::uint16_t> indices;
    std::optional<std::uint16_t> stride;        // the header's; the layout's by default
    std::optional<std::uint32_t> index_count;   // the header's; the list's length by default
    Bytes raw_vertices;                         // used instead of `vertices` when not empty
    std::uint32_t raw_vertex_count = 0;
};

// A vertex group: `levels` entries (each a list of mesh headers by slot)
// with the level mask.
inline Bytes vertex_group(const std::vector<std::vector<MeshDataSpec>>& levels, std::uint8_t mask) {
    Bytes b(8, std::byte{0});
    b[1] = std::byte(levels.size());
    b[3] = std::byte{mask};
    put_u32(b, 4, 4);  // the level table at 8
    const std::size_t entries = b.size();
    b.resize(entries + 8 * levels.size());
    std::vector<std::size_t> header_at;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const std::size_t e = entries + 8 * l;
        b[e] = std::byte(levels[l].size());
        put_u32(b, e + 4, std::uint32_t(b.size() - (e + 4)));
        for (std::size_t m = 0; m < levels[l].size(); ++m) {
            header_at.push_back(b.size());
            b.resize(b.size() + 48, std::byte{0});
        }
    }
    std::size_t k = 0;
    for (const auto& level : levels)
        for (const MeshDataSpec& m : level) {
            const std::size_t h = header_at[k++];
            put_u64(b, h, m.flags);
            if (m.flags == 0) {
                put_u32(b, h + 8, 0xFFFFFFFF);  // garbage a skipped header may hold
                put_u32(b, h + 24, 0xFFFFFFF0);
                continue;
            }
            Bytes verts = m.raw_vertices;
            std::uint32_t count = m.raw_vertex_count;
            if (verts.empty()) {
                for (const VertexSpec& v : m.vertices) {
                    Bytes one = vertex_bytes(m.flags, v);
                    verts.insert(verts.end(), one.begin(), one.end());
                }
                count = std::uint32_t(m.vertices.size());
            }
            const std::uint16_t stride =
                m.stride ? *m.stride : std::uint16_t(count ? verts.size() / count : vertex_layout(m.flags)->stride);
            put_u32(b, h + 8, count);
            put_u16(b, h + 12, stride);
            put_u32(b, h + 24, std::uint32_t(b.size() - (h + 24)));
            b.insert(b.end(), verts.begin(), verts.end());
            put_u32(b, h + 16, std::uint32_t(b.size() - (h + 16)));
            put_u32(b, h + 20, m.index_count ? *m.index_count : std::uint32_t(m.indices.size()));
            for (std::uint16_t i : m.indices) {
                b.push_back(std::byte(i & 0xFF));
                b.push_back(std::byte(i >> 8));
            }
        }
    return b;
}

struct GroupSpec {
    Bytes bytes;           // the unpacked group
    bool packed = false;   // Oodle (compression 3)
    std::optional<std::uint8_t> compression;
    std::optional<std::int32_t> offset, stored, unpacked;  // overrides of the record
};

struct StudioSpec {
    std::vector<std::uint64_t> materials;
    // Body parts: each a list of models, each a list of (material, mesh slot).
    std::vector<std::vector<std::vector<std::pair<std::uint16_t, std::uint16_t>>>> body_parts;
    std::vector<float> lods;
    std::optional<std::uint16_t> lod_count;
    std::string surface;
    float mass = 0.0f;
    Bytes collision;
    std::uint16_t source_name = 0;  // the raw packed value at 216
    std::uint32_t size_override = 0;  // the CPU data's studio size
};

// The studio data; `groups` are the vertex group records.
inline Bytes studio_data(const StudioSpec& s, const std::vector<std::array<std::int32_t, 3>>& groups,
                         const std::vector<std::uint8_t>& compression) {
    Bytes b(244, std::byte{0});
    put_u32(b, 44, std::bit_cast<std::uint32_t>(s.mass));
    put_u16(b, 216, s.source_name);
    auto align = [&] { b.resize((b.size() + 3) / 4 * 4, std::byte{0}); };
    auto here = [&] { return std::uint16_t(b.size()); };  // even: an unshifted packed offset
    put_u16(b, 144, std::uint16_t(s.materials.size()));
    put_u16(b, 146, here());
    for (std::uint64_t g : s.materials) {
        const std::size_t at = b.size();
        b.resize(at + 8);
        put_u64(b, at, g);
    }
    put_u16(b, 154, std::uint16_t(s.body_parts.size()));
    put_u16(b, 156, here());
    const std::size_t parts_at = b.size();
    b.resize(parts_at + 16 * s.body_parts.size(), std::byte{0});
    for (std::size_t p = 0; p < s.body_parts.size(); ++p) {
        const std::size_t part = parts_at + 16 * p;
        put_u32(b, part + 8, std::uint32_t(s.body_parts[p].size()));
        put_u16(b, part + 2, std::uint16_t(b.size() - part));
        const std::size_t models_at = b.size();
        b.resize(models_at + 16 * s.body_parts[p].size(), std::byte{0});
        for (std::size_t m = 0; m < s.body_parts[p].size(); ++m) {
            const std::size_t model = models_at + 16 * m;
            put_u16(b, model + 4, std::uint16_t(s.body_parts[p][m].size()));
            put_u16(b, model + 8, std::uint16_t(b.size() - model));
            for (const auto& [material, slot] : s.body_parts[p][m]) {
                const std::size_t at = b.size();
                b.resize(at + 20, std::byte{0x11});
                put_u16(b, at, material);
                put_u16(b, at + 2, slot);
            }
        }
    }
    align();
    put_u16(b, 202, s.lod_count ? *s.lod_count : std::uint16_t(s.lods.size()));
    put_u16(b, 200, std::uint16_t(b.size() - 200));
    for (float d : s.lods) append_u32(b, std::bit_cast<std::uint32_t>(d));
    put_u16(b, 198, std::uint16_t(groups.size()));
    put_u16(b, 196, std::uint16_t(b.size() - 196));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t at = b.size();
        b.resize(at + 16, std::byte{0x22});
        put_u32(b, at, std::uint32_t(groups[g][0]));
        put_u32(b, at + 4, std::uint32_t(groups[g][1]));
        put_u32(b, at + 8, std::uint32_t(groups[g][2]));
        b[at + 12] = std::byte{compression[g]};
    }
    if (!s.surface.empty()) {
        put_u16(b, 166, here());
        Bytes t = text(s.surface);
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(std::byte{0});
    }
    align();
    if (!s.collision.empty()) {
        put_u16(b, 230, here());
        b.insert(b.end(), s.collision.begin(), s.collision.end());
    }
    return b;
}

struct ModelAssetSpec {
    std::uint64_t guid = 0;
    std::string name = "mdl/a.rmdl";
    bool null_name = false;
    StudioSpec studio;
    std::vector<GroupSpec> groups;
    enum class Where { Page, Starpak, Nowhere } where = Where::Starpak;
    bool no_cpu_data = false;
    std::uint8_t version = 20;
    std::uint32_t type = kModelType;
};

struct ModelPak {
    platform::testutil::TempDir dir;
    PakSpec spec;
    std::uint32_t headers = 0, data = 0, vertex = 0;
    Bytes starpak;
    BodyForm form = BodyForm::Raw;
    ModelPak() {
        headers = spec.add_page({});
        data = spec.add_page({});
        vertex = spec.add_page({});
        spec.starpak_names = {"mdl.starpak"};
    }
    void add(const ModelAssetSpec& m) {
        // The vertex data: each group's span one after the other.
        Bytes vdata;
        std::vector<std::array<std::int32_t, 3>> records;
        std::vector<std::uint8_t> compression;
        for (const GroupSpec& g : m.groups) {
            Bytes stored = g.packed ? kraken_spans(g.bytes, 0x40000) : g.bytes;
            std::array<std::int32_t, 3> r{std::int32_t(vdata.size()), std::int32_t(stored.size()),
                                          std::int32_t(g.bytes.size())};
            if (g.offset) r[0] = *g.offset;
            if (g.stored) r[1] = *g.stored;
            if (g.unpacked) r[2] = *g.unpacked;
            records.push_back(r);
            compression.push_back(g.compression ? *g.compression : std::uint8_t(g.packed ? 3 : 0));
            vdata.insert(vdata.end(), stored.begin(), stored.end());
        }
        const Bytes studio = studio_data(m.studio, records, compression);
        AssetSpec a;
        a.guid = m.guid;
        a.type = m.type;
        a.version = m.version;
        PagePointer name_at;
        if (!m.null_name) {
            Bytes n = text(m.name);
            n.push_back(std::byte{0});
            name_at = spec.append(headers, n);
        }
        const PagePointer studio_at = spec.append(data, studio);
        Bytes cpu(16, std::byte{0});
        put_u32(cpu, 12, m.studio.size_override ? m.studio.size_override : std::uint32_t(studio.size()));
        if (!m.no_cpu_data) a.data = spec.append(data, cpu);
        PagePointer vertex_at;
        if (m.where == ModelAssetSpec::Where::Page) vertex_at = spec.append(vertex, vdata);
        if (m.where == ModelAssetSpec::Where::Starpak) {
            a.starpak_offset = std::int64_t(starpak.size());
            starpak.insert(starpak.end(), vdata.begin(), vdata.end());
            starpak.resize((starpak.size() + 4095) / 4096 * 4096, std::byte{0});
        }
        Bytes h(96, std::byte{0xAB});
        put_u32(h, 0, studio_at.page);
        put_u32(h, 4, studio_at.offset);
        put_u32(h, 8, name_at.page);
        put_u32(h, 12, name_at.offset);
        put_u32(h, 24, vertex_at.page);
        put_u32(h, 28, vertex_at.offset);
        a.header = spec.append(headers, h);
        spec.assets.push_back(a);
    }
    std::unique_ptr<ApexVfs> open(std::uint64_t limit = 64ull << 20) {
        std::sort(spec.assets.begin(), spec.assets.end(),
                  [](const AssetSpec& a, const AssetSpec& b) { return a.guid < b.guid; });
        write_file(dir / "mdl.rpak", rpak_file(spec, {form}));
        write_file(dir / "mdl.starpak", starpak);
        std::vector<Rpak> paks;
        paks.push_back(open_rpak(dir / "mdl.rpak", limit).value());
        return std::make_unique<ApexVfs>(dir.path(), "m", std::move(paks), limit);
    }
};

// A small model: one body part of one model with two meshes (material
// slots 0 and 1, mesh slots 0 and 1), two LODs, one stored and one packed
// group, a box as its collision.
inline ModelAssetSpec small_model(std::uint64_t guid, std::uint32_t seed) {
    ModelAssetSpec m;
    m.guid = guid;
    m.name = "mdl/props/model_" + std::to_string(seed) + ".rmdl";
    m.studio.materials = {0x1000 + seed, 0x2000 + seed};
    m.studio.body_parts = {{{{0, 0}, {1, 1}}}};
    m.studio.lods = {0.0f, 500.0f};
    m.studio.surface = "metal";
    m.studio.mass = 10.0f + float(seed);
    m.studio.collision = collision_model({0x1}, {box_header({0, 0, 0}, {float(seed % 5 + 1), 2, 3})});
    MeshDataSpec a;
    for (std::uint32_t i = 0; i < 4; ++i) {
        VertexSpec v;
        v.position = {float(i), float(seed), float(i * i)};
        v.normal = 0x20000000u * (i % 4) + 0x1234 * i;
        v.uv = {float(i) * 0.25f, 1.0f - float(i) * 0.25f};
        v.color[3] = std::uint8_t(i * 60);
        a.vertices.push_back(v);
    }
    a.indices = {0, 1, 2, 2, 1, 3};
    MeshDataSpec b = a;
    b.flags = kFlagsPosNormal;
    b.indices = {3, 2, 1};
    GroupSpec g0;
    g0.bytes = vertex_group({{a, b}}, 0x1);
    GroupSpec g1;
    g1.bytes = vertex_group({{b, a}}, 0x2);
    g1.packed = true;
    m.groups = {g0, g1};
    return m;
}

}  // namespace zemt::bake::apex::fixture
