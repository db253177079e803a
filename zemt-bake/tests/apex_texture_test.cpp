// Apex texture assets: the header laid out from its table, mip planning
// (sizes, alignment, the streamed groups, compression codes), the choice
// under a cap, reads from pak pages, both streaming files and Oodle-packed
// mips, the textures built from DXGI formats, and the texture stage with
// its opacity masks.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"
#include "zemt-bake/tests/apex_support/texture_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using namespace testing;
using fixture::TexturePak;
using fixture::TxtrSpec;
using fixture::asset_with;
using fixture::header_of;
using fixture::txtr_header;

std::vector<unsigned> levels_of(const std::vector<MipInfo>& mips) {
    std::vector<unsigned> out;
    for (const MipInfo& m : mips) out.push_back(m.level);
    return out;
}

TEST(ApexTexturePlan, TheHeaderLaidOutByteByByte) {
    platform::testutil::TempDir dir;
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page({});
    spec.append(page, fixture::text(std::string("tex/wall\0", 9)));
    // name (0, 0), format 12, 256 x 128, layers 0x0102, permanent 3, streamed
    // 2, optional 1, usage 9, compression codes, sizes 1, 2, 3.
    const Bytes header = fixture::from_rows(56, {{0, {0, 0, 0, 0, 0, 0, 0, 0}},
                                                 {8, {0x0C, 0x00, 0x00, 0x01, 0x80, 0x00}},
                                                 {16, {0x02, 0x01}},
                                                 {24, {0x03, 0x02, 0x01, 0x00, 0x00, 0x09, 0x0C, 0x00}},
                                                 {32, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00}}});
    fixture::AssetSpec a;
    a.type = kTxtrType;
    a.version = 10;
    a.header = spec.append(page, header);
    a.data = PagePointer{page, 0};
    spec.assets.push_back(a);
    a.version = 9;
    spec.assets.push_back(a);
    fixture::write_file(dir / "t.rpak", fixture::rpak_file(spec));
    auto pak = open_rpak(dir / "t.rpak", kLimit).value();
    auto h = read_txtr_header(pak, pak.assets[0]);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->name, "tex/wall");
    EXPECT_EQ(h->format, 12);
    EXPECT_EQ(h->width, 256);
    EXPECT_EQ(h->height, 128);
    EXPECT_EQ(h->layers, 0x0102);
    EXPECT_EQ(h->permanent_mips, 3);
    EXPECT_EQ(h->streamed_mips, 2);
    EXPECT_EQ(h->optional_mips, 1);
    EXPECT_EQ(h->usage, 9);
    EXPECT_EQ(h->mip_compression, 0x0C);
    EXPECT_EQ(h->compressed_sizes[2], 3);
    EXPECT_EQ(read_txtr_header(pak, pak.assets[1]).error().to_string(), "txtr v9, this build reads v10");

    // Levels 0 (optional), 1-2 (streamed; level 1 has code 3), 3-5 in the
    // pak, with layers 2 (the low byte of 0x0102).
    auto mips = plan_mips(*h, asset_with(0x1000, 0x20));
    ASSERT_TRUE(mips) << mips.error().to_string();
    ASSERT_EQ(mips->size(), 6u);
    const std::vector<MipInfo> want = {
        {MipKind::OptionalStreamed, 0x20, 32768, 32768, 256, 128, 0, true, 0},
        {MipKind::Streamed, 0x1000, 8192, 3 * 4096, 128, 64, 3, true, 1},
        {MipKind::Streamed, 0x1000 + 3 * 4096, 2048, 2048, 64, 32, 0, true, 2},
        {MipKind::Permanent, 2 * (128 + 32), 512, 512, 32, 16, 0, true, 3},
        {MipKind::Permanent, 2 * 32, 128, 128, 16, 8, 0, true, 4},
        {MipKind::Permanent, 0, 32, 32, 8, 4, 0, true, 5},
    };
    EXPECT_EQ(*mips, want);
}

