// Feeds arbitrary text to the cameras file parser. Any crash, sanitizer
// report or escaped exception is a bug: a bad file must end in an error value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zemt-bake/stills/cameras_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cameras = zemt::bake::parse_cameras(text);
    if (cameras) {
        for (const auto& c : *cameras)
            if (c.name.empty() || !(c.fov_x >= 1.0f && c.fov_x <= 179.0f)) __builtin_trap();
    }
    return 0;
}
