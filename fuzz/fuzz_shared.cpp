// Parses arbitrary text as a "shared.json" manifest; a manifest that parses
// must format and parse back to itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zemt/vusk/shared.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto m = zemt::vusk::parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m) return 0;
    auto again = zemt::vusk::parse_manifest(zemt::vusk::format_manifest(*m));
    if (!again || !(*again == *m)) __builtin_trap();
    return 0;
}
