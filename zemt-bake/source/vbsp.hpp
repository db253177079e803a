#pragma once
// A whole Source map: `read_vbsp` reads every lump the importer uses into
// owned typed lists, with the entity text, the game lumps and the embedded
// pakfile; the static and detail prop game lumps are parsed on demand.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/source/bsp.hpp"
#include "zemt-bake/source/bsp_lumps.hpp"

namespace zemt::bake::source {

struct GameLump {
    std::int32_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t version = 0;
    Bytes bytes;  // decoded when they were LZMA-compressed
};

inline constexpr std::int32_t kGameLumpStaticProps = 0x73707270;  // "sprp"
inline constexpr std::int32_t kGameLumpDetailProps = 0x64707270;  // "dprp"

struct Vbsp {
    std::string entities;
    std::vector<BspPlane> planes;
    std::vector<BspTexData> texdata;
    std::vector<BspVec3> vertexes;
    std::vector<BspNode> nodes;
    std::vector<BspLeaf> leafs;
    std::vector<std::uint16_t> leaf_faces;
    std::vector<std::uint16_t> leaf_brushes;
    std::vector<BspTexInfo> texinfo;
    std::vector<BspFace> faces;
    std::vector<BspFace> faces_hdr;
    Bytes lighting;
    Bytes lighting_hdr;
    std::vector<std::array<std::uint16_t, 2>> edges;
    std::vector<std::int32_t> surfedges;
    std::vector<BspModel> models;
    std::vector<WorldLight> world_lights;
    std::vector<WorldLight> world_lights_hdr;
    std::vector<BspBrush> brushes;
    std::vector<BspBrushSide> brush_sides;
    std::vector<BspDispInfo> dispinfo;
    std::vector<BspDispVert> disp_verts;
    std::vector<std::uint16_t> disp_tris;
    std::vector<GameLump> game_lumps;
    Bytes pakfile;
    Bytes texdata_string_data;
    std::vector<std::int32_t> texdata_string_table;
    std::vector<BspOverlay> overlays;
    std::vector<LeafAmbientIndex> leaf_ambient_index;
    std::vector<LeafAmbientSample> leaf_ambient_lighting;
    std::vector<LeafAmbientIndex> leaf_ambient_index_hdr;
    std::vector<LeafAmbientSample> leaf_ambient_lighting_hdr;
    std::vector<BspCubemap> cubemaps;
    std::int32_t version = 0;
    std::int32_t map_revision = 0;
};

// The map's bytes -> every lump it uses, or the first failing lump's error
// (overlays, cubemaps and the leaf ambient lumps are left empty instead).
platform::Result<Vbsp> read_vbsp(std::span<const std::byte> file);

// Lump 35: the directory of game lumps and every game lump's bytes.
platform::Result<std::vector<GameLump>> read_vbsp_game_lumps(std::span<const std::byte> file);

struct StaticProp {
    BspVec3 origin{}, angles{};
    std::uint16_t model = 0, first_leaf = 0, leaf_count = 0;
    std::uint8_t solid = 0, flags = 0;
    std::int32_t skin = 0;
    float fade_min = 0, fade_max = 0;
    BspVec3 lighting_origin{};
    std::string model_name;
};

struct StaticProps {
    std::vector<std::string> names;
    std::vector<std::uint16_t> leaves;
    std::vector<StaticProp> props;
    std::uint16_t version = 0;
};

struct DetailSprite {
    std::array<float, 2> ul{}, lr{}, tex_ul{}, tex_lr{};
};

struct DetailObject {
    BspVec3 origin{}, angles{};
    std::uint16_t index = 0;
    Rgbe lighting{};
    std::uint8_t orientation = 0, type = 0;
    float scale = 0;
};

struct DetailProps {
    std::vector<std::string> models;
    std::vector<DetailSprite> sprites;
    std::vector<DetailObject> objects;
};

// The first "sprp" / "dprp" game lump, parsed; none without one.
platform::Result<std::optional<StaticProps>> read_vbsp_static_props(const Vbsp& map);
platform::Result<std::optional<DetailProps>> read_vbsp_detail_props(const Vbsp& map);
// An i32 count of the detail prop lump ("dprp: {part} count", "dprp: negative {part} count").
platform::Result<std::uint32_t> read_dprp_count(LumpCursor& c, std::string_view part);

}  // namespace zemt::bake::source
