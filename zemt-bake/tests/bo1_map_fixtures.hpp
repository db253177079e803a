#pragma once
// The Black Ops fixture map for the scene tests, fuzz seeds and benchmarks,
// written with the T5 record writers: a common zone of one material, and a
// map zone that names it with a leading "," beside its own: a 512 x 512 x
// 256 room (a lit floor, two-layer vertex-coloured walls, a sky ceiling), one
// lightmap (8 x 8 G16R16 intensity over an 8 x 16 R5G6B5 chroma with a 4 x 4
// DXT1 sun plane), a tree of canopy material with box collision placed
// twice by the world and once by the clip map, a dynamic entity of strength
// 3, a clip map of a solid slab and a water brush, and the worldspawn's
// sun. Colour maps are IWI files served from memory. What the textures stage
// reads beyond that (raw files, more primary lights, reflection probes)
// comes as `SceneExtras`.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/tests/bo1_zone_checks.hpp"
#include "zemt-bake/tests/bo1_zone_records.hpp"
#include "zemt-bake/tests/iw_collision_triangles.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/tests/mw2_map_fixtures.hpp"

namespace bo1test {

using Point = std::array<float, 3>;

inline constexpr const char* BO1_FIXTURE_WORLD = "maps/mp/mp_fixture.d3dbsp";

namespace scene {

// The map zone's entries.
inline constexpr std::size_t FLOOR = 0, WALL = 1, SKY = 2, CANOPY = 3, COMMON_ROCK = 4, TREE = 5, COM = 6, ENTS = 7,
                             CLIP = 8, WORLD = 9;

MaterialSpec material(std::string name, std::string techset, std::vector<std::string> colour_maps);

// A 44-byte world vertex as the Modern Warfare 2 fixtures lay it (the
// record is the same).
using mw2test::fixture::world_vertex;

// The tree: a 40-wide canopy quad 80 up, and a box of collision.
XModelSpec tree_model(AssetPtr material);

// 8 x 8 intensity texels of (40000, 20000), 8 x 16 chroma texels of a
// middle grey, a 4 x 4 DXT1 sun plane of full sun above and none below.
std::vector<std::uint8_t> intensity_texels();
std::vector<std::uint8_t> chroma_texels();

}  // namespace scene

// The textures stage's records added to the fixture map: raw files (entries
// after the world, in order), primary lights after the fixture's two, and
// reflection probes at these origins, each with a 2 x 2 A8R8G8B8 cube image
// (code 21, map type byte 5) of grey faces whose first texel is darker.
struct SceneExtras {
    std::vector<std::pair<std::string, std::string>> raw_files;
    std::vector<LightSpec> lights;
    std::vector<Point> probes;
};

ImageSpec probe_cube_image(std::string name);

// The fixture map with what the textures stage reads: the fx script's fog
// call of eight numbers (start 100, half distance 400, colour 0.25, 0.5,
// 0.75, then 0.5, 1, 0.8), the map's vision file, a third primary light (a
// spot light: colour (2, 1, 0.5) at byte 8, direction (0, 0, -2) at 20,
// origin (1, 2, 3) at 32, radius 300 at 44, the outer and inner cosines 0.5
// and 0.75 at 48 and 52) and one reflection probe at (100, 200, 64).
SceneExtras bo1_lit_extras();

// A zone of the one material a map names with a leading ",".
T5Writer bo1_common_zone(std::string material_name = "mc/common_rock");

// What the synthetic install's map adds to the fixture map: brush models
// (0 the world's slab and water brush, 1 a hurt brush, 2 a bomb site's box
// of no brushes), a trigger_hurt of brush model 1, a bomb site of brush
// model 2 placed by its origin, and a second spawn.
namespace scene {

void install_collision(ClipMapSpec& clip);

inline constexpr const char* kInstallEntities =
    "{\n\"classname\" \"mp_tdm_spawn_axis_start\"\n\"origin\" \"448 448 16\"\n\"angle\" \"225\"\n}\n"
    "{\n\"classname\" \"trigger_hurt\"\n\"targetname\" \"pit\"\n\"model\" \"*1\"\n\"dmg\" \"50\"\n}\n"
    "{\n\"classname\" \"trigger_use\"\n\"script_gameobjectname\" \"bombzone\"\n\"script_label\" \"_a\"\n"
    "\"model\" \"*2\"\n\"origin\" \"64 320 0\"\n}\n";

}  // namespace scene

// The map zone of `world` (the world, clip map and entities' names);
// `install` adds what the synthetic install's map carries beyond the stage
// tests' fixture.
T5Writer bo1_scene_zone(std::string world = BO1_FIXTURE_WORLD, SceneExtras extras = {}, bool install = false);

// The colour maps the fixture's materials name.
iwtest::MemoryImages bo1_fixture_images();

}  // namespace bo1test
