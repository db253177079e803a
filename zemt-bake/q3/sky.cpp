#include "zemt-bake/q3/sky.hpp"

#include <map>
#include <string>

#include <fmt/format.h>

#include "platform/pool.hpp"

#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/sky_faces.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::array<std::string_view, 6> kFaceSuffixes = {"ft", "bk", "up", "dn", "rt", "lf"};

}  // namespace

float mean_luminance(const RgbaImage& image) {
    double sum = 0.0;
    const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < n && i * 4 + 2 < image.pixels.size(); ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
    return static_cast<float>(sum / (static_cast<double>(n) * 255.0));
}

std::vector<SkyCandidate> list_sky_boxes(const Pk3Vfs& vfs) {
    std::map<std::string, std::uint32_t> counts;
    for (const auto& key : pk3_vfs_list(vfs, [](std::string_view k) { return k.starts_with("env/"); })) {
        std::string_view stem = key;
        if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
        const auto us = stem.rfind('_');
        if (us == std::string_view::npos) continue;
        const std::string_view suffix = stem.substr(us + 1);
        for (auto s : kFaceSuffixes)
            if (suffix == s) {
                ++counts[std::string(stem.substr(0, us))];
                break;
            }
    }
    std::vector<std::string> bases;
    for (const auto& [base, count] : counts)
        if (count >= 6) bases.push_back(base);
    // The front faces found and decoded on the pool; the candidates stay in name order.
    auto found = platform::pool::map<std::optional<SkyCandidate>>(bases.size(), [&](std::size_t i) -> std::optional<SkyCandidate> {
        auto front = find_q3_image(vfs, bases[i] + "_ft");
        if (!front) return std::nullopt;
        auto image = decode_named_image(front->key, front->bytes);
        if (!image) return std::nullopt;
        return SkyCandidate{bases[i], mean_luminance(*image)};
    });
    std::vector<SkyCandidate> out;
    for (auto& c : found)
        if (c) out.push_back(std::move(*c));
    return out;
}

std::optional<SkyCandidate> counterpart_sky_q3(const Pk3Vfs& vfs, bool bright, std::string_view current) {
    const auto candidates = list_sky_boxes(vfs);
    return pick_counterpart(candidates, bright, current);
}

platform::Result<CubeFaces> load_sky_q3(const Pk3Vfs& vfs, std::string_view name, std::uint32_t limit) {
    // The faces decoded on the pool; the first face in order that fails names the failure.
    ZEMT_TRY(const std::vector<RgbaImage> faces,
             platform::pool::try_map<RgbaImage>(kFaceSuffixes.size(), [&](std::size_t i) -> platform::Result<RgbaImage> {
                 const std::string face = fmt::format("{}_{}", name, kFaceSuffixes[i]);
                 auto found = find_q3_image(vfs, face);
                 if (!found) return platform::failf("no {} for sky {}", face, name);
                 auto fitted = load_fitted_image(found->key, std::move(found->bytes), limit, std::move(found->held));
                 if (!fitted)
                     return std::unexpected(std::move(fitted.error()).context(fmt::format("sky face {}", found->key)));
                 return std::move(fitted->image);
             }));
    return sky_from_face_images(faces, limit);
}

}  // namespace zemt::bake::q3