TEST(ApexTexturePlan, SizesGroupsAndRefusals) {
    // A BC1 mip of 1 x 1: 8 bytes, 16 stored.
    TxtrSpec bc1;
    bc1.format = 0;
    bc1.width = bc1.height = 1;
    auto one = plan_mips(header_of(bc1), asset_with(-1, -1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->at(0).size, 8u);
    EXPECT_EQ(one->at(0).stored_size, 16u);
    // RGBA8 and R8 are one texel a block; levels past the sides stay 1.
    TxtrSpec r8;
    r8.format = 53;
    r8.width = 3;
    r8.height = 1;
    r8.permanent = 40;
    auto many = plan_mips(header_of(r8), asset_with(-1, -1));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->at(0).size, 3u);
    EXPECT_EQ(many->at(39).width, 1u);
    EXPECT_EQ(many->at(39).size, 1u);
    EXPECT_EQ(many->at(39).offset, 0u);
    EXPECT_EQ(many->at(38).offset, 16u);

    struct Case {
        TxtrSpec spec;
        std::string expected;
    };
    TxtrSpec none;
    none.permanent = 0;
    TxtrSpec other;
    other.other = 2;
    TxtrSpec format;
    format.format = 14;
    TxtrSpec deep;  // a compressed streamed level 7 has no size entry
    deep.width = deep.height = 256;
    deep.permanent = 1;
    deep.streamed = 8;
    deep.mip_compression = 0x4000;  // level 7's code 1
    const std::vector<Case> cases = {
        {none, "tex/a: a texture with no mip levels"},
        {other, "tex/a: 2 mips of a kind this build does not know"},
        {format, "texture format 14 is not one this build reads"},
        {deep, "tex/a: mip 7 is compressed and has no stored size"},
    };
    for (const Case& c : cases) EXPECT_EQ(plan_mips(header_of(c.spec), asset_with(0, 0)).error().to_string(), c.expected);
    TxtrSpec saturating;
    saturating.permanent = 200;
    saturating.streamed = 100;
    saturating.optional = 100;
    saturating.width = saturating.height = 4;
    auto sat = plan_mips(header_of(saturating), asset_with(0, 0));
    ASSERT_TRUE(sat);
    EXPECT_EQ(sat->size(), 255u);
}

