// Source 2 physics blocks laid out by hand (KV3 through the writer, the
// hull and mesh blobs as byte tables): hull faces from their half-edges and
// the rebuild and drop rules, mesh triangles and materials, collision
// attributes and their tokens.

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/cpu_time.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_tree.hpp"

namespace zemt::bake::source2 {
namespace {

using namespace test;

std::vector<std::byte> phys_f32_blob(const std::vector<Vec3f>& points) {
    std::vector<std::byte> out(points.size() * 12);
    if (!points.empty()) std::memcpy(out.data(), points.data(), out.size());
    return out;
}
std::vector<std::byte> phys_i32_blob(const std::vector<std::int32_t>& v) {
    std::vector<std::byte> out(v.size() * 4);
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}
std::vector<std::byte> phys_bytes(std::initializer_list<int> v) {
    std::vector<std::byte> out;
    for (int b : v) out.push_back(std::byte(b));
    return out;
}

// The unit cube: vertex x + 2y + 4z at (x, y, z).
std::vector<Vec3f> cube_points() {
    std::vector<Vec3f> p;
    for (int i = 0; i < 8; ++i) p.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    return p;
}
const std::vector<std::vector<std::uint32_t>> kCubeFaces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// Half-edges of the faces, four bytes each (next, twin, vertex, face): face
// f's edges are 4f..4f+3 in corner order.
std::vector<std::byte> cube_edges(const std::vector<std::vector<std::uint32_t>>& faces) {
    std::vector<std::byte> out;
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t i = 0; i < faces[f].size(); ++i) {
            const std::size_t e = 4 * f + i, next = 4 * f + (i + 1) % faces[f].size();
            out.insert(out.end(), {std::byte(next), std::byte{0xEE}, std::byte(faces[f][i]), std::byte(f)});
            (void)e;
        }
    return out;
}

Kv3Tree hull_element(Kv3Tree hull, std::initializer_list<std::pair<std::string, Kv3Tree>> extra = {}) {
    Kv3TreeObject o{{"m_Hull", std::move(hull)}};
    for (const auto& [k, v] : extra) o.push_back({k, v});
    return Kv3Tree(std::move(o));
}
Kv3Tree block_of(std::initializer_list<Kv3Tree> hulls, std::initializer_list<Kv3Tree> meshes = {},
                  std::initializer_list<std::pair<std::string, Kv3Tree>> extra = {}) {
    Kv3TreeObject root;
    for (const auto& [k, v] : extra) root.push_back({k, v});
    root.push_back({"m_parts", kv_arr({kv_obj({{"m_rnShape", kv_obj({{"m_hulls", Kv3Tree(Kv3TreeArray(hulls))},
                                                                      {"m_meshes", Kv3Tree(Kv3TreeArray(meshes))}})}})})});
    return Kv3Tree(std::move(root));
}
// Through the writer and back, as a block is read.
Source2Physics read_block(const Kv3Tree& block) {
    auto tree = parse_kv3(write_kv3(block));
    EXPECT_TRUE(tree) << tree.error().to_string();
    return tree ? read_source2_physics(tree->root()) : Source2Physics{};
}

TEST(Source2Physics, CubeHullWalksItsHalfEdges) {
    const std::vector<std::byte> edges = cube_edges(kCubeFaces);
    ASSERT_EQ(edges.size(), 96u);  // 24 half-edges
    // The first two half-edges spelled out: edge 0 -> 1 from vertex 0, edge 1 -> 2 from vertex 2.
    EXPECT_EQ(std::vector<std::byte>(edges.begin(), edges.begin() + 8), phys_bytes({1, 0xEE, 0, 0, 2, 0xEE, 2, 0}));
    const Kv3Tree cube = kv_obj({{"m_VertexPositions", kv_blob(phys_f32_blob(cube_points()))},
                                  {"m_Edges", kv_blob(edges)},
                                  {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20}))}});
    const Source2Physics p = read_block(block_of({hull_element(cube, {{"m_nCollisionAttributeIndex", kv_i(2)},
                                                                      {"m_nSurfacePropertyIndex", kv_u(5)}})}));
    ASSERT_EQ(p.hulls.size(), 1u);
    EXPECT_EQ(p.hulls[0].vertices, cube_points());
    EXPECT_EQ(p.hulls[0].faces, kCubeFaces);
    EXPECT_EQ(p.hulls[0].collision_attribute, 2u);
    EXPECT_EQ(p.hulls[0].surface_property, 5u);
}

