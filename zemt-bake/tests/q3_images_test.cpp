// Quake III images: finding a name under the known extensions, decoding TGA,
// JPEG and PNG files written here, the side cap, fitting to a limit, the
// shader table, sky box candidates and the counterpart sky.

#include <gtest/gtest.h>

#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt-bake/q3/sky.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"

namespace q3 = zemt::bake::q3;
namespace zb = zemt::bake;
using q3test::Bytes;

namespace {

std::array<std::uint8_t, 4> texel(const zb::RgbaImage& im, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * im.width + x) * 4;
    return {im.pixels[i], im.pixels[i + 1], im.pixels[i + 2], im.pixels[i + 3]};
}

std::string error_text(const platform::Result<zb::RgbaImage>& r) { return r ? "decoded" : r.error().to_string(); }

// Quadrants of distinct colours (large enough for JPEG blocks): the top
// left red, the top right green at half alpha, the bottom left blue, the
// bottom right grey.
q3test::Rgba quadrants(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!right && !bottom) return {255, 0, 0, 255};
    if (right && !bottom) return {0, 255, 0, 128};
    if (!right && bottom) return {0, 0, 255, 255};
    return {90, 90, 90, 255};
}

}  // namespace

TEST(Q3Images, FindUnderKnownExtensions) {
    const auto vfs = q3test::vfs_of({q3test::zip_layer({
        {"textures/base/wall.jpg", q3test::text("J")},
        {"textures/base/both.tga", q3test::text("T")},
        {"textures/base/both.jpg", q3test::text("J")},
        {"textures/x.bmp", q3test::text("B")},
        {"textures/y.bmp.png", q3test::text("P")},
        {"textures/only.jpeg", q3test::text("E")},
    })});
    struct Case {
        const char* name;
        const char* key;  // nullptr: nothing found
    };
    const Case cases[] = {
        {"textures/base/wall.tga", "textures/base/wall.jpg"},
        {"textures/base/wall", "textures/base/wall.jpg"},
        {"textures/base/both", "textures/base/both.tga"},
        {"textures/base/both.jpg", "textures/base/both.jpg"},
        {"Textures\\Base\\Both.PNG", "textures/base/both.tga"},
        {"textures/x.bmp", "textures/x.bmp"},
        {"textures/y.bmp", "textures/y.bmp.png"},
        {"textures/only.png", "textures/only.jpeg"},
        {"textures/none", nullptr},
    };
    for (const auto& c : cases) {
        const auto f = q3::find_q3_image(vfs, c.name);
        if (!c.key) {
            EXPECT_FALSE(f) << c.name;
            continue;
        }
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->key, c.key) << c.name;
    }
    const auto bmp = q3::find_q3_image(vfs, "textures/x.bmp");
    ASSERT_TRUE(bmp);
    EXPECT_EQ(error_text(zemt::bake::decode_named_image(bmp->key, bmp->bytes)), "unknown image extension `bmp`");
    EXPECT_EQ(error_text(zemt::bake::decode_named_image("textures/noext", bmp->bytes)), "unknown image extension ``");
}

