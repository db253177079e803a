// Reflection probes of assembly: the one face size, the cubes made on the
// probe worker over the pool, and the stage that appends them to the level
// with a note for each probe that fails.

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/assemble/assemble_lighting.hpp"
#include "zemt-bake/assemble/assemble_probes.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt/bc/image.hpp"

namespace zb = zemt::bake;

namespace {

// A probe of the size whose every face is one colour, placed by its tag.
zb::IrProbe solid_probe(std::uint32_t size, zb::Vec3f colour, float tag) {
    zb::IrProbe p;
    p.pos = {tag, 2 * tag, 3 * tag};
    p.influence = {{tag - 1, tag - 1, tag - 1}, {tag + 1, tag + 1, tag + 1}};
    p.parallax = zemt::ProbeSphere{tag * 10};
    p.priority = static_cast<std::int32_t>(tag);
    p.fade = tag / 4;
    p.intensity = tag / 2;
    p.size = size;
    const auto cube = stagetest::solid_cube(size, {colour, colour, colour, colour, colour, colour});
    p.faces = cube.faces;
    return p;
}

// Level 0 of every face of a probe's cube image decoded; each texel within
// the encoder's error of the colour.
void expect_cube_colour(const zemt::Image& img, zb::Vec3f colour, const char* what) {
    ASSERT_EQ(img.encoding, zemt::ImageEncoding::Bc6h) << what;
    ASSERT_EQ(img.layers, 6) << what;
    for (std::uint32_t f = 0; f < 6; ++f) {
        const auto at = zemt::bc::mip_layer_offset(img, 0, f);
        const auto len = zemt::bc::mip_byte_size(img, 0);
        ASSERT_TRUE(at && len) << what;
        auto floats = zemt::bc::decode_bc6h_mip_f32(img.width, img.height,
                                                    std::span<const std::byte>(img.bytes.data() + *at, *len));
        ASSERT_TRUE(floats) << floats.error().to_string();
        for (std::size_t i = 0; i < floats->size(); ++i)
            ASSERT_NEAR((*floats)[i], colour[i % 3], 0.01f + 0.04f * colour[i % 3]) << what << " face " << f;
    }
}

}  // namespace

TEST(AssembleProbes, FaceSize) {
    struct Case {
        std::uint32_t probe_size;
        std::vector<std::uint32_t> wanted;
        std::uint32_t face;
    };
    const Case cases[] = {
        {128, {64, 256}, 128},  // the option caps the largest wanted
        {128, {32, 16}, 32},    // the largest wanted, under the option
        {128, {}, 1},           // no probes: 0, raised to 1
        {128, {0, 0}, 1},
        {0, {64}, 1},
        {128, {128}, 128},
        {4294967295u, {7, 3}, 7},
    };
    for (const Case& c : cases) {
        std::vector<zb::IrProbe> probes(c.wanted.size());
        for (std::size_t i = 0; i < c.wanted.size(); ++i) probes[i].size = c.wanted[i];
        EXPECT_EQ(zb::probe_face_size(probes, c.probe_size), c.face) << c.probe_size;
    }
}

