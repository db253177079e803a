// Whole maps: the empty map, the lump order and failure policy, a map with
// every lump compressed against its plain twin, the game lump directory and
// the static and detail prop game lumps.

#include <gtest/gtest.h>

#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"

namespace vbsp_map_cases {

namespace src = zemt::bake::source;
using vbsptest::Bytes;
using vbsptest::GameLumpSpec;
using vbsptest::put16;
using vbsptest::put32;
using vbsptest::putf;

Bytes text(std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}
Bytes zeros(std::size_t n) { return Bytes(n, std::byte{0}); }
Bytes name128(std::string_view s) {
    Bytes b = text(s);
    b.resize(128, std::byte{0});
    return b;
}
void append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

std::string error_of(const Bytes& file) {
    auto m = src::read_vbsp(file);
    return m ? "ok" : m.error().to_string();
}

TEST(VbspMap, EmptyDirectoryAndPolicy) {
    Bytes empty = vbsptest::vbsp_file({}, 19, 3);
    ASSERT_EQ(empty.size(), 1036u);
    auto m = src::read_vbsp(empty);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->version, 19);
    EXPECT_EQ(m->map_revision, 3);
    EXPECT_TRUE(m->entities.empty() && m->planes.empty() && m->faces.empty() && m->leafs.empty() &&
                m->game_lumps.empty() && m->pakfile.empty() && m->lighting.empty() && m->cubemaps.empty());

    struct Case {
        const char* what;
        std::map<int, vbsptest::LumpSpec> lumps;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"planes of 30 bytes", {{1, {zeros(30)}}}, "lump 1: 30 bytes is not a multiple of 20"},
        {"the first bad lump in read order is reported", {{2, {zeros(31)}}, {10, {zeros(33)}}, {1, {zeros(21)}}},
         "lump 1: 21 bytes is not a multiple of 20"},
        {"leafs before nodes", {{5, {zeros(31)}}, {10, {zeros(33)}}}, "lump 10: 33 bytes is not a multiple of 56"},
        {"hdr faces", {{58, {zeros(55)}}}, "lump 58: 55 bytes is not a multiple of 56"},
        {"world lights", {{54, {zeros(90)}}},
         "lump 54: 90 bytes fits neither the 88 byte (v19/20) nor the 100 byte (v21) worldlight"},
        {"string table", {{44, {zeros(5)}}}, "lump 44: 5 bytes is not a multiple of 4"},
        {"bad overlays, cubemaps and ambient lumps are dropped",
         {{45, {zeros(100)}}, {42, {zeros(15)}}, {52, {zeros(6)}}, {56, {zeros(50)}}, {51, {zeros(3)}}, {55, {zeros(1)}}},
         "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(vbsptest::vbsp_file(c.lumps, 20)), c.want) << c.what;
}

TEST(VbspMap, EntityText) {
    Bytes ents = text("{\n\"classname\" \"worldspawn\" \"message\" \"caf\xff\"\n}\n");
    ents.push_back(std::byte{0});
    append(ents, text("after the zero"));
    auto m = src::read_vbsp(vbsptest::vbsp_file({{0, {ents}}}));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->entities, "{\n\"classname\" \"worldspawn\" \"message\" \"caf\xEF\xBF\xBD\"\n}\n");
}

