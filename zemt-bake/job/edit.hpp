#pragma once
// The metadata edit of a finished level: an edited level is a different map,
// so it is never rewritten in place. The whole level is loaded with every
// blob read and tested, its meta changed, and written as a complete new
// level at another path, with the symbols file carried over; the answer
// holds the old and the new identity. The level and the stores it needs are
// opened with open_level_with_stores (zemt/resolve.hpp).

#include <filesystem>

#include "platform/error.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::bake::games {

namespace fs = std::filesystem;

inline constexpr std::string_view kEditSameFile = "an edited level is a different map: write it to a new file";
inline constexpr std::string_view kEditImagesAtHand = ": every image must be at hand to write a copy";

// Writes the edited copy of `path` to `out`. With `origin`, the copy's origin
// becomes the source level (its name before this edit's overrides, its
// identity and its map kind). A symbols file that cannot be carried over is
// only a warning.
platform::Result<proto::Edited> save_edited_level(const fs::path& path, const fs::path& out,
                                                  const proto::MetaPatch& meta, bool origin);

}  // namespace zemt::bake::games
