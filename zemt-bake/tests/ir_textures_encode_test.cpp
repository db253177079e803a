// The scene's texture encoding: material merging, the kind text, the slot
// pass over textures encoded early, the encoder thread with its progress,
// failures and faults, the counters, and thread-count independence on the
// images of a real OpenArena archive.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault.hpp"
#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/tests/decoded_images.hpp"

namespace zb = zemt::bake;
using zemt::Material;

namespace {

struct Recorder final : zb::StageProgress {
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float f) override { calls.emplace_back(std::string(label), f); }
};

zb::IrTexture solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    zb::IrTexture t;
    t.pixels.width = w;
    t.pixels.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) t.pixels.pixels.insert(t.pixels.pixels.end(), c.begin(), c.end());
    return t;
}

std::vector<zb::PendingTexture> queued(std::size_t n) {
    std::vector<zb::IrTexture> list;
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(solid(4, 4, {static_cast<std::uint8_t>(40 * i), 100, 200, 255}));
    return zb::pending_textures(std::move(list));
}

Material colour(std::uint32_t t, std::string name = "m") {
    Material m;
    m.name = std::move(name);
    m.texture = t;
    return m;
}

// An encoded slot that stands out from anything the encoder makes.
zb::EncodedTexture early(zb::TextureUse use, bool has_mips, bool alpha = false, bool alpha_mask = false) {
    zb::EncodedTexture e;
    e.image.width = 1;
    e.image.height = 1;
    e.image.encoding = zemt::ImageEncoding::Rgba8;
    e.image.mips = 1;
    e.image.layers = 1;
    e.image.bytes = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
    e.use = use;
    e.has_mips = has_mips;
    e.alpha = alpha;
    e.alpha_mask = alpha_mask;
    return e;
}

std::vector<std::uint8_t> flags_of(std::size_t n) {
    std::vector<std::uint8_t> f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<std::uint8_t>(10 + i);
    return f;
}

}  // namespace

TEST(IrTexturesEncode, KindText) {
    struct Case {
        zemt::MaterialKind kind;
        const char* text;
    };
    zemt::MaterialKind a;  // sort 3, opaque, depth write
    a.alpha_test = zemt::AlphaTest::Ge128;
    zemt::MaterialKind b;
    b.sort = 12;
    b.blend = zemt::BlendMode::Additive;
    b.depth_write = false;
    b.two_sided = b.polygon_offset = b.env_map = b.no_mips = true;
    b.sky = true;  // not part of the text
    zemt::MaterialKind c;
    c.sort = 255;
    c.blend = zemt::BlendMode::Alpha;
    c.depth_write = false;
    c.alpha_test = zemt::AlphaTest::Lt128;
    zemt::MaterialKind d;
    d.sort = 0;
    d.blend = zemt::BlendMode::Multiply;
    d.alpha_test = zemt::AlphaTest::Gt0;
    const Case cases[] = {
        {a, "sort 3   opaque   depthwrite ge128"},
        {b, "sort 12  additive twosided offset envmap nomips"},
        {c, "sort 255 alpha    lt128"},
        {d, "sort 0   multiply depthwrite gt0"},
    };
    for (const Case& k : cases) EXPECT_EQ(zb::material_kind_text(k.kind), k.text);
}