// A small map touching every list: its plain and compressed forms must read alike.
std::map<int, vbsptest::LumpSpec> small_map() {
    Bytes planes, verts, edges, surfedges, faces, models, strings, table, lighting, leafs, cubemaps, ambient, index;
    for (int i = 0; i < 6; ++i) {
        for (float v : {float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2), 64.f}) putf(planes, v);
        put32(planes, static_cast<std::uint32_t>(i % 3));
    }
    for (int i = 0; i < 8; ++i)
        for (float v : {float(i & 1) * 64, float((i >> 1) & 1) * 64, float(i >> 2) * 64}) putf(verts, v);
    for (int i = 0; i < 8; ++i) {
        put16(edges, static_cast<std::uint32_t>(i));
        put16(edges, static_cast<std::uint32_t>((i + 1) % 8));
    }
    for (int v : {1, 2, -3, 4}) put32(surfedges, static_cast<std::uint32_t>(v));
    Bytes face(56, std::byte{0});
    vbsptest::put32_at(face, 4, 0);
    face[8] = std::byte{4};
    append(faces, face);
    append(faces, face);
    for (float v : {0.f, 0.f, 0.f, 64.f, 64.f, 64.f, 0.f, 0.f, 0.f}) putf(models, v);
    for (int v : {0, 0, 2}) put32(models, static_cast<std::uint32_t>(v));
    strings = text(std::string("tools/toolsnodraw\0brick/wall01\0", 31));
    for (int v : {0, 18}) put32(table, static_cast<std::uint32_t>(v));
    for (int i = 0; i < 4096; ++i) lighting.push_back(std::byte(i * 7));
    leafs = zeros(56 * 3);
    for (int v : {64, 0, 32, 128}) put32(cubemaps, static_cast<std::uint32_t>(v));
    for (int i = 0; i < 28 * 3; ++i) ambient.push_back(std::byte(i));
    for (int v : {3, 0}) put16(index, static_cast<std::uint32_t>(v));
    return {{0, {text("{\n\"classname\" \"worldspawn\"\n}\n")}}, {1, {planes}}, {3, {verts}}, {7, {faces}},
            {8, {lighting}}, {10, {leafs}}, {12, {edges}}, {13, {surfedges}}, {14, {models}}, {42, {cubemaps}},
            {43, {strings}}, {44, {table}}, {52, {index}}, {56, {ambient}}};
}

TEST(VbspMap, CompressedTwinReadsAlike) {
    const std::vector<GameLumpSpec> game = {{src::kGameLumpStaticProps, 10, 0, zeros(12)}};
    const Bytes plain = vbsptest::vbsp_file_with_game_lumps(small_map(), game, 19);
    const Bytes packed = vbsptest::vbsp_file_with_game_lumps(small_map(), game, 19, true);
    ASSERT_NE(plain, packed);
    auto a = src::read_vbsp(plain);
    auto b = src::read_vbsp(packed);
    ASSERT_TRUE(a) << a.error().to_string();
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(a->entities, b->entities);
    EXPECT_EQ(a->planes.size(), 6u);
    EXPECT_EQ(b->planes.size(), 6u);
    EXPECT_EQ(a->planes[4].normal, b->planes[4].normal);
    EXPECT_EQ(a->vertexes, b->vertexes);
    EXPECT_EQ(a->edges, b->edges);
    EXPECT_EQ(a->surfedges, (std::vector<std::int32_t>{1, 2, -3, 4}));
    EXPECT_EQ(b->surfedges, a->surfedges);
    EXPECT_EQ(b->faces.size(), 2u);
    EXPECT_EQ(b->faces[1].edge_count, 4);
    EXPECT_EQ(a->lighting, b->lighting);
    EXPECT_EQ(b->lighting.size(), 4096u);
    EXPECT_EQ(b->leafs.size(), 3u);
    EXPECT_TRUE(b->leafs[0].ambient.has_value());
    EXPECT_EQ(b->models[0].face_count, 2);
    EXPECT_EQ(a->texdata_string_data, b->texdata_string_data);
    EXPECT_EQ(b->texdata_string_table, (std::vector<std::int32_t>{0, 18}));
    EXPECT_EQ(b->cubemaps.size(), 1u);
    EXPECT_EQ(b->cubemaps[0].size, 128);
    EXPECT_EQ(b->leaf_ambient_lighting.size(), 3u);
    EXPECT_EQ(b->leaf_ambient_lighting[1].pos, a->leaf_ambient_lighting[1].pos);
    EXPECT_EQ(b->leaf_ambient_index.size(), 1u);
    ASSERT_EQ(b->game_lumps.size(), 1u);
    EXPECT_EQ(b->game_lumps[0].bytes, a->game_lumps[0].bytes);
}

