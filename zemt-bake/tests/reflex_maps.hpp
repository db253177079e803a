#pragma once
// Reflex map texts for the tests, the fuzz seeds and the benchmarks: a small
// map written out line by line, tab for tab, whose parse the tests assert
// field by field; a writer of generated maps (boxes, prefab chains, large
// maps); writers of the binary asset files (.effect, .material, .mesh,
// .light, .textureset and the DDS textures) from their layouts; and the files
// of a synthetic install (map files, .pak archives).

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/reflex/effect.hpp"
#include "zemt-bake/reflex/light.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace reflextest {

namespace fs = std::filesystem;

// Version 8; a prefab "Crate" (a light and a teleporter with a one-face
// brush) before the global section: a WorldSpawn with a box brush, a player
// spawn and an instance of the crate. Line numbers are in the comments.
inline constexpr std::string_view kCrateMap =
    "reflex map version 8\n"                                                           // 1
    "prefab Crate\n"                                                                   // 2
    "\tentity\n"                                                                       // 3
    "\t\ttype PointLight\n"                                                            // 4
    "\t\tVector3 position 10.000000 0.000000 0.000000\n"                               // 5
    "\t\tColourXRGB32 color ffffc080\n"                                                // 6
    "\t\tFloat intensity 2.5\n"                                                        // 7
    "\tentity\n"                                                                       // 8
    "\t\ttype Teleporter\n"                                                            // 9
    "\tbrush\n"                                                                        // 10
    "\t\tvertices\n"                                                                   // 11
    "\t\t\t-16.000000 0.000000 -16.000000\n"                                           // 12
    "\t\t\t16.000000 0.000000 -16.000000\n"                                            // 13
    "\t\t\t16.000000 0.000000 16.000000\n"                                             // 14
    "\t\tfaces\n"                                                                      // 15
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 0 1 2 0x00ff00ff\n"             // 16
    "global\n"                                                                         // 17
    "\tentity\n"                                                                       // 18
    "\t\ttype WorldSpawn\n"                                                            // 19
    "\t\tString32 targetGameOverCamera end\n"                                          // 20
    "\t\tUInt8 playersMax 16\n"                                                        // 21
    "\t\tColourXRGB32 skyTopColor ff6495ed\n"                                          // 22
    "\tbrush\n"                                                                        // 23
    "\t\tvertices\n"                                                                   // 24
    "\t\t\t-64.000000 0.000000 -64.000000\n"                                           // 25
    "\t\t\t64.000000 0.000000 -64.000000\n"                                            // 26
    "\t\t\t64.000000 0.000000 64.000000\n"                                             // 27
    "\t\t\t-64.000000 0.000000 64.000000\n"                                            // 28
    "\t\t\t-64.000000 -16.000000 -64.000000\n"                                         // 29
    "\t\t\t64.000000 -16.000000 -64.000000\n"                                          // 30
    "\t\t\t64.000000 -16.000000 64.000000\n"                                           // 31
    "\t\t\t-64.000000 -16.000000 64.000000\n"                                          // 32
    "\t\tfaces\n"                                                                      // 33
    "\t\t\t0.000000 0.000000 0.250000 0.250000 0.000000 0 3 2 1 0xff808080 internal/editor/textures/grid\n"  // 34
    "\t\t\t0.000000 0.000000 0.250000 0.250000 0.000000 4 5 6 7 0xff808080 internal/editor/textures/grid\n"  // 35
    "\t\t\t8.000000 -4.000000 1.000000 1.000000 90.000000 0 1 5 4 0xff0000ff base/wall\n"                   // 36
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 1 2 6 5 0xff0000ff base/wall\n"                     // 37
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 2 3 7 6 0xff0000ff base/wall\n"                     // 38
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 3 0 4 7 0xff0000ff base/wall\n"                     // 39
    "\tentity\n"                                                                       // 40
    "\t\ttype PlayerSpawn\n"                                                           // 41
    "\t\tVector3 position 16.000000 0.000000 32.000000\n"                              // 42
    "\t\tVector3 angles 90.000000 0.000000 0.000000\n"                                 // 43
    "\t\tBool8 teamA 0\n"                                                              // 44
    "\t\tBool8 teamB 1\n"                                                              // 45
    "\tentity\n"                                                                       // 46
    "\t\ttype Prefab\n"                                                                // 47
    "\t\tVector3 position 0.000000 0.000000 100.000000\n"                              // 48
    "\t\tVector3 angles 90.000000 0.000000 0.000000\n"                                 // 49
    "\t\tString64 prefabName crate\n";                                                 // 50

