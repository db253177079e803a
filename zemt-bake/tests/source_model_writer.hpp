#pragma once
// Writes Source model files for the tests from the formats' definitions,
// record by record and field by field:
//   MDL: the header fields at their offsets (id "IDST", version at 4, name at
//     12, boxes at 104..152, flags at 152, the table counts and offsets at
//     156..240), 216-byte bones, 100-byte animation descriptions with their
//     record chains, sequence 0's animation table (its offset at 60), 64-byte
//     texture records, the folder table, the skin table, 16-byte body parts,
//     148-byte models and 116-byte meshes;
//   VTX (version 7): the 36-byte header, 8-byte body parts and models,
//     12-byte levels, 9-byte meshes, strip groups of 25 (33 from MDL version
//     49) bytes with their 9-byte vertices and u16 indices, strips of 27 (35)
//     bytes;
//   VVD ("IDSV" 4): the 64-byte header, 12-byte fixups, 48-byte vertices;
//   PHY: the 16-byte header, solids of a size field, "VPHY" and a compact
//     surface (the tree root's offset at 32 in it) of ledges (16-byte head,
//     16-byte triangles), 16-byte points and 28-byte tree nodes, then the
//     text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mdltest {

using Bytes = std::vector<std::byte>;

inline void put8(Bytes& o, std::uint8_t v) { o.push_back(std::byte(v)); }
inline void put16(Bytes& o, std::uint16_t v) {
    put8(o, v & 0xFF);
    put8(o, v >> 8);
}
inline void put32(Bytes& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put8(o, (v >> (8 * i)) & 0xFF);
}
inline void puti(Bytes& o, std::int32_t v) { put32(o, static_cast<std::uint32_t>(v)); }
inline void putf(Bytes& o, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(o, v);
}
inline void put32_at(Bytes& o, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
inline void puti_at(Bytes& o, std::size_t at, std::int32_t v) { put32_at(o, at, static_cast<std::uint32_t>(v)); }
inline void putf_at(Bytes& o, std::size_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32_at(o, at, v);
}
inline void pad(Bytes& o, std::size_t n) { o.insert(o.end(), n, std::byte{0}); }
inline void put_text(Bytes& o, const std::string& s) {
    for (char c : s) put8(o, static_cast<std::uint8_t>(c));
    put8(o, 0);
}
inline std::int32_t rel(std::size_t to, std::size_t from) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from));
}

// ---- the model ----

struct VtxStrip {
    std::uint8_t flags = 0x01;           // 0x01 triangle list, 0x02 triangle strip
    std::vector<std::uint16_t> indices;  // positions in the group's vertex table
};
struct VtxGroup {
    std::vector<std::uint16_t> vertices;  // mesh vertex numbers
    std::vector<VtxStrip> strips;
};
struct VtxMesh {
    std::vector<VtxGroup> groups;
};
struct VtxLevel {
    float switch_point = 0;
    std::vector<VtxMesh> meshes;
};
struct MeshSpec {
    std::int32_t material = 0;
    std::array<std::int32_t, 8> lod_vertices{};
};
struct ModelSpec {
    std::vector<MeshSpec> meshes;
    std::vector<VtxLevel> lods;  // the VTX side of the model
};
struct BodyPartSpec {
    std::vector<ModelSpec> models;
};
struct BoneSpec {
    std::string name;
    std::int32_t parent = -1;
    std::array<float, 3> pos{};
    std::array<float, 4> quat{0, 0, 0, 1};
    std::array<float, 3> rot{}, pos_scale{}, rot_scale{};
    std::array<float, 12> pose_to_bone{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};  // 3 rows of 4
};
// One record of an animation chain: the bytes after its 4-byte head.
struct AnimRecord {
    std::uint8_t bone = 0;
    std::uint8_t flags = 0;
    Bytes data;
};
struct AnimSpec {
    std::int32_t flags = 0;
    std::int32_t block = 0;
    std::vector<AnimRecord> records;
};

