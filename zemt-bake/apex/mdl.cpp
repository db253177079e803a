#include "zemt-bake/apex/mdl.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/archive/oodle.hpp"

namespace zemt::bake::apex {

namespace {

std::string guid_text(std::uint64_t guid) { return fmt::format("0x{:016x}", guid); }

struct GroupRecord {
    std::int32_t offset = 0;
    std::int32_t stored = 0;
    std::int32_t unpacked = 0;
    std::uint8_t compression = 0;
    std::uint64_t span() const { return std::uint64_t(compression == 0 ? unpacked : stored); }
};

platform::Result<std::vector<ModelMeshSlot>> read_mesh_list(const LabelledView& s) {
    ZEMT_TRY(std::uint16_t parts, s.u16(154));
    ZEMT_TRY(std::uint16_t parts_at, s.u16(156));
    const std::uint64_t table = packed_offset(parts_at);
    std::vector<ModelMeshSlot> out;
    for (std::uint64_t b = 0; b < parts; ++b) {
        const std::uint64_t part = table + 16 * b;
        ZEMT_TRY(std::uint16_t model_at, s.u16(part + 2));
        ZEMT_TRY(std::int32_t models, s.i32(part + 8));
        if (models <= 0) continue;
        const std::uint64_t model = part + packed_offset(model_at);
        ZEMT_TRY(std::uint16_t mesh_count, s.u16(model + 4));
        ZEMT_TRY(std::uint16_t meshes_at, s.u16(model + 8));
        const std::uint64_t meshes = model + packed_offset(meshes_at);
        for (std::uint64_t m = 0; m < mesh_count; ++m) {
            ModelMeshSlot slot;
            ZEMT_TRY(slot.material_slot, s.u16(meshes + 20 * m));
            ZEMT_TRY(slot.mesh_slot, s.u16(meshes + 20 * m + 2));
            out.push_back(slot);
        }
    }
    return out;
}

platform::Result<ModelMesh> decode_mesh(const LabelledView& g, std::uint64_t header, const ModelMeshSlot& slot,
                                        std::uint64_t flags) {
    ZEMT_TRY(VertexLayout layout, vertex_layout(flags));
    ZEMT_TRY(std::uint32_t vertex_count, g.u32(header + 8));
    ZEMT_TRY(std::uint16_t stride, g.u16(header + 12));
    if (layout.stride != stride)
        return platform::failf("vertex flags {:#x} lay out {} B and the mesh says {}", flags, layout.stride, stride);
    ZEMT_TRY(std::uint32_t index_at, g.u32(header + 16));
    ZEMT_TRY(std::uint32_t index_word, g.u32(header + 20));
    ZEMT_TRY(std::uint32_t vertex_at, g.u32(header + 24));

    ModelMesh mesh;
    mesh.material_slot = slot.material_slot;
    ZEMT_TRY(std::span<const std::byte> vbytes, g.slice(header + 24 + vertex_at, std::uint64_t(stride) * vertex_count));
    mesh.vertices.reserve(vertex_count);
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        const LabelledView one(vbytes.subspan(std::size_t(v * stride), stride), "a vertex");
        IrVertex out;
        if (layout.position_format == 1) {
            ZEMT_TRY(out.position, one.vec3(0));
        } else {
            ZEMT_TRY(std::uint64_t p, one.u64(0));
            out.position = unpack_position(p);
        }
        ZEMT_TRY(std::uint32_t n, one.u32(layout.normal_at));
        out.normal = unpack_normal(n);
        if (layout.uv_at) {
            ZEMT_TRY(out.uv[0], one.f32(*layout.uv_at));
            ZEMT_TRY(out.uv[1], one.f32(*layout.uv_at + 4));
        }
        if (layout.color_at) {
            ZEMT_TRY(std::uint8_t alpha, one.u8(*layout.color_at + 3));
            out.color[3] = alpha;
        }
        out.alpha_cut = 0;
        mesh.vertices.push_back(out);
    }
    const std::uint64_t index_count = index_word & 0x0FFFFFFFu;
    ZEMT_TRY(std::span<const std::byte> ibytes, g.slice(header + 16 + index_at, 2 * index_count));
    const std::uint64_t whole = index_count / 3 * 3;
    mesh.indices.reserve(std::size_t(whole));
    for (std::uint64_t i = 0; i < whole; ++i) {
        const std::uint32_t index =
            std::uint32_t(ibytes[std::size_t(2 * i)]) | std::uint32_t(ibytes[std::size_t(2 * i + 1)]) << 8;
        if (index >= vertex_count) return platform::failf("an index past the mesh's {} vertices", vertex_count);
        mesh.indices.push_back(index);
    }
    return mesh;
}

}  // namespace

