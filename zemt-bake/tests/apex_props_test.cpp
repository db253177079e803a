// Apex props: the game lump directory, the static prop lump laid out byte
// by byte (the entry's place in the game lump, names, header words,
// records, the trailing word) with its refusals, the prop models read once
// each with shared materials and the failure notes, and the blend byte of
// the meshes drawn with a blended prop material.

#include <gtest/gtest.h>

#include <bit>

#include "platform/pool.hpp"
#include "zemt-bake/apex/props.hpp"
#include "zemt-bake/tests/apex_support/material_fixtures.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;

// A game lump whose directory holds `entries` (id, file offset, length,
// version), then `data`; the game lump itself at file offset `at`.
RbspHeader game_lump(std::uint32_t at, const std::vector<std::array<std::uint32_t, 4>>& entries, const Bytes& data) {
    RbspHeader h;
    h.map_name = "mp_rr_props";
    for (std::size_t i = 0; i < 4; ++i) h.lump_entries[35][i] = std::byte(at >> (8 * i));
    Bytes b(4 + 16 * entries.size(), std::byte{0});
    fixture::put_u32(b, 0, std::uint32_t(entries.size()));
    for (std::size_t j = 0; j < entries.size(); ++j) {
        fixture::put_u32(b, 4 + 16 * j, entries[j][0]);
        fixture::put_u16(b, 4 + 16 * j + 4, 0x1111);
        fixture::put_u16(b, 4 + 16 * j + 6, std::uint16_t(entries[j][3]));
        fixture::put_u32(b, 4 + 16 * j + 8, entries[j][1]);
        fixture::put_u32(b, 4 + 16 * j + 12, entries[j][2]);
    }
    b.insert(b.end(), data.begin(), data.end());
    h.lumps[35] = b;
    return h;
}

constexpr std::uint32_t kSprp = 0x73707270;  // on disk: p r p s

struct SpropSpec {
    std::vector<std::string> names;
    std::vector<StaticPropRecord> props;
    bool trailing = true;
};

Bytes sprp_bytes(const SpropSpec& s) {
    Bytes b(4, std::byte{0});
    fixture::put_u32(b, 0, std::uint32_t(s.names.size()));
    for (const std::string& n : s.names) {
        Bytes name(128, std::byte{0});
        for (std::size_t i = 0; i < n.size() && i < 128; ++i) name[i] = std::byte(n[i]);
        b.insert(b.end(), name.begin(), name.end());
    }
    const std::size_t w = b.size();
    b.resize(w + 12);
    fixture::put_u32(b, w, std::uint32_t(s.props.size()));
    fixture::put_u32(b, w + 4, 0xAAAA);
    fixture::put_u32(b, w + 8, 0xBBBB);
    for (const StaticPropRecord& r : s.props) {
        Bytes rec(64, std::byte{0xEE});
        for (std::size_t c = 0; c < 3; ++c) {
            fixture::put_u32(rec, 4 * c, std::bit_cast<std::uint32_t>(r.origin[c]));
            fixture::put_u32(rec, 12 + 4 * c, std::bit_cast<std::uint32_t>(r.angles[c]));
        }
        fixture::put_u32(rec, 24, std::bit_cast<std::uint32_t>(r.scale));
        fixture::put_u16(rec, 28, r.model);
        rec[30] = std::byte{r.solid};
        b.insert(b.end(), rec.begin(), rec.end());
    }
    if (s.trailing) {
        const std::size_t t = b.size();
        b.resize(t + 4);
        fixture::put_u32(b, t, 0xCCCC);
    }
    return b;
}

// The game lump at file offset 1000 with one "sprp" entry right after a
// directory of `extra` + 1 entries.
RbspHeader with_sprp(const Bytes& data, std::int64_t length = -1, std::uint16_t version = 13) {
    const std::uint32_t at = 1000;
    const std::uint32_t dir = 4 + 16 * 2;
    return game_lump(at, {{0x12345678, 0, 0, 1}, {kSprp, at + dir, std::uint32_t(length < 0 ? data.size() : length), version}},
                     data);
}

