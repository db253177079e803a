// Texture uses from materials, the material comparisons and the texture
// encoder's queue.

#include <gtest/gtest.h>

#include <limits>

#include "zemt-bake/ir/ir_texture.hpp"

namespace zb = zemt::bake;
using zemt::Material;

namespace {

constexpr std::uint8_t N = zb::kNoTextureUse;

Material colour(std::uint32_t t) {
    Material m;
    m.texture = t;
    return m;
}

}  // namespace

TEST(IrTexture, UsesFromMaterials) {
    struct Case {
        const char* what;
        std::vector<Material> materials;
        std::size_t textures;
        zb::TextureUses expected;
    };
    std::vector<Case> cases;

    cases.push_back({"no materials", {}, 3, {{N, N, N}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
    cases.push_back({"no textures", {colour(0)}, 0, {}});
    {
        // Albedo-less texture count, paint alone, out-of-range colour.
        Material m = colour(7);
        m.maps.paint = 1;
        m.kind.no_mips = true;
        cases.push_back({"paint gives no use and no no_mips; a colour past the end is skipped",
                         {m}, 2, {{N, N}, {0, 0}, {0, 0}, {0, 0}}});
    }
    {
        Material a = colour(5);
        a.maps.normal = 0;
        a.maps.orm = 1;
        Material b = colour(5);
        b.maps.albedo_b = 0;  // overwrites the normal use
        b.maps.normal = 1;    // orm already decided
        cases.push_back({"colour slots win, the first material decides the rest",
                         {a, b}, 2, {{0, 2}, {0, 0}, {0, 0}, {0, 0}}});
    }
    {
        Material m = colour(3);
        m.maps.normal = 0;
        m.maps.specular = 0;  // step 2 before step 4
        m.maps.detail = 1;
        m.maps.emissive = 2;
        m.maps.normal_b = 4;
        m.maps.orm_b = 5;
        m.kind.no_mips = true;
        cases.push_back({"one material's step order; no_mips on every slot but paint",
                         {m}, 6, {{1, 5, 3, 0, 1, 2}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}});
    }
    {
        Material gt0 = colour(0);
        gt0.kind.alpha_test = zemt::AlphaTest::Gt0;
        Material blend = colour(1);
        blend.kind.blend = zemt::BlendMode::Alpha;
        Material add = colour(2);
        add.kind.blend = zemt::BlendMode::Additive;
        Material mul = colour(3);
        mul.kind.blend = zemt::BlendMode::Multiply;
        cases.push_back({"alpha from an alpha test or alpha blending only",
                         {gt0, blend, add, mul}, 4, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}}});
    }
    {
        Material dark = colour(0);
        dark.shading = zemt::Shading{};
        dark.shading->envmap_mask = 3;
        Material tinted = colour(1);
        tinted.shading = zemt::Shading{};
        tinted.shading->selfillum_tint = {0.0f, 0.5f, 0.0f};
        tinted.shading->envmap_mask = 0;
        Material colour_alpha = colour(2);
        colour_alpha.shading = zemt::Shading{};
        colour_alpha.shading->envmap_mask = 2;
        Material h1 = colour(3);
        h1.mask = zemt::MaterialMask{};
        h1.mask->height = 1;
        Material h2 = colour(4);
        h2.mask = zemt::MaterialMask{};
        h2.mask->height = 2;
        h2.maps.albedo_b = 5;
        Material h2_none = colour(6);
        h2_none.mask = zemt::MaterialMask{};
        h2_none.mask->height = 2;
        Material h0 = colour(7);
        h0.mask = zemt::MaterialMask{};
        cases.push_back({"alpha masks",
                         {dark, tinted, colour_alpha, h1, h2, h2_none, h0},
                         8,
                         {{0, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 0, 0, 0},
                          {0, 0, 0, 0, 0, 0, 0, 0},
                          {0, 1, 1, 1, 0, 1, 0, 0}}});
    }
    {
        Material a = colour(9);
        a.maps.normal = 0;
        Material b = colour(9);
        b.maps.orm = 0;
        cases.push_back({"normal first, orm later stays normal", {a, b}, 1, {{1}, {0}, {0}, {0}}});
    }
    for (const auto& c : cases) EXPECT_EQ(zb::texture_uses(c.materials, c.textures), c.expected) << c.what;
}

TEST(IrTexture, ShadingComparesFloatsAsFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    zemt::Shading base;
    struct Case {
        const char* what;
        zemt::Shading a, b;
        bool equal;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", base, base, true});
    {
        zemt::Shading a = base, b = base;
        a.rim_boost = 0.0f;
        b.rim_boost = -0.0f;
        cases.push_back({"0.0 equals -0.0", a, b, true});
    }
    {
        zemt::Shading a = base;
        a.envmap_scale = nan;
        cases.push_back({"NaN is not equal to itself", a, a, false});
        zemt::Shading b = base;
        b.envmap_scale = nan;
        cases.push_back({"two records with a NaN in one place", a, b, false});
    }
    {
        zemt::Shading a = base, b = base;
        a.selfillum_tint.z = 1.0f;
        cases.push_back({"a three-float field", a, b, false});
    }
    {
        zemt::Shading a = base, b = base;
        a.lightwarp = 3;
        cases.push_back({"lightwarp present against absent", a, b, false});
        b.lightwarp = 3;
        cases.push_back({"the same lightwarp", a, b, true});
    }
    {
        zemt::Shading a = base, b = base;
        a.detail_blend = 1;
        cases.push_back({"a byte", a, b, false});
    }
    {
        zemt::Shading a = base, b = base;
        a.anim = zemt::Anim{};
        b.anim = zemt::Anim{};
        a.anim->tcmods.push_back(zemt::TcMod{1, 0.5f, 0, 0, 0, zemt::Wave{0, 0, 1, 0, 0.0f}});
        b.anim->tcmods.push_back(zemt::TcMod{1, 0.5f, 0, 0, 0, zemt::Wave{0, 0, 1, 0, -0.0f}});
        cases.push_back({"equal animations with a signed zero in a wave", a, b, true});
        b.anim->tcmods[0].wave->freq = nan;
        cases.push_back({"a NaN wave frequency", a, b, false});
        b = a;
        b.anim->frames = {1};
        cases.push_back({"frames differ", a, b, false});
        b = a;
        b.anim->deform = zemt::Deform{};
        cases.push_back({"deform present against absent", a, b, false});
        a.anim->deform = zemt::Deform{};
        a.anim->deform->bulge.y = 2.0f;
        cases.push_back({"deform bulge differs", a, b, false});
        a.anim->deform->bulge.y = 0.0f;
        cases.push_back({"equal deforms", a, b, true});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(zb::shading_eq(c.a, c.b), c.equal) << c.what;
        // The landed record's defaulted comparison agrees.
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    }
}

TEST(IrTexture, MapsCompareSlotBySlot) {
    zemt::MaterialMaps a, b;
    EXPECT_TRUE(zb::maps_eq(a, b));
    a.orm_b = 0;
    EXPECT_FALSE(zb::maps_eq(a, b));
    b.orm_b = 0;
    EXPECT_TRUE(zb::maps_eq(a, b));
    b.paint = 4;
    EXPECT_FALSE(zb::maps_eq(a, b));
}

TEST(IrTexture, PendingQueuesInOrderAndDrainClosesTheGap) {
    std::vector<zb::IrTexture> list(5);
    for (std::uint32_t i = 0; i < 5; ++i) list[i].pixels.width = i + 1;
    auto drained = zb::pending_textures_drain(list, 1, 4);
    ASSERT_EQ(drained.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(zb::is_queued(drained[i]));
        EXPECT_EQ(std::get<zb::IrTexture>(drained[i]).pixels.width, i + 2);
    }
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pixels.width, 1u);
    EXPECT_EQ(list[1].pixels.width, 5u);
    EXPECT_TRUE(zb::pending_textures_drain(list, 5, 9).empty());
    EXPECT_EQ(list.size(), 2u);

    auto all = zb::pending_textures(std::move(list));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(std::get<zb::IrTexture>(all[1]).pixels.width, 5u);
    EXPECT_EQ(zb::texture_use_name(zb::TextureUse::Direction), "direction");
    EXPECT_EQ(zb::texture_use_name(static_cast<zb::TextureUse>(255)), "albedo");
}