TEST(VbspMap, GameLumpDirectory) {
    const Bytes body = text(std::string(300, 'g'));
    const Bytes packed = vbsptest::lzma_lump(body);
    struct Case {
        const char* what;
        std::vector<GameLumpSpec> game;
        std::string want;  // "<id>:<size>" per game lump, or the error
    };
    const std::vector<Case> cases = {
        {"plain", {{1, 0, 0, text("abc")}, {2, 0, 0, text("defg")}}, "1:3 2:4"},
        {"compressed, then a terminating entry", {{3, 7, 1, packed}, {0, 0, 0, {}}}, "3:300"},
        {"compressed, last: to the end of lump 35", {{1, 0, 0, text("x")}, {3, 7, 1, packed}}, "1:1 3:300"},
        {"flagged compressed, stored plain", {{4, 0, 1, text("plain")}, {0, 0, 0, {}}}, "4:5"},
        {"LZMA without the flag is decoded all the same", {{5, 0, 0, packed}}, "5:300"},
        {"no game lumps", {}, ""},
    };
    for (const auto& c : cases) {
        auto lumps = src::read_vbsp_game_lumps(vbsptest::vbsp_file_with_game_lumps({}, c.game));
        std::string got;
        if (!lumps) {
            got = lumps.error().to_string();
        } else {
            for (const auto& g : *lumps) got += fmt::format("{}{}:{}", got.empty() ? "" : " ", g.id, g.bytes.size());
        }
        EXPECT_EQ(got, c.want) << c.what;
    }
    // Compressed and read to the next entry's offset: the next entry's bytes are not part of it.
    auto two = src::read_vbsp_game_lumps(
        vbsptest::vbsp_file_with_game_lumps({}, {{3, 7, 1, packed}, {6, 0, 0, text("next")}}));
    ASSERT_TRUE(two) << two.error().to_string();
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].bytes, body);
    EXPECT_EQ((*two)[0].version, 7);
    EXPECT_EQ((*two)[0].flags, 1);

    // Broken directories.
    auto with35 = [](Bytes dir) { return src::read_vbsp_game_lumps(vbsptest::vbsp_file({{35, {std::move(dir)}}})); };
    EXPECT_TRUE(with35({})->empty());
    EXPECT_EQ(with35(zeros(2)).error().to_string(), "lump 35: count: ran out at byte 0 of 2");
    Bytes negative;
    put32(negative, 0xFFFFFFFF);
    EXPECT_EQ(with35(negative).error().to_string(), "lump 35: negative game lump count");
    Bytes short_id;
    put32(short_id, 2);
    append(short_id, zeros(16));
    append(short_id, zeros(2));
    EXPECT_EQ(with35(short_id).error().to_string(), "lump 35: game lump 1: ran out at byte 20 of 22");
    Bytes short_field = short_id;
    append(short_field, zeros(4));
    EXPECT_EQ(with35(short_field).error().to_string(), "ran out at byte 26 of 26");  // the version field
    Bytes bad_offset;
    put32(bad_offset, 1);
    for (std::uint32_t v : {5u, 0u, 0xFFFFFFF0u, 4u}) put32(bad_offset, v);
    EXPECT_EQ(with35(bad_offset).error().to_string(), "lump 35: game lump 0: negative offset/length");
    Bytes past;
    put32(past, 1);
    for (std::uint32_t v : {5u, 0u, 1030u, 100u}) put32(past, v);
    EXPECT_EQ(with35(past).error().to_string(), "lump 35: game lump 0: 1030..1130 runs past the 1056 byte file");
    // Entries over the same bytes: each is copied, so together they may take
    // no more than the file holds. Two entries share 100..536 of a 1072 byte
    // file and fit; two that each name the whole file do not.
    Bytes overlapping;
    put32(overlapping, 2);
    for (std::uint32_t v : {5u, 0u, 0u, 536u, 6u, 0u, 100u, 536u}) put32(overlapping, v);
    auto fits = with35(overlapping);
    ASSERT_TRUE(fits) << fits.error().to_string();
    ASSERT_EQ(fits->size(), 2u);
    EXPECT_EQ((*fits)[1].bytes.size(), 536u);
    Bytes twice;
    put32(twice, 2);
    for (std::uint32_t v : {5u, 0u, 0u, 1072u, 6u, 0u, 0u, 1072u}) put32(twice, v);
    auto refused = with35(twice);
    ASSERT_FALSE(refused) << refused->size() << " game lumps";
    EXPECT_EQ(refused.error().to_string(),
              "lump 35: game lump 1: 0..1072 brings the game lumps to 2144 bytes, more than the 1072 byte file holds");
    Bytes bad_lzma = text("LZMA");
    append(bad_lzma, zeros(8));
    auto broken = src::read_vbsp_game_lumps(vbsptest::vbsp_file_with_game_lumps({}, {{9, 0, 0, bad_lzma}}));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().to_string(), "lump 35: game lump 0: lzma lump: 12 byte header is truncated");
}

