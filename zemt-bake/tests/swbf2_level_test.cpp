// Level files indexed into layers: absolute offsets (a "lvl_" child laid out
// byte by byte), the kinds recorded and their names, the first registration
// winning, the root check per file, the naming of sublevels by mode words;
// and the lookups over the base and mode layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/swbf2/level.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace {

namespace sw = zemt::bake::swbf2;
using zemt::bake::source2::test::laid;
using namespace swbf2test;

using Files = std::vector<std::vector<std::byte>>;

// Root bytes with a "PAD_" chunk added so that the next chunk's payload lies
// at `target` in the file.
Buf pad_to(Buf root, std::size_t target) {
    const std::size_t header = target - 8 - 8;  // the file header, the chunk header
    EXPECT_EQ(header % 4, 0u);
    EXPECT_GE(header, root.size() + 8);
    put(root, chunk("PAD_", Buf(header - root.size() - 8)));
    return root;
}

sw::UcfbLevel index(Files files, std::string_view name = "abc2") {
    auto level = sw::index_ucfb_level(std::move(files), name);
    EXPECT_TRUE(level) << level.error().to_string();
    return level ? std::move(*level) : sw::UcfbLevel{};
}

TEST(Swbf2Level, SublevelChildrenLieAtTheirAbsoluteOffsets) {
    // A "modl" named m1 at the root, then a "lvl_" holding a "coll" without
    // a name: its payload lies at 8 + 8 + 8 + 8 + the "lvl_" header's root
    // position 20 = 52.
    const auto file = laid(56, {{0, "75 63 66 62 30 00 00 00"},
                                {8, "6D 6F 64 6C 0C 00 00 00"},
                                {16, "4E 41 4D 45 03 00 00 00 6D 31 00"},
                                {28, "6C 76 6C 5F 14 00 00 00"},
                                {36, "78 56 34 12 0C 00 00 00"},
                                {44, "63 6F 6C 6C 04 00 00 00 C0 11 EC 7E"}});
    EXPECT_EQ(file, ucfb_file({chunk("modl", name_chunk("m1")),
                              sublevel(0x12345678, chunk("coll", u32s({0x7EEC11C0})))}));
    const sw::UcfbLevel level = index({file});
    ASSERT_EQ(level.base.chunks.size(), 1u);
    EXPECT_EQ(level.base.chunks.at({sw::fourcc("modl"), "m1"}), (sw::ChunkRef{0, 16, 12, sw::fourcc("modl")}));
    ASSERT_EQ(level.sublevels.count(0x12345678), 1u);
    const sw::ModeLayer& sub = level.sublevels.at(0x12345678);
    const sw::ChunkRef coll{0, 52, 4, sw::fourcc("coll")};
    EXPECT_EQ(sub.chunks.at({sw::fourcc("coll"), "@0:52"}), coll);
    EXPECT_EQ(sw::chunk_at(level, coll).data.data(), level.files[0].data() + 52);
    EXPECT_EQ(level.name, "abc2");
}

TEST(Swbf2Level, KindsAreRecordedUnderTheirNames) {
    const Buf root = cat({
        chunk("tex_", name_chunk("Grass")),
        chunk("entc", text_chunk("TYPE", "Com_Bldg")),
        chunk("prim", text_chunk("INFO", "Tree_Prims")),
        chunk("modl", name_chunk("")),     // an empty name: the position stands in
        chunk("modl", Buf{}),              // no children at all
        chunk("XXXX", name_chunk("skip")),  // not a kind that is recorded
        chunk("wrld", name_chunk("w")),
        chunk("lvl_", Buf(6)),  // too short to be a sublevel: not recorded either
        chunk("tex_", cat({name_chunk("grass"), chunk("FMT_", Buf{})})),  // the first "grass" stays
    });
    const sw::UcfbLevel level = index({ucfb_file(root)});
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [key, ref] : level.base.chunks)
        keys.emplace_back(std::string(reinterpret_cast<const char*>(&key.id), 4), key.name);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"entc", "com_bldg"}, {"modl", "@0:116"}, {"modl", "@0:96"}, {"prim", "tree_prims"},
                        {"tex_", "grass"}}));
    EXPECT_EQ(level.base.chunks.at({sw::fourcc("tex_"), "grass"}).offset, 16u);
    ASSERT_EQ(level.base.worlds.size(), 1u);
    EXPECT_TRUE(level.sublevels.empty());
}

