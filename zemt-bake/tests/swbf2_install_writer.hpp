#pragma once
// Star Wars Battlefront II installs for the tests: the `_lvl_pc` folder at
// the place the game keeps it (GameData/data/_lvl_pc below the install),
// the shared level files and one sub-folder per map. Map files are written
// as their small `ucfb` root followed by a hole up to 1 MiB, the least a map
// file may be: the files are sparse and cost the disk next to nothing.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace swbf2test {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMapFileSize = 1048576;

// Writes the bytes, then extends the file to `size` (a hole when larger).
inline void write_level_file(const fs::path& path, const Buf& bytes, std::uint64_t size = 0) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    if (size > bytes.size()) fs::resize_file(path, size);
}

// An empty but valid level file: a root with nothing in it.
inline Buf empty_level() { return ucfb_file(Buf{}); }

struct MapSpec {
    std::string folder;  // sub-folder of _lvl_pc
    std::string file;    // its file name, "abc.lvl"
    Buf bytes = empty_level();
    std::uint64_t size = kMapFileSize;
};

struct InstallSpec {
    std::string lvl_pc = "GameData/data/_lvl_pc";  // below the root; "" for the root itself
    std::string common = "common.lvl";              // its file name; "" for none
    std::string core = "core.lvl";
    std::string ingame = "ingame.lvl";
    Buf common_bytes = empty_level();
    Buf core_bytes = empty_level();
    Buf ingame_bytes = empty_level();
    std::vector<MapSpec> maps;
};

// Writes the install below `root` and returns its `_lvl_pc` folder.
inline fs::path write_install(const fs::path& root, const InstallSpec& spec) {
    const fs::path folder = spec.lvl_pc.empty() ? root : root / spec.lvl_pc;
    fs::create_directories(folder);
    if (!spec.core.empty()) write_level_file(folder / spec.core, spec.core_bytes);
    if (!spec.common.empty()) write_level_file(folder / spec.common, spec.common_bytes);
    if (!spec.ingame.empty()) write_level_file(folder / spec.ingame, spec.ingame_bytes);
    for (const MapSpec& m : spec.maps) write_level_file(folder / m.folder / m.file, m.bytes, m.size);
    return folder;
}

}  // namespace swbf2test
