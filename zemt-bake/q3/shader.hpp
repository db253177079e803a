#pragma once
// Quake III shader scripts: the text of one "scripts/*.shader" file turned
// into the shaders it defines, keeping the words later steps use (images,
// blending, waves, texture-coordinate modifiers, deforms, sky, fog, sun,
// surface light) and dropping every other keyword. Parsing never fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.hpp"

namespace zemt::bake::q3 {

enum class WaveFunc : std::uint8_t { Sine = 0, Triangle = 1, Square = 2, Sawtooth = 3, InverseSawtooth = 4, Noise = 5 };

struct Wave {
    WaveFunc func = WaveFunc::Sine;
    float base = 0, amp = 0, phase = 0, freq = 0;
    bool operator==(const Wave&) const = default;
};

enum class TcModKind : std::uint8_t { Scroll = 0, Scale = 1, Rotate = 2, Turb = 3, Stretch = 4, Transform = 5 };

struct TcMod {
    TcModKind kind = TcModKind::Scroll;
    float a = 0, b = 0, c = 0, d = 0;
    std::optional<Wave> wave;
    bool operator==(const TcMod&) const = default;
};

enum class DeformKind : std::uint8_t { Wave = 0, Normal = 1, Bulge = 2, Move = 3, Autosprite = 4, Autosprite2 = 5 };

struct Deform {
    DeformKind kind = DeformKind::Wave;
    float spread = 0;
    std::optional<Wave> wave;
    std::array<float, 3> vector{};
    std::array<float, 3> bulge{};  // width, height, speed
    bool operator==(const Deform&) const = default;
};

// Blend classes of a stage.
enum class ShaderBlend : std::uint8_t { Opaque = 0, Filter = 1, Add = 2, Blend = 3 };
// Alpha test of a stage.
enum class ShaderAlphaFunc : std::uint8_t { Gt0 = 0, Lt128 = 1, Ge128 = 2, None = 255 };

struct Q3ShaderStage {
    std::vector<TcMod> tc_mods;
    std::vector<std::string> anim_frames;  // at most 8
    std::optional<std::string> map;
    std::optional<Wave> rgb_wave;
    std::optional<Wave> alpha_wave;
    float anim_fps = 0;
    bool depth_write = false;
    bool depth_equal = false;
    bool env_map = false;
    bool rgb_identity = false;
    ShaderBlend blend = ShaderBlend::Opaque;
    ShaderAlphaFunc alpha_func = ShaderAlphaFunc::None;
    bool operator==(const Q3ShaderStage&) const = default;
};

struct Q3Shader {
    std::string name;
    std::string script;  // the script file it came from; filled by the loader
    std::vector<Q3ShaderStage> stages;
    std::optional<std::string> editor_image;
    std::optional<std::string> sky_box;
    std::optional<std::string> light_image;
    std::optional<Deform> deform;
    std::set<std::string> surface_parms;
    std::uint64_t deform_lines = 0;
    std::optional<std::array<float, 4>> fog;  // colour, then distance
    std::optional<std::array<float, 6>> sun;
    float cloud_height = 0;
    float surface_light = 0;
    std::optional<std::uint8_t> sort;
    bool deforms = false;
    bool sky = false;
    bool autosprite = false;
    bool polygon_offset = false;
    bool no_mip = false;
    std::uint8_t cull = 0;  // 1 none/twosided/disable, 2 front/backsided, 0 otherwise
    bool operator==(const Q3Shader&) const = default;
};

// The newline token that follows every line.
inline constexpr std::string_view kShaderNewline = "\n";

struct ShaderLine {
    std::string keyword;  // lowercased
    std::vector<std::string_view> args;  // as written
    std::size_t end = 0;  // index of the newline or brace that ends the line
};

std::vector<Q3Shader> parse_shader_script(std::string_view text);
// Whether a shader (by its lower-case name) is to be read in full.
using ShaderWanted = std::function<bool(const std::string& name)>;
// parse_shader_script keeping only the shaders `want` accepts (all when it
// is empty); the others are walked past as they would be read and only their
// names appended to `others`, in script order.
std::vector<Q3Shader> parse_shader_script_for(std::string_view text, const ShaderWanted& want,
                                              std::vector<std::string>& others);
std::vector<std::string> tokenize_shader_text(std::string_view text);

// A script's text and its tokens, ready to be parsed. The tokens are views
// of `text` and `kept` (the comment-free rest of lines with comments), so
// the object is neither copied nor moved once made.
struct ShaderTokens {
    std::string text;
    std::vector<char> kept;
    std::vector<std::string_view> tokens;
    // The share of the memory plan the three hold, when they were counted.
    platform::MemoryReservation held;
    ShaderTokens() = default;
    ShaderTokens(const ShaderTokens&) = delete;
    ShaderTokens& operator=(const ShaderTokens&) = delete;
};
// The script's text tokenized as parse_shader_script_for reads it.
std::unique_ptr<ShaderTokens> tokenize_shader_script(std::string text);
// parse_shader_script_for over a script tokenized before.
std::vector<Q3Shader> parse_shader_tokens_for(const ShaderTokens& script, const ShaderWanted& want,
                                              std::vector<std::string>& others);
ShaderLine shader_line(const std::vector<std::string>& tokens, std::size_t index);
std::vector<float> parse_numbers(std::span<const std::string_view> args);
std::optional<Wave> parse_wave(std::span<const std::string_view> args);
// A whole word as a decimal number (sign, exponent, inf and nan allowed).
std::optional<float> parse_shader_number(std::string_view word);

}  // namespace zemt::bake::q3