TEST(Swbf2Level, FilesAreIndexedInOrderAndTheFirstRegistrationWins) {
    const Buf map = ucfb_file({chunk("modl", name_chunk("m1")), sublevel(77, chunk("modl", name_chunk("s")))});
    // common.lvl: a "coll" without a name at payload offset 4096, the same
    // model name, and the same sublevel hash.
    Buf common_root = pad_to({}, 4096);
    put(common_root, chunk("coll", Buf(4)));
    put(common_root, chunk("modl", name_chunk("M1")));
    put(common_root, sublevel(77, chunk("modl", name_chunk("t"))));
    const sw::UcfbLevel level = index({map, ucfb_file(common_root)});
    EXPECT_EQ(level.base.chunks.at({sw::fourcc("modl"), "m1"}).file, 0u) << "the map's own file wins";
    EXPECT_EQ(level.base.chunks.at({sw::fourcc("coll"), "@1:4096"}), (sw::ChunkRef{1, 4096, 4, sw::fourcc("coll")}));
    ASSERT_EQ(level.sublevels.size(), 1u);
    EXPECT_EQ(level.sublevels.at(77).chunks.size(), 2u) << "one layer holds the sublevel's chunks of both files";
}

TEST(Swbf2Level, RootSizesAndSublevelRegionsAreCutToWhatTheBytesHold) {
    // The root claims 100 bytes more than the file holds.
    Buf file = ucfb_file({chunk("modl", name_chunk("a")), chunk("modl", name_chunk("b"))});
    file[4] = std::byte{std::uint8_t(std::to_integer<std::uint8_t>(file[4]) + 100)};
    EXPECT_EQ(index({file}).base.chunks.size(), 2u);
    // A root size that ends the root early hides what lies after it.
    Buf cut = ucfb_file({chunk("modl", name_chunk("a")), chunk("modl", name_chunk("b"))});
    cut[4] = std::byte{20};
    EXPECT_EQ(index({cut}).base.chunks.size(), 1u);

    // A sublevel whose inner size claims more than its payload is walked to
    // the payload's end; one whose inner size is smaller stops there.
    Buf inner = cat({u32s({5, 1000}), chunk("modl", name_chunk("x"))});
    EXPECT_EQ(index({ucfb_file({chunk("lvl_", inner)})}).sublevels.at(5).chunks.size(), 1u);
    Buf small = cat({u32s({5, 8}), chunk("modl", name_chunk("x"))});
    EXPECT_TRUE(index({ucfb_file({chunk("lvl_", small)})}).sublevels.at(5).chunks.empty());
    // A "lvl_" inside a sublevel is not recorded.
    EXPECT_TRUE(index({ucfb_file({sublevel(5, sublevel(6, chunk("modl", name_chunk("x"))))})})
                    .sublevels.at(5)
                    .chunks.empty());
}

TEST(Swbf2Level, EveryFileNeedsTheRoot) {
    const struct {
        Files files;
        std::string context;
    } cases[] = {
        {{bytes_of(std::string("ucfX\0\0\0\0", 8))}, "file 0 is not a `ucfb` container"},
        {{ucfb_file(Buf{}), bytes_of("ucfb")}, "file 1 is not a `ucfb` container"},
        {{ucfb_file(Buf{}), ucfb_file(Buf{}), Buf{}}, "file 2 is not a `ucfb` container"},
    };
    for (const auto& c : cases) {
        auto level = sw::index_ucfb_level(c.files, "m");
        ASSERT_FALSE(level) << c.context;
        EXPECT_EQ(level.error().message(), "not a `ucfb` container");
        EXPECT_EQ(level.error().chain(), std::vector<std::string>{c.context});
    }
}

