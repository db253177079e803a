#pragma once
// The search path a Source bake reads every game file through: an ordered
// list of mounts (VPK archive sets, loose folders, zip archives such as the
// map's own pakfile, single loose files under a virtual name). A read asks
// the mounts from the last to the first and takes the first that has the
// file; a mount whose read fails is logged and passed over, so a broken copy
// never hides a good one below it. Copies are cheap (archives and folder
// indexes are shared) and a built search path is read from many threads.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/source/vpk.hpp"

namespace zemt::bake::source {

// The key index of a loose folder: key -> the file a read of that key takes
// (the folder joined with the key when that is a regular file, else the
// first file of that key in walk order). Made once, on the first read whose
// direct path is not a regular file or the first listing, then shared by
// every copy of the mount. A read then takes the indexed file without
// looking at the direct path first, and looks at the direct path only for a
// key the index lacks: it finds what a direct look and a walk per read would
// find while the folder does not change.
struct DirKeyIndex {
    std::once_flag once;
    std::atomic<bool> ready{false};
    std::shared_ptr<const std::unordered_map<std::string, std::filesystem::path>> files;
};

struct SourceMount {
    struct Vpk {
        VpkDirPtr dir;
    };
    struct Dir {
        std::filesystem::path path;
        std::shared_ptr<DirKeyIndex> index = std::make_shared<DirKeyIndex>();
    };
    struct Zip {
        Pk3ArchivePtr archive;
    };
    struct File {
        std::string name;  // the virtual name, already in key form
        std::filesystem::path path;
    };
    std::variant<Vpk, Dir, Zip, File> kind;
};

struct SourceVfs {
    std::vector<SourceMount> mounts;  // the last is asked first
};

SourceMount vpk_mount(VpkDirPtr dir);
SourceMount dir_mount(std::filesystem::path folder);
SourceMount zip_mount(Pk3ArchivePtr archive);
SourceMount file_mount(std::string virtual_name, std::filesystem::path path);

// The logging target of the warnings of unreadable copies.
inline constexpr std::string_view kSourceVfsLogTarget = "zemt_bake::source::vfs";

// The file's bytes from the last mount that has it; none when no mount does.
std::optional<Bytes> source_vfs_read(const SourceVfs& vfs, std::string_view name);

// Every key of every mount that begins with vfs_key(prefix) (bytes, not path
// components), sorted, without duplicates.
std::vector<std::string> source_vfs_list(const SourceVfs& vfs, std::string_view prefix);

// Mounts a map's embedded zip (its pakfile lump) last, so its files win.
// Not a zip: the zip reader's error under "bsp pakfile lump", the list as it was.
platform::Status mount_pakfile(SourceVfs& vfs, Bytes bytes);

struct MaterialFile {
    std::string path;  // the virtual path found, "materials/....<extension>"
    Bytes bytes;
};

// materials/<name without a leading "materials/" or a .vmt/.vtf>.<extension>.
std::optional<MaterialFile> read_material_file(const SourceVfs& vfs, std::string_view name, std::string_view extension);

struct ModelFiles {
    Bytes mdl, vvd, vtx;
    std::optional<Bytes> phy;
};

// The files of a model: .mdl, .vvd, the first of .dx90.vtx, .dx80.vtx and
// .sw.vtx, and .phy when there is one; none when any but the .phy is missing.
std::optional<ModelFiles> read_model_files(const SourceVfs& vfs, std::string_view name);

// The last component of each loose-folder mount's path, in mount order, as
// text (invalid UTF-8 replaced) with ASCII letters lower-cased; a path
// without a last component is passed over.
std::vector<std::string> source_game_folder_names(const SourceVfs& vfs);

}  // namespace zemt::bake::source
