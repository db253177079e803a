#pragma once
// The bake options: one record that says how a map is baked, built for each
// job from the defaults, the job's preset and the overrides the request
// carries, then read by the importers, assembly and the passes. Its one-line
// text form is stamped into every level with a digest of it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/utf8.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/level/cameras.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::bake {

// The game whose rules an importer serving several games applies.
enum class GameKey : std::uint8_t { Q3 = 0, Urt = 1, Css = 2, Csgo = 3, Tf2 = 4, Hl2 = 5 };
inline constexpr std::uint8_t kGameKeyCount = 6;

// "q3", "urt", "css", "csgo", "tf2", "hl2".
std::string_view game_key_text(GameKey key);
// "Q3", "Urt", "Css", "Csgo", "Tf2", "Hl2".
std::string_view game_key_variant(GameKey key);
// The index of a request's game name, exact bytes; none for any other text.
std::optional<std::uint8_t> game_key_index(std::string_view text);

using proto::BakePreset;

struct MinimapOptions {
    std::uint32_t resolution = 512;  // pixels on a side; 0 = no minimap
    std::uint32_t supersample = 3;   // samples per pixel side
    bool operator==(const MinimapOptions&) const = default;
};

// The camera pose of a still.
struct Pose {
    std::array<float, 3> pos{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov_x = 0.0f;     // horizontal, degrees
    std::int32_t camera = -1;  // -1 when the pose comes from a request
    CameraPurpose purpose = CameraPurpose::Other;
    bool operator==(const Pose&) const = default;
};

struct ShotOptions {
    std::vector<ShotPreset> presets{ShotPreset::Thumb, ShotPreset::Wide, ShotPreset::Uhd};
    std::optional<Pose> pose;
    std::optional<std::string> out_dir;
    std::chrono::seconds timeout{300};
    bool operator==(const ShotOptions&) const = default;
};

// Fields in declaration order: the text form lists them in this order.
struct Options {
    std::string map;
    MinimapOptions minimap;
    ShotOptions shots;
    std::optional<std::uint32_t> overbright;
    std::optional<GameKey> game;
    std::uint32_t textures_max = 1024;
    std::uint32_t sky_max = 1024;
    std::optional<std::string> sky_out;
    float source_exposure = 0.5f;
    std::optional<std::uint64_t> prop_lod;
    std::uint64_t prop_budget = 0;
    std::uint32_t lightmap_max = 2048;
    float valorant_scale = 0.39370078f;  // 1 / 2.54
    bool no_valorant_greybox = false;
    float ow2_scale = 39.37008f;  // 1 / 0.0254
    float ow2_light_scale = 40.0f;
    float halo2_scale = 97.536f;
    float swbf2_scale = 32.0f;
    std::string swbf2_mode = "conquest";
    bool reflex_props = true;
    std::uint64_t reflex_prop_tris = 3000000;
    bool ground_cover = true;
    bool no_post = false;
    // Centre x, centre y and radius of a disc in the game's horizontal plane.
    std::optional<std::array<double, 3>> region;
    std::uint32_t lightmap_atlas = 4096;
    std::uint32_t probe_size = 128;
    std::uint32_t probe_samples = 64;
    bool textures_legacy = false;
    std::uint32_t normal_max = 1024;
    std::uint32_t orm_max = 1024;
    std::uint32_t emissive_max = 512;
    std::optional<std::array<float, 3>> probe;  // level coordinates
    std::array<float, 3> player_half{15.0f, 28.0f, 15.0f};
    float player_eye = 50.0f;
    float skin = 0.125f;
    float gravity = 800.0f;
    std::optional<float> collision_merge_angle;
    std::optional<float> collision_spread;
    bool no_common = false;
    bool operator==(const Options&) const = default;
};

// Which texture caps a request set itself.
struct TextureCaps {
    std::vector<std::string> set_caps;  // "textures", "normal", "orm", "emissive"
    bool ground_cover_set = false;
    bool operator==(const TextureCaps&) const = default;
};

Options options_default();
// Fast: smaller caps, no post passes, no minimap and no stills.
void apply_preset(Options& options, BakePreset preset);
// Copies every present override onto the options. The first failure ends
// the call; fields handled before it are already changed.
platform::Status apply_options_patch(const proto::OptionsPatch& patch, Options& options);
TextureCaps texture_caps(const proto::OptionsPatch& patch);

// The one-line text form.
std::string options_text(const Options& options);
// The first 8 bytes of the BLAKE3 digest of the text, little-endian.
std::uint64_t options_hash(std::string_view text);

// Still presets from a comma-separated list; "", "none" and "0" give none.
platform::Result<std::vector<ShotPreset>> parse_shot_presets(std::string_view text);
// x,y,z,yaw,pitch[,fov] (fov 100 when left out).
platform::Result<Pose> parse_shots_pose(std::string_view text);

// Text forms shared with other one-line records.
// A float with the fewest digits that read back: "0.5", "40.0", "1e16",
// "1.5e-5", "NaN", "inf", "-inf".
std::string debug_float(float v);
std::string debug_double(double v);
// The text in double quotes with backslash escapes.
using platform::debug_quoted;
// The fewest plain decimal digits that read back ("0", "64", "0.5").
std::string plain_float(float v);

}  // namespace zemt::bake
