#pragma once
// The Edit metadata form: filled from the open level's summary when the
// command opens the window, read back into the worker's "edit" request when
// "Write the copy" is pressed. The tags are typed as text, one
// "key = value" a line; `parse_tag_lines` is the one reading of that text
// (the New bake window reads its tags with it too).

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/app.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

// The file stem of a path as text: the file name without its last
// extension; a name whose only dot is its first character, and "..", are
// kept whole; no file name gives "". What is not valid UTF-8 becomes U+FFFD.
std::string file_stem_text(const std::filesystem::path& path);

// Fills the inspector's edit form from its summary: title, author and
// description copied, the tags as "key = value" lines joined by a line
// feed, the version one more (wrapping in 32 bits), "Write to" the level's
// folder joined with "<stem>-v<version>.zemt", origin off; the edit's last
// message is cleared. Nothing changes unless the summary is a level's.
void fill_metadata_form(InspectorState& inspector);

// The tags text as pairs: one pair per line that holds an "=", the text
// before the first "=" and the rest, both trimmed of Unicode white space; a
// line whose key is empty gives nothing; order and repeats kept.
std::vector<std::pair<std::string, std::string>> parse_tag_lines(std::string_view text);

// The "edit" request of the form for the level at `level`, whose metadata
// is `current`: `out` trimmed, and only the fields the form changes from
// `current` present (the texts trimmed), so the copy keeps every other value
// of the level as it is. A level path that is not valid UTF-8 is refused,
// naming it: its lossy text would name another file.
platform::Result<proto::Request> edit_request(const MetadataForm& form, const std::filesystem::path& level,
                                              const LevelMeta& current);

}  // namespace zemt::app::ui
