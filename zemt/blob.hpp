#pragma once
// Blobs: byte strings (above all the pixel data of images) named by a digest
// of their contents, so that several levels can share one copy.
//
// A BlobKey is the first 16 bytes of BLAKE3 of a blob's unpacked bytes; a
// BlobRef is how a level names a blob (key and unpacked length); BlobMeta,
// BlobInfo and StoredBlob describe a blob as a store holds it.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/error.hpp"

namespace zemt {

using Bytes = std::vector<std::byte>;

// A lookup answers in three ways: an error (something was found but could
// not be read or decoded, or a store failed to open), absent (nothing holds
// the key), or a value.
template <typename T>
using Lookup = platform::Result<std::optional<T>>;

// Blob kinds as store entries carry them.
inline constexpr std::uint16_t kBlobKindImage = 1;
inline constexpr std::uint16_t kBlobKindMesh = 2;
inline constexpr std::uint16_t kBlobKindAudio = 3;

// Largest unpacked length of one blob.
inline constexpr std::uint64_t kMaxBlobBytes = 2'147'483'647;

struct BlobKey {
    std::array<std::uint8_t, 16> bytes{};

    // Compared bytewise as unsigned bytes (the same order as one big-endian number).
    auto operator<=>(const BlobKey&) const = default;
    bool operator==(const BlobKey&) const = default;

    std::uint8_t first_byte() const { return bytes[0]; }
    static BlobKey from_bytes(std::span<const std::byte> b16);
};

// The key of a blob's unpacked bytes: the first 16 bytes of their BLAKE3 digest.
BlobKey blob_key_of(std::span<const std::byte> unpacked);

// 32 lowercase hexadecimal digits, byte 0 first, no separator.
std::string blob_key_hex(const BlobKey& key);
// Parses 32 hexadecimal digits (either case) back into a key.
std::optional<BlobKey> blob_key_from_hex(std::string_view text);

struct BlobRef {
    BlobKey key;
    std::uint64_t size = 0;  // unpacked length

    // Ordered by key, then size; equal only when both agree.
    auto operator<=>(const BlobRef&) const = default;
    bool operator==(const BlobRef&) const = default;
};

// "BlobRef { key: <hex>, size: <n> }"
std::string blob_ref_debug(const BlobRef& ref);

// 16 bytes carried with a blob in its store entry. For an image: width u32
// and height u32 (little-endian), encoding u8, color u8, mips u8, layers u8
// and 4 zero bytes; all zero for a blob that is not an image.
struct BlobMeta {
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const BlobMeta&) const = default;

    static BlobMeta image(std::uint32_t width, std::uint32_t height, std::uint8_t encoding,
                          std::uint8_t color, std::uint8_t mips, std::uint8_t layers);
    std::uint32_t width() const;
    std::uint32_t height() const;
    std::uint8_t encoding() const { return bytes[8]; }
    std::uint8_t color() const { return bytes[9]; }
    std::uint8_t mips() const { return bytes[10]; }
    std::uint8_t layers() const { return bytes[11]; }
    bool is_zero() const { return *this == BlobMeta{}; }
};

// What a source reports of a blob it holds, from the blob's store entry.
struct BlobInfo {
    BlobMeta meta;
    std::uint64_t unpacked = 0;  // length of the blob itself
    std::uint64_t stored = 0;    // length of its stored (payload) form
    std::uint16_t kind = 0;      // kBlobKind*

    bool operator==(const BlobInfo&) const = default;
};

// A blob's stored form with its info.
struct StoredBlob {
    Bytes bytes;
    BlobInfo info;
};

}  // namespace zemt

// Keys are digests already: their first 8 bytes make a good hash.
template <>
struct std::hash<zemt::BlobKey> {
    std::size_t operator()(const zemt::BlobKey& k) const noexcept {
        std::size_t h = 0;
        for (int i = 7; i >= 0; --i) h = (h << 8) | k.bytes[static_cast<std::size_t>(i)];
        return h;
    }
};

// A key prints as its 32 hexadecimal digits whatever width or fill the
// surrounding format asks for.
template <>
struct fmt::formatter<zemt::BlobKey> {
    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
    auto format(const zemt::BlobKey& key, fmt::format_context& ctx) const {
        std::string s = zemt::blob_key_hex(key);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
