#pragma once
// Source maps for the scene tests, built from faces and brushes: planes,
// vertices, edges and surface edges, texture infos and texture data with
// their name table, faces, brushes and sides, lightmap pages, displacements,
// one node per model over two leaves (the first lists the model's brushes)
// and the models, written through the VBSP writer (with the game lumps
// given, when any).

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace scenetest {

using vbsptest::Bytes;
using vbsptest::put16;
using vbsptest::put32;
using vbsptest::putf;
using V3 = std::array<float, 3>;

struct TexInfoSpec {
    std::array<std::array<float, 4>, 2> texture{{{1, 0, 0, 0}, {0, 1, 0, 0}}};
    std::array<std::array<float, 4>, 2> lightmap{{{1, 0, 0, 0}, {0, 1, 0, 0}}};
    std::int32_t flags = 0;
    std::int32_t texdata = 0;
};

struct TexDataSpec {
    std::string name;
    std::int32_t width = 64, height = 64;
    std::int32_t name_index = -2;  // -2: the record's own entry of the table
};

struct FaceSpec {
    std::vector<V3> points;
    std::int32_t texinfo = 0;
    std::int16_t dispinfo = -1;
    std::array<std::uint8_t, 4> styles{0, 255, 255, 255};
    std::int32_t light_offset = -1;
    std::array<std::int32_t, 2> lightmap_mins{0, 0}, lightmap_size{0, 0};
    std::int32_t plane = -2;  // -2: a plane made from the points
};

struct SideSpec {
    V3 normal{};
    float dist = 0;
    std::int32_t texinfo = 0;
    std::uint16_t bevel = 0;
    std::int32_t plane = -2;  // -2: the plane above
};

struct BrushSpec {
    std::vector<SideSpec> sides;
    std::int32_t contents = 1;
    std::int32_t first_side = -2;  // -2: its own sides; else written as given
    std::int32_t side_count = -2;
};

struct ModelSpec {
    V3 mins{-64, -64, -64}, maxs{64, 64, 64}, origin{};
    std::vector<FaceSpec> faces;
    std::vector<BrushSpec> brushes;
};

struct DispSpec {
    V3 start{};
    std::int32_t first_vert = 0;
    std::int32_t power = 2;
};

struct DispVertSpec {
    V3 vec{0, 0, 1};
    float dist = 0, alpha = 0;
};

struct SceneMapSpec {
    std::int32_t version = 20;
    std::string entities;
    std::vector<TexDataSpec> texdata;
    std::vector<std::int32_t> extra_string_table;  // appended after the records' own entries
    Bytes extra_string_data;                        // appended after the names
    std::vector<TexInfoSpec> texinfo;
    std::vector<ModelSpec> models;
    std::vector<DispSpec> dispinfo;
    std::vector<DispVertSpec> disp_verts;
    Bytes lighting, lighting_hdr;
    bool hdr_faces = false;  // the faces go to the HDR face lump too
    Bytes pakfile;
    std::map<int, Bytes> extra_lumps;  // further lumps by number, written as given
    std::vector<vbsptest::GameLumpSpec> game_lumps;  // lump 35, when any
};

// The six faces and the brush of an axis box, every side with `texinfo`.
inline void add_box(ModelSpec& model, V3 lo, V3 hi, std::int32_t texinfo = 0, std::int32_t contents = 1) {
    const auto p = [&](int x, int y, int z) { return V3{x ? hi[0] : lo[0], y ? hi[1] : lo[1], z ? hi[2] : lo[2]}; };
    // Corners of each side counter-clockwise seen from outside.
    model.faces.push_back({{p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1)}, texinfo});  // +x
    model.faces.push_back({{p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0)}, texinfo});  // -x
    model.faces.push_back({{p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0)}, texinfo});  // +y
    model.faces.push_back({{p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1)}, texinfo});  // -y
    model.faces.push_back({{p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)}, texinfo});  // +z
    model.faces.push_back({{p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0)}, texinfo});  // -z
    BrushSpec b;
    b.contents = contents;
    b.sides = {{{1, 0, 0}, hi[0], texinfo},  {{-1, 0, 0}, -lo[0], texinfo}, {{0, 1, 0}, hi[1], texinfo},
               {{0, -1, 0}, -lo[1], texinfo}, {{0, 0, 1}, hi[2], texinfo},  {{0, 0, -1}, -lo[2], texinfo}};
    model.brushes.push_back(b);
}

inline V3 face_normal(const std::vector<V3>& pts) {
    V3 n{0, 0, 0};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const V3& a = pts[i];
        const V3& b = pts[(i + 1) % pts.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0) n = {n[0] / l, n[1] / l, n[2] / l};
    return n;
}

