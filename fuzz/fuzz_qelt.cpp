// Parses arbitrary bytes as a whole `.qelt` symbols sidecar (header, zstd
// body, symbols FlatBuffer, validation).

#include <cstddef>
#include <cstdint>
#include <span>

#include "zemt/symbols/sidecar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)zemt::symbols::parse_symbols_file(std::span(reinterpret_cast<const std::byte*>(data), size));
    return 0;
}
