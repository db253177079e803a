// Source textures: headers of every version laid out byte by byte, where
// the largest image starts behind the low-res image and the smaller mips,
// how many faces an environment map has, every pixel format, the cube
// reader's linear faces, the block images' mean colour summed while they
// are decoded, and the refusals (truncation, sizes past the cap,
// skips past 2^64).

#include <gtest/gtest.h>

#include <cmath>

#include "platform/pool.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/source/vtf.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using Bytes = std::vector<std::byte>;
using sourcetest::vtf_put;
using sourcetest::VtfSpec;

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, std::byte{v}); }
Bytes bytes(std::initializer_list<int> v) {
    Bytes o;
    for (int x : v) o.push_back(std::byte(x));
    return o;
}
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
std::string error_of(const auto& r) { return r ? "ok" : r.error().to_string(); }

// A DXT1 block of one colour (RGB565 colour 0 over a darker colour 1,
// every index 0).
Bytes dxt1_block(std::uint16_t colour) {
    Bytes b(8);
    vtf_put(b, 0, colour, 2);
    vtf_put(b, 2, 0, 2);
    return b;
}

TEST(Vtf, DataStartsBehindLowResAndSmallerMips) {
    // 7.2, DXT1 256 x 128, 9 mips, a DXT1 16 x 8 low-res image; the header
    // as the format lays it out, field by field.
    Bytes f(80);
    vtf_put(f, 0, 0x00465456, 4);  // "VTF\0"
    vtf_put(f, 4, 7, 4);           // major
    vtf_put(f, 8, 2, 4);           // minor
    vtf_put(f, 12, 80, 4);         // header size
    vtf_put(f, 16, 256, 2);        // width
    vtf_put(f, 18, 128, 2);        // height
    vtf_put(f, 20, 0, 4);          // flags
    vtf_put(f, 24, 1, 2);          // frames
    vtf_put(f, 52, 13, 4);         // DXT1
    vtf_put(f, 56, 9, 1);          // mips
    vtf_put(f, 57, 13, 4);         // low-res DXT1
    vtf_put(f, 61, 16, 1);
    vtf_put(f, 62, 8, 1);
    vtf_put(f, 63, 0, 2);  // depth 0 reads as 1
    const Bytes low = filled(64, 0xEE);
    f.insert(f.end(), low.begin(), low.end());
    // Mips 8 down to 1: 1x1, 1x1, 2x1, 4x2, 8x4, 16x8, 32x16, 64x32 in blocks.
    const Bytes smaller = filled(8 + 8 + 8 + 16 + 64 + 256 + 1024 + 4096, 0x55);
    ASSERT_EQ(smaller.size(), 5480u);
    f.insert(f.end(), smaller.begin(), smaller.end());
    for (int i = 0; i < 16384 / 8; ++i) {
        const Bytes b = dxt1_block(0xF800);
        f.insert(f.end(), b.begin(), b.end());
    }

    auto h = src::parse_vtf_header(f);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->width, 256u);
    EXPECT_EQ(h->height, 128u);
    EXPECT_EQ(h->mips, 9u);
    EXPECT_EQ(h->depth, 1u);
    EXPECT_EQ(h->format, src::VtfFormat::Dxt1);
    EXPECT_FALSE(h->data_offset);
    EXPECT_EQ(src::vtf_data_start(*h), 80u + 64u);
    EXPECT_EQ(src::vtf_image_size(h->format, 256, 128), 16384u);
    EXPECT_EQ(src::vtf_face_count(*h, f.size(), 144), 1u);
    EXPECT_EQ(f.size(), 80u + 64u + 5480u + 16384u);

    auto img = src::decode_vtf(f);
    ASSERT_TRUE(img) << img.error().to_string();
    EXPECT_EQ(img->width, 256u);
    EXPECT_EQ(img->height, 128u);
    for (std::size_t i : {std::size_t{0}, img->pixels.size() - 4})
        EXPECT_EQ((std::vector<std::uint8_t>(img->pixels.begin() + i, img->pixels.begin() + i + 4)),
                  (std::vector<std::uint8_t>{255, 0, 0, 255}));

    // One byte short of the largest image.
    f.pop_back();
    EXPECT_EQ(error_of(src::decode_vtf(f)), "vtf image data is truncated");

    // No low-res image (all bits set) adds nothing, whatever its sides say.
    VtfSpec none{.minor = 2, .low_res_format = 0xFFFFFFFFu, .low_res_width = 16, .low_res_height = 8};
    auto nh = src::parse_vtf_header(sourcetest::vtf_header(none));
    ASSERT_TRUE(nh);
    EXPECT_EQ(src::vtf_data_start(*nh), 80u);
}

