// Decodes arbitrary bytes as block-compressed texels. Byte 0 picks the format,
// bytes 1 and 2 the mip's width and height (1 to 256 texels); the rest is the
// mip's blocks, given to the mip decoders (which test the length) and, block
// by block, to the block decoders.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt/bc/block.hpp"
#include "zemt/bc/image.hpp"

using namespace zemt::bc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto f = static_cast<BcFormat>(data[0] % 7);
    const std::uint32_t w = 1u + data[1], h = 1u + data[2];
    std::span<const std::uint8_t> blocks(data + 3, size - 3);
    if (f == BcFormat::Bc6h) (void)decode_bc6h_mip_f32(w, h, blocks);
    (void)decode_bc_mip_rgba8(f, w, h, blocks);

    const std::size_t bb = bc_block_bytes(f);
    std::uint8_t rgba[4 * 4 * 4];
    float rgb[4 * 4 * 3];
    for (std::size_t at = 0; at + bb <= blocks.size() && at < 64 * bb; at += bb) {
        const std::uint8_t* b = blocks.data() + at;
        switch (f) {
            case BcFormat::Bc1: decode_bc1(b, rgba, 16); break;
            case BcFormat::Bc2: decode_bc2(b, rgba, 16); break;
            case BcFormat::Bc3: decode_bc3(b, rgba, 16); break;
            case BcFormat::Bc4: decode_bc4(b, rgba, 16, 4); break;
            case BcFormat::Bc5:
                decode_bc4(b, rgba, 16, 4);
                decode_bc4(b + 8, rgba + 1, 16, 4);
                break;
            case BcFormat::Bc6h: decode_bc6h(b, rgb, 12); break;
            case BcFormat::Bc7: decode_bc7(b, rgba, 16); break;
        }
    }
    return 0;
}