TEST(IrTexturesEncode, MaterialMergeCases) {
    struct Case {
        const char* what;
        std::vector<Material> materials;
        std::size_t textures;
        std::vector<std::uint32_t> remap;
    };
    std::vector<Case> cases;
    {
        Material a = colour(0, "first");
        Material b = colour(0, "second");
        b.factors.values[3] = 0.25f;
        b.pbr.glow = 1;
        b.pbr.surface_light = 300.0f;
        b.falloff = zemt::MaterialFalloff{};
        cases.push_back({"name, factors, pbr and falloff take no part", {a, b}, 2, {0, 0}});
    }
    {
        Material a = colour(0);
        Material b = colour(0);
        b.kind.alpha_test = zemt::AlphaTest::Ge128;
        cases.push_back({"another alpha test keeps two apart", {a, b}, 1, {0, 1}});
    }
    {
        Material a = colour(0);
        a.kind.no_mips = true;
        Material b = colour(0);
        cases.push_back({"a colour texture some no_mips material names makes the other no_mips", {a, b}, 1, {0, 0}});
    }
    {
        Material a = colour(1);
        a.maps.detail = 0;
        a.kind.no_mips = true;
        Material b = colour(0);
        Material c = colour(0);
        c.kind.no_mips = true;  // the same after the replacement
        cases.push_back({"no_mips through any slot of another material", {a, b, c}, 2, {0, 1, 1}});
    }
    {
        Material a = colour(9);
        a.kind.no_mips = true;
        Material b = colour(9);
        cases.push_back({"a colour texture past the end is never no_mips", {a, b}, 2, {0, 0}});
    }
    {
        Material a = colour(0);
        Material b = colour(0);
        b.shading = zemt::Shading{};
        Material c = colour(0);
        c.shading = zemt::Shading{};
        cases.push_back({"shading absent on one side only", {a, b, c}, 1, {0, 1, 1}});
    }
    {
        Material a = colour(0);
        a.shading = zemt::Shading{};
        a.shading->rim_boost = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"a NaN never compares equal", {a, a}, 1, {0, 1}});
    }
    {
        Material a = colour(0);
        a.shading = zemt::Shading{};
        Material b = a;
        b.shading->phong_boost = 2.0f;
        Material c = b;
        c.name = "third";
        cases.push_back({"the walk finds the second of a key's list", {a, b, c}, 1, {0, 1, 1}});
    }
    {
        Material a = colour(0);
        a.water = zemt::Water{};
        Material b = a;
        b.water->refract_amount = -0.0f;  // equals 0.0
        Material c = a;
        c.water->scroll_b.y = 0.5f;
        cases.push_back({"water compared value by value", {a, b, c}, 1, {0, 0, 1}});
    }
    {
        Material a = colour(0);
        a.mask = zemt::MaterialMask{};
        Material b = a;
        b.mask->power = 2.0f;
        Material c = a;
        c.mask->invert_height = true;
        cases.push_back({"mask compared field by field", {a, b, c}, 1, {0, 1, 2}});
    }
    {
        Material a = colour(0);
        a.maps.normal = 1;
        Material b = colour(0);
        b.maps.orm = 1;
        Material c = colour(0);
        c.maps.normal = 1;
        cases.push_back({"maps are part of the key", {a, b, c}, 2, {0, 1, 0}});
    }
    for (const Case& c : cases) {
        const zb::TextureUses uses = zb::texture_uses(c.materials, c.textures);
        const auto flags = flags_of(c.materials.size());
        const zb::MergedMaterials m = zb::merge_materials(c.materials, flags, uses.no_mips);
        EXPECT_EQ(m.remap, c.remap) << c.what;
        const std::uint32_t distinct = c.remap.empty() ? 0 : *std::max_element(c.remap.begin(), c.remap.end()) + 1;
        ASSERT_EQ(m.materials.size(), distinct) << c.what;
        ASSERT_EQ(m.flags.size(), distinct) << c.what;
        // Each distinct material is the first input of its group, with its flag byte.
        for (std::uint32_t d = 0; d < distinct; ++d) {
            const auto first = static_cast<std::size_t>(std::find(c.remap.begin(), c.remap.end(), d) - c.remap.begin());
            EXPECT_EQ(m.materials[d].name, c.materials[first].name) << c.what;
            EXPECT_EQ(m.materials[d].pbr, c.materials[first].pbr) << c.what;
            EXPECT_EQ(m.materials[d].factors, c.materials[first].factors) << c.what;
            EXPECT_EQ(m.flags[d], flags[first]) << c.what;
        }
    }
}

TEST(IrTexturesEncode, MergedMaterialTakesTheReplacedNoMips) {
    Material a = colour(1);
    a.maps.normal = 0;
    a.kind.no_mips = true;
    Material b = colour(0);
    const Material in[] = {a, b};
    const zb::TextureUses uses = zb::texture_uses(in, 2);
    const auto m = zb::merge_materials(in, flags_of(2), uses.no_mips);
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_TRUE(m.materials[0].kind.no_mips);
    EXPECT_TRUE(m.materials[1].kind.no_mips);  // texture 0 is a no_mips material's normal map
}

