// The PNG writer whose deflate searches run on the pool against zlib and
// libpng themselves: the zlib stream of many kinds of data (runs, periods
// longer and shorter than the window, noise that makes stored blocks,
// skewed symbols that overflow the code lengths, copies of earlier bytes
// with long chains of candidates, the last bytes read past the data, spans
// of the parse) fed as zlib is fed one row a call, with one, two, three
// and eight threads; the filtered rows and whole files against libpng's
// on made images, on the sizes it leaves to libpng, and on the light grids
// of OpenArena maps.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/image/png_deflate.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"

namespace zb = zemt::bake;

// Named apart from the unity batch's neighbours.
namespace png_deflate_cases {

using Octets = std::vector<std::uint8_t>;

// zlib's own stream for the data, handed over `chunk` bytes a call as libpng
// hands it its rows, then finished.
Octets zlib_reference(const Octets& data, std::size_t chunk) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_FILTERED), Z_OK);
    Octets out;
    std::uint8_t buf[8192];
    std::size_t at = 0;
    const auto pump = [&](int flush) {
        int ret;
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            ret = deflate(&z, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_in != 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    while (at < data.size()) {
        const std::size_t k = std::min(chunk, data.size() - at);
        z.next_in = const_cast<Bytef*>(data.data() + at);
        z.avail_in = static_cast<uInt>(k);
        pump(Z_NO_FLUSH);
        at += k;
    }
    z.next_in = nullptr;
    z.avail_in = 0;
    pump(Z_FINISH);
    deflateEnd(&z);
    return out;
}

Octets noise(std::size_t n, std::uint32_t seed, int range = 256) {
    std::mt19937 rng(seed);
    Octets b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng() % static_cast<std::uint32_t>(range));
    return b;
}

Octets periodic(std::size_t n, std::size_t period, std::uint32_t seed) {
    const Octets unit = noise(period, seed);
    Octets b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = unit[i % period];
    return b;
}

// A slowly changing signal with a little noise, as light grids and
// lightmaps are, four bytes a texel with a constant fourth.
Octets smooth(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Octets b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i / 97) % 200 + (rng() % 7 == 0 ? rng() % 3 : 0));
    return b;
}

// Byte k occurring about 1.6^k times in a random order: the literal code
// lengths overflow 15 bits and are repaired.
Octets skewed(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> pool;
    double count = 1.0;
    for (int k = 0; k < 24 && pool.size() < n; ++k, count *= 1.6)
        for (int i = 0; i < static_cast<int>(count); ++i) pool.push_back(static_cast<std::uint8_t>(k * 7 + 1));
    std::mt19937 rng(seed);
    Octets b(n);
    for (auto& v : b) v = pool[rng() % pool.size()];
    return b;
}

Octets mixed(std::size_t n, std::uint32_t seed) {
    Octets b;
    std::uint32_t s = seed;
    while (b.size() < n) {
        const std::size_t len = 500 + (s * 2654435761u) % 40000;
        Octets part;
        switch (s % 5) {
            case 0: part = noise(len, s); break;
            case 1: part = periodic(len, 1 + s % 300, s); break;
            case 2: part = smooth(len, s); break;
            case 3: part = skewed(len, s); break;
            default: part.assign(len, static_cast<std::uint8_t>(s)); break;
        }
        b.insert(b.end(), part.begin(), part.end());
        s = s * 1103515245u + 12345u;
    }
    b.resize(n);
    return b;
}