TEST(Vtf, HeaderVersionsAndRefusals) {
    VtfSpec v71{.minor = 1};
    Bytes h71 = sourcetest::vtf_header(v71);
    EXPECT_EQ(error_of(src::parse_vtf_header(std::span(h71).first(62))), "vtf header is truncated");
    auto ok71 = src::parse_vtf_header(std::span(h71).first(63));
    ASSERT_TRUE(ok71) << ok71.error().to_string();
    EXPECT_EQ(ok71->depth, 1u);

    // Two high-res entries: the last counts; other tags are passed over.
    VtfSpec v74{.minor = 4, .resources = {{0x01, 77}, {0x30, 1000}, {0x02000030, 5}, {0x30, 2000}}};
    auto h74 = src::parse_vtf_header(sourcetest::vtf_header(v74));
    ASSERT_TRUE(h74) << h74.error().to_string();
    EXPECT_EQ(h74->data_offset, 2000u);
    EXPECT_EQ(src::vtf_data_start(*h74), 2000u);

    Bytes no_res = sourcetest::vtf_header(VtfSpec{.minor = 3});
    vtf_put(no_res, 68, 0, 4);
    const Bytes other_only = sourcetest::vtf_header(VtfSpec{.minor = 3, .resources = {{0x01, 80}}});
    Bytes bad_sig = sourcetest::vtf_header(VtfSpec{});
    bad_sig[3] = std::byte{'X'};
    Bytes v80 = sourcetest::vtf_header(VtfSpec{});
    vtf_put(v80, 4, 8, 4);
    Bytes v76 = sourcetest::vtf_header(VtfSpec{});
    vtf_put(v76, 8, 6, 4);
    const struct {
        const char* what;
        Bytes file;
        std::string_view error;
    } cases[] = {
        {"3 bytes", bytes({'V', 'T', 'F'}), "vtf header is truncated"},
        {"signature", bad_sig, "not a vtf file"},
        {"11 bytes", bytes({'V', 'T', 'F', 0, 7, 0, 0, 0, 2, 0, 0}), "vtf header is truncated"},
        {"major 8", v80, "unsupported vtf version 8.2"},
        {"minor 6", v76, "unsupported vtf version 7.6"},
        {"51 bytes", cut(sourcetest::vtf_header(VtfSpec{}), 51), "vtf header is truncated"},
        {"7.3 no resources", no_res, "vtf has no high-res image resource"},
        {"7.3 other resource", other_only, "vtf has no high-res image resource"},
        {"7.3 list cut", cut(sourcetest::vtf_header(VtfSpec{.minor = 3}), 86), "vtf header is truncated"},
        {"zero width", sourcetest::vtf_header(VtfSpec{.width = 0}), "vtf has zero size"},
        {"P8", sourcetest::vtf_header(VtfSpec{.format = 7}), "vtf format P8 is not supported"},
        {"format 27", sourcetest::vtf_header(VtfSpec{.format = 27}), "unknown vtf image format 27"},
        {"format none", sourcetest::vtf_header(VtfSpec{.format = 0xFFFFFFFFu}), "unknown vtf image format 4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(src::parse_vtf_header(c.file)), c.error) << c.what;

    // Zero frames and mips read as one.
    auto z = src::parse_vtf_header(sourcetest::vtf_header(VtfSpec{.frames = 0, .mips = 0, .depth = 0}));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->frames, 1u);
    EXPECT_EQ(z->mips, 1u);
    EXPECT_EQ(z->depth, 1u);
}

TEST(Vtf, EveryPixelFormat) {
    using Rgba = std::array<std::uint8_t, 4>;
    const struct {
        std::uint32_t format;
        Bytes pixel;
        Rgba rgba;
    } cases[] = {
        {0, bytes({1, 2, 3, 4}), {1, 2, 3, 4}},
        {1, bytes({1, 2, 3, 4}), {4, 3, 2, 1}},
        {2, bytes({1, 2, 3}), {1, 2, 3, 255}},
        {3, bytes({1, 2, 3}), {3, 2, 1, 255}},
        {4, bytes({0x10, 0xF8}), {255, 0, 132, 255}},
        {5, bytes({7}), {7, 7, 7, 255}},
        {6, bytes({7, 9}), {7, 7, 7, 9}},
        {8, bytes({9}), {255, 255, 255, 9}},
        {9, bytes({0, 0, 255}), {0, 0, 255, 0}},
        {9, bytes({1, 0, 255}), {1, 0, 255, 255}},
        {10, bytes({255, 0, 0}), {0, 0, 255, 0}},
        {11, bytes({1, 2, 3, 4}), {2, 3, 4, 1}},
        {12, bytes({1, 2, 3, 4}), {3, 2, 1, 4}},
        {13, dxt1_block(0xF800), {255, 0, 0, 255}},
        {14, [] { Bytes b = filled(8, 0xFF); Bytes c = dxt1_block(0x07E0); b.insert(b.end(), c.begin(), c.end()); return b; }(),
         {0, 255, 0, 255}},
        {15, [] { Bytes b = bytes({255, 0, 0, 0, 0, 0, 0, 0}); Bytes c = dxt1_block(0x001F); b.insert(b.end(), c.begin(), c.end()); return b; }(),
         {0, 0, 255, 255}},
        {16, bytes({1, 2, 3, 4}), {3, 2, 1, 255}},
        {17, bytes({0x10, 0xF8}), {132, 0, 255, 255}},
        {18, bytes({0xFF, 0x7F}), {255, 255, 255, 255}},
        {18, bytes({0x00, 0x80}), {0, 0, 0, 255}},
        {19, bytes({0x34, 0x12}), {34, 51, 68, 17}},
        {20, dxt1_block(0xFFFF), {255, 255, 255, 255}},
        {21, bytes({0x00, 0x80}), {0, 0, 0, 255}},
        {21, bytes({0x00, 0x7C}), {255, 0, 0, 0}},
        {22, bytes({5, 6}), {5, 6, 0, 255}},
        {23, bytes({1, 2, 3, 4}), {1, 2, 3, 4}},
        {24, bytes({0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x12, 0x34}), {255, 188, 0, 255}},
        {24, bytes({0x00, 0x40, 0x00, 0xFC, 0x00, 0x7E, 0, 0}), {255, 0, 0, 255}},  // 2, -inf, NaN
        {25, bytes({0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF}), {255, 137, 0, 255}},
        {26, bytes({1, 2, 3, 4}), {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        auto fmt = src::vtf_format(c.format);
        ASSERT_TRUE(fmt) << c.format;
        const std::uint64_t size = src::vtf_image_size(*fmt, 1, 1);
        EXPECT_EQ(size, c.pixel.size()) << c.format;
        auto img = src::decode_vtf_image(*fmt, 1, 1, c.pixel);
        ASSERT_TRUE(img) << c.format << ": " << img.error().to_string();
        ASSERT_EQ(img->pixels.size(), 4u);
        EXPECT_EQ((Rgba{img->pixels[0], img->pixels[1], img->pixels[2], img->pixels[3]}), c.rgba) << c.format;
    }
    // Sizes: blocks round up and never fall below one; pixels do not round.
    EXPECT_EQ(src::vtf_image_size(src::VtfFormat::Dxt5, 1, 1), 16u);
    EXPECT_EQ(src::vtf_image_size(src::VtfFormat::Dxt1, 0, 0), 8u);
    EXPECT_EQ(src::vtf_image_size(src::VtfFormat::Dxt3, 5, 9), 2u * 3u * 16u);
    EXPECT_EQ(src::vtf_image_size(src::VtfFormat::Rgba8888, 0, 7), 0u);
    EXPECT_EQ(src::vtf_image_size(src::VtfFormat::Rgba16161616F, 3, 5), 120u);
    EXPECT_EQ(error_of(src::decode_vtf_image(src::VtfFormat::Rgb888, 2, 1, bytes({1, 2, 3, 4, 5}))),
              "vtf image data is truncated");

    const auto hdr = src::read_vtf_hdr_texel(src::VtfFormat::Rgba16161616,
                                             std::span<const std::byte, 8>(bytes({0xFF, 0xFF, 0x00, 0x10, 0, 0, 0, 0}).data(), 8));
    EXPECT_FLOAT_EQ(hdr[0], 16.0f);
    EXPECT_NEAR(hdr[1], 1.0f, 1e-4);
}

Bytes cube_file(std::uint32_t minor, std::uint32_t format, std::uint16_t side, std::uint8_t mips, const Bytes& data) {
    VtfSpec s{.minor = minor, .width = side, .height = side, .flags = src::kVtfEnvMapFlag, .format = format, .mips = mips};
    return sourcetest::vtf_file(s, {}, data);
}

TEST(Vtf, EnvironmentMapsAndCubes) {
    // 2 x 2 BGRA8888 with 2 mips: mip 1 holds k 1 x 1 faces, mip 0 k 2 x 2.
    auto faces_of = [](std::uint32_t k) {
        Bytes d;
        for (std::uint32_t f = 0; f < k; ++f)
            for (int b : {9, 9, 9, 9}) d.push_back(std::byte(b));  // mip 1
        for (std::uint32_t f = 0; f < k; ++f)
            for (int t = 0; t < 4; ++t)
                for (int b : f % 2 == 0 ? std::array{255, 255, 255, 0} : std::array{0, 0, 0, 255}) d.push_back(std::byte(b));
        return d;
    };
    for (std::uint32_t minor : {4u, 5u}) {
        for (std::uint32_t k : {6u, 7u}) {
            const Bytes f = cube_file(minor, 12, 2, 2, faces_of(k));
            auto h = src::parse_vtf_header(f);
            ASSERT_TRUE(h);
            EXPECT_EQ(src::vtf_face_count(*h, f.size(), src::vtf_data_start(*h)), k) << minor << " " << k;
            auto cube = src::read_vtf_cube(f);
            ASSERT_TRUE(cube) << cube.error().to_string();
            EXPECT_EQ(cube->size, 2u);
            EXPECT_EQ(cube->faces[0], std::vector<float>(12, 1.0f));
            EXPECT_EQ(cube->faces[1], std::vector<float>(12, 0.0f));
        }
        // A length that matches neither total: 7 faces before 7.5, 6 at 7.5.
        Bytes odd = cube_file(minor, 12, 2, 2, faces_of(7));
        odd.push_back(std::byte{0});
        auto h = src::parse_vtf_header(odd);
        EXPECT_EQ(src::vtf_face_count(*h, odd.size(), src::vtf_data_start(*h)), minor < 5 ? 7u : 6u);
    }

    // Linear faces: bytes through the sRGB curve, HDR texels as they are.
    const Bytes grey = cube_file(5, 2, 1, 1, [] {
        Bytes d;
        for (int f = 0; f < 6; ++f)
            for (int b : {128, 10, 0}) d.push_back(std::byte(b));
        return d;
    }());
    auto g = src::read_vtf_cube(grey);
    ASSERT_TRUE(g) << g.error().to_string();
    EXPECT_NEAR(g->faces[5][0], 0.21586f, 1e-5);
    EXPECT_NEAR(g->faces[5][1], 10.0f / 255.0f / 12.92f, 1e-7);
    EXPECT_EQ(g->faces[5][2], 0.0f);
    const Bytes hdr = cube_file(5, 24, 1, 1, [] {
        Bytes d;
        for (int f = 0; f < 6; ++f)
            for (int b : {0x00, 0x44, 0x00, 0x38, 0x00, 0xBC, 0, 0}) d.push_back(std::byte(b));  // 4, 0.5, -1
        return d;
    }());
    auto hc = src::read_vtf_cube(hdr);
    ASSERT_TRUE(hc) << hc.error().to_string();
    EXPECT_EQ(hc->faces[3], (std::vector<float>{4.0f, 0.5f, -1.0f}));

    Bytes short_cube = cube_file(5, 0, 2, 1, Bytes(6 * 16 - 1, std::byte{1}));
    const struct {
        const char* what;
        Bytes file;
        std::string_view error;
    } bad[] = {
        {"plain", sourcetest::vtf_file(VtfSpec{.minor = 5}, {}, Bytes(64)), "vtf is not an environment map"},
        {"64x32", sourcetest::vtf_file(VtfSpec{.minor = 5, .width = 64, .height = 32, .flags = src::kVtfEnvMapFlag}, {}, {}),
         "a cube face is 64x32, not square"},
        {"short", short_cube, "vtf cube face 5 is truncated"},
    };
    for (const auto& c : bad) EXPECT_EQ(error_of(src::read_vtf_cube(c.file)), c.error) << c.what;
}

TEST(Vtf, TheMeanSummedWhileDecodingBlocksIsTheImagesMeanColour) {
    // Blocks of pseudo-random bytes: DXT1 blocks whose first colour is not
    // above the second have transparent texels, which the mean leaves out.
    const auto noise = [](std::size_t n, std::uint32_t seed) {
        Bytes b(n);
        std::uint32_t x = seed * 2654435761u + 1;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = std::byte(x >> 23);
        }
        return b;
    };
    // Every block the same DXT1 block.
    const auto tiled = [](std::size_t blocks, const Bytes& block) {
        Bytes b;
        for (std::size_t i = 0; i < blocks; ++i) b.insert(b.end(), block.begin(), block.end());
        return b;
    };
    const auto block_count = [](std::uint16_t w, std::uint16_t h) { return std::size_t((w + 3) / 4) * ((h + 3) / 4); };
    // Three-colour mode with every index 3: every texel transparent black.
    Bytes clear = dxt1_block(0);
    vtf_put(clear, 2, 0xFFFF, 2);
    vtf_put(clear, 4, 0xFFFFFFFFu, 4);
    const struct {
        const char* what;
        std::uint32_t format;
        std::uint16_t width, height;
        Bytes data;  // empty: noise
    } cases[] = {
        {"dxt1 1x1", 13, 1, 1, {}},
        {"dxt1 5x3, edge blocks", 13, 5, 3, {}},
        {"dxt1 64x64", 13, 64, 64, {}},
        {"dxt1 one-bit alpha 70x9", 20, 70, 9, {}},
        {"dxt3 12x8", 14, 12, 8, {}},
        {"dxt5 13x6", 15, 13, 6, {}},
        // Rows of 1,030 near-white texels: sums far past one 16-bit half.
        {"dxt1 near white 1030x8", 13, 1030, 8, tiled(block_count(1030, 8), dxt1_block(0xFFDF))},
        {"dxt1 all transparent 9x9", 13, 9, 9, tiled(block_count(9, 9), clear)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t block = (c.format == 13 || c.format == 20) ? 8 : 16;
        const Bytes data = c.data.empty() ? noise(block_count(c.width, c.height) * block, c.width * 31u + c.format)
                                          : c.data;
        const Bytes file = sourcetest::vtf_file(
            VtfSpec{.minor = 2, .width = c.width, .height = c.height, .format = c.format, .mips = 1}, {}, data);
        auto plain = src::decode_vtf(file);
        ASSERT_TRUE(plain) << plain.error().to_string();
        for (unsigned threads : {1u, 8u}) {
            std::optional<platform::Result<src::DecodedVtf>> decoded;
            platform::pool::with_threads(threads, [&] { decoded.emplace(src::decode_vtf_with_mean(file)); });
            ASSERT_TRUE(*decoded) << (*decoded).error().to_string();
            const src::DecodedVtf& d = **decoded;
            EXPECT_EQ(d.image, *plain);
            ASSERT_TRUE(d.mean);
            EXPECT_EQ(*d.mean, zemt::bake::mean_color(*plain)) << threads << " threads";
        }
    }
    // The all-transparent image has no mean of its own.
    auto clear_file = sourcetest::vtf_file(VtfSpec{.minor = 2, .width = 4, .height = 4, .format = 13}, {}, clear);
    auto none = src::decode_vtf_with_mean(clear_file);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->mean, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));

    // Other formats carry no mean; a truncated block image is refused as before.
    const Bytes rgba = sourcetest::vtf_file(VtfSpec{.minor = 2, .width = 2, .height = 1}, {}, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    auto plain_rgba = src::decode_vtf_with_mean(rgba);
    ASSERT_TRUE(plain_rgba) << plain_rgba.error().to_string();
    EXPECT_EQ(plain_rgba->image.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(plain_rgba->mean);
    EXPECT_EQ(error_of(src::decode_vtf_with_mean(cut(clear_file, clear_file.size() - 1))), "vtf image data is truncated");
}

TEST(Vtf, SizesPastTheCapAndSkipsPast64Bits) {
    // A header of 20000 x 20000 answers its size but is not decoded.
    const Bytes big = sourcetest::vtf_header(VtfSpec{.width = 20000, .height = 20000, .flags = src::kVtfEnvMapFlag});
    auto h = src::parse_vtf_header(big);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->width, 20000u);
    EXPECT_EQ(error_of(src::decode_vtf(big)), "an image is 20000x20000, over the 16384 cap on a side");
    EXPECT_EQ(error_of(src::read_vtf_cube(big)), "an image is 20000x20000, over the 16384 cap on a side");

    // 16384-sided half-float cube maps of 65535 frames and slices: the
    // smaller mips alone pass 2^64 with three levels.
    VtfSpec huge{.minor = 4, .width = 16384, .height = 16384, .flags = src::kVtfEnvMapFlag, .frames = 65535,
                 .format = 24, .mips = 3, .depth = 65535};
    const Bytes file = sourcetest::vtf_file(huge, {}, Bytes(4096, std::byte{1}));
    auto hh = src::parse_vtf_header(file);
    ASSERT_TRUE(hh);
    EXPECT_EQ(src::vtf_face_count(*hh, file.size(), src::vtf_data_start(*hh)), 7u);
    EXPECT_EQ(error_of(src::decode_vtf(file)), "vtf image data is truncated");
    EXPECT_EQ(error_of(src::read_vtf_cube(file)), "vtf cube face 0 is truncated");
    // A mip count past the bits of a side keeps every level at one texel.
    VtfSpec many{.minor = 2, .width = 1, .height = 1, .format = 0, .mips = 255};
    const Bytes m = sourcetest::vtf_file(many, {}, Bytes(254 * 4 + 4, std::byte{3}));
    auto mi = src::decode_vtf(m);
    ASSERT_TRUE(mi) << mi.error().to_string();
    EXPECT_EQ(mi->pixels, (std::vector<std::uint8_t>{3, 3, 3, 3}));
}

}  // namespace
