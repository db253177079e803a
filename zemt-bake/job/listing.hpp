#pragma once
// Command-line words and the file-name filters of the listings of a mounted
// game. The filters compare bytes exactly: upper-case variants do not match.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake {

// Appends the switch, then the value as the next word when there is one.
void push_arg_pair(std::vector<std::string>& words, std::string_view switch_word, std::optional<std::string> value);

// Quake III sky image candidates: names that begin with "env/".
bool sky_image_filter(std::string_view name);
// The maps of a Quake III file set: names that end with ".bsp".
bool map_filter(std::string_view name);
// The images of a Call of Duty mount: names that begin with "images/" and
// end with ".iwi" (the IW installs' own listings use it).
using iw::zone_image_filter;
// The names under a folder of a Source or Source 2 install: names that
// begin with the prefix (every name when it is empty).
KeyFilter folder_filter(std::string prefix);

}  // namespace zemt::bake