// Map text built line by line: each call writes one line at its depth.
class MapWriter {
public:
    MapWriter& version(std::uint32_t v) { return line(0, fmt::format("reflex map version {}", v)); }
    MapWriter& prefab(std::string_view name) { return line(0, fmt::format("prefab {}", name)); }
    MapWriter& global() { return line(0, "global"); }
    MapWriter& entity(std::string_view type) {
        line(1, "entity");
        return line(2, fmt::format("type {}", type));
    }
    MapWriter& prop(std::string_view kind, std::string_view name, std::string_view value) {
        return line(2, fmt::format("{} {} {}", kind, name, value));
    }
    MapWriter& vec(std::string_view name, float x, float y, float z) {
        return line(2, fmt::format("Vector3 {} {:.6f} {:.6f} {:.6f}", name, x, y, z));
    }
    // An instance of a prefab at a position with angles in degrees.
    MapWriter& instance(std::string_view prefab_name, float x = 0, float y = 0, float z = 0, float yaw = 0) {
        entity("Prefab");
        vec("position", x, y, z);
        if (yaw != 0) vec("angles", yaw, 0, 0);
        return prop("String64", "prefabName", prefab_name);
    }
    // A box brush from lo to hi: 8 vertices and 6 quad faces, each textured.
    MapWriter& box(float lx, float ly, float lz, float hx, float hy, float hz, std::string_view texture = "base/wall") {
        line(1, "brush");
        line(2, "vertices");
        for (int i = 0; i < 8; ++i)
            line(3, fmt::format("{:.6f} {:.6f} {:.6f}", (i & 1) ? hx : lx, (i & 4) ? hy : ly, (i & 2) ? hz : lz));
        line(2, "faces");
        static constexpr int kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& q : kQuads)
            line(3, fmt::format("0.000000 0.000000 1.000000 1.000000 0.000000 {} {} {} {} 0xff808080 {}", q[0], q[1], q[2],
                                q[3], texture));
        return *this;
    }
    MapWriter& line(int depth, std::string_view content) {
        text_.append(static_cast<std::size_t>(depth), '\t');
        text_ += content;
        text_ += '\n';
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Prefabs p1 ... p<depth>: each holds `fan` instances of the next, the last
// `fan` entities of type Marker; the global section one instance of p1 and a
// WorldSpawn. Fully expanded: fan^depth markers.
inline std::string fanned_prefab_map(int depth, int fan) {
    MapWriter w;
    w.version(8);
    for (int level = 1; level <= depth; ++level) {
        w.prefab(fmt::format("p{}", level));
        for (int i = 0; i < fan; ++i) {
            if (level == depth) {
                w.entity("Marker");
            } else {
                w.instance(fmt::format("p{}", level + 1), static_cast<float>(i), 0, 0);
            }
        }
    }
    w.global().entity("WorldSpawn").instance("p1");
    return w.text();
}

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A .pak archive of stored entries (name, content).
inline void write_pak(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<q3test::ZipEntry> entries;
    for (const auto& [name, content] : files) entries.push_back(q3test::stored(name, content));
    const q3test::Bytes zip = q3test::make_zip(entries);
    write_text(path, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()));
}

// ---- binary asset files, little-endian ----

using Bytes = q3test::Bytes;
namespace rx = zemt::bake::reflex;