struct MdlSpec {
    std::int32_t version = 48;
    std::string name = "models\\props\\box.mdl";
    std::uint32_t flags = 0;
    std::array<float, 3> hull_min{}, hull_max{}, view_min{}, view_max{};
    std::vector<std::string> textures;
    std::vector<std::string> dirs;
    std::int32_t skin_refs = 0;
    std::vector<std::vector<std::uint16_t>> skins;
    std::vector<BodyPartSpec> parts;
    std::vector<BoneSpec> bones;
    std::vector<AnimSpec> animations;  // sequence 0 plays `sequence_animation`
    std::uint16_t sequence_animation = 0;
    std::int32_t sequence_count = -1;  // -1: 1 when there are animations
};

inline constexpr std::size_t kMdlHeaderSize = 240;

inline Bytes write_mdl(const MdlSpec& s) {
    Bytes o(kMdlHeaderSize, std::byte{0});
    std::memcpy(o.data(), "IDST", 4);
    puti_at(o, 4, s.version);
    for (std::size_t i = 0; i < s.name.size() && i < 64; ++i) o[12 + i] = std::byte(s.name[i]);
    for (int k = 0; k < 3; ++k) {
        putf_at(o, 104 + 4 * k, s.hull_min[k]);
        putf_at(o, 116 + 4 * k, s.hull_max[k]);
        putf_at(o, 128 + 4 * k, s.view_min[k]);
        putf_at(o, 140 + 4 * k, s.view_max[k]);
    }
    put32_at(o, 152, s.flags);
    // Bones.
    puti_at(o, 156, static_cast<std::int32_t>(s.bones.size()));
    puti_at(o, 160, static_cast<std::int32_t>(o.size()));
    std::vector<std::size_t> bone_at;
    for (const BoneSpec& b : s.bones) {
        bone_at.push_back(o.size());
        const std::size_t at = o.size();
        pad(o, 216);
        puti_at(o, at + 4, b.parent);
        for (int k = 0; k < 3; ++k) putf_at(o, at + 32 + 4 * k, b.pos[k]);
        for (int k = 0; k < 4; ++k) putf_at(o, at + 44 + 4 * k, b.quat[k]);
        for (int k = 0; k < 3; ++k) putf_at(o, at + 60 + 4 * k, b.rot[k]);
        for (int k = 0; k < 3; ++k) putf_at(o, at + 72 + 4 * k, b.pos_scale[k]);
        for (int k = 0; k < 3; ++k) putf_at(o, at + 84 + 4 * k, b.rot_scale[k]);
        for (int k = 0; k < 12; ++k) putf_at(o, at + 96 + 4 * k, b.pose_to_bone[k]);
    }
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        puti_at(o, bone_at[i], rel(o.size(), bone_at[i]));
        put_text(o, s.bones[i].name);
    }
    // Animations: descriptions, then each one's record chain.
    puti_at(o, 180, static_cast<std::int32_t>(s.animations.size()));
    puti_at(o, 184, static_cast<std::int32_t>(o.size()));
    const std::size_t anims = o.size();
    pad(o, 100 * s.animations.size());
    for (std::size_t n = 0; n < s.animations.size(); ++n) {
        const AnimSpec& a = s.animations[n];
        const std::size_t desc = anims + 100 * n;
        puti_at(o, desc + 12, a.flags);
        puti_at(o, desc + 52, a.block);
        if (a.records.empty()) continue;
        puti_at(o, desc + 56, rel(o.size(), desc));
        for (std::size_t r = 0; r < a.records.size(); ++r) {
            const std::size_t at = o.size();
            put8(o, a.records[r].bone);
            put8(o, a.records[r].flags);
            const std::size_t next_at = o.size();
            put16(o, 0);
            o.insert(o.end(), a.records[r].data.begin(), a.records[r].data.end());
            if (r + 1 < a.records.size()) {
                const auto next = static_cast<std::uint16_t>(o.size() - at);
                o[next_at] = std::byte(next & 0xFF);
                o[next_at + 1] = std::byte(next >> 8);
            }
        }
    }
    // Sequence 0: its animation table's offset at 60, the table after it.
    const std::int32_t sequences =
        s.sequence_count >= 0 ? s.sequence_count : (s.animations.empty() ? 0 : 1);
    puti_at(o, 188, sequences);
    puti_at(o, 192, static_cast<std::int32_t>(o.size()));
    {
        const std::size_t seq = o.size();
        pad(o, 64);
        puti_at(o, seq + 60, 64);
        put16(o, s.sequence_animation);
        put16(o, 0);
    }
    // Textures: 64-byte records, names after them.
    puti_at(o, 204, static_cast<std::int32_t>(s.textures.size()));
    puti_at(o, 208, static_cast<std::int32_t>(o.size()));
    const std::size_t textures = o.size();
    pad(o, 64 * s.textures.size());
    for (std::size_t i = 0; i < s.textures.size(); ++i) {
        puti_at(o, textures + 64 * i, rel(o.size(), textures + 64 * i));
        put_text(o, s.textures[i]);
    }
    // Folders: a table of string positions from the start of the file.
    puti_at(o, 212, static_cast<std::int32_t>(s.dirs.size()));
    puti_at(o, 216, static_cast<std::int32_t>(o.size()));
    const std::size_t dirs = o.size();
    pad(o, 4 * s.dirs.size());
    for (std::size_t i = 0; i < s.dirs.size(); ++i) {
        puti_at(o, dirs + 4 * i, static_cast<std::int32_t>(o.size()));
        put_text(o, s.dirs[i]);
    }
    // Skins.
    puti_at(o, 220, s.skin_refs);
    puti_at(o, 224, static_cast<std::int32_t>(s.skins.size()));
    puti_at(o, 228, static_cast<std::int32_t>(o.size()));
    for (const auto& family : s.skins)
        for (std::uint16_t v : family) put16(o, v);
    // Body parts, models, meshes.
    puti_at(o, 232, static_cast<std::int32_t>(s.parts.size()));
    puti_at(o, 236, static_cast<std::int32_t>(o.size()));
    const std::size_t parts = o.size();
    pad(o, 16 * s.parts.size());
    for (std::size_t b = 0; b < s.parts.size(); ++b) {
        const std::size_t bp = parts + 16 * b;
        const auto& models = s.parts[b].models;
        puti_at(o, bp + 4, static_cast<std::int32_t>(models.size()));
        puti_at(o, bp + 12, rel(o.size(), bp));
        const std::size_t mt = o.size();
        pad(o, 148 * models.size());
        for (std::size_t m = 0; m < models.size(); ++m) {
            const std::size_t mp = mt + 148 * m;
            puti_at(o, mp + 72, static_cast<std::int32_t>(models[m].meshes.size()));
            puti_at(o, mp + 76, rel(o.size(), mp));
            const std::size_t me = o.size();
            pad(o, 116 * models[m].meshes.size());
            for (std::size_t k = 0; k < models[m].meshes.size(); ++k) {
                const MeshSpec& mesh = models[m].meshes[k];
                puti_at(o, me + 116 * k, mesh.material);
                for (int l = 0; l < 8; ++l) puti_at(o, me + 116 * k + 52 + 4 * l, mesh.lod_vertices[l]);
            }
        }
    }
    return o;
}