TEST(Source2Physics, HullEdgeCases) {
    const auto pts = kv_blob(phys_f32_blob(cube_points()));
    const auto edges = kv_blob(cube_edges(kCubeFaces));
    const std::vector<std::vector<std::uint32_t>> rebuilt = hull_from_points(cube_points()).faces;
    ASSERT_GE(rebuilt.size(), 4u);
    // A face whose walk never comes back: half-edges 24 -> 25 -> 26 -> 25 ...
    std::vector<std::byte> looping = cube_edges(kCubeFaces);
    for (int e : {25, 26, 25}) looping.insert(looping.end(), {std::byte(e), std::byte{0}, std::byte(e - 24), std::byte{6}});
    auto past_faces = kCubeFaces;
    past_faces[2][1] = 9;  // a vertex past the eight
    // The same loop among 300 half-edges, the 44 past the 256th named by no
    // byte: the walk stops after 256 steps, not 300.
    std::vector<std::byte> long_loop = looping;
    while (long_loop.size() < 4 * 300) long_loop.insert(long_loop.end(), {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{7}});
    // The cube's six faces named over and over: 256 faces are read as they
    // are; 257 are more than bytes can name, and are rebuilt.
    const auto repeated_faces = [](std::size_t n) {
        std::vector<std::byte> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(std::byte(4 * (i % 6)));
        return kv_blob(out);
    };
    struct Case {
        const char* what;
        Kv3Tree hull;
        std::optional<std::size_t> faces;  // none: dropped
        bool from_points;
        std::optional<std::size_t> longest = std::nullopt;  // corners of the largest face
    };
    const std::vector<Case> cases = {
        {"three faces are rebuilt", kv_obj({{"m_VertexPositions", pts}, {"m_Edges", edges}, {"m_Faces", kv_blob(phys_bytes({0, 4, 8}))}}),
         rebuilt.size(), true},
        {"a face past the vertices is rebuilt",
         kv_obj({{"m_VertexPositions", pts}, {"m_Edges", kv_blob(cube_edges(past_faces))},
                 {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20}))}}),
         rebuilt.size(), true},
        {"a first half-edge past the count gives nothing",
         kv_obj({{"m_VertexPositions", pts}, {"m_Edges", edges}, {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 200}))}}),
         5, false},
        {"a walk that never returns stops after 27 steps",
         kv_obj({{"m_VertexPositions", pts}, {"m_Edges", kv_blob(looping)},
                 {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20, 24}))}}),
         7, false, 27},
        {"a walk among 300 half-edges stops after 256 steps",
         kv_obj({{"m_VertexPositions", pts}, {"m_Edges", kv_blob(long_loop)},
                 {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20, 24}))}}),
         7, false, 256},
        {"256 faces are read", kv_obj({{"m_VertexPositions", pts}, {"m_Edges", edges}, {"m_Faces", repeated_faces(256)}}),
         256, false, 4},
        {"257 faces are rebuilt", kv_obj({{"m_VertexPositions", pts}, {"m_Edges", edges}, {"m_Faces", repeated_faces(257)}}),
         rebuilt.size(), true},
        {"m_Vertices when m_VertexPositions is absent",
         kv_obj({{"m_Vertices", pts}, {"m_Edges", edges}, {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20}))}}), 6, false},
        {"not when it is present but no Blob",
         kv_obj({{"m_VertexPositions", kv_i(1)}, {"m_Vertices", pts}, {"m_Edges", edges},
                 {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12, 16, 20}))}}),
         std::nullopt, false},
        {"three vertices", kv_obj({{"m_VertexPositions", kv_blob(phys_f32_blob({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}))},
                                   {"m_Edges", edges}, {"m_Faces", kv_blob(phys_bytes({0, 4, 8, 12}))}}),
         std::nullopt, false},
        {"no faces at all", kv_obj({{"m_VertexPositions", pts}}), rebuilt.size(), true},
        {"m_Hull not an Object", kv_s("hull"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Source2Physics p = read_block(block_of({hull_element(c.hull)}));
        if (!c.faces) {
            EXPECT_TRUE(p.hulls.empty());
            continue;
        }
        ASSERT_EQ(p.hulls.size(), 1u);
        EXPECT_EQ(p.hulls[0].faces.size(), *c.faces);
        if (c.from_points) {
            EXPECT_EQ(p.hulls[0].faces, rebuilt);
        }
        if (c.longest) {
            std::size_t longest = 0;
            for (const auto& f : p.hulls[0].faces) longest = std::max(longest, f.size());
            EXPECT_EQ(longest, *c.longest);
        }
    }
    const Source2Physics looped = read_block(block_of({hull_element(cases[3].hull)}));
    ASSERT_EQ(looped.hulls.size(), 1u);
    EXPECT_EQ(looped.hulls[0].faces[6].size(), 27u);
    EXPECT_EQ((std::vector<std::uint32_t>(looped.hulls[0].faces[6].begin(), looped.hulls[0].faces[6].begin() + 5)),
              (std::vector<std::uint32_t>{1, 2, 1, 2, 1}));
    // A part without m_rnShape, one whose shape is no Object, hull elements
    // that are empty or no Object: nothing.
    const Kv3Tree odd = kv_obj({{"m_parts", kv_arr({kv_obj({{"x", kv_i(1)}}), kv_obj({{"m_rnShape", kv_i(1)}}), kv_obj({}),
                                                    kv_obj({{"m_rnShape", kv_obj({{"m_hulls", kv_arr({kv_obj({}), kv_i(3)})}})}})})}});
    const Source2Physics none = read_block(odd);
    EXPECT_TRUE(none.hulls.empty());
    EXPECT_TRUE(read_source2_physics(test::held(kv_arr({}))).attributes.empty());
}

