#pragma once
// The one way the Source importer gets a material definition: the ".vmt"
// text found through the search path, parsed, with its patch includes
// resolved through the same search path. No cache: callers keep their own
// results by material name.

#include <optional>
#include <string>
#include <string_view>

#include "zemt-bake/source/vfs.hpp"
#include "zemt-bake/source/vmt.hpp"

namespace zemt::bake::source {

// The logging target of the Source scene and its materials.
inline constexpr std::string_view kSourceSceneLogTarget = "zemt_bake::source::scene";

// Exactly that path through the search path as text (invalid UTF-8
// replaced); none when no mount holds it.
std::optional<std::string> source_vfs_read_text(const SourceVfs& vfs, std::string_view path);

struct LoadedVmt {
    std::string path;  // the virtual path read
    Vmt vmt;
};

// The material of a name as a map or model names it (with or without the
// materials folder and the extension). A missing material gives none
// without a word; one that cannot be parsed or resolved gives none and one
// warning "<path>: <error>".
std::optional<LoadedVmt> load_vmt(const SourceVfs& vfs, std::string_view name);

}  // namespace zemt::bake::source