inline void put8(Bytes& o, std::uint8_t v) { o.push_back(std::byte{v}); }
inline void put_f32(Bytes& o, float f) { q3test::put32(o, std::bit_cast<std::uint32_t>(f)); }
inline void put_zeros(Bytes& o, std::size_t n) { o.insert(o.end(), n, std::byte{0}); }
// A name field of `width` bytes: the text (cut to fit), zeros after it.
inline void put_field(Bytes& o, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) o.push_back(std::byte(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0));
}
inline void put_cstr(Bytes& o, std::string_view text) {
    for (char c : text) o.push_back(std::byte(static_cast<std::uint8_t>(c)));
    o.push_back(std::byte{0});
}
inline std::string as_text(const Bytes& b) { return q3test::to_string(b); }

// (offset, bytes) runs over `length` zero bytes: the fixtures the tests
// spell out from the layouts.
using Laid = std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>;
inline Bytes lay(std::size_t length, const Laid& runs) {
    Bytes out(length);
    for (const auto& [at, bytes] : runs)
        for (std::size_t i = 0; i < bytes.size(); ++i) out.at(at + i) = std::byte{bytes[i]};
    return out;
}

// .effect: a node is its type byte and its body.
inline Bytes effect_node(const rx::EffectMeshNode& n) {
    Bytes o{std::byte{rx::kEffectMeshNode}};
    put_field(o, n.mesh, 128);
    put_zeros(o, 640);
    for (const auto& tint : n.tints)
        for (float c : tint) put_f32(o, c);
    put_zeros(o, 128);
    for (const auto& m : n.materials) put_field(o, m, 128);
    put_zeros(o, 87);
    put8(o, n.tail_byte_0);
    put8(o, n.tail_byte_1);
    q3test::put16(o, n.tail_word);
    put_zeros(o, 1);
    return o;
}
inline Bytes effect_node(const rx::EffectPointLight& l) {
    Bytes o{std::byte{rx::kEffectPointLight}};
    for (float c : l.color) put_f32(o, c);
    put_zeros(o, 4);
    put_f32(o, l.intensity);
    put_f32(o, l.inner_radius);
    put_f32(o, l.radius);
    put_zeros(o, 4);
    put_field(o, l.mount, 128);
    put_zeros(o, 8);
    return o;
}
inline Bytes effect_node(const rx::EffectSpotLight& l) {
    Bytes o{std::byte{rx::kEffectSpotLight}};
    for (float c : l.color) put_f32(o, c);
    put_zeros(o, 4);
    put_f32(o, l.intensity);
    put_f32(o, l.inner_radius);
    put_f32(o, l.radius);
    put_zeros(o, 8);
    put_f32(o, l.inner_angle);
    put_f32(o, l.outer_angle);
    put_field(o, l.mount, 128);
    put8(o, l.flag ? 1 : 0);
    put_zeros(o, 11);
    return o;
}
// A node of a type the reader steps over, its body zero.
inline Bytes effect_skipped_node(std::uint8_t type) {
    Bytes o{std::byte{type}};
    put_zeros(o, rx::kEffectNodeBodyBytes.at(type));
    return o;
}
// The header, then the nodes, all in `section` (the others empty, at 0).
inline Bytes effect_file(const std::vector<Bytes>& nodes, std::size_t section = 2) {
    Bytes o;
    q3test::put16(o, rx::kEffectFormat);
    q3test::put16(o, rx::kEffectTag);
    put_zeros(o, 4);
    for (std::size_t s = 0; s < 3; ++s) q3test::put32(o, s == section ? static_cast<std::uint32_t>(nodes.size()) : 0);
    for (std::size_t s = 0; s < 3; ++s) q3test::put32(o, s == section ? rx::kEffectHeaderBytes : 0);
    put_zeros(o, 12);
    for (const Bytes& n : nodes) o.insert(o.end(), n.begin(), n.end());
    return o;
}

