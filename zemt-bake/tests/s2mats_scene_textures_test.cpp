// The Source 2 scene's texture store over a folder of vtex files: one read
// per path whatever its capitals, failures remembered (and warned once),
// colour times occlusion with its fallback and its integer rule, the
// placeholder, the six-image cache, reloads, and the skin remap.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt-bake/source2/scene_textures.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"
#include "zemt-bake/tests/source2_material_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;
using test::put_source2_file;
using test::solid_vtex;

std::array<std::uint8_t, 4> texel_at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.pixels.data() + 4 * (std::size_t{y} * img.width + x);
    return {p[0], p[1], p[2], p[3]};
}

const RgbaImage& queued_pixels(const Source2Textures& t, std::uint32_t i) {
    return std::get<IrTexture>(t.textures.at(i)).pixels;
}

std::vector<std::string> warnings(const q3test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines)
        if (l.starts_with("zemt_bake::source2::scene ")) out.push_back(l.substr(26));
    return out;
}

struct StoreFixture {
    platform::testutil::TempDir tmp;
    fs::path root = tmp.path();
    Source2Vfs vfs;
    Source2Textures store;
    // Writes the files, then mounts the folder (a loose folder is indexed when mounted).
    void mount() {
        vfs.mounts.push_back(source2_dir_mount(root));
        store.vfs = &vfs;
    }
    void put(const std::string& name, const std::vector<std::byte>& bytes) { put_source2_file(root / name, bytes); }
};

TEST(Source2SceneTextures, PathsAreReadOncePerKeyAndFailuresRemembered) {
    StoreFixture f;
    f.put("materials/a.vtex_c", solid_vtex(2, 2, {10, 20, 30, 255}));
    f.put("materials/broken.vtex_c", {std::byte{1}, std::byte{2}});
    f.mount();
    q3test::LogCapture log;
    const Source2TextureLookup a = load_source2_texture(f.store, "materials/A.vtex");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.index, 0u);
    // The second spelling is answered from the table: the file is gone by now.
    fs::remove(f.root / "materials/a.vtex_c");
    EXPECT_EQ(load_source2_texture(f.store, "materials/a.vtex"), a);
    EXPECT_EQ(f.store.textures.size(), 1u);
    EXPECT_EQ(texel_at(queued_pixels(f.store, 0), 1, 1), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(f.store.sources[0], TextureSource(TextureFromPath{"materials/a.vtex"}));

    // Missing: silent, (false, 0), not read again; broken: one warning for two requests.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(load_source2_texture(f.store, "materials/missing.vtex"), (Source2TextureLookup{false, 0}));
        EXPECT_EQ(load_source2_texture(f.store, "materials/broken.vtex"), (Source2TextureLookup{false, 0}));
    }
    const auto w = warnings(log);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with("materials/broken.vtex: ")) << w[0];
    EXPECT_EQ(f.store.textures.size(), 1u);
    EXPECT_EQ(f.store.sources.size(), 1u);
}

