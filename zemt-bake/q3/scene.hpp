#pragma once
// The Quake III importer's entry: one map of a mounted file set read into
// the intermediate scene. The map file and the game's shader table are read,
// the shader lump becomes materials and textures, the entity lump gameplay
// records, every model that the world or a brush entity keeps is converted,
// and the lighting is set up: the sun of the sky shader, the game's
// overbright chain, the light grid and the lightmap pages.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake::q3 {

// The model number of a "model" value "*N": after the star one optional
// "+", then decimal digits whose value fits 64 bits. None for anything else
// (also "*", "*+" and "*-").
std::optional<std::uint64_t> model_reference(std::string_view value);

// Model index -> the entity that owns it: a "worldspawn" owns model 0, a
// "model" value "*N" model N; the first entity that names a model keeps it.
using ModelOwners = std::map<std::uint64_t, std::size_t>;
ModelOwners model_owners(const std::vector<IrEntity>& entities);
// The owner of model m, negative for none.
std::int64_t model_owner(const ModelOwners& owners, std::uint64_t m);

// The lighting scale of a map's game: the map's and the hardware's
// overbright bits, the gamma, the lightmap gain 2^(map - hardware) (0 when
// negative; the exponent saturates at 31) and the post exposure 2^hardware.
struct OverbrightChain {
    GameKey game = GameKey::Q3;
    std::uint32_t map_bits = 2;
    std::uint32_t hardware_bits = 1;
    float gamma = 1.0f;
    float lightmap_gain = 2.0f;
    float post_exposure = 2.0f;
    bool operator==(const OverbrightChain&) const = default;
};

// The game: the option when set, else Urban Terror for a map named "ut_",
// "ut4_", "ut42_" or "ut43_" or holding an "info_ut_spawn" or "ut_*"
// entity, else Quake III; then its chain.
GameKey detect_q3_game(const Options& options, const std::vector<IrEntity>& entities);
OverbrightChain overbright_chain(GameKey game, std::optional<std::uint32_t> overbright);
// "game: q3, overbright: 2" and "idTech3 chain: map bits ...".
std::array<std::string, 2> overbright_notes(const OverbrightChain& chain);
// The level's map kind of a game key: 1 q3, 2 urt, 8 css, 9 csgo, 10 tf2, 11 hl2.
MapKind game_map_kind(GameKey game);

// The direction toward a sun of azimuth and elevation in degrees, in level
// axes: (cos e cos a, sin e, -cos e sin a) normalised; zero when it cannot be.
Vec3 sun_direction(float azimuth, float elevation);

// The worldspawn's "gridsize", or (64, 64, 128) when it is missing, holds
// fewer than three numbers or one not above 0.
Vec3f q3_grid_size(const std::vector<IrEntity>& entities);

// Reads maps/<Options.map>.bsp and builds its scene. Stages: "bsp",
// "shaders", then "textures". `fit` stands in for the texture encoder's
// fitting (empty: the real one). Fails when the map is in no layer ("maps/
// <name>.bsp is not in the search path"), when the reader refuses it (under
// the map path), and with the texture encoder's error.
platform::Result<IrScene> build_q3_scene(const Pk3Vfs& vfs, const Options& options, BakeStats& stats,
                                         StageProgress& progress, const TextureFit& fit = {});

}  // namespace zemt::bake::q3
