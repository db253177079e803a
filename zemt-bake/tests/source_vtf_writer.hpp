#pragma once
// Writes VTF textures for the tests from the format's definition: the
// header of each minor version (7.0 and 7.1 end at byte 63, 7.2 adds the
// depth at 63, 7.3 and later the resource list at 68 with 8-byte entries
// from 80), an optional low-res image after the header (no resource list)
// and the image data, mips from the smallest to the largest, frames, faces
// and slices inside each.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sourcetest {

struct VtfSpec {
    std::uint32_t minor = 2;
    std::uint16_t width = 4, height = 4;
    std::uint32_t flags = 0;
    std::uint16_t frames = 1;
    std::uint32_t format = 0;  // RGBA8888
    std::uint8_t mips = 1;
    std::uint32_t low_res_format = 0xFFFFFFFFu;
    std::uint8_t low_res_width = 0, low_res_height = 0;
    std::uint16_t depth = 1;
    // 7.3 and later: the resource entries written (tag, data); when empty, a
    // single high-res entry pointing just past the list.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resources;
};

inline void vtf_put(std::vector<std::byte>& o, std::size_t at, std::uint64_t v, int n) {
    if (o.size() < at + static_cast<std::size_t>(n)) o.resize(at + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) o[at + static_cast<std::size_t>(i)] = std::byte((v >> (8 * i)) & 0xFF);
}

// The header alone; its size field tells where the data goes.
inline std::vector<std::byte> vtf_header(const VtfSpec& s) {
    std::vector<std::byte> o;
    const std::size_t count = s.minor >= 3 ? (s.resources.empty() ? 1 : s.resources.size()) : 0;
    const std::uint32_t header_size = s.minor >= 3 ? static_cast<std::uint32_t>(80 + 8 * count) : (s.minor == 2 ? 80 : 64);
    o.resize(header_size);
    vtf_put(o, 0, 0x00465456, 4);  // "VTF\0"
    vtf_put(o, 4, 7, 4);
    vtf_put(o, 8, s.minor, 4);
    vtf_put(o, 12, header_size, 4);
    vtf_put(o, 16, s.width, 2);
    vtf_put(o, 18, s.height, 2);
    vtf_put(o, 20, s.flags, 4);
    vtf_put(o, 24, s.frames, 2);
    vtf_put(o, 48, 0x3F800000, 4);  // bump scale 1.0
    vtf_put(o, 52, s.format, 4);
    vtf_put(o, 56, s.mips, 1);
    vtf_put(o, 57, s.low_res_format, 4);
    vtf_put(o, 61, s.low_res_width, 1);
    vtf_put(o, 62, s.low_res_height, 1);
    if (s.minor >= 2) vtf_put(o, 63, s.depth, 2);
    if (s.minor >= 3) {
        vtf_put(o, 68, count, 4);
        if (s.resources.empty()) {
            vtf_put(o, 80, 0x30, 4);
            vtf_put(o, 84, header_size, 4);
        } else {
            for (std::size_t i = 0; i < s.resources.size(); ++i) {
                vtf_put(o, 80 + 8 * i, s.resources[i].first, 4);
                vtf_put(o, 84 + 8 * i, s.resources[i].second, 4);
            }
        }
    }
    return o;
}

// A whole file: header, the low-res bytes (none with a resource list), then
// `data` as the image data.
inline std::vector<std::byte> vtf_file(const VtfSpec& s, std::span<const std::byte> low_res, std::span<const std::byte> data) {
    std::vector<std::byte> o = vtf_header(s);
    o.insert(o.end(), low_res.begin(), low_res.end());
    o.insert(o.end(), data.begin(), data.end());
    return o;
}

}  // namespace sourcetest