inline Bytes write_vtx(const MdlSpec& s, std::int32_t version = 7, std::int32_t lod_count = -1) {
    const std::size_t group_size = s.version >= 49 ? 33 : 25;
    const std::size_t strip_size = s.version >= 49 ? 35 : 27;
    Bytes o(36, std::byte{0});
    puti_at(o, 0, version);
    std::int32_t lods = lod_count;
    if (lods < 0) {
        lods = 1;
        for (const auto& p : s.parts)
            for (const auto& m : p.models) lods = std::max<std::int32_t>(lods, static_cast<std::int32_t>(m.lods.size()));
    }
    puti_at(o, 20, lods);
    puti_at(o, 28, static_cast<std::int32_t>(s.parts.size()));
    puti_at(o, 32, 36);
    pad(o, 8 * s.parts.size());
    for (std::size_t b = 0; b < s.parts.size(); ++b) {
        const std::size_t bp = 36 + 8 * b;
        const auto& models = s.parts[b].models;
        puti_at(o, bp, static_cast<std::int32_t>(models.size()));
        puti_at(o, bp + 4, rel(o.size(), bp));
        const std::size_t mt = o.size();
        pad(o, 8 * models.size());
        for (std::size_t m = 0; m < models.size(); ++m) {
            const std::size_t mp = mt + 8 * m;
            const auto& levels = models[m].lods;
            puti_at(o, mp, static_cast<std::int32_t>(levels.size()));
            puti_at(o, mp + 4, rel(o.size(), mp));
            const std::size_t lt = o.size();
            pad(o, 12 * levels.size());
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const std::size_t lp = lt + 12 * l;
                const auto& meshes = levels[l].meshes;
                puti_at(o, lp, static_cast<std::int32_t>(meshes.size()));
                puti_at(o, lp + 4, rel(o.size(), lp));
                putf_at(o, lp + 8, levels[l].switch_point);
                const std::size_t mst = o.size();
                pad(o, 9 * meshes.size());
                for (std::size_t j = 0; j < meshes.size(); ++j) {
                    const std::size_t jp = mst + 9 * j;
                    const auto& groups = meshes[j].groups;
                    puti_at(o, jp, static_cast<std::int32_t>(groups.size()));
                    puti_at(o, jp + 4, rel(o.size(), jp));
                    const std::size_t gt = o.size();
                    pad(o, group_size * groups.size());
                    for (std::size_t g = 0; g < groups.size(); ++g) {
                        const std::size_t gp = gt + group_size * g;
                        const VtxGroup& group = groups[g];
                        std::int32_t index_count = 0;
                        for (const auto& strip : group.strips) index_count += static_cast<std::int32_t>(strip.indices.size());
                        puti_at(o, gp, static_cast<std::int32_t>(group.vertices.size()));
                        puti_at(o, gp + 4, rel(o.size(), gp));
                        for (std::uint16_t v : group.vertices) {
                            pad(o, 4);  // bone weight indices, bone count
                            put16(o, v);
                            pad(o, 3);  // bone ids
                        }
                        puti_at(o, gp + 8, index_count);
                        puti_at(o, gp + 12, rel(o.size(), gp));
                        for (const auto& strip : group.strips)
                            for (std::uint16_t i : strip.indices) put16(o, i);
                        puti_at(o, gp + 16, static_cast<std::int32_t>(group.strips.size()));
                        puti_at(o, gp + 20, rel(o.size(), gp));
                        std::int32_t first = 0;
                        for (const auto& strip : group.strips) {
                            const std::size_t sp = o.size();
                            pad(o, strip_size);
                            puti_at(o, sp, static_cast<std::int32_t>(strip.indices.size()));
                            puti_at(o, sp + 4, first);
                            o[sp + 18] = std::byte(strip.flags);
                            first += static_cast<std::int32_t>(strip.indices.size());
                        }
                    }
                }
            }
        }
    }
    return o;
}