TEST(IrTexturesEncode, TooFewMaterialFlagsIsAnInternalFault) {
    const Material in[] = {colour(0), colour(1)};
    const std::uint8_t one[] = {0};
    EXPECT_THROW(zb::merge_materials(in, one, {}), platform::Fault);
}

TEST(IrTexturesEncode, EncodesByUseAndCounts) {
    std::vector<zb::PendingTexture> textures = queued(5);
    Material a = colour(0, "a");
    a.maps.normal = 1;
    a.kind.alpha_test = zemt::AlphaTest::Ge128;
    Material a2 = a;
    a2.name = "a2";
    a2.factors.values[0] = 0.5f;
    Material b = colour(4, "b");
    b.maps.emissive = 2;
    b.kind.blend = zemt::BlendMode::Additive;
    b.kind.depth_write = false;
    b.pbr.glow = 3;
    Material c = colour(4, "c");
    c.kind.blend = zemt::BlendMode::Alpha;
    c.pbr.surface_light = 100.0f;
    const std::vector<Material> materials = {a, a2, b, c};

    zb::BakeStats stats("m");
    stats.textures_jpeg = 1;
    stats.slots["albedo"] = 2;
    stats.notes.push_back("earlier");
    Recorder progress;
    zb::Options options;
    auto r = zb::encode_textures(std::move(textures), materials, {7, 8, 9, 6}, options, stats, progress,
                                 zb::no_texture_reload);
    ASSERT_TRUE(r) << r.error().to_string();

    ASSERT_EQ(r->images.size(), 5u);
    const zemt::ImageEncoding want[] = {zemt::ImageEncoding::Bc7, zemt::ImageEncoding::Bc5, zemt::ImageEncoding::Bc7,
                                        zemt::ImageEncoding::Bc7, zemt::ImageEncoding::Bc7};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r->images[i].encoding, want[i]) << i;
        EXPECT_EQ(r->images[i].mips, 3) << i;  // 4, 2 and 1 texels a side
    }
    EXPECT_EQ(r->images[1].color, zemt::ColorSpace::Linear);
    EXPECT_EQ(r->images[0].color, zemt::ColorSpace::Srgb);
    ASSERT_EQ(r->texture_previews.size(), 5u);
    EXPECT_EQ(r->texture_previews[3], solid(4, 4, {120, 100, 200, 255}).pixels);

    ASSERT_EQ(r->materials.size(), 3u);
    EXPECT_EQ(r->materials[0].name, "a");
    EXPECT_EQ(r->materials[0].factors, a.factors);
    EXPECT_EQ(r->material_remap, (std::vector<std::uint32_t>{0, 0, 1, 2}));
    EXPECT_EQ(r->material_flags, (std::vector<std::uint8_t>{7, 9, 6}));

    EXPECT_EQ(stats.textures, 5u);
    EXPECT_EQ(stats.textures_block_compressed, 5u);
    EXPECT_EQ(stats.textures_as_found, 0u);
    EXPECT_EQ(stats.textures_jpeg, 1u);
    EXPECT_EQ(stats.textures_png, 0u);
    EXPECT_EQ(stats.textures_edge_filled, 0u);
    EXPECT_EQ(stats.texture_bytes, 240u);  // three 16-byte blocks per texture
    EXPECT_EQ(stats.slots, (std::map<std::string, std::uint64_t>{{"albedo", 5}, {"emissive", 1}, {"normal", 1}}));
    EXPECT_EQ(stats.materials, 3u);
    EXPECT_EQ(stats.emissive_materials, 2u);
    EXPECT_EQ(stats.glow_maps, 1u);
    EXPECT_EQ(stats.blended, 2u);
    EXPECT_EQ(stats.materials_blended_no_depth, 1u);
    EXPECT_EQ(stats.materials_by_kind,
              (std::map<std::string, std::uint64_t>{{"sort 3   additive", 1},
                                                    {"sort 3   alpha    depthwrite", 1},
                                                    {"sort 3   opaque   depthwrite ge128", 1}}));
    EXPECT_EQ(stats.notes, (std::vector<std::string>{"earlier"}));

    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, float>{"textures", 1.0f}));
    float last = 0.0f;
    for (const auto& [label, f] : progress.calls) {
        EXPECT_EQ(label, "textures");
        EXPECT_GE(f, last);
        EXPECT_LE(f, 1.0f);
        last = f;
    }
}

