#pragma once
// The one zstd frame at the start of a Source 2 buffer (mesh vertex and
// index buffers, VBIB data), decoded whole.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source2 {

// A frame may decode to at most this many bytes, by default 1 GiB.
inline constexpr std::uint64_t kZstdDefaultMaxBytes = std::uint64_t{1} << 30;

// The output of the zstd frame at the start of bytes, read to its end. A
// frame that declares, or delivers, more than max_bytes is refused with
// "zstd: frame decodes to more than {} bytes" before that much is held; the
// decoder's own failures read "zstd: {}".
platform::Result<std::vector<std::byte>> zstd_decode_all(std::span<const std::byte> bytes,
                                                         std::uint64_t max_bytes = kZstdDefaultMaxBytes);

}  // namespace zemt::bake::source2
