#pragma once
// The fuzz input written to a file of this process's own, for the readers that
// open a path: the same file is reused for every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <unistd.h>

#include "platform/file.hpp"

namespace zemt::fuzz {

// Writes data to <temp>/zemt_fuzz_<stem>_<pid><ext>; nothing when it cannot be written.
inline std::optional<std::filesystem::path> write_scratch(const char* stem, const char* ext, const uint8_t* data,
                                                          size_t size) {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() /
        (std::string("zemt_fuzz_") + stem + "_" + std::to_string(::getpid()) + ext);
    auto f = platform::File::open(p, platform::Access::Truncate);
    if (!f) return std::nullopt;
    if (!f->write_all_at(0, std::span(reinterpret_cast<const std::byte*>(data), size))) return std::nullopt;
    return p;
}

}  // namespace zemt::fuzz
