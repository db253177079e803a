// Encodes arbitrary texels with every block encoder and decodes them back.
// Byte 0 picks the encoder (BC1, BC3, BC4, BC5, BC6H, BC7 opaque, BC7 with
// alpha), bytes 1 and 2 the surface's width and height in blocks (1 to 4);
// the rest fills the texels, repeated as needed. Every BC7 block must have a
// mode, opaque BC7 must decode to alpha 255, a one-colour BC4 block must
// decode within 1, and BC1, BC3, BC4 and BC5 blocks must be the blocks the
// exhaustive forms of their searches choose.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zemt/bc/block.hpp"
#include "zemt/bc/encode.hpp"
#include "zemt/bc/encode_fit.hpp"

using namespace zemt::bc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int kind = data[0] % 7;
    const std::uint32_t w = 4u * (1u + data[1] % 4), h = 4u * (1u + data[2] % 4);
    const std::size_t texel = kind == 2 ? 1 : kind == 3 ? 2 : kind == 4 ? 8 : 4;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * texel);
    const std::size_t n = size - 3;
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = data[3 + i % n];
    const BlockSurface s{px.data(), w, h, w * texel};
    const std::uint32_t bb = (kind == 0 || kind == 2) ? 8 : 16;
    std::vector<std::uint8_t> out(bc_surface_bytes(w, h, bb));
    switch (kind) {
        case 0: compress_bc1(s, out.data()); break;
        case 1: compress_bc3(s, out.data()); break;
        case 2: compress_bc4(s, out.data()); break;
        case 3: compress_bc5(s, out.data()); break;
        case 4: compress_bc6h(s, bc6h_default_settings(), out.data()); break;
        case 5: compress_bc7(s, bc7_opaque_settings(), out.data()); break;
        default: compress_bc7(s, bc7_alpha_settings(), out.data()); break;
    }
    std::uint8_t rgba[64];
    float rgb[48];
    for (std::size_t at = 0; at < out.size(); at += bb) {
        const std::uint8_t* b = out.data() + at;
        switch (kind) {
            case 0: decode_bc1(b, rgba, 16); break;
            case 1: decode_bc3(b, rgba, 16); break;
            case 2: decode_bc4(b, rgba, 4, 1); break;
            case 3:
                decode_bc4(b, rgba, 8, 2);
                decode_bc4(b + 8, rgba + 1, 8, 2);
                break;
            case 4: decode_bc6h(b, rgb, 12); break;
            default:
                if (b[0] == 0) std::abort();  // a reserved mode
                decode_bc7(b, rgba, 16);
                if (kind == 5)
                    for (int i = 0; i < 16; ++i)
                        if (rgba[4 * i + 3] != 255) std::abort();
                break;
        }
    }
    if (kind <= 3) {
        std::size_t at = 0;
        for (std::uint32_t by = 0; by < h; by += 4)
            for (std::uint32_t bx = 0; bx < w; bx += 4, at += bb) {
                std::uint8_t texels[64], full[16];
                for (int y = 0; y < 4; ++y)
                    for (std::size_t x = 0; x < 4 * texel; ++x)
                        texels[y * 4 * texel + x] = px[(by + y) * w * texel + bx * texel + x];
                if (kind == 0) {
                    encdetail::encode_bc1_block_exhaustive(texels, full);
                } else if (kind == 1) {
                    encdetail::encode_bc3_block_exhaustive(texels, full);
                } else if (kind == 2) {
                    encdetail::encode_bc4_block_exhaustive(texels, full);
                } else {
                    std::uint8_t r[16], g[16];
                    for (int i = 0; i < 16; ++i) r[i] = texels[2 * i], g[i] = texels[2 * i + 1];
                    encdetail::encode_bc4_block_exhaustive(r, full);
                    encdetail::encode_bc4_block_exhaustive(g, full + 8);
                }
                for (std::uint32_t i = 0; i < bb; ++i)
                    if (out[at + i] != full[i]) std::abort();
            }
    }
    // A one-colour BC4 block from the first byte.
    std::uint8_t v[16], blk[8], back[16];
    for (auto& x : v) x = data[3];
    encode_bc4_block(v, blk);
    decode_bc4(blk, back, 4, 1);
    for (auto x : back)
        if (x + 1 < data[3] || x > data[3] + 1) std::abort();
    return 0;
}
