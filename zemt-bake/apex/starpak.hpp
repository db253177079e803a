#pragma once
// Starpak streaming files: the large data of assets (texture mips, vertex
// data, wrapped files) kept outside the paks, read with exact positional
// reads. Each file is opened on first use and kept open for the bake; reads
// of one file run at once on its shared handle.
//
// The paks name their streaming files (and the shared paks) as a case-blind
// file system found them. A name is opened exactly first; when no such file
// exists, the one entry of the paks folder equal to it under ASCII case
// folding is used (the folder is listed once per set).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"

namespace zemt::bake::apex {

struct StarpakFile {
    std::filesystem::path path;
    platform::File file;
    std::uint64_t size = 0;  // the length when it was opened
};

class StarpakSet {
public:
    explicit StarpakSet(std::filesystem::path folder) : folder_(std::move(folder)) {}
    StarpakSet(const StarpakSet&) = delete;
    StarpakSet& operator=(const StarpakSet&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // `name`'s path in the folder: the exact name when such a file exists,
    // else the folder's one entry equal to it under ASCII case folding (of
    // several, the first in byte order), else the exact name.
    std::filesystem::path resolve(std::string_view name) const;

    // The open file of that name, or none.
    std::shared_ptr<StarpakFile> lookup(const std::string& name) const;
    // Remembers an opened file; one inserted meanwhile for the name is replaced.
    void insert(const std::string& name, std::shared_ptr<StarpakFile> file);

private:
    std::filesystem::path folder_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<StarpakFile>> open_;
    // The folder's entries by their ASCII-lower-case names, listed once.
    mutable std::once_flag listed_;
    mutable std::map<std::string, std::string> folded_;
};

// Exactly `length` bytes at `offset` of the streaming file `name`.
platform::Result<std::vector<std::byte>> read_starpak(StarpakSet& set, const std::string& name, std::int64_t offset,
                                                      std::uint64_t length);

// ASCII letters A-Z as a-z, every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace zemt::bake::apex