// .material: the kind of each parameter follows its value's alternative
// (Other as kind 7).
inline Bytes material_file(std::string_view shader, std::uint32_t flags, const std::vector<rx::MaterialParam>& params) {
    Bytes o;
    q3test::put16(o, 0);
    q3test::put16(o, rx::kMaterialTag);
    put_field(o, shader, 128);
    q3test::put32(o, flags);
    q3test::put32(o, static_cast<std::uint32_t>(params.size()));
    put_zeros(o, 4);
    for (const rx::MaterialParam& p : params) {
        const std::size_t start = o.size();
        const std::size_t kind = p.value.index();
        q3test::put32(o, kind == 5 ? 7 : static_cast<std::uint32_t>(kind));
        put_field(o, p.name, 128);
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, rx::Float1>) {
                    put_f32(o, v.x);
                } else if constexpr (std::is_same_v<V, std::string>) {
                    put_field(o, v, 128);
                } else if constexpr (!std::is_same_v<V, rx::MaterialParamOther>) {
                    for (float f : v) put_f32(o, f);
                }
            },
            p.value);
        put_zeros(o, start + rx::kMaterialParamBytes - o.size());
    }
    return o;
}
inline rx::MaterialParam text_param(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
inline rx::MaterialParam float_param(std::string name, float v) { return {std::move(name), rx::Float1{v}}; }
inline rx::MaterialParam colour_param(std::string name, float r, float g, float b) {
    return {std::move(name), rx::Float3{r, g, b}};
}

// .mesh
struct MeshBlockSpec {
    std::uint32_t format = 0;
    std::vector<rx::ReflexMeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::uint32_t fixed = 4;
};
struct MeshBoneSpec {
    std::string name;
    std::int32_t parent = -1;
    rx::ReflexBoneMatrix bind{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct MeshAnimSpec {
    std::string name;
    std::uint32_t frames = 0;
};
struct MeshSpec {
    std::vector<std::string> slots;
    std::uint32_t mask = 1;
    // Per slot, one block for each set bit of the mask, ascending.
    std::vector<std::vector<MeshBlockSpec>> blocks;
    std::vector<MeshBoneSpec> bones;
    std::vector<MeshAnimSpec> anims;
    std::array<float, 6> header_floats{};
};
// A bind matrix that moves by (x, y, z).
inline rx::ReflexBoneMatrix bone_translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

inline void put_mesh_block(Bytes& o, const MeshBlockSpec& b) {
    q3test::put32(o, static_cast<std::uint32_t>(b.vertices.size()));
    q3test::put32(o, static_cast<std::uint32_t>(b.indices.size()));
    q3test::put32(o, b.format);
    q3test::put32(o, b.fixed);
    for (const rx::ReflexMeshVertex& v : b.vertices) {
        for (float c : v.position) put_f32(o, c);
        if (b.format & 0x01)
            for (std::uint8_t c : v.colour) put8(o, c);
        if (b.format & 0x02) put_zeros(o, 8);
        if (b.format & 0x04)
            for (float c : v.normal) put_f32(o, c);
        if (b.format & 0x08)
            for (float c : v.uv) put_f32(o, c);
        if (b.format & 0x10)
            for (float c : v.extra.value_or(std::array<float, 4>{})) put_f32(o, c);
        if (b.format & 0x20) put_zeros(o, 20);
    }
    for (std::uint16_t i : b.indices) q3test::put16(o, i);
}
inline Bytes mesh_file(const MeshSpec& m) {
    Bytes o;
    q3test::put16(o, rx::kMeshFormat);
    q3test::put16(o, rx::kMeshTag);
    q3test::put32(o, static_cast<std::uint32_t>(m.slots.size()));
    for (float f : m.header_floats) put_f32(o, f);
    q3test::put32(o, static_cast<std::uint32_t>(m.bones.size()));
    q3test::put32(o, static_cast<std::uint32_t>(m.anims.size()));
    q3test::put32(o, m.mask);
    for (const auto& s : m.slots) put_cstr(o, s);
    for (const auto& slot : m.blocks)
        for (const MeshBlockSpec& b : slot) put_mesh_block(o, b);
    for (const auto& b : m.bones) q3test::put32(o, static_cast<std::uint32_t>(b.parent));
    for (const auto& b : m.bones) put_cstr(o, b.name);
    put_zeros(o, 64 * m.bones.size());
    for (const auto& b : m.bones)
        for (float f : b.bind) put_f32(o, f);
    put_zeros(o, 40 * m.bones.size());
    for (const auto& a : m.anims) {
        q3test::put32(o, a.frames);
        put_zeros(o, 12);
        put_cstr(o, a.name);
        put_zeros(o, (std::size_t{a.frames} * 40 + 4) * m.bones.size());
    }
    return o;
}

// .light
struct LightProbeSpec {
    std::array<float, 3> position{};
    std::uint8_t byte = 0;
    // Each face's whole mip chain (F bytes); shorter faces are padded with zeros.
    std::array<Bytes, 6> faces;
};
struct LightSpec {
    float cell_size = 16.0f;
    std::uint32_t nx = 1, ny = 1, nz = 1;
    std::array<float, 3> origin{};
    // The seven planes as the file holds them: plane after plane, four
    // halves per cell; missing halves are zero.
    std::vector<std::uint16_t> halves;
    std::vector<std::uint8_t> cell_bytes;  // missing ones are zero
    bool probe_section = false;
    std::uint32_t face_size = 64;
    std::uint32_t mips = 5;
    std::vector<LightProbeSpec> probes;
};
// F: the bytes of a face's BC1 mip chain.
inline std::size_t light_face_bytes(std::uint32_t face_size, std::uint32_t mips) {
    std::size_t f = 0;
    for (std::uint32_t m = 0; m < mips; ++m) {
        const std::size_t blocks = (std::max(face_size >> m, 1u) + 3) / 4;
        f += 8 * blocks * blocks;
    }
    return f;
}
inline Bytes light_file(const LightSpec& l) {
    Bytes o;
    q3test::put16(o, rx::kLightVersion);
    q3test::put16(o, rx::kLightGridTag);
    put_f32(o, l.cell_size);
    q3test::put32(o, l.nx);
    q3test::put32(o, l.ny);
    q3test::put32(o, l.nz);
    put_zeros(o, 4);
    for (float f : l.origin) put_f32(o, f);
    put_zeros(o, 24);
    const std::size_t cells = std::size_t{l.nx} * l.ny * l.nz;
    for (std::size_t i = 0; i < cells * 28; ++i) q3test::put16(o, i < l.halves.size() ? l.halves[i] : 0);
    for (std::size_t i = 0; i < cells; ++i) put8(o, i < l.cell_bytes.size() ? l.cell_bytes[i] : 0);
    if (!l.probe_section) return o;
    q3test::put16(o, 0);
    q3test::put16(o, rx::kLightProbeTag);
    q3test::put32(o, static_cast<std::uint32_t>(l.probes.size()));
    q3test::put32(o, l.face_size);
    q3test::put32(o, l.mips);
    const std::size_t chain = light_face_bytes(l.face_size, l.mips);
    for (const LightProbeSpec& p : l.probes) {
        for (float f : p.position) put_f32(o, f);
        put8(o, p.byte);
        for (const Bytes& face : p.faces) {
            Bytes padded = face;
            padded.resize(chain);
            o.insert(o.end(), padded.begin(), padded.end());
        }
    }
    return o;
}

// BC1 blocks of one colour (a 5:6:5 value): both end points that colour,
// every index 0.
inline Bytes bc1_solid(std::uint32_t width, std::uint32_t height, std::uint16_t rgb565) {
    Bytes o;
    const std::size_t blocks = std::size_t{(width + 3) / 4} * ((height + 3) / 4);
    for (std::size_t i = 0; i < blocks; ++i) {
        q3test::put16(o, rgb565);
        q3test::put16(o, rgb565);
        q3test::put32(o, 0);
    }
    return o;
}
// The mips of a BC1 texture of one colour, largest first.
inline std::vector<Bytes> bc1_chain(std::uint32_t width, std::uint32_t height, std::uint32_t mips, std::uint16_t rgb565) {
    std::vector<Bytes> out;
    for (std::uint32_t m = 0; m < mips; ++m) out.push_back(bc1_solid(std::max(width >> m, 1u), std::max(height >> m, 1u), rgb565));
    return out;
}

// A DDS file with the DX10 header: the DXGI format and the mips.
inline Bytes dds_file(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi, const std::vector<Bytes>& mips) {
    Bytes o;
    for (char c : std::string_view("DDS ")) put8(o, static_cast<std::uint8_t>(c));
    q3test::put32(o, 124);
    q3test::put32(o, 0x1007 | (mips.size() > 1 ? 0x20000u : 0u));  // caps, height, width, pixel format (, mip count)
    q3test::put32(o, height);
    q3test::put32(o, width);
    q3test::put32(o, 0);
    q3test::put32(o, 0);
    q3test::put32(o, static_cast<std::uint32_t>(mips.size()));
    put_zeros(o, 44);
    q3test::put32(o, 32);  // the pixel format's size
    q3test::put32(o, 4);   // a four-character code
    for (char c : std::string_view("DX10")) put8(o, static_cast<std::uint8_t>(c));
    put_zeros(o, 20);
    q3test::put32(o, 0x1000);
    put_zeros(o, 16);
    q3test::put32(o, dxgi);
    q3test::put32(o, 3);  // a 2D texture
    q3test::put32(o, 0);
    q3test::put32(o, 1);  // one layer
    q3test::put32(o, 0);
    for (const Bytes& m : mips) o.insert(o.end(), m.begin(), m.end());
    return o;
}

// .textureset
struct SetImageSpec {
    std::uint32_t width = 4, height = 4, dxgi = 71;
    std::vector<Bytes> mips;
    std::uint32_t layers = 1;
    std::uint32_t flags = 0;
    std::optional<std::uint32_t> mip_count;  // mips.size() when none
};
struct SetRecordSpec {
    std::string name;
    std::optional<SetImageSpec> image;
    std::size_t rank = 2;  // which offset (128, 132, 136) names the image
    std::array<std::uint32_t, 4> values{};
};
// The header, the records, then each record's image in record order; a
// record's other offsets are -1.
inline Bytes texture_set_file(std::string_view name, const std::vector<SetRecordSpec>& records) {
    Bytes o;
    q3test::put16(o, rx::kTextureSetFormat);
    q3test::put16(o, rx::kTextureSetTag);
    put_field(o, name, 112);
    put_zeros(o, 16);
    q3test::put32(o, static_cast<std::uint32_t>(records.size()));
    put_zeros(o, 4);
    std::size_t image_at = o.size() + rx::kTextureSetRecordBytes * records.size();
    Bytes images;
    for (const SetRecordSpec& r : records) {
        put_field(o, r.name, 128);
        for (std::size_t k = 0; k < 3; ++k)
            q3test::put32(o, r.image && k == r.rank ? static_cast<std::uint32_t>(image_at + images.size()) : 0xFFFFFFFFu);
        for (std::uint32_t v : r.values) q3test::put32(o, v);
        if (!r.image) continue;
        const SetImageSpec& i = *r.image;
        q3test::put32(images, i.width);
        q3test::put32(images, i.height);
        q3test::put32(images, i.mip_count.value_or(static_cast<std::uint32_t>(i.mips.size())));
        q3test::put32(images, i.layers);
        q3test::put32(images, i.dxgi);
        put_zeros(images, 20);
        q3test::put32(images, i.flags);
        for (const Bytes& m : i.mips) images.insert(images.end(), m.begin(), m.end());
    }
    o.insert(o.end(), images.begin(), images.end());
    return o;
}

}  // namespace reflextest
