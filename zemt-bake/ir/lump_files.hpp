#pragma once
// The separate lump files of an Apex Legends map: among a listing of file
// paths, those named like "<map>.bsp.<hex index>.bsp_lump" (with one
// ".client", ".server" or ".ui" suffix dropped first), with their lump
// numbers. A step over the listing: each call goes on where the last one
// stopped; names that do not qualify are passed over without a message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zemt::bake {

// The part of a path after its last '/' or '\' (all of it when it has
// neither), then at most one suffix dropped: ".client" or ".server" when
// longer than 6 bytes, otherwise ".ui" when at least 3. A view into `path`;
// byte-exact and case-sensitive.
std::string_view apex_base_name(std::string_view path);

// The lump number of a file name (a path) under `prefix` (the map file's
// name and a "."): the base name must be the prefix, an index, "." and
// exactly "bsp_lump"; the index an optional "+" and hexadecimal digits of
// either case with a value of at most 255. None for any other name.
std::optional<std::uint8_t> apex_lump_number(std::string_view path, std::string_view prefix);

struct LumpFile {
    std::size_t index = 0;  // the file's place in the listing
    std::uint8_t lump = 0;
    bool operator==(const LumpFile&) const = default;
};

// The next lump file of `paths` at or after `next`, which moves past it;
// none at the end of the listing.
std::optional<LumpFile> apex_lump_files(std::span<const std::string_view> paths, std::size_t& next,
                                        std::string_view prefix);

}  // namespace zemt::bake
