#pragma once
// A written level with at least one element of every kind the inspector
// shows, indexed by the view's own index_level.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::ui::testlevel {

inline Level every_kind_level() {
    Level l = view::testing::small_level();
    Image tex;
    tex.width = tex.height = 4;
    tex.encoding = ImageEncoding::Rgba8;
    tex.mips = tex.layers = 1;
    tex.bytes.assign(64, std::byte{200});
    l.textures = {tex};
    Material glass;
    glass.name = "glass";
    glass.kind.blend = BlendMode::Alpha;
    glass.water = Water{};
    l.geometry.materials.push_back(glass);
    Material hashes;
    hashes.name = "a##b ###c";  // a name from data: drawn whole, never an id
    l.geometry.materials.push_back(hashes);
    Batch b2 = l.geometry.batches[0];
    b2.material = 1;
    b2.breakable = 0;
    b2.door = 0;
    l.geometry.batches.push_back(b2);
    Sim& s = l.sim;
    // Colliders: planes (the box brushes), a mesh of 12 triangles, an instance.
    Collider mesh = s.colliders[0];
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.indices.assign(36, 0);
    mesh.shape = m;
    mesh.kind = ColliderKind::Mesh;
    mesh.mover = 0;
    mesh.gametypes = 26;
    mesh.material = 1;
    mesh.breakable = 0;
    mesh.door = 0;
    mesh.climb = 0;
    mesh.flags = collider_flag::ladder;
    mesh.source = 0;
    s.collider_sources = {"worldspawn brush 1"};
    CollisionModel cm;
    cm.name = "crate";
    cm.mesh = m;
    cm.hi = {1, 1, 1};
    s.collision_models = {cm};
    Collider inst = s.colliders[1];
    Instance in;
    in.model = 0;
    in.pos = {5, 6, 7};
    inst.shape = in;
    inst.kind = ColliderKind::Prop;
    s.colliders.push_back(mesh);
    s.colliders.push_back(inst);
    Breakable br;
    br.kind = BreakableKind::Wood;
    br.health = 50;
    br.lo = {0, 0, 0};
    br.hi = {8, 8, 8};
    br.door = 0;
    s.breakables = {br};
    Door d;
    d.kind = Slide{{0, 0, 1}, 96};
    d.speed = 100;
    d.wait = 2.5f;
    d.lo = {0, 0, 0};
    d.hi = {10.5f, 64.5f, 2};
    d.team = "red";
    s.doors = {d};
    Trigger push;
    push.kind = Push{{0, 400.4f, -0.2f}};
    push.lo = {-8, 0, -8};
    push.hi = {8, 16, 8};
    Trigger tele = push;
    tele.kind = Teleport{0};
    s.triggers = {push, tele};
    s.teleport_dests = {TeleportDest{{100, 0, 100}, 45}};
    s.spawns[0].gametypes = 26;
    HurtVolume hurt;
    hurt.name = "lava";
    hurt.kind = Damage{10, 0.5f};
    hurt.lo = {-32, -64, -32};
    hurt.hi = {32, -32, 32};
    s.hurt_volumes = {hurt};
    Mover mover;
    mover.hi = {1, 1, 1};
    s.movers = {mover};
    Ride ride;
    ride.kind = RideKind::Rope;
    ride.path = {{0, 10, 0}, {0, 100, 0}};
    ride.speed = 300;
    s.rides = {ride};
    Climb cl;
    cl.lo = {0, 0, 0};
    cl.hi = {16, 128, 16};
    cl.bottom = {8, 0, 8};
    cl.top = {8, 128, 8};
    s.climbs = {cl};
    Use use;
    use.kind = UseKind::Lever;
    use.lo = {0, 0, 0};
    use.hi = {4, 4, 4};
    use.reach = 64;
    use.targets = {UseTarget{TargetKind::Door, 0}};
    s.uses = {use};
    PunctualLight point;
    point.pos = {10.6f, -0.2f, 3.5f};
    point.color = {1, 0.5f, 0.25f};
    point.intensity = 2;
    point.radius = 300;
    point.falloff = Iw3{512};
    PunctualLight spot = point;
    spot.shape = SpotLight{{0, -1, 0}, 0.8f, 0.5f};
    spot.baked = true;
    l.lighting.punctual_lights = {point, spot};
    Probe probe;
    probe.pos = {1, 2, 3};
    probe.influence = {{-64, -64, -64}, {64, 64, 64}};
    probe.cubemap = 0;
    l.lighting.probes = {probe};
    Image cube;
    cube.width = cube.height = 1;
    cube.encoding = ImageEncoding::Rgba8;
    cube.mips = 1;
    cube.layers = 6;
    cube.bytes.assign(24, std::byte{1});
    l.cubemaps = {cube};
    PropModel pm;
    pm.name = "models/crate.md3";
    pm.hi = {1, 1, 1};
    l.props.models = {pm};
    Prop prop;
    prop.model = 0;
    prop.pos = {5, 6, 7};
    prop.entity = 0;
    l.props.props = {prop};
    Site site;
    site.name = "A";
    site.kind = SiteKind::Bombsite;
    site.lo = {0, 0, 0};
    site.hi = {64, 64, 64};
    site.team = "blue";
    l.sites = {site};
    BakedCamera cam;
    cam.name = "overview";
    cam.purpose = CameraPurpose::Overview;
    cam.pos = {0, 500, 0};
    cam.yaw = 90;
    cam.pitch = -45.25f;
    cam.fov_x = 90;
    l.cameras = {cam};
    return l;
}

// Writes the level into `dir` and indexes it.
inline std::shared_ptr<const view::LevelIndex> write_and_index(const std::filesystem::path& dir, const Level& l) {
    const auto path = dir / "every_kind.zemt";
    auto st = write_level_file(path, l);
    EXPECT_TRUE(st) << st.error().to_string();
    if (!st) return nullptr;
    auto file = LevelFile::open(path);
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return nullptr;
    auto ix = view::index_level(path, *file);
    EXPECT_TRUE(ix) << ix.error().to_string();
    if (!ix) return nullptr;
    return std::make_shared<const view::LevelIndex>(std::move(*ix));
}

}  // namespace zemt::app::ui::testlevel
