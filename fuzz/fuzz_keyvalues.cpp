// Parses arbitrary bytes (as text, invalid UTF-8 replaced) as KeyValues.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/utf8.hpp"
#include "zemt-bake/source/keyvalues.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)zemt::bake::source::parse_keyvalues(text);
    return 0;
}
