#include "zemt-bake/reflex/mesh.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/reflex/fields.hpp"

namespace zemt::bake::reflex {

namespace {

using platform::sat_add;
using platform::sat_mul;

constexpr std::uint32_t kKnownMaskBits = 0xF;
constexpr std::uint32_t kKnownFormatBits = 0x3F;
constexpr std::uint32_t kSkinnedBit = 0x20;
constexpr std::uint32_t kBlockFixedField = 4;
constexpr std::uint32_t kMaxBlockKind = 3;  // validated, never kept
constexpr std::uint64_t kInverseBindBytes = 64;
constexpr std::uint64_t kBoneRecordBytes = 40;

// A fault of the reader with one context line.
platform::Error in_context(ByteFault fault, std::string line) {
    platform::Error e = fault;
    e.context(std::move(line));
    return e;
}

template <typename T>
T load(const std::byte*& p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

// One vertex of a format at p, which moves past it.
ReflexMeshVertex decode_vertex(const std::byte*& p, std::uint32_t format) {
    ReflexMeshVertex v;
    for (float& c : v.position) c = load<float>(p);
    if (format & 0x01)
        for (auto& c : v.colour) c = load<std::uint8_t>(p);
    if (format & 0x02) p += 8;
    if (format & 0x04)
        for (float& c : v.normal) c = load<float>(p);
    if (format & 0x08)
        for (float& c : v.uv) c = load<float>(p);
    if (format & 0x10) {
        std::array<float, 4> extra{};
        for (float& c : extra) c = load<float>(p);
        v.extra = extra;
    }
    if (format & 0x20) p += 20;
    return v;
}

// a b of column-major matrices.
ReflexBoneMatrix multiply(const ReflexBoneMatrix& a, const ReflexBoneMatrix& b) {
    ReflexBoneMatrix out{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r) {
            float s = 0.0f;
            for (std::size_t k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
    return out;
}

}  // namespace

std::vector<std::uint32_t> set_bit_indices(std::uint32_t mask, std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = start; i < end && i < 32; ++i)
        if (mask >> i & 1u) out.push_back(i);
    return out;
}

std::uint64_t reflex_vertex_stride(std::uint32_t format) {
    static constexpr std::uint64_t kBitBytes[6] = {4, 8, 12, 8, 16, 20};
    std::uint64_t stride = 12;
    for (std::uint32_t bit : set_bit_indices(format, 0, 6)) stride += kBitBytes[bit];
    return stride;
}

platform::Result<std::optional<ReflexMeshBlock>> read_mesh_block(ByteReader& reader, bool keep, bool& skinned) {
    const std::uint64_t start = reader.position();
    auto vertex_count = reader.read_u32();
    if (!vertex_count) return std::unexpected(in_context(vertex_count.error(), fmt::format("mesh block at {}", start)));
    ZEMT_TRY(const std::uint32_t index_count, reader.read_u32());
    ZEMT_TRY(const std::uint32_t format, reader.read_u32());
    ZEMT_TRY(const std::uint32_t fixed, reader.read_u32());
    if (fixed != kBlockFixedField)
        return platform::failf("mesh block at {} has {} where 4 was expected", start, fixed);
    if (format & ~kKnownFormatBits)
        return std::unexpected(platform::Error::format("vertex format {:#x} has unknown attribute bits", format)
                                   .context(fmt::format("mesh block at {}", start)));
    if (format & kSkinnedBit) skinned = true;
    const std::uint64_t left = reader.remaining();
    const std::uint64_t stride = reflex_vertex_stride(format);
    const std::uint64_t vertex_bytes = sat_mul(*vertex_count, stride), index_bytes = sat_mul(index_count, 2);
    if (vertex_bytes > left) return platform::failf("mesh block at {} claims {} vertices", start, *vertex_count);
    if (index_bytes > left - vertex_bytes) return platform::failf("mesh block at {} claims {} indices", start, index_count);
    if (!keep) {
        ZEMT_TRY_VOID(reader.skip_bytes(vertex_bytes + index_bytes));
        return std::optional<ReflexMeshBlock>();
    }
    ReflexMeshBlock block;
    ZEMT_TRY(const std::span<const std::byte> vertices, reader.read_bytes(vertex_bytes));
    block.vertices.reserve(*vertex_count);
    const std::byte* p = vertices.data();
    for (std::uint32_t i = 0; i < *vertex_count; ++i) block.vertices.push_back(decode_vertex(p, format));
    ZEMT_TRY(const std::span<const std::byte> indices, reader.read_bytes(index_bytes));
    block.indices.resize(index_count);
    if (index_count) std::memcpy(block.indices.data(), indices.data(), indices.size());
    return std::optional<ReflexMeshBlock>(std::move(block));
}

platform::Result<ReflexBoneMatrix> read_bone_matrix(ByteReader& reader) {
    ReflexBoneMatrix m{};
    for (float& v : m) {
        ZEMT_TRY(v, reader.read_f32());
    }
    return m;
}

platform::Result<std::vector<Vec3f>> bone_positions(std::span<const std::int32_t> parents,
                                                    std::span<const ReflexBoneMatrix> matrices) {
    const std::size_t count = std::min(parents.size(), matrices.size());
    std::vector<ReflexBoneMatrix> global(count);
    std::vector<bool> done(count, false);
    std::vector<std::size_t> chain;
    for (std::size_t b = 0; b < count; ++b) {
        if (done[b]) continue;
        // The chain from b up to a root or a bone already computed.
        chain.assign(1, b);
        for (std::size_t cur = b;;) {
            const std::int32_t parent = parents[cur];
            if (parent < 0) break;
            if (static_cast<std::uint64_t>(parent) >= count || (!done[static_cast<std::size_t>(parent)] && chain.size() >= count))
                return platform::failf("bone {} has parent {} outside the {} bone skeleton", cur, parent, count);
            if (done[static_cast<std::size_t>(parent)]) break;
            cur = static_cast<std::size_t>(parent);
            chain.push_back(cur);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::int32_t parent = parents[*it];
            global[*it] = parent < 0 ? matrices[*it] : multiply(global[static_cast<std::size_t>(parent)], matrices[*it]);
            done[*it] = true;
        }
    }
    std::vector<Vec3f> out;
    out.reserve(count);
    for (const ReflexBoneMatrix& g : global) out.push_back({g[12], g[13], g[14]});
    return out;
}

platform::Result<ReflexMesh> read_reflex_mesh(std::span<const std::byte> file) {
    if (file.size() < kMeshHeaderBytes)
        return platform::failf("mesh of {} bytes is shorter than its {} byte header", file.size(), kMeshHeaderBytes);
    const auto format = reflex_le<std::uint16_t>(file, 0), tag = reflex_le<std::uint16_t>(file, 2);
    if (format != kMeshFormat || tag != kMeshTag)
        return platform::failf("mesh header {}/{:#x} is not {}/{:#x}", format, tag, kMeshFormat, kMeshTag);

    ReflexMesh mesh;
    ByteReader r(file, 4);
    ZEMT_TRY(const std::uint32_t slot_count, r.read_u32());
    for (float& f : mesh.header_floats) {
        ZEMT_TRY(f, r.read_f32());
    }
    ZEMT_TRY(const std::uint32_t bone_count, r.read_u32());
    ZEMT_TRY(const std::uint32_t anim_count, r.read_u32());
    ZEMT_TRY(const std::uint32_t mask, r.read_u32());
    if (mask & ~kKnownMaskBits) return platform::failf("mesh block mask {:#x} has unknown bits", mask);
    if (slot_count > kMeshMaxSlots || bone_count > kMeshMaxBones || anim_count > kMeshMaxAnims)
        return platform::failf("mesh claims {} slots, {} bones, {} anims", slot_count, bone_count, anim_count);

    mesh.slot_names.reserve(slot_count);
    for (std::uint32_t s = 0; s < slot_count; ++s) {
        auto name = r.read_cstr();
        if (!name) return std::unexpected(in_context(name.error(), fmt::format("mesh slot name {}", s)));
        mesh.slot_names.push_back(std::move(*name));
    }
    // Kinds 0 to 2 are levels, in ascending kind; kind 3 blocks are read past.
    const std::vector<std::uint32_t> level_kinds = set_bit_indices(mask, 0, kMaxBlockKind);
    const std::vector<std::uint32_t> block_kinds = set_bit_indices(mask, 0, kMaxBlockKind + 1);
    mesh.lods.resize(level_kinds.size());
    for (auto& level : mesh.lods) level.reserve(slot_count);
    for (std::uint32_t s = 0; s < slot_count; ++s)
        for (std::uint32_t k : block_kinds) {
            auto block = platform::with_context(read_mesh_block(r, k != kMaxBlockKind, mesh.skinned),
                                                fmt::format("mesh slot {} block bit {}", s, k));
            if (!block) return std::unexpected(std::move(block).error());
            // Level i of kind k: the kinds below k that the mask selects.
            if (*block) mesh.lods[std::popcount(mask & ((1u << k) - 1))].push_back(std::move(**block));
        }

    std::vector<std::int32_t> parents;
    parents.reserve(bone_count);
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        auto parent = r.read_u32();
        if (!parent) return std::unexpected(in_context(parent.error(), "bone parents"));
        parents.push_back(static_cast<std::int32_t>(*parent));
    }
    std::vector<std::string> names;
    names.reserve(bone_count);
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        auto name = r.read_cstr();
        if (!name) return std::unexpected(in_context(name.error(), fmt::format("bone name {}", b)));
        names.push_back(std::move(*name));
    }
    if (auto skip = r.skip_bytes(kInverseBindBytes * bone_count); !skip)
        return std::unexpected(in_context(skip.error(), "bone inverse bind matrices"));
    std::vector<ReflexBoneMatrix> matrices;
    matrices.reserve(bone_count);
    for (std::uint32_t b = 0; b < bone_count; ++b) {
        ZEMT_TRY(ReflexBoneMatrix m, platform::with_context(read_bone_matrix(r), fmt::format("bone {} bind matrix", b)));
        matrices.push_back(m);
    }
    if (auto skip = r.skip_bytes(kBoneRecordBytes * bone_count); !skip)
        return std::unexpected(in_context(skip.error(), "bone position/rotation/scale"));
    ZEMT_TRY(const std::vector<Vec3f> positions, bone_positions(parents, matrices));

    for (std::uint32_t a = 0; a < anim_count; ++a) {
        const std::uint64_t at = r.position();
        auto frames = r.read_u32();
        if (!frames) return std::unexpected(in_context(frames.error(), fmt::format("anim {} at {}", a, at)));
        ZEMT_TRY_VOID(r.skip_bytes(12));
        auto name = r.read_cstr();
        if (!name) return std::unexpected(in_context(name.error(), fmt::format("anim {} name", a)));
        const std::uint64_t frame_bytes =
            sat_add(sat_mul(sat_mul(*frames, bone_count), kBoneRecordBytes), std::uint64_t{4} * bone_count);
        if (auto skip = r.skip_bytes(frame_bytes); !skip)
            return std::unexpected(in_context(skip.error(), fmt::format("anim {} frames", *name)));
    }

    mesh.bones.reserve(bone_count);
    for (std::uint32_t b = 0; b < bone_count; ++b)
        mesh.bones.push_back({std::move(names[b]), parents[b], positions[b]});
    return mesh;
}

}  // namespace zemt::bake::reflex
