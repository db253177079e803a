// Cross-reference checks: one broken reference per row, with its message,
// and a verified load that finds a flipped blob byte.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "zemt/checks.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace zemt {
namespace {

using namespace blobstest;

// Every list the checks read holds one valid item.
Level base_level() {
    Level l = leveltest::minimal_level();  // 3 vertices, 3 indices, 1 collider
    leveltest::add_one_batch(l);            // 1 material, 1 batch
    l.sim.breakables.resize(1);
    l.sim.doors.resize(1);
    l.sim.movers.resize(1);
    l.sim.rides.resize(1);
    l.sim.rides[0].path.resize(2);
    l.sim.triggers.resize(1);
    l.sim.teleport_dests.resize(1);
    l.sim.uses.resize(1);
    l.sites.resize(1);
    l.lighting.profiles.resize(1);
    l.lighting.probes.resize(1);
    l.cubemaps.resize(1);
    l.props.models.resize(1);
    l.props.models[0].meshes.push_back(PropMesh{0, 0, 3});
    l.props.vertices.resize(3);
    l.props.indices = {0, 1, 2};
    l.props.props.resize(1);
    return l;
}

struct Case {
    const char* name;
    std::function<void(Level&)> edit;
    const char* message;
};

TEST(BlobsChecks, EveryRowHasItsMessage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"material texture", [](Level& l) { l.geometry.materials[0].texture = 2; }, "material 0 wants texture 2 of 2"},
        {"material map", [](Level& l) { l.geometry.materials[0].maps.orm_b = 9; }, "material 0 wants texture 9 of 2"},
        {"material glow", [](Level& l) { l.geometry.materials[0].pbr.glow = 2; }, "material 0 wants texture 2 of 2"},
        {"lightwarp", [](Level& l) { l.geometry.materials[0].shading = Shading{}; l.geometry.materials[0].shading->lightwarp = 5; },
         "material 0 wants texture 5 of 2"},
        {"batch material", [](Level& l) { l.geometry.batches[0].material = 1; }, "batch 0 wants material 1 of 1"},
        {"batch draw", [](Level& l) { l.geometry.batches[0].first_index = 1; }, "batch 0 draws indices 1..4 of 3"},
        {"batch fog", [](Level& l) { l.geometry.batches[0].fog = 0; }, "batch 0 wants fog volume 0 of 0"},
        {"index", [](Level& l) { l.geometry.indices[2] = 3; }, "an index reaches vertex 3 of 3"},
        {"collider source", [](Level& l) { l.sim.colliders[0].source = 0; }, "collider 0 wants collider source 0 of 0"},
        {"collider climb", [](Level& l) { l.sim.colliders[0].climb = 1; }, "collider 0 wants climb 1 of 0"},
        {"hull", [](Level& l) { l.sim.colliders[0].shape = Hull{{{}, {}, {}}, {0, 1, 2, 0, 1}, {3, 3}}; },
         "collider 0 is a hull whose faces do not add up"},
        {"mesh", [](Level& l) { l.sim.colliders[0].shape = Mesh{{{}, {}}, {0, 1, 0, 1}}; },
         "collider 0 is a mesh whose indices do not add up"},
        {"instance model", [](Level& l) { l.sim.colliders[0].shape = Instance{}; },
         "collider 0 wants collision model 0 of 0"},
        {"instance scale", [](Level& l) {
             l.sim.collision_models.resize(1);
             Instance in;
             in.scale3 = {1, 1, 0};
             l.sim.colliders[0].shape = in;
         }, "collider 0 is placed at a scale of [1, 1, 0]"},
        {"collision model", [](Level& l) { l.sim.collision_models.resize(1); l.sim.collision_models[0].mesh.indices = {0, 0, 0}; },
         "collision model 0 has indices that do not add up"},
        {"breakable site", [](Level& l) { l.sim.breakables[0].site = 1; }, "breakable 0 wants site 1 of 1"},
        {"stage collider", [](Level& l) { l.sim.breakables[0].stages.push_back(BreakableStage{0, {0}, {1}}); },
         "breakable 0 wants collider 1 of 1"},
        {"minimap", [](Level& l) { l.minimap = Minimap{}; l.minimap->overlays.push_back(MinimapOverlay{}); l.minimap->overlays[0].sites = {0, 1}; },
         "minimap overlay 0 wants site 1 of 1"},
        {"mover prop", [](Level& l) { l.sim.movers[0].props = {1}; }, "mover 0 wants prop 1 of 1"},
        {"ride mount", [](Level& l) { l.sim.rides[0].mounts = {2}; }, "ride 0 wants path point 2 of 2"},
        {"use trigger", [](Level& l) { l.sim.uses[0].targets = {UseTarget{TargetKind::Trigger, 1}}; },
         "use 0 wants target 1 of 1"},
        {"teleport", [](Level& l) { l.sim.triggers[0].kind = Teleport{1}; }, "trigger 0 wants teleport 1 of 1"},
        {"profile lut", [](Level& l) { l.lighting.profiles[0].post = PostProcess{}; l.lighting.profiles[0].post->lut = 2; },
         "profile 0 wants texture 2 of 2"},
        {"profile sky", [](Level& l) { l.lighting.profiles[0].sky = 0; }, "profile 0 wants sky 0 of 0"},
        {"probe", [](Level& l) { l.lighting.probes[0].cubemap = 1; }, "probe 0 wants cubemap 1 of 1"},
        {"prop index", [](Level& l) { l.props.indices[0] = 7; }, "a prop index reaches vertex 7 of 3"},
        {"prop mesh material", [](Level& l) { l.props.models[0].meshes[0].material = 1; }, "prop model 0 wants material 1 of 1"},
        {"prop mesh draw", [](Level& l) { l.props.models[0].meshes[0].index_count = 4; }, "prop model 0 draws indices 0..4 of 3"},
        {"prop hull", [](Level& l) { l.props.models[0].hulls.push_back(Hull{{}, {0}, {1}}); },
         "prop model 0 has a hull whose faces do not add up"},
        {"prop lod", [](Level& l) { l.props.models[0].lods.push_back(PropLod{1, 1, 0}); },
         "prop model 0 lod 0 draws meshes 1..2 of 1"},
        {"prop model", [](Level& l) { l.props.props[0].model = 1; }, "prop 0 wants prop model 1 of 1"},
        {"prop rotation", [](Level& l) { l.props.props[0].rot = Quat{0, 0, 0, 0}; }, "prop 0 has a rotation of length 0"},
        {"prop rotation nan", [nan](Level& l) { l.props.props[0].rot.x = nan; }, "prop 0 has a rotation of length nan"},
        {"prop scale", [](Level& l) { l.props.props[0].scale3 = {-1, 1, 1}; }, "prop 0 is placed at a scale of [-1, 1, 1]"},
    };
    ASSERT_TRUE(check_level_references(base_level(), 2));
    ASSERT_TRUE(check_level_references(Level{}, 0));  // all lists empty
    for (const Case& c : cases) {
        Level l = base_level();
        c.edit(l);
        EXPECT_EQ(error_text(check_level_references(l, 2)), c.message) << c.name;
    }
}