// A static prop game lump: names, leaves, then `props` records of `size` bytes.
Bytes sprp(const std::vector<std::string>& names, int props, std::size_t size, std::uint16_t model = 1) {
    Bytes b;
    put32(b, static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) append(b, name128(n));
    put32(b, 3);
    for (int v : {7, 8, 9}) put16(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(props));
    for (int i = 0; i < props; ++i) {
        Bytes r;
        for (float v : {1.f, 2.f, 3.f, 0.f, 90.f, 0.f}) putf(r, v);  // 0 origin, 12 angles
        put16(r, model);       // 24 model
        put16(r, 1);           // 26 first leaf
        put16(r, 2);           // 28 leaf count
        r.push_back(std::byte{6});  // 30 solid
        r.push_back(std::byte{1});  // 31 flags
        put32(r, 2);           // 32 skin
        putf(r, 500.f);        // 36 fade min
        putf(r, 800.f);        // 40 fade max
        for (float v : {4.f, 5.f, 6.f}) putf(r, v);  // 44 lighting origin
        r.resize(size, std::byte{0xCC});
        append(b, r);
    }
    return b;
}

std::string static_props(Bytes lump, std::uint16_t version = 10) {
    auto file = vbsptest::vbsp_file_with_game_lumps({}, {{src::kGameLumpStaticProps, version, 0, std::move(lump)}});
    auto map = src::read_vbsp(file);
    if (!map) return "map: " + map.error().to_string();
    auto props = src::read_vbsp_static_props(*map);
    if (!props) return props.error().to_string();
    if (!*props) return "none";
    return fmt::format("{} props", (*props)->props.size());
}

