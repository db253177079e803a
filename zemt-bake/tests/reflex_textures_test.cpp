// Reflex textures: a texture set of two records spelled out byte by byte
// beside the writer; the set's header and record errors, the record's image
// offsets in the order 136, 132, 128, the set image's checks (sides before
// the mips are cut), and `load_reflex_texture` over a pak: candidates, a DDS
// before the set, the reasons joined in one line, and the caches.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/reflex/textureset.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace zb = zemt::bake;
namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;
using Strings = std::vector<std::string>;

constexpr std::uint16_t kRed565 = 0xF800, kGreen565 = 0x07E0, kBlue565 = 0x001F;

// Record 0 has no image; record 1 a 1 x 1 BC1 image of 3 mips (8 bytes
// each) named by the offset at 128.
Bytes wall_set() {
    return rt::texture_set_file("textures/base/wall",
                                {{"textures/base/wall_n", std::nullopt, 2, {1, 0, 0, 0}},
                                 {"textures/base/wall_d", rt::SetImageSpec{1, 1, 71, rt::bc1_chain(1, 1, 3, kRed565)}, 0}});
}

template <typename T>
std::string error_of(const platform::Result<T>& r) {
    return r ? "(ok)" : r.error().to_string();
}

TEST(ReflexTextureSet, TwoRecordsByteByByte) {
    const std::vector<std::uint8_t> red_block = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    const Bytes laid = rt::lay(520, {
        {0, {32, 0, 0x0F, 0xD0}},
        {4, {'t', 'e', 'x', 't', 'u', 'r', 'e', 's', '/', 'b', 'a', 's', 'e', '/', 'w', 'a', 'l', 'l'}},
        {132, {2, 0, 0, 0}},
        // Record 0 at 140: its name, offsets -1, -1, -1 at 268, the first value 1 at 280.
        {140, {'t', 'e', 'x', 't', 'u', 'r', 'e', 's', '/', 'b', 'a', 's', 'e', '/', 'w', 'a', 'l', 'l', '_', 'n'}},
        {268, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
        // Record 1 at 296: its image at 452 (offset 128), -1 at 132 and 136.
        {296, {'t', 'e', 'x', 't', 'u', 'r', 'e', 's', '/', 'b', 'a', 's', 'e', '/', 'w', 'a', 'l', 'l', '_', 'd'}},
        {424, {0xC4, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // The image at 452: 1 x 1, 3 mips, 1 layer, DXGI 71, flags 0 at 492, mips from 496.
        {452, {1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 71, 0, 0, 0}},
        {496, red_block}, {504, red_block}, {512, red_block},
    });
    EXPECT_EQ(wall_set(), laid);
    auto set = rx::parse_texture_set(laid);
    ASSERT_TRUE(set) << set.error().to_string();
    EXPECT_EQ(*set, (rx::TextureSet{"textures/base/wall",
                                    {{"textures/base/wall_n", {-1, -1, -1}, {1, 0, 0, 0}},
                                     {"textures/base/wall_d", {452, -1, -1}, {0, 0, 0, 0}}}}));

    auto image = rx::read_set_image(laid, 452);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(image->levels, (std::vector<std::vector<std::byte>>(3, rt::bc1_solid(1, 1, kRed565))));
    auto texture = rx::texture_from_set(laid, *set, 1);
    ASSERT_TRUE(texture) << texture.error().to_string();
    EXPECT_EQ(texture->pixels, (zb::RgbaImage{1, 1, {255, 0, 0, 255}}));
    EXPECT_EQ(texture->stored, (zb::StoredTexture{zb::StoredBlocks{image->levels, 1, 1, zemt::ImageEncoding::Bc1}}));

    EXPECT_EQ(error_of(rx::texture_from_set(laid, *set, 0)), "textures/base/wall/textures/base/wall_n has no texture data");
    EXPECT_EQ(error_of(rx::texture_from_set(laid, *set, 2)), "textures/base/wall has no record 2");
}

TEST(ReflexTextureSet, ImageOffsetsByRank) {
    // The offsets at 136, then 132, then 128 decide; the image is the same each time.
    for (std::size_t rank : {0, 1, 2}) {
        const Bytes file = rt::texture_set_file("s", {{"s_a", rt::SetImageSpec{4, 4, 71, {rt::bc1_solid(4, 4, kGreen565)}}, rank}});
        auto set = rx::parse_texture_set(file);
        ASSERT_TRUE(set);
        auto t = rx::texture_from_set(file, *set, 0);
        ASSERT_TRUE(t) << t.error().to_string();
        EXPECT_EQ(t->pixels.pixels.at(1), 255) << rank;
    }
    // With images at 136 and 128, 136 wins.
    Bytes two = rt::texture_set_file("s", {{"s_a", rt::SetImageSpec{4, 4, 71, {rt::bc1_solid(4, 4, kGreen565)}}, 2},
                                           {"s_b", rt::SetImageSpec{4, 4, 71, {rt::bc1_solid(4, 4, kBlue565)}}, 2}});
    q3test::put_at32(two, 140 + 128, static_cast<std::uint32_t>(two.size() - 52));  // record 0's 128: the blue image
    auto set = rx::parse_texture_set(two);
    ASSERT_TRUE(set);
    auto t = rx::texture_from_set(two, *set, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->pixels.pixels.at(1), 255);
}

TEST(ReflexTextureSet, Refusals) {
    const Bytes wall = wall_set();
    const auto with = [&](std::size_t at, std::uint32_t v) {
        Bytes b = wall;
        q3test::put_at32(b, at, v);
        return b;
    };
    const auto parse_error = [](const Bytes& b) { return error_of(rx::parse_texture_set(b)); };
    EXPECT_EQ(parse_error(rt::lay(139, {{0, {32, 0, 0x0F, 0xD0}}})), "textureset of 139 bytes is shorter than its 140 byte header");
    EXPECT_EQ(parse_error(rt::lay(140, {{0, {32, 0, 0x0E, 0xD0}}})), "textureset header 32/0xd00e is not 32/0xd00f");
    EXPECT_EQ(parse_error(rt::lay(140, {{0, {31, 0, 0x0F, 0xD0}}})), "textureset header 31/0xd00f is not 32/0xd00f");
    EXPECT_EQ(parse_error(Bytes(wall.begin(), wall.begin() + 400)),
              "textureset record 1 at 296: truncated: 156 bytes wanted at 296 of 400");
    EXPECT_EQ(parse_error(rt::lay(140, {{0, {32, 0, 0x0F, 0xD0}}, {132, {0xFF, 0xFF, 0xFF, 0xFF}}})),
              "textureset record 0 at 140: truncated: 156 bytes wanted at 140 of 140");
    // A set name of 112 bytes without a zero is read whole; bytes after the last record are ignored.
    Bytes long_name = rt::texture_set_file(std::string(120, 'n'), {});
    long_name.resize(200, std::byte{7});
    auto named = rx::parse_texture_set(long_name);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, std::string(112, 'n'));

    const auto image_error = [](const Bytes& b, std::uint64_t o) { return error_of(rx::read_set_image(b, o)); };
    const struct {
        const char* what;
        Bytes file;
        std::uint64_t at;
        std::string message;
    } cases[] = {
        {"a description past the end", wall, 500, "texture desc at 500: truncated: 20 bytes wanted at 520 of 520"},
        {"an offset past the end", wall, 1u << 31, "texture desc at 2147483648: truncated: 4 bytes wanted at 2147483648 of 520"},
        {"6 layers", with(464, 6), 452, "texture at 452 is a cubemap or array of 6 layers"},
        {"the cube flag", with(492, 4 | 1), 452, "texture at 452 is a cubemap or array of 1 layers"},
        {"DXGI 10", with(468, 10), 452, "DXGI format 10 is not decoded"},
        {"DXGI 73 (BC2)", with(468, 73), 452, "DXGI format 73 is not decoded"},
        {"17 mips", with(460, 17), 452, "texture at 452 claims 17 mips"},
        {"no mips", with(460, 0), 452, "texture at 452 claims 0 mips"},
        {"width 0", with(452, 0), 452, "texture of 0x1"},
        {"height 32769", with(456, 32769), 452, "texture of 1x32769"},
        // RGBA8 of 2^31 x 2^31: 2^64 bytes, which wraps to 0 without the side test.
        {"sides that wrap the size", with(452, 1u << 31), 452, "texture of 2147483648x1"},
        {"the last mip one byte short", Bytes(wall.begin(), wall.end() - 1), 452,
         "mip 2 of the texture at 452: truncated: 8 bytes wanted at 512 of 519"},
        {"mip 0 of 1 x 32768", with(456, 32768), 452, "mip 0 of the texture at 452: truncated: 65536 bytes wanted at 496 of 520"},
    };
    for (const auto& c : cases) EXPECT_EQ(image_error(c.file, c.at), c.message) << c.what;
    // 2^31 x 2^31 of RGBA8 is what the side test stops.
    Bytes rgba = with(468, 28);
    q3test::put_at32(rgba, 452, 1u << 31);
    q3test::put_at32(rgba, 456, 1u << 31);
    EXPECT_EQ(image_error(rgba, 452), "texture of 2147483648x2147483648");
    // A 1 x 1 BC1 image of 3 mips takes 8 bytes a mip, 24 after the description.
    EXPECT_EQ(wall.size(), 452u + 44 + 24);
    // An error of the image names its set and record.
    auto set = rx::parse_texture_set(wall);
    ASSERT_TRUE(set);
    EXPECT_EQ(error_of(rx::texture_from_set(with(464, 6), *set, 1)),
              "textures/base/wall/textures/base/wall_d: texture at 452 is a cubemap or array of 6 layers");
}

TEST(ReflexTextureSet, SetNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"textures/base/wall_d", "textures/base/wall"}, {"wall", "wall"}, {"_wall", "_wall"},
        {"a_b_c", "a_b"}, {"a_", "a"}, {"", ""}, {"a/_b", "a/"},
    };
    for (const auto& [name, set] : cases) EXPECT_EQ(rx::texture_set_name(name), set) << name;
}