struct VvdVertexSpec {
    std::array<float, 3> weights{1, 0, 0};
    std::array<std::uint8_t, 3> bones{};
    std::uint8_t bone_count = 1;
    std::array<float, 3> position{}, normal{0, 0, 1};
    std::array<float, 2> uv{};
};
struct VvdFixup {
    std::int32_t level = 0, first = 0, count = 0;
};
struct VvdSpec {
    std::int32_t version = 4;
    std::int32_t lod_count = 1;
    std::array<std::int32_t, 8> lod_vertices{};  // -1 in [0]: the vertex count
    std::vector<VvdFixup> fixups;
    std::vector<VvdVertexSpec> vertices;
};

inline constexpr std::size_t kVvdHeaderSize = 64;

inline Bytes write_vvd(const VvdSpec& s) {
    Bytes o(kVvdHeaderSize, std::byte{0});
    std::memcpy(o.data(), "IDSV", 4);
    puti_at(o, 4, s.version);
    puti_at(o, 12, s.lod_count);
    for (int l = 0; l < 8; ++l) puti_at(o, 16 + 4 * l, s.lod_vertices[l]);
    puti_at(o, 48, static_cast<std::int32_t>(s.fixups.size()));
    puti_at(o, 52, 64);
    for (const VvdFixup& f : s.fixups) {
        puti(o, f.level);
        puti(o, f.first);
        puti(o, f.count);
    }
    puti_at(o, 56, static_cast<std::int32_t>(o.size()));
    for (const VvdVertexSpec& v : s.vertices) {
        for (float w : v.weights) putf(o, w);
        for (std::uint8_t b : v.bones) put8(o, b);
        put8(o, v.bone_count);
        for (float f : v.position) putf(o, f);
        for (float f : v.normal) putf(o, f);
        for (float f : v.uv) putf(o, f);
    }
    puti_at(o, 60, static_cast<std::int32_t>(o.size()));
    return o;
}

