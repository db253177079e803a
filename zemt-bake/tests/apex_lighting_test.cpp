// Apex lighting: RGB9E5 texels and the sun's shadow mask, pages against the
// texel lump, open ground, the quantile in the floats' total order, the sun
// and its calibration, fog controllers, and the light probe grid (probe
// records, bounds, cell counts, the splat, evaluation, clip and fill).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "platform/pool.hpp"
#include "zemt-bake/apex/lighting.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;

IrEntity lighting_entity(std::vector<std::pair<std::string, std::string>> keys) {
    IrEntity e;
    for (auto& [k, v] : keys) e.set(k, v);
    return e;
}

Bytes page_headers(std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes) {
    Bytes b(8 * sizes.size(), std::byte{0x5A});
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        fixture::put_u16(b, 8 * i + 4, sizes[i].first);
        fixture::put_u16(b, 8 * i + 6, sizes[i].second);
    }
    return b;
}

// One page of n texels: layer A words, then layer B byte quads.
Bytes page_texels(const std::vector<std::uint32_t>& a, const std::vector<std::array<std::uint8_t, 4>>& b) {
    Bytes out(8 * a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        fixture::put_u32(out, 4 * i, a[i]);
        for (std::size_t k = 0; k < 4; ++k) out[4 * a.size() + 4 * i + k] = std::byte{b[i][k]};
    }
    return out;
}

TEST(ApexLightmaps, TexelsPagesAndOpenGround) {
    RbspHeader h;
    h.lumps[83] = page_headers({{2, 2}});
    // 01 00 00 08: red 1 with exponent 1, in use; FF FF FF 07: exponent 0, not.
    // Layer B: open ground, sideways, no sun, open ground.
    const std::uint32_t one = 0x08000001, off = 0x07FFFFFF;
    const std::uint32_t bright = 0x80000000u | 100u | 100u << 9 | 100u << 18;  // exponent 16
    h.lumps[98] = page_texels({one, off, bright, bright},
                              {{{127, 127, 255, 255}}, {{127, 127, 255, 255}}, {{255, 127, 127, 255}}, {{127, 127, 255, 254}}});
    std::vector<std::string> notes;
    LightmapResult r = read_lightmaps(h, notes);
    ASSERT_EQ(r.pages.size(), 1u);
    const IrLightmapPage& p = r.pages[0];
    EXPECT_EQ(p.width, 2u);
    EXPECT_EQ(p.texels[0][0], std::ldexp(1.0f, -23) * 6.4f);
    EXPECT_EQ(p.texels[0][1], 0.0f);
    EXPECT_EQ(p.texels[2][2], 100.0f * std::ldexp(1.0f, -8) * 6.4f);
    EXPECT_EQ(*p.sun_visibility, (std::vector<std::uint8_t>{255, 255, 255, 254}));
    EXPECT_FALSE(p.l1);
    // In use: texels 0, 2, 3; seeing the sun: 0 and 2; open ground: 0 only
    // (2 points sideways, 3 does not see the sun).
    EXPECT_TRUE(r.open_ground_found);
    EXPECT_FLOAT_EQ(r.open_ground_luminance, 0.2126f * std::ldexp(1.0f, -23) * 6.4f);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "1 lightmap pages of 2x2, RGB9E5 with the sun's shadow mask: 67% of the texels in use see "
                         "the sun, open ground under it is 0.000"}));
}

