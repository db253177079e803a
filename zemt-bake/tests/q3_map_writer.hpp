#pragma once
// Writes Quake III IBSP files for the tests from the format's definition: a
// map built in memory as an Ibsp goes out as the 144-byte header, its
// directory of 17 lumps and the lumps in lump order.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/shader.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace q3test {

namespace q3 = zemt::bake::q3;

inline void put_f32(Bytes& o, float f) { put32(o, std::bit_cast<std::uint32_t>(f)); }
inline void put_i32(Bytes& o, std::int32_t v) { put32(o, static_cast<std::uint32_t>(v)); }
inline void put_name(Bytes& o, std::string_view name) {
    for (std::size_t i = 0; i < 64; ++i) o.push_back(std::byte(i < name.size() ? name[i] : 0));
}

inline Bytes ibsp_file(const q3::Ibsp& m) {
    std::array<Bytes, 17> lumps;
    lumps[0] = to_bytes(m.entities);
    for (const auto& s : m.shaders) {
        put_name(lumps[1], s.name);
        put_i32(lumps[1], s.surface_flags);
        put_i32(lumps[1], s.contents);
    }
    for (const auto& p : m.planes) {
        for (float f : p.normal) put_f32(lumps[2], f);
        put_f32(lumps[2], p.dist);
    }
    for (const auto& md : m.models) {
        for (float f : md.mins) put_f32(lumps[7], f);
        for (float f : md.maxs) put_f32(lumps[7], f);
        for (std::int32_t v : {md.first_face, md.num_faces, md.first_brush, md.num_brushes}) put_i32(lumps[7], v);
    }
    for (const auto& b : m.brushes)
        for (std::int32_t v : {b.first_side, b.num_sides, b.shader}) put_i32(lumps[8], v);
    for (const auto& s : m.brush_sides) {
        put_i32(lumps[9], s.plane);
        put_i32(lumps[9], s.shader);
    }
    for (const auto& v : m.vertices) {
        for (float f : v.position) put_f32(lumps[10], f);
        for (float f : v.tex_coord) put_f32(lumps[10], f);
        for (float f : v.lightmap_coord) put_f32(lumps[10], f);
        for (float f : v.normal) put_f32(lumps[10], f);
        for (std::uint8_t c : v.color) lumps[10].push_back(std::byte(c));
    }
    for (std::int32_t v : m.mesh_vertices) put_i32(lumps[11], v);
    for (const auto& e : m.effects) {
        put_name(lumps[12], e.name);
        put_i32(lumps[12], e.brush);
        put_i32(lumps[12], e.visible_side);
    }
    for (const auto& f : m.faces) {
        Bytes& o = lumps[13];
        for (std::int32_t v : {f.shader, f.effect, f.kind, f.first_vertex, f.num_vertices, f.first_mesh_vertex,
                               f.num_mesh_vertices, f.lightmap})
            put_i32(o, v);
        for (int i = 0; i < 13; ++i) put_i32(o, 0);
        for (float v : f.normal) put_f32(o, v);
        put_i32(o, f.patch_size[0]);
        put_i32(o, f.patch_size[1]);
    }
    for (const auto& page : m.lightmaps) lumps[14].insert(lumps[14].end(), page.begin(), page.end());
    lumps[15] = m.light_grid;

    Bytes out;
    for (char c : std::string_view("IBSP")) out.push_back(std::byte(c));
    put_i32(out, 46);
    std::size_t at = 144;
    for (const auto& l : lumps) {
        put_i32(out, static_cast<std::int32_t>(at));
        put_i32(out, static_cast<std::int32_t>(l.size()));
        at += l.size();
    }
    for (const auto& l : lumps) out.insert(out.end(), l.begin(), l.end());
    return out;
}

// A vertex at a point with plain texture coordinates and the given colour.
inline q3::BspVertex map_vertex(float x, float y, float z, std::uint8_t grey = 200) {
    q3::BspVertex v;
    v.position = {x, y, z};
    v.tex_coord = {x / 64, y / 64};
    v.lightmap_coord = {0.25f, 0.75f};
    v.normal = {0, 0, 1};
    v.color = {grey, grey, grey, 255};
    return v;
}

// A shader table from the text of one script.
inline q3::ShaderTable shader_table_of(std::string_view script_text, std::string script = "scripts/test.shader") {
    q3::ShaderTable t;
    t.scripts.push_back(script);
    for (auto& s : q3::parse_shader_script(script_text)) {
        s.script = script;
        t.shaders[q3::ascii_lower(s.name)] = std::move(s);
    }
    return t;
}

}  // namespace q3test
