// The colour images of a shader lump are found and decoded ahead of the walk
// over it; these cases pin what the walk must still give as if it loaded
// each file where it meets it: a file loaded first as a glow map or through
// another name is shared, a broken file met first as an animation frame is
// tried again as a colour image and warned about once, the fallback to the
// entry's own name, light images, and the same answers on one thread and
// on many. Over real maps, every drawn row's colour texture holds the texels
// of its file loaded on its own, and a whole scene, whose light grid is made
// beside the materials when there are threads for it, is the same on one
// thread and on all.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/q3/materials.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"
#include "zemt-bake/tests/q3_fixtures.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/q3_map_writer.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::Bytes;

namespace {

struct OrderBuilt {
    zb::BakeStats stats;
    q3::ShaderMaterials out;
    std::vector<std::string> log;
};

constexpr std::string_view kOrderScript = R"(
textures/p/first
{
    q3map_lightimage textures/p/lit.tga
    { map textures/p/a.tga }
    { map textures/p/glowy.tga
      blendfunc add }
}
textures/p/glowy
{
    { map textures/p/glowy.tga }
}
textures/p/anim
{
    { animmap 2 textures/p/f.tga textures/p/bad.jpg }
}
textures/p/bad1
{
    { map textures/p/bad.jpg }
}
textures/p/bad2
{
    { map textures/p/bad.jpg
      blendfunc add }
}
textures/p/noext
{
    { map textures/p/a }
}
textures/p/fb
{
    { map textures/p/none.tga }
}
textures/p/lit2
{
    q3map_lightimage textures/p/lit.tga
    cull none
    { map textures/p/own.png }
}
)";

// Each file of its own size, so a texture tells which file it holds.
std::vector<std::pair<std::string, Bytes>> order_files() {
    return {{"textures/p/a.tga", q3test::tga(4, 4, q3test::uniform(200, 0, 0))},
            {"textures/p/glowy.tga", q3test::tga(2, 2, q3test::uniform(0, 200, 0))},
            {"textures/p/f.tga", q3test::tga(3, 3, q3test::uniform(0, 0, 200))},
            {"textures/p/bad.jpg", q3test::text("not a jpeg")},
            {"textures/p/own.png", q3test::png(6, 6, q3test::uniform(10, 20, 30))},
            {"textures/p/fb.tga", q3test::tga(8, 8, q3test::grey(90))},
            {"textures/p/lit.tga", q3test::tga(1, 1, q3test::uniform(51, 102, 153))}};
}

std::unique_ptr<OrderBuilt> build_order(unsigned threads) {
    auto b = std::make_unique<OrderBuilt>();
    q3::Ibsp map;
    map.shaders = {{"textures/p/first", 0, 1}, {"textures/p/glowy", 0, 1}, {"textures/p/anim", 0, 1},
                   {"textures/p/bad1", 0, 1},  {"textures/p/bad2", 0, 1},  {"textures/p/noext", 0, 1},
                   {"textures/p/own", 0, 1},   {"textures/p/fb", 0, 1},    {"textures/p/lit2", 0, 1},
                   {"textures/p/first", 0, 1}};
    const auto shaders = q3test::shader_table_of(kOrderScript);
    const auto vfs = q3test::vfs_of({q3test::zip_layer(order_files())});
    q3test::LogCapture log;
    zb::NoProgress progress;
    platform::pool::with_threads(threads, [&] {
        auto r = q3::build_shader_materials(map, shaders, vfs, {}, b->stats, progress,
                                            zb::testing::plain_texture_fit());
        if (!r) ADD_FAILURE() << r.error().to_string();
        else b->out = std::move(*r);
    });
    b->log = log.lines;
    return b;
}

}  // namespace