TEST(ApexLightmaps, PagesPastTheLumpAndMissingLumps) {
    RbspHeader h;
    h.lumps[83] = page_headers({{4, 4}, {8, 8}});
    h.lumps[98] = Bytes(600, std::byte{0});
    std::vector<std::string> notes;
    LightmapResult r = read_lightmaps(h, notes);
    EXPECT_EQ(r.pages.size(), 1u);
    EXPECT_FALSE(r.open_ground_found);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "lightmap page 1 of 8x8 runs past the 600 B lump",
                         "1 lightmap pages of 4x4, RGB9E5 with the sun's shadow mask: 0% of the texels in use see "
                         "the sun, open ground under it is unmeasured"}));
    h.lumps.erase(98);
    notes.clear();
    EXPECT_TRUE(read_lightmaps(h, notes).pages.empty());
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "2 lightmap pages and no lightmap data: the world draws fullbright",
                         "0 lightmap pages of 4x4, RGB9E5 with the sun's shadow mask: 0% of the texels in use see "
                         "the sun, open ground under it is unmeasured"}));
    notes.clear();
    EXPECT_TRUE(read_lightmaps(RbspHeader{}, notes).pages.empty());
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "0 lightmap pages of nothing, RGB9E5 with the sun's shadow mask: 0% of the texels in use "
                         "see the sun, open ground under it is unmeasured"}));
}

TEST(ApexLighting, QuantileInTheTotalOrder) {
    std::vector<float> v{4, 1, 3, 2};
    EXPECT_EQ(quantile(v, 0.5), 3.0f);  // index round(1.5) = 2
    std::vector<float> none;
    EXPECT_FALSE(quantile(none, 0.5));
    std::vector<float> zeros{0.0f, -0.0f};
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*quantile(zeros, 0.0)), 0x80000000u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> with_nan{nan, 5, -1, 2, 7};
    EXPECT_EQ(quantile(with_nan, 0.5), 5.0f);  // -1 2 5 7 NaN
    EXPECT_TRUE(std::isnan(*quantile(with_nan, 1.0)));
    std::vector<float> many(1000);
    for (int i = 0; i < 1000; ++i) many[std::size_t(i)] = float((i * 7919) % 1000);
    EXPECT_EQ(quantile(many, 0.999), 998.0f);  // index round(998.001) = 998
}

TEST(ApexLighting, TheSunAndItsStrength) {
    const std::vector<IrEntity> calibrated{
        lighting_entity({{"classname", "light_environment"}, {"_light", "255 255 255 200"}, {"_ambient", "255 255 255 0.5"},
                {"angles", "45 90 0"}}),
        lighting_entity({{"classname", "light_environment"}, {"_light", "255 0 0 1"}}),
    };
    std::vector<std::string> notes;
    auto sun = read_sun(calibrated, true, 0.25f, notes);
    ASSERT_TRUE(sun);
    EXPECT_EQ(sun->color, (Vec3{1, 1, 1}));
    EXPECT_NEAR(sun->intensity, 100.0f, 1e-3);
    EXPECT_NEAR(sun->dir.x, 0.0f, 1e-6);
    EXPECT_NEAR(sun->dir.y, 0.70710678f, 1e-6);
    EXPECT_NEAR(sun->dir.z, 0.70710678f, 1e-6);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "sun at 0.00 0.71 0.71, 100.000 in Source 2's units, lit at runtime over the baked shadow mask"}));

    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        bool open_ground;
        Vec3 dir;
        float intensity;
        bool guess;
    };
    const float guess = 200.0f * 0.001664f;
    const Case cases[] = {
        {{{"_light", "255 255 255 200"}, {"angles", "0 90 0"}, {"pitch", "-45"}}, true, {0, 0.70710678f, 0.70710678f},
         guess, true},
        {{{"_light", "255 255 255 200"}, {"_ambient", "255 255 255 0.5"}, {"angles", "0 90 0"}, {"pitch", "45"}},
         false, {0, -0.70710678f, 0.70710678f}, guess, true},
        {{{"_light", "200"}}, true, {-1, 0, 0}, guess, true},
    };
    for (const Case& c : cases) {
        IrEntity e = lighting_entity(c.keys);
        e.set("classname", "light_environment");
        std::vector<std::string> n;
        auto s = read_sun(std::vector{e}, c.open_ground, 0.25f, n);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->dir.x, c.dir.x, 1e-6);
        EXPECT_NEAR(s->dir.y, c.dir.y, 1e-6);
        EXPECT_NEAR(s->dir.z, c.dir.z, 1e-6);
        EXPECT_NEAR(s->intensity, c.intensity, 1e-4);
        ASSERT_EQ(n.size(), c.guess ? 2u : 1u);
        EXPECT_EQ(n[0], "the sun's strength is a guess: no open ground or no _ambient to scale it by");
    }
    // Only the first light_environment counts; a black one gives no sun.
    std::vector<std::string> n;
    EXPECT_FALSE(read_sun(std::vector{lighting_entity({{"classname", "light_environment"}, {"_light", "0 0 0 5"}}),
                                      calibrated[0]},
                          true, 0.25f, n));
    EXPECT_FALSE(read_sun(std::vector{lighting_entity({{"classname", "light_environment"}})}, true, 0.25f, n));
    EXPECT_FALSE(read_sun({}, true, 0.25f, n));
    EXPECT_TRUE(n.empty());
}

