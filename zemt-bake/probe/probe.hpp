#pragma once
// The probe: reads one baked level, runs the diagnostic checks over it and
// reports as plain text: its counts, the state of its symbols file, how its
// spawns fare in the spawn checks and, on request, listings of the materials
// it draws, a texture or lightmap page written out as a picture, text dumps
// and where a collider or triangle came from. Its answer is one verdict:
// whether a team spawn falls or starts inside solid.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// The spawn report is limited to spawns within `radius` of (x, z).
struct ProbeRegion {
    double x = 0.0;
    double z = 0.0;
    double radius = 0.0;
};

// A camera pose, angles in degrees.
struct ProbeLook {
    Vec3 pos;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

struct ProbeOptions {
    std::optional<ProbeRegion> region;
    float region_scale = 0.0f;  // multiplies the region's x, z and radius
    std::vector<std::string> select;  // element references, each like "C12"
    std::optional<std::string> material;  // filter of the listing; picks the exported texture's material
    std::optional<std::string> texture_out;
    std::optional<std::string> texture_slot;  // absent: "albedo"
    std::optional<std::string> lightmap_out;
    std::optional<std::uint32_t> lightmap_band;  // absent: the colour page
    std::optional<std::string> dump;  // map, problems, near or selection
    std::optional<Vec3> at;
    std::optional<ProbeLook> look;
    std::optional<std::uint32_t> collider;
    std::optional<std::uint32_t> triangle;
    Vec3 player_half{15.0f, 28.0f, 15.0f};
    float skin = 0.125f;
    bool list_materials = false;
    bool show_problems = false;
    bool dump_breakables = false;
    bool problems = false;
};

// The player box and skin of the bake options' defaults; everything else
// absent, empty, zero or false.
ProbeOptions default_probe_settings();

// Where the probe's text goes: lines end in "\n", a dump's text passes as it
// is.
using ProbeText = std::function<void(std::string_view)>;

// Probes the level at `path`: true when a team spawn falls or starts inside
// solid. Opening or loading the level and the image exports' hard failures
// end it with their error; everything a user can get wrong is a line.
platform::Result<bool> run_probe(const std::filesystem::path& path, const ProbeOptions& options,
                                 const ProbeText& out);

// The dump of one scope alone, as the probe writes its dumps (the same header
// facts, check run and limits, the map scope with the lighting detail),
// without the probe's report; with `look`, from that camera pose (its eye and
// view direction). Opening or loading the level ends it with their error.
platform::Result<std::string> probe_dump(const std::filesystem::path& path, const ProbeOptions& options,
                                         const diag::DumpScope& scope, std::optional<ProbeLook> look = std::nullopt);

// Each word through parse_element_ref, in order; words it refuses are skipped.
std::vector<diag::ElementRef> parse_selection_words(const std::vector<std::string>& words);

// One material the geometry draws: the sum of its batches' triangles and the
// union of their bounds.
struct DrawnMaterial {
    std::uint32_t material = 0;
    std::uint64_t triangles = 0;
    Vec3 lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vec3 hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
};

// The drawn materials in ascending material order.
std::vector<DrawnMaterial> drawn_materials(const Level& level);

// The vertices line, then with a filter the drawn materials whose lower-case
// name holds it, else the four ranked listings.
void print_drawn_materials(const Level& level, const diag::DiagLevel& diag, const std::optional<std::string>& filter,
                           const ProbeText& out);
// One row; an index outside its table prints "?" for what it cannot look up.
std::string drawn_material_row(const Level& level, const DrawnMaterial& drawn);
inline void print_drawn_material_row(const Level& level, const DrawnMaterial& drawn, const ProbeText& out) {
    out(drawn_material_row(level, drawn) + "\n");
}

// The two picture exports of the probe.
platform::Status export_probe_texture(const Level& level, const ProbeOptions& options, const ProbeText& out);
platform::Status export_probe_lightmap(const Level& level, const ProbeOptions& options, const ProbeText& out);

// One BC6H texel's three floats as the lightmap export's bytes: tone-mapped
// v / (1 + v), sRGB-encoded, rounded half away from zero; alpha 255.
std::array<std::uint8_t, 4> tone_map_bc6h_texel(float r, float g, float b);

// Writes the picture by the path's extension (case does not matter): .png,
// .jpg and .jpeg, .tga and .bmp.
platform::Status write_picture(const std::string& path, const RgbaImage& picture);

}  // namespace zemt::bake
