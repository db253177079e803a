// Feeds arbitrary bytes to the entropy chunk decoders. The first byte picks the
// entry (a destination form, the header peek, a multi-array block, or the
// offset and length unpacking) and the next two the destination offset; the
// rest is the Input buffer. Any crash, sanitizer report or thrown exception is
// a bug: hostile input must end in an error value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "trovex/decoder/entropy.hpp"

using namespace trovex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const uint64_t offset = uint64_t(data[1]) | uint64_t(data[2] & 0x3F) << 8;
    std::span<const uint8_t> input(data + 3, size - 3);

    static std::vector<uint8_t> output(0x48000), scratch(kWorkBufferSize), temp(kWorkBufferSize);
    DecoderBuffers b;
    b.input = input;
    b.output = std::span<uint8_t>(output.data(), (mode & 0x80) ? 0x1000 + offset : output.size());
    b.scratch = scratch;
    b.temp = temp;
    b.src_index = 1;
    b.dst_index = 2;

    uint64_t decoded = 0, total = 0;
    switch (mode & 7) {
        case 0: (void)decode_entropy_chunk<PointerKind::Output>(b, offset, 0, input.size(), decoded, kNoLimit); break;
        case 1:
            (void)decode_entropy_chunk<PointerKind::Scratch>(b, offset, 0, input.size(), decoded, 0x40000, offset);
            break;
        case 2: (void)decode_entropy_chunk<PointerKind::Temp>(b, offset, 0, input.size(), decoded, 0x20000); break;
        case 3: (void)peek_entropy_chunk_size(b, 0, input.size(), kNoLimit); break;
        case 4: {
            ArraySpan spans[16];
            const size_t n = 1 + (mode >> 3 & 15);
            (void)decode_multi_array(b, 0, input.size(), offset, kNoLimit, std::span<ArraySpan>(spans, n), total);
            break;
        }
        case 5: {
            // Kraken-style unpack: packed offsets, low bits and lengths in Scratch.
            if (input.size() < 4) break;
            const uint64_t count = input[0] & 63, len_count = input[1] & 63;
            const int32_t scale = int32_t(input[2]) - 127 > 0 ? int32_t(input[2]) - 127 : 0;
            std::memcpy(scratch.data(), input.data(), std::min<size_t>(input.size(), 256));
            std::vector<int32_t> offsets(count);
            std::vector<uint32_t> lengths(len_count);
            std::optional<uint64_t> low;
            if (scale >= 2) low = 64;
            (void)unpack_offsets_and_lengths<PointerKind::Scratch>(b, 3 + (input[3] & 7), input.size(), 0, low, scale,
                                                                   128, offsets, lengths);
            break;
        }
        default: (void)decode_entropy_chunk<PointerKind::Output>(b, 0, 0, input.size(), decoded, 0x40000); break;
    }
    return 0;
}
