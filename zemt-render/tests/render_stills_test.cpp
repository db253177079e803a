// Off-screen stills of level files: sizes refused before anything is read,
// the row pitch, a caller's pack state left alone, stills equal to the frames render_frame draws on
// screen (top row first), the reference images, one exposure for every size,
// GPU errors failing the call, two callers and any pool size giving the same
// bytes, a quiet child process, and the baked OpenArena levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/pool.hpp"
#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-render/stills.hpp"
#include "zemt-render/tests/render_frames.hpp"
#include "zemt-render/tests/render_mirror.hpp"
#include "zemt-render/tests/render_scenes.hpp"
#include "zemt-render/tests/render_testkit.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"

namespace zemt::render {
namespace {

namespace fs = std::filesystem;
using namespace ftest;
using mirror::C3;

constexpr std::array<StillSize, 3> kPresets = {kThumbStill, kWideStill, kUhdStill};

CameraPose pose_of(double yaw, double pitch, float fov_x = 90) {
    CameraPose p;
    p.yaw = float(yaw);
    p.pitch = float(pitch);
    p.fov_x = fov_x;
    return p;
}

Image8 image_of(const Still& s, StillSize size) { return {size.width, size.height, s}; }

bool alpha_opaque(const Still& s) {
    for (size_t i = 3; i < s.size(); i += 4)
        if (s[i] != 255) return false;
    return true;
}

// A level written to a file of the test's folder.
struct LevelOnDisk {
    platform::testutil::TempDir dir;
    fs::path path;
    explicit LevelOnDisk(const Level& level, const char* name = "level.zemt") : path(dir / name) {
        const auto written = write_level_file(path, level);
        EXPECT_TRUE(written) << written.error().to_string();
    }
    LevelFile open() const {
        auto f = LevelFile::open(path);
        EXPECT_TRUE(f) << f.error().to_string();
        return std::move(*f);
    }
};

// A level that opens but cannot be read: its geometry payload overwritten.
void break_geometry(const fs::path& path) {
    std::uint64_t at = 0;
    {
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        const SectionEntry* geo = file->find(section_kind_tag(SectionKind::Geometry));
        ASSERT_NE(geo, nullptr);
        at = geo->offset;
    }
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    const std::string junk(16, '\x5a');
    f.write(junk.data(), std::streamsize(junk.size()));
}

// A grey wall filling the view at z = -100 (linear lighting, the default
// profile), a red marker over the view's top-left corner.
Level marker_level() {
    Level l;
    l.name() = "marker";
    add_face(l, {0, 0, -100}, {0, 0, 1}, 400, add_material(l, {150, 150, 150, 255}));
    add_face(l, {-150, 100, -90}, {0, 0, 1}, 60, add_material(l, {230, 30, 30, 255}));
    return l;
}

// A room lit by the ambient 4 everywhere, in linear space: its exposure is measured.
Level bright_level(MapKind kind = MapKind::Native) {
    Level l;
    l.meta().kind = kind;
    const uint32_t m = add_material(l, {255, 255, 255, 255});
    for (const C3& n : kBoxRoomNormals) add_face(l, mirror::scale(n, -100), n, 100, m);
    LightingProfile p = plain_profile();
    p.ambient = {4, 4, 4};
    l.lighting = lighting_of(p);
    return l;
}

// What render_frame draws on an RGBA8 target of that size, read back.
Image8 frame_on_screen(Renderer& r, const GpuScene& scene, const CameraPose& pose, StillSize size) {
    Target t(r.gpu, size.width, size.height);
    render_frame(r, &scene, still_camera(pose), {}, t.name(), size.width, size.height);
    return read_image(r, t);
}

TEST(RenderStills, SizesAreCheckedBeforeTheLevelIsRead) {
    rtest::GpuLogCapture log;
    LevelOnDisk disk(bright_level());
    break_geometry(disk.path);
    LevelFile file = disk.open();
    auto narrow = open_gpu({.max_texture_dim = 2048});
    ASSERT_TRUE(narrow) << narrow.error().to_string();
    ASSERT_EQ(narrow->caps.max_texture_dim, 2048u);
    struct Case {
        const char* name;
        std::vector<StillSize> sizes;
        std::string error;  // empty: an empty list
    };
    const Case cases[] = {
        {"no sizes", {}, ""},
        {"a zero width after a good size", {{512, 288}, {0, 10}}, "a still needs a size"},
        {"a zero height", {{10, 0}}, "a still needs a size"},
        {"a zero size after one too big", {{4096, 100}, {5, 0}}, "a still needs a size"},
        {"a side above the limit", {{512, 288}, {4096, 100}}, "a still of 4096x100 is too big for this GPU (2048 at most)"},
        {"a height above the limit", {{100, 2049}}, "a still of 100x2049 is too big for this GPU (2048 at most)"},
        // At the limit the sizes pass and the upload's error comes back unchanged.
        {"at the limit", {{2048, 2048}}, "read the level: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = render_stills_offscreen(*narrow, file, pose_of(0, 0), c.sizes);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().to_string();
            EXPECT_TRUE(got->empty());
        } else {
            ASSERT_FALSE(got);
            if (c.error.back() == ' ') {
                EXPECT_EQ(got.error().to_string().rfind(c.error, 0), 0u) << got.error().to_string();
            } else {
                EXPECT_EQ(got.error().to_string(), c.error);
            }
        }
    }
    EXPECT_EQ(narrow->error_count(), 0u);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, RowPitchAndStillSizes) {
    const std::pair<uint32_t, uint64_t> pitches[] = {{1, 256},     {64, 256},    {65, 512},
                                                     {512, 2048}, {1920, 7680}, {3840, 15360}};
    for (auto [w, pitch] : pitches) EXPECT_EQ(still_row_pitch(w), pitch) << w;
    EXPECT_EQ(still_row_pitch(0xFFFFFFFFu), uint64_t{0x4000000} * 256);

    // Odd widths whose rows do not fill the pitch: every still is width x
    // height x 4 bytes, opaque, and the frame render_frame draws on screen.
    rtest::GpuLogCapture log;
    LevelOnDisk disk(box_room().level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const CameraPose pose = pose_of(-60, 20);
    // The last two alike: the second still draws into its own texture, not the first one's.
    const std::vector<StillSize> sizes = {{65, 2}, {1, 1}, {63, 5}, {257, 3}, {130, 70}, {130, 70}};
    auto stills = render_stills_offscreen(gpu, file, pose, sizes);
    ASSERT_TRUE(stills) << stills.error().to_string();
    ASSERT_EQ(stills->size(), sizes.size());
    EXPECT_EQ((*stills)[0].size(), 520u);
    Renderer r(gpu);
    auto scene = upload_scene(r, file);
    ASSERT_TRUE(scene) << scene.error().to_string();
    ASSERT_TRUE(scene->exposure_settled);
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << sizes[i].width << "x" << sizes[i].height);
        const Still& s = (*stills)[i];
        ASSERT_EQ(s.size(), size_t(sizes[i].width) * sizes[i].height * 4);
        EXPECT_TRUE(alpha_opaque(s));
        EXPECT_EQ(s, frame_on_screen(r, *scene, pose, sizes[i]).rgba);
    }
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

// The pixel-pack state of a caller that shares the context (the window's GUI)
// reaches neither the stills' bytes nor the caller: a bound pack buffer would
// take the still's rows as an offset into itself, a row length or skip would
// move them.
TEST(RenderStills, ACallersPackStateNeitherMovesTheRowsNorIsChanged) {
    rtest::GpuLogCapture log;
    LevelOnDisk disk(box_room().level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const CameraPose pose = pose_of(-60, 20);
    const std::vector<StillSize> sizes = {{65, 2}, {130, 70}};
    auto plain = render_stills_offscreen(gpu, file, pose, sizes);
    ASSERT_TRUE(plain) << plain.error().to_string();

    auto use = gpu.use();
    GlObject pack = make_gl_object(gpu, GlKind::Buffer, "caller's pack buffer");
    glNamedBufferStorage(pack.name(), 1 << 20, nullptr, GL_MAP_READ_BIT);
    struct Setting {
        GLenum name;
        GLint value;
    };
    const Setting settings[] = {{GL_PACK_ROW_LENGTH, 7}, {GL_PACK_ALIGNMENT, 8}, {GL_PACK_SKIP_ROWS, 1},
                                {GL_PACK_SKIP_PIXELS, 2}};
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack.name());
    for (const Setting& k : settings) glPixelStorei(k.name, k.value);
    auto stills = render_stills_offscreen(gpu, file, pose, sizes);
    ASSERT_TRUE(stills) << stills.error().to_string();
    EXPECT_EQ(*stills, *plain);
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), pack.name());
    for (const Setting& k : settings) {
        GLint v = 0;
        glGetIntegerv(k.name, &v);
        EXPECT_EQ(v, k.value) << std::hex << k.name;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, TheLitBoxRoomMatchesItsReferences) {
    rtest::GpuLogCapture log;
    const BoxRoom room = box_room();
    LevelOnDisk disk(room.level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const auto errors = gpu.error_count();
    const C3 L = decoded(room.lm_texel);
    const StillSize square{64, 64}, wide{160, 96};
    Renderer r(gpu);
    auto scene = upload_scene(r, file);
    ASSERT_TRUE(scene) << scene.error().to_string();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(kBoxRoomReferences[i]);
        const CameraPose pose = pose_of(kBoxRoomViews[i].first, kBoxRoomViews[i].second);
        const std::array<StillSize, 2> sizes = {square, wide};
        size_t settling = 0;
        auto stills = render_stills_offscreen(gpu, file, pose, sizes, {.settling_frames = &settling});
        ASSERT_TRUE(stills) << stills.error().to_string();
        EXPECT_EQ(settling, 0u) << "gamma space settles at upload";
        // The same pose and size as the frame tests' references, within their tolerance.
        EXPECT_TRUE(matches_reference(image_of((*stills)[0], square), kBoxRoomReferences[i]));
        // 160 x 96: the wall's centre as the mirror lights it, and the frame on screen.
        const Image8 still = image_of((*stills)[1], wide);
        const C3 lit = mirror::gamma_lightmapped(decoded(kBoxRoomAlbedo[i]), L, scene->style.lm_gain,
                                                 scene->style.gamma_exponent, scene->style.overbright);
        EXPECT_TRUE(near_rgb(still.at(80, 48), mirror::post(lit, 1, true)));
        EXPECT_EQ(still.rgba, frame_on_screen(r, *scene, pose, wide).rgba);
    }
    EXPECT_EQ(gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, TheTopRowComesFirst) {
    rtest::GpuLogCapture log;
    LevelOnDisk disk(marker_level());
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const StillSize size{160, 96};
    const CameraPose pose = pose_of(0, 0);
    auto stills = render_stills_offscreen(gpu, file, pose, std::array{size});
    ASSERT_TRUE(stills) << stills.error().to_string();
    const Image8 img = image_of(stills->front(), size);
    // The marker's lower right corner lands well inside the top-left quarter.
    Renderer r(gpu);
    auto scene = upload_scene(r, file);
    ASSERT_TRUE(scene) << scene.error().to_string();
    const Frame f = frame_uniform(&*scene, still_camera(pose), {}, size.width, size.height);
    const auto corner = pixel_of(f, size.width, size.height, {-90, 40, -90});
    ASSERT_GT(corner[0], 8u);
    ASSERT_GT(corner[1], 8u);
    ASSERT_LT(corner[0], 60u);
    ASSERT_LT(corner[1], 40u);
    auto red = [](std::array<int, 3> c) { return c[0] > 2 * c[1] + 20 && c[0] > 2 * c[2] + 20; };
    auto grey = [](std::array<int, 3> c) { return c[0] > 40 && std::abs(c[0] - c[1]) <= 2 && std::abs(c[0] - c[2]) <= 2; };
    for (uint32_t y = 0; y + 2 < corner[1]; ++y)
        for (uint32_t x = 0; x + 2 < corner[0]; ++x) ASSERT_TRUE(red(img.at(x, y))) << rgb_text(img.at(x, y)) << " at " << x << "," << y;
    for (auto [x, y] : {std::pair{2u, 93u}, std::pair{157u, 2u}, std::pair{157u, 93u}, std::pair{80u, 48u}})
        EXPECT_TRUE(grey(img.at(x, y))) << rgb_text(img.at(x, y)) << " at " << x << "," << y;
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, OneExposureForEverySize) {
    rtest::GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const CameraPose pose = pose_of(20, 0);
    // Linear: the first size's settling frame measures luminance 4 everywhere,
    // which gives the exposure 0.35 for all three.
    {
        LevelOnDisk disk(bright_level());
        LevelFile file = disk.open();
        size_t settling = 0;
        auto stills = render_stills_offscreen(gpu, file, pose, kPresets, {.settling_frames = &settling});
        ASSERT_TRUE(stills) << stills.error().to_string();
        ASSERT_EQ(stills->size(), 3u);
        EXPECT_EQ(settling, 1u);
        const auto want = mirror::post({4, 4, 4}, 0.35f, false);
        const auto first = image_of((*stills)[0], kPresets[0]).at(kPresets[0].width / 2, kPresets[0].height / 2);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Image8 img = image_of((*stills)[i], kPresets[i]);
            EXPECT_TRUE(near_rgb(img.at(img.width / 2, img.height / 2), first, 1));
            EXPECT_TRUE(near_rgb(img.at(img.width / 2, img.height / 2), want));
            EXPECT_TRUE(alpha_opaque((*stills)[i]));
        }
    }
    // Gamma space: settled at upload, no settling frame, the frames drawn at the
    // upload's exposure.
    {
        LevelOnDisk disk(bright_level(MapKind::Q3));
        LevelFile file = disk.open();
        size_t settling = 0;
        auto stills = render_stills_offscreen(gpu, file, pose, kPresets, {.settling_frames = &settling});
        ASSERT_TRUE(stills) << stills.error().to_string();
        EXPECT_EQ(settling, 0u);
        Renderer r(gpu);
        auto scene = upload_scene(r, file);
        ASSERT_TRUE(scene) << scene.error().to_string();
        ASSERT_TRUE(scene->exposure_settled);
        const float exposure = scene->style.exposure;
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((*stills)[i], frame_on_screen(r, *scene, pose, kPresets[i]).rgba);
        }
        EXPECT_EQ(scene->style.exposure, exposure);
    }
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, AGpuErrorFailsTheCall) {
    rtest::GpuLogCapture log;
    LevelOnDisk disk(box_room().level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const std::vector<StillSize> sizes = {{64, 48}, {32, 32}, {16, 8}};
    const CameraPose pose = pose_of(30, 10);
    std::vector<size_t> drawn;
    StillsHooks provoke;
    provoke.after_draw = [&](size_t i) {
        drawn.push_back(i);
        if (i == 1) glBindBuffer(0x1234, 0);  // not a buffer target
    };
    auto failed = render_stills_offscreen(gpu, file, pose, sizes, provoke);
    ASSERT_FALSE(failed);
    EXPECT_EQ(drawn, (std::vector<size_t>{0, 1})) << "the call ends at the failing still";
    const auto logged = log.errors();
    ASSERT_EQ(logged.size(), 1u);
    ASSERT_EQ(logged[0].rfind("GPU error: ", 0), 0u);
    EXPECT_EQ(failed.error().to_string(),
              "the GPU reported errors while drawing the stills: " + logged[0].substr(std::strlen("GPU error: ")));
    // The same call without the hook succeeds afterwards, on the same GPU.
    auto again = render_stills_offscreen(gpu, file, pose, sizes);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(again->size(), 3u);
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST(RenderStills, AFaultInsideTheCallReleasesTheGpu) {
    rtest::GpuLogCapture log;
    LevelOnDisk disk(box_room().level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const auto errors = gpu.error_count();
    const std::vector<StillSize> sizes = {{32, 16}};
    StillsHooks fault;
    fault.after_draw = [](size_t) { throw std::runtime_error("a fault inside the renderer"); };
    EXPECT_THROW((void)render_stills_offscreen(gpu, file, pose_of(0, 0), sizes, fault), std::runtime_error);
    // The scope let go of the mutex and the context: another thread makes stills.
    std::optional<platform::Result<std::vector<Still>>> got;
    std::thread other([&] { got.emplace(render_stills_offscreen(gpu, file, pose_of(0, 0), sizes)); });
    other.join();
    ASSERT_TRUE(got && *got) << got->error().to_string();
    EXPECT_EQ((*got)->size(), 1u);
    // What the unwound call made was freed with its context current: no GPU error.
    EXPECT_EQ(gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, TwoCallersAndAnyPoolSizeGetTheSameBytes) {
    rtest::GpuLogCapture log;
    // The box room's lightmap is BC7: a software device decodes it on the pool.
    LevelOnDisk disk(box_room().level);
    LevelFile file = disk.open();
    const Gpu& gpu = test_gpu();
    const std::vector<StillSize> sizes = {{160, 96}, {64, 36}};
    const CameraPose pose = pose_of(-45, 15, 100);
    auto alone = render_stills_offscreen(gpu, file, pose, sizes);
    ASSERT_TRUE(alone) << alone.error().to_string();
    ASSERT_EQ(alone->size(), 2u);
    EXPECT_FALSE(image_of((*alone)[0], sizes[0]).uniform());

    std::array<std::optional<platform::Result<std::vector<Still>>>, 2> together;
    {
        std::thread a([&] { together[0].emplace(render_stills_offscreen(*shared_gpu(), file, pose, sizes)); });
        std::thread b([&] { together[1].emplace(render_stills_offscreen(*shared_gpu(), file, pose, sizes)); });
        a.join();
        b.join();
    }
    for (auto& got : together) {
        ASSERT_TRUE(got && *got) << got->error().to_string();
        EXPECT_EQ(**got, *alone);
    }
    for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        std::optional<platform::Result<std::vector<Still>>> got;
        platform::pool::with_threads(threads, [&] { got.emplace(render_stills_offscreen(gpu, file, pose, sizes)); });
        ASSERT_TRUE(*got) << (*got).error().to_string();
        EXPECT_EQ(**got, *alone);
    }
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

// Everything a child writes on one of its streams, read to the end.
std::string read_all(platform::Pipe pipe) {
    std::string out;
    std::array<std::byte, 4096> buf;
    for (;;) {
        auto n = pipe.read(buf);
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    return out;
}

TEST(RenderStills, AProgramThatRendersStillsWritesNothing) {
    LevelOnDisk disk(box_room().level);
    platform::SpawnOptions o;
    o.args = {disk.path.string()};
    o.pipe_stdout = true;
    o.pipe_stderr = true;
    auto child = platform::spawn(ZEMT_STILLS_CHILD, o);
    ASSERT_TRUE(child) << child.error().to_string();
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    ASSERT_TRUE(out && err);
    std::string err_text;
    std::thread err_reader([&] { err_text = read_all(std::move(*err)); });
    const std::string out_text = read_all(std::move(*out));
    err_reader.join();
    auto code = child->wait();
    ASSERT_TRUE(code) << code.error().to_string();
    // 0: the stills were made, opaque and not uniform (the child says nothing either way).
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(out_text, "");
    EXPECT_EQ(err_text, "");
}

// The pose stills of a baked level come from: its first Thumbnail camera, else its first spawn.
std::optional<CameraPose> baked_pose(const LevelFile& file, const GpuScene& scene) {
    auto cameras = read_cameras_section(file);
    EXPECT_TRUE(cameras) << cameras.error().to_string();
    if (cameras)
        for (const BakedCamera& c : *cameras)
            if (c.purpose == CameraPurpose::Thumbnail)
                return CameraPose{{c.pos.x, c.pos.y, c.pos.z}, c.yaw, c.pitch, c.roll, c.fov_x > 0 ? c.fov_x : 100.0f};
    if (scene.spawn_points.empty()) return std::nullopt;
    const SpawnPoint& s = scene.spawn_points.front();
    return CameraPose{{s.pos[0], s.pos[1] + 50, s.pos[2]}, s.yaw, 0, 0, 100};  // the bake's default eye height
}

// `copies` squares over one another on the wall's plane, one batch each of
// material `m`: copy i has the vertex colour 60 + 190 i / copies, so the
// frame shows which one was drawn last.
void add_stacked_faces(Level& l, uint32_t m, int copies, bool turned_last = false) {
    for (int i = 0; i < copies; ++i) {
        add_face(l, {0, 0, -80}, {0, 0, 1}, 50, m);
        const auto shade = uint8_t(60 + 190 * i / copies);
        auto& v = l.geometry.vertices;
        for (size_t k = v.size() - 4; k < v.size(); ++k) v[k].color = {shade, shade, shade, 255};
    }
    if (turned_last) {
        // The last copy's triangles start at another corner.
        auto& idx = l.geometry.indices;
        std::rotate(idx.end() - 6, idx.end() - 5, idx.end() - 3);
        std::rotate(idx.end() - 3, idx.end() - 2, idx.end());
    }
}

// The triangles a later triangle of the same opaque draw repeats corner for
// corner are left out of the scene, the last copy kept, and nothing else.
TEST(RenderStills, RepeatedTrianglesOfAnOpaqueDrawAreLeftOut) {
    struct Case {
        const char* name;
        Material material;
        bool turned_last;
        bool two_materials;
        uint64_t dropped;
    };
    Material tested;
    tested.kind.alpha_test = AlphaTest::Ge128;
    Material blended;
    blended.kind.blend = BlendMode::Alpha;
    blended.kind.depth_write = false;
    const std::vector<Case> cases = {
        {"opaque copies", Material{}, false, false, 2 * 9},
        {"the last copy turned: the others still go", Material{}, true, false, 2 * 8},
        {"alpha-tested copies, which may leave fragments", tested, false, false, 0},
        {"blended copies", blended, false, false, 0},
        {"every other copy of another material: separate draws", Material{}, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level l = marker_level();
        const uint32_t m = add_material(l, {200, 200, 200, 255}, c.material);
        if (c.two_materials) {
            const uint32_t other = add_material(l, {90, 90, 90, 255});
            for (int i = 0; i < 10; ++i) add_stacked_faces(l, i % 2 ? other : m, 1);
        } else {
            add_stacked_faces(l, m, 10, c.turned_last);
        }
        PreparedScene ps = prepare_level(GpuCaps{}, l, l.lighting);
        const std::vector<SceneDraw> before = ps.facts.world_draws;
        const std::vector<uint32_t> indices = ps.world_indices;
        EXPECT_EQ(drop_redrawn_triangles(ps), c.dropped);
        ASSERT_EQ(ps.facts.world_draws.size(), before.size());
        uint64_t kept = 0, had = 0;
        for (size_t d = 0; d < before.size(); ++d) {
            kept += ps.facts.world_draws[d].index_count / 3;
            had += before[d].index_count / 3;
            EXPECT_EQ(ps.facts.world_draws[d].first_index, before[d].first_index);
        }
        EXPECT_EQ(had - kept, c.dropped);
        if (c.dropped == 2 * 9) {
            // The stack's draw now holds the last copy's two triangles only.
            const SceneDraw& stack = ps.facts.world_draws.back();
            ASSERT_EQ(stack.index_count, 6u);
            EXPECT_TRUE(std::equal(indices.end() - 6, indices.end(), ps.world_indices.begin() + stack.first_index));
        }
    }
    // Two draws over the same index range: left as they are.
    Level l = marker_level();
    add_stacked_faces(l, add_material(l, {200, 200, 200, 255}), 10);
    Batch again = l.geometry.batches.back();
    again.first_index -= 54;
    again.index_count = 60;
    again.material = add_material(l, {90, 90, 90, 255});
    l.geometry.batches.push_back(again);
    PreparedScene ps = prepare_level(GpuCaps{}, l, l.lighting);
    EXPECT_EQ(drop_redrawn_triangles(ps), 0u);
}

// Fifty copies of a square stacked on one plane: the stills draw one copy's
// triangles per frame, and their bytes are those of the level holding only
// the last copy, which the greater-equal test shows when all are drawn.
TEST(RenderStills, StackedCopiesAreDrawnOnceAndLookTheSame) {
    rtest::GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const std::array<StillSize, 2> sizes = {StillSize{96, 64}, StillSize{160, 96}};
    const CameraPose pose = pose_of(0, 0);
    Level stacked = marker_level();
    add_stacked_faces(stacked, add_material(stacked, {200, 200, 200, 255}), 50);
    Level last = stacked;
    auto& g = last.geometry;
    g.indices.erase(g.indices.end() - 6 * 50, g.indices.end() - 6);
    g.batches.erase(g.batches.end() - 50, g.batches.end() - 1);
    g.batches.back().first_index = uint32_t(g.indices.size() - 6);
    uint64_t stacked_triangles = 0, last_triangles = 0;
    auto a = render_stills_offscreen(gpu, stacked, pose, sizes, {.triangles_drawn = &stacked_triangles});
    auto b = render_stills_offscreen(gpu, last, pose, sizes, {.triangles_drawn = &last_triangles});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_GT(last_triangles, 0u);
    EXPECT_EQ(stacked_triangles, last_triangles);
    // From the level file too.
    LevelOnDisk disk(stacked);
    uint64_t from_file = 0;
    auto c = render_stills_offscreen(gpu, disk.open(), pose, sizes, {.triangles_drawn = &from_file});
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, *b);
    EXPECT_EQ(from_file, last_triangles);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

TEST(RenderStills, BakedOpenArenaLevelsAtThePresetSizes) {
    auto levels = platform::testutil::baked_test_levels();
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels: ZEMT_TEST_LEVELS is unset or holds no .zemt files");
    // One level: the three preset sizes cost seconds a level on llvmpipe.
    levels.resize(1);
    rtest::GpuLogCapture log;
    const Gpu& gpu = test_gpu();
    const auto errors = gpu.error_count();
    for (const fs::path& path : levels) {
        SCOPED_TRACE(path.string());
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file) << file.error().to_string();
        std::optional<CameraPose> pose;
        {
            Renderer r(gpu);
            auto scene = upload_scene(r, *file);
            ASSERT_TRUE(scene) << scene.error().to_string();
            pose = baked_pose(*file, *scene);
        }
        ASSERT_TRUE(pose) << "neither a Thumbnail camera nor a spawn";
        auto stills = render_stills_offscreen(gpu, *file, *pose, kPresets);
        ASSERT_TRUE(stills) << stills.error().to_string();
        ASSERT_EQ(stills->size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ((*stills)[i].size(), size_t(kPresets[i].width) * kPresets[i].height * 4);
            EXPECT_TRUE(alpha_opaque((*stills)[i]));
            EXPECT_FALSE(image_of((*stills)[i], kPresets[i]).uniform());
        }
    }
    EXPECT_EQ(gpu.error_count(), errors);
    EXPECT_EQ(log.errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zemt::render