// A pak of DDS files and texture sets, opened once.
struct TexturePak {
    TexturePak() {
        const Bytes red = rt::dds_file(4, 4, 71, {rt::bc1_solid(4, 4, kRed565)});
        const Bytes green = rt::dds_file(4, 4, 71, {rt::bc1_solid(4, 4, kGreen565)});
        const Bytes blue = rt::dds_file(4, 4, 71, {rt::bc1_solid(4, 4, kBlue565)});
        const auto image = [](std::uint16_t c) { return rt::SetImageSpec{4, 4, 71, {rt::bc1_solid(4, 4, c)}}; };
        rt::SetImageSpec cube = image(kRed565);
        cube.layers = 6;
        const Bytes wall = rt::texture_set_file(
            "textures/base/wall", {{"Textures/Base/Wall_D", image(kGreen565)}, {"textures/base/wall_n", image(kBlue565)},
                                   {"textures/base/wall_cube", cube}, {"textures/base/both_d", image(kBlue565)}});
        rt::write_pak(dir / "base" / "a.pak",
                      {{"textures/base/wall.textureset", rt::as_text(wall)},
                       {"TEXTURES/BASE/BOTH_D.DDS", rt::as_text(red)},
                       {"wall_d.dds", rt::as_text(blue)},
                       {"other_d.dds", rt::as_text(green)},
                       {"textures/base/broken_d.dds", "not a DDS"},
                       {"textures/base/bad.textureset", "not a set"},
                       {"textures/foo.textureset", rt::as_text(rt::texture_set_file("textures/foo", {{"textures/foo_d", image(kRed565)}}))}});
        auto zip = zb::open_zip(dir / "base" / "a.pak");
        if (!zip) throw std::runtime_error(zip.error().to_string());
        files.layers.push_back(*zip);
    }
    platform::testutil::TempDir dir;
    zb::Pk3Vfs files;
};

