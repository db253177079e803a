#pragma once
// The files a fuzz program writes for the readers that open a path: all of
// them in one folder of this process's own in the temporary folder
// (zemt_fuzz_<pid>_XXXXXX), made at the first use and removed, whatever it
// holds, when the program exits (libFuzzer ends a run by exit(), which runs
// the destructors of statics). The same input file is reused for every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/file.hpp"

namespace zemt::fuzz {

namespace detail {
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        auto made = platform::make_private_dir(temp, "zemt_fuzz_" + std::to_string(::getpid()) + "_");
        if (made) path = *made;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};
}  // namespace detail

// This process's scratch folder; empty when it could not be made.
inline const std::filesystem::path& scratch_folder() {
    static const detail::ScratchFolder folder;
    return folder.path;
}

// A folder of that name in the scratch folder, made when missing; empty when
// it cannot be made.
inline std::filesystem::path scratch_subfolder(const std::string& name) {
    if (scratch_folder().empty()) return {};
    const std::filesystem::path p = scratch_folder() / name;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return ec ? std::filesystem::path() : p;
}

// Writes data to <scratch folder>/<stem><ext>; nothing when it cannot be written.
inline std::optional<std::filesystem::path> write_scratch(const char* stem, const char* ext, const uint8_t* data,
                                                          size_t size) {
    if (scratch_folder().empty()) return std::nullopt;
    const std::filesystem::path p = scratch_folder() / (std::string(stem) + ext);
    auto f = platform::File::open(p, platform::Access::Truncate);
    if (!f) return std::nullopt;
    if (!f->write_all_at(0, std::span(reinterpret_cast<const std::byte*>(data), size))) return std::nullopt;
    return p;
}

}  // namespace zemt::fuzz
