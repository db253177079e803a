#include "zemt/bc/image.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/pool.hpp"
#include "zemt/bc/block.hpp"

namespace zemt::bc {

namespace {

inline std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

platform::Error no_memory(std::uint32_t w, std::uint32_t h) {
    return platform::Error::format("a {}x{} mip does not fit in memory", w, h);
}

}  // namespace

std::optional<BcFormat> bc_format_of_encoding(std::uint8_t encoding) {
    switch (encoding) {
        case 3: return BcFormat::Bc1;
        case 4: return BcFormat::Bc3;
        case 5: return BcFormat::Bc4;
        case 6: return BcFormat::Bc5;
        case 7: return BcFormat::Bc6h;
        case 8: return BcFormat::Bc7;
        default: return std::nullopt;
    }
}

std::uint32_t bc_block_bytes(BcFormat f) {
    return (f == BcFormat::Bc1 || f == BcFormat::Bc4) ? 8 : 16;
}

std::uint32_t mip_extent(std::uint32_t size, std::uint32_t mip) {
    if (mip >= 32) return 1;
    std::uint32_t v = size >> mip;
    return v == 0 ? 1 : v;
}

std::optional<std::uint64_t> mip_byte_size(const ImageShape& img, std::uint32_t mip) {
    auto f = bc_format_of_encoding(img.encoding);
    if (!f) return std::nullopt;
    std::uint64_t bx = (std::uint64_t{mip_extent(img.width, mip)} + 3) / 4;
    std::uint64_t by = (std::uint64_t{mip_extent(img.height, mip)} + 3) / 4;
    auto blocks = mul(bx, by);
    if (!blocks) return std::nullopt;
    return mul(*blocks, bc_block_bytes(*f));
}

std::optional<std::uint64_t> image_byte_size(const ImageShape& img) {
    if (!bc_format_of_encoding(img.encoding)) return std::nullopt;
    std::uint64_t total = 0;
    for (std::uint32_t m = 0; m < img.mips; ++m) {
        auto one = mip_byte_size(img, m);
        if (!one) return std::nullopt;
        auto all = mul(*one, img.layers);
        if (!all) return std::nullopt;
        auto sum = add(total, *all);
        if (!sum) return std::nullopt;
        total = *sum;
    }
    return total;
}

std::optional<std::uint64_t> mip_layer_offset(const ImageShape& img, std::uint32_t mip,
                                              std::uint32_t layer) {
    if (mip >= img.mips || layer >= img.layers) return std::nullopt;
    if (!bc_format_of_encoding(img.encoding)) return std::nullopt;
    std::uint64_t off = 0;
    for (std::uint32_t m = 0; m < mip; ++m) {
        auto one = mip_byte_size(img, m);
        if (!one) return std::nullopt;
        auto all = mul(*one, img.layers);
        if (!all) return std::nullopt;
        auto sum = add(off, *all);
        if (!sum) return std::nullopt;
        off = *sum;
    }
    auto one = mip_byte_size(img, mip);
    if (!one) return std::nullopt;
    auto within = mul(*one, layer);
    if (!within) return std::nullopt;
    return add(off, *within);
}

platform::Result<BcMipLayout> check_bc_mip(BcFormat f, std::uint32_t width, std::uint32_t height,
                                           std::uint64_t data_len) {
    if (width == 0 || height == 0) return platform::failf("a {}x{} mip has no pixels", width, height);
    BcMipLayout l{(std::uint64_t{width} + 3) / 4, (std::uint64_t{height} + 3) / 4, bc_block_bytes(f)};
    auto blocks = mul(l.blocks_x, l.blocks_y);
    auto need = blocks ? mul(*blocks, l.block_bytes) : std::nullopt;
    if (!need) return platform::fail(no_memory(width, height));
    if (data_len < *need)
        return platform::failf("{} bytes for a {}x{} mip needing {}", data_len, width, height, *need);
    return l;
}

std::uint8_t linear_to_srgb8(float v) {
    // NaN compares false both ways and becomes 0 here.
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    float r = std::round(s * 255.0f);
    if (r < 0.0f) r = 0.0f;
    if (r > 255.0f) r = 255.0f;
    return static_cast<std::uint8_t>(r);
}

platform::Result<std::vector<std::uint8_t>> decode_bc_mip_rgba8(BcFormat f, std::uint32_t width,
                                                                std::uint32_t height,
                                                                std::span<const std::uint8_t> data) {
    ZEMT_TRY(BcMipLayout l, check_bc_mip(f, width, height, data.size()));
    auto pw = mul(l.blocks_x, 4), ph = mul(l.blocks_y, 4);
    auto texels = (pw && ph) ? mul(*pw, *ph) : std::nullopt;
    if (!texels || *texels >= (std::uint64_t{1} << 62)) return platform::fail(no_memory(width, height));
    const std::size_t pitch = static_cast<std::size_t>(*pw) * 4;
    std::vector<std::uint8_t> buf;
    try {
        buf.assign(static_cast<std::size_t>(*texels) * 4, 0);
    } catch (const std::bad_alloc&) {
        return platform::fail(no_memory(width, height));
    } catch (const std::length_error&) {
        return platform::fail(no_memory(width, height));
    }
    const std::size_t bx = static_cast<std::size_t>(l.blocks_x);
    const std::size_t bb = l.block_bytes;
    const std::uint8_t* src = data.data();
    std::uint8_t* out = buf.data();

    platform::pool::for_each(static_cast<std::size_t>(l.blocks_y), [&](std::size_t r) {
        std::uint8_t* row = out + r * 4 * pitch;
        const std::uint8_t* blocks = src + r * bx * bb;
        switch (f) {
            case BcFormat::Bc1:
                for (std::size_t c = 0; c < bx; ++c) decode_bc1(blocks + c * bb, row + 16 * c, pitch);
                break;
            case BcFormat::Bc2:
                for (std::size_t c = 0; c < bx; ++c) decode_bc2(blocks + c * bb, row + 16 * c, pitch);
                break;
            case BcFormat::Bc3:
                for (std::size_t c = 0; c < bx; ++c) decode_bc3(blocks + c * bb, row + 16 * c, pitch);
                break;
            case BcFormat::Bc7:
                for (std::size_t c = 0; c < bx; ++c) decode_bc7(blocks + c * bb, row + 16 * c, pitch);
                break;
            case BcFormat::Bc4:
                for (std::size_t c = 0; c < bx; ++c) {
                    std::uint8_t v[16];
                    decode_bc4(blocks + c * bb, v, 4, 1);
                    for (int i = 0; i < 16; ++i) {
                        std::uint8_t* t = row + (i >> 2) * pitch + 16 * c + 4 * (i & 3);
                        t[0] = t[1] = t[2] = v[i];
                        t[3] = 255;
                    }
                }
                break;
            case BcFormat::Bc5:
                for (std::size_t c = 0; c < bx; ++c) {
                    std::uint8_t v[32];
                    decode_bc4(blocks + c * bb, v, 8, 2);
                    decode_bc4(blocks + c * bb + 8, v + 1, 8, 2);
                    for (int i = 0; i < 16; ++i) {
                        std::uint8_t* t = row + (i >> 2) * pitch + 16 * c + 4 * (i & 3);
                        t[0] = v[2 * i];
                        t[1] = v[2 * i + 1];
                        t[2] = 255;
                        t[3] = 255;
                    }
                }
                break;
            case BcFormat::Bc6h:
                for (std::size_t c = 0; c < bx; ++c) {
                    float v[48];
                    decode_bc6h(blocks + c * bb, v, 12);
                    for (int i = 0; i < 16; ++i) {
                        std::uint8_t* t = row + (i >> 2) * pitch + 16 * c + 4 * (i & 3);
                        for (int ch = 0; ch < 3; ++ch) t[ch] = linear_to_srgb8(v[3 * i + ch]);
                        t[3] = 255;
                    }
                }
                break;
        }
    });

    if (std::uint64_t{width} == *pw) {
        buf.resize(static_cast<std::size_t>(height) * pitch);
        return buf;
    }
    const std::size_t out_pitch = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> cropped(out_pitch * height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(cropped.data() + y * out_pitch, buf.data() + y * pitch, out_pitch);
    return cropped;
}

platform::Result<std::vector<float>> decode_bc6h_mip_f32(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> data) {
    ZEMT_TRY(BcMipLayout l, check_bc_mip(BcFormat::Bc6h, width, height, data.size()));
    auto pw = mul(l.blocks_x, 4), ph = mul(l.blocks_y, 4);
    auto texels = (pw && ph) ? mul(*pw, *ph) : std::nullopt;
    auto floats = texels ? mul(*texels, 3) : std::nullopt;
    if (!floats || *texels >= (std::uint64_t{1} << 60)) return platform::fail(no_memory(width, height));
    const std::size_t pitch = static_cast<std::size_t>(*pw) * 3;
    std::vector<float> buf;
    try {
        buf.assign(static_cast<std::size_t>(*floats), 0.0f);
    } catch (const std::bad_alloc&) {
        return platform::fail(no_memory(width, height));
    } catch (const std::length_error&) {
        return platform::fail(no_memory(width, height));
    }
    const std::size_t bx = static_cast<std::size_t>(l.blocks_x);
    // Block rows on the pool: each writes its own four texel rows.
    platform::pool::for_each(static_cast<std::size_t>(l.blocks_y), [&](std::size_t r) {
        for (std::size_t c = 0; c < bx; ++c)
            decode_bc6h(data.data() + (r * bx + c) * 16, buf.data() + r * 4 * pitch + 12 * c, pitch);
    });
    if (std::uint64_t{width} == *pw && std::uint64_t{height} == *ph) return buf;
    const std::size_t out_pitch = static_cast<std::size_t>(width) * 3;
    std::vector<float> cropped(out_pitch * height);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(cropped.data() + y * out_pitch, buf.data() + y * pitch, out_pitch * sizeof(float));
    return cropped;
}

}  // namespace zemt::bc
