// Reading levels section by section from files laid out by hand: which entry
// is read, absent sections, version messages, the old collider flags, thin
// images with missing blobs, extension sections.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/geometry.hpp"
#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/lighting.hpp"
#include "zemt/codecs/props.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/textures.hpp"
#include "zemt/keying.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt {
namespace {

using leveltest::error_text;
using leveltest::minimal_level;
using platform::testutil::TempDir;
using testlevel::Section;

Bytes sim_bytes(const Sim& sim) { return codecs::encode_sim_section(sim); }
Bytes geometry_bytes() { return codecs::encode_geometry_section(minimal_level().geometry); }

// The sections every readable level needs, after `extra`.
std::vector<Section> base(std::vector<Section> extra = {}) {
    std::vector<Section> s = {{"sim", sim_bytes(minimal_level().sim), 8}, {"geometry", geometry_bytes(), 3}};
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

struct Written {
    TempDir dir;
    LevelFile file;
};

LevelFile open_written(const TempDir& dir, const std::vector<Section>& sections, const char* name = "l.zemt") {
    const auto path = dir.path() / name;
    testlevel::write_level(path, sections);
    auto f = LevelFile::open(path);
    EXPECT_TRUE(f) << error_text(f);
    return std::move(*f);
}

TEST(LevelRead, NameAndMetaComeFromTheSimSectionWithoutAReadableMeta) {
    TempDir dir;
    Level want = minimal_level();
    want.sim.meta.title.clear();  // the sim section does not carry these
    want.sim.meta.author = "from sim";
    std::vector<Section> s = base();
    s[0].contents = sim_bytes(want.sim);

    for (int variant = 0; variant < 2; ++variant) {
        std::vector<Section> sections = s;
        if (variant == 1)  // a meta section of a version not read is ignored like a missing one
            sections.push_back({"meta", codecs::encode_meta_section("other", LevelMeta{}), 1});
        LevelFile f = open_written(dir, sections);
        auto level = load_level(f);
        ASSERT_TRUE(level) << error_text(level);
        EXPECT_EQ(level->name(), want.sim.name);
        EXPECT_EQ(level->meta(), want.sim.meta);
        auto pair = read_meta_and_sim(f);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, want.sim.name);
        EXPECT_EQ(pair->second, want.sim.meta);
    }

    // A meta section of version 0 wins.
    LevelMeta meta;
    meta.title = "Titled";
    s.push_back({"meta", codecs::encode_meta_section("named", meta), 0});
    LevelFile f = open_written(dir, s);
    auto level = load_level(f);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->name(), "named");
    EXPECT_EQ(level->meta(), meta);
}

TEST(LevelRead, SimAndGeometryAreRequired) {
    TempDir dir;
    struct Case {
        std::vector<Section> sections;
        std::string message;
    };
    const Bytes sim = sim_bytes(minimal_level().sim);
    const std::vector<Case> cases = {
        {{{"sim", sim, 9}, {"geometry", geometry_bytes(), 3}},
         "`.zemt` sim section is v9, this build reads v0 or v1 or v2 or v3 or v4 or v5 or v6 or v7 or v8: re-bake the map"},
        {{{"sim", sim, 8}, {"geometry", geometry_bytes(), 4}},
         "`.zemt` geometry section is v4, this build reads v0 or v1 or v2 or v3: re-bake the map"},
        {{{"sim", sim, 8}}, "`.zemt` has no geometry section"},
        {{{"geometry", geometry_bytes(), 3}}, "`.zemt` has no sim section"},
        {{{"sim", Bytes(3, std::byte{0}), 8}, {"geometry", geometry_bytes(), 3}}, "`.zemt` sim section: "},
    };
    for (const Case& c : cases) {
        LevelFile f = open_written(dir, c.sections);
        const std::string got = error_text(load_level(f));
        EXPECT_EQ(got.substr(0, c.message.size()), c.message);
        if (c.message.back() != ' ') {
            EXPECT_EQ(got, c.message);
        }
    }
}

TEST(LevelRead, OldSimSectionsGetTheirColliderFlags) {
    namespace cf = collider_flag;
    struct Case {
        std::uint16_t version;
        std::uint32_t stored;
        std::uint32_t read;
    };
    const std::vector<Case> cases = {
        {6, cf::ladder, cf::ladder | cf::shootthrough | cf::projectilethrough},
        {7, cf::ladder, cf::ladder},
        {0, cf::ladder | cf::water, cf::ladder | cf::water | cf::shootthrough | cf::playerthrough | cf::projectilethrough},
        {6, cf::water, cf::water | cf::shootthrough | cf::playerthrough | cf::projectilethrough},
        {6, cf::sky, cf::sky},
        {8, cf::water, cf::water},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Sim sim = minimal_level().sim;
        sim.colliders[0].flags = c.stored;
        LevelFile f = open_written(dir, {{"sim", sim_bytes(sim), c.version}, {"geometry", geometry_bytes(), 3}});
        auto back = read_sim_section(f);
        ASSERT_TRUE(back) << error_text(back);
        EXPECT_EQ(back->colliders[0].flags, c.read) << "v" << c.version << " flags " << c.stored;
    }
}

