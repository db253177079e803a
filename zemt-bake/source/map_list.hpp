#pragma once
// The maps a mounted Source game offers: the .bsp files directly in maps/.

#include <string>
#include <vector>

#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

// The names of maps/{name}.bsp across every mount (the extension in lower
// case exactly, no folders below maps/), sorted bytewise, without duplicates.
std::vector<std::string> list_source_maps(const SourceVfs& vfs);

}  // namespace zemt::bake::source
