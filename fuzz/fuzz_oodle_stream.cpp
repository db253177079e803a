// Feeds arbitrary bytes to the stream decoder. The first three bytes pick the
// output length (0 to just over 1 MiB, weighted to block and sub-chunk edges)
// and, in the top two bits of the first, the entry: decompress_stream, the seek
// walk, or the bake's parallel decode; the rest is the input. Any crash, sanitizer report or
// thrown exception is a bug: hostile input must end in an error value.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "trovex/seek.hpp"
#include "trovex/stream.hpp"
#include "zemt-bake/archive/oodle.hpp"

using namespace trovex;

namespace {

constexpr uint64_t kMaxOutput = 0x100000 + 0x11;

uint64_t output_length(uint8_t a, uint8_t b, uint8_t c) {
    switch (a & 3) {
        case 0: return b;  // small outputs
        case 1: {
            // Near a multiple of 0x20000 (sub-chunks) or 0x40000 (blocks).
            const uint64_t k = b % 9;
            const int64_t delta = int64_t(c % 5) - 2;
            const int64_t n = int64_t(k * 0x20000) + delta;
            return n < 0 ? 0 : uint64_t(n);
        }
        case 2: {
            // Near a multiple of 0x4000 (LZNA and BitKnit quanta).
            const uint64_t k = b % 65;
            return k * 0x4000 + (c % 3);
        }
        default: return ((uint64_t(b) << 8 | c) * 17) % (kMaxOutput + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint64_t n = output_length(data[0], data[1], data[2]);
    std::span<const uint8_t> input(data + 3, size - 3);
    static std::vector<uint8_t> output(kMaxOutput);
    switch (data[0] >> 6) {
        case 2: {
            auto spans = seek_walk(input, n);
            if (spans && (spans->empty() || spans->back().output_end != n)) __builtin_trap();
            break;
        }
        case 3: {
            auto out = std::as_writable_bytes(std::span<uint8_t>(output.data(), n));
            (void)zemt::bake::oodle_decompress_parallel(std::as_bytes(input), out);
            break;
        }
        default: {
            StreamDecoder d = new_stream_decoder();
            auto r = decompress_stream(d, input, std::span<uint8_t>(output.data(), n));
            if (r && *r > n) __builtin_trap();
            break;
        }
    }
    return 0;
}
