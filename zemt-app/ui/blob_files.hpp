#pragma once
// The Blob files window: checking `.vusk` files against their keys and
// keeping a cache small (letting go of the images no level names, then
// compacting). Each button builds one "vusk" request for a worker; the
// pump appends the worker's lines to the output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/app.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

// The choosers the body asks for: one a frame.
enum class BlobChooser : std::uint8_t { Files = 0, Cache = 1, Folder = 2, None = 255 };
// The request buttons.
enum class BlobAction : std::uint8_t { None, Verify, Preview, LetGo, Compact };

// What the body asked for in one frame.
struct BlobFilesAsk {
    BlobChooser chooser = BlobChooser::None;
    BlobAction action = BlobAction::None;
};

// The enabled rules of the request buttons, busy while a run is held.
bool blob_action_enabled(const BlobFilesState& s, BlobAction action);

// The request of a button: "verify" with every blob file; "gc" with the
// cache alone and every level folder, a dry run for "Preview"; "compact"
// with the cache alone and no folders. A path that is not valid UTF-8 is
// refused, naming it: its lossy text would name another file, and for
// "gc" a folder that names no level would let every image go.
platform::Result<proto::Request> blob_request(const BlobFilesState& s, BlobAction action);

// The window's content. Removes a level folder itself after all its rows
// were drawn; records the chooser and the button pressed in `ask`.
void blob_files_body(BlobFilesState& s, BlobFilesAsk& ask);

// The output lines, one monospace label each, in a vertical scroll area
// that keeps to its end; only the lines in view are laid out.
void output_lines_view(const std::vector<std::string>& lines);

inline constexpr std::string_view kCheckHelp =
    "Read every blob in a .vusk file and check it matches its key: a part, a level's shared.vusk, a cache.";
inline constexpr std::string_view kExampleCache = "cache.vusk";

}  // namespace zemt::app::ui