TEST(ApexLighting, FogControllers) {
    auto fog = [](std::vector<std::pair<std::string, std::string>> keys) {
        IrEntity e = lighting_entity(std::move(keys));
        e.set("classname", "env_fog_controller");
        return e;
    };
    const std::vector<IrEntity> two{
        fog({{"priority", "1"}, {"fogcolor", "255 0 510"}, {"foghalfdisttop", "100"}}),
        fog({{"priority", "0"}, {"spawnflags", "1"}, {"fogcolor", "51 102 255"}, {"foghalfdisttop", "1000"},
             {"foghalfdistbottom", "3000"}, {"fogdistoffset", "-50"}, {"fogdensity", "0.5"}}),
    };
    auto chosen = read_fog(two);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->colour, (Vec3f{0.2f, 0.4f, 1.0f}));
    EXPECT_EQ(chosen->start, 0.0f);
    EXPECT_EQ(chosen->end, 6000.0f);
    EXPECT_EQ(chosen->max_density, 0.5f);
    for (const char* flags : {" 1", "-1", "2", "4294967297"}) {
        std::vector<IrEntity> e = two;
        e[1].set("spawnflags", flags);
        auto f = read_fog(e);
        ASSERT_TRUE(f) << flags;
        EXPECT_EQ(f->colour, (Vec3f{1, 0, 1})) << flags;  // the first by priority, clamped
        EXPECT_EQ(f->end, 300.0f);
        EXPECT_EQ(f->max_density, 1.0f);
    }
    // Stable by priority, highest first; "fogenable" 0 never counts.
    const std::vector<IrEntity> order{fog({{"targetname", "a"}}), fog({{"targetname", "b"}, {"priority", "2"}}),
                                      fog({{"targetname", "c"}, {"priority", "zz"}}),
                                      fog({{"targetname", "d"}, {"fogenable", "0"}, {"priority", "9"}})};
    std::vector<std::string> names;
    for (const IrEntity* e : fog_controller_candidates(order)) names.emplace_back(*entity_get(*e, "targetname"));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_FALSE(read_fog(std::vector{fog({{"fogenable", "0"}, {"fogcolor", "1 1 1"}, {"foghalfdisttop", "5"}})}));
    EXPECT_FALSE(read_fog(std::vector{fog({{"fogcolor", "1 1 1"}, {"foghalfdisttop", "0"}})}));
    EXPECT_FALSE(read_fog(std::vector{fog({{"fogcolor", "1 1"}, {"foghalfdisttop", "5"}})}));
    auto bottom = read_fog(std::vector{fog({{"fogcolor", "0 0 0"}, {"foghalfdistbottom", "10"}, {"fogdistoffset", "5"}})});
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->start, 5.0f);
    EXPECT_EQ(bottom->end, 35.0f);
}