// One RGBE sample.
inline void put_rgbe(Bytes& b, std::uint8_t r, std::uint8_t g, std::uint8_t bl, std::int8_t e) {
    b.push_back(std::byte{r}), b.push_back(std::byte{g}), b.push_back(std::byte{bl});
    b.push_back(static_cast<std::byte>(e));
}

inline Bytes scene_map(const SceneMapSpec& s) {
    Bytes planes, vertexes, edges, surfedges, faces, brushes, sides, nodes, leafs, leaf_brushes, models;
    Bytes texinfo, texdata, table, strings, dispinfo, disp_verts;
    std::uint32_t plane_count = 0, vertex_count = 0, edge_count = 1, surfedge_count = 0, face_count = 0;
    std::uint32_t brush_count = 0, side_count = 0;
    const auto add_plane = [&](V3 n, float d) {
        for (float f : n) putf(planes, f);
        putf(planes, d);
        put32(planes, 0);
        return plane_count++;
    };
    std::map<V3, std::uint32_t> vertex_index;
    put16(edges, 0), put16(edges, 0);  // edge 0 is never used
    for (const TexDataSpec& t : s.texdata) {
        put32(table, static_cast<std::uint32_t>(strings.size()));
        for (char c : t.name) strings.push_back(static_cast<std::byte>(c));
        strings.push_back(std::byte{0});
    }
    for (std::size_t i = 0; i < s.texdata.size(); ++i) {
        const TexDataSpec& t = s.texdata[i];
        for (int k = 0; k < 3; ++k) putf(texdata, 0.5f);
        put32(texdata, static_cast<std::uint32_t>(t.name_index == -2 ? static_cast<std::int32_t>(i) : t.name_index));
        put32(texdata, static_cast<std::uint32_t>(t.width));
        put32(texdata, static_cast<std::uint32_t>(t.height));
        put32(texdata, static_cast<std::uint32_t>(t.width));
        put32(texdata, static_cast<std::uint32_t>(t.height));
    }
    for (std::int32_t v : s.extra_string_table) put32(table, static_cast<std::uint32_t>(v));
    strings.insert(strings.end(), s.extra_string_data.begin(), s.extra_string_data.end());
    for (const TexInfoSpec& t : s.texinfo) {
        for (const auto& axis : t.texture)
            for (float f : axis) putf(texinfo, f);
        for (const auto& axis : t.lightmap)
            for (float f : axis) putf(texinfo, f);
        put32(texinfo, static_cast<std::uint32_t>(t.flags));
        put32(texinfo, static_cast<std::uint32_t>(t.texdata));
    }
    for (std::size_t m = 0; m < s.models.size(); ++m) {
        const ModelSpec& model = s.models[m];
        const std::uint32_t first_face = face_count;
        for (const FaceSpec& f : model.faces) {
            const V3 n = face_normal(f.points);
            const float d = f.points.empty() ? 0.0f : n[0] * f.points[0][0] + n[1] * f.points[0][1] + n[2] * f.points[0][2];
            const std::uint32_t plane = f.plane == -2 ? add_plane(n, d) : static_cast<std::uint32_t>(f.plane);
            const std::uint32_t first_edge = surfedge_count;
            // Equal points share one vertex (edges hold 16-bit vertex indices).
            std::vector<std::uint32_t> at;
            for (const V3& p : f.points) {
                auto [it, fresh] = vertex_index.emplace(p, vertex_count);
                if (fresh) {
                    for (float c : p) putf(vertexes, c);
                    ++vertex_count;
                }
                at.push_back(it->second);
            }
            for (std::size_t k = 0; k < f.points.size(); ++k) {
                put16(edges, at[k]);
                put16(edges, at[(k + 1) % f.points.size()]);
                put32(surfedges, edge_count++);
                ++surfedge_count;
            }
            put16(faces, plane);
            faces.push_back(std::byte{0}), faces.push_back(std::byte{0});
            put32(faces, first_edge);
            put16(faces, static_cast<std::uint32_t>(f.points.size()));
            put16(faces, static_cast<std::uint16_t>(f.texinfo));
            put16(faces, static_cast<std::uint16_t>(f.dispinfo));
            put16(faces, 0xFFFF);
            for (std::uint8_t st : f.styles) faces.push_back(std::byte{st});
            put32(faces, static_cast<std::uint32_t>(f.light_offset));
            putf(faces, 0);
            for (std::int32_t v : f.lightmap_mins) put32(faces, static_cast<std::uint32_t>(v));
            for (std::int32_t v : f.lightmap_size) put32(faces, static_cast<std::uint32_t>(v));
            put32(faces, 0xFFFFFFFF);
            put16(faces, 0), put16(faces, 0);
            put32(faces, 0);
            ++face_count;
        }
        const std::uint32_t first_brush = brush_count;
        for (const BrushSpec& b : model.brushes) {
            const std::uint32_t first_side = side_count;
            for (const SideSpec& side : b.sides) {
                const std::uint32_t plane =
                    side.plane == -2 ? add_plane(side.normal, side.dist) : static_cast<std::uint32_t>(side.plane);
                put16(sides, plane);
                put16(sides, static_cast<std::uint16_t>(side.texinfo));
                put16(sides, 0xFFFF);
                put16(sides, side.bevel);
                ++side_count;
            }
            put32(brushes, b.first_side == -2 ? first_side : static_cast<std::uint32_t>(b.first_side));
            put32(brushes, b.side_count == -2 ? static_cast<std::uint32_t>(b.sides.size())
                                              : static_cast<std::uint32_t>(b.side_count));
            put32(brushes, static_cast<std::uint32_t>(b.contents));
            put16(leaf_brushes, brush_count);
            ++brush_count;
        }
        // Node m over leaves 2m (the model's brushes) and 2m + 1 (none).
        put32(nodes, 0);
        put32(nodes, static_cast<std::uint32_t>(-1 - static_cast<std::int32_t>(2 * m)));
        put32(nodes, static_cast<std::uint32_t>(-2 - static_cast<std::int32_t>(2 * m)));
        for (int k = 0; k < 6; ++k) put16(nodes, 0);
        put16(nodes, 0), put16(nodes, 0), put16(nodes, 0), put16(nodes, 0);
        for (int leaf = 0; leaf < 2; ++leaf) {
            put32(leafs, leaf == 0 ? 0 : 1);
            put16(leafs, 0), put16(leafs, 0);
            for (int k = 0; k < 6; ++k) put16(leafs, 0);
            put16(leafs, 0), put16(leafs, 0);
            put16(leafs, leaf == 0 ? first_brush : 0);
            put16(leafs, leaf == 0 ? static_cast<std::uint32_t>(model.brushes.size()) : 0);
            put16(leafs, 0xFFFF);
            put16(leafs, 0);
        }
        for (float f : model.mins) putf(models, f);
        for (float f : model.maxs) putf(models, f);
        for (float f : model.origin) putf(models, f);
        put32(models, static_cast<std::uint32_t>(m));
        put32(models, first_face);
        put32(models, static_cast<std::uint32_t>(model.faces.size()));
    }
    if (plane_count == 0) add_plane({0, 0, 1}, 0);
    for (const DispSpec& d : s.dispinfo) {
        for (float f : d.start) putf(dispinfo, f);
        put32(dispinfo, static_cast<std::uint32_t>(d.first_vert));
        put32(dispinfo, 0);
        put32(dispinfo, static_cast<std::uint32_t>(d.power));
        put32(dispinfo, 0);
        putf(dispinfo, 0);
        put32(dispinfo, 1);
        put16(dispinfo, 0), put16(dispinfo, 0);
        put32(dispinfo, 0), put32(dispinfo, 0);
        dispinfo.insert(dispinfo.end(), 88 + 40, std::byte{0});
    }
    for (const DispVertSpec& v : s.disp_verts) {
        for (float f : v.vec) putf(disp_verts, f);
        putf(disp_verts, v.dist);
        putf(disp_verts, v.alpha);
    }
    std::map<int, vbsptest::LumpSpec> l;
    const auto text = [](const std::string& t) { return Bytes(reinterpret_cast<const std::byte*>(t.data()), reinterpret_cast<const std::byte*>(t.data()) + t.size()); };
    if (!s.entities.empty()) l[0] = {text(s.entities)};
    l[1] = {planes};
    if (!texdata.empty()) l[2] = {texdata};
    l[3] = {vertexes};
    l[5] = {nodes};
    if (!texinfo.empty()) l[6] = {texinfo};
    l[7] = {faces};
    if (!s.lighting.empty()) l[8] = {s.lighting};
    l[10] = {leafs, 1};
    l[12] = {edges};
    l[13] = {surfedges};
    l[14] = {models};
    l[17] = {leaf_brushes};
    l[18] = {brushes};
    l[19] = {sides};
    if (!dispinfo.empty()) l[26] = {dispinfo};
    if (!disp_verts.empty()) l[33] = {disp_verts};
    if (!s.pakfile.empty()) l[40] = {s.pakfile};
    if (!strings.empty()) l[43] = {strings};
    if (!table.empty()) l[44] = {table};
    if (!s.lighting_hdr.empty()) l[53] = {s.lighting_hdr};
    if (s.hdr_faces) l[58] = {faces};
    for (const auto& [index, bytes] : s.extra_lumps) l[index] = {bytes};
    if (!s.game_lumps.empty()) return vbsptest::vbsp_file_with_game_lumps(l, s.game_lumps, s.version);
    return vbsptest::vbsp_file(l, s.version);
}

}  // namespace scenetest
