// The section catalogue and which core sections a level gets.

#include <gtest/gtest.h>

#include "zemt/level/level.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace zemt {
namespace {

std::vector<std::string> tags(const Level& level) {
    std::vector<std::string> out;
    for (const CoreSectionItem& i : core_sections(level)) out.push_back(section_tag_str(i.tag));
    return out;
}

TEST(LevelModel, AMinimalLevelGetsMetaSimAndGeometry) {
    const std::vector<CoreSectionItem> items = core_sections(Level{});
    ASSERT_EQ(items.size(), 3u);
    const std::pair<const char*, std::uint16_t> want[] = {{"meta", 0}, {"sim", 8}, {"geometry", 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(section_tag_str(items[i].tag), want[i].first);
        EXPECT_EQ(items[i].version, want[i].second);
        EXPECT_EQ(items[i].flags, 1);
    }
    // The cursor stays at its end.
    CoreSectionCursor c{nullptr, kAllSectionKinds, 0};
    Level l;
    c.level = &l;
    while (next_core_section(c)) {
    }
    EXPECT_FALSE(next_core_section(c));
}

TEST(LevelModel, WhatCountsAsContent) {
    struct Case {
        const char* what;
        void (*fill)(Level&);
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"variant groups alone", [](Level& l) { l.variants.groups.push_back({}); }, {"meta", "sim", "geometry"}},
        {"a variant", [](Level& l) { l.variants.variants.push_back({}); }, {"meta", "variants", "sim", "geometry"}},
        {"acoustic edges and rooms alone",
         [](Level& l) {
             l.acoustics.edges.push_back({});
             l.acoustics.rooms.push_back({});
         },
         {"meta", "sim", "geometry"}},
        {"an acoustic probe", [](Level& l) { l.acoustics.probes.push_back({}); }, {"meta", "sim", "geometry", "acoustics"}},
        {"one light style", [](Level& l) { l.lighting.light_styles.push_back("m"); },
         {"meta", "sim", "geometry", "lighting"}},
        {"a light grid alone", [](Level& l) { l.lighting.light_grid = LightGrid{}; },
         {"meta", "sim", "geometry", "lighting"}},
        {"prop vertices and indices alone",
         [](Level& l) {
             l.props.vertices.resize(1);
             l.props.indices.push_back(0);
         },
         {"meta", "sim", "geometry"}},
        {"placed props without models", [](Level& l) { l.props.props.push_back({}); },
         {"meta", "sim", "geometry", "props"}},
        {"a minimap", [](Level& l) { l.minimap = Minimap{}; }, {"meta", "sim", "geometry", "minimap"}},
        {"a site and a camera",
         [](Level& l) {
             l.sites.push_back({});
             l.cameras.push_back({});
         },
         {"meta", "sim", "geometry", "cameras", "sites"}},
        {"a texture and a sky",
         [](Level& l) {
             l.skies.push_back({});
             l.textures.push_back({});
         },
         {"meta", "sim", "geometry", "textures", "skies"}},
    };
    for (const Case& c : cases) {
        Level l;
        c.fill(l);
        EXPECT_EQ(tags(l), c.want) << c.what;
    }
    Level all = leveltest::full_level();
    EXPECT_EQ(tags(all), (std::vector<std::string>{"meta", "variants", "sim", "geometry", "textures", "lightmaps",
                                                   "skies", "minimap", "lighting", "entities", "cubemaps",
                                                   "acoustics", "props", "cameras", "sites"}));
}

TEST(LevelModel, CatalogueVersions) {
    EXPECT_EQ(section_versions_text(SectionKind::Sim), "0 or v1 or v2 or v3 or v4 or v5 or v6 or v7 or v8");
    EXPECT_EQ(section_versions_text(SectionKind::Meta), "0");
    for (SectionKind k : kAllSectionKinds) {
        const SectionKindInfo& info = section_kind_info(k);
        // The version written is the highest version read.
        EXPECT_EQ(info.written, info.read.back()) << info.tag;
        EXPECT_TRUE(section_version_read(k, info.written));
        EXPECT_FALSE(section_version_read(k, static_cast<std::uint16_t>(info.written + 1)));
    }
    EXPECT_EQ(section_tag_str(*make_section_tag("abcdefghijklm.op")), "abcdefghijklm.op");
}

}  // namespace
}  // namespace zemt
