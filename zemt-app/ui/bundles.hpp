#pragma once
// The Bundles window: the levels chosen in the library, how their images
// travel, where the folder goes, the preview and write buttons, and the
// worker's last report or failure. The body only records what was asked;
// the tool body around it opens the folder chooser and starts the worker
// with the "bundle" request.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/library_panel.hpp"
#include "zemt-proto/json.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

inline constexpr std::string_view kBundlesDescription =
    "A folder of levels to put on a server, with the index.json a deploy writes.";
inline constexpr std::string_view kBundlesNoChoice =
    "Choose levels in the Library first: Ctrl-click a card, or right-click it and choose it for a bundle.";

// What the body asked for in one frame.
struct BundleAsk {
    bool browse = false;
    std::optional<bool> action;  // true: preview, false: write
};

// The report's readings: a count only from a non-negative integer, a text
// only from a string, a flag only from true; anything else 0, "" or false.
const proto::JsonValue* json_member(const proto::JsonValue* v, std::string_view key);
std::uint64_t json_count(const proto::JsonValue* v);
std::string json_text(const proto::JsonValue* v);
bool json_flag(const proto::JsonValue* v);

// The rows of the "share-levels" grid (the header, then one per element of
// the share's "levels"), as the cells' texts; `share_levels_rows` draws them.
std::vector<std::array<std::string, 6>> share_levels_cells(const proto::JsonValue& share);
void share_levels_rows(const proto::JsonValue& share);

// The body, shown while at least one level is chosen.
void bundles_window(BundlesState& form, std::span<const LibraryEntry> entries,
                    const std::set<std::filesystem::path>& chosen, bool busy, BundleAsk& ask,
                    const OpenFolder* open_folder = nullptr);

// The stem a bundle names a level by: the text before the last "." of the
// file name; a name without one, or whose only "." leads, whole; ".." stays.
std::string level_stem(const std::filesystem::path& path);

// The "bundle" request of the form and the chosen levels. A chosen path that
// is not valid UTF-8 is refused, naming it: its lossy text names another file.
platform::Result<proto::Request> bundle_request(const BundlesState& form, const std::set<std::filesystem::path>& chosen,
                                                bool dry_run);

// The Bundles tool window's body: the description, then the hint and
// "Open the Library" while nothing is chosen, else the body in a scroll area;
// then the chooser and the worker (`worker` none: this program).
void bundles_tool_body(App& app, Toolkit& toolkit, bool& close, const WorkerProgram& worker = {},
                       const OpenFolder* open_folder = nullptr);

}  // namespace zemt::app::ui