platform::Result<VertexLayout> vertex_layout(std::uint64_t flags) {
    VertexLayout l;
    l.position_format = std::uint32_t(flags & 3);
    std::uint32_t at = 0;
    if (l.position_format == 1)
        at = 12;
    else if (l.position_format == 2)
        at = 8;
    else
        return platform::failf("vertex position format {}", l.position_format);
    if (flags & 0x5000) at += 8;
    if ((flags & 0x300) != 0x200) return platform::failf("a vertex without a packed normal (flags {:#x})", flags);
    l.normal_at = at;
    at += 4;
    if (flags & 0x10) {
        l.color_at = at;
        at += 4;
    }
    for (unsigned i = 0; i < 10; ++i) {
        const std::uint32_t field = std::uint32_t(flags >> (24 + 4 * i)) & 0xF;
        if (field == 0) continue;
        if (field != 2) return platform::failf("texture coordinate format {}", field);
        if (!l.uv_at) l.uv_at = at;
        at += 8;
    }
    l.stride = at;
    return l;
}

Vec3f unpack_normal(std::uint32_t v) {
    const float a = float(int((v >> 10) & 0x1FF) - 256);
    const float b = float(int((v >> 19) & 0x1FF) - 256);
    const float s = 1.0f / std::sqrt(a * a + b * b + 65025.0f);
    float major = 255.0f * s;
    if (v & (1u << 28)) major = -major;
    switch ((v >> 29) & 3) {
        case 0: return {major, b * s, a * s};
        case 1: return {a * s, major, b * s};
        case 2: return {b * s, a * s, major};
        default: return {a * s, b * s, major};
    }
}

Vec3f unpack_position(std::uint64_t v) {
    return {float(v & 0x1FFFFF) / 1024.0f - 1024.0f, float((v >> 21) & 0x1FFFFF) / 1024.0f - 1024.0f,
            float(v >> 42) / 1024.0f - 2048.0f};
}

std::vector<ModelLod> apex_value_records(std::span<const float> distances) {
    std::vector<ModelLod> out;
    out.reserve(distances.size());
    for (float d : distances) out.push_back(ModelLod{d, {}});
    return out;
}

platform::Status decode_vertex_group(std::span<const std::byte> group, std::span<const ModelMeshSlot> meshes,
                                     std::vector<ModelLod>& lods) {
    const LabelledView g(group, "the vertex group");
    ZEMT_TRY(std::uint8_t level_count, g.u8(1));
    ZEMT_TRY(std::uint8_t mask, g.u8(3));
    ZEMT_TRY(std::uint32_t table_at, g.u32(4));
    const std::uint64_t table = 4 + std::uint64_t(table_at);
    std::size_t lod = 0;
    for (std::uint64_t i = 0; i < level_count; ++i, ++lod) {
        while (lod < lods.size() && lod < 8 && !(mask & (1u << lod))) ++lod;
        if (lod >= lods.size() || lod >= 8) return {};
        const std::uint64_t entry = table + 8 * i;
        ZEMT_TRY(std::uint8_t mesh_count, g.u8(entry));
        ZEMT_TRY(std::uint32_t headers_at, g.u32(entry + 4));
        const std::uint64_t headers = entry + 4 + headers_at;
        for (const ModelMeshSlot& slot : meshes) {
            if (slot.mesh_slot >= mesh_count)
                return platform::failf("a mesh names slot {} of a level with {}", slot.mesh_slot, mesh_count);
            const std::uint64_t header = headers + 48ull * slot.mesh_slot;
            ZEMT_TRY(std::uint64_t flags, g.u64(header));
            if (flags == 0) continue;
            ZEMT_TRY(ModelMesh mesh, decode_mesh(g, header, slot, flags));
            lods[lod].meshes.push_back(std::move(mesh));
        }
    }
    return {};
}

