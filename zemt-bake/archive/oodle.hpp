#pragma once
// The bake's door to the Oodle decompressor: one stream into a buffer of the
// wanted size, whole on the calling thread or cut by the seek walk into spans
// decoded in parallel on the pool. Every call makes fresh decoders; nothing of
// the decompressor's state outlives a call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "trovex/seek.hpp"

namespace zemt::bake {

// Decodes `input` into all of `output` (its length is the count wanted).
platform::Status oodle_decompress(std::span<const std::byte> input, std::span<std::byte> output);
// The same into a new vector of exactly `wanted` bytes.
platform::Result<std::vector<std::byte>> oodle_decompress_to_vec(std::span<const std::byte> input,
                                                                 std::uint64_t wanted);
// Walks the stream into spans and decodes them in parallel, each with its own
// decoder into its own part of `output`. Of several failing spans the first
// in span order is reported, whatever the number of threads.
platform::Status oodle_decompress_parallel(std::span<const std::byte> input, std::span<std::byte> output);
platform::Result<std::vector<std::byte>> oodle_decompress_parallel_to_vec(std::span<const std::byte> input,
                                                                          std::uint64_t wanted);
// One span of a parallel decode: input [input_start, input_end) into
// output [output_start, output_end).
platform::Status decode_seek_chunk(std::span<const std::byte> input, std::span<std::byte> output,
                                   const trovex::SeekChunk& span);

}  // namespace zemt::bake
