#include "zemt-bake/iw/sky.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include <fmt/format.h>

#include "zemt-bake/image/cubemap.hpp"
#include "zemt-bake/image/sky_faces.hpp"
#include "zemt-bake/iw/iwi.hpp"

namespace zemt::bake::iw {

namespace {

constexpr std::array<std::string_view, 6> kFaceSuffixes = {"ft", "bk", "up", "dn", "rt", "lf"};

// The direction of point (u, v) of level face k in the game's cube axes.
std::array<float, 3> iwi_face_direction(std::uint32_t k, float u, float v) {
    switch (k) {
        case 0: return {1.0f, u, -v};
        case 1: return {-1.0f, -u, -v};
        case 2: return {u, -v, 1.0f};
        case 3: return {u, v, -1.0f};
        case 4: return {u, -1.0f, -v};
        default: return {-u, 1.0f, -v};
    }
}

}  // namespace

platform::Status check_iw_sky_face(std::uint32_t width, std::uint32_t height) {
    if (width > kIwSkyFaceCap || height > kIwSkyFaceCap)
        return platform::failf("a sky face of {}x{} makes a cube larger than {} a side", width, height, kIwSkyFaceCap);
    return {};
}

platform::Result<CubeFaces> sky_cubemap_from_iwi_faces(std::span<const RgbaImage> faces, std::uint32_t cap) {
    for (const RgbaImage& f : faces) ZEMT_TRY_VOID(check_iw_sky_face(f.width, f.height));
    ZEMT_TRY(const CubeFaces source, sky_from_face_images(faces, 0));
    const std::uint32_t n = source.size;
    CubeFaces target = empty_cube(n);
    const float nf = static_cast<float>(n);
    for (std::uint32_t k = 0; k < kCubeFaceCount; ++k) {
        std::vector<float>& face = target.faces[k];
        for (std::uint32_t r = 0; r < n; ++r) {
            const float v = 2.0f * (static_cast<float>(r) + 0.5f) / nf - 1.0f;
            for (std::uint32_t c = 0; c < n; ++c) {
                const float u = 2.0f * (static_cast<float>(c) + 0.5f) / nf - 1.0f;
                std::array<float, 3> d = iwi_face_direction(k, u, v);
                const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (float& x : d) x /= len;
                const std::array<float, 3> rgb = sample_cube(source, d);
                const std::size_t at = (std::size_t{r} * n + c) * 3;
                face[at] = rgb[0], face[at + 1] = rgb[1], face[at + 2] = rgb[2];
            }
        }
    }
    return shrink_cube(target, cap);
}

std::vector<SkyCandidate> rank_sky_candidates(IwImageSource& images) {
    std::map<std::string, std::uint32_t, std::less<>> counts;
    for (const std::string& name : images.list_images()) {
        const std::size_t at = name.rfind('_');
        if (at == std::string::npos) continue;
        const std::string_view suffix = std::string_view(name).substr(at + 1);
        if (std::find(kFaceSuffixes.begin(), kFaceSuffixes.end(), suffix) == kFaceSuffixes.end()) continue;
        ++counts[name.substr(0, at)];
    }
    std::vector<SkyCandidate> out;
    for (const auto& [base, count] : counts) {
        const auto bytes = images.load_iw_image(fmt::format("{}_ft", base));
        if (!bytes) continue;
        const auto header = parse_iwi_header(*bytes);
        if (!(count > 5 || (header && header->cube))) continue;
        const auto img = read_iwi_rgba(*bytes);
        if (!img) continue;
        const std::uint64_t texels = std::uint64_t{img->width} * img->height;
        double sum = 0.0;
        for (std::uint64_t i = 0; i < texels && i * 4 + 2 < img->pixels.size(); ++i) {
            const std::uint8_t* t = &img->pixels[i * 4];
            sum += 0.2126 * t[0] + 0.7152 * t[1] + 0.0722 * t[2];
        }
        const double mean = sum / (255.0 * static_cast<double>(texels == 0 ? 1 : texels));
        out.push_back(SkyCandidate{base, static_cast<float>(mean)});
    }
    return out;
}

platform::Result<CubeFaces> load_sky_iw(IwImageSource& images, std::string_view name, std::uint32_t max_face) {
    if (const auto ft = images.load_iw_image(fmt::format("{}_ft", name))) {
        ZEMT_TRY(const IwiHeader header, parse_iwi_header(*ft));
        if (header.cube) {
            ZEMT_TRY(const std::vector<IwiMip> levels, iwi_mip_layout(header, *ft));
            const IwiMip& top = levels.front();
            ZEMT_TRY_VOID(check_iw_sky_face(top.width, top.height));
            const std::uint64_t face = top.size / 6;
            std::vector<RgbaImage> faces;
            for (std::uint64_t i = 0; i < 6; ++i) {
                auto img = decode_iwi_pixels(header.format, top.width, top.height, top.bytes.subspan(i * face, face));
                if (!img) return platform::fail(std::move(img.error()).context(fmt::format("sky {} face {}", name, i)));
                faces.push_back(std::move(*img));
            }
            return sky_cubemap_from_iwi_faces(faces, max_face);
        }
    }
    std::vector<RgbaImage> faces;
    for (std::string_view suffix : kFaceSuffixes) {
        const std::string face_name = fmt::format("{}_{}", name, suffix);
        const auto bytes = images.load_iw_image(face_name);
        if (!bytes) return platform::failf("no images/{}.iwi for sky {}", face_name, name);
        auto header = parse_iwi_header(*bytes);
        if (header) {
            if (auto big = check_iw_sky_face(header->width, header->height); !big) return platform::fail(big.error());
        }
        auto img = read_iwi_rgba(*bytes);
        if (!img) return platform::fail(std::move(img.error()).context(fmt::format("sky face {}", face_name)));
        faces.push_back(std::move(*img));
    }
    return sky_from_face_images(faces, max_face);
}

std::optional<SkyCandidate> counterpart_sky_iw(IwImageSource& images, bool want_day, std::string_view current) {
    const std::vector<SkyCandidate> candidates = rank_sky_candidates(images);
    return pick_counterpart(candidates, want_day, current);
}

}  // namespace zemt::bake::iw
