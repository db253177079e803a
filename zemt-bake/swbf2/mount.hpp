#pragma once
// The Star Wars Battlefront II install a request names, opened for one list
// request or one job: the word steam (exactly) asks the local Steam
// libraries, anything else is a path the install is resolved from; and its
// maps, by name in byte order.

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/swbf2/install.hpp"

namespace zemt::bake::swbf2 {

// "steam": the first Steam library's install, or "--swbf2 steam: no Star
// Wars Battlefront II Classic install in the local Steam libraries". Any
// other path: resolve_swbf2_install below the context line "--swbf2 {path}".
platform::Result<Swbf2Install> mount_swbf2_install(std::string_view path);

// The names of the install's map table, in its byte order.
std::vector<std::string> list_swbf2_maps(const Swbf2Install& install);

}  // namespace zemt::bake::swbf2
