#pragma once
// The input of fuzz_q3_map: a map, a shader script and an image, one after
// another with kQ3PartMarker between them. The fuzz program splits at the
// marker; the seed writer joins with it.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zemt::fuzz {

inline constexpr std::string_view kQ3PartMarker = "\xFFq3part\xFF";

// The parts before the first marker, between the first and second, and
// after the second (later markers stay in the image); missing ones are empty.
inline std::array<std::string_view, 3> q3_parts(std::string_view in) {
    std::array<std::string_view, 3> out;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = in.find(kQ3PartMarker);
        if (at == std::string_view::npos) {
            out[i] = in;
            return out;
        }
        out[i] = in.substr(0, at);
        in.remove_prefix(at + kQ3PartMarker.size());
    }
    out[2] = in;
    return out;
}

inline std::string q3_join(std::string_view map, std::string_view script, std::string_view image) {
    std::string out(map);
    out += kQ3PartMarker;
    out += script;
    if (!image.empty()) {
        out += kQ3PartMarker;
        out += image;
    }
    return out;
}

}  // namespace zemt::fuzz