TEST(Q3Images, DecodeEveryFormat) {
    const std::uint32_t w = 16, h = 16;
    auto px = [&](std::uint32_t x, std::uint32_t y) { return quadrants(x, y, w, h); };
    struct Case {
        const char* what;
        std::string name;
        Bytes bytes;
        bool exact;        // lossless
        bool keeps_alpha;  // the format carries alpha
    };
    const Case cases[] = {
        {"TGA raw, rows from the bottom", "a.tga", q3test::tga(w, h, px, 2, false), true, true},
        {"TGA raw, rows from the top", "a.tga", q3test::tga(w, h, px, 2, true), true, true},
        {"TGA run-length", "a.tga", q3test::tga(w, h, px, 10, false), true, true},
        {"TGA run-length, rows from the top", "a.tga", q3test::tga(w, h, px, 10, true), true, true},
        {"PNG RGBA", "a.png", q3test::png(w, h, px, PNG_COLOR_TYPE_RGBA), true, true},
        {"PNG RGB", "a.png", q3test::png(w, h, px, PNG_COLOR_TYPE_RGB), true, false},
        {"PNG interlaced", "a.png", q3test::png(w, h, px, PNG_COLOR_TYPE_RGBA, true), true, true},
        {"JPEG baseline", "a.jpg", q3test::jpeg(w, h, px), false, false},
        {"JPEG progressive", "a.jpeg", q3test::jpeg(w, h, px, false, true), false, false},
    };
    for (const auto& c : cases) {
        auto im = zemt::bake::decode_named_image(c.name, c.bytes);
        ASSERT_TRUE(im) << c.what << ": " << im.error().to_string();
        ASSERT_EQ(im->width, w) << c.what;
        ASSERT_EQ(im->height, h) << c.what;
        ASSERT_EQ(im->pixels.size(), w * h * 4u) << c.what;
        const auto tl = texel(*im, 0, 0), tr = texel(*im, w - 1, 0), bl = texel(*im, 0, h - 1);
        const int tol = c.exact ? 0 : 24;
        EXPECT_NEAR(tl[0], 255, tol) << c.what;
        EXPECT_NEAR(tl[2], 0, tol) << c.what;
        EXPECT_NEAR(tr[1], 255, tol) << c.what;
        EXPECT_NEAR(bl[2], 255, tol) << c.what;
        EXPECT_NEAR(bl[0], 0, tol) << c.what;
        EXPECT_EQ(tr[3], c.keeps_alpha ? 128 : 255) << c.what;
    }
    // Grey and palette files become RGBA with equal channels.
    const Case greys[] = {
        {"JPEG grey", "g.jpg", q3test::jpeg(4, 4, q3test::grey(200), true), false, false},
        {"PNG grey", "g.png", q3test::png(4, 4, q3test::grey(200), PNG_COLOR_TYPE_GRAY), true, false},
        {"PNG palette", "g.png", q3test::png(4, 4, q3test::grey(200), PNG_COLOR_TYPE_PALETTE), true, false},
    };
    for (const auto& c : greys) {
        auto im = zemt::bake::decode_named_image(c.name, c.bytes);
        ASSERT_TRUE(im) << c.what << ": " << im.error().to_string();
        const auto t = texel(*im, 1, 1);
        EXPECT_NEAR(t[0], 200, c.exact ? 0 : 2) << c.what;
        EXPECT_EQ(t[0], t[1]) << c.what;
        EXPECT_EQ(t[1], t[2]) << c.what;
        EXPECT_EQ(t[3], 255) << c.what;
    }
}