platform::Result<ApexModel> read_model_asset(ApexVfs& vfs, const Rpak& pak, const RpakAsset& asset) {
    if (asset.type != kModelType)
        return platform::failf("asset {} is a {}, not a model", guid_text(asset.guid), asset_type_text(asset));
    if (asset.version != 20) return platform::failf("mdl_ v{}, this build reads v20", asset.version);
    ZEMT_TRY(RpakBytes header_bytes, rpak_read_at(pak, asset.header, 96));
    const LabelledView header(header_bytes.bytes(), "the model header");
    ZEMT_TRY(std::uint32_t studio_page, header.u32(0));
    ZEMT_TRY(std::uint32_t studio_offset, header.u32(4));
    ZEMT_TRY(std::uint32_t name_page, header.u32(8));
    ZEMT_TRY(std::uint32_t name_offset, header.u32(12));
    ZEMT_TRY(std::uint32_t vertex_page, header.u32(24));
    ZEMT_TRY(std::uint32_t vertex_offset, header.u32(28));

    ApexModel model;
    const PagePointer name_at{name_page, name_offset};
    if (!name_at.is_null()) {
        ZEMT_TRY(model.name, rpak_read_cstr(pak, name_at));
    } else {
        model.name = guid_text(asset.guid);
    }

    auto body = [&]() -> platform::Status {
        if (asset.data.is_null()) return platform::fail("the model has no CPU data");
        ZEMT_TRY(RpakBytes cpu_bytes, rpak_read_at(pak, asset.data, 16));
        const LabelledView cpu(cpu_bytes.bytes(), "the model's CPU data");
        ZEMT_TRY(std::uint32_t studio_size, cpu.u32(12));
        if (studio_size < kMinStudioSize || studio_size > kMaxStudioSize)
            return platform::failf("a studio header of {} B", studio_size);
        ZEMT_TRY(RpakBytes studio_bytes, rpak_read_at(pak, PagePointer{studio_page, studio_offset}, studio_size));
        const LabelledView s(studio_bytes.bytes(), "the studio header");

        ZEMT_TRY(std::uint16_t source_at, s.u16(216));
        const std::uint64_t source = packed_offset(source_at);
        if (source != 0 && source != 244)
            return platform::failf("a studio header of a layout this build does not know (source name at {:#x})", source);

        ZEMT_TRY(std::uint16_t material_count, s.u16(144));
        ZEMT_TRY(std::uint16_t materials_at, s.u16(146));
        ZEMT_TRY(model.materials, read_u64_array(s, packed_offset(materials_at), material_count));

        ZEMT_TRY(std::vector<ModelMeshSlot> meshes, read_mesh_list(s));

        ZEMT_TRY(std::uint16_t lods_at, s.u16(200));
        ZEMT_TRY(std::uint16_t lod_count, s.u16(202));
        std::vector<float> distances;
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(lod_count, kMaxModelLods); ++i) {
            ZEMT_TRY(float d, s.f32(packed_offset(lods_at) + 200 + 4 * i));
            distances.push_back(d);
        }
        model.lods = apex_value_records(distances);

        ZEMT_TRY(std::uint16_t groups_at, s.u16(196));
        ZEMT_TRY(std::uint16_t group_count, s.u16(198));
        std::vector<GroupRecord> groups;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < group_count; ++i) {
            const std::uint64_t at = packed_offset(groups_at) + 196 + 16 * i;
            GroupRecord g;
            ZEMT_TRY(g.offset, s.i32(at));
            ZEMT_TRY(g.stored, s.i32(at + 4));
            ZEMT_TRY(g.unpacked, s.i32(at + 8));
            ZEMT_TRY(g.compression, s.u8(at + 12));
            if (g.offset < 0 || g.stored < 0 || g.unpacked < 0)
                return platform::failf("vertex group {} has a negative size", i);
            total = std::max(total, platform::sat_add(std::uint64_t(g.offset), g.span()));
            groups.push_back(g);
        }
        if (total > kMaxVertexGroupBytes) return platform::failf("{} B of vertex groups", total);

        std::vector<std::byte> data;
        if (total > 0) {
            const PagePointer in_pak{vertex_page, vertex_offset};
            if (asset.starpak_offset >= 0) {
                ZEMT_TRY(data, read_streamed(vfs, pak, asset.starpak_offset, total));
            } else if (!in_pak.is_null()) {
                ZEMT_TRY(RpakBytes read, rpak_read_at(pak, in_pak, total));
                data = std::move(read).to_owned();
            } else {
                return platform::fail("the model's vertex data is in neither its pak nor a streaming file");
            }
        }
        for (std::size_t i = 0; i < groups.size(); ++i) {
            const GroupRecord& g = groups[i];
            const std::uint64_t begin = std::uint64_t(g.offset);
            const std::uint64_t span = g.span();
            if (begin > data.size() || span > data.size() - begin)
                return platform::failf("vertex group {} runs past the streamed data", i);
            const std::span<const std::byte> stored(data.data() + begin, std::size_t(span));
            std::vector<std::byte> unpacked;
            std::span<const std::byte> bytes;
            if (g.compression == 0) {
                bytes = stored;
            } else if (g.compression == 3) {
                // The unpacked size comes from the file: checked before the buffer.
                if (std::uint64_t(g.unpacked) > kMaxVertexGroupBytes)
                    return platform::failf("{} B of vertex groups", g.unpacked);
                auto out = oodle_decompress_to_vec(stored, std::uint64_t(g.unpacked));
                if (!out) return platform::fail(std::move(out).error().context(fmt::format("decompress vertex group {}", i)));
                unpacked = std::move(*out);
                bytes = unpacked;
            } else {
                return platform::failf("vertex group {} is compressed with type {}, which this build does not read", i,
                                       g.compression);
            }
            if (auto st = decode_vertex_group(bytes, meshes, model.lods); !st)
                return platform::fail(std::move(st).error().context(fmt::format("vertex group {}", i)));
        }

        ZEMT_TRY(std::uint16_t collision_at, s.u16(230));
        const std::uint64_t collision = packed_offset(collision_at);
        if (collision != 0) {
            const std::span<const std::byte> rest =
                collision < s.size() ? s.bytes().subspan(std::size_t(collision)) : std::span<const std::byte>();
            auto c = read_collision_model(rest);
            if (!c) return platform::fail(std::move(c).error().context("collision"));
            model.collision = std::move(*c);
        }
        ZEMT_TRY(std::uint16_t surface_at, s.u16(166));
        if (surface_at != 0) model.surface = s.cstring(packed_offset(surface_at));
        ZEMT_TRY(model.mass, s.f32(44));
        return {};
    };
    if (auto st = body(); !st) return platform::fail(std::move(st).error().context(model.name));
    return model;
}

}  // namespace zemt::bake::apex