// The vertex counts of a one-level VVD of `n` vertices.
inline std::array<std::int32_t, 8> all_levels(std::int32_t n) {
    std::array<std::int32_t, 8> out{};
    out.fill(n);
    return out;
}

// The box: 8 corners of (-8, -8, 0) to (8, 8, 16), 12 triangles, 36 indices
// over a strip group whose vertex table is the identity.
inline std::vector<std::array<float, 3>> box_corners() {
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < 8; ++i) out.push_back({i & 1 ? 8.0f : -8.0f, i & 2 ? 8.0f : -8.0f, i & 4 ? 16.0f : 0.0f});
    return out;
}
inline std::vector<std::uint16_t> box_triangles() {
    return {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
}

struct ModelFixture {
    MdlSpec mdl;
    VvdSpec vvd;
    Bytes mdl_bytes, vtx_bytes, vvd_bytes;
    void write() {
        mdl_bytes = write_mdl(mdl);
        vtx_bytes = write_vtx(mdl);
        vvd_bytes = write_vvd(vvd);
    }
};

// The box model: one body part, model and mesh of 8 vertices drawn by one
// triangle list of 36 indices; texture "Metal\Box01" in "models\props\".
inline ModelFixture box_model(std::int32_t version = 48) {
    ModelFixture f;
    f.mdl.version = version;
    f.mdl.hull_min = {-8, -8, 0};
    f.mdl.hull_max = {8, 8, 16};
    f.mdl.view_min = {-9, -9, -1};
    f.mdl.view_max = {9, 9, 17};
    f.mdl.textures = {"Metal\\Box01"};
    f.mdl.dirs = {"models\\props\\"};
    f.mdl.skin_refs = 1;
    f.mdl.skins = {{0}};
    ModelSpec model;
    model.meshes = {MeshSpec{0, all_levels(8)}};
    VtxGroup group;
    for (std::uint16_t v = 0; v < 8; ++v) group.vertices.push_back(v);
    group.strips = {VtxStrip{0x01, box_triangles()}};
    model.lods = {VtxLevel{0, {VtxMesh{{group}}}}};
    f.mdl.parts = {BodyPartSpec{{model}}};
    f.vvd.lod_vertices = all_levels(8);
    for (const auto& p : box_corners()) {
        VvdVertexSpec v;
        v.position = p;
        v.uv = {p[0] / 16 + 0.5f, p[1] / 16 + 0.5f};
        f.vvd.vertices.push_back(v);
    }
    f.write();
    return f;
}

// ---- PHY ----

struct Ledge {
    std::vector<std::array<float, 3>> points;               // metres
    std::vector<std::array<std::uint16_t, 3>> triangles;  // start points of the three edges
    std::int32_t triangle_count = -1;                      // -1: the list's size
};
// A tree: a leaf holds a ledge, an inner node two children.
struct LedgeNode {
    std::optional<Ledge> ledge;
    std::vector<LedgeNode> children;  // two for an inner node
};
struct PhySolid {
    LedgeNode root;
    std::string magic = "VPHY";
    std::int32_t size_override = 0;  // a size field other than the solid's
};
struct PhySpec {
    std::int32_t header_size = 16;
    std::int32_t solid_count = -1;  // -1: the list's size
    std::vector<PhySolid> solids;
    std::string text;
};

inline Ledge cube_ledge(float half = 0.5f, std::array<float, 3> centre = {}) {
    Ledge l;
    for (int i = 0; i < 8; ++i)
        l.points.push_back({centre[0] + (i & 1 ? half : -half), centre[1] + (i & 2 ? half : -half),
                            centre[2] + (i & 4 ? half : -half)});
    const auto t = box_triangles();
    for (std::size_t k = 0; k < t.size(); k += 3) l.triangles.push_back({t[k], t[k + 1], t[k + 2]});
    return l;
}

namespace detail {
// Writes the leaf at `at` (28 bytes reserved there) and its ledge, appended
// to the surface `s`.
inline void write_node(Bytes& s, std::size_t at, const LedgeNode& n) {
    if (n.ledge) {
        const Ledge& l = *n.ledge;
        const std::size_t ledge = s.size();
        pad(s, 16);
        const std::int32_t tris = l.triangle_count >= 0 ? l.triangle_count : static_cast<std::int32_t>(l.triangles.size());
        s[ledge + 12] = std::byte(tris & 0xFF);
        s[ledge + 13] = std::byte((tris >> 8) & 0xFF);
        for (const auto& t : l.triangles) {
            pad(s, 4);
            for (std::uint16_t e : t) {
                put16(s, e);
                put16(s, 0);
            }
        }
        puti_at(s, ledge, rel(s.size(), ledge));
        for (const auto& p : l.points) {
            for (float f : p) putf(s, f);
            pad(s, 4);
        }
        puti_at(s, at, 0);
        puti_at(s, at + 4, rel(ledge, at));
    }
}
// An inner node's left child must follow it: lay the tree out node first.
inline void write_tree(Bytes& s, std::size_t at, const LedgeNode& n) {
    if (n.ledge) {
        write_node(s, at, n);
        return;
    }
    // The left child's 28 bytes sit right after this node.
    pad(s, 28);
    const std::size_t left = at + 28;
    write_tree(s, left, n.children.at(0));
    const std::size_t right = s.size();
    pad(s, 28);
    puti_at(s, at, rel(right, at));
    write_tree(s, right, n.children.at(1));
}
}  // namespace detail

inline Bytes write_phy(const PhySpec& spec) {
    Bytes o(static_cast<std::size_t>(std::max(spec.header_size, 12)), std::byte{0});
    puti_at(o, 0, spec.header_size);
    puti_at(o, 8, spec.solid_count >= 0 ? spec.solid_count : static_cast<std::int32_t>(spec.solids.size()));
    for (const PhySolid& solid : spec.solids) {
        // The compact surface: 48 bytes of head (the root's offset at 32),
        // then the root node and the rest of the tree.
        Bytes s(48, std::byte{0});
        const std::size_t root = s.size();
        pad(s, 28);
        detail::write_tree(s, root, solid.root);
        puti_at(s, 32, static_cast<std::int32_t>(root));
        const std::size_t at = o.size();
        pad(o, 32);
        for (std::size_t i = 0; i < 4 && i < solid.magic.size(); ++i) o[at + 4 + i] = std::byte(solid.magic[i]);
        o.insert(o.end(), s.begin(), s.end());
        puti_at(o, at, solid.size_override ? solid.size_override : static_cast<std::int32_t>(o.size() - at - 4));
    }
    for (char c : spec.text) put8(o, static_cast<std::uint8_t>(c));
    return o;
}

}  // namespace mdltest
