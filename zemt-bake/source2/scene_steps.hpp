#pragma once
// The small rules of the Source 2 scene builder's steps, each a pure function
// so that its worked values can be checked on their own: the bake region,
// the model cache's capacity, the collision parameters from the options, the
// light grid laid over the geometry when the probes give none, the bounds
// over finite positions, and the number forms of the report's notes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/source2/lighting.hpp"

namespace zemt::bake::source2 {

// The bake region in the game's horizontal plane, all in f32.
struct Source2Region {
    float cx = 0.0f, cy = 0.0f, radius = 0.0f;
};
std::optional<Source2Region> source2_region(const Options& options);
// Inside when the radius is at least the distance from the centre (f32);
// everything is inside without a region.
bool source2_in_region(const std::optional<Source2Region>& region, float x, float y);

// max(memory / 8, 64 MiB).
std::uint64_t source2_model_cache_capacity(std::uint64_t memory);

// The options' probe point (level axes) in the game's axes: (x, -z, y).
std::optional<Vec3f> source2_probe_in_game(const Options& options);

// What every collision build of one map is given: merge = min(1 / (angle in
// radians), 512) for a set positive angle, else 512; the spread pair
// (max(2s, 4), max(0.01s, 0.0001)) and value s for a set positive spread,
// else (4, 0.0001) and 0.5; the largest extent 1024.
HullSettings source2_collision_settings(const Options& options);

// Bounds (lower x y z, upper x y z, game axes) over every finite vertex
// position of the model's faces; none without any.
std::optional<std::array<float, 6>> source2_finite_bounds(const IrModel& model);

// The light grid laid over the geometry when the probe volumes give none.
struct FallbackGrid {
    float step = 0.0f;
    std::array<std::uint32_t, 3> game_counts{};  // along game x, y, z
    Vec3f origin{};                              // level axes
    std::array<std::uint32_t, 3> dims{};         // level axes: (nx, nz, ny)
    Vec3f game_min{};
};
// None when the smallest extent is not above 0 (or a bound is not finite).
// Step max(largest extent / 160, 64); per game axis max(ceil(extent / step)
// + 1, 2) cells.
std::optional<FallbackGrid> source2_fallback_grid(const std::array<float, 6>& bounds);

// A number as the notes print "{}": the shortest digits that read back, in
// positional form, no trailing ".0" (64 prints as "64").
std::string note_number(float v);
// "[1.0, 0.5, 2.0]": each number with at least one decimal.
std::string note_number_list(std::span<const float> values);
// "None" or "Some(n)".
std::string note_optional(const std::optional<std::uint8_t>& v);

// "sun {} x {:.3} ({}), shadow channel {}, {} degrees across, specular {},
// shadows {}".
std::string source2_sun_note(const Source2Sun& sun);
// "{} from {} to {}, at most {:.2} thick, falloff {} and {} vertically{}".
std::string source2_fog_note(const Source2Fog& fog);

}  // namespace zemt::bake::source2