TEST(ApexGameLump, DirectoryCountsAndIds) {
    EXPECT_EQ(read_game_lump_directory(RbspHeader{"mp_rr_x"}).error().to_string(), "mp_rr_x has no lump 0x23");
    EXPECT_EQ(missing_lump("m", 5).message(), "m has no lump 0x05");
    RbspHeader h;
    h.lumps[35] = Bytes(3);
    EXPECT_EQ(read_game_lump_directory(h).error().to_string(), "the game lump is empty");
    h.lumps[35] = Bytes(4);
    EXPECT_TRUE(read_game_lump_directory(h)->empty());
    std::vector<std::array<std::uint32_t, 4>> many(64, {1, 2, 3, 4});
    auto d = read_game_lump_directory(game_lump(0, many, {}));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), 64u);
    EXPECT_EQ((*d)[63], (GameLumpEntry{1, 2, 3, 0x1111, 4}));
    many.push_back({1, 2, 3, 4});
    EXPECT_EQ(read_game_lump_directory(game_lump(0, many, {})).error().to_string(), "the game lump claims 65 children");
    RbspHeader cut = game_lump(0, {{1, 2, 3, 4}, {1, 2, 3, 4}}, {});
    cut.lumps[35].resize(35);
    EXPECT_EQ(read_game_lump_directory(cut).error().to_string(), "the game lump's directory ends early");
    // "sprp" from the most significant byte down: p r p s on disk.
    const Bytes disk = fixture::text("prps");
    EXPECT_TRUE(is_static_prop_entry({std::uint32_t(disk[0]) | std::uint32_t(disk[1]) << 8 |
                                          std::uint32_t(disk[2]) << 16 | std::uint32_t(disk[3]) << 24}));
    EXPECT_FALSE(is_static_prop_entry({0x70727073}));
}

TEST(ApexStaticProps, TheLumpLaidOutByteByByte) {
    SpropSpec s;
    s.names = {"mdl/props/a.rmdl", std::string(128, 'x'), "", "mdl/props/a.rmdl"};
    s.props = {StaticPropRecord{{1, 2, 3}, {10, 20, 30}, 1.5f, 3, 1}, StaticPropRecord{{-1, -2, -3}, {}, 2.0f, 1, 0}};
    auto l = read_static_prop_lump(with_sprp(sprp_bytes(s)));
    ASSERT_TRUE(l) << l.error().to_string();
    ASSERT_TRUE(*l);
    EXPECT_EQ((*l)->model_names, s.names);
    EXPECT_EQ((*l)->props, s.props);
    EXPECT_EQ((*l)->header_word_1, 0xAAAAu);
    EXPECT_EQ((*l)->trailing_word, 0xCCCCu);
    // No trailing word: 0. No props: valid.
    s.trailing = false;
    EXPECT_EQ((*read_static_prop_lump(with_sprp(sprp_bytes(s))))->trailing_word, 0u);
    SpropSpec empty;
    empty.trailing = false;
    auto e = read_static_prop_lump(with_sprp(sprp_bytes(empty)));
    ASSERT_TRUE(e && *e);
    EXPECT_TRUE((*e)->props.empty());
    // An entry whose offset lies before the game lump starts at its start:
    // there the directory's count (1) is read as the model count, and the
    // 20 bytes hold no name.
    RbspHeader before = game_lump(1000, {{kSprp, 10, 40, 1}}, {});
    EXPECT_EQ(read_static_prop_lump(before).error().to_string(), "the static prop lump's model names end early");
    // No lump 35, or no sprp entry: no static props.
    EXPECT_FALSE(*read_static_prop_lump(RbspHeader{}));
    EXPECT_FALSE(*read_static_prop_lump(game_lump(0, {{1, 2, 3, 4}}, {})));
}