TEST(Q3Images, BrokenFilesAndTheSideCap) {
    Bytes png = q3test::png(4, 4, q3test::grey(1));
    Bytes cut(png.begin(), png.begin() + 40);
    EXPECT_TRUE(error_text(zemt::bake::decode_named_image("textures/a/cut.png", cut)).starts_with("decode textures/a/cut.png: "));
    EXPECT_TRUE(error_text(zemt::bake::decode_named_image("a.jpg", q3test::text("not a jpeg"))).starts_with("decode a.jpg: "));
    EXPECT_TRUE(error_text(zemt::bake::decode_named_image("a.tga", Bytes{})).starts_with("decode a.tga: "));
    EXPECT_TRUE(error_text(zemt::bake::decode_named_image("a.jpg", Bytes{})).starts_with("decode a.jpg: "));

    // A TGA header of 20000 x 1: refused before anything is decoded.
    Bytes big = q3test::tga(1, 1, q3test::grey(1));
    big[12] = std::byte(20000 & 0xFF);
    big[13] = std::byte(20000 >> 8);
    EXPECT_EQ(error_text(zemt::bake::decode_named_image("textures/big.tga", big)),
              "decode textures/big.tga: an image is 20000x1, over the 16384 cap on a side");
    // 16384 itself is allowed: the header passes and the missing texels fail.
    big[12] = std::byte(16384 & 0xFF);
    big[13] = std::byte(16384 >> 8);
    EXPECT_FALSE(error_text(zemt::bake::decode_named_image("textures/big.tga", big)).ends_with("cap on a side"));

    // A PNG whose header claims 16385 x 2.
    Bytes p = q3test::png(1, 2, q3test::grey(1));
    p[16] = std::byte(0);
    p[17] = std::byte(0);
    p[18] = std::byte(0x40);
    p[19] = std::byte(0x01);
    // The header's CRC over "IHDR" and its 13 bytes.
    std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(p.data() + 12), 17));
    p[29] = std::byte(crc >> 24);
    p[30] = std::byte(crc >> 16);
    p[31] = std::byte(crc >> 8);
    p[32] = std::byte(crc);
    EXPECT_EQ(error_text(zemt::bake::decode_named_image("p.png", p)), "decode p.png: an image is 16385x2, over the 16384 cap on a side");

    // A JPEG whose frame header claims 3 x 30000.
    Bytes j = q3test::jpeg(3, 2, q3test::grey(1));
    for (std::size_t i = 0; i + 8 < j.size(); ++i)
        if (j[i] == std::byte(0xFF) && j[i + 1] == std::byte(0xC0)) {
            j[i + 5] = std::byte(30000 >> 8);
            j[i + 6] = std::byte(30000 & 0xFF);
            break;
        }
    EXPECT_EQ(error_text(zemt::bake::decode_named_image("j.jpg", j)), "decode j.jpg: an image is 3x30000, over the 16384 cap on a side");
}

TEST(Q3Images, FittedToTheLimit) {
    struct Case {
        std::uint32_t w, h, limit, fw, fh;
    };
    const Case cases[] = {
        {1024, 256, 512, 512, 128},
        {2048, 2048, 0, 2048, 2048},
        {1, 4096, 1024, 1, 1024},
        {300, 200, 300, 300, 200},
        {3, 3, 1, 1, 1},
    };
    for (const auto& c : cases) {
        auto f = q3::load_fitted_image("t.tga", q3test::tga(c.w, c.h, q3test::grey(77), 10), c.limit);
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->image.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(f->image.height, c.fh) << c.w << "x" << c.h;
        EXPECT_EQ(texel(f->image, 0, 0)[0], 77);
        EXPECT_FALSE(f->source) << "a TGA never keeps its file";
    }
    const Bytes png = q3test::png(64, 32, q3test::grey(5));
    auto kept = q3::load_fitted_image("t.png", png, 64);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->source);
    EXPECT_EQ(kept->source->bytes, png);
    EXPECT_EQ(kept->source->encoding, zemt::ImageEncoding::Png);
    auto halved = q3::load_fitted_image("t.png", png, 32);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->image.width, 32u);
    EXPECT_FALSE(halved->source);
    auto jpg = q3::load_fitted_image("t.jpeg", q3test::jpeg(8, 8, q3test::grey(5)), 0);
    ASSERT_TRUE(jpg);
    ASSERT_TRUE(jpg->source);
    EXPECT_EQ(jpg->source->encoding, zemt::ImageEncoding::Jpeg);
    auto bad = q3::load_fitted_image("t.png", q3test::text("nope"), 0);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("decode t.png: "));
}