TEST(Source2SceneTextures, ColourTimesOcclusion) {
    StoreFixture f;
    f.put("materials/c.vtex_c", test::rgba_vtex(2, 1, {255, 1, 200, 77, 128, 255, 0, 9}));
    f.put("materials/ao.vtex_c", solid_vtex(2, 1, {128, 0, 0, 0}));
    f.put("materials/big.vtex_c", solid_vtex(512, 512, {255, 100, 50, 255}));
    f.put("materials/small_ao.vtex_c", solid_vtex(256, 256, {128, 0, 0, 255}));
    f.mount();

    // 255 x 128 / 255 = 128 and 1 x 128 / 255 = 0 (the remainder dropped); alpha stays.
    const auto p = load_colour_times_ao(f.store, "materials/C.vtex", "materials/AO.vtex");
    ASSERT_TRUE(p.found);
    const RgbaImage img = queued_pixels(f.store, p.index);  // a copy: the list grows below
    EXPECT_EQ(texel_at(img, 0, 0), (std::array<std::uint8_t, 4>{128, 0, 100, 77}));
    EXPECT_EQ(texel_at(img, 1, 0), (std::array<std::uint8_t, 4>{64, 128, 0, 9}));
    EXPECT_EQ(f.store.sources[p.index], TextureSource(TextureColourTimesAo{"materials/c.vtex", "materials/ao.vtex"}));
    EXPECT_EQ(load_colour_times_ao(f.store, "materials/c.vtex", "materials/ao.vtex"), p);
    // The pair's product is not the plain colour texture.
    const auto plain = load_source2_texture(f.store, "materials/c.vtex");
    EXPECT_NE(plain.index, p.index);

    // A missing occlusion map gives the plain colour with the path as source,
    // remembered under the pair.
    const auto fallback = load_colour_times_ao(f.store, "materials/c.vtex", "materials/none.vtex");
    ASSERT_TRUE(fallback.found);
    EXPECT_EQ(f.store.sources[fallback.index], TextureSource(TextureFromPath{"materials/c.vtex"}));
    EXPECT_EQ(texel_at(queued_pixels(f.store, fallback.index), 0, 0), (std::array<std::uint8_t, 4>{255, 1, 200, 77}));
    EXPECT_EQ(load_colour_times_ao(f.store, "materials/c.vtex", "materials/none.vtex"), fallback);
    EXPECT_EQ(load_colour_times_ao(f.store, "materials/none.vtex", "materials/ao.vtex"), (Source2TextureLookup{}));

    // A 256 x 256 occlusion map is resampled to the 512 x 512 colour.
    f.store.max_size = 0;
    const auto big = load_colour_times_ao(f.store, "materials/big.vtex", "materials/small_ao.vtex");
    ASSERT_TRUE(big.found);
    const RgbaImage& product = queued_pixels(f.store, big.index);
    EXPECT_EQ((std::pair{product.width, product.height}), (std::pair{512u, 512u}));
    EXPECT_EQ(texel_at(product, 0, 0), (std::array<std::uint8_t, 4>{128, 50, 25, 255}));
    EXPECT_EQ(texel_at(product, 511, 300), (std::array<std::uint8_t, 4>{128, 50, 25, 255}));

    // Reloads read the same pixels again from the sources.
    EXPECT_EQ(reload_source2_texture(f.store, p.index), img);
    EXPECT_EQ(reload_source2_texture(f.store, fallback.index), queued_pixels(f.store, fallback.index));
    EXPECT_EQ(source2_texture_reload(f.store)(p.index)->pixels, img);
}