TEST(Q3ImageOrder, FilesAreSharedAndTriedInTheWalksOrder) {
    const auto b = build_order(4);
    const auto& out = b->out;
    ASSERT_EQ(out.material_of_shader.size(), 10u);
    const auto texture = [&](std::size_t entry) -> std::uint32_t {
        const auto& m = out.material_of_shader[entry];
        if (!m || *m >= out.materials.size()) {
            ADD_FAILURE() << "entry " << entry << " has no material";
            return 0;
        }
        return out.materials[*m].texture;
    };
    const auto size_of = [&](std::uint32_t t) -> std::pair<std::uint32_t, std::uint32_t> {
        if (t >= out.images.size()) return {0, 0};
        return {out.images[t].width, out.images[t].height};
    };
    using Size = std::pair<std::uint32_t, std::uint32_t>;

    struct Case {
        std::size_t entry;
        std::string albedo;
        Size size;
    };
    const Case cases[] = {
        {0, "textures/p/a.tga", {4, 4}},
        {1, "textures/p/glowy.tga", {2, 2}},  // the glow map of entry 0
        {2, "textures/p/f.tga", {3, 3}},
        {3, "textures/p/bad.jpg", {64, 64}},  // broken: its own stand-in
        {4, "textures/p/bad.jpg", {64, 64}},
        {5, "textures/p/a.tga", {4, 4}},  // found under its stem with ".tga"
        {6, "textures/p/own.png", {6, 6}},
        {7, "textures/p/fb.tga", {8, 8}},  // the wanted file missing: the entry's own name
        {8, "textures/p/own.png", {6, 6}},
        {9, "textures/p/a.tga", {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(out.rows.at(c.entry).albedo, c.albedo);
        EXPECT_EQ(size_of(texture(c.entry)), c.size);
    }
    // One texture per file, met where the walk first meets it.
    EXPECT_EQ(texture(5), texture(0));
    EXPECT_EQ(texture(9), texture(0));
    EXPECT_EQ(texture(8), texture(6));
    EXPECT_EQ(texture(4), texture(3));
    const auto& first = out.materials.at(*out.material_of_shader[0]);
    ASSERT_TRUE(first.pbr.glow);
    EXPECT_EQ(*first.pbr.glow, texture(1));
    EXPECT_EQ(out.material_of_shader[9], out.material_of_shader[0]);

    // The broken file fails as a frame without a word, then once as a colour
    // image; the second entry takes the stand-in from the cache.
    EXPECT_EQ(b->stats.unresolved, (std::vector<std::string>{"textures/p/bad1 (textures/p/bad.jpg would not decode)"}));
    std::size_t warnings = 0;
    for (const auto& line : b->log)
        if (line.starts_with("zemt_bake::q3::scene textures/p/bad")) ++warnings;
    EXPECT_EQ(warnings, 1u);
    const auto& anim = out.materials.at(*out.material_of_shader[2]);
    ASSERT_TRUE(anim.shading && anim.shading->anim);
    EXPECT_EQ(anim.shading->anim->frames, (std::vector<std::uint32_t>{texture(2), texture(2)}));

    // Light colours: the light image's mean, else the colour texture's
    // (entry 8 is drawn two-sided, so it does not share entry 6's material).
    EXPECT_NE(out.material_of_shader[8], out.material_of_shader[6]);
    const zemt::Vec3 lit{static_cast<float>(51.0 / 255.0), static_cast<float>(102.0 / 255.0),
                         static_cast<float>(153.0 / 255.0)};
    EXPECT_EQ(first.pbr.light_color, lit);
    EXPECT_EQ(out.materials.at(*out.material_of_shader[8]).pbr.light_color, lit);
    const zemt::Vec3 own{static_cast<float>(10.0 / 255.0), static_cast<float>(20.0 / 255.0),
                         static_cast<float>(30.0 / 255.0)};
    EXPECT_EQ(out.materials.at(*out.material_of_shader[6]).pbr.light_color, own);
    const zemt::Vec3 fb{static_cast<float>(90.0 / 255.0), static_cast<float>(90.0 / 255.0),
                        static_cast<float>(90.0 / 255.0)};
    EXPECT_EQ(out.materials.at(*out.material_of_shader[7]).pbr.light_color, fb);
}

TEST(Q3ImageOrder, OneThreadAndManyGiveTheSameMaterials) {
    const auto one = build_order(1);
    for (unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        const auto many = build_order(threads);
        EXPECT_EQ(many->out.materials, one->out.materials);
        EXPECT_EQ(many->out.images, one->out.images);
        EXPECT_EQ(many->out.rows, one->out.rows);
        EXPECT_EQ(many->out.material_of_shader, one->out.material_of_shader);
        EXPECT_EQ(many->out.fullbright, one->out.fullbright);
        EXPECT_EQ(many->stats.unresolved, one->stats.unresolved);
        EXPECT_EQ(many->stats.notes, one->stats.notes);
        EXPECT_EQ(many->log, one->log);
    }
}

// Over real maps: each drawn row whose colour file is found and decodes has
// as its material's texture that file loaded alone, and the whole answer is
// the same on one thread and on all.
TEST(Q3ImageOrder, BaseoaColourTexturesAreTheirFilesLoadedAlone) {
    auto vfs = zb::testing::mount_baseoa();
    if (!vfs) ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::baseoa_folder().string());
    for (const std::string& name : zb::testing::sanitized_baseoa_maps()) {
        SCOPED_TRACE(name);
        auto bytes = zb::pk3_vfs_read(*vfs, "maps/" + name + ".bsp");
        ASSERT_TRUE(bytes);
        auto map = q3::read_ibsp(*bytes);
        ASSERT_TRUE(map) << map.error().to_string();
        const auto shaders = q3::load_shader_table(*vfs);
        zb::Options options;
        options.map = name;
        const auto run = [&](unsigned threads, zb::BakeStats& stats) {
            zb::NoProgress progress;
            std::optional<q3::ShaderMaterials> out;
            platform::pool::with_threads(threads, [&] {
                auto r = q3::build_shader_materials(*map, shaders, *vfs, options, stats, progress,
                                                    zb::testing::plain_texture_fit());
                ASSERT_TRUE(r) << r.error().to_string();
                out = std::move(*r);
            });
            return out;
        };
        zb::BakeStats stats_all(name), stats_one(name);
        const auto all = run(0, stats_all);
        const auto one = run(1, stats_one);
        ASSERT_TRUE(all && one);
        EXPECT_EQ(all->materials, one->materials);
        EXPECT_EQ(all->images, one->images);
        EXPECT_EQ(all->rows, one->rows);
        EXPECT_EQ(stats_all.unresolved, stats_one.unresolved);
        EXPECT_EQ(stats_all.notes, stats_one.notes);

        std::size_t checked = 0;
        for (const auto& row : all->rows) {
            if (!row.baked || row.albedo.empty()) continue;
            const auto& m = all->materials.at(*row.baked);
            if (m.kind.sky) continue;
            auto file = q3::find_q3_image(*vfs, row.albedo);
            if (!file || file->key != row.albedo) continue;
            auto fitted = q3::load_fitted_image(file->key, std::move(file->bytes), options.textures_max);
            if (!fitted) continue;
            ASSERT_LT(m.texture, all->images.size());
            const zemt::Image& image = all->images[m.texture];
            EXPECT_EQ(image.width, fitted->image.width) << row.name;
            EXPECT_EQ(image.height, fitted->image.height) << row.name;
            ASSERT_EQ(image.bytes.size(), fitted->image.pixels.size()) << row.name;
            EXPECT_EQ(std::memcmp(image.bytes.data(), fitted->image.pixels.data(), image.bytes.size()), 0) << row.name;
            ++checked;
        }
        EXPECT_GT(checked, 10u);
    }
}

// The whole scene of a real map, its light grid made beside the materials on
// many threads and after them on one: the same grid, materials, rows, notes
// and log lines.
TEST(Q3ImageOrder, BaseoaScenesEqualOnOneThreadAndAll) {
    auto vfs = zb::testing::mount_baseoa();
    if (!vfs) ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::baseoa_folder().string());
    for (const std::string& name : zb::testing::sanitized_baseoa_maps()) {
        SCOPED_TRACE(name);
        struct Run {
            std::optional<zb::IrScene> scene;
            std::vector<std::string> notes, unresolved, log;
        };
        const auto run = [&](unsigned threads) {
            Run r;
            zb::Options options;
            options.map = name;
            zb::BakeStats stats(name);
            zb::NoProgress progress;
            q3test::LogCapture log;
            platform::pool::with_threads(threads, [&] {
                auto s = q3::build_q3_scene(*vfs, options, stats, progress, zb::testing::plain_texture_fit());
                ASSERT_TRUE(s) << s.error().to_string();
                r.scene = std::move(*s);
            });
            r.notes = stats.notes;
            r.unresolved = stats.unresolved;
            r.log = log.lines;
            return r;
        };
        const Run one = run(1), all = run(0);
        ASSERT_TRUE(one.scene && all.scene);
        ASSERT_TRUE(one.scene->light_grid);
        EXPECT_EQ(all.scene->light_grid, one.scene->light_grid);
        EXPECT_EQ(all.scene->materials, one.scene->materials);
        EXPECT_EQ(all.scene->images, one.scene->images);
        EXPECT_EQ(all.scene->symbols.materials, one.scene->symbols.materials);
        EXPECT_EQ(all.scene->material_flags, one.scene->material_flags);
        EXPECT_EQ(all.notes, one.notes);
        EXPECT_EQ(all.unresolved, one.unresolved);
        EXPECT_EQ(all.log, one.log);
    }
}