// Probe references and records for lumps 104 and 101.
struct ProbeLumps {
    Bytes references, records;
    std::uint32_t add_record(std::array<std::int16_t, 12> sh, std::int16_t sun) {
        const std::size_t at = records.size();
        records.resize(at + 44, std::byte{0x33});
        for (std::size_t i = 0; i < 12; ++i) fixture::put_u16(records, at + 2 * i, std::uint16_t(sh[i]));
        fixture::put_u16(records, at + 30, std::uint16_t(sun));
        return std::uint32_t(at / 44);
    }
    void add(Vec3f p, std::uint32_t record) {
        const std::size_t at = references.size();
        references.resize(at + 20, std::byte{0x77});
        for (std::size_t i = 0; i < 3; ++i) fixture::put_u32(references, at + 4 * i, std::bit_cast<std::uint32_t>(p[i]));
        fixture::put_u32(references, at + 12, record);
    }
    RbspHeader header() const {
        RbspHeader h;
        h.lumps[104] = references;
        h.lumps[101] = records;
        return h;
    }
};

TEST(ApexLightProbes, ReferencesAndRecords) {
    ProbeLumps p;
    const std::int16_t half = 4096;  // 0.5 before the 6.4 scale
    p.add_record({half, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 8192);
    p.add_record({}, 16384);
    p.add_record({}, -100);
    p.add({0, 0, 0}, 0);
    p.add({1, 2, 3}, 2);  // the last record
    p.add({1, 2, 3}, 3);  // one past it: skipped
    p.add({std::numeric_limits<float>::quiet_NaN(), 0, 0}, 0);
    p.add({0, std::numeric_limits<float>::infinity(), 0}, 0);
    p.add({5, 5, 5}, 1);
    p.references.resize(p.references.size() + 19);  // not a whole reference
    const auto probes = apex_light_probes(p.references, p.records);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].sh[0][0], 0.5f * 6.4f);
    EXPECT_EQ(probes[0].sh[2][3], 11.0f / 8192 * 6.4f);
    EXPECT_EQ(probes[0].sun_visibility, 1.0f);
    EXPECT_EQ(probes[1].sun_visibility, 0.0f);
    EXPECT_EQ(probes[1].position, (Vec3f{1, 2, 3}));
    EXPECT_EQ(probes[2].sun_visibility, 1.0f);
}

TEST(ApexLightProbes, TheGridOfAFewProbes) {
    ProbeLumps p;
    // sh red (0.5, 0, 0, 0.25) before the 6.4 scale: 4096 and 2048.
    const std::uint32_t red = p.add_record({4096, 0, 0, 2048, 0, 0, 0, 0, 0, 0, 0, 0}, 8192);
    const std::uint32_t dim = p.add_record({0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100}, 0);
    p.add({0, 0, 0}, red);
    p.add({1024, 0, 0}, dim);
    std::vector<std::string> notes;
    auto grid = read_light_probes(p.header(), {}, notes);
    ASSERT_TRUE(grid);
    // x from 0 to 1024: nx 3; y a zero extent: 2; z: 0 +- 192 over 192: 3.
    EXPECT_EQ(grid->dims, (std::array<std::uint32_t, 3>{3, 3, 2}));
    EXPECT_EQ(grid->origin, (Vec3f{0, -192, -0.0f}));
    EXPECT_EQ(grid->step, (Vec3f{512, 192, 512}));
    // Cell (0, 1, 0), at the first probe: red +X 0.75 x 6.4, -X 0, others 0.25 x 6.4.
    const std::size_t c = 0 + 3 * (1 + 3 * 0);
    EXPECT_FLOAT_EQ(grid->faces[0][c][0], 0.75f * 6.4f);
    EXPECT_EQ(grid->faces[1][c][0], 0.0f);
    for (std::size_t f = 2; f < 6; ++f) EXPECT_FLOAT_EQ(grid->faces[f][c][0], 0.25f * 6.4f) << f;
    EXPECT_EQ(grid->sun_visibility[c], 1.0f);
    // Cell (2, 1, 0) at the second probe; cell (1, ...) is 1 cell from both:
    // the earlier probe wins the tie.
    EXPECT_EQ(grid->sun_visibility[2 + 3 * 1], 0.0f);
    EXPECT_EQ(grid->sun_visibility[1 + 3 * 1], 1.0f);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("light grid: 2 of 2 world probes onto 3x3x2 cells of 512x192x512 u, 100% with a "
                                     "probe of their own, clipped at "))
        << notes[0];
}

