#pragma once
// The `.qelt` symbols sidecar beside a level: a 24-byte header and one zstd
// frame holding the symbols FlatBuffer.
//
//   0  4  "QELT"            (bytes 0 to 7 are compared as one word with the
//   4  4  zero                 four zero bytes, so they must be zero)
//   8  4  version, 0
//  12  8  identity of the level the symbols belong to (not 8-aligned)
//  20  4  raw size: the FlatBuffer's exact length before compression
//  24     body: zstd, level 3, to the end of the file
//
// A sidecar belongs to one state of its level: when the level's identity and
// the header's differ, the sidecar is stale and its symbols are not used.
// The sidecar of maps/dust.zemt is maps/dust.qelt, written through
// maps/dust.qelt.tmp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::symbols {

namespace fs = std::filesystem;

inline constexpr std::size_t kQeltHeaderBytes = 24;
inline constexpr std::uint32_t kQeltVersion = 0;
inline constexpr std::uint64_t kMaxPackedBytes = 268435456;
inline constexpr std::uint64_t kRawPerPacked = 64;
inline constexpr std::uint64_t kRawSlack = 67108864;

// The status of a level's sidecar.
struct Matches {
    bool operator==(const Matches&) const = default;
};
struct Missing {
    bool operator==(const Missing&) const = default;
};
struct Stale {
    std::uint64_t sidecar = 0;  // identity in the sidecar's header
    std::uint64_t level = 0;    // identity of the level
    bool operator==(const Stale&) const = default;
};
struct Version {
    std::uint32_t found = 0;
    std::uint32_t supported = kQeltVersion;
    bool operator==(const Version&) const = default;
};
struct Unreadable {
    std::string message;  // the error's whole chain, outermost first
    bool operator==(const Unreadable&) const = default;
};
using SymbolsStatus = std::variant<Matches, Missing, Stale, Version, Unreadable>;

// "matches", "missing", "stale: sidecar is for 0000000000000001, the level is
// 00000000000000ab", "version 1, this build reads 0", "unreadable: ...".
std::string fmt_symbols_status(const SymbolsStatus& status);

struct SymbolsSidecar {
    fs::path path;                   // always filled
    std::optional<Symbols> symbols;  // only when the status is Matches
    SymbolsStatus status;
};

// The level path with the extension of its file name replaced by "qelt" (a
// name without one gets ".qelt" appended).
fs::path symbols_sidecar_path(const fs::path& level);

// The identity stored in a level's header; nothing else of the level is read.
platform::Result<std::uint64_t> read_level_identity(const fs::path& level);

// A whole `.qelt` file's bytes to symbols, identity taken from the header.
platform::Result<Symbols> parse_symbols_file(std::span<const std::byte> file);
// As parse_symbols_file for a file on disk. The header and the file's length
// are tested before the body is read.
platform::Result<Symbols> read_symbols_file(const fs::path& sidecar);

// The status judged from the sidecar's header alone.
SymbolsStatus sidecar_header_status(const fs::path& level, std::uint64_t identity);
// The status, with the symbols when it matches. Never fails.
SymbolsSidecar load_symbols_sidecar(const fs::path& level, std::uint64_t identity);
// As load_symbols_sidecar, reading the level's identity first. Never fails.
SymbolsSidecar symbols_status(const fs::path& level);

// The bytes of a whole `.qelt` file for s (validated first).
platform::Result<std::vector<std::byte>> serialize_symbols(const Symbols& s);
// Writes the sidecar of `level`, stamped with the level's current identity
// (stored into s.identity). Returns the sidecar path.
platform::Result<fs::path> write_symbols_file(const fs::path& level, Symbols& s);
// Copies the sidecar of `from` beside the level `to` (which must exist), when
// the source sidecar matches its own level. Returns the new sidecar path, or
// nothing when there is no sidecar to copy or it does not match its level.
platform::Result<std::optional<fs::path>> copy_symbols_sidecar(const fs::path& from, const fs::path& to);

}  // namespace zemt::symbols