// Copies of earlier stretches (3 to 400 bytes, from up to 40000 back), a
// byte in some changed, between bits of noise and runs: matches of every
// length with long chains of candidates that share their first bytes, the
// later bytes of a match common or rare.
Octets copies(std::size_t n, std::uint32_t seed, int range = 64) {
    std::mt19937 rng(seed);
    Octets b = noise(1000, seed, range);
    while (b.size() < n) {
        const std::uint32_t kind = rng() % 8;
        if (kind == 0) {
            const Octets part = noise(1 + rng() % 40, rng(), range);
            b.insert(b.end(), part.begin(), part.end());
        } else if (kind == 1) {
            b.insert(b.end(), 3 + rng() % 300, static_cast<std::uint8_t>(rng() % 3));
        } else {
            const std::size_t len = 3 + rng() % 400;
            const std::size_t back = 1 + rng() % std::min<std::size_t>(b.size(), 40000);
            const std::size_t from = b.size() - back;
            for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
            if (rng() % 2 == 0) b[b.size() - 1 - rng() % len] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
    }
    b.resize(n);
    return b;
}

struct StreamCase {
    std::string what;
    Octets data;
    std::size_t chunk;
};

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> c;
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 261u, 262u, 263u, 600u})
        c.push_back({"periodic " + std::to_string(n), periodic(n, 5, 1), 453});
    c.push_back({"zeros", Octets(300000, 0), 453});
    c.push_back({"noise (stored blocks)", noise(200000, 2), 1025});
    c.push_back({"noise of 16 values", noise(150000, 3, 16), 4097});
    c.push_back({"skewed symbols", skewed(120000, 4), 453});
    c.push_back({"smooth", smooth(400000, 5), 4 * 113 + 1});
    for (std::size_t period : {1u, 3u, 4u, 7u, 64u, 257u, 258u, 259u, 1000u, 32505u, 32506u, 32507u, 40000u})
        c.push_back({"period " + std::to_string(period), periodic(180000 + period, period, 6), 453});
    // Ends just past a slide of the window, so the last searches read bytes
    // a slide left behind.
    for (std::size_t n : {65274u, 65536u, 65537u, 65900u, 98304u, 98400u, 131072u + 300u})
        for (std::size_t period : {3u, 100u, 30000u})
            c.push_back({"end " + std::to_string(n) + " period " + std::to_string(period), periodic(n, period, 7), 453});
    c.push_back({"one byte a call", mixed(70000, 8), 1});
    c.push_back({"whole in one call", mixed(300000, 9), 1u << 30});
    c.push_back({"mixed over several spans", mixed(900000, 10), 4 * 700 + 1});
    c.push_back({"mixed over three spans", mixed(1300000, 23), 4 * 500 + 1});
    c.push_back({"copies of earlier bytes over spans", copies(600000, 21), 4 * 150 + 1});
    c.push_back({"copies of earlier bytes in short rows", copies(200000, 22), 4 * 64 + 1});
    // Over four values, many candidates share six or ten bytes with a search
    // at some offsets and differ between them: the walk's moves between its
    // chains of six and ten bytes meet them all.
    c.push_back({"copies of earlier bytes over four values", copies(400000, 24, 4), 4 * 113 + 1});
    // A first span of long repeats, with few searches, then such copies: the
    // later spans go without their ten-byte links.
    {
        Octets d = periodic(600000, 1000, 25);
        const Octets more = copies(500000, 26, 4);
        d.insert(d.end(), more.begin(), more.end());
        c.push_back({"few searches, then copies over four values", std::move(d), 4 * 113 + 1});
    }
    return c;
}

// The texels of a PNG file, decoded by libpng.
std::optional<zb::RgbaImage> png_texels(std::span<const std::byte> file) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return std::nullopt;
    img.format = PNG_FORMAT_RGBA;
    zb::RgbaImage out;
    out.width = img.width;
    out.height = img.height;
    out.pixels.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
    return out;
}

zb::RgbaImage image_of(std::uint32_t w, std::uint32_t h, const Octets& texels) {
    zb::RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels = texels;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    return img;
}

// The filter type bytes libpng chose, read back from the inflated stream.
Octets inflated(std::span<const std::byte> png) {
    Octets idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto be = [&](std::size_t i) { return std::to_integer<std::uint32_t>(png[i]); };
        const std::uint32_t len = be(at) << 24 | be(at + 1) << 16 | be(at + 2) << 8 | be(at + 3);
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            for (std::uint32_t i = 0; i < len; ++i) idat.push_back(std::to_integer<std::uint8_t>(png[at + 8 + i]));
        at += 12 + len;
    }
    Octets out(64u << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, idat.data(), idat.size()), Z_OK);
    out.resize(size);
    return out;
}

}  // namespace png_deflate_cases

// On two and three threads too: the parse walks a span while the other
// threads make its searches, and takes over the ones nobody has started.
TEST(ImagesPngDeflate, StreamsEqualZlibsOnOneToEightThreads) {
    using namespace png_deflate_cases;
    for (const StreamCase& c : stream_cases()) {
        const Octets want = zlib_reference(c.data, c.chunk);
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            std::optional<Octets> got;
            platform::pool::with_threads(threads, [&] { got = zb::zlib_level9_filtered(c.data, c.chunk); });
            ASSERT_TRUE(got.has_value()) << c.what;
            ASSERT_EQ(got->size(), want.size()) << c.what << " on " << threads << " threads";
            EXPECT_TRUE(*got == want) << c.what << " on " << threads << " threads";
        }
    }
}