TEST(BlobsChecks, EdgesThatPass) {
    Level l = base_level();
    l.sim.colliders[0].shape = Hull{{{}, {}, {}}, {0, 1, 2, 0, 2, 1}, {3, 3}};
    Instance in;
    in.scale3 = {1, 1, std::numeric_limits<float>::denorm_min()};
    l.sim.collision_models.resize(1);
    l.sim.colliders.push_back(Collider{});
    l.sim.colliders[1].shape = in;
    l.geometry.batches[0].first_index = 0;
    l.geometry.batches[0].index_count = 3;  // ends exactly at the last index
    l.sim.uses[0].targets = {UseTarget{TargetKind::Trigger, 0}};
    EXPECT_TRUE(check_level_references(l, 2)) << error_text(check_level_references(l, 2));
}

TEST(BlobsChecks, VerifiedLoadReadsEveryBlobAndFindsAFlippedByte) {
    NoVuskDirs no_env;
    TempDir dir;
    Level level = image_level();
    const Bytes mesh = leveltest::pattern(64, 11);
    level.blobs.push_back(ListedBlob{mesh, blob_key_of(mesh), mesh.size(), kBlobKindMesh});
    write_thin_level(dir.path(), level, dir.path() / "shared.vusk");

    auto f = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(f);
    auto v = load_and_verify_level(*f);
    ASSERT_TRUE(v) << error_text(v);
    EXPECT_EQ(v->textures, level.textures);
    ASSERT_EQ(v->blobs.size(), 1u);
    EXPECT_EQ(v->blobs[0].bytes, mesh);

    // Flip one byte of the listed blob in the store.
    const BlobKey key = blob_key_of(mesh);
    std::uint64_t at = 0;
    {
        auto store = vusk::open_store_file(dir.path() / "shared.vusk");
        ASSERT_TRUE(store);
        at = (*store)->entries()[*(*store)->find(key)].offset;
    }
    Bytes file = platform::read_file(dir.path() / "shared.vusk", 1 << 20).value();
    file[at] ^= std::byte{1};
    write_bytes(dir.path() / "shared.vusk", file);
    auto g = open_level_with_stores(dir.path() / "level.zemt");
    ASSERT_TRUE(g);
    EXPECT_EQ(error_text(load_and_verify_level(*g)), fmt::format("blob {} does not match its key", blob_key_hex(key)));
}

}  // namespace
}  // namespace zemt
