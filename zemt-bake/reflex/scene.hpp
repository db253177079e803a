#pragma once
// The Reflex scene builder: one map's text found, read and parsed, its
// prefabs expanded, then in a fixed order its brushes (drawn faces,
// colliders, hurt volumes), its entities (spawns, flag sites, teleporters,
// jump pads, volumes, point lights and the entity list), the sky, the sun
// and the fog, and the textures; the scene is handed over with the
// rendered sky cube.
//
// Frames, unscaled: world geometry (face vertices and normals, collider
// points) goes into the scene as (x, z, y); everything placed as a point,
// box, direction or heading as (x, y, -z), a z of 0 giving -0. Only a
// missing, unreadable or unparsable map, a sky that cannot be built and a
// texture-encoding failure end a build; every other shortfall is a report
// line or count.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/reflex/install.hpp"
#include "zemt-bake/reflex/sky.hpp"

namespace zemt::bake::reflex {

struct ReflexScene {
    IrScene scene;
    CubeFaces sky;
};

// At most this many point lights reach the scene: the largest by
// intensity x radius.
inline constexpr std::size_t kReflexLightLimit = 512;

inline constexpr std::string_view kReflexFallbackMaterial = "structural/dev/dev_grey128";
inline constexpr std::string_view kReflexNoPaksNote =
    "no base/ paks in the search path: materials fall back to grey and props are skipped";

// The file of a map name: the exact name, else the first name (in byte
// order) of the same length equal to it with ASCII letters folded.
std::optional<std::filesystem::path> find_reflex_map_path(const ReflexInstall& install, std::string_view name);

// The map's text, invalid UTF-8 replaced: "{}: no such map under {}. `zemt
// list --reflex <dir>` names the ones there are" (the roots joined by ", ");
// a file that cannot be read is the system's error under "read {path}".
platform::Result<std::string> read_reflex_map_text(const ReflexInstall& install, std::string_view name);

// The map Options::map of the install, baked. `fit` stands in for the
// texture encoder's fitting (empty: the real one).
platform::Result<ReflexScene> build_reflex_scene(const ReflexInstall& install, const Options& options,
                                                 BakeStats& stats, StageProgress& progress, const TextureFit& fit = {});

// The same over a map text already read, its materials read through `paks`
// (which may hold no layer); `sky_face` stands in for the sky cube's face
// size (the fuzz program's smaller cube).
platform::Result<ReflexScene> build_reflex_scene_from_text(std::string_view text, const Pk3Vfs& paks,
                                                           const Options& options, BakeStats& stats,
                                                           StageProgress& progress, const TextureFit& fit = {},
                                                           std::uint32_t sky_face = kReflexSkyFace);

// Largest intensity x radius first, keys that are not numbers after every
// number, equal keys in their order; then the first kReflexLightLimit kept.
void keep_strongest_lights(std::vector<PunctualLight>& lights);

// The sun of the sky's parameters: none at an elevation of 1 degree or less.
std::optional<Sun> reflex_sun(const SkyParams& sky);

// The fog the world entity's keys describe (none without a world entity).
struct ReflexFog {
    Vec3f colour{};
    float density = 0.0f;
    std::optional<float> start, end, height_bottom, height_top;
    bool operator==(const ReflexFog&) const = default;
};
ReflexFog reflex_fog(const std::optional<ReflexEntity>& world, const SkyParams& sky);

}  // namespace zemt::bake::reflex