TEST(AssembleProbes, CubesInProbeOrderAlikeOnOneAndEightThreads) {
    const zb::Vec3f red{0.8f, 0.1f, 0.05f}, grey{0.5f, 0.5f, 0.5f}, blue{0.1f, 0.2f, 1.5f};
    auto make = [&] {
        std::vector<zb::IrProbe> probes{solid_probe(4, red, 1), solid_probe(4, grey, 2), solid_probe(16, blue, 3),
                                        solid_probe(8, grey, 4)};
        probes[1].faces[2].resize(5);  // a face of the wrong length
        return probes;
    };
    std::vector<std::vector<platform::Result<zb::ProbeCube>>> runs;
    for (unsigned threads : {1u, 8u}) {
        platform::pool::with_threads(threads, [&] {
            std::atomic<std::uint64_t> done{0};
            runs.push_back(zb::bake_probe_cubes(make(), 8, 2, done));
            EXPECT_EQ(done.load(), 4u) << "every probe counts, the failed one too";
        });
    }
    const auto& r = runs[0];
    ASSERT_EQ(r.size(), 4u);
    ASSERT_FALSE(r[1]);
    EXPECT_EQ(r[1].error().to_string(), "a cube face has 5 floats, not 48");
    const zb::Vec3f colours[] = {red, grey, blue, grey};
    for (std::size_t i : {0u, 2u, 3u}) {
        ASSERT_TRUE(r[i]) << r[i].error().to_string();
        const zb::ProbeCube& p = *r[i];
        // Captured at 4 (up), 16 (down) and 8 (as it is): all at the face size 8.
        EXPECT_EQ(p.cube.width, 8u) << i;
        EXPECT_EQ(p.cube.height, 8u) << i;
        EXPECT_EQ(p.cube.mips, 4) << i;
        expect_cube_colour(p.cube, colours[i], "probe");
        const float tag = static_cast<float>(i + 1);
        const zemt::Probe want{{tag, 2 * tag, 3 * tag},
                               {{tag - 1, tag - 1, tag - 1}, {tag + 1, tag + 1, tag + 1}},
                               zemt::ProbeSphere{tag * 10},
                               0,
                               static_cast<std::int32_t>(tag),
                               tag / 4,
                               tag / 2};
        EXPECT_EQ(p.probe, want) << i;
    }
    // The thread count changes nothing.
    ASSERT_EQ(runs[1].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(runs[0][i].has_value(), runs[1][i].has_value()) << i;
        if (runs[0][i]) {
            EXPECT_EQ(runs[0][i]->cube, runs[1][i]->cube) << i;
            EXPECT_EQ(runs[0][i]->probe, runs[1][i]->probe) << i;
        }
    }
}

TEST(AssembleProbes, NoProbes) {
    std::atomic<std::uint64_t> done{0};
    EXPECT_TRUE(zb::bake_probe_cubes({}, 1, 64, done).empty());
    EXPECT_EQ(done.load(), 0u);

    zb::IrScene scene;
    zemt::Level level;
    zb::Options options;
    zb::BakeStats stats;
    stagetest::Recorder rec;
    ASSERT_TRUE(zb::probes_stage(scene, level, options, stats, rec));
    const auto calls = rec.of("probes");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), 0.0f);
    EXPECT_EQ(calls.back(), 1.0f);
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i], 0.0f) << "nothing is done before the end";
    EXPECT_EQ(rec.calls.size(), calls.size()) << "only the probes label";
    EXPECT_TRUE(level.lighting.probes.empty());
    EXPECT_TRUE(level.cubemaps.empty());
    EXPECT_EQ(stats.reflection_probes, 0u);
    EXPECT_TRUE(stats.notes.empty());
}

TEST(AssembleProbes, StageAppendsTheProbesThatLandAndNotesTheOther) {
    const zb::Vec3f red{0.8f, 0.1f, 0.05f}, blue{0.1f, 0.2f, 1.5f};
    zb::IrScene scene;
    scene.probes = {solid_probe(4, red, 1), solid_probe(4, red, 2), solid_probe(2, blue, 3)};
    scene.probes[1].faces[0].clear();
    zemt::PunctualLight baked, dynamic;
    baked.baked = true;
    scene.punctual_lights = {baked, dynamic, baked};
    zemt::Level level;
    zb::Options options;
    options.probe_size = 128;  // the largest wanted (4) is smaller
    options.probe_samples = 2;
    zb::BakeStats stats;
    stats.notes = {"earlier note"};
    stagetest::Recorder rec;
    ASSERT_TRUE(zb::probes_stage(scene, level, options, stats, rec));
    EXPECT_TRUE(scene.probes.empty());

    EXPECT_EQ(stats.notes, (std::vector<std::string>{"earlier note", "probe 1: a cube face has 0 floats, not 48"}));
    ASSERT_EQ(level.lighting.probes.size(), 2u);
    ASSERT_EQ(level.cubemaps.size(), 2u);
    EXPECT_EQ(level.lighting.probes[0].pos, (zemt::Vec3{1, 2, 3}));
    EXPECT_EQ(level.lighting.probes[0].cubemap, 0u);
    EXPECT_EQ(level.lighting.probes[1].pos, (zemt::Vec3{3, 6, 9}));
    EXPECT_EQ(level.lighting.probes[1].cubemap, 1u);
    for (const auto& img : level.cubemaps) EXPECT_EQ(img.width, 4u);
    expect_cube_colour(level.cubemaps[0], red, "first");
    expect_cube_colour(level.cubemaps[1], blue, "third");
    EXPECT_EQ(stats.reflection_probes, 2u);
    EXPECT_EQ(stats.probe_bytes, level.cubemaps[0].bytes.size() + level.cubemaps[1].bytes.size());
    EXPECT_EQ(stats.punctual_lights, 3u);
    EXPECT_EQ(stats.punctual_lights_baked, 2u);

    const auto calls = rec.of("probes");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), 0.0f);
    EXPECT_EQ(calls.back(), 1.0f);
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i], calls[i - 1]);
    for (float f : calls) EXPECT_TRUE(f == 0.0f || f == 1.0f / 3 || f == 2.0f / 3 || f == 1.0f) << f;
}

