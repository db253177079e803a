#include "zemt-bake/image/decode.hpp"

#include <array>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include <jpeglib.h>
#include <png.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "platform/saturating.hpp"

namespace zemt::bake {

using platform::Error;
using platform::Result;

std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

bool is_image_extension(std::string_view ext) { return ext == "tga" || ext == "jpg" || ext == "jpeg" || ext == "png"; }

namespace {


// What a codec answers: the texels, or its message; `oversized` marks a
// header declaring a side over the cap (w x h in `width`, `height`).
struct Decoded {
    RgbaImage image;
    std::vector<png_bytep> rows;  // PNG row pointers into image.pixels
    std::string message;
    bool oversized = false;
    std::string_view name;
    // The texels' share of the memory plan, taken once the header gives the
    // sides and before they are decoded; a refusal ends the decode with it.
    platform::MemoryReservation held;
    std::optional<Error> refusal;
};

// Takes `copies` times the texels of a w x h image into the share.
bool hold_texels(Decoded& d, std::uint64_t w, std::uint64_t h, std::uint64_t copies) {
    auto grown = d.held.grow("textures", d.name, platform::sat_mul(platform::sat_mul(w, h), 4 * copies));
    if (grown) return true;
    d.refusal = std::move(grown).error();
    return false;
}

bool over_cap(std::uint64_t w, std::uint64_t h) { return w > kImageSideCap || h > kImageSideCap; }

void set_oversized(Decoded& d, std::uint64_t w, std::uint64_t h) {
    d.oversized = true;
    d.message = fmt::format("an image is {}x{}, over the {} cap on a side", w, h, kImageSideCap);
}

// --- TGA (stb_image)

bool decode_tga(std::span<const std::byte> bytes, Decoded& out) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        out.message = "the file is too large";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
        out.message = stbi_failure_reason() ? stbi_failure_reason() : "not a TGA image";
        return false;
    }
    if (over_cap(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
        set_oversized(out, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
        return false;
    }
    // The decoder's own buffer and the copy taken of it.
    if (!hold_texels(out, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), 2)) return false;
    stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (!px) {
        out.message = stbi_failure_reason() ? stbi_failure_reason() : "not a TGA image";
        return false;
    }
    out.image.width = static_cast<std::uint32_t>(w);
    out.image.height = static_cast<std::uint32_t>(h);
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    out.image.pixels.assign(px, px + n);
    stbi_image_free(px);
    out.held.shrink_to(n);
    return true;
}

// --- JPEG (libjpeg-turbo)

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}

// Only plain data lives in this frame across the jump; the buffers belong to
// the caller's Decoded.
bool decode_jpeg_into(const unsigned char* data, unsigned long size, Decoded* out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.emit_message = jpeg_quiet;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        out->message = err.message;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (over_cap(cinfo.image_width, cinfo.image_height)) {
        set_oversized(*out, cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (!hold_texels(*out, cinfo.image_width, cinfo.image_height, 1)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const std::size_t w = cinfo.output_width, h = cinfo.output_height;
    out->image.width = cinfo.output_width;
    out->image.height = cinfo.output_height;
    out->image.pixels.assign(w * h * 4, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->image.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (cmyk) {
        // Adobe files store the inks inverted; others as plain CMYK.
        const bool inverted = cinfo.saw_Adobe_marker;
        for (std::size_t i = 0; i < w * h; ++i) {
            std::uint8_t* p = out->image.pixels.data() + i * 4;
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            }
            p[0] = static_cast<std::uint8_t>(c * k / 255);
            p[1] = static_cast<std::uint8_t>(m * k / 255);
            p[2] = static_cast<std::uint8_t>(y * k / 255);
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool decode_jpeg(std::span<const std::byte> bytes, Decoded& out) {
    if (bytes.size() > std::numeric_limits<unsigned long>::max()) {
        out.message = "the file is too large";
        return false;
    }
    return decode_jpeg_into(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()), &out);
}

// --- PNG (libpng)

struct PngState {
    std::jmp_buf jump;
    char message[256];
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp msg) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "bad PNG");
    std::longjmp(s->jump, 1);
}
void png_quiet(png_structp, png_const_charp) {}
void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "the file ends inside a chunk");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

bool decode_png_into(PngState* state, Decoded* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, png_fail, png_quiet);
    if (!png) {
        out->message = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        out->message = "out of memory";
        return false;
    }
    if (setjmp(state->jump)) {
        out->message = state->message;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, state, png_read_memory);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (over_cap(w, h)) {
        set_oversized(*out, w, h);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!hold_texels(*out, w, h, 1)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected row layout");
    out->image.width = w;
    out->image.height = h;
    out->image.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    out->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) out->rows[y] = out->image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    png_read_image(png, out->rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool decode_png(std::span<const std::byte> bytes, Decoded& out) {
    PngState state{};
    state.data = reinterpret_cast<const unsigned char*>(bytes.data());
    state.size = bytes.size();
    return decode_png_into(&state, &out);
}

}  // namespace

Result<RgbaImage> decode_named_image(std::string_view name, std::span<const std::byte> bytes,
                                     platform::MemoryReservation* keep) {
    const std::string_view ext = extension_of(name);
    Decoded d;
    d.name = name;
    bool ok = false;
    if (ext == "tga") {
        ok = decode_tga(bytes, d);
    } else if (ext == "jpg" || ext == "jpeg") {
        ok = decode_jpeg(bytes, d);
    } else if (ext == "png") {
        ok = decode_png(bytes, d);
    } else {
        return platform::failf("unknown image extension `{}`", ext);
    }
    if (d.refusal) return std::unexpected(std::move(*d.refusal));
    if (!ok) return std::unexpected(Error(d.message).context(fmt::format("decode {}", name)));
    if (keep) keep->merge(std::move(d.held));
    return std::move(d.image);
}

}  // namespace zemt::bake
