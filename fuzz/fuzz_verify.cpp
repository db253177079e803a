// Verifies arbitrary bytes against one section root of the level schema and
// hands them to that section's decoder (which verifies again, then converts).
// The first byte picks the root; the rest, copied to an aligned buffer as a
// fetched section is, is the FlatBuffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/sections.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    constexpr std::size_t n = std::size(zemt::fuzz::kRoots);
    const zemt::fuzz::Root& root = zemt::fuzz::kRoots[data[0] % n];
    std::vector<std::byte> buf(size - 1);
    if (!buf.empty()) std::memcpy(buf.data(), data + 1, buf.size());
    (void)zemt::schema::verify_buffer(buf, *root.desc);
    (void)zemt::fuzz::decode_section(root.tag, root.version, buf);
    return 0;
}
