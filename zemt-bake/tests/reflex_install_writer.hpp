#pragma once
// The synthetic Reflex install of the tests and benchmarks: base/ with two
// .pak archives (materials, a DDS texture, a texture set, an effect and its mesh), maps/
// with a deathmatch map and a capture-the-flag map, and a numbered workshop
// folder with a third map.
//
// dm1: a WorldSpawn (title, owner, noon sky, fog) with a floor, a wall of a
// texture-set texture, a lava pool, a clip brush and an editor volume; two
// team spawns and a free one, a rocket launcher, two point lights, a
// teleporter to Exit1, a jump pad to a target 64 units up, a trigger volume
// and an Effect; dm1.light beside it, a grid of 2 x 2 x 2 lit cells and one
// reflection probe. ctf1: a floor, the two flags and two spawns.

#include <filesystem>
#include <string>
#include <vector>

#include "zemt-bake/tests/reflex_maps.hpp"

namespace reflextest {

inline std::vector<std::string> synthetic_maps() { return {"ctf1", "dm1", "ws1"}; }


inline std::string synthetic_dm1() {
    MapWriter w;
    w.version(8).global().entity("WorldSpawn");
    w.prop("String256", "title", "Synthetic Deathmatch");
    w.prop("String256", "ownerString", "zemt tests");
    w.prop("Float", "sky.timeofday", "12");
    w.prop("ColourXRGB32", "fogColor", "ff808080");
    w.prop("Float", "fogDistanceEnd", "2048");
    w.box(-512, -16, -512, 512, 0, 512, "base/wall");
    w.box(-512, 0, -520, 512, 256, -512, "base/rock");
    w.box(256, -64, 256, 384, -16, 384, "base/liquids/lava");
    w.box(-256, 0, 0, -240, 128, 16, "internal/editor/textures/editor_clip");
    w.box(0, 0, 100, 16, 16, 116, "internal/editor/textures/editor_volume_marker");
    w.entity("PlayerSpawn").vec("position", -100, 0, -100).prop("Bool8", "teamA", "1");
    w.entity("PlayerSpawn").vec("position", 100, 0, 100).vec("angles", 90, 0, 0).prop("Bool8", "teamB", "1");
    w.entity("PlayerSpawn").vec("position", 0, 0, 200);
    w.entity("Pickup").vec("position", 50, 0, 0).prop("UInt8", "pickupType", "4");
    w.entity("PointLight").vec("position", 0, 128, 0).prop("ColourXRGB32", "color", "ffffc080")
        .prop("Float", "intensity", "2").prop("Float", "nearAttenuation", "16").prop("Float", "farAttenuation", "512");
    w.entity("PointLight").vec("position", 200, 64, 0);
    w.entity("Target").vec("position", 300, 0, -300).prop("String32", "name", "Exit1");
    w.entity("Target").vec("position", -300, 64, 300).prop("String32", "name", "pad_top");
    w.entity("Teleporter").prop("String32", "target", "exit1");
    w.box(-32, 0, -32, 32, 8, 32, "base/wall");
    w.entity("JumpPad").prop("String32", "target", "pad_top");
    w.box(-316, 0, 284, -284, 0.5f, 316, "base/wall");
    w.entity("TriggerVolume");
    w.box(-64, 0, -64, 64, 64, 0, "internal/editor/textures/editor_trigger");
    w.entity("Effect").vec("position", 0, 0, -200).prop("String256", "effectName", "models/crate");
    return w.text();
}

inline std::string synthetic_ctf1() {
    MapWriter w;
    w.version(8).global().entity("WorldSpawn");
    w.box(-1024, -16, -256, 1024, 0, 256, "base/wall");
    w.entity("Pickup").vec("position", -900, 0, 0).prop("UInt8", "pickupType", "70");
    w.entity("Pickup").vec("position", 900, 0, 0).prop("Float", "pickupType", "71.5");
    w.entity("PlayerSpawn").vec("position", -800, 0, 0).prop("Bool8", "teamA", "1");
    w.entity("PlayerSpawn").vec("position", 800, 0, 0).prop("Bool8", "teamB", "1");
    return w.text();
}

inline std::string synthetic_ws1() {
    MapWriter w;
    w.version(8).global().entity("WorldSpawn");
    w.box(-128, -16, -128, 128, 0, 128);
    w.entity("PlayerSpawn").vec("position", 0, 0, 0);
    return w.text();
}

// 2 x 2 x 2 cells of constant light 0.5 in every channel, valid, and one
// probe of solid grey faces at (0, 64, 0).
inline Bytes synthetic_dm1_light() {
    LightSpec l;
    l.nx = l.ny = l.nz = 2;
    l.cell_size = 64.0f;
    l.origin = {-64, 0, -64};
    const std::size_t cells = 8;
    l.halves.assign(cells * 28, 0);
    for (std::size_t c = 0; c < cells; ++c) {
        for (std::size_t plane = 0; plane < 3; ++plane) l.halves[(plane * cells + c) * 4 + 3] = 0x3800;  // 0.5
        l.halves[(6 * cells + c) * 4 + 3] = 0x3C00;  // valid
    }
    l.probe_section = true;
    LightProbeSpec probe;
    probe.position = {0, 64, 0};
    for (Bytes& face : probe.faces)
        for (const Bytes& mip : bc1_chain(64, 64, 5, 0x8410)) face.insert(face.end(), mip.begin(), mip.end());
    l.probes.push_back(probe);
    return light_file(l);
}

// models/crate.effect: one mesh node and a point light on its bone.
inline Bytes synthetic_crate_effect() {
    rx::EffectMeshNode node;
    node.mesh = "models/crate";
    rx::EffectPointLight light;
    light.mount = "Light_Mount";
    light.color = {1.0f, 0.5f, 0.25f};
    light.intensity = 3.0f;
    light.inner_radius = 8.0f;
    light.radius = 200.0f;
    return effect_file({effect_node(node), effect_node(light)});
}

// models/crate.mesh: one slot "crate" of one level, a quad of two
// triangles 32 units wide, and the bone "light_mount" 32 units up.
inline Bytes synthetic_crate_mesh() {
    MeshSpec m;
    m.slots = {"crate"};
    MeshBlockSpec block;
    block.format = 0x0C;  // normals and texture coordinates
    for (const rx::Vec3f& p : {rx::Vec3f{-16, 0, -16}, rx::Vec3f{16, 0, -16}, rx::Vec3f{16, 0, 16}, rx::Vec3f{-16, 0, 16}}) {
        rx::ReflexMeshVertex v;
        v.position = p;
        v.uv = {p[0] / 32, p[2] / 32};
        block.vertices.push_back(v);
    }
    block.indices = {0, 2, 1, 0, 3, 2};
    m.blocks = {{block}};
    m.bones = {{"light_mount", -1, bone_translation(0, 32, 0)}};
    return mesh_file(m);
}

// The install under `root`; with_paks false leaves base/ out.
inline void write_synthetic_install(const fs::path& root, bool with_paks = true) {
    write_text(root / "maps" / "dm1.map", synthetic_dm1());
    write_text(root / "maps" / "dm1.light", as_text(synthetic_dm1_light()));
    write_text(root / "maps" / "ctf1.map", synthetic_ctf1());
    write_text(root / "328070123" / "ws1.map", synthetic_ws1());
    if (!with_paks) return;
    const auto text = [](const Bytes& b) { return as_text(b); };
    write_pak(root / "base" / "pak00.pak",
              {{"base/wall.material", text(material_file("lit", 0, {text_param("textureAlbedoSpec", "wall_d")}))},
               {"base/wall_d.dds", text(dds_file(8, 8, 71, bc1_chain(8, 8, 2, 0x7BEF)))},
               {"base/liquids/lava.material", text(material_file("water/Fluid", 0, {colour_param("albedo", 1, 0.3f, 0)}))}});
    SetImageSpec rock;
    rock.width = rock.height = 8;
    rock.mips = bc1_chain(8, 8, 1, 0x8410);
    write_pak(root / "base" / "pak01.pak",
              {{"base/rock.material", text(material_file("lit", 0, {text_param("texturediffuse", "rock_d")}))},
               {"base/rock.textureset", text(texture_set_file("base/rock", {{"base/rock_d", rock}}))},
               {"models/crate.effect", text(synthetic_crate_effect())},
               {"models/crate.mesh", text(synthetic_crate_mesh())}});
}

}  // namespace reflextest