TEST(ApexLightProbes, BoundsCountsAndTheFill) {
    std::vector<std::string> notes;
    EXPECT_FALSE(read_light_probes(RbspHeader{}, {}, notes));
    EXPECT_EQ(notes, (std::vector<std::string>{"no light probes: props take the sun alone"}));

    ProbeLumps p;
    const std::uint32_t r = p.add_record({0, 0, 0, 8192, 0, 0, 0, 8192, 0, 0, 0, 8192}, 8192);
    p.add({0, 0, 0}, r);
    p.add({20000 * 512.0f, 0, 0}, r);
    notes.clear();
    auto wide = read_light_probes(p.header(), {}, notes);
    ASSERT_TRUE(wide);
    EXPECT_LE(wide->dims[0], 16384u);
    EXPECT_GT(wide->step[0], 512.0f);
    // Every cell filled: the probes' own cells and the flood between them.
    for (float v : wide->sun_visibility) ASSERT_EQ(v, 1.0f);
    for (const Vec3f& v : wide->faces[0]) ASSERT_EQ(v[0], 6.4f);

    // World bounds: only "world_mins" falls back to the probes; maxs below
    // mins leaves no probe in bounds: no grid and no note.
    notes.clear();
    const std::vector<IrEntity> half{lighting_entity({{"classname", "worldspawn"}, {"world_mins", "-10 -10 -10"}})};
    EXPECT_TRUE(read_light_probes(p.header(), half, notes));
    const std::vector<IrEntity> crossed{
        lighting_entity({{"classname", "worldspawn"}, {"world_mins", "10 10 10"}, {"world_maxs", "-10 -10 -10"}})};
    notes.clear();
    EXPECT_FALSE(read_light_probes(p.header(), crossed, notes));
    EXPECT_TRUE(notes.empty());
    // Bounds that are not finite give no grid rather than a count that
    // never settles.
    const std::vector<IrEntity> endless{
        lighting_entity({{"classname", "worldspawn"}, {"world_mins", "-inf 0 0"}, {"world_maxs", "inf 1 1"}})};
    notes.clear();
    EXPECT_FALSE(read_light_probes(p.header(), endless, notes));
    EXPECT_EQ(notes, (std::vector<std::string>{"no light grid: the probes' bounds are not finite"}));
    const std::vector<IrEntity> overflowing{
        lighting_entity({{"classname", "worldspawn"}, {"world_mins", "-3e38 -1 -1"}, {"world_maxs", "3e38 1 1"}})};
    notes.clear();
    EXPECT_FALSE(read_light_probes(p.header(), overflowing, notes));
    EXPECT_EQ(notes, (std::vector<std::string>{"no light grid: the probes' bounds are not finite"}));
}

TEST(ApexLightProbes, TheSameWithOneAndEightThreads) {
    ProbeLumps p;
    for (int i = 0; i < 200; ++i) {
        const std::int16_t v = std::int16_t(i * 37 % 5000);
        const std::uint32_t r = p.add_record({v, std::int16_t(-v), 3, 200, 1, 2, 3, std::int16_t(v / 2), 0, 0, v, 9}, std::int16_t(i * 40));
        p.add({float(i * 97 % 4000), float(i * 61 % 3000), float(i % 50) * 20}, r);
    }
    std::vector<std::string> a, b;
    std::optional<IrLightGrid> one, eight;
    platform::pool::with_threads(1, [&] { one = read_light_probes(p.header(), {}, a); });
    platform::pool::with_threads(8, [&] { eight = read_light_probes(p.header(), {}, b); });
    ASSERT_TRUE(one);
    EXPECT_EQ(one, eight);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace zemt::bake::apex