TEST(IrTexturesEncode, EdgeFilledAndPassedThroughTextures) {
    // A transparent albedo map with a hole next to covered texels, and a
    // stored BC7 image the albedo use takes as it is.
    zb::IrTexture holed = solid(4, 4, {200, 10, 10, 255});
    for (int i = 0; i < 4; ++i) holed.pixels.pixels[4 * i + 3] = 0;  // top row transparent black
    for (int i = 0; i < 4; ++i) holed.pixels.pixels[4 * i] = 0;
    zb::IrTexture stored = solid(4, 4, {9, 9, 9, 255});
    auto blocks = zb::encode_block_mips(stored.pixels, zb::TextureUse::Albedo, false, false);
    ASSERT_TRUE(blocks);
    stored.stored = zb::StoredBlocks{{blocks->bytes}, 4, 4, zemt::ImageEncoding::Bc7};
    Material m = colour(0);
    m.kind.alpha_test = zemt::AlphaTest::Gt0;
    std::vector<zb::IrTexture> list;
    list.push_back(std::move(holed));
    list.push_back(std::move(stored));
    zb::BakeStats stats;
    Recorder progress;
    auto r = zb::encode_textures(zb::pending_textures(std::move(list)), std::vector<Material>{m}, {0}, zb::Options{},
                                 stats, progress, zb::no_texture_reload);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(stats.textures_edge_filled, 1u);
    EXPECT_EQ(stats.textures_as_found, 1u);
    EXPECT_EQ(stats.textures_block_compressed, 1u);
    EXPECT_EQ(r->images[1].bytes, blocks->bytes);
}

TEST(IrTexturesEncode, EncodedSlotsAgainstTheFinalUses) {
    struct Case {
        const char* what;
        zb::EncodedTexture slot;
        std::vector<Material> materials;  // naming texture 3
        bool reload_answers;
        bool reencoded;
    };
    Material normal = colour(0);
    normal.maps.normal = 3;
    Material albedo_no_mips = colour(3);
    albedo_no_mips.kind.no_mips = true;
    Material albedo = colour(3);
    Material tested = colour(3);
    tested.kind.alpha_test = zemt::AlphaTest::Ge128;
    Material masked = colour(3);
    masked.mask = zemt::MaterialMask{};
    masked.mask->height = 1;
    const Case cases[] = {
        {"albedo made, normal wanted: reloaded", early(zb::TextureUse::Albedo, true), {normal}, true, true},
        {"no material names it: compared against albedo", early(zb::TextureUse::Albedo, true), {}, false, false},
        {"made with mips, none wanted: kept", early(zb::TextureUse::Albedo, true), {albedo_no_mips}, false, false},
        {"made without mips, mips wanted: reloaded", early(zb::TextureUse::Albedo, false), {albedo}, true, true},
        {"made without alpha, alpha wanted: reloaded", early(zb::TextureUse::Albedo, true), {tested}, true, true},
        {"made with alpha, alpha wanted: kept", early(zb::TextureUse::Albedo, true, true), {tested}, false, false},
        {"made with alpha, none wanted: kept", early(zb::TextureUse::Albedo, true, true), {albedo}, false, false},
        {"made without the mask: reloaded", early(zb::TextureUse::Albedo, true), {masked}, true, true},
    };
    for (const Case& c : cases) {
        std::vector<zb::PendingTexture> textures = queued(3);
        textures.emplace_back(std::in_place_index<1>, c.slot);
        std::vector<std::uint32_t> asked;
        const zb::TextureReload reload = [&](std::uint32_t i) -> std::optional<zb::IrTexture> {
            asked.push_back(i);
            return solid(4, 4, {1, 2, 3, 255});
        };
        zb::BakeStats stats;
        Recorder progress;
        auto r = zb::encode_textures(std::move(textures), c.materials, flags_of(c.materials.size()), zb::Options{},
                                     stats, progress, reload);
        ASSERT_TRUE(r) << c.what << ": " << r.error().to_string();
        ASSERT_EQ(r->images.size(), 4u);
        if (c.reencoded) {
            EXPECT_EQ(asked, (std::vector<std::uint32_t>{3})) << c.what;
            EXPECT_NE(r->images[3], c.slot.image) << c.what;
            EXPECT_EQ(stats.notes,
                      (std::vector<std::string>{"1 texture(s) re-encoded from source after a later material changed their use"}))
                << c.what;
        } else {
            EXPECT_TRUE(asked.empty()) << c.what;
            EXPECT_EQ(r->images[3], c.slot.image) << c.what;
            EXPECT_TRUE(stats.notes.empty()) << c.what;
            EXPECT_EQ(stats.textures_png, 1u) << c.what;  // the Rgba8 slot
        }
    }
}

