// The Apex scene builder over the synthetic install: its stages in order,
// each opened with 0 and closed with 1, and the scene it puts together
// (models, instances, props, doors, glass, volumes, spawns, lighting, fog);
// unreadable textures noted eight at most, counted from nine on, and
// drawn with the magenta placeholder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "zemt-bake/apex/scene.hpp"
#include "zemt-bake/image/bcenc.hpp"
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

TEST(ApexScene, UnreadableTexturesNotedAndReplaced) {
    // Requests in material order: textures 0, 1, 2, 10, 4, 5, 6, 7, 8, 9.
    // With 8 or 9 unreadable the first eight failures are the same.
    const std::vector<std::uint64_t> noted = {0, 1, 2, 10, 4, 5, 6, 7};
    for (const std::size_t unreadable : {std::size_t{8}, std::size_t{9}}) {
        SCOPED_TRACE(unreadable);
        platform::testutil::TempDir dir;
        const std::filesystem::path paks = fixture::write_apex_install(dir.path(), unreadable);
        ApexVfs vfs(paks, fixture::kInstallMap, open_install_paks(paks), 256ull << 20);
        Options options;
        apply_preset(options, BakePreset::Fast);
        options.map = fixture::kInstallMap;
        BakeStats stats(options.map);
        RecordingProgress progress;
        std::atomic<std::size_t> magenta{0};
        const TextureFit fit = [&](IrTexture t, TextureUse use, bool alpha, bool mask, bool no_mips, const Options& o) {
            const RgbaImage& p = t.pixels;
            bool all = p.width == 4 && p.height == 4 && p.pixels.size() == 64;
            for (std::size_t i = 0; all && i < 64; i += 4)
                all = p.pixels[i] == 255 && p.pixels[i + 1] == 0 && p.pixels[i + 2] == 255 && p.pixels[i + 3] == 255;
            if (all) magenta.fetch_add(1);
            return fit_texture_to_budget(std::move(t), use, alpha, mask, no_mips, o);
        };
        auto scene = build_apex_scene(vfs, options, stats, progress, fit);
        ASSERT_TRUE(scene) << scene.error().to_string();
        std::vector<std::string> texture_notes;
        std::size_t count_notes = 0;
        for (const std::string& n : stats.notes) {
            if (n.starts_with("texture 0x")) texture_notes.push_back(n);
            if (n.ends_with("textures could not be read")) {
                EXPECT_EQ(n, "9 textures could not be read");
                ++count_notes;
            }
        }
        ASSERT_EQ(texture_notes.size(), 8u);
        for (std::size_t k = 0; k < 8; ++k) {
            const std::uint64_t t = noted[k];
            EXPECT_TRUE(texture_notes[k].starts_with(fmt::format("texture {:#018x}: texture texture/world/fixture/floor_{}_col: ",
                                                                 fixture::install_texture_guid(t), t)))
                << texture_notes[k];
        }
        EXPECT_EQ(count_notes, unreadable == 9 ? 1u : 0u);
        // The failed ones reach the encoder as the 4 x 4 opaque magenta.
        EXPECT_EQ(magenta.load(), unreadable);
    }
}

}  // namespace
}  // namespace zemt::bake::apex
