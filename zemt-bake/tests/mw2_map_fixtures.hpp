#pragma once
// The Modern Warfare 2 fixture map for the scene tests, fuzz seeds and
// benchmarks, written with the IW4 record writers: a common zone of two
// materials, and a map zone that names them with a leading "," beside its
// own: a 512 x 512 x 256 box room with a sky ceiling and a water surface,
// two lightmaps (256 x 512 over a 256 x 256 L8 plane, and one of odd
// height), a crate model of two levels of detail and box collision placed
// three times, two clip-map placements of it and a dynamic entity of
// strength 5, and the worldspawn's sun. The colour maps are IWI files served
// from memory, one of them missing.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zemt-bake/tests/iw_collision_triangles.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace mw2test {

using Point = std::array<float, 3>;

using iwtest::box_triangles;
using iwtest::plane_form;

// A unit direction as packed bytes x, y, z, w (w 63: a scale of 1/127).
std::array<std::uint8_t, 4> packed_unit(float x, float y, float z);

namespace fixture {

inline const std::vector<std::string> STRINGS = {"tag_origin"};
// The map zone's entries.
inline constexpr std::size_t FLOOR = 0, DECAL = 1, WATER = 2, SKY = 3, PROP = 4, GLASS = 5, CONCRETE = 6, METAL = 7,
                             LIGHTMAP0 = 8, PLANE0 = 9, LIGHTMAP1 = 10, CRATE = 11, CLIP = 12, ENTS = 13, WORLD = 14;

Ref entry(std::size_t k);

MaterialSpec material(std::string name, std::string techset, std::string colour_map, std::uint64_t state = 0,
                      std::uint32_t surface_bits = 0);

// A quad of two triangles: corners a, b, c, d in turn around it.
struct Quad {
    Point a, b, c, d;
    Point normal;
    std::size_t material;
    std::uint8_t lightmap = 255;
    std::array<std::uint8_t, 4> bgra{255, 255, 255, 255};
};

void world_vertex(std::vector<std::uint8_t>& out, Point p, Point n, std::array<std::uint8_t, 4> bgra,
                  std::array<float, 2> lightmap);

std::vector<std::uint8_t> model_vertex(Point p, std::array<std::uint8_t, 4> bgra, Point n);

// The crate's top at one level of detail: four vertices, two triangles.
ModelSurfaceSpec crate_top(float size);

}  // namespace fixture

// common_mp: two materials the map names with a leading ",".
std::vector<std::uint8_t> mw2_common_zone();

// What the synthetic install's map adds to the fixture map: brushes (a
// solid floor, a player-clip wall, a water brush, a door of brush model 1
// that a script_brushmodel keeps, the hurt brush of brush model 2), a
// collision-triangle ramp, a spawn of each team, a bomb site, a trigger_hurt,
// a script model, an art script that calls setExpFog and names a vision
// file, that vision file, a reflection probe's cube image and three primary
// lights (the third a spot light).
namespace fixture {

ClipMapSpec install_collision(ClipMapSpec c);

inline const char* const kInstallEntities =
    "{\n\"classname\" \"mp_tdm_spawn_allies_start\"\n\"origin\" \"64 64 16\"\n\"angle\" \"45\"\n}\n"
    "{\n\"classname\" \"mp_tdm_spawn_axis_start\"\n\"origin\" \"448 448 16\"\n\"angle\" \"225\"\n}\n"
    "{\n\"classname\" \"trigger_use\"\n\"script_gameobjectname\" \"bombzone\"\n\"script_label\" \"_a\"\n"
    "\"origin\" \"384 384 0\"\n\"radius\" \"48\"\n}\n"
    "{\n\"classname\" \"script_brushmodel\"\n\"model\" \"*1\"\n\"origin\" \"16 256 0\"\n}\n"
    "{\n\"classname\" \"trigger_hurt\"\n\"targetname\" \"pit\"\n\"model\" \"*2\"\n\"dmg\" \"50\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"model\" \"zemt_crate\"\n\"origin\" \"128 384 0\"\n\"angles\" \"0 30 0\"\n}\n";

ImageSpec probe_cube();

}  // namespace fixture

// `lightmap` is lightmap 0's width: its height twice that, its sun plane
// square (256 for the tests; the fuzz seed's is smaller). `install` adds what
// the synthetic install's map carries beyond the stage tests' fixture.
std::vector<std::uint8_t> mw2_map_zone(std::uint16_t lightmap = 256, bool install = false);

// The colour maps the fixture's materials name, but for the prop's and the
// glass's, which the install lacks.
iwtest::MemoryImages mw2_fixture_images();

}  // namespace mw2test
