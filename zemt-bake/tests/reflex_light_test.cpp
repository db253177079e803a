// Reflex .light files: a grid of one cell with a probe section spelled out
// byte by byte beside the writer; the five header checks in order, half
// floats widened with infinities and NaNs as 0, the probe section's sizes
// (F = 2,728 and T = 2,048 for 64-texel faces of 5 mips), records that run
// past the end, sizes from the file that would wrap, and the info line of an
// unexpected probe size.

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "zemt-bake/reflex/light.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
namespace rt = reflextest;
using rt::Bytes;

// The info lines under the light reader's target while alive.
class LightLog {
public:
    LightLog() {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            if (target == rx::kLightLog) lines.push_back(fmt::format("{} {}", static_cast<int>(level), text));
        });
    }
    ~LightLog() { platform::log::set_sink(nullptr); }
    std::vector<std::string> lines;
};

std::string light_error(const Bytes& file) {
    auto l = rx::read_light_file(file);
    return l ? "(read)" : l.error().to_string();
}

const std::string kInfo = std::to_string(static_cast<int>(platform::log::Level::Info)) + " ";

TEST(ReflexLight, OneCellWithProbesByteByByte) {
    const Bytes laid = rt::lay(194, {
        {0, {2, 0, 0x23, 0x13}},
        {4, {0x00, 0x00, 0x80, 0x41}},  // cell size 16
        {8, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {24, {0x00, 0x00, 0x00, 0xC1, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x41}},  // origin (-8, 0, 8)
        // Plane 0 at 60: the smallest subnormal, infinity, NaN, 1.
        {60, {0x01, 0x00, 0x00, 0x7C, 0x00, 0x7E, 0x00, 0x3C}},
        {74, {0x00, 0x38}},              // a7 = 0.5
        {76, {0x00, 0xC0, 0x01, 0x80, 0x00, 0xFC}},  // a8 = -2, a9 = -2^-24, a10 = -infinity
        {114, {0x00, 0x3C}},             // a27 = 1: the cell holds light
        {116, {0x77}},                   // the cell's byte
        // The probe section at 117: one probe, faces of 4 texels, 1 mip
        // (F = T = 8); the record at 133.
        {117, {0, 0, 0x24, 0x13, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}},
        {133, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 9}},
        {146, {1}}, {154, {2}}, {162, {3}}, {170, {4}}, {178, {5}}, {186, {6}, }, {193, {0xEE}},
    });
    rt::LightSpec spec;
    spec.origin = {-8, 0, 8};
    spec.halves = std::vector<std::uint16_t>(28);
    spec.halves[0] = 0x0001;
    spec.halves[1] = 0x7C00;
    spec.halves[2] = 0x7E00;
    spec.halves[3] = 0x3C00;
    spec.halves[7] = 0x3800;
    spec.halves[8] = 0xC000;
    spec.halves[9] = 0x8001;
    spec.halves[10] = 0xFC00;
    spec.halves[27] = 0x3C00;
    spec.cell_bytes = {0x77};
    spec.probe_section = true;
    spec.face_size = 4;
    spec.mips = 1;
    rt::LightProbeSpec probe{{1, 2, 3}, 9, {}};
    for (std::uint8_t f = 0; f < 6; ++f) probe.faces[f] = Bytes{std::byte(f + 1)};
    probe.faces[5].resize(8);
    probe.faces[5][7] = std::byte{0xEE};
    spec.probes = {probe};
    EXPECT_EQ(rt::light_file(spec), laid);

    LightLog log;
    auto l = rx::read_light_file(laid);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(l->nx, 1u);
    EXPECT_EQ(l->cell_size, 16.0f);
    EXPECT_EQ(l->origin, (rx::Vec3f{-8, 0, 8}));
    std::vector<float> want(28, 0.0f);
    want[0] = std::ldexp(1.0f, -24);
    want[3] = 1;
    want[7] = 0.5f;
    want[8] = -2;
    want[9] = -std::ldexp(1.0f, -24);
    want[27] = 1;
    EXPECT_EQ(l->coefficients, want);
    EXPECT_EQ(l->cell_bytes, std::vector<std::uint8_t>{0x77});
    ASSERT_EQ(l->probes.size(), 1u);
    EXPECT_EQ(l->probes[0].position, (rx::Vec3f{1, 2, 3}));
    EXPECT_EQ(l->probes[0].byte, 9);
    for (std::size_t f = 0; f < 6; ++f) {
        Bytes top(8);
        top[0] = std::byte(f + 1);
        if (f == 5) top[7] = std::byte{0xEE};
        EXPECT_EQ(l->probes[0].faces[f], top) << f;
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{kInfo + "reflex light probes are 4px with 1 mips"});
}