TEST(AssembleProbes, FaceSizes128And32ThroughTheStage) {
    struct Case {
        std::vector<std::uint32_t> wanted;
        std::uint32_t face;
    };
    const Case cases[] = {{{64, 256}, 128}, {{32, 16}, 32}};
    const zb::Vec3f colour{0.3f, 0.6f, 0.9f};
    for (const Case& c : cases) {
        zb::IrScene scene;
        for (std::uint32_t w : c.wanted) scene.probes.push_back(solid_probe(w, colour, 1));
        zemt::Level level;
        zb::Options options;
        options.probe_size = 128;
        options.probe_samples = 1;
        zb::BakeStats stats;
        stagetest::Recorder rec;
        ASSERT_TRUE(zb::probes_stage(scene, level, options, stats, rec));
        ASSERT_EQ(level.cubemaps.size(), c.wanted.size());
        for (const auto& img : level.cubemaps) {
            EXPECT_EQ(img.width, c.face);
            EXPECT_EQ(img.height, c.face);
            EXPECT_EQ(img.mips, c.face == 128 ? 8 : 6);
        }
        expect_cube_colour(level.cubemaps.back(), colour, "resampled");
        EXPECT_TRUE(stats.notes.empty());
    }
}

TEST(AssembleProbes, AFaultOnTheWorkerIsTheProbeWorkerFault) {
    // A face size no vector can hold: the resampling of the valid probe
    // throws on the worker.
    zb::IrScene scene;
    scene.probes = {solid_probe(1, {1, 1, 1}, 1)};
    zb::IrProbe huge;
    huge.size = 1u << 31;  // wants a face size it does not carry
    scene.probes.push_back(huge);
    zemt::Level level;
    zb::Options options;
    options.probe_size = 4294967295u;
    zb::BakeStats stats;
    stagetest::Recorder rec;
    try {
        (void)zb::probes_stage(scene, level, options, stats, rec);
        FAIL() << "no fault";
    } catch (const platform::Fault& f) {
        EXPECT_TRUE(f.text().starts_with("probe worker: ")) << f.text();
    }
    EXPECT_TRUE(level.cubemaps.empty());
}

TEST(AssembleProbes, ProbesEnterTheLevelThroughTheDriver) {
    zb::IrScene scene = stagetest::tiny_scene();
    scene.probes = {solid_probe(2, {0.5f, 0.5f, 0.5f}, 1)};
    zb::Options options;
    options.no_post = true;
    options.probe_samples = 1;
    stagetest::TestSky sky;
    stagetest::Recorder rec;
    zb::BakeStats stats;
    auto r = zb::assemble(std::move(scene), sky, options, stats, rec);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->level.lighting.probes.size(), 1u);
    ASSERT_EQ(r->level.cubemaps.size(), 1u);
    EXPECT_EQ(r->level.cubemaps[0].width, 2u);
    EXPECT_EQ(stats.reflection_probes, 1u);
}