TEST(ApexTexturePlan, ChoosingUnderACap) {
    // 2048 x 2048 BC7, 12 levels: 2 optional, 4 streamed, 6 in the pak.
    TxtrSpec big;
    big.width = big.height = 2048;
    big.permanent = 6;
    big.streamed = 4;
    big.optional = 2;
    const TxtrHeader h = header_of(big);
    auto mips = plan_mips(h, asset_with(0, 0)).value();
    auto chosen = choose_mips(mips, h, 1024);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(levels_of(*chosen), (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Without streamed data only the permanent mips (64 and smaller) are there.
    auto local = plan_mips(h, asset_with(-1, -1)).value();
    EXPECT_EQ(levels_of(choose_mips(local, h, 1024).value()), (std::vector<unsigned>{6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(levels_of(choose_mips(local, h, 0).value()), (std::vector<unsigned>{6, 7, 8, 9, 10, 11}));
    // Nothing fits 16 when the smallest is 32: that one alone.
    TxtrSpec small;
    small.width = small.height = 64;
    small.permanent = 2;
    const TxtrHeader sh = header_of(small);
    EXPECT_EQ(levels_of(choose_mips(plan_mips(sh, asset_with(0, 0)).value(), sh, 16).value()),
              std::vector<unsigned>{1});
    // No data pointer and no streamed offsets: nothing is there.
    auto nothing = plan_mips(sh, asset_with(-1, -1, PagePointer{})).value();
    EXPECT_EQ(choose_mips(nothing, sh, 16).error().to_string(), "no mip of a 64x64 texture fits 16");
}

TEST(ApexTextureDxgi, TexturesFromDxgiFormats) {
    auto make = [](std::uint32_t w, std::uint32_t h, std::uint32_t dxgi, std::size_t bytes) {
        return texture_from_dxgi(w, h, dxgi, {Bytes(bytes)});
    };
    EXPECT_TRUE(make(32768, 4, 71, 8192 * 8));
    EXPECT_EQ(make(32769, 4, 71, 8).error().to_string(), "texture of 32769x4");
    EXPECT_EQ(make(0, 4, 71, 8).error().to_string(), "texture of 0x4");
    EXPECT_EQ(make(4, 4, 74, 16).error().to_string(), "DXGI format 74 is not decoded");
    EXPECT_EQ(make(4, 4, 75, 16).error().to_string(), "DXGI format 75 is not decoded");
    EXPECT_EQ(texture_from_dxgi(4, 4, 98, {}).error().to_string(), "texture holds no mip level");
    EXPECT_EQ(make(8, 4, 98, 31).error().to_string(), "mip 0 of a 8x4 Block(Bc7, false) texture holds 31 of 32 bytes");
    EXPECT_EQ(make(8, 4, 99, 31).error().to_string(), "mip 0 of a 8x4 Block(Bc7, true) texture holds 31 of 32 bytes");
    EXPECT_EQ(make(3, 2, 28, 23).error().to_string(), "mip 0 of a 3x2 Rgba8 texture holds 23 of 24 bytes");
    EXPECT_EQ(make(3, 2, 49, 11).error().to_string(), "mip 0 of a 3x2 Rg8 texture holds 11 of 12 bytes");
    EXPECT_EQ(make(3, 2, 61, 7).value().levels[0].size(), 7u);  // longer data is kept

    // Block kinds keep their mips as block data; plain kinds drop them.
    Bytes bc1(8, std::byte{0});
    auto t = ir_texture_from_dds(texture_from_dxgi(4, 4, 71, {bc1, bc1}).value());
    ASSERT_TRUE(t);
    const auto* blocks = std::get_if<StoredBlocks>(&t->stored);
    ASSERT_TRUE(blocks);
    EXPECT_EQ(blocks->encoding, ImageEncoding::Bc1);
    EXPECT_EQ(blocks->mips.size(), 2u);
    EXPECT_EQ(t->pixels.width, 4u);
    Bytes rgba = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    auto plain = ir_texture_from_dds(texture_from_dxgi(1, 1, 28, {rgba}).value());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::holds_alternative<StoredNone>(plain->stored));
    EXPECT_EQ(plain->pixels.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// ---- Textures from a pak and its streaming files --------------------------------

TEST(ApexTextureLoad, MipsFromPagesStreamingFilesAndOodle) {
    TexturePak p;
    TxtrSpec big;  // 512 x 512 BC7, levels 0 optional, 1-2 streamed (1 packed), 3-9 in the pak
    big.name = "tex/big";
    big.width = big.height = 512;
    big.permanent = 7;
    big.streamed = 2;
    big.optional = 1;
    p.add(100, big, {1});
    TxtrSpec bc1 = big;
    bc1.name = "tex/bc1";
    bc1.format = 0;
    p.add(101, bc1);
    TxtrSpec rgba;
    rgba.name = "tex/rgba";
    rgba.format = 31;
    rgba.width = 16;
    rgba.height = 8;
    rgba.permanent = 2;
    p.add(102, rgba);
    auto vfs = p.open();

    auto load = [&](std::uint64_t guid, std::uint32_t cap) {
        auto f = find_asset(*vfs, guid);
        return load_texture_asset(*vfs, *f->pak, *f->asset, cap);
    };
    for (std::uint32_t cap : {0u, 512u, 256u, 1024u}) {
        auto t = load(100, cap);
        ASSERT_TRUE(t) << t.error().to_string();
        const auto& blocks = std::get<StoredBlocks>(t->stored);
        const std::size_t first = cap == 256 ? 1 : 0;
        ASSERT_EQ(blocks.mips.size(), 10 - first);
        for (std::size_t i = 0; i < blocks.mips.size(); ++i) EXPECT_EQ(blocks.mips[i], p.levels[100][first + i]) << i;
        EXPECT_EQ(blocks.width, 512u >> first);
        EXPECT_EQ(blocks.encoding, ImageEncoding::Bc7);
        // The picture: level 1 (256 a side), decoded as dds_to_rgba decodes it.
        DdsImage one;
        one.levels = {p.levels[100][1]};
        one.width = one.height = 256;
        one.kind = DdsKind::Block;
        one.format = 6;
        EXPECT_EQ(t->pixels, dds_to_rgba(one).value());
    }
    auto b = load(101, 64);
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(std::get<StoredBlocks>(b->stored).encoding, ImageEncoding::Bc1);
    EXPECT_EQ(std::get<StoredBlocks>(b->stored).mips.front(), p.levels[101][3]);
    EXPECT_EQ(b->pixels.width, 64u);
    auto r = load(102, 0);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(std::holds_alternative<StoredNone>(r->stored));
    EXPECT_EQ(r->pixels.pixels.size(), 16u * 8 * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(r->pixels.pixels.begin(), r->pixels.pixels.begin() + 4),
              std::vector<std::uint8_t>({std::uint8_t(p.levels[102][0][0]), std::uint8_t(p.levels[102][0][1]),
                                         std::uint8_t(p.levels[102][0][2]), std::uint8_t(p.levels[102][0][3])}));
}

TEST(ApexTextureLoad, RefusedMips) {
    TexturePak p;
    TxtrSpec s;
    s.name = "tex/code";
    s.width = s.height = 64;
    s.permanent = 1;
    s.streamed = 1;
    s.mip_compression = 1;
    p.add(1, s);
    s.mip_compression = 2;
    p.add(2, s);
    TxtrSpec wide;  // 65535 x 65535: refused before anything is read
    wide.name = "tex/wide";
    wide.width = wide.height = 65535;
    wide.permanent = 1;
    p.add(3, wide, {}, {}, true);
    auto vfs = p.open();
    auto load = [&](std::uint64_t guid) {
        auto f = find_asset(*vfs, guid);
        auto r = load_texture_asset(*vfs, *f->pak, *f->asset, 0);
        return r ? std::string("loaded") : r.error().to_string();
    };
    EXPECT_EQ(load(1), "texture tex/code: tex/code: mip 0 is pakfile compressed, which this build does not read");
    EXPECT_EQ(load(2), "texture tex/code: tex/code: mip 0 is snowflake compressed, which this build does not read");
    EXPECT_EQ(load(3), "texture tex/wide: texture of 65535x65535");
}

TEST(ApexTextureStage, RequestsMasksAndThreads) {
    TexturePak p;
    TxtrSpec colour;
    colour.name = "tex/colour";
    colour.format = 31;
    colour.width = colour.height = 8;
    colour.permanent = 1;
    p.add(10, colour);
    TxtrSpec mask = colour;  // another size: resampled
    mask.name = "tex/mask";
    mask.width = mask.height = 4;
    p.add(11, mask);
    TxtrSpec bc7;
    bc7.name = "tex/bc7";
    bc7.width = bc7.height = 2048;
    bc7.permanent = 3;  // 2048, 1024, 512 in the pak; the largest is never read
    bc7.streamed = 1;
    p.add(12, bc7);
    p.form = fixture::BodyForm::Raw;
    auto vfs = p.open();
    Options options;
    options.textures_max = 1024;
    options.normal_max = 512;
    const std::vector<TextureRequest> requests = {
        {std::nullopt, 10, 0}, {11, 10, 0}, {std::nullopt, 12, 0}, {std::nullopt, 12, 1}, {std::nullopt, 0x77, 0}};
    std::vector<std::vector<platform::Result<IrTexture>>> runs;
    for (unsigned threads : {1u, 8u}) {
        NoProgress progress;
        platform::pool::with_threads(threads, [&] { runs.push_back(load_apex_textures(*vfs, requests, options, progress)); });
    }
    ASSERT_EQ(runs[0].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(bool(runs[0][i]), bool(runs[1][i]));
        if (runs[0][i]) {
            EXPECT_EQ(*runs[0][i], *runs[1][i]) << i;
        }
    }
    const auto& r = runs[0];
    EXPECT_EQ(r[4].error().to_string(), "texture 0x0000000000000077 is in none of the paks");
    // The mask: alpha = (red x alpha + 127) / 255 of the resampled mask.
    const IrTexture& plain = *r[0];
    const IrTexture& masked = *r[1];
    RgbaImage m;
    m.width = m.height = 4;
    m.pixels.resize(64);
    for (std::size_t i = 0; i < 64; ++i) m.pixels[i] = std::uint8_t(p.levels[11][0][i]);
    const RgbaImage big = resize_triangle(m, 8, 8);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(masked.pixels.pixels[4 * i + 3], (big.pixels[4 * i] * plain.pixels.pixels[4 * i + 3] + 127) / 255);
        EXPECT_EQ(masked.pixels.pixels[4 * i], plain.pixels.pixels[4 * i]);
    }
    EXPECT_TRUE(std::holds_alternative<StoredNone>(masked.stored));
    // Caps by slot: colour 1024, normal 512.
    EXPECT_EQ(std::get<StoredBlocks>(r[2]->stored).width, 1024u);
    EXPECT_EQ(std::get<StoredBlocks>(r[3]->stored).width, 512u);
}

TEST(ApexTextureStage, AMaskOfFullRedLeavesAlpha) {
    TexturePak p;
    TxtrSpec colour;
    colour.name = "tex/c";
    colour.format = 31;
    colour.width = colour.height = 4;
    p.add(1, colour);
    TxtrSpec mask = colour;
    mask.name = "tex/red";
    Bytes red(64, std::byte{0});
    for (std::size_t i = 0; i < 16; ++i) red[4 * i] = std::byte{255};
    p.add(2, mask, {}, {red});
    auto vfs = p.open();
    Options options;
    NoProgress progress;
    const std::vector<TextureRequest> requests = {{std::nullopt, 1, 0}, {2, 1, 0}};
    auto r = load_apex_textures(*vfs, requests, options, progress);
    ASSERT_TRUE(r[0] && r[1]);
    EXPECT_EQ(r[1]->pixels, r[0]->pixels);
}

}  // namespace
}  // namespace zemt::bake::apex