TEST(ReflexLight, HalfFloats) {
    const std::pair<std::uint16_t, float> cases[] = {
        {0x0001, std::ldexp(1.0f, -24)}, {0x03FF, std::ldexp(1023.0f, -24)}, {0x0400, std::ldexp(1.0f, -14)},
        {0x3C00, 1.0f}, {0x7BFF, 65504.0f}, {0xC000, -2.0f}, {0x7C00, 0.0f}, {0xFC00, 0.0f},
        {0x7E00, 0.0f}, {0x7C01, 0.0f}, {0xFFFF, 0.0f}, {0x8000, -0.0f},
    };
    for (const auto& [bits, value] : cases) {
        EXPECT_EQ(rx::light_half(bits), value) << bits;
        EXPECT_EQ(std::signbit(rx::light_half(bits)), std::signbit(value)) << bits;
    }
}

TEST(ReflexLight, HeaderChecksInOrder) {
    const auto header = [](std::vector<std::uint8_t> version_magic, std::uint32_t nx, std::uint32_t ny, std::uint32_t nz,
                           float cell, std::size_t length = 60) {
        Bytes b = rt::light_file({});
        b.resize(60);
        q3test::put_at32(b, 4, std::bit_cast<std::uint32_t>(cell));
        q3test::put_at32(b, 8, nx);
        q3test::put_at32(b, 12, ny);
        q3test::put_at32(b, 16, nz);
        for (std::size_t i = 0; i < version_magic.size(); ++i) b[i] = std::byte{version_magic[i]};
        b.resize(length);
        return b;
    };
    const std::vector<std::uint8_t> ok = {2, 0, 0x23, 0x13};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"59 bytes", rt::lay(59, {{0, {2, 0, 0x23, 0x13}}}), "59 bytes is too short for a light file"},
        {"magic 0x1322 and version 3", header({3, 0, 0x22, 0x13}, 1, 1, 1, 16), "magic 0x1322 is not a light file"},
        {"magic 0", header({2, 0, 0, 0}, 1, 1, 1, 16), "magic 0x0000 is not a light file"},
        {"version 3", header({3, 0, 0x23, 0x13}, 1, 1, 1, 16), "light file version 3 is not read"},
        {"no cells", header(ok, 0, 1, 1, 16), "light grid of [0, 1, 1] cells at 16 units"},
        {"2^26 + 8192 cells", header(ok, 8192, 8193, 1, 16), "light grid of [8192, 8193, 1] cells at 16 units"},
        {"a product past 64 bits", header(ok, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 16),
         "light grid of [4294967295, 4294967295, 4294967295] cells at 16 units"},
        {"cell size 0", header(ok, 1, 1, 1, 0), "light grid of [1, 1, 1] cells at 0 units"},
        {"cell size -1", header(ok, 1, 1, 1, -1), "light grid of [1, 1, 1] cells at -1 units"},
        {"cell size NaN", header(ok, 1, 1, 1, nan), "light grid of [1, 1, 1] cells at NaN units"},
        {"cell size -1e-20", header(ok, 1, 1, 1, -1e-20f), "light grid of [1, 1, 1] cells at -0.00000000000000000001 units"},
        {"one cell a byte short", header(ok, 1, 1, 1, 16, 116), "1 cells need 117 bytes of probes, file has 116"},
        {"2^26 cells", header(ok, 8192, 8192, 1, 0.5f), "67108864 cells need 3825205308 bytes of probes, file has 60"},
    };
    for (const auto& c : cases) EXPECT_EQ(light_error(c.file), c.message) << c.what;
}