TEST(LevelRead, OptionalSectionsOfOtherVersionsAreAbsent) {
    TempDir dir;
    BakedCamera cam;
    cam.name = "c";
    const Bytes cams = codecs::encode_cameras_section(std::vector<BakedCamera>{cam});
    const std::vector<Image> images = {leveltest::bc1(1)};
    const Bytes list = codecs::encode_cubemaps_section(images);

    // Cameras of version 1 and textures of version 2 are absent.
    LevelFile f = open_written(dir, base({{"cameras", cams, 1}, {"textures", list, 2}}));
    auto level = load_level(f);
    ASSERT_TRUE(level) << error_text(level);
    EXPECT_TRUE(level->cameras.empty());
    EXPECT_TRUE(level->textures.empty());  // textures of version 2

    // Version-0 textures carry their bytes.
    LevelFile g = open_written(dir, base({{"textures", list, 0}, {"cameras", cams, 0}}), "g.zemt");
    level = load_level(g);
    ASSERT_TRUE(level) << error_text(level);
    EXPECT_EQ(level->textures, images);
    ASSERT_EQ(level->cameras.size(), 1u);

    // A decoder's refusal names the section.
    LevelFile h = open_written(dir, base({{"cameras", Bytes(3, std::byte{1}), 0}}), "h.zemt");
    const std::string msg = error_text(load_level(h));
    EXPECT_EQ(msg.rfind("`.zemt` cameras section: ", 0), 0u) << msg;
}

// The texture and sky blobs are read while the sections decode; a level with
// faults in several places still reports the first in the plain order:
// textures, skies, then the sections.
TEST(LevelRead, TheFirstFaultInTextureSkySectionOrderIsTheOneReported) {
    TempDir dir;
    const Bytes bad(3, std::byte{1});
    const Section bad_sim{"sim", bad, 8};
    const Section bad_textures{"textures", bad, 0};
    const Section bad_skies{"skies", bad, 0};
    const Section bad_cameras{"cameras", bad, 0};
    struct Case {
        std::vector<Section> sections;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {{bad_sim, {"geometry", geometry_bytes(), 3}, bad_textures, bad_skies}, "`.zemt` textures section: "},
        {{bad_sim, {"geometry", geometry_bytes(), 3}, bad_skies}, "`.zemt` skies section: "},
        {base({bad_cameras, bad_skies}), "`.zemt` skies section: "},
        {{bad_sim, {"geometry", geometry_bytes(), 3}}, "`.zemt` sim section: "},
        {base({bad_cameras}), "`.zemt` cameras section: "},
    };
    for (unsigned threads : {1u, 4u}) {
        platform::pool::with_threads(threads, [&] {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                LevelFile f = open_written(dir, cases[i].sections);
                const std::string msg = error_text(load_level(f));
                EXPECT_EQ(msg.rfind(cases[i].starts, 0), 0u) << "case " << i << ", " << threads << " threads: " << msg;
            }
        });
    }
}

