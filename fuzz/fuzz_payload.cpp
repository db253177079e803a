// Decodes arbitrary bytes as a payload (chunk data, chunk table, count). The
// first three bytes give the expected contents length (below 16 MiB, as the
// container and the stores bound it before they decode); the rest is the
// stored form. Also parses the chunk table alone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::uint64_t expected = std::uint64_t(data[0]) | std::uint64_t(data[1]) << 8 | std::uint64_t(data[2]) << 16;
    std::span<const std::byte> stored(reinterpret_cast<const std::byte*>(data + 3), size - 3);
    (void)zemt::parse_chunk_table(stored, expected);
    auto r = zemt::decode_payload(stored, expected);
    if (r && r->size() != expected) __builtin_trap();
    return 0;
}
