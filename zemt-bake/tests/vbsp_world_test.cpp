// The world lumps' record layouts laid out byte by byte, the two leaf record
// sizes and the switch between them, and the text of flag words.

#include <gtest/gtest.h>

#include "zemt-bake/source/bsp_lumps.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace vbsp_world_cases {

namespace src = zemt::bake::source;
using vbsptest::Bytes;
using vbsptest::put16;
using vbsptest::put32;
using vbsptest::putf;

void puti16(Bytes& b, int v) { put16(b, static_cast<std::uint32_t>(static_cast<std::uint16_t>(v))); }

template <typename T, typename Parse>
T parse_one(const Bytes& record, Parse parse) {
    src::LumpCursor c(record);
    auto r = parse(c);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    EXPECT_EQ(c.position(), record.size()) << "the layout reads the whole record";
    return r ? *r : T{};
}

TEST(VbspWorld, RecordLayouts) {
    Bytes node;            // 32 bytes
    put32(node, 7);        // 0 plane
    put32(node, 3);        // 4 first child: node 3
    put32(node, 0xFFFFFFFA);  // 8 second child: -6, leaf 5
    for (int v : {-16, -32, -48, 16, 32, 48}) puti16(node, v);  // 12 mins, 18 maxs
    put16(node, 100);      // 24 first face
    put16(node, 4);        // 26 face count
    puti16(node, 2);       // 28 area
    put16(node, 0xBEEF);   // 30 not read
    const auto n = parse_one<src::BspNode>(node, src::parse_bsp_node);
    EXPECT_EQ(n.plane, 7);
    EXPECT_EQ(n.children, (std::array<std::int32_t, 2>{3, -6}));
    EXPECT_EQ(n.mins, (std::array<std::int16_t, 3>{-16, -32, -48}));
    EXPECT_EQ(n.maxs, (std::array<std::int16_t, 3>{16, 32, 48}));
    EXPECT_EQ(n.first_face, 100);
    EXPECT_EQ(n.face_count, 4);
    EXPECT_EQ(n.area, 2);

    Bytes face;              // 56 bytes
    put16(face, 9);          // 0 plane
    face.push_back(std::byte{1});  // 2 side
    face.push_back(std::byte{0});  // 3 on node
    put32(face, 40);         // 4 first edge
    puti16(face, 5);         // 8 edge count
    puti16(face, 12);        // 10 texinfo
    puti16(face, -1);        // 12 no displacement
    puti16(face, -1);        // 14 fog volume
    for (unsigned s : {0u, 32u, 255u, 255u}) face.push_back(std::byte(s));  // 16 styles
    put32(face, 1024);       // 20 light offset
    putf(face, 256.5f);      // 24 area
    put32(face, 0xFFFFFFFE); // 28 lightmap mins s = -2
    put32(face, 3);          //    t
    put32(face, 8);          // 36 lightmap size s
    put32(face, 9);          //    t
    put32(face, 77);         // 44 original face
    put16(face, 0);          // 48 primitives
    put16(face, 0);          // 50 first primitive
    put32(face, 0x80000001); // 52 smoothing groups
    const auto f = parse_one<src::BspFace>(face, src::parse_bsp_face);
    EXPECT_EQ(f.plane, 9);
    EXPECT_EQ(f.side, 1);
    EXPECT_EQ(f.first_edge, 40);
    EXPECT_EQ(f.edge_count, 5);
    EXPECT_EQ(f.texinfo, 12);
    EXPECT_EQ(f.dispinfo, -1);
    EXPECT_EQ(f.styles, (std::array<std::uint8_t, 4>{0, 32, 255, 255}));
    EXPECT_EQ(f.light_offset, 1024);
    EXPECT_EQ(f.area, 256.5f);
    EXPECT_EQ(f.lightmap_mins, (std::array<std::int32_t, 2>{-2, 3}));
    EXPECT_EQ(f.lightmap_size, (std::array<std::int32_t, 2>{8, 9}));
    EXPECT_EQ(f.original_face, 77);
    EXPECT_EQ(f.smoothing_groups, 0x80000001u);

    Bytes texinfo;
    for (int i = 0; i < 16; ++i) putf(texinfo, float(i));  // 0..63: four axes
    put32(texinfo, 0x84);  // 64 flags
    put32(texinfo, 3);     // 68 texdata
    const auto t = parse_one<src::BspTexInfo>(texinfo, src::parse_bsp_texinfo);
    EXPECT_EQ(t.texture[1], (std::array<float, 4>{4, 5, 6, 7}));
    EXPECT_EQ(t.lightmap[1], (std::array<float, 4>{12, 13, 14, 15}));
    EXPECT_EQ(t.flags, 0x84);
    EXPECT_EQ(t.texdata, 3);

    Bytes plane, texdata, model, brush, side;
    for (float v : {0.f, 0.f, 1.f, 64.f}) putf(plane, v);
    put32(plane, 2);
    for (float v : {0.5f, 0.25f, 0.125f}) putf(texdata, v);
    for (int v : {4, 512, 256, 128, 64}) put32(texdata, static_cast<std::uint32_t>(v));
    for (float v : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f, 10.f, 20.f, 30.f}) putf(model, v);
    for (int v : {0, 5, 6}) put32(model, static_cast<std::uint32_t>(v));
    for (int v : {10, 6, 0x21}) put32(brush, static_cast<std::uint32_t>(v));
    put16(side, 65535);
    puti16(side, -1);
    puti16(side, 2);
    put16(side, 1);
    const auto p = parse_one<src::BspPlane>(plane, src::parse_bsp_plane);
    EXPECT_EQ(p.normal, (src::BspVec3{0, 0, 1}));
    EXPECT_EQ(p.dist, 64.f);
    EXPECT_EQ(p.type, 2);
    const auto d = parse_one<src::BspTexData>(texdata, src::parse_bsp_texdata);
    EXPECT_EQ(d.reflectivity, (src::BspVec3{0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(d.name_index, 4);
    EXPECT_EQ(d.width, 512);
    EXPECT_EQ(d.view_height, 64);
    const auto m = parse_one<src::BspModel>(model, src::parse_bsp_model);
    EXPECT_EQ(m.origin, (src::BspVec3{10, 20, 30}));
    EXPECT_EQ(m.first_face, 5);
    EXPECT_EQ(m.face_count, 6);
    const auto b = parse_one<src::BspBrush>(brush, src::parse_bsp_brush);
    EXPECT_EQ(b.first_side, 10);
    EXPECT_EQ(b.side_count, 6);
    EXPECT_EQ(b.contents, 0x21);
    const auto s = parse_one<src::BspBrushSide>(side, src::parse_bsp_brush_side);
    EXPECT_EQ(s.plane, 65535);
    EXPECT_EQ(s.texinfo, -1);
    EXPECT_EQ(s.dispinfo, 2);
    EXPECT_EQ(s.bevel, 1);
}

// One leaf record: contents 1, cluster 4, area/flags word, bounds, indices,
// then for 56-byte records an ambient cube and two unread bytes, for
// 32-byte ones two bytes of padding.
Bytes leaf(bool with_cube, std::uint16_t area_flags = 0x0C05) {
    Bytes l;
    put32(l, 1);           // 0 contents
    puti16(l, 4);          // 4 cluster
    put16(l, area_flags);  // 6 area (low 9 bits), flags (high 7)
    for (int v : {-8, -8, -8, 8, 8, 8}) puti16(l, v);  // 8, 14 bounds
    for (int v : {1, 2, 3, 4}) put16(l, static_cast<std::uint32_t>(v));  // 20..27
    puti16(l, -1);         // 28 water data
    if (with_cube) {
        for (int i = 0; i < 6; ++i)
            for (unsigned v : {255u, 128u, 0u, 0xF8u}) l.push_back(std::byte(v));  // 30 cube
        put16(l, 0);       // 54 not read
    } else {
        put16(l, 0);       // 30 padding of a 32-byte record
    }
    return l;
}

TEST(VbspWorld, LeafRecordSizes) {
    auto leafs_of = [](int count, bool cube, std::int32_t version, std::int32_t dir_version) {
        Bytes lump;
        for (int i = 0; i < count; ++i) {
            const Bytes one = leaf(cube);
            lump.insert(lump.end(), one.begin(), one.end());
        }
        return vbsptest::vbsp_file({{10, {lump, dir_version}}}, version);
    };
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t version;
        std::string want;  // "<count> leafs, cubes" / "no cubes", or the error
    };
    Bytes odd = vbsptest::vbsp_file({{10, {Bytes(100, std::byte{0})}}}, 20);
    const std::vector<Case> cases = {
        {"v19, 112 bytes: two 56-byte leafs", leafs_of(2, true, 19, 0), 19, "2 leafs, cubes"},
        {"v19, 96 bytes: three 32-byte leafs", leafs_of(3, false, 19, 0), 19, "3 leafs, no cubes"},
        {"v19, directory version 1: 32 bytes", leafs_of(2, false, 19, 1), 19, "2 leafs, no cubes"},
        {"v20, 56 bytes switches to 56", leafs_of(1, true, 20, 0), 20, "1 leafs, cubes"},
        {"v20, 100 bytes names the size after the switch", odd, 20, "lump 10: 100 bytes is not a multiple of 56"},
        {"v21 empty", vbsptest::vbsp_file({}, 21), 21, "0 leafs, no cubes"},
    };
    for (const auto& c : cases) {
        auto leafs = src::read_vbsp_leafs(c.file, c.version);
        std::string got;
        if (!leafs) {
            got = leafs.error().to_string();
        } else {
            got = fmt::format("{} leafs, {}", leafs->size(),
                              !leafs->empty() && leafs->front().ambient ? "cubes" : "no cubes");
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
    auto two = src::read_vbsp_leafs(leafs_of(2, true, 19, 0), 19);
    ASSERT_TRUE(two);
    const src::BspLeaf& l = two->at(1);
    EXPECT_EQ(l.area, 5);   // 0x0C05: low 9 bits
    EXPECT_EQ(l.flags, 6);  // high 7 bits
    EXPECT_EQ(l.cluster, 4);
    EXPECT_EQ(l.maxs, (std::array<std::int16_t, 3>{8, 8, 8}));
    EXPECT_EQ(l.first_leaf_face, 1);
    EXPECT_EQ(l.leaf_brush_count, 4);
    EXPECT_EQ(l.water_data, -1);
    ASSERT_TRUE(l.ambient);
    EXPECT_EQ((*l.ambient)[5], (src::Rgbe{255, 128, 0, -8}));
    // The same leafs from an LZMA lump.
    Bytes lump = leaf(true);
    auto packed = src::read_vbsp_leafs(vbsptest::vbsp_file({{10, {lump}}}, 19, 0, true), 19);
    ASSERT_TRUE(packed) << packed.error().to_string();
    ASSERT_EQ(packed->size(), 1u);
    EXPECT_EQ(packed->front().area, 5);
}

TEST(VbspWorld, FlagText) {
    const std::pair<std::uint32_t, std::string_view> contents[] = {
        {0x21, "solid|water"}, {0x40001, "solid|0x40000"}, {0x40000, "0x40000"}, {0, "-"},
        {0x30000000, "translucent|ladder"}, {0xFFFFFFFF, "solid|window|aux|grate|slime|water|mist|opaque|testfogvolume|"
                                                         "playerclip|monsterclip|detail|translucent|ladder|0xc7fcfe00"},
    };
    for (const auto& [word, want] : contents)
        EXPECT_EQ(src::flag_names_text(word, src::kContentsFlagNames), want) << word;
    EXPECT_EQ(src::flag_names_text(0x2084, src::kSurfaceFlagNames), "sky|nodraw|nodecals");
    EXPECT_EQ(src::describe_brush_flags(0x4, 0x1), "contents solid surf sky");
    EXPECT_EQ(src::describe_brush_flags(0, 0x10000), "contents playerclip surf -");
}


// A world light of 88 or 100 bytes: origin (1, 2, 3), intensity, normal,
// (100 only: a shadow offset of 9s), cluster 4, type 2, style 32, then the
// floats 0.5 .. 3.5 and flags 1, texinfo -1, owner 7.
Bytes world_light(bool wide) {
    Bytes w;
    for (float v : {1.f, 2.f, 3.f, 200.f, 100.f, 50.f, 0.f, 0.f, -1.f}) putf(w, v);
    if (wide)
        for (int i = 0; i < 3; ++i) putf(w, 9.f);
    for (int v : {4, 2, 32}) put32(w, static_cast<std::uint32_t>(v));
    for (float v : {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f}) putf(w, v);
    for (int v : {1, -1, 7}) put32(w, static_cast<std::uint32_t>(v));
    return w;
}

Bytes repeat(const Bytes& one, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}


TEST(VbspWorld, LightingLumps) {
    Bytes sample28, sample24;
    for (int i = 0; i < 6; ++i)
        for (unsigned v : {10u, 20u, 30u, 0xFFu}) sample24.push_back(std::byte(v));
    sample28 = sample24;
    for (unsigned v : {1u, 2u, 3u, 0u}) sample28.push_back(std::byte(v));
    struct AmbientCase {
        const char* what;
        Bytes lump;
        std::string want;
    };
    const std::vector<AmbientCase> ambient = {
        {"56 bytes: two samples with positions", repeat(sample28, 2), "2 at 1 2 3"},
        {"48 bytes: two samples in the middle", repeat(sample24, 2), "2 at 128 128 128"},
        {"168 bytes read as 28-byte samples", repeat(sample28, 6), "6 at 1 2 3"},
        {"50 bytes: nothing", Bytes(50, std::byte{1}), "0"},
        {"absent", {}, "0"},
    };
    for (const auto& c : ambient) {
        const Bytes file = vbsptest::vbsp_file({{56, {c.lump}}}, 20);
        const auto samples = src::read_leaf_ambient_lighting(file, 56);
        const std::string got = samples.empty()
                                    ? "0"
                                    : fmt::format("{} at {} {} {}", samples.size(), samples[0].pos[0], samples[0].pos[1],
                                                  samples[0].pos[2]);
        EXPECT_EQ(got, c.want) << c.what;
        if (!samples.empty()) {
            EXPECT_EQ(samples.back().cube[5], (src::Rgbe{10, 20, 30, -1})) << c.what;
        }
    }
    // A lump that cannot even be read gives nothing as well.
    Bytes broken = vbsptest::vbsp_file({{55, {repeat(sample28, 2)}}}, 20);
    vbsptest::put32_at(broken, 8 + 16 * 55 + 4, 0x7FFFFFF0);
    EXPECT_TRUE(src::read_leaf_ambient_lighting(broken, 55).empty());

    Bytes index;
    for (int v : {3, 0, 1, 3}) put16(index, static_cast<std::uint32_t>(v));
    auto two = src::read_leaf_ambient_index(vbsptest::vbsp_file({{52, {index}}}), 52);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].sample_count, 1);
    EXPECT_EQ(two[1].first_sample, 3);
    EXPECT_TRUE(src::read_leaf_ambient_index(vbsptest::vbsp_file({{52, {Bytes(6, std::byte{0})}}}), 52).empty());
}

TEST(VbspWorld, WorldLights) {
    struct Case {
        const char* what;
        Bytes lump;
        std::int32_t version;
        std::string want;  // "<count> x <size>" or the error
    };
    const std::vector<Case> cases = {
        {"v20, 200 bytes", repeat(world_light(true), 2), 20,
         "lump 15: 200 bytes fits neither the 88 byte (v19/20) nor the 100 byte (v21) worldlight"},
        {"v21, 200 bytes", repeat(world_light(true), 2), 21, "2 x 100"},
        {"v21, 176 bytes", repeat(world_light(false), 2), 21, "2 x 88"},
        {"v19, 88 bytes", world_light(false), 19, "1 x 88"},
        {"v21, 8800 bytes: 100 divides it", repeat(world_light(true), 88), 21, "88 x 100"},
        {"empty", {}, 20, "0 x 0"},
    };
    for (const auto& c : cases) {
        const Bytes file = vbsptest::vbsp_file({{15, {c.lump}}}, c.version);
        auto lights = src::read_vbsp_worldlights(file, 15, c.version);
        std::string got;
        if (!lights) {
            got = lights.error().to_string();
        } else {
            const bool wide = !lights->empty() && lights->front().shadow_cast_offset[0] == 9.f;
            got = fmt::format("{} x {}", lights->size(), lights->empty() ? 0 : wide ? 100 : 88);
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
    for (bool wide : {false, true}) {
        const Bytes file = vbsptest::vbsp_file({{54, {world_light(wide)}}}, 21);
        auto lights = src::read_vbsp_worldlights(file, 54, 21);
        ASSERT_TRUE(lights);
        ASSERT_EQ(lights->size(), 1u);
        const src::WorldLight& w = lights->front();
        EXPECT_EQ(w.origin, (src::BspVec3{1, 2, 3}));
        EXPECT_EQ(w.normal, (src::BspVec3{0, 0, -1}));
        EXPECT_EQ(w.shadow_cast_offset, wide ? (src::BspVec3{9, 9, 9}) : (src::BspVec3{0, 0, 0}));
        EXPECT_EQ(w.type, 2);
        EXPECT_EQ(w.style, 32);
        EXPECT_EQ(w.radius, 2.0f);
        EXPECT_EQ(w.quadratic_attn, 3.5f);
        EXPECT_EQ(w.texinfo, -1);
        EXPECT_EQ(w.owner, 7);
    }
}

TEST(VbspWorld, DisplacementOverlayAndCubemapLayouts) {
    Bytes disp;
    for (float v : {-64.f, -64.f, 0.f}) putf(disp, v);  // 0 start
    for (int v : {81, 128, 3, 0}) put32(disp, static_cast<std::uint32_t>(v));  // 12 first vert, 16 tri, 20 power, 24 tess
    putf(disp, 45.f);      // 28 smoothing angle
    put32(disp, 1);        // 32 contents
    put16(disp, 12);       // 36 map face
    put16(disp, 0xFFFF);   // 38 not read
    put32(disp, 5);        // 40 lightmap alphas
    put32(disp, 6);        // 44 sample positions
    disp.resize(136, std::byte{0xAB});  // 48..135 neighbours, not read
    for (std::uint32_t i = 0; i < 10; ++i) put32(disp, 0x11111111u * i);  // 136 allowed verts
    ASSERT_EQ(disp.size(), 176u);
    const auto d = parse_one<src::BspDispInfo>(disp, src::parse_bsp_dispinfo);
    EXPECT_EQ(d.start, (src::BspVec3{-64, -64, 0}));
    EXPECT_EQ(d.first_vert, 81);
    EXPECT_EQ(d.first_tri, 128);
    EXPECT_EQ(d.power, 3);
    EXPECT_EQ(d.smoothing_angle, 45.f);
    EXPECT_EQ(d.map_face, 12);
    EXPECT_EQ(d.lightmap_alpha_start, 5);
    EXPECT_EQ(d.lightmap_sample_start, 6);
    EXPECT_EQ(d.allowed_verts[9], 0x99999999u);

    Bytes vert;
    for (float v : {0.f, 0.f, 1.f, 16.f, 255.f}) putf(vert, v);
    const auto v = parse_one<src::BspDispVert>(vert, src::parse_bsp_disp_vert);
    EXPECT_EQ(v.dist, 16.f);
    EXPECT_EQ(v.alpha, 255.f);

    Bytes overlay;
    put32(overlay, 3);         // 0 id
    puti16(overlay, 7);        // 4 texinfo
    put16(overlay, 0x4002);    // 6 face count and order
    for (int i = 0; i < 64; ++i) put32(overlay, static_cast<std::uint32_t>(i * 2));  // 8 faces
    for (float f : {0.f, 1.f, 0.f, 0.5f}) putf(overlay, f);  // 264 U, 272 V
    for (int i = 0; i < 12; ++i) putf(overlay, float(i));     // 280 UV points
    for (float f : {10.f, 20.f, 30.f, 0.f, 0.f, 1.f}) putf(overlay, f);  // 328 origin, 340 normal
    ASSERT_EQ(overlay.size(), 352u);
    const auto o = parse_one<src::BspOverlay>(overlay, src::parse_bsp_overlay);
    EXPECT_EQ(o.id, 3);
    EXPECT_EQ(o.face_count_and_order, 0x4002);
    EXPECT_EQ(o.faces[63], 126);
    EXPECT_EQ(o.v[1], 0.5f);
    EXPECT_EQ(o.uv_points[3], (src::BspVec3{9, 10, 11}));
    EXPECT_EQ(o.origin, (src::BspVec3{10, 20, 30}));
    EXPECT_EQ(o.normal, (src::BspVec3{0, 0, 1}));

    Bytes cube;
    for (int v : {-100, 200, 64, 256}) put32(cube, static_cast<std::uint32_t>(v));
    const auto m = parse_one<src::BspCubemap>(cube, src::parse_bsp_cubemap);
    EXPECT_EQ(m.origin, (std::array<std::int32_t, 3>{-100, 200, 64}));
    EXPECT_EQ(m.size, 256);
}

}  // namespace vbsp_world_cases