TEST(IrTexturesEncode, ReencodedNormalMapIsBc5) {
    std::vector<zb::PendingTexture> textures;
    textures.emplace_back(std::in_place_index<1>, early(zb::TextureUse::Albedo, true));
    Material m = colour(5);
    m.maps.normal = 0;
    zb::BakeStats stats;
    Recorder progress;
    auto r = zb::encode_textures(std::move(textures), std::vector<Material>{m}, {0}, zb::Options{}, stats, progress,
                                 [](std::uint32_t) { return std::optional<zb::IrTexture>(solid(8, 8, {128, 128, 255, 255})); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->images[0].encoding, zemt::ImageEncoding::Bc5);
    EXPECT_EQ(stats.slots, (std::map<std::string, std::uint64_t>{{"normal", 1}}));
}

TEST(IrTexturesEncode, UnreloadableSlotFailsBeforeAnything) {
    std::vector<zb::PendingTexture> textures = queued(3);
    textures.emplace_back(std::in_place_index<1>, early(zb::TextureUse::Albedo, true));
    Material m = colour(0);
    m.maps.normal = 3;
    zb::BakeStats stats("x");
    stats.notes.push_back("kept");
    const zb::BakeStats before = stats;
    Recorder progress;
    std::atomic<int> fits{0};
    auto r = zb::encode_textures(
        std::move(textures), std::vector<Material>{m}, {0}, zb::Options{}, stats, progress, zb::no_texture_reload,
        [&](zb::IrTexture t, zb::TextureUse u, bool a, bool am, bool nm, const zb::Options& o) {
            ++fits;
            return zb::fit_texture_to_budget(std::move(t), u, a, am, nm, o);
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "texture 3 changed its use after it was encoded and cannot be decoded again");
    EXPECT_EQ(stats, before);
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(fits.load(), 0);
}

TEST(IrTexturesEncode, ThreeReencodesOneNote) {
    std::vector<zb::PendingTexture> textures;
    for (int i = 0; i < 4; ++i) textures.emplace_back(std::in_place_index<1>, early(zb::TextureUse::Albedo, true));
    Material m = colour(0);
    m.maps.normal = 1;
    m.maps.orm = 2;
    m.maps.specular = 3;
    zb::BakeStats stats;
    Recorder progress;
    auto r = zb::encode_textures(std::move(textures), std::vector<Material>{m}, {0}, zb::Options{}, stats, progress,
                                 [](std::uint32_t) { return std::optional<zb::IrTexture>(solid(4, 4, {5, 6, 7, 255})); });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(stats.notes,
              (std::vector<std::string>{"3 texture(s) re-encoded from source after a later material changed their use"}));
    EXPECT_EQ(r->images[0], early(zb::TextureUse::Albedo, true).image);
}

TEST(IrTexturesEncode, NoTextures) {
    zb::BakeStats stats;
    Recorder progress;
    auto r = zb::encode_textures({}, {}, {}, zb::Options{}, stats, progress, zb::no_texture_reload);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->images.empty());
    EXPECT_TRUE(r->texture_previews.empty());
    EXPECT_TRUE(r->materials.empty());
    ASSERT_FALSE(progress.calls.empty());
    for (std::size_t i = 0; i + 1 < progress.calls.size(); ++i)
        EXPECT_EQ(progress.calls[i], (std::pair<std::string, float>{"textures", 0.0f}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, float>{"textures", 1.0f}));
    EXPECT_EQ(stats.textures, 0u);
    EXPECT_EQ(stats.materials, 0u);
}

TEST(IrTexturesEncode, LowestFailingIndexWinsAfterEveryJobRan) {
    std::atomic<int> fits{0};
    const zb::TextureFit fit = [&](zb::IrTexture t, zb::TextureUse, bool, bool, bool, const zb::Options&)
        -> platform::Result<zb::EncodedTexture> {
        ++fits;
        const std::uint8_t tag = t.pixels.pixels[0];
        if (tag == 80) return platform::fail("bad 2");
        if (tag == 160) return platform::fail("bad 4");
        return early(zb::TextureUse::Albedo, true);
    };
    for (unsigned threads : {1u, 8u}) {
        fits = 0;
        zb::BakeStats stats;
        Recorder progress;
        std::optional<platform::Result<zb::EncodedTextures>> r;
        platform::pool::with_threads(threads, [&] {
            r.emplace(zb::encode_textures(queued(6), {}, {}, zb::Options{}, stats, progress, zb::no_texture_reload, fit));
        });
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().to_string(), "bad 2") << threads;
        EXPECT_EQ(fits.load(), 6) << threads;
        EXPECT_EQ(stats.textures, 0u);
        EXPECT_TRUE(stats.slots.empty());
    }
}