TEST(ImagesPngDeflate, FilesEqualLibpngs) {
    using namespace png_deflate_cases;
    struct Case {
        const char* what;
        std::uint32_t w, h;
        Octets texels;
        bool on_pool;
    };
    const Case cases[] = {
        {"smooth 113 x 2349", 113, 2349, smooth(113u * 2349 * 4, 11), true},
        {"noise 300 x 200", 300, 200, noise(300u * 200 * 4, 12), true},
        {"16 values 512 x 191", 512, 191, noise(512u * 191 * 4, 13, 16), true},
        {"periodic rows 257 x 300", 257, 300, periodic(257u * 300 * 4, 1028 - 4, 14), true},
        {"constant 1024 x 64", 1024, 64, Octets(1024u * 64 * 4, 77), true},
        {"mixed 400 x 600", 400, 600, mixed(400u * 600 * 4, 15), true},
        {"64 x 64: just over 16 KiB of rows", 64, 64, smooth(64u * 64 * 4, 16), true},
        {"64 x 63: libpng narrows its window", 64, 63, smooth(64u * 63 * 4, 17), false},
        {"one column", 1, 9000, noise(9000u * 4, 18), false},
        {"one row", 9000, 1, noise(9000u * 4, 19), false},
        {"3 x 2", 3, 2, noise(24, 20), false},
        {"2 x 3000", 2, 3000, smooth(2u * 3000 * 4, 21), true},
    };
    for (const Case& c : cases) {
        const zb::RgbaImage img = image_of(c.w, c.h, c.texels);
        auto lib = zb::encode_png_with_libpng(img);
        ASSERT_TRUE(lib.has_value()) << c.what;
        const auto pool = zb::encode_png_on_pool(img);
        EXPECT_EQ(pool.has_value(), c.on_pool) << c.what;
        if (pool) {
            ASSERT_EQ(pool->size(), lib->bytes.size()) << c.what;
            EXPECT_EQ(0, std::memcmp(pool->data(), lib->bytes.data(), pool->size())) << c.what;
        }
        // The filter bytes and rows libpng chose are the ones made here,
        // on the sizes left to libpng too from two texels a row (rows of
        // one texel libpng filters its own way; they never come here).
        if (c.w >= 2) {
            EXPECT_TRUE(inflated(lib->bytes) == zb::png_filtered_rows(img)) << c.what;
        }
        for (unsigned threads : {1u, 8u}) {
            platform::pool::with_threads(threads, [&] {
                auto file = zb::encode_image_payload(img);
                ASSERT_TRUE(file.has_value()) << c.what;
                EXPECT_TRUE(*file == *lib) << c.what << " on " << threads << " threads";
            });
        }
    }
}

TEST(ImagesPngDeflate, FilterTiesGoToTheFirst) {
    using namespace png_deflate_cases;
    // Every row the same constant: none, sub, up, average and Paeth of the
    // first row sum to 0 only for none when the value is 0; rows after the
    // first are 0 under up. A ramp across makes sub the least on row 0.
    zb::RgbaImage img = image_of(80, 60, Octets(80u * 60 * 4, 0));
    for (std::uint32_t x = 0; x < 80; ++x)
        for (int c = 0; c < 4; ++c) img.pixels[x * 4 + c] = static_cast<std::uint8_t>(x * 3);
    for (std::uint32_t y = 1; y < 60; ++y)
        std::memcpy(&img.pixels[y * 80 * 4], img.pixels.data(), 80 * 4);
    const Octets rows = zb::png_filtered_rows(img);
    EXPECT_EQ(rows[0], 1);          // sub: 3 a step, least on the first row
    EXPECT_EQ(rows[80 * 4 + 1], 2);  // up: all zero below
    zb::RgbaImage flat = image_of(80, 60, Octets(80u * 60 * 4, 0));
    const Octets zero = zb::png_filtered_rows(flat);
    for (std::uint32_t y = 0; y < 60; ++y) EXPECT_EQ(zero[y * (80 * 4 + 1)], 0) << y;  // all tie: none
    auto lib = zb::encode_png_with_libpng(img);
    ASSERT_TRUE(lib.has_value());
    EXPECT_TRUE(inflated(lib->bytes) == rows);
}

TEST(ImagesPngDeflate, OpenArenaLightGridsEqualLibpngs) {
    using namespace png_deflate_cases;
    ZEMT_REQUIRE_BASEOA(vfs);
    for (const std::string& map : zb::testing::sanitized_baseoa_maps()) {
        auto bytes = zb::pk3_vfs_read(vfs, "maps/" + map + ".bsp");
        ASSERT_TRUE(bytes.has_value()) << map;
        auto ibsp = zb::q3::read_ibsp(*bytes);
        ASSERT_TRUE(ibsp.has_value()) << map;
        auto grid = zb::q3::place_light_grid(*ibsp, zb::q3::q3_grid_size(zb::parse_entity_lump(ibsp->entities)));
        ASSERT_TRUE(grid.has_value()) << map;
        for (const zemt::Image* file : {&grid->ambient, &grid->directional, &grid->direction}) {
            auto texels = png_texels(file->bytes);
            ASSERT_TRUE(texels.has_value()) << map;
            auto lib = zb::encode_png_with_libpng(*texels);
            ASSERT_TRUE(lib.has_value()) << map;
            EXPECT_TRUE(lib->bytes == file->bytes) << map << ", " << texels->width << " x " << texels->height;
        }
    }
}