TEST(Source2Physics, AMillionVertexHullIsDroppedAtOnce) {
    std::vector<Vec3f> many(1000000);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = {float(i % 97), float(i % 89), float(i % 83)};
    const Kv3Tree hull = kv_obj({{"m_VertexPositions", kv_blob(phys_f32_blob(many))}, {"m_Faces", kv_blob(phys_bytes({0, 1, 2}))}});
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    const Source2Physics p = read_source2_physics(test::held(block_of({hull_element(hull)})));
    EXPECT_TRUE(p.hulls.empty());
    // hull_from_points over a million points would not end in a lifetime.
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 30.0);
    std::vector<Vec3f> at_cap(kPhysicsHullMaxVertices + 1, Vec3f{0, 0, 0});
    EXPECT_TRUE(read_source2_physics(test::held(block_of({hull_element(kv_obj({{"m_VertexPositions", kv_blob(phys_f32_blob(at_cap))}}))}))).hulls.empty());
}

TEST(Source2Physics, MeshTrianglesAndMaterials) {
    const auto verts = kv_blob(phys_f32_blob({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    const auto tris = kv_blob(phys_i32_blob({0, 1, 2, 1, 3, 2, 2, -1, 0, 3, 2, 4, 0, 2, 3}));
    const auto mesh = [&](Kv3Tree materials, std::initializer_list<std::pair<std::string, Kv3Tree>> extra = {}) {
        Kv3TreeObject o{{"m_Mesh", kv_obj({{"m_Vertices", verts}, {"m_Triangles", tris}, {"m_Materials", materials}})}};
        for (const auto& [k, v] : extra) o.push_back({k, v});
        return Kv3Tree(std::move(o));
    };
    const std::vector<std::array<std::uint32_t, 3>> kept = {{0, 1, 2}, {1, 3, 2}, {0, 2, 3}};
    struct Case {
        const char* what;
        Kv3Tree m;
        std::vector<std::uint32_t> materials;
        std::uint32_t attribute;
    };
    const std::vector<Case> cases = {
        {"materials kept with their triangles", mesh(kv_arr({kv_i(10), kv_i(11), kv_i(12), kv_i(13), kv_d(14.5)})),
         {10, 11, 14}, 0},
        {"one material too few", mesh(kv_arr({kv_i(10), kv_i(11), kv_i(12), kv_i(13)})), {}, 0},
        {"one too many", mesh(kv_arr({kv_i(1), kv_i(1), kv_i(1), kv_i(1), kv_i(1), kv_i(1)})), {}, 0},
        {"a material that is not a number is 0", mesh(kv_arr({kv_s("x"), kv_i(1), kv_i(2), kv_i(3), kv_i(4)})), {0, 1, 4}, 0},
        {"attribute -1 reads as 0", mesh(kv_arr({}), {{"m_nCollisionAttributeIndex", kv_i(-1)}}), {}, 0},
        {"attribute 3", mesh(kv_arr({}), {{"m_nCollisionAttributeIndex", kv_d(3.7)}}), {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Source2Physics p = read_block(block_of({}, {c.m}));
        ASSERT_EQ(p.meshes.size(), 1u);
        EXPECT_EQ(p.meshes[0].triangles, kept);
        EXPECT_EQ(p.meshes[0].materials, c.materials);
        EXPECT_EQ(p.meshes[0].collision_attribute, c.attribute);
    }
    // A mesh of only bad triangles, or none, is dropped; so is one with m_VertexPositions only.
    const Kv3Tree bad = kv_obj({{"m_Mesh", kv_obj({{"m_Vertices", verts}, {"m_Triangles", kv_blob(phys_i32_blob({0, 1, 9, 0, 1}))}})}});
    const Kv3Tree positions = kv_obj({{"m_Mesh", kv_obj({{"m_VertexPositions", verts}, {"m_Triangles", tris}})}});
    EXPECT_TRUE(read_block(block_of({}, {bad, positions})).meshes.empty());
}

TEST(Source2Physics, AttributesTokensAndHashes) {
    const std::uint32_t solid = collision_group_token("solid"), unknown = 0x12345678u;
    const Kv3Tree root = kv_obj({
        {"m_collisionAttributes",
         kv_arr({
             kv_obj({{"m_CollisionGroupString", kv_s("Default")},
                     {"m_InteractAsStrings", kv_arr({kv_s("CSGO_Player"), kv_i(4), kv_s("solid")})},
                     {"m_InteractAs", kv_arr({kv_u(solid)})},
                     {"m_InteractWith", kv_arr({kv_u(collision_group_token("player")), kv_u(unknown), kv_s("x")})}}),
             kv_obj({{"m_CollisionGroup", kv_u(unknown)},
                     {"m_InteractAsStrings", kv_arr({kv_i(1), kv_i(2)})},  // no strings: the hashes are read
                     {"m_InteractAs", kv_arr({kv_u(solid), kv_u(unknown), kv_u(7)})},
                     {"m_InteractExclude", kv_arr({kv_u(collision_group_token("csgo_player_movement"))})}}),
             kv_obj({{"m_CollisionGroupString", kv_s("")}, {"m_CollisionGroup", kv_s("solid")}}),
             kv_i(5),
         })},
        {"m_surfacePropertyHashes", kv_arr({kv_u(0xFFFFFFFFu), kv_s("x"), kv_i(-1), kv_d(12.9)})},
    });
    const Source2Physics p = read_block(root);
    ASSERT_EQ(p.attributes.size(), 4u);
    EXPECT_EQ(p.attributes[0], (CollisionAttribute{"default", {"csgo_player", "solid"}, {"player"}, {}, {unknown}}));
    EXPECT_EQ(p.attributes[1], (CollisionAttribute{"", {"solid"}, {}, {"csgo_player_movement"}, {unknown, 7}}));
    EXPECT_EQ(p.attributes[2], CollisionAttribute{});
    EXPECT_EQ(p.attributes[3], CollisionAttribute{});
    // Only the two attributes that hold something take a record; the empty
    // object and the number are positions alone.
    ASSERT_EQ(p.attributes.records().size(), 2u);
    EXPECT_EQ(std::vector<std::size_t>(p.attributes.positions().begin(), p.attributes.positions().end()),
              (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(p.surface_hashes, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 12}));
    EXPECT_TRUE(p.hulls.empty());
    EXPECT_TRUE(p.meshes.empty());
}

// A document of 641 bytes (version 2, stored plain) whose
// m_collisionAttributes is a type 10 array of `count` nulls, beside a list
// of 99 surface hashes (Int32, type 11) that fills the document out.
std::vector<std::byte> bare_attribute_document(std::uint32_t count) {
    auto d = laid(641, {
                           {0, "02 33 56 4B"},   // magic, version 2; no compression
                           {32, "69 00 00 00"},  // 4-byte section: 105 values
                           {40, "95 00 00 00"},  // 46 bytes of strings, 103 type bytes
                           {48, "41 02 00 00"},  // main buffer: 577 bytes
                           {52, "41 02 00 00"},
                           // main buffer at 64: the 4-byte section first (no 1-byte values)
                           {64, "02 00 00 00"},       // string count 2
                           {68, "02 00 00 00"},       // the root's member count
                           {72, "00 00 00 00"},       // member name: string 0
                           {80, "01 00 00 00"},       // member name: string 1
                           {84, "63 00 00 00"},       // list count 99
                           {64 + 573, "00 DD EE FF"},  // trailer
                       });
    patch(d, 76, fmt::format("{:02X} {:02X} {:02X} {:02X}", count & 0xFF, (count >> 8) & 0xFF, (count >> 16) & 0xFF,
                             count >> 24));
    for (std::size_t i = 0; i < 99; ++i) d[88 + 4 * i] = std::byte(i + 1);  // the hashes 1 to 99, ending at 484
    // The empty 8-byte section moves to 424; the strings follow it.
    const std::string_view strings("m_collisionAttributes\0m_surfacePropertyHashes\0", 46);
    std::memcpy(d.data() + 64 + 424, strings.data(), strings.size());
    // Types at 470: the root object, a type 10 array of type 1, a list of 99 Int32.
    patch(d, 64 + 470, "09 0A 01 08");
    for (std::size_t i = 0; i < 99; ++i) d[64 + 474 + i] = std::byte{0x0B};
    return d;
}

TEST(Source2Physics, AttributesThatTakeNoBytes) {
    // 590,079 nulls from 641 bytes: refused by the parse before it takes
    // room for them (a run of 590,079 nodes is 14 MB), so a cap of 10 MiB
    // is never reached.
    const auto hostile = bare_attribute_document(590'079);
    ASSERT_EQ(hostile.size(), 641u);
    const std::string refusal =
        "KV3 array of 590079 elements of type 1, which take no bytes: the document's 641 decoded bytes leave "
        "room for 41024 more";
    for (const std::uint64_t cap : {std::uint64_t{10} << 20, kKv3DefaultMaxBytes}) {
        auto r = parse_kv3(hostile, Kv3Limits{cap});
        ASSERT_FALSE(r) << cap;
        EXPECT_EQ(r.error().to_string(), refusal) << cap;
    }
    // 64 nulls for each byte of the document still parse: positions
    // without records, the hashes read as before.
    auto doc = parse_kv3(bare_attribute_document(41'024));
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_LT(doc->parse_peak_bytes(), std::uint64_t{2} << 20);  // 41,024 nodes of 24 bytes and the buffer
    const Source2Physics p = read_source2_physics(doc->root());
    EXPECT_EQ(p.attributes.size(), 41'024u);
    EXPECT_TRUE(p.attributes.records().empty());
    EXPECT_EQ(p.attributes[41'023], CollisionAttribute{});
    ASSERT_EQ(p.surface_hashes.size(), 99u);
    EXPECT_EQ(p.surface_hashes.front(), 1u);
    EXPECT_EQ(p.surface_hashes.back(), 99u);
    EXPECT_FALSE(parse_kv3(bare_attribute_document(41'025)));
}

TEST(Source2Physics, CollisionGroupTokens) {
    EXPECT_EQ(collision_group_token("default"), 0x75DE364Eu);
    EXPECT_EQ(collision_group_token("solid"), 0xCC9643E1u);
    const auto& names = collision_group_names();
    EXPECT_EQ(names.size(), 63u);
    std::set<std::string_view> distinct;
    for (const auto& [token, name] : names) {
        EXPECT_EQ(collision_group_token(name), token);
        distinct.insert(name);
    }
    EXPECT_EQ(distinct.size(), 63u);
    for (std::string_view n : {"blocklight", "blocklos", "citadel_skyclip", "default", "csgo_grenade_clip"})
        EXPECT_EQ(names.at(collision_group_token(n)), n);
    EXPECT_FALSE(names.contains(collision_group_token("grenade")));
    // Eight threads asking at once see one map.
    std::vector<const void*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &collision_group_names(); });
    for (auto& t : threads) t.join();
    for (const void* s : seen) EXPECT_EQ(s, &names);
}

}  // namespace
}  // namespace zemt::bake::source2