TEST(Swbf2Level, SublevelsAreNamedByTheirHashes) {
    const struct {
        std::string map;
        std::vector<std::string> worlds;  // names of base "wrld" chunks
        std::string sublevel;             // the name hashed into the "lvl_"
        std::optional<std::string> mode;
    } cases[] = {
        {"abc2", {}, "abc2_conquest", "conquest"},
        {"ABC2", {}, "abc2_conquest", "conquest"},
        {"abc2", {}, "abc2c_conquest", "conquest"},
        {"abc2", {}, "abc2g_conquest", "conquest"},
        {"abc2", {}, "abc_ctf", "ctf"},
        {"abc2", {}, "abcc_1flag", "1flag"},
        {"abc2", {}, "abc2_elimination", "elimination"},
        {"abc2", {}, "abc2_eli", "eli"},
        {"abc2", {}, "ab_conquest", std::nullopt},
        {"123", {}, "123_space", "space"},
        {"123", {}, "_space", std::nullopt},
        {"abc2", {"xyz_1"}, "xyz_hunt", "hunt"},
        {"abc2", {"xyz"}, "xyzg_hunt", "hunt"},
        {"abc2", {"_x"}, "_hunt", std::nullopt},
        {"abc2", {"_x"}, "x_hunt", std::nullopt},
        {"abc2", {}, "abc2_Conquest", "conquest"},
    };
    for (const auto& c : cases) {
        Buf root;
        for (const std::string& w : c.worlds) put(root, chunk("wrld", name_chunk(w)));
        const std::uint32_t hash = name_hash(c.sublevel);
        put(root, sublevel(hash, Buf{}));
        const sw::UcfbLevel level = index({ucfb_file(root)}, c.map);
        const auto it = level.mode_names.find(hash);
        EXPECT_EQ(it == level.mode_names.end() ? std::nullopt : std::optional(it->second), c.mode)
            << c.map << " " << c.sublevel;
        EXPECT_EQ(sw::unnamed_sublevels(level).size(), c.mode ? 0u : 1u);
    }
}

// A map of two files with worlds, paths, models and skies in the base layer
// and two sublevels.
struct LookupFixture {
    std::uint32_t conquest = name_hash("abc2_conquest");
    std::uint32_t ctf_a = name_hash("abc2_ctf");
    std::uint32_t ctf_b = name_hash("abc_ctf");
    std::uint32_t unnamed = name_hash("zzz");
    sw::UcfbLevel level;

    LookupFixture() {
        Buf map = cat({chunk("wrld", name_chunk("abc2")), chunk("modl", name_chunk("Tree1")),
                       chunk("modl", name_chunk("rock")), chunk("path", name_chunk("p1")),
                       sublevel(conquest, cat({chunk("wrld", name_chunk("abc2_conquest")),
                                               chunk("modl", name_chunk("tree1"))})),
                       sublevel(ctf_a, Buf{}), sublevel(ctf_b, Buf{}), sublevel(unnamed, Buf{})});
        map = pad_to(map, 9000);
        put(map, chunk("sky_", name_chunk("sky_a")));
        put(map, chunk("wrld", name_chunk("late")));
        Buf common = cat({chunk("sky_", name_chunk("sky_b")), chunk("wrld", name_chunk("shared")),
                          chunk("tex_", name_chunk("t"))});
        level = index({ucfb_file(map), ucfb_file(common)});
    }

    std::vector<std::string> names(const std::vector<sw::UcfbChunk>& chunks) const {
        std::vector<std::string> out;
        for (const sw::UcfbChunk& c : chunks) out.push_back(sw::chunk_name(c).value_or("-"));
        return out;
    }
};