TEST(VbspMap, StaticProps) {
    const std::vector<std::string> names = {"models/a.mdl", "models/props/b.mdl", "models/c.mdl"};
    Bytes odd = sprp(names, 2, 76);
    odd.resize(odd.size() - 1);
    Bytes short_props = sprp(names, 2, 40);
    Bytes negative_names;
    put32(negative_names, 0xFFFFFFFF);
    Bytes too_many_names;
    put32(too_many_names, 1000);
    append(too_many_names, name128("x"));
    const std::pair<Bytes, std::string> cases[] = {
        {sprp(names, 2, 76), "2 props"},
        {sprp(names, 0, 0), "0 props"},
        {odd, "sprp v10: 151 bytes is not a multiple of 2 props"},
        {short_props, "sprp v10: 40 byte props are shorter than the 56 byte v4 layout"},
        {sprp(names, 1, 56, 3), "sprp: prop 0: type 3 of 3"},
        {negative_names, "sprp: negative dict count"},
        {too_many_names, "sprp v10: dict: ran out at byte 132 of 132"},
        {zeros(2), "sprp v10: dict count: ran out at byte 0 of 2"},
    };
    for (const auto& [lump, want] : cases) EXPECT_EQ(static_props(lump), want);

    auto file = vbsptest::vbsp_file_with_game_lumps({}, {{src::kGameLumpStaticProps, 10, 0, sprp(names, 2, 76)}});
    auto map = src::read_vbsp(file);
    ASSERT_TRUE(map);
    auto props = src::read_vbsp_static_props(*map);
    ASSERT_TRUE(props && *props);
    const src::StaticProps& s = **props;
    EXPECT_EQ(s.version, 10);
    EXPECT_EQ(s.names, names);
    EXPECT_EQ(s.leaves, (std::vector<std::uint16_t>{7, 8, 9}));
    const src::StaticProp& p = s.props[1];
    EXPECT_EQ(p.origin, (src::BspVec3{1, 2, 3}));
    EXPECT_EQ(p.angles, (src::BspVec3{0, 90, 0}));
    EXPECT_EQ(p.model_name, "models/props/b.mdl");
    EXPECT_EQ(p.leaf_count, 2);
    EXPECT_EQ(p.solid, 6);
    EXPECT_EQ(p.skin, 2);
    EXPECT_EQ(p.fade_max, 800.f);
    EXPECT_EQ(p.lighting_origin, (src::BspVec3{4, 5, 6}));
    // A map without the game lump has none.
    auto bare = src::read_vbsp(vbsptest::vbsp_file({}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(src::read_vbsp_static_props(*bare).value());
    EXPECT_FALSE(src::read_vbsp_detail_props(*bare).value());
}

TEST(VbspMap, DetailProps) {
    Bytes b;
    put32(b, 1);
    append(b, name128("detail/grass.mdl"));
    put32(b, 1);
    for (float v : {-1.f, 1.f, 1.f, -1.f, 0.f, 0.f, 0.5f, 0.5f}) putf(b, v);
    put32(b, 2);
    for (int i = 0; i < 2; ++i) {
        Bytes r;
        for (float v : {10.f * i, 0.f, 0.f, 0.f, 45.f, 0.f}) putf(r, v);  // 0 origin, 12 angles
        put16(r, 0);                                                        // 24 index
        put16(r, 99);                                                       // 26 leaf, not kept
        for (unsigned v : {255u, 128u, 0u, 0xF8u}) r.push_back(std::byte(v));  // 28 lighting
        append(r, zeros(8));                                                // 32
        r.push_back(std::byte{1});                                          // 40 orientation
        append(r, zeros(3));
        r.push_back(std::byte{1});                                          // 44 type: sprite
        append(r, zeros(3));
        putf(r, 0.75f);                                                     // 48 scale
        append(b, r);
    }
    b.push_back(std::byte{0xEE});  // 105 object bytes for 2 objects: the last one is left over
    auto file = vbsptest::vbsp_file_with_game_lumps({}, {{src::kGameLumpDetailProps, 4, 0, b}});
    auto map = src::read_vbsp(file);
    ASSERT_TRUE(map);
    auto detail = src::read_vbsp_detail_props(*map);
    ASSERT_TRUE(detail && *detail) << (detail ? "" : detail.error().to_string());
    const src::DetailProps& d = **detail;
    EXPECT_EQ(d.models, (std::vector<std::string>{"detail/grass.mdl"}));
    ASSERT_EQ(d.sprites.size(), 1u);
    EXPECT_EQ(d.sprites[0].tex_lr, (std::array<float, 2>{0.5f, 0.5f}));
    ASSERT_EQ(d.objects.size(), 2u);
    EXPECT_EQ(d.objects[1].origin, (src::BspVec3{10, 0, 0}));
    EXPECT_EQ(d.objects[1].lighting, (src::Rgbe{255, 128, 0, -8}));
    EXPECT_EQ(d.objects[1].orientation, 1);
    EXPECT_EQ(d.objects[1].type, 1);
    EXPECT_EQ(d.objects[1].scale, 0.75f);

    auto detail_of = [](Bytes lump) {
        auto m = src::read_vbsp(vbsptest::vbsp_file_with_game_lumps({}, {{src::kGameLumpDetailProps, 4, 0, lump}}));
        auto r = src::read_vbsp_detail_props(*m);
        return r ? std::string("ok") : r.error().to_string();
    };
    Bytes neg;
    put32(neg, 0xFFFFFFFF);
    EXPECT_EQ(detail_of(neg), "dprp: negative model count");
    EXPECT_EQ(detail_of(zeros(3)), "dprp: model count: ran out at byte 0 of 3");
    Bytes short_obj;
    for (int v : {0, 0, 2}) put32(short_obj, static_cast<std::uint32_t>(v));
    append(short_obj, zeros(103));
    EXPECT_EQ(detail_of(short_obj), "dprp v4: 51 byte objects are shorter than the 52 byte v4 layout");
    Bytes short_sprite;
    for (int v : {0, 1}) put32(short_sprite, static_cast<std::uint32_t>(v));
    append(short_sprite, zeros(20));
    EXPECT_EQ(detail_of(short_sprite), "ran out at byte 28 of 28");
}

}  // namespace vbsp_map_cases
