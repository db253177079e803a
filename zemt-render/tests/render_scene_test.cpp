// Hand-made levels through the upload: draws merged, sorted and kept or left
// out, draw slots read back, props, cameras and spawns, buffers; every case
// uploads with zero GPU errors.

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-render/scene.hpp"
#include "zemt-render/tests/render_testkit.hpp"
#include "zemt/level_write.hpp"

namespace zemt::render {
namespace {

using rtest::GpuLogCapture;

Material material(BlendMode blend = BlendMode::Opaque, bool depth = true) {
    Material m;
    m.name = "m";
    m.kind.blend = blend;
    m.kind.depth_write = depth;
    return m;
}

Batch batch(std::uint32_t mat, std::uint32_t first, std::uint32_t count) {
    Batch b;
    b.material = mat;
    b.first_index = first;
    b.index_count = count;
    return b;
}

// A level with `tris` triangles over 3 x tris vertices.
Level triangles_level(std::uint32_t tris) {
    Level l;
    l.name() = "hand";
    for (std::uint32_t i = 0; i < tris * 3; ++i) {
        Vertex v{};
        v.pos = {static_cast<float>(i), 0, 0};
        l.geometry.vertices.push_back(v);
        l.geometry.indices.push_back(i);
    }
    return l;
}

std::vector<Draw> read_slots(const GpuScene& s) {
    std::vector<std::byte> bytes(static_cast<std::size_t>(s.draws_buffer->size));
    glGetNamedBufferSubData(s.draws_buffer->name(), 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    std::vector<Draw> out(bytes.size() / kDrawSlotBytes);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::memcpy(&out[i], bytes.data() + i * kDrawSlotBytes, sizeof(Draw));
        for (std::size_t b = sizeof(Draw); b < kDrawSlotBytes; ++b)
            EXPECT_EQ(bytes[i * kDrawSlotBytes + b], std::byte{0}) << "slot " << i << " byte " << b;
    }
    return out;
}

std::int64_t gl_buffer_size(const BufferRef& b) {
    GLint64 v = 0;
    glGetNamedBufferParameteri64v(b->name(), GL_BUFFER_SIZE, &v);
    return v;
}

class RenderScene : public ::testing::Test {
protected:
    void SetUp() override {
        auto g = open_gpu();
        ASSERT_TRUE(g) << g.error().to_string();
        gpu = *g;
        renderer.emplace(gpu);
    }
    GpuScene commit(Level level, Lighting lighting = {}) {
        return commit_scene(*renderer, prepare_level(gpu.caps, std::move(level), std::move(lighting)));
    }
    void TearDown() override {
        EXPECT_TRUE(log.errors().empty()) << log.errors().front();
        EXPECT_EQ(gpu.error_count(), 0u);
    }
    GpuLogCapture log;
    Gpu gpu;
    std::optional<Renderer> renderer;
};

TEST_F(RenderScene, BatchesBecomeDrawsMergedSortedAndSkipped) {
    Level l = triangles_level(12);
    auto& mats = l.geometry.materials;
    mats.push_back(material());                                    // 0 opaque
    mats.push_back(material(BlendMode::Additive, true));           // 1 water (own blend ignored)
    mats.back().water.emplace();
    mats.back().water->fog_color = {0.1f, 0.2f, 0.3f};
    mats.push_back(material(BlendMode::Alpha, false));             // 2 translucent
    mats.push_back(material(BlendMode::Alpha, true));              // 3 blended but depth-writing: not translucent
    mats.push_back(material());                                    // 4 sky
    mats.back().kind.sky = true;
    mats.push_back(material());                                    // 5 alpha test >= 128, two-sided, offset
    mats.back().kind.alpha_test = AlphaTest::Ge128;
    mats.back().kind.two_sided = true;
    mats.back().kind.polygon_offset = true;
    mats.back().shading.emplace();
    mats.back().shading->lightmapped = false;
    auto& b = l.geometry.batches;
    b.push_back(batch(0, 0, 3));
    b.push_back(batch(0, 3, 3));   // touches: merged
    b.push_back(batch(2, 6, 3));
    b.push_back(batch(0, 9, 3));   // after another material: a new draw
    b.push_back(batch(1, 12, 3));
    b.push_back(batch(4, 15, 3));  // sky: left out
    b.push_back(batch(3, 18, 3));
    b.push_back(batch(5, 21, 5));  // 5 indices: one triangle counted
    b.push_back(batch(9, 27, 3));  // no such material
    b.push_back(batch(0, 27, 3));
    b.back().gametypes = 0x800;    // none of the eleven low bits
    b.push_back(batch(0, 34, 3));  // runs past the index list
    b.push_back(batch(0, 27, 3));  // kept, game types allowed
    b.back().gametypes = 0x801;
    l.geometry.indices[30] = 36;   // a vertex past the end
    b.push_back(batch(0, 30, 3));  // left out: names a missing vertex

    GpuScene s = commit(std::move(l));
    EXPECT_EQ(s.batches_drawn, 8u);
    EXPECT_EQ(s.world_triangles, 2u + 1 + 1 + 1 + 1 + 1 + 1);
    struct Want {
        std::uint64_t material;
        std::uint32_t first, count;
        bool translucent, water;
    };
    const std::vector<Want> want = {
        {0, 0, 6, false, false}, {0, 9, 3, false, false}, {3, 18, 3, false, false},
        {5, 21, 5, false, false}, {0, 27, 3, false, false},
        {1, 12, 3, true, true},  // water between opaque and other translucent draws
        {2, 6, 3, true, false},
    };
    ASSERT_EQ(s.world_draws.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const SceneDraw& d = s.world_draws[i];
        EXPECT_EQ(d.material, want[i].material) << i;
        EXPECT_EQ(d.first_index, want[i].first) << i;
        EXPECT_EQ(d.index_count, want[i].count) << i;
        EXPECT_EQ(d.translucent, want[i].translucent) << i;
        EXPECT_EQ(d.water, want[i].water) << i;
        EXPECT_EQ(d.slot_offset, i * 256) << i;
        EXPECT_EQ(d.prop, 0);
    }
    // Water: alpha-blended, two-sided, no depth writes whatever its own kind says.
    EXPECT_EQ(s.materials[1].state, (DrawState{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(s.materials[3].state, (DrawState{0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(s.materials[5].state, (DrawState{3, 0, 1, 1, 1, 0}));
    EXPECT_EQ(pipeline_key(s.materials[0].state), 16);
    for (const SceneDraw& d : s.world_draws) EXPECT_TRUE(renderer->has_world_pipeline(pipeline_key(d.state)));
    EXPECT_EQ(s.materials[0].draws, (std::vector<std::uint64_t>{0, 1, 4}));
    EXPECT_EQ(s.materials[1].draws, (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(s.draw_slots, 7u);

    auto scope = gpu.use();
    const auto slots = read_slots(s);
    ASSERT_EQ(slots.size(), 7u);
    EXPECT_EQ(slots[0].model, kIdentity);
    EXPECT_EQ(slots[0].flags, (Vec4u{1, 0, 0, 0}));
    EXPECT_EQ(slots[3].flags, (Vec4u{0, 0, 3, 5})) << "not lightmapped; alpha test 3; material 5";
    EXPECT_EQ(slots[5].flags, (Vec4u{1 | 2, 1, 0, 1}));
    EXPECT_EQ(slots[5].tint, (Vec4f{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(slots[0].tint, (Vec4f{1, 1, 1, 1}));
    EXPECT_EQ(slots[0].uv_scale, (Vec4f{1, 1, 0, 0}));
    EXPECT_EQ(slots[0].mask, (Vec4f{1, 1, 0, 0}));
    EXPECT_EQ(gl_buffer_size(s.world_vertices), 36 * 52);
    EXPECT_EQ(gl_buffer_size(s.world_indices), 36 * 4);
}

TEST_F(RenderScene, EmptyAndSkyOnlyLevelsStillHaveBuffers) {
    Level l;
    l.geometry.materials.push_back(material());
    l.geometry.materials.back().kind.sky = true;
    l.geometry.batches.push_back(batch(0, 0, 0));
    GpuScene s = commit(std::move(l));
    EXPECT_TRUE(s.world_draws.empty());
    EXPECT_EQ(s.draw_slots, 0u);
    auto scope = gpu.use();
    EXPECT_EQ(gl_buffer_size(s.world_vertices), 4);
    EXPECT_EQ(gl_buffer_size(s.world_indices), 4);
    EXPECT_EQ(gl_buffer_size(s.draws_buffer), 256);
    EXPECT_FALSE(s.prop_vertices);
    EXPECT_FALSE(s.prop_indices);
    ASSERT_EQ(s.draws_bind_group.buffers.size(), 1u);
    EXPECT_EQ(s.draws_bind_group.buffers[0].size, 256u);
    EXPECT_TRUE(s.draws_bind_group.buffers[0].dynamic);
}

TEST_F(RenderScene, MaskAndSecondLayer) {
    Level l = triangles_level(2);
    Material a = material();
    a.maps.albedo_b = 0;
    Material m = material();
    m.mask = MaterialMask{.vertex = true, .height = 2, .invert_height = true, .gain = 3, .power = 0.5f};
    Material both = m;
    both.maps.albedo_b = 0;
    both.mask->vertex = false;
    l.geometry.materials = {a, m, both};
    GpuScene s = commit(std::move(l));
    EXPECT_EQ(s.materials[0].mask, (Vec4f{1, 1, 1, 0}));
    EXPECT_EQ(s.materials[1].mask, (Vec4f{3, 0.5f, 2 | 4 | 8, 2}));
    EXPECT_EQ(s.materials[2].mask, (Vec4f{3, 0.5f, 1 | 2 | 8, 2}));
}

TEST_F(RenderScene, PropsDrawnWithNormalisedRotationAndLimits) {
    Level l = triangles_level(1);
    l.geometry.materials = {material(), material(BlendMode::Alpha, false)};
    l.geometry.batches = {batch(0, 0, 3)};
    Props& p = l.props;
    for (int i = 0; i < 6; ++i) {
        Vertex v{};
        p.vertices.push_back(v);
    }
    p.indices = {0, 1, 2, 3, 4, 5, 0, 1, 9};
    PropModel model;
    model.meshes = {{0, 0, 3}, {7, 0, 3}, {1, 3, 3}, {0, 6, 3}, {0, 8, 3}};  // bad material, bad vertex, past end
    p.models.push_back(model);
    Prop a;
    a.model = 0;
    a.pos = {10, 20, 30};
    a.rot = {0, 0, 2, 2};  // 90 degrees about z, not unit length
    a.scale3 = {5, 5, 5};
    Prop missing;
    missing.model = 3;
    p.props = {a, missing};
    GpuScene s = commit(std::move(l));
    EXPECT_EQ(s.props_drawn, 1u);
    ASSERT_EQ(s.prop_draws.size(), 2u);
    EXPECT_EQ(s.prop_triangles, 2u);
    EXPECT_TRUE(s.prop_draws[1].translucent);
    EXPECT_EQ(s.prop_draws[0].slot_offset, 256u) << "after the one world draw";
    ASSERT_TRUE(s.prop_vertices);
    auto scope = gpu.use();
    EXPECT_EQ(gl_buffer_size(s.prop_vertices), 6 * 52);
    EXPECT_EQ(gl_buffer_size(s.prop_indices), 9 * 4);
    const auto slots = read_slots(s);
    ASSERT_EQ(slots.size(), 3u);
    const Mat4f& m = slots[1].model;
    const Mat4f want = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-6) << i;
    EXPECT_EQ(slots[1].flags[0], 0u) << "props are not lightmapped";
}

TEST_F(RenderScene, PropsPastTheFirst20000AreNotDrawn) {
    Level l = triangles_level(1);
    l.geometry.materials = {material()};
    l.geometry.batches = {batch(0, 0, 3)};
    l.props.vertices.resize(3);
    l.props.indices = {0, 1, 2};
    PropModel model;
    model.meshes = {{0, 0, 3}};
    l.props.models.push_back(model);
    Prop bad;
    bad.model = 5;
    l.props.props.assign(20005, Prop{});
    l.props.props[7] = bad;  // skipped, but counted among the first 20000
    GpuScene s = commit(std::move(l));
    EXPECT_EQ(s.props_drawn, 19999u);
    EXPECT_EQ(s.prop_draws.size(), 19999u);
    EXPECT_EQ(s.draw_slots, 20000u);
}

TEST_F(RenderScene, CamerasSpawnsBoundsAndKind) {
    Level l;
    l.meta().kind = MapKind::Csgo;
    l.sim.bounds = {{-1, -2, -3}, {4, 5, 6}};
    auto cam = [](CameraPurpose p, float x, float fov) {
        BakedCamera c;
        c.purpose = p;
        c.pos = {x, 0, 0};
        c.fov_x = fov;
        return c;
    };
    l.cameras = {cam(CameraPurpose::Other, 1, 90), cam(CameraPurpose::Menu, 2, 0),
                 cam(CameraPurpose::Overview, 3, -5), cam(CameraPurpose::Thumbnail, 4, 70),
                 cam(CameraPurpose::Overview, 5, 80)};
    Spawn sp;
    sp.pos = {7, 8, 9};
    sp.yaw = 45;
    l.sim.spawns = {sp};
    GpuScene s = commit(std::move(l));
    ASSERT_EQ(s.camera_poses.size(), 5u);
    const float xs[] = {3, 5, 4, 2, 1};
    const float fovs[] = {100, 80, 70, 100, 90};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.camera_poses[i].pos[0], xs[i]);
        EXPECT_EQ(s.camera_poses[i].fov_x, fovs[i]);
    }
    ASSERT_EQ(s.spawn_points.size(), 1u);
    EXPECT_EQ(s.spawn_points[0], (SpawnPoint{{7, 8, 9}, 45}));
    EXPECT_EQ(s.bounds[0], (Vec3f{-1, -2, -3}));
    EXPECT_EQ(s.bounds[1], (Vec3f{4, 5, 6}));
    EXPECT_EQ(s.map_kind, 9);
    EXPECT_TRUE(s.style.clamp);
    EXPECT_FALSE(s.exposure_settled);
}

TEST_F(RenderScene, LevelFileWithoutLightingGetsTheNoProfileStyle) {
    platform::testutil::TempDir dir;
    Level l = triangles_level(1);
    l.name() = "nolight";
    l.geometry.materials = {material()};
    l.geometry.batches = {batch(0, 0, 3)};
    l.meta().kind = MapKind::Q3;
    ASSERT_TRUE(write_level_file(dir / "a.zemt", l));
    auto file = LevelFile::open(dir / "a.zemt");
    ASSERT_TRUE(file) << file.error().to_string();
    auto s = upload_scene(*renderer, *file);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->name, "nolight");
    EXPECT_FLOAT_EQ(s->style.fog_color[0], std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(s->style.fog_color[1], std::pow(0.55f, 2.2f));
    EXPECT_FLOAT_EQ(s->style.fog_color[2], std::pow(0.6f, 2.2f));
    EXPECT_EQ(s->style.fog_max, 0.6f);
    EXPECT_TRUE(s->style.gamma_space);
    EXPECT_TRUE(s->exposure_settled) << "gamma space needs no exposure adjustment";
    EXPECT_EQ(s->world_draws.size(), 1u);
}

TEST_F(RenderScene, AnUnreadableLevelFailsUnderReadTheLevel) {
    platform::testutil::TempDir dir;
    Level l = triangles_level(200);
    l.geometry.materials = {material()};
    l.geometry.batches = {batch(0, 0, 600)};
    const auto path = dir / "broken.zemt";
    ASSERT_TRUE(write_level_file(path, l));
    std::uint64_t at = 0;
    {
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        const SectionEntry* geo = file->find(section_kind_tag(SectionKind::Geometry));
        ASSERT_NE(geo, nullptr);
        at = geo->offset;  // the start of its payload: what a reader decodes first
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        const char junk[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        f.write(junk, sizeof junk);
    }
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file) << file.error().to_string();
    auto s = upload_scene(*renderer, *file);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string().rfind("read the level: ", 0), 0u) << s.error().to_string();
}

TEST_F(RenderScene, SceneLinesDrawEveryRangeAtItsSlot) {
    Level l = triangles_level(6);
    l.geometry.materials = {material(), material(BlendMode::Alpha, false), material()};
    l.geometry.batches = {batch(0, 0, 6), batch(1, 6, 3), batch(2, 9, 9)};
    GpuScene s = commit(std::move(l));
    ASSERT_EQ(s.world_draws.size(), 3u);
    auto scope = gpu.use();
    // A vertex-only program that reads the Draw uniform; nothing is rasterised.
    const char* src =
        "#version 450 core\n"
        "layout(location = 0) in vec3 pos;\n"
        "layout(std140, binding = 1) uniform Draw { mat4 model; uvec4 flags; vec4 tint; vec4 uv_scale; vec4 mask; } d;\n"
        "void main() { gl_Position = d.model * vec4(pos, 1.0); }\n";
    GlObject sh = make_gl_object(gpu, GlKind::Shader, "lines test", GL_VERTEX_SHADER);
    glShaderSource(sh.name(), 1, &src, nullptr);
    glCompileShader(sh.name());
    ASSERT_TRUE(check_shader_compiled(gpu, sh.name(), "lines test"));
    GlObject prog = make_gl_object(gpu, GlKind::Program, "lines test");
    glAttachShader(prog.name(), sh.name());
    glLinkProgram(prog.name());
    ASSERT_TRUE(check_program_linked(gpu, prog.name(), "lines test"));
    GlObject vao = make_gl_object(gpu, GlKind::VertexArray, "wire");
    glEnableVertexArrayAttrib(vao.name(), 0);
    glVertexArrayAttribFormat(vao.name(), 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao.name(), 0, 0);
    // A surfaceless context has no default framebuffer: draw into a small one.
    TextureRef colour = make_texture(gpu, "target", GL_RGBA8, 4, 4, 1, 1);
    GlObject fb = make_gl_object(gpu, GlKind::Framebuffer, "target");
    glNamedFramebufferTexture(fb.name(), GL_COLOR_ATTACHMENT0, colour->name(), 0);
    ASSERT_TRUE(check_framebuffer_complete(gpu, fb.name(), "target"));
    glBindFramebuffer(GL_FRAMEBUFFER, fb.name());
    glUseProgram(prog.name());
    glEnable(GL_RASTERIZER_DISCARD);
    GLuint query = 0;
    glCreateQueries(GL_PRIMITIVES_GENERATED, 1, &query);
    for (bool translucent : {false, true}) {
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        draw_scene_lines(vao.name(), s.world_draws, s.world_vertices, s.world_indices, s.draws_bind_group, translucent);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint64 n = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
        EXPECT_EQ(n, translucent ? 6u : 5u);
    }
    GLint64 start = -1;
    glGetInteger64i_v(GL_UNIFORM_BUFFER_START, gl_binding::kDrawUniform, &start);
    EXPECT_EQ(start, 2 * 256) << "the last draw, translucent, sat in slot 2";
    glDeleteQueries(1, &query);
    glDisable(GL_RASTERIZER_DISCARD);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace zemt::render
