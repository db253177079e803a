#include "zemt-bake/iw/probes.hpp"

#include <algorithm>
#include <cstring>

#include "zemt/bc/image.hpp"

namespace zemt::bake::iw {

namespace {

constexpr std::uint32_t code(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

std::optional<RgbaImage> decode_face(std::uint32_t format, std::uint32_t w, std::uint32_t h,
                                     std::span<const std::uint8_t> face) {
    const std::uint64_t n = std::uint64_t{w} * h;
    const std::uint64_t blocks = ((std::uint64_t{w} + 3) / 4) * ((std::uint64_t{h} + 3) / 4);
    RgbaImage img{w, h, {}};
    if (format == 21 || format == 22) {
        if (face.size() / 4 < n) return std::nullopt;
        img.pixels.resize(n * 4);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* s = &face[i * 4];
            std::uint8_t* d = &img.pixels[i * 4];
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = format == 21 ? s[3] : 255;
        }
        return img;
    }
    bc::BcFormat f;
    std::uint64_t need = 0;
    if (format == code("DXT1")) f = bc::BcFormat::Bc1, need = blocks * 8;
    else if (format == code("DXT3")) f = bc::BcFormat::Bc2, need = blocks * 16;
    else if (format == code("DXT5")) f = bc::BcFormat::Bc3, need = blocks * 16;
    else return std::nullopt;
    if (face.size() < need) return std::nullopt;
    auto texels = bc::decode_bc_mip_rgba8(f, w, h, face.first(need));
    if (!texels || texels->size() < n * 4) return std::nullopt;
    texels->resize(n * 4);
    img.pixels = std::move(*texels);
    if (f == bc::BcFormat::Bc1)
        for (std::uint64_t i = 0; i < n; ++i) img.pixels[i * 4 + 3] = 255;
    return img;
}

}  // namespace

std::optional<std::vector<RgbaImage>> decode_probe_cubes(const IwImageRecord& image) {
    if (image.data.empty() || image.kind_byte != kIwImageKindCube || image.width == 0 || image.height == 0)
        return std::nullopt;
    const std::size_t fs = image.data.size() / 6;
    const std::span<const std::uint8_t> data = image.data;
    std::vector<RgbaImage> faces;
    faces.reserve(6);
    for (std::size_t i = 0; i < 6; ++i) {
        auto face = decode_face(image.format, image.width, image.height, data.subspan(i * fs, fs));
        if (!face) return std::nullopt;
        for (std::size_t t = 0; t + 3 < face->pixels.size(); t += 4) {
            std::uint8_t* p = &face->pixels[t];
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
            p[3] = 255;
        }
        faces.push_back(std::move(*face));
    }
    return faces;
}

bool images_are_uniform(std::span<const RgbaImage> images) {
    if (images.empty() || images.front().pixels.size() < 4) return true;
    std::uint8_t first[4];
    std::memcpy(first, images.front().pixels.data(), 4);
    for (const RgbaImage& img : images)
        for (std::size_t t = 0; t + 3 < img.pixels.size(); t += 4)
            if (std::memcmp(&img.pixels[t], first, 4) != 0) return false;
    return true;
}

}  // namespace zemt::bake::iw