TEST(Swbf2Lookup, ChunksOfAKindListTheBaseLayerFirstByFileAndOffset) {
    const LookupFixture f;
    const std::uint32_t wrld = sw::fourcc("wrld");
    EXPECT_EQ(f.names(sw::chunks_of_kind(f.level, wrld, std::nullopt)),
              (std::vector<std::string>{"abc2", "late", "shared"}));
    EXPECT_EQ(f.names(sw::chunks_of_kind(f.level, wrld, f.conquest)),
              (std::vector<std::string>{"abc2", "late", "shared", "abc2_conquest"}));
    EXPECT_EQ(f.names(sw::chunks_of_kind(f.level, sw::fourcc("path"), f.ctf_a)), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(f.names(sw::chunks_of_kind(f.level, sw::fourcc("modl"), 12345)), (std::vector<std::string>{"tree1", "rock"}))
        << "a mode that is no sublevel adds nothing";
    // Chunks point at their payloads in their own file.
    const auto worlds = sw::chunks_of_kind(f.level, wrld, std::nullopt);
    EXPECT_EQ(worlds.back().data.data(), f.level.files[1].data() + worlds.back().offset);
    EXPECT_EQ(sw::layer_chunks(f.level.base, wrld).size(), 3u);
}

TEST(Swbf2Lookup, FindChunkPrefersTheModeLayerAndFirstChunkTheLowestPlace) {
    const LookupFixture f;
    const std::uint32_t modl = sw::fourcc("modl");
    const auto in_mode = sw::find_chunk(f.level, modl, "Tree1", f.conquest);
    const auto in_base = sw::find_chunk(f.level, modl, "TREE1", std::nullopt);
    ASSERT_TRUE(in_mode && in_base);
    EXPECT_GT(in_mode->offset, in_base->offset) << "the sublevel's tree1 lies after the base one";
    EXPECT_EQ(sw::find_chunk(f.level, modl, "tree1", 12345)->offset, in_base->offset);
    EXPECT_EQ(sw::find_chunk(f.level, modl, "rock", f.conquest)->offset,
              sw::find_chunk(f.level, modl, "rock", std::nullopt)->offset);
    EXPECT_FALSE(sw::find_chunk(f.level, modl, "pine", f.conquest));
    EXPECT_FALSE(sw::find_chunk(f.level, sw::fourcc("tex_"), "rock", std::nullopt)) << "kinds do not mix";

    const auto sky = sw::first_chunk(f.level, sw::fourcc("sky_"));
    ASSERT_TRUE(sky);
    EXPECT_EQ(sw::chunk_name(*sky), "sky_a") << "file 0 comes first, whatever the offsets";
    EXPECT_EQ(sky->offset, 9000u);
    EXPECT_FALSE(sw::first_chunk(f.level, sw::fourcc("tex_"))) << "textures are not asked for this way";
    EXPECT_FALSE(sw::first_chunk(f.level, sw::fourcc("lght")));
    EXPECT_EQ(sw::chunk_name(*sw::first_chunk(f.level, sw::fourcc("path"))), "p1");
}

TEST(Swbf2Lookup, ModesAreListedOnceAndTheSmallestHashWins) {
    const LookupFixture f;
    EXPECT_EQ(sw::mode_list(f.level), (std::vector<std::string>{"conquest", "ctf"}));
    EXPECT_EQ(sw::find_mode(f.level, "CONQUEST"), f.conquest);
    EXPECT_EQ(sw::find_mode(f.level, "ctf"), std::min(f.ctf_a, f.ctf_b));
    EXPECT_EQ(sw::find_mode(f.level, "hunt"), std::nullopt);
    EXPECT_EQ(sw::find_mode(f.level, "conques"), std::nullopt);
    EXPECT_EQ(sw::unnamed_sublevels(f.level), std::vector<std::uint32_t>{f.unnamed});

    const sw::UcfbLevel plain = index({ucfb_file({chunk("wrld", name_chunk("abc2"))})});
    EXPECT_TRUE(sw::mode_list(plain).empty());
    EXPECT_TRUE(sw::unnamed_sublevels(plain).empty());
}

}  // namespace