TEST(LevelRead, LightingProfilesAndProps) {
    TempDir dir;
    Lighting with_lights;
    with_lights.lights.push_back(Light{});
    Lighting two = with_lights;
    LightingProfile a = default_lighting_profile(), b = default_lighting_profile();
    a.name = "a";
    b.name = "b";
    two.profiles = {a, b};
    struct Case {
        const char* what;
        std::vector<Section> sections;
        std::vector<std::string> profiles;
    };
    const std::vector<Case> cases = {
        {"missing", {}, {"map"}},
        {"version 3", {{"lighting", codecs::encode_lighting_section(two), 3}}, {"map"}},
        {"lights and no profile", {{"lighting", codecs::encode_lighting_section(with_lights), 2}}, {"map"}},
        {"two profiles", {{"lighting", codecs::encode_lighting_section(two), 2}}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        LevelFile f = open_written(dir, base(c.sections));
        auto level = load_level(f);
        ASSERT_TRUE(level) << c.what << ": " << error_text(level);
        std::vector<std::string> names;
        for (const LightingProfile& p : level->lighting.profiles) names.push_back(p.name);
        EXPECT_EQ(names, c.profiles) << c.what;
        if (c.profiles.size() == 1) {
            EXPECT_EQ(level->lighting.profiles[0], default_lighting_profile());
        }
    }
    // The section reader itself adds no profile.
    LevelFile f = open_written(dir, base());
    auto lighting = read_lighting_section(f);
    ASSERT_TRUE(lighting);
    EXPECT_TRUE(lighting->profiles.empty());

    // Props of version 4 load as empty props.
    Props props = leveltest::full_level().props;
    const Bytes stored = codecs::encode_props_section(props);
    LevelFile g = open_written(dir, base({{"props", stored, 4}}), "g.zemt");
    auto level = load_level(g);
    ASSERT_TRUE(level) << error_text(level);
    EXPECT_EQ(level->props, Props{});
    LevelFile h = open_written(dir, base({{"props", stored, 3}}), "h.zemt");
    level = load_level(h);
    ASSERT_TRUE(level) << error_text(level);
    EXPECT_EQ(level->props, props);
}

TEST(LevelRead, ThinTexturesWithMissingBlobs) {
    TempDir dir;
    std::vector<Image> images = {leveltest::bc1(1), leveltest::bc1(2), leveltest::bc1(1)};
    std::vector<KeyedImage> keyed;
    for (const Image& i : images) keyed.push_back(key_image(i));
    LevelFile f = open_written(dir, base({{"textures", codecs::encode_textures_section(keyed), 1}}));
    EXPECT_TRUE(level_is_thin(f));

    auto level = load_level(f);
    ASSERT_TRUE(level) << error_text(level);
    ASSERT_EQ(level->textures.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(level->textures[i].bytes.empty());
        EXPECT_EQ(level->textures[i].width, 4u);
        EXPECT_EQ(level->textures[i].encoding, ImageEncoding::Bc1);
    }
    EXPECT_EQ(error_text(read_textures(f, false)),
              "`.zemt` textures section needs 2 blobs (16 B) that neither its zemt.assets nor any blob file at hand "
              "holds");
    EXPECT_EQ(error_text(load_level_except_textures(f, {})), "<ok>");

    // Such a level cannot be written again as if its images were empty.
    EXPECT_EQ(error_text(write_level_file(dir.path() / "again.zemt", *level)),
              "texture 0 holds 0 B where its 4x4 BC1 image with 1 mips and 1 layers needs 8 B");
}

TEST(LevelRead, ExtensionSectionsInTableOrder) {
    TempDir dir;
    const Bytes shots = leveltest::pattern(30, 1), other = leveltest::pattern(20, 2);
    LevelFile f = open_written(dir, base({{"zemt.shots", shots, 2, false},
                                          {"zemt.packs", leveltest::pattern(5, 3), 0, false},
                                          {"other.thing", other, 7, true}}));
    auto level = load_level(f);
    ASSERT_TRUE(level) << error_text(level);
    ASSERT_EQ(level->extensions.size(), 2u);
    EXPECT_EQ(level->extensions[0], (ExtensionSection{"zemt.shots", shots, 2, false}));
    EXPECT_EQ(level->extensions[1], (ExtensionSection{"other.thing", other, 7, true}));
    EXPECT_TRUE(has_extension_section(f, "zemt.packs"));
    EXPECT_FALSE(has_extension_section(f, "sim"));
    EXPECT_FALSE(has_extension_section(f, "zemt.pack"));
    EXPECT_FALSE(level_is_thin(f));
    auto x = read_extension_section(f, "other.thing");
    ASSERT_TRUE(x && *x);
    EXPECT_EQ(**x, other);

    // Written again, they survive unchanged (the packs section is not carried).
    const auto again = dir.path() / "again.zemt";
    ASSERT_TRUE(write_level_file(again, *level));
    auto g = LevelFile::open(again);
    ASSERT_TRUE(g);
    EXPECT_FALSE(has_extension_section(*g, "zemt.packs"));
    auto back = load_level(*g);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->extensions.size(), 2u);
    EXPECT_EQ(back->extensions[0], level->extensions[1]);  // "zemt.shots" is written last
    EXPECT_EQ(back->extensions[1], level->extensions[0]);
    EXPECT_EQ(g->entries().back().tag_str(), "zemt.shots");
}

TEST(LevelRead, ShotsSection) {
    TempDir dir;
    LevelFile none = open_written(dir, base());
    auto empty = read_shots_section(none);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    Shot shot;
    shot.name = "thumb";
    shot.image = leveltest::png(1);
    const std::vector<Shot> shots = {shot};
    LevelFile f = open_written(dir, base({{"zemt.shots", codecs::encode_shots_section(shots), 0, false}}), "f.zemt");
    auto back = read_shots_section(f);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(*back, shots);

    // A damaged section is refused with the decoder's own words only.
    LevelFile g = open_written(dir, base({{"zemt.shots", Bytes(3, std::byte{7}), 0, false}}), "g.zemt");
    auto bad = read_shots_section(g);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string().find("`.zemt`"), std::string::npos) << bad.error().to_string();
}

TEST(LevelRead, ThinnessFromTheFirstEntries) {
    TempDir dir;
    const Bytes list = codecs::encode_cubemaps_section(std::vector<Image>{});
    const Bytes keyed = codecs::encode_textures_section(std::vector<KeyedImage>{});
    struct Case {
        std::vector<Section> sections;
        bool thin;
    };
    const std::vector<Case> cases = {
        {{{"textures", keyed, 1}, {"skies", list, 0}}, true},
        {{{"textures", list, 0}, {"skies", list, 0}, {"zemt.blobs", Bytes(4, std::byte{0}), 0, false}}, true},
        {{{"textures", list, 0}, {"skies", list, 0}}, false},
        {{{"skies", keyed, 1}}, true},
    };
    for (const Case& c : cases) {
        LevelFile f = open_written(dir, base(c.sections));
        EXPECT_EQ(level_is_thin(f), c.thin);
    }
}

}  // namespace
}  // namespace zemt