TEST(ApexStaticProps, Refusals) {
    struct Case {
        const char* what;
        RbspHeader header;
        std::string message;
    };
    SpropSpec two;
    two.names = {"a", "b"};
    Bytes m2 = sprp_bytes(two);
    m2.resize(263);
    Bytes many = Bytes(8);
    fixture::put_u32(many, 0, 1048577);
    SpropSpec props;
    props.props.resize(3);
    Bytes cut_props = sprp_bytes(props);
    cut_props.resize(cut_props.size() - 10);
    const std::vector<Case> cases{
        {"m2", with_sprp(m2), "the static prop lump ends early at 260"},
        {"short", with_sprp(Bytes(3)), "the static prop lump ends early at 0"},
        {"many", with_sprp(many), "the static prop lump claims 1048577 models"},
        {"names", with_sprp(sprp_bytes(two), 200), "the static prop lump's model names end early"},
        {"records", with_sprp(cut_props, -1, 12), "3 props of v12 run past the lump"},
        {"past", game_lump(0, {{kSprp, 5000, 4, 1}}, {}), "the static prop lump runs past the game lump"},
        {"cut at the end", with_sprp(sprp_bytes(two), 100000), ""},
    };
    for (const Case& c : cases) {
        auto r = read_static_prop_lump(c.header);
        if (c.message.empty()) {
            EXPECT_TRUE(r && *r) << c.what;
            continue;
        }
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().to_string(), c.message) << c.what;
    }
}

