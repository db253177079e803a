#pragma once
// Shared parts: numbered sealed stores ("shared.001.vusk", ...) in one folder,
// listed with their sizes, blob counts and content ids in its "shared.json".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::vusk {

inline constexpr const char* kManifestName = "shared.json";
inline constexpr std::uint32_t kManifestVersion = 1;
// A manifest larger than this is refused before it is read (a record is
// about a hundred bytes, so this holds well over a hundred thousand parts).
inline constexpr std::uint64_t kMaxManifestBytes = 16 * 1024 * 1024;

struct Part {
    std::string name;          // file name of the part in the manifest's folder
    std::uint64_t bytes = 0;   // length of the part file
    std::uint32_t blobs = 0;   // blob count its header declares
    std::string content;       // content id, 16 lowercase hexadecimal digits

    bool operator==(const Part&) const = default;
};

struct Manifest {
    std::uint32_t version = kManifestVersion;
    std::vector<Part> parts;  // in the order they were added

    bool operator==(const Manifest&) const = default;

    // The highest part number named, plus one; 1 when none is. Absent when
    // the highest number already is the largest a part may have.
    std::optional<std::uint32_t> next_part_number() const;
};

// "shared.{:03}.vusk"
std::string part_file_name(std::uint32_t number);
// The number of a part file name ("shared.001.vusk" is 1), or none.
std::optional<std::uint32_t> parse_part_number(std::string_view name);

Part make_manifest_part(std::string name, std::uint64_t bytes, std::uint32_t blobs, std::uint64_t content_id);

platform::Result<Manifest> parse_manifest(std::string_view text);
std::string format_manifest(const Manifest& manifest);

// None when the folder has no "shared.json" file.
platform::Result<std::optional<Manifest>> read_manifest(const std::filesystem::path& folder);
// Writes "shared.json" under a temporary name, flushes it and renames it into place.
platform::Status write_manifest(const Manifest& manifest, const std::filesystem::path& folder);

}  // namespace zemt::vusk