TEST(Source2SceneTextures, PlaceholderImagesAndReloads) {
    StoreFixture f;
    for (int i = 0; i < 8; ++i) f.put(fmt::format("materials/i{}.vtex_c", i), solid_vtex(1, 1, {std::uint8_t(i), 0, 0, 255}));
    f.mount();
    const std::uint32_t ph = source2_placeholder_texture(f.store);
    EXPECT_EQ(source2_placeholder_texture(f.store), ph);
    EXPECT_EQ(f.store.textures.size(), 1u);
    const RgbaImage& checker = queued_pixels(f.store, ph);
    EXPECT_EQ((std::pair{checker.width, checker.height}), (std::pair{64u, 64u}));
    EXPECT_EQ(texel_at(checker, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 255, 255}));
    EXPECT_EQ(texel_at(checker, 8, 0), (std::array<std::uint8_t, 4>{16, 16, 16, 255}));
    EXPECT_EQ(texel_at(checker, 8, 8), (std::array<std::uint8_t, 4>{255, 0, 255, 255}));
    EXPECT_EQ(texel_at(checker, 63, 0), (std::array<std::uint8_t, 4>{16, 16, 16, 255}));
    EXPECT_EQ(reload_source2_texture(f.store, ph), std::nullopt);
    EXPECT_EQ(source2_texture_reload(f.store)(ph), std::nullopt);
    EXPECT_EQ(reload_source2_texture(f.store, 99), std::nullopt);
    EXPECT_EQ(source2_texture_image(f.store, 99), std::nullopt);
    // A copy of queued pixels; once encoded, read again from the source.
    EXPECT_EQ(source2_texture_image(f.store, ph), checker);
    const auto t = load_source2_texture(f.store, "materials/i3.vtex");
    f.store.textures[t.index] = PendingTexture(std::in_place_index<1>, EncodedTexture{});
    const auto again = source2_texture_image(f.store, t.index);
    ASSERT_TRUE(again);
    EXPECT_EQ(texel_at(*again, 0, 0), (std::array<std::uint8_t, 4>{3, 0, 0, 255}));
    f.store.textures[ph] = PendingTexture(std::in_place_index<1>, EncodedTexture{});
    EXPECT_EQ(source2_texture_image(f.store, ph), std::nullopt);

    // The cache: the red byte says which image; files are rewritten so that a
    // fresh read shows as 200 + i.
    const auto red = [&](int i) {
        const SharedImage img = decoded_source2_image(f.store, fmt::format("materials/I{}.vtex", i));
        return img ? img->pixels.at(0) : -1;
    };
    const auto rewrite = [&](int i) {
        put_source2_file(f.root / fmt::format("materials/i{}.vtex_c", i), solid_vtex(1, 1, {std::uint8_t(200 + i), 0, 0, 255}));
    };
    const std::size_t textures_before = f.store.textures.size();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(red(i), i);
    rewrite(0);
    rewrite(1);
    EXPECT_EQ(red(0), 0);  // hits move to the newest end: B C D E F A
    EXPECT_EQ(red(1), 1);  // C D E F A B
    EXPECT_EQ(red(6), 6);  // C is evicted
    EXPECT_EQ(red(0), 0);
    EXPECT_EQ(red(1), 1);
    EXPECT_EQ(f.store.images.size(), 6u);
    rewrite(2);
    EXPECT_EQ(red(2), 202);  // read again
    // After 7 distinct images the first is read again.
    for (int i = 3; i < 8; ++i) EXPECT_GE(red(i), 0);
    EXPECT_EQ(red(0), 200);
    EXPECT_EQ(red(9), -1);  // missing: nothing remembered
    EXPECT_EQ(f.store.images.size(), 6u);
    EXPECT_EQ(f.store.textures.size(), textures_before);  // decoded images never enter the list
}

TEST(Source2SceneTextures, MaterialGroupRemap) {
    Source2Model m;
    m.material_groups = {{"default", {"a.vmat", "b.vmat", "C.vmat"}},
                         {"skin_red", {"a_red.vmat", "b_red.vmat", "c_red.vmat"}},
                         {"2", {"a2.vmat", "b2.vmat", "c2.vmat"}},
                         {"short", {"a_short.vmat"}}};
    const struct {
        const char* skin;
        const char* material;
        const char* want;
    } cases[] = {
        {"2", "c.vmat", "c2.vmat"},          // by number (the group named "2" is also group 2)
        {"+2", "c.vmat", "c2.vmat"},
        {" 1\t", "b.vmat", "b_red.vmat"},
        {"7", "c.vmat", "c.vmat"},           // no such group
        {"-1", "c.vmat", "c.vmat"},
        {"+", "a.vmat", "a.vmat"},
        {"-", "a.vmat", "a.vmat"},
        {"", "a.vmat", "a.vmat"},
        {"1x", "a.vmat", "a.vmat"},
        {"18446744073709551616", "a.vmat", "a.vmat"},  // past 64 bits
        {"Skin_Red", "B.VMAT", "b_red.vmat"},          // a name in other capitals
        {"3", "b.vmat", "b.vmat"},                     // past the group's list
        {"3", "a.vmat", "a_short.vmat"},
        {"1", "other.vmat", "other.vmat"},             // not in group 0
    };
    for (const auto& c : cases) EXPECT_EQ(material_group_remap(m, c.skin, c.material), c.want) << c.skin << " " << c.material;
    // A name before any number: a group named "1" wins over group 1.
    Source2Model named = m;
    named.material_groups[3].name = "1";
    EXPECT_EQ(material_group_remap(named, "1", "a.vmat"), "a_short.vmat");
    EXPECT_EQ(material_group_remap(Source2Model{}, "1", "a.vmat"), "a.vmat");
}

}  // namespace
}  // namespace zemt::bake::source2