TEST(ReflexLight, ProbeSections) {
    LightLog log;
    // Exactly 60 + 57 cells bytes: a grid, no probes, no line.
    rt::LightSpec grid;
    grid.nx = 2;
    grid.ny = 3;
    grid.cell_bytes = {1, 2, 3, 4, 5, 6};
    const Bytes plain = rt::light_file(grid);
    ASSERT_EQ(plain.size(), 60u + 57 * 6);
    auto l = rx::read_light_file(plain);
    ASSERT_TRUE(l) << l.error().to_string();
    EXPECT_EQ(l->coefficients.size(), 6u * 28);
    EXPECT_EQ(l->cell_bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(l->probes.empty());

    // A section whose 16-byte header does not fit, or whose magic differs,
    // is no section.
    Bytes short_header = plain;
    short_header.resize(plain.size() + 15);
    short_header[plain.size() + 2] = std::byte{0x24};
    short_header[plain.size() + 3] = std::byte{0x13};
    Bytes other_magic = plain;
    other_magic.resize(plain.size() + 64, std::byte{1});
    for (const Bytes& f : {short_header, other_magic}) {
        auto r = rx::read_light_file(f);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_TRUE(r->probes.empty());
    }
    EXPECT_TRUE(log.lines.empty());

    // Count 0 with faces of 32 and 5 mips: no probes, one line.
    rt::LightSpec odd = grid;
    odd.probe_section = true;
    odd.face_size = 32;
    auto none = rx::read_light_file(rt::light_file(odd));
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(none->probes.empty());
    EXPECT_EQ(log.lines, std::vector<std::string>{kInfo + "reflex light probes are 32px with 5 mips"});

    // Faces of 64 and 5 mips: F = 2,048 + 512 + 128 + 32 + 8 = 2,728 and
    // T = 2,048; a record takes 13 + 6 F = 16,381 bytes. No line.
    log.lines.clear();
    EXPECT_EQ(rt::light_face_bytes(64, 5), 2728u);
    rt::LightSpec probes = grid;
    probes.probe_section = true;
    rt::LightProbeSpec p{{4, 5, 6}, 1, {}};
    for (std::size_t f = 0; f < 6; ++f) {
        p.faces[f] = Bytes(2728);
        p.faces[f][0] = std::byte(f);
        p.faces[f][2047] = std::byte{0xAA};
        p.faces[f][2048] = std::byte{0xBB};  // mip 1: not kept
    }
    probes.probes = {p, p};
    const Bytes two = rt::light_file(probes);
    ASSERT_EQ(two.size(), plain.size() + 16 + 2 * 16381);
    auto read = rx::read_light_file(two);
    ASSERT_TRUE(read) << read.error().to_string();
    ASSERT_EQ(read->probes.size(), 2u);
    for (const auto& probe : read->probes) {
        EXPECT_EQ(probe.position, (rx::Vec3f{4, 5, 6}));
        for (std::size_t f = 0; f < 6; ++f) {
            ASSERT_EQ(probe.faces[f].size(), 2048u);
            EXPECT_EQ(probe.faces[f].front(), std::byte(f));
            EXPECT_EQ(probe.faces[f].back(), std::byte{0xAA});
        }
    }
    EXPECT_TRUE(log.lines.empty());
    // The second record one byte short fails the whole file.
    EXPECT_EQ(light_error(Bytes(two.begin(), two.end() - 1)), "a reflection probe record runs past the end of the file");
}

TEST(ReflexLight, ProbeSizesThatWouldWrap) {
    rt::LightSpec grid;
    const Bytes plain = rt::light_file(grid);
    const auto section = [&](std::uint32_t count, std::uint32_t face_size, std::uint32_t mips, std::size_t records_bytes) {
        Bytes b = plain;
        q3test::put16(b, 0);
        q3test::put16(b, rx::kLightProbeTag);
        q3test::put32(b, count);
        q3test::put32(b, face_size);
        q3test::put32(b, mips);
        b.resize(b.size() + records_bytes);
        return b;
    };
    LightLog log;
    const char* runs_past = "a reflection probe record runs past the end of the file";
    const struct {
        const char* what;
        Bytes file;
        std::string result;
    } cases[] = {
        // F sums 2^32 - 1 mips: without the closed sum and saturation it
        // would loop for billions of rounds and wrap.
        {"four billion mips", section(1, 64, 0xFFFFFFFF, 100000), runs_past},
        // T = 8 (2^30)^2 = 2^63 and 13 + 6 F wraps 64 bits without saturation.
        {"faces of 2^32 - 1 texels", section(1, 0xFFFFFFFF, 1, 100000), runs_past},
        {"faces of 2^32 - 1 texels, no mips", section(1, 0xFFFFFFFF, 0, 100000), runs_past},
        // No mips: a record is 13 bytes, but the top mips must still lie inside.
        {"no mips, top mips outside", section(1, 64, 0, 13 + 2047), runs_past},
        {"no mips, top mips inside", section(1, 64, 0, 13 + 2048), "1 probes"},
        // Records of 13 bytes: four billion of them end at the end of the file.
        {"four billion empty records", section(0xFFFFFFFF, 0, 0, 13 * 3), runs_past},
        {"three empty records", section(3, 0, 0, 13 * 3), "3 probes"},
    };
    for (const auto& c : cases) {
        auto r = rx::read_light_file(c.file);
        EXPECT_EQ(r ? fmt::format("{} probes", r->probes.size()) : r.error().to_string(), c.result) << c.what;
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{kInfo + "reflex light probes are 64px with 0 mips",
                                                   kInfo + "reflex light probes are 0px with 0 mips"}));
}

}  // namespace
