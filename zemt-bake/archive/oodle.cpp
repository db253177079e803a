#include "zemt-bake/archive/oodle.hpp"

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "trovex/stream.hpp"

namespace zemt::bake {

namespace {

std::span<const uint8_t> as_u8(std::span<const std::byte> b) {
    return {reinterpret_cast<const uint8_t*>(b.data()), b.size()};
}
std::span<uint8_t> as_u8(std::span<std::byte> b) { return {reinterpret_cast<uint8_t*>(b.data()), b.size()}; }

}  // namespace

platform::Status oodle_decompress(std::span<const std::byte> input, std::span<std::byte> output) {
    trovex::StreamDecoder decoder = trovex::new_stream_decoder();
    auto r = trovex::decompress_stream(decoder, as_u8(input), as_u8(output));
    if (!r) return platform::failf("oodle: {}", r.error().display());
    if (*r != output.size()) return platform::failf("oodle: {} bytes out of {} wanted", *r, output.size());
    return {};
}

platform::Result<std::vector<std::byte>> oodle_decompress_to_vec(std::span<const std::byte> input,
                                                                 std::uint64_t wanted) {
    std::vector<std::byte> out(wanted);
    ZEMT_TRY_VOID(oodle_decompress(input, out));
    return out;
}

platform::Status decode_seek_chunk(std::span<const std::byte> input, std::span<std::byte> output,
                                   const trovex::SeekChunk& span) {
    if (span.input_end < span.input_start || span.input_end > input.size())
        return platform::fail("a seek chunk runs past the stream");
    auto r = oodle_decompress(input.subspan(span.input_start, span.input_end - span.input_start),
                              output.subspan(span.output_start, span.output_end - span.output_start));
    if (!r) return platform::fail(std::move(r).error().context(fmt::format("oodle seek chunk at raw byte {}", span.output_start)));
    return {};
}

platform::Status oodle_decompress_parallel(std::span<const std::byte> input, std::span<std::byte> output) {
    auto walked = trovex::seek_walk(as_u8(input), output.size());
    if (!walked) return platform::failf("oodle seek walk: {}", walked.error().display());
    const std::vector<trovex::SeekChunk>& spans = *walked;
    // Every span's output is tested before any decoding starts.
    uint64_t cursor = 0;
    for (const trovex::SeekChunk& s : spans) {
        if (s.output_start < cursor || s.output_end > output.size() || s.output_end < s.output_start)
            return platform::failf("oodle: seek chunk at {} is out of order", s.output_start);
        cursor = s.output_end;
    }
    // The spans write disjoint parts of the output; the pool skips spans after
    // a known failure and keeps the failure first in span order.
    return platform::pool::try_for_each(spans.size(),
                                        [&](std::size_t i) { return decode_seek_chunk(input, output, spans[i]); });
}

platform::Result<std::vector<std::byte>> oodle_decompress_parallel_to_vec(std::span<const std::byte> input,
                                                                          std::uint64_t wanted) {
    std::vector<std::byte> out(wanted);
    ZEMT_TRY_VOID(oodle_decompress_parallel(input, out));
    return out;
}

}  // namespace zemt::bake
