// The Apex scene builder over the synthetic install: its stages in order,
// each opened with 0 and closed with 1, and the scene it puts together
// (models, instances, props, doors, glass, volumes, spawns, lighting, fog).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zemt-bake/apex/scene.hpp"
#include "zemt-bake/tests/apex_support/install_fixtures.hpp"

namespace zemt::bake::apex {
namespace {

class RecordingProgress final : public StageProgress {
public:
    std::vector<std::pair<std::string, float>> calls;
    void report(std::string_view label, float fraction) override { calls.emplace_back(std::string(label), fraction); }
};

std::vector<Rpak> open_install_paks(const std::filesystem::path& paks) {
    std::vector<Rpak> out;
    for (const char* name : {"mp_rr_fixture.rpak", "mp_rr_fixture_client_perm.rpak", "mp_rr_fixture_client_temp.rpak"})
        out.push_back(open_rpak(paks / name, 256ull << 20).value());
    return out;
}

TEST(ApexScene, StagesInOrderAndTheScene) {
    platform::testutil::TempDir dir;
    const std::filesystem::path paks = fixture::write_apex_install(dir.path());
    ApexVfs vfs(paks, fixture::kInstallMap, open_install_paks(paks), 256ull << 20);
    Options options;
    apply_preset(options, BakePreset::Fast);
    options.map = fixture::kInstallMap;
    BakeStats stats(options.map);
    RecordingProgress progress;
    auto scene = build_apex_scene(vfs, options, stats, progress);
    ASSERT_TRUE(scene) << scene.error().to_string();

    // Each label opens with 0 and closes with 1; "textures" also carries the
    // texture stage's and the encoder's own reports.
    std::vector<std::string> labels;
    for (const auto& [label, fraction] : progress.calls) {
        if (!labels.empty() && labels.back() == label) continue;
        labels.push_back(label);
        EXPECT_EQ(fraction, 0.0f) << label;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"paks", "lumps", "materials", "entities", "models", "textures",
                                                "props", "lightmaps", "world", "brushes", "collision", "entities",
                                                "probes"}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, float>{"probes", 1.0f}));

    const IrScene& s = *scene;
    EXPECT_EQ(s.name, "mp_rr_fixture");
    ASSERT_EQ(s.models.size(), 3u);  // the world, the door, the pane
    EXPECT_EQ(s.models[0].faces.size(), 10u);
    EXPECT_FALSE(s.models[0].mesh_colliders.empty());
    ASSERT_EQ(s.instances.size(), 3u);
    EXPECT_EQ(s.instances[1].model, 1u);
    EXPECT_EQ(s.instances[1].links.door, 0u);
    EXPECT_EQ(s.instances[2].model, 2u);
    EXPECT_EQ(s.instances[2].links.breakable, 0u);
    EXPECT_EQ(s.doors.size(), 1u);
    EXPECT_EQ(s.doors[0].model, 1u);
    EXPECT_EQ(s.breakables.size(), 1u);
    EXPECT_EQ(s.breakables[0].model, 2u);
    EXPECT_EQ(s.props.size(), 31u);
    EXPECT_EQ(s.hurt_volumes.size(), 1u);
    EXPECT_EQ(s.hurt_volumes[0].name, "edge");
    EXPECT_EQ(s.spawns.size(), 4u);
    EXPECT_EQ(s.lightmap_pages.size(), 1u);
    ASSERT_TRUE(s.ambient_cube_grid);
    ASSERT_TRUE(s.sun);
    ASSERT_TRUE(s.sun_shadow_channel);
    EXPECT_EQ(*s.sun_shadow_channel, 0);
    ASSERT_TRUE(s.fog_start && s.fog_end && s.fog_max && s.fog);
    EXPECT_EQ(*s.fog_end, 7600.0f);
    EXPECT_EQ(s.fog_mode, std::uint8_t(FogMode::Gradient));
    EXPECT_EQ(s.sun_units, std::uint8_t(SunUnits::Source2));
    EXPECT_EQ(s.map_kind, MapKind::Apex);
    EXPECT_EQ(s.images.size(), s.texture_previews.size());
    EXPECT_FALSE(s.materials.empty());
    // The door found the floor: its faces take the floor's page.
    EXPECT_EQ(s.models[1].faces[0].lightmap_mode, kLightmapPage);
}

}  // namespace
}  // namespace zemt::bake::apex
