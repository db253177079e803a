#pragma once
// Stills drawn by a separate renderer program: the command is found (the
// whole of ZEMT_SHOTS_CMD, or a render-shots.ts script run by Deno), started
// with the level, the stores it needs, a private output folder, the sizes
// and the pose, and waited for under the stills' time-out while a thread
// reads its standard error. It leaves one raw RGBA frame a size, which become
// the JPEG stills.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::bake {

// The lines of a renderer's output: split at line feeds (a carriage return
// before one belongs to the break, no empty line after a final line feed),
// each trimmed of white space at both ends, empty ones passed over. Text that
// is not UTF-8 gives no lines.
std::vector<std::string> renderer_output_lines(std::string_view text);

// The most of a renderer's standard error kept: its last bytes. A renderer
// says why it failed in a line or a short trace; only the last line is
// reported.
inline constexpr std::size_t kRendererErrorKeep = 64 * 1024;

// The end of a text that arrives in pieces: its last `keep` bytes from the
// first that starts a character (the first line kept may be the end of a
// longer one). What came before is let go as the text grows, so any amount
// arrives in bounded memory.
class OutputTail {
public:
    explicit OutputTail(std::size_t keep = kRendererErrorKeep) : keep_(keep == 0 ? 1 : keep) {}
    void append(std::string_view piece);
    std::string text() const;

private:
    std::string buf_;
    std::size_t keep_;
    bool cut_ = false;  // text before buf_ was let go
};

// The last line, or none for no lines.
std::optional<std::string> take_last_string(std::vector<std::string> lines);

// The program and its leading arguments.
struct ShotsCommand {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const ShotsCommand&) const = default;
};

// The renderer command of this process's environment: ZEMT_SHOTS_CMD split
// at white space, else "deno run ... <script>" for the script that
// ZEMT_SHOTS_RENDERER names, or the first render-shots.ts found under
// ZEMT_WEB_DIR, beside the working folder or one of its ancestors, beside the
// executable or one of its ancestors, or in the checkout this was built from.
platform::Result<ShotsCommand> find_shots_command();

// The stills of the level at the path, taken from the pose, by the external
// renderer: one per size preset of the options (presets without a size are
// left out), within the options' time-out. No presets: nothing is started.
platform::Result<StillsResult> render_stills(const std::filesystem::path& level_path, const Level& level,
                                             const Pose& pose, const ShotOptions& shots);

// The same from the pose `default_shot_camera` picks: what a bake job uses
// when it is given no renderer.
platform::Result<std::vector<Shot>> render_stills(const std::filesystem::path& level_path, const Level& level,
                                                  const ShotOptions& shots, float player_eye);

}  // namespace zemt::bake