TEST(ApexPropModels, ModelsReadOnceMaterialsSharedAndFailureNotes) {
    fixture::ModelPak p;
    // Models 1 and 2 share material GUID 0x1001 (small_model: 0x1000 + seed, 0x2000 + seed).
    fixture::ModelAssetSpec a = fixture::small_model(asset_guid("mdl/a.rmdl"), 1);
    a.name = "mdl/a.rmdl";
    fixture::ModelAssetSpec b = fixture::small_model(asset_guid("mdl/b.rmdl"), 1);
    b.name = "mdl/b.rmdl";
    b.studio.materials = {0x1001, 0x5555};
    p.add(a);
    p.add(b);
    auto vfs = p.open();
    SpropSpec s;
    s.names = {"mdl/a.rmdl", "mdl/b.rmdl", "mdl/a.rmdl"};
    for (int i = 0; i < 10; ++i) s.names.push_back("mdl/missing_" + std::to_string(i) + ".rmdl");
    s.props = {StaticPropRecord{{0, 0, 0}, {}, 1, 2, 1}};
    const RbspHeader h = with_sprp(sprp_bytes(s));
    std::vector<DynamicProp> dynamic(2);
    dynamic[0].model = "mdl/a.rmdl";
    dynamic[1].model = "mdl/c.rmdl";
    ApexMaterialSet set;
    std::vector<std::string> notes;
    auto loaded = load_prop_models(*vfs, h, dynamic, set, notes);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_EQ(loaded->models.size(), 14u);
    // The dynamic prop of a.rmdl takes its last position; c.rmdl is appended.
    EXPECT_EQ(loaded->dynamic_models, (std::vector<std::uint32_t>{2, 13}));
    EXPECT_EQ(loaded->dynamic_props.size(), 2u);
    EXPECT_EQ(loaded->props.size(), 1u);
    const auto& ma = std::get<PropModel>(loaded->models[0]);
    const auto& mb = std::get<PropModel>(loaded->models[1]);
    EXPECT_TRUE(std::holds_alternative<PropModel>(loaded->models[2]));
    // Three distinct GUIDs in ascending order: 0x1001, 0x2001, 0x5555.
    EXPECT_EQ(set.materials.size(), 3u);
    EXPECT_EQ(ma.material_indices, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(mb.material_indices, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(std::get<std::string>(loaded->models[3]), "mdl/missing_0.rmdl is in none of the paks");
    ASSERT_EQ(notes.size(), 2u + 8);
    EXPECT_EQ(notes[0], "3 prop models decoded, 3 prop materials");
    EXPECT_EQ(notes[1], "11 prop models could not be read");
    EXPECT_EQ(notes[2], "prop model: mdl/missing_0.rmdl is in none of the paks");
    EXPECT_EQ(notes[9], "prop model: mdl/missing_7.rmdl is in none of the paks");

    // A map without props writes the counts alone; a broken lump fails.
    notes.clear();
    ApexMaterialSet none;
    auto empty = load_prop_models(*vfs, RbspHeader{}, {}, none, notes);
    ASSERT_TRUE(empty);
    EXPECT_EQ(notes, (std::vector<std::string>{"0 prop models decoded, 0 prop materials"}));
    EXPECT_EQ(load_prop_models(*vfs, with_sprp(Bytes(3)), {}, none, notes).error().to_string(),
              "the static prop lump ends early at 0");

    // The same with one and eight threads.
    auto run = [&] {
        ApexMaterialSet s2;
        std::vector<std::string> n2;
        auto r = load_prop_models(*vfs, h, dynamic, s2, n2).value();
        return std::make_pair(r.dynamic_models, std::make_pair(n2, s2.materials));
    };
    decltype(run()) one, eight;
    platform::pool::with_threads(1, [&] { one = run(); });
    platform::pool::with_threads(8, [&] { eight = run(); });
    EXPECT_EQ(one, eight);
}

// Material 0x2001 is blended through its translucent msnp, 0x1001 is not.
// Only the meshes on material slot 1 take 255 minus their colour alpha; a
// mesh without colours reads alpha 255 and so keeps 0.
TEST(ApexPropModels, BlendedPropMaterialSetsTheBlendByte) {
    fixture::ModelPak p;
    fixture::ModelAssetSpec m = fixture::small_model(asset_guid("mdl/glass.rmdl"), 1);
    m.name = "mdl/glass.rmdl";
    p.add(m);
    fixture::add_msnp(p.spec, p.headers, 0x50, 2, 1, 0);  // translucent
    fixture::add_msnp(p.spec, p.headers, 0x51, 0, 1, 0);  // opaque
    fixture::add_matl(p.spec, p.headers, 0x1001, fixture::MatlSpec{.name = "props/frame", .msnp = 0x51});
    fixture::add_matl(p.spec, p.headers, 0x2001, fixture::MatlSpec{.name = "props/glass", .msnp = 0x50});
    auto vfs = p.open();
    SpropSpec s;
    s.names = {"mdl/glass.rmdl"};
    s.props = {StaticPropRecord{{0, 0, 0}, {}, 1, 0, 1}};
    ApexMaterialSet set;
    std::vector<std::string> notes;
    auto loaded = load_prop_models(*vfs, with_sprp(sprp_bytes(s)), {}, set, notes);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_EQ(set.materials.size(), 2u);
    EXPECT_EQ(set.materials[0].name, "props/frame");
    EXPECT_EQ(set.materials[1].name, "props/glass");
    EXPECT_EQ(set.blended, (std::vector<bool>{false, true}));
    const PropModel& pm = std::get<PropModel>(loaded->models[0]);
    EXPECT_EQ(pm.material_indices, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_EQ(pm.model.lods.size(), 2u);
    auto blend_bytes = [&](std::size_t lod, std::uint16_t slot) {
        std::vector<int> out;
        for (const ModelMesh& mesh : pm.model.lods[lod].meshes)
            if (mesh.material_slot == slot)
                for (const IrVertex& v : mesh.vertices) out.push_back(v.alpha_cut);
        return out;
    };
    // Level 0 holds the coloured mesh on slot 0 and the colourless one on
    // slot 1; level 1 the other way round. Colour alphas are 0, 60, 120, 180.
    EXPECT_EQ(blend_bytes(0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(blend_bytes(0, 1), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(blend_bytes(1, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(blend_bytes(1, 1), (std::vector<int>{255, 195, 135, 75}));
}

}  // namespace
}  // namespace zemt::bake::apex