TEST(Q3ShaderTable, LaterScriptWinsWhateverTheLayer) {
    // The later layer holds the script whose key sorts first.
    const auto vfs = q3test::vfs_of({
        q3test::zip_layer({{"scripts/z.shader", q3test::text("textures/a/w\n{\nqer_editorimage from_z\n}\n")},
                           {"scripts/readme.txt", q3test::text("textures/a/w\n{\n}\n")}},
                          "one.pk3"),
        q3test::zip_layer(
            {{"scripts/a.shader",
              q3test::text("textures/a/w\n{\nqer_editorimage from_a\n}\ntextures/a/two\n{\nqer_editorimage first\n}\n"
                           "textures/a/two\n{\nqer_editorimage second\n}\n")},
             {"Scripts/Z.SHADER", q3test::text("textures/a/w\n{\nqer_editorimage from_big_z\n}\n")}},
            "two.pk3"),
    });
    const auto t = q3::load_shader_table(vfs);
    EXPECT_EQ(t.scripts, (std::vector<std::string>{"scripts/a.shader", "scripts/z.shader"}));
    ASSERT_EQ(t.shaders.size(), 2u);
    const auto* w = q3::find_shader(t, "Textures/A/W");
    ASSERT_TRUE(w);
    // scripts/z.shader is read from the last layer that has it.
    EXPECT_EQ(w->editor_image, std::optional<std::string>("from_big_z"));
    EXPECT_EQ(w->script, "scripts/z.shader");
    const auto* two = q3::find_shader(t, "textures/a/two");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->editor_image, std::optional<std::string>("second"));
    EXPECT_EQ(q3::find_shader(t, "textures\\a\\w"), nullptr);
    EXPECT_EQ(q3::find_shader(t, "textures/a/none"), nullptr);
}

TEST(Q3Sky, SkyBoxesAndCounterparts) {
    auto faces = [](std::string base, std::uint8_t v, std::vector<std::string> suffixes) {
        std::vector<std::pair<std::string, Bytes>> f;
        for (const auto& s : suffixes) f.push_back({base + "_" + s + ".tga", q3test::tga(2, 2, q3test::grey(v))});
        return f;
    };
    const std::vector<std::string> six = {"ft", "bk", "up", "dn", "rt", "lf"};
    std::vector<std::pair<std::string, Bytes>> files;
    auto add = [&](std::vector<std::pair<std::string, Bytes>> f) { files.insert(files.end(), f.begin(), f.end()); };
    add(faces("env/a", 102, six));                               // 0.40
    add(faces("env/b", 153, six));                               // 0.60
    add(faces("env/c", 153, six));                               // 0.60
    add(faces("env/n1", 13, six));                               // 0.051
    add(faces("env/n2", 13, six));                               // 0.051
    add(faces("env/five", 102, {"ft", "bk", "up", "dn", "rt"}));  // no candidate
    add(faces("env/mixed", 255, {"ft", "bk", "up", "dn", "rt"}));
    files.push_back({"env/mixed_ft.jpg", q3test::jpeg(2, 2, q3test::grey(255))});  // six files, five faces
    add(faces("textures/outside", 153, six));                   // outside env/
    files.push_back({"env/broken_ft.tga", q3test::text("x")});
    add(faces("env/broken", 153, {"bk", "up", "dn", "rt", "lf"}));
    files.push_back({"env/README", q3test::text("x")});
    const auto vfs = q3test::vfs_of({q3test::zip_layer(files)});

    const auto boxes = q3::list_sky_boxes(vfs);
    std::vector<std::string> names;
    for (const auto& b : boxes) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"env/a", "env/b", "env/c", "env/mixed", "env/n1", "env/n2"}));
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_FLOAT_EQ(boxes[0].luminance, 0.4f);
    EXPECT_FLOAT_EQ(boxes[1].luminance, 0.6f);
    EXPECT_FLOAT_EQ(boxes[3].luminance, 1.0f);
    EXPECT_NEAR(boxes[4].luminance, 13.0 / 255.0, 1e-6);

    auto day = q3::counterpart_sky_q3(vfs, true, "");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->name, "env/c");
    day = q3::counterpart_sky_q3(vfs, true, "env/c");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->name, "env/b");
    auto night = q3::counterpart_sky_q3(vfs, false, "env/x");
    ASSERT_TRUE(night);
    EXPECT_EQ(night->name, "env/n1");
    EXPECT_FALSE(q3::counterpart_sky_q3(q3test::vfs_of({}), true, ""));

    zb::RgbaImage white{1, 1, {255, 255, 255, 0}}, black{1, 1, {0, 0, 0, 255}};
    EXPECT_FLOAT_EQ(q3::mean_luminance(white), 1.0f);
    EXPECT_EQ(q3::mean_luminance(black), 0.0f);
}
