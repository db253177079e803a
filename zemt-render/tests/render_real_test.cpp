// Levels written to files: prepared on a pool thread and committed on the
// context's thread they equal upload_scene on one thread (buffers and textures
// read back), for 1 and 8 pool threads; every level the `levels` tests bake
// (ZEMT_TEST_LEVELS) uploads with zero GPU errors.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-render/scene.hpp"
#include "zemt-render/tests/render_testkit.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/level_write.hpp"

namespace zemt::render {
namespace {

namespace fs = std::filesystem;
using rtest::GpuLogCapture;


// Everything of a scene the GPU holds, read back: buffers, then every level
// of every texture bound by the scene and material groups.
std::vector<std::vector<std::byte>> read_back(const GpuScene& s) {
    std::vector<std::vector<std::byte>> out;
    const auto buffer = [&](const BufferRef& b) {
        if (!b) return;
        std::vector<std::byte> bytes(static_cast<std::size_t>(b->size));
        glGetNamedBufferSubData(b->name(), 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
        out.push_back(std::move(bytes));
    };
    buffer(s.world_vertices);
    buffer(s.world_indices);
    buffer(s.prop_vertices);
    buffer(s.prop_indices);
    buffer(s.draws_buffer);
    const auto texture = [&](const TextureRef& t) {
        for (GLint l = 0; l < static_cast<GLint>(t->levels); ++l) {
            GLint compressed = 0, size = 0;
            glGetTextureLevelParameteriv(t->name(), l, GL_TEXTURE_COMPRESSED, &compressed);
            if (compressed) {
                glGetTextureLevelParameteriv(t->name(), l, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
                std::vector<std::byte> bytes(static_cast<std::size_t>(size));
                glGetCompressedTextureImage(t->name(), l, size, bytes.data());
                out.push_back(std::move(bytes));
            } else {
                GLint w = 0, h = 0, d = 0;
                glGetTextureLevelParameteriv(t->name(), l, GL_TEXTURE_WIDTH, &w);
                glGetTextureLevelParameteriv(t->name(), l, GL_TEXTURE_HEIGHT, &h);
                glGetTextureLevelParameteriv(t->name(), l, GL_TEXTURE_DEPTH, &d);
                const std::size_t n = static_cast<std::size_t>(w) * h * std::max(d, 1) * (t->target == GL_TEXTURE_CUBE_MAP ? 6 : 1) * 8;
                std::vector<std::byte> bytes(n);
                glGetTextureImage(t->name(), l, GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(n), bytes.data());
                out.push_back(std::move(bytes));
            }
        }
    };
    for (const TextureBinding& b : s.scene_bind_group.textures) texture(b.view);
    for (const SceneMaterial& m : s.materials)
        for (const TextureBinding& b : m.bind_group.textures) texture(b.view);
    return out;
}

void expect_same_facts(const GpuScene& a, const GpuScene& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.world_draws, b.world_draws);
    EXPECT_EQ(a.prop_draws, b.prop_draws);
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(a.grid, b.grid);
    EXPECT_EQ(a.camera_poses, b.camera_poses);
    EXPECT_EQ(a.spawn_points, b.spawn_points);
    EXPECT_EQ(a.texture_bytes, b.texture_bytes);
    EXPECT_EQ(a.textures_uploaded, b.textures_uploaded);
    EXPECT_EQ(a.textures_missing, b.textures_missing);
    EXPECT_EQ(a.mips_dropped, b.mips_dropped);
    EXPECT_EQ(a.has_lightmap, b.has_lightmap);
    EXPECT_EQ(a.has_grid, b.has_grid);
    EXPECT_EQ(a.has_sky, b.has_sky);
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (std::size_t i = 0; i < a.materials.size(); ++i)
        EXPECT_EQ(static_cast<const MaterialInfo&>(a.materials[i]), static_cast<const MaterialInfo&>(b.materials[i]));
}

// A level with decoded BC7, native BC1, RGBA8, a lightmap, a grid and a sky.
Level textured_level() {
    Level l;
    l.name() = "textured";
    l.meta().kind = MapKind::Q3;
    for (std::uint32_t i = 0; i < 9; ++i) {
        Vertex v{};
        v.pos = {static_cast<float>(i), 1, 2};
        l.geometry.vertices.push_back(v);
        l.geometry.indices.push_back(i);
    }
    for (std::uint32_t m = 0; m < 3; ++m) {
        Material mat;
        mat.name = "m" + std::to_string(m);
        mat.texture = m;
        l.geometry.materials.push_back(mat);
        Batch b;
        b.material = m;
        b.first_index = m * 3;
        b.index_count = 3;
        l.geometry.batches.push_back(b);
    }
    const auto with_bytes = [](ImageEncoding enc, std::uint32_t w, std::uint32_t h, std::uint8_t mips,
                               std::uint8_t layers, std::size_t n) {
        Image img;
        img.encoding = enc;
        img.width = w;
        img.height = h;
        img.mips = mips;
        img.layers = layers;
        img.bytes.resize(n);
        for (std::size_t i = 0; i < n; ++i) img.bytes[i] = static_cast<std::byte>((i * 131 + n) & 0xff);
        return img;
    };
    {
        std::vector<std::uint8_t> texels(64 * 64 * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        Image bc7 = with_bytes(ImageEncoding::Bc7, 64, 64, 1, 1, 0);
        std::vector<std::uint8_t> out(bc::bc_surface_bytes(64, 64, 16));
        bc::compress_bc7({texels.data(), 64, 64, 64 * 4}, bc::bc7_opaque_settings(), out.data());
        bc7.bytes.assign(reinterpret_cast<const std::byte*>(out.data()),
                         reinterpret_cast<const std::byte*>(out.data()) + out.size());
        l.textures.push_back(std::move(bc7));
    }
    l.textures.push_back(with_bytes(ImageEncoding::Bc1, 20, 12, 5, 1, 5 * 3 * 8 + 3 * 2 * 8 + 2 * 1 * 8 + 8 + 8));
    l.textures.push_back(with_bytes(ImageEncoding::Rgba8, 16, 8, 1, 1, 16 * 8 * 4));
    Lightmap lm;
    lm.color = with_bytes(ImageEncoding::Rgba8, 32, 32, 1, 1, 32 * 32 * 4);
    lm.encoding = LightmapEncoding::Gamma8;
    lm.gain = 1;
    l.lightmaps.push_back(std::move(lm));
    l.skies.push_back(Sky{"sky", with_bytes(ImageEncoding::Rgba8, 8, 8, 1, 6, 8 * 8 * 4 * 6), 0});
    LightingProfile p = default_lighting_profile();
    p.lightmap = 0;
    p.sky = 0;
    l.lighting.profiles.push_back(p);
    LightGrid g;
    g.dims = {2, 2, 2};
    g.step = {64, 64, 64};
    g.ambient = with_bytes(ImageEncoding::Rgba8, 8, 1, 1, 1, 32);
    g.directional = with_bytes(ImageEncoding::Rgba8, 8, 1, 1, 1, 32);
    g.direction = with_bytes(ImageEncoding::Rgba8, 8, 1, 1, 1, 32);
    g.direction.color = ColorSpace::Linear;
    l.lighting.light_grid = std::move(g);
    return l;
}

TEST(RenderReal, PrepareElsewhereThenCommitEqualsUpload) {
    platform::testutil::TempDir dir;
    std::vector<fs::path> files = {dir / "textured.zemt"};
    ASSERT_TRUE(write_level_file(files[0], textured_level()));
    const auto real = platform::testutil::baked_test_levels(2);
    if (!real.empty()) files.push_back(real.front());

    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    GpuLogCapture log;
    Renderer r(*gpu);
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        std::optional<GpuScene> base;
        platform::pool::with_threads(1, [&] {
            auto s = upload_scene(r, *file);
            ASSERT_TRUE(s) << s.error().to_string();
            base = std::move(*s);
        });
        ASSERT_TRUE(base);
        std::vector<std::vector<std::byte>> want;
        {
            auto scope = gpu->use();
            want = read_back(*base);
        }
        EXPECT_GT(want.size(), 5u);
        for (unsigned threads : {1u, 8u}) {
            SCOPED_TRACE(threads);
            std::optional<platform::Result<PreparedScene>> prepared;
            std::thread worker([&] {
                platform::pool::with_threads(threads, [&] {
                    // On a pool thread, as the level-loading thread hands its work over.
                    platform::pool::for_each(2, [&](std::size_t i) {
                        if (i == 0) prepared.emplace(prepare_scene(gpu->caps, *file));
                    });
                });
            });
            worker.join();
            ASSERT_TRUE(prepared && *prepared) << prepared->error().to_string();
            GpuScene s = commit_scene(r, std::move(**prepared));
            expect_same_facts(*base, s);
            auto scope = gpu->use();
            EXPECT_EQ(read_back(s), want);
        }
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    EXPECT_EQ(gpu->error_count(), 0u);
}

TEST(RenderReal, EveryTestLevelUploadsWithoutGpuErrors) {
    const auto levels = platform::testutil::baked_test_levels(2);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels: ZEMT_TEST_LEVELS is unset or holds no .zemt files");
    auto gpu = open_gpu();
    ASSERT_TRUE(gpu) << gpu.error().to_string();
    GpuLogCapture log;
    Renderer r(*gpu);
    for (const fs::path& path : levels) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        auto s = upload_scene(r, *file);
        ASSERT_TRUE(s) << s.error().to_string();
        EXPECT_FALSE(s->world_draws.empty());
        EXPECT_GT(s->world_triangles, 0u);
        EXPECT_GT(s->textures_uploaded, 0u);
        EXPECT_EQ(s->draw_slots, s->world_draws.size() + s->prop_draws.size());
        for (const SceneDraw& d : s->world_draws) {
            EXPECT_LE(std::uint64_t{d.first_index} + d.index_count, s->world_indices->size / 4);
            EXPECT_TRUE(r.has_world_pipeline(pipeline_key(d.state)));
        }
        EXPECT_EQ(gpu->error_count(), 0u);
    }
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

}  // namespace
}  // namespace zemt::render
