#pragma once
// BLAKE3 digests: section digests and blob keys (16 bytes), level identities
// and store content ids (8 bytes, shown as 16 hexadecimal digits).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zemt {

using Digest16 = std::array<std::uint8_t, 16>;

class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void update(std::span<const std::byte> data);
    void update(const void* data, std::size_t len);
    // Writes out.size() bytes of the digest.
    void finalize(std::span<std::uint8_t> out) const;
    Digest16 finalize16() const;
    std::uint64_t finalize_u64() const;  // first 8 bytes, little-endian

private:
    // Storage for the library's hasher state (its type is not forward-declarable).
    alignas(16) unsigned char state_[2048];
};

// First 16 bytes of BLAKE3 of data.
Digest16 blake3_16(std::span<const std::byte> data);
// First 8 bytes of BLAKE3 of data as a little-endian u64.
std::uint64_t blake3_u64(std::span<const std::byte> data);
// Lowercase hexadecimal, byte 0 first.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace zemt