const TexturePak& pak() {
    static const TexturePak p;
    return p;
}

TEST(ReflexLoadTexture, CandidatesSetsAndReasons) {
    rx::ReflexMaterialSet set;
    set.files = pak().files;
    zb::BakeStats stats;
    const auto load = [&](std::string_view name, std::string_view dir) { return rx::load_reflex_texture(set, name, dir, stats); };
    const auto green_at = [&](const rx::ReflexTextureLookup& t) { return t.found ? set.textures.textures.at(t.index).pixels.pixels.at(1) : 0; };

    // The folder's candidate first: the set's record textures/base/wall_d,
    // not the top-level wall_d.dds; the record's name compared in any case.
    const auto wall = load("wall_d", "textures/base");
    ASSERT_TRUE(wall.found);
    EXPECT_EQ(green_at(wall), 255);
    EXPECT_EQ(set.textures.names.at(wall.index), "textures/base/wall_d");
    // A DDS wins over a set record of the same name (read in any case).
    const auto both = load("both_d", "textures/base");
    ASSERT_TRUE(both.found);
    EXPECT_EQ(set.textures.textures.at(both.index).pixels.pixels.at(0), 255);
    // The bare name when the folder's fails.
    const auto other = load("other_d", "textures/base");
    ASSERT_TRUE(other.found);
    EXPECT_EQ(set.textures.names.at(other.index), "other_d");
    // A name with a folder of its own has one candidate; backslashes read as slashes.
    const auto foo = load("Textures\\Foo_D", "d");
    ASSERT_TRUE(foo.found);
    EXPECT_EQ(set.textures.names.at(foo.index), "Textures/Foo_D");
    EXPECT_EQ(stats.unresolved, Strings{});

    const std::size_t textures = set.textures.textures.size();
    EXPECT_EQ(load("textures/foo_d", "d"), foo);  // the cache, in any case
    EXPECT_EQ(load("WALL_D", "textures/base"), wall);
    EXPECT_EQ(set.textures.textures.size(), textures);
    EXPECT_NE(load("wall_d", "textures/Base"), wall);  // the folder is part of the key as written

    // Failures: every candidate's reason in one line, once.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_FALSE(load("missing_d", "textures/base").found);
        EXPECT_FALSE(load("wall_x", "textures/base").found);
        EXPECT_FALSE(load("broken_d", "textures/base").found);
        EXPECT_FALSE(load("bad_d", "textures/base").found);
        EXPECT_FALSE(load("wall_cube", "textures/base").found);
        EXPECT_FALSE(load("textures/a/b_c", "d").found);
    }
    EXPECT_EQ(stats.unresolved,
              (Strings{"texture missing_d: textures/base/missing_d: neither textures/base/missing_d.dds nor "
                       "textures/base/missing.textureset exists; missing_d: neither missing_d.dds nor missing.textureset exists",
                       "texture wall_x: textures/base/wall_x: not a record of textures/base/wall.textureset; wall_x: "
                       "neither wall_x.dds nor wall.textureset exists",
                       "texture broken_d: not a DDS file; broken_d: neither broken_d.dds nor broken.textureset exists",
                       "texture bad_d: textures/base/bad_d: neither textures/base/bad_d.dds nor textures/base/bad.textureset "
                       "exists; bad_d: neither bad_d.dds nor bad.textureset exists",
                       "texture wall_cube: textures/base/wall/textures/base/wall_cube: texture at 868 is a cubemap or "
                       "array of 6 layers; wall_cube: neither wall_cube.dds nor wall.textureset exists",
                       "texture textures/a/b_c: textures/a/b_c: neither textures/a/b_c.dds nor textures/a/b.textureset exists"}));
    EXPECT_EQ(set.unresolved_count, 6u);
    // Each set file was read once, found or not; a candidate whose DDS
    // exists looks up no set.
    Strings sets;
    for (const auto& [name, loaded] : set.texture_set_cache) sets.push_back(name + (loaded ? "" : " (none)"));
    std::sort(sets.begin(), sets.end());
    EXPECT_EQ(sets, (Strings{"bad (none)", "broken (none)", "missing (none)", "textures/a/b (none)",
                             "textures/base/bad (none)", "textures/base/missing (none)", "textures/base/other (none)",
                             "textures/base/wall", "textures/foo", "wall (none)"}));
}

}  // namespace
