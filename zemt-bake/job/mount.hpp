#pragma once
// Mounting a bake source: the Source a list request or a bake job names
// becomes a Mount, the opened file system or install record the importer of
// that kind reads. Sources this build cannot read are refused before
// anything is opened. Also the small openers the job runner and the level
// tools share: the quick level header check, the level file opener, file
// stems and the "--map" context line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/bo1/vfs.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/mw2/vfs.hpp"
#include "zemt-bake/source/vfs.hpp"
#include "zemt-bake/source2/vfs.hpp"
#include "zemt-bake/reflex/install.hpp"
#include "zemt-bake/swbf2/install.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/file.hpp"

namespace zemt::bake {

namespace mount {
// A Quake III file set: archives and folders, the last layer winning.
struct Pk3 {
    Pk3Vfs vfs;
};
// A Source file system: VPK sets, loose folders and map files, the last winning.
struct Source1 {
    source::SourceVfs vfs;
};
// A Source 2 file system: loose folders and VPK archives, the last winning.
struct Source2 {
    source2::Source2Vfs vfs;
};
// A Call of Duty 4 install: its zone folder and iwd archives.
struct Cod4 {
    cod4::Cod4Vfs vfs;
};
// A Black Ops install: its Common folder and iwd archives.
struct Bo1 {
    bo1::Bo1Install install;
};
// A Black Ops III install: its maps are listed, never baked.
struct Bo3 {
    iw::Bo3Install install;
};
// A Halo 2 install: its maps folder (h2_maps_win64_dx11).
struct Halo2 {
    std::filesystem::path maps;
};
// A Modern Warfare 2 install: its language folder and iwd archives.
struct Mw2 {
    mw2::Mw2Install install;
};
// A Reflex Arena source: its roots, base/ paks and maps.
struct Reflex {
    reflex::ReflexInstall install;
};
// A Star Wars Battlefront II install: its _lvl_pc folder and map table.
struct Swbf2 {
    swbf2::Swbf2Install install;
};
// An Apex Legends install: its paks folder.
struct Apex {
    std::filesystem::path paks;
};
}  // namespace mount

// An opened game source. The kinds stand in this fixed order: Pk3, Source1,
// Source2, Cod4, Bo1, Bo3, Halo2, Mw2, Reflex, Swbf2, Apex; each importer
// adds its alternative at its place when it joins the build. Valorant and
// Overwatch 2 have none: they are refused before anything is opened.
using Mount = std::variant<mount::Pk3, mount::Source1, mount::Source2, mount::Cod4, mount::Bo1, mount::Bo3,
                           mount::Halo2, mount::Mw2, mount::Reflex, mount::Swbf2, mount::Apex>;

// The command-line switch that names a source's kind ("--pk3", "--source",
// ...) and the importer that reads it ("q3", "source", ...).
std::string_view source_flag(const proto::Source& source);
std::string_view source_importer(const proto::Source& source);
// "this build has no {importer} importer, so it cannot read {flag}": the
// refusal of a kind whose importer this build lacks.
platform::Error no_importer_error(std::string_view importer, std::string_view flag);

// Opens the source for one list request or one job. `options` are the job's
// (defaults for a list); a few may change with the source. `caps` tells
// which texture caps the request set itself (empty for a list). Errors
// carry the source's switch and the path concerned as their context line.
platform::Result<Mount> mount_source(const proto::Source& source, Options& options, const TextureCaps& caps);

// The identity of a `.zemt` file from its 64-byte header: "read {path}" over
// the system's error when it cannot be opened or is shorter; "not a .zemt:
// bad magic" or the version message below the path.
platform::Result<std::uint64_t> open_level_header(const std::filesystem::path& path);

// Opens a level file for reading with its header and section table tested
// ("open {path}", "stat {path}" over the system's error, then the reader's).
platform::Result<LevelFile> open_file(const std::filesystem::path& path);

// The name of the path's last component before its last point (the whole
// name without a point or when its only point leads), invalid UTF-8
// replaced; empty when the path names no file.
std::string file_stem_text(const std::filesystem::path& path);

// The error below the context line "--map {map}".
platform::Error with_map_option_context(platform::Error error, std::string_view map);
template <typename T>
platform::Result<T> with_map_option_context(platform::Result<T> r, std::string_view map) {
    if (!r) return std::unexpected(with_map_option_context(std::move(r).error(), map));
    return r;
}

}  // namespace zemt::bake