TEST(IrTexturesEncode, ThrowInAJobIsTheEncoderFault) {
    const zb::TextureFit fit = [](zb::IrTexture t, zb::TextureUse, bool, bool, bool,
                                  const zb::Options&) -> platform::Result<zb::EncodedTexture> {
        if (t.pixels.pixels[0] == 40) throw std::runtime_error("boom");
        return early(zb::TextureUse::Albedo, true);
    };
    zb::BakeStats stats;
    Recorder progress;
    try {
        (void)zb::encode_textures(queued(3), {}, {}, zb::Options{}, stats, progress, zb::no_texture_reload, fit);
        FAIL() << "no fault";
    } catch (const platform::Fault& f) {
        EXPECT_EQ(f.text(), "texture encoder: boom");
    }
}

TEST(IrTexturesEncode, OpenArenaImagesAlikeOnOneAndEightThreads) {
    const std::filesystem::path pk3 = "/usr/share/games/openarena/baseoa/pak1-maps.pk3";
    if (!std::filesystem::exists(pk3)) ZEMT_NEEDS_INSTALL(pk3.string() << " is absent (install openarena-081-maps)");
    auto archive = zb::open_zip(pk3);
    ASSERT_TRUE(archive) << archive.error().to_string();
    std::vector<std::string> keys;
    for (const auto& [key, e] : (*archive)->entries)
        if (key.ends_with(".tga") || key.ends_with(".jpg") || key.ends_with(".png")) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    ASSERT_FALSE(keys.empty());
    std::vector<zb::IrTexture> textures;
    std::vector<std::string> names;
    for (const auto& key : keys) {
        auto bytes = zb::pk3_read_entry(**archive, key);
        ASSERT_TRUE(bytes) << key;
        auto pixels = imgtest::decode_file(*bytes);
        if (!pixels) continue;
        zb::IrTexture t;
        t.pixels = std::move(*pixels);
        if (key.ends_with(".jpg")) t.stored = zb::StoredFile{std::vector<std::byte>(bytes->begin(), bytes->end()), zemt::ImageEncoding::Jpeg};
        textures.push_back(std::move(t));
        names.push_back(key);
    }
    ASSERT_GT(textures.size(), 10u);
    std::vector<zb::EncodedTextures> runs;
    for (unsigned threads : {1u, 8u}) {
        zb::BakeStats stats;
        Recorder progress;
        platform::pool::with_threads(threads, [&] {
            auto r = zb::encode_textures(zb::pending_textures(textures), {}, {}, zb::Options{}, stats, progress,
                                         zb::no_texture_reload);
            ASSERT_TRUE(r) << r.error().to_string();
            runs.push_back(std::move(*r));
        });
        EXPECT_EQ(stats.textures, textures.size());
        EXPECT_EQ(stats.textures_block_compressed, textures.size());
        EXPECT_EQ(stats.slots, (std::map<std::string, std::uint64_t>{{"albedo", textures.size()}}));
    }
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].images.size(), textures.size());
    for (std::size_t i = 0; i < textures.size(); ++i) {
        EXPECT_EQ(runs[0].images[i], runs[1].images[i]) << names[i];
        EXPECT_EQ(runs[0].texture_previews[i], runs[1].texture_previews[i]) << names[i];
        EXPECT_EQ(runs[0].images[i].encoding, zemt::ImageEncoding::Bc7);
    }
}
