#pragma once
// The view's index of an opened level: everything the 3D view, its picking,
// the inspector panels and the dumps copied from the view need and that is
// too slow for the window thread. Built once per level on the level's load
// thread, after the level reached the GPU; shared read-only afterwards.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt/file.hpp"
#include "zemt/level/level.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::app::view {

// One pickable marker: its target, its one `MarkerKinds` bit, its world box.
struct MarkerBox {
    Target target;
    std::uint32_t kind = 0;
    Vec3 lo;
    Vec3 hi;
    bool operator==(const MarkerBox&) const = default;
};

struct EntityOrigin {
    std::uint32_t present = 0;  // 1 or 0
    Vec3 point;
    bool operator==(const EntityOrigin&) const = default;
};

// The light grid's cell colours. Only the cells the decoded image covers are
// held; the others read as black through `colour`.
struct LightGridColours {
    std::uint64_t cells = 0;  // dims x * y * z; 0 when empty or the product overflows
    std::vector<std::array<std::uint8_t, 3>> covered;
    std::array<std::uint8_t, 3> colour(std::uint64_t i) const {
        return i < covered.size() ? covered[i] : std::array<std::uint8_t, 3>{0, 0, 0};
    }
    std::uint64_t size() const { return cells; }
};

// A new serial number for a level index, from 1 up; any thread.
std::uint64_t next_level_index_serial();

using CellKey2 = std::pair<std::int32_t, std::int32_t>;  // (x, z) of a 512-unit cell

struct LevelIndex {
    diag::DumpFacts dump_header;
    diag::DiagLevel diag;
    diag::DiagIndex diag_index;
    std::string symbols_line;
    std::vector<Climb> ladders;
    std::vector<Use> uses;
    std::vector<Ride> rides;
    std::vector<Mover> movers;
    Acoustics acoustics;
    std::vector<Probe> reflection_probes;
    std::vector<BakedCamera> cameras;
    std::vector<MarkerBox> markers;
    std::vector<EntityOrigin> entity_origins;
    std::optional<symbols::Symbols> symbols;
    std::optional<LightGridColours> light_grid_colours;  // none without a light grid
    Vec3 light_grid_origin;
    Vec3 light_grid_step;
    GridDims light_grid_dims;
    std::map<CellKey2, std::vector<std::uint32_t>> collider_cells;
    std::uint32_t index_ms = 0;
    // Stamped when the index is made, never repeated in the process: what a
    // list cached from one index is keyed on (an address can be reused).
    std::uint64_t serial = next_level_index_serial();

    diag::DiagView view() const { return diag::view(diag); }
    diag::DiagMesh mesh() const { return diag::mesh(diag); }
};

// The largest decoded image: width x height x 4 above this gives nothing.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t{256} << 20;

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4 bytes
};

// A level image as RGBA8: Rgba8 when the bytes hold the whole image, the BC
// formats through the block decoder, everything else as PNG or JPEG guessed
// from the bytes' signature (at the size their own header gives). None on
// any failure and for images of more than kMaxDecodedImageBytes.
std::optional<DecodedImage> decode_image_rgba(const Image& image);

// The light grid's colours: one per cell in x, y, z order from the decoded
// ambient image, cells past the image black.
LightGridColours light_grid_colours(const LightGrid& grid);

// The marker boxes of a level in the view's group order: spawns, triggers,
// teleport destinations, doors, breakables, hurt volumes, ladders, use
// volumes, sites, entities with an origin, punctual lights, reflection
// probes, rides with a path, cameras.
std::vector<MarkerBox> marker_boxes(const Level& level, const std::vector<EntityOrigin>& origins);

// The 512-unit cells of the colliders' box centres (floor, saturating, NaN 0).
std::map<CellKey2, std::vector<std::uint32_t>> collider_cells(std::span<const Collider> colliders);

// The box of a path's points (NaN coordinates skipped) grown by 16; none for
// an empty path.
std::optional<Aabb> ride_box(std::span<const Vec3> path);

// Loads the level model from the opened file and builds the index. The error
// is the level's load error unchanged.
platform::Result<LevelIndex> index_level(const std::filesystem::path& path, const LevelFile& file);
// The same from a level model already loaded.
LevelIndex index_loaded_level(const std::filesystem::path& path, const LevelFile& file, Level level);

}  // namespace zemt::app::view
