#include "zemt-bake/apex/world.hpp"

#include <bit>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/starpak.hpp"

namespace zemt::bake::apex {

namespace {

struct VertexLump {
    std::uint8_t lump;
    std::size_t size;
};
// By vertex kind: 0 (read like an unlit vertex), lit-bump, unlit, unlit-ts.
constexpr std::array<VertexLump, 4> kVertexLumps{{{72, 20}, {73, 32}, {71, 20}, {74, 24}}};

struct WeldKey {
    std::uint32_t u, v, lu, lv, position, normal;
    bool operator==(const WeldKey&) const = default;
};

struct WeldKeyHash {
    std::size_t operator()(const WeldKey& k) const {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (std::uint32_t w : {k.u, k.v, k.lu, k.lv, k.position, k.normal}) {
            h ^= w;
            h *= 0x100000001B3ull;
            h ^= h >> 29;
        }
        return std::size_t(h);
    }
};

Vec3f vec3_at(const LumpRecords& r, std::size_t i) {
    return {r.get<float>(i, 0), r.get<float>(i, 4), r.get<float>(i, 8)};
}

bool starts_with_tools(std::string_view name) {
    return name.size() > 5 && ascii_lower(name.substr(0, 6)) == "tools\\";
}

}  // namespace

platform::Result<WorldLumps> world_lumps(const RbspHeader& header) {
    WorldLumps l;
    ZEMT_TRY(l.models, lump_records(header, 14, 64));
    ZEMT_TRY(l.positions, lump_records(header, 3, 12));
    ZEMT_TRY(l.normals, lump_records(header, 30, 12));
    ZEMT_TRY(l.sorts, lump_records(header, 82, 12));
    ZEMT_TRY(l.meshes, lump_records(header, 80, 28));
    ZEMT_TRY(l.indices, lump_records(header, 79, 2));
    for (std::size_t k = 0; k < kVertexLumps.size(); ++k) {
        ZEMT_TRY(l.vertices[k], lump_records(header, kVertexLumps[k].lump, kVertexLumps[k].size));
    }
    return l;
}

MeshRecord mesh_record(const WorldLumps& lumps, std::size_t i) {
    MeshRecord m;
    m.first_index = lumps.meshes.get<std::uint32_t>(i, 0);
    m.triangles = lumps.meshes.get<std::uint16_t>(i, 4);
    m.sort = lumps.meshes.get<std::uint16_t>(i, 22);
    m.flags = lumps.meshes.get<std::uint32_t>(i, 24);
    return m;
}

platform::Result<std::vector<MeshCorner>> read_mesh_corners(const WorldLumps& lumps, const MeshRecord& mesh) {
    if (mesh.sort >= lumps.sorts.size()) return platform::failf("mesh names material sort {}", mesh.sort);
    const std::uint64_t offset = lumps.sorts.get<std::uint32_t>(mesh.sort, 8);
    const std::uint64_t first = mesh.first_index;
    const std::uint64_t end = first + 3ull * mesh.triangles;
    if (end > lumps.indices.size()) return platform::failf("a mesh draws indices {}..{}", first, end);
    const unsigned kind = (mesh.flags >> 9) & 3;
    const LumpRecords& records = lumps.vertices[kind];
    std::vector<MeshCorner> corners;
    corners.reserve(std::size_t(end - first));
    for (std::uint64_t i = first; i < end; ++i) {
        const std::uint64_t n = offset + lumps.indices.get<std::uint16_t>(std::size_t(i), 0);
        if (n >= records.size()) {
            switch (kind) {
                case 1: return platform::failf("a lit-bump vertex {} is missing", n);
                case 3: return platform::failf("an unlit-ts vertex {} is missing", n);
                default: return platform::failf("an unlit vertex {} is missing", n);
            }
        }
        const std::size_t r = std::size_t(n);
        MeshCorner c;
        c.position = records.get<std::uint32_t>(r, 0);
        c.normal = records.get<std::uint32_t>(r, 4);
        c.uv = {records.get<float>(r, 8), records.get<float>(r, 12)};
        if (kind == 1) {
            c.lightmap_uv = {records.get<float>(r, 20), records.get<float>(r, 24)};
            for (std::size_t j = 0; j < 4; ++j) c.color[j] = std::uint8_t(records.record(r)[28 + j]);
        }
        corners.push_back(c);
    }
    return corners;
}

MeshOutcome build_mesh_part(const RbspHeader& header, const WorldLumps& lumps, const ApexMaterialSet& set,
                            std::span<const std::uint32_t> material_map, const MeshRecord& mesh,
                            bool keep_ground_cover) {
    if (mesh.sort >= lumps.sorts.size()) return MeshDropped{fmt::format("mesh names material sort {}", mesh.sort)};
    const std::int16_t texdata = lumps.sorts.get<std::int16_t>(mesh.sort, 0);
    const std::int16_t page = lumps.sorts.get<std::int16_t>(mesh.sort, 2);
    const std::size_t t = texdata < 0 ? 0 : std::size_t(texdata);
    const std::string name = texdata_name(header, t);
    if (starts_with_tools(name)) return MeshLeftOut{};
    if (t < set.sky.size() && set.sky[t] != 0) return MeshLeftOut{};
    if (!keep_ground_cover && is_ground_cover_name(name)) return MeshLeftOut{};
    if ((mesh.flags & (1u << 17 | 1u << 18)) != 0) return MeshLeftOut{};
    auto corners = read_mesh_corners(lumps, mesh);
    if (!corners) return MeshDropped{corners.error().to_string()};

    const bool blended = t < set.blended.size() && set.blended[t];
    IrFace face;
    face.vertices.reserve(corners->size() / 2);
    face.indices.reserve(corners->size());
    std::unordered_map<WeldKey, std::uint32_t, WeldKeyHash> weld;
    weld.reserve(corners->size() / 2);
    for (const MeshCorner& c : *corners) {
        const WeldKey key{std::bit_cast<std::uint32_t>(c.uv[0]),          std::bit_cast<std::uint32_t>(c.uv[1]),
                          std::bit_cast<std::uint32_t>(c.lightmap_uv[0]), std::bit_cast<std::uint32_t>(c.lightmap_uv[1]),
                          c.position,                                     c.normal};
        auto [it, added] = weld.try_emplace(key, std::uint32_t(face.vertices.size()));
        if (added) {
            IrVertex v;
            v.position = c.position < lumps.positions.size() ? vec3_at(lumps.positions, c.position) : Vec3f{0, 0, 0};
            v.normal = c.normal < lumps.normals.size() ? vec3_at(lumps.normals, c.normal) : Vec3f{0, 0, 1};
            v.uv = {c.uv[0], c.uv[1]};
            v.lightmap_uv = {c.lightmap_uv[0], c.lightmap_uv[1]};
            v.color = c.color;
            v.alpha_cut = blended ? std::uint8_t(255 - c.color[3]) : 0;
            face.vertices.push_back(v);
        }
        face.indices.push_back(it->second);
    }
    if (page >= 0) {
        face.lightmap_mode = kLightmapPage;
        face.lightmap_page = std::uint32_t(page);
    } else {
        face.lightmap_mode = kLightmapFullbright;
        face.lightmap_page = 0;
    }
    face.material = t < material_map.size() ? material_map[t] : std::uint32_t(t);
    return face;
}

platform::Result<WorldMeshes> build_world_meshes(const RbspHeader& header, const ApexMaterialSet& set,
                                                 std::span<const std::uint32_t> material_map,
                                                 std::uint32_t model_index, bool keep_ground_cover) {
    if (!rbsp_lump(header, 14)) return platform::failf("the level has no model {}", model_index);
    ZEMT_TRY(WorldLumps lumps, world_lumps(header));
    if (model_index >= lumps.models.size()) return platform::failf("the level has no model {}", model_index);
    const std::uint64_t first = lumps.models.get<std::uint32_t>(model_index, 24);
    const std::uint64_t count = lumps.models.get<std::uint32_t>(model_index, 28);
    const std::uint64_t total = lumps.meshes.size();
    const std::uint64_t start = std::min(first, total);
    const std::uint64_t end = std::min(first + count, total);

    std::vector<MeshOutcome> outcomes = platform::pool::map<MeshOutcome>(
        std::size_t(end - start),
        [&](std::size_t i) {
            return build_mesh_part(header, lumps, set, material_map, mesh_record(lumps, std::size_t(start) + i),
                                   keep_ground_cover);
        },
        64);

    WorldMeshes out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.model.bounds[k] = lumps.models.get<float>(model_index, 4 * k);
        out.model.bounds[3 + k] = lumps.models.get<float>(model_index, 12 + 4 * k);
    }
    for (MeshOutcome& o : outcomes) {
        if (auto* face = std::get_if<IrFace>(&o)) {
            out.model.faces.push_back(std::move(*face));
        } else if (std::holds_alternative<MeshLeftOut>(o)) {
            ++out.left_out;
        } else if (out.dropped.size() < kMaxDropMessages) {
            out.dropped.push_back(std::move(std::get<MeshDropped>(o).message));
        }
    }
    return out;
}

bool is_ground_cover_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    const std::string_view s = lower;
    if (s.find("foliage/") == std::string_view::npos && s.find("foliage\\") == std::string_view::npos) return false;
    for (std::string_view word : {"tree", "stump", "trunk", "palm", "log_"})
        if (s.find(word) != std::string_view::npos) return false;
    return true;
}

}  // namespace zemt::bake::apex
