#pragma once
// Fixtures for the Quake III importer tests: image files written from their
// formats' definitions (TGA by hand, JPEG through libjpeg, PNG through
// libpng) and file systems of in-memory zip layers.

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace q3test {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
using PixelFn = std::function<Rgba(std::uint32_t x, std::uint32_t y)>;

inline PixelFn uniform(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return [=](std::uint32_t, std::uint32_t) { return Rgba{r, g, b, a}; };
}
inline PixelFn grey(std::uint8_t v) { return uniform(v, v, v); }

// A 32-bit TGA: type 2 (raw) or 10 (run-length, runs of equal texels
// packed), rows from the top when top_left is set, else from the bottom.
inline Bytes tga(std::uint32_t w, std::uint32_t h, const PixelFn& px, int type = 2, bool top_left = false) {
    Bytes o;
    auto b8 = [&](unsigned v) { o.push_back(std::byte(v & 0xFF)); };
    b8(0);
    b8(0);
    b8(static_cast<unsigned>(type));
    for (int i = 0; i < 5; ++i) b8(0);
    put16(o, 0);
    put16(o, 0);
    put16(o, w);
    put16(o, h);
    b8(32);
    b8(8 | (top_left ? 0x20 : 0));
    std::vector<Rgba> order;
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint32_t y = top_left ? r : h - 1 - r;
        for (std::uint32_t x = 0; x < w; ++x) order.push_back(px(x, y));
    }
    auto texel = [&](const Rgba& c) {
        b8(c.b);
        b8(c.g);
        b8(c.r);
        b8(c.a);
    };
    if (type == 2) {
        for (const auto& c : order) texel(c);
        return o;
    }
    auto same = [](const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    for (std::size_t i = 0; i < order.size();) {
        std::size_t run = 1;
        while (i + run < order.size() && run < 128 && same(order[i + run], order[i])) ++run;
        if (run > 1) {
            b8(0x80 | static_cast<unsigned>(run - 1));
            texel(order[i]);
            i += run;
        } else {
            b8(0);
            texel(order[i]);
            ++i;
        }
    }
    return o;
}

// A JPEG of 3 or 1 components, baseline or progressive.
inline Bytes jpeg(std::uint32_t w, std::uint32_t h, const PixelFn& px, bool grey_only = false, bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = grey_only ? 1 : 3;
    c.in_color_space = grey_only ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    while (c.next_scanline < h) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba p = px(x, c.next_scanline);
            if (grey_only) {
                row[x] = p.r;
            } else {
                row[x * 3] = p.r;
                row[x * 3 + 1] = p.g;
                row[x * 3 + 2] = p.b;
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(size);
    std::memcpy(out.data(), mem, size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A PNG of the given libpng colour type (PNG_COLOR_TYPE_RGBA, _RGB, _GRAY or
// _PALETTE with the texels' red values as palette indices into a grey ramp).
inline Bytes png(std::uint32_t w, std::uint32_t h, const PixelFn& px, int color_type = PNG_COLOR_TYPE_RGBA,
                 bool interlaced = false) {
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    Bytes out;
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(s));
            for (png_size_t i = 0; i < n; ++i) o->push_back(std::byte(data[i]));
        },
        nullptr);
    png_set_IHDR(p, info, w, h, 8, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < 256; ++i)
            palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)};
        png_set_PLTE(p, info, palette.data(), 256);
    }
    png_write_info(p, info);
    const int channels = color_type == PNG_COLOR_TYPE_RGBA ? 4 : color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(static_cast<std::size_t>(w) * channels));
    std::vector<png_bytep> ptrs(h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = px(x, y);
            const png_byte v[4] = {c.r, c.g, c.b, c.a};
            for (int k = 0; k < channels; ++k) rows[y][x * channels + k] = v[k];
        }
        ptrs[y] = rows[y].data();
    }
    png_write_image(p, ptrs.data());
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    return out;
}

// One zip layer holding the named files.
inline zemt::bake::Pk3Layer zip_layer(const std::vector<std::pair<std::string, Bytes>>& files,
                                      std::string label = "test.pk3") {
    std::vector<ZipEntry> entries;
    for (const auto& [name, data] : files)
        entries.push_back(ZipEntry{name, data, 0, static_cast<std::uint32_t>(data.size())});
    auto a = zemt::bake::pk3_open(std::move(label), zemt::bake::Pk3BytesBacking{make_zip(entries)});
    if (!a) throw std::runtime_error(a.error().to_string());
    return *a;
}

inline zemt::bake::Pk3Vfs vfs_of(std::vector<zemt::bake::Pk3Layer> layers) {
    zemt::bake::Pk3Vfs v;
    v.layers = std::move(layers);
    return v;
}

inline Bytes text(std::string_view s) { return to_bytes(s); }

}  // namespace q3test
