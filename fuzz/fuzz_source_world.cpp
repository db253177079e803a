// Reads arbitrary bytes through the Source world-side readers: the first 16
// bytes are a face's lightmap fields (offset, two luxel sizes, the style with
// the HDR flag in its top bit); the rest is read as a navigation file (then
// made into place boxes), as a map description text, as the lighting lump of
// the face, and as floats for a clip subject and outline (the first byte
// splits them).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-bake/source/face_lightmaps.hpp"
#include "zemt-bake/source/map_text.hpp"
#include "zemt-bake/source/overlays.hpp"
#include "zemt-bake/source/places.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    if (size < 16) return 0;
    std::int32_t fields[4];
    std::memcpy(fields, data, 16);
    const std::span<const std::byte> rest(reinterpret_cast<const std::byte*>(data) + 16, size - 16);
    if (auto areas = src::read_nav(rest)) (void)src::place_boxes_from_nav(*areas);
    (void)src::parse_map_description(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
    const auto style = static_cast<std::uint32_t>(fields[3]);
    (void)src::face_lightmap_samples(rest, fields[0], {fields[1], fields[2]}, style & 0x7FFFFFFFu, (style >> 31) != 0);
    const std::size_t floats = rest.size() / 4;
    std::vector<float> f(floats);
    if (floats) std::memcpy(f.data(), rest.data(), floats * 4);
    const std::size_t subject_count = std::min<std::size_t>(floats / 4, data[0] % 16);
    std::vector<src::ClipVertex> subject;
    for (std::size_t i = 0; i < subject_count; ++i) subject.push_back({f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]});
    std::vector<std::array<float, 2>> outline;
    for (std::size_t i = subject_count * 4; i + 1 < floats; i += 2) outline.push_back({f[i], f[i + 1]});
    (void)src::clip_polygon_2d(subject, outline);
    return 0;
}
