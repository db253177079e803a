#pragma once
// PNG files of RGBA images whose deflate stream is searched on the pool.
//
// The writer gives the very bytes libpng and zlib give with the settings of
// encode_image_payload (level 9, the filtered strategy, a 32 KiB window,
// memory level 8, every filter tried on every row, 8 KiB IDAT chunks): it
// follows zlib's lazy-match parse, block cuts, Huffman trees and window
// exactly, and only moves the costly part, the hash-chain searches, onto
// the pool. Stretches of the stream are parsed on their own from a fresh
// state in parallel, each search remembered; the one exact parse, which
// walks behind them on a thread of its own, takes every remembered search
// it meets and makes the rest itself, so the output never depends on how
// the stretches fell or how many threads ran them. The hash chains are linked and sorted on the pool in stretches,
// and the row filters are chosen on the pool too (each row needs only
// itself and the row above).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake {

// The zlib stream (header, deflate data, Adler-32) that zlib 1.2 gives for
// `data` at level 9 with the filtered strategy, window bits 15 and memory
// level 8 when it is handed the data `chunk` bytes a call (the last call
// holding the rest) and then finished. Nothing in the one case zlib would
// write a stored block longer than a stored block's 16-bit length.
std::optional<std::vector<std::uint8_t>> zlib_level9_filtered(std::span<const std::uint8_t> data, std::size_t chunk);

// The filtered rows of an RGBA image as libpng's writer makes them with all
// five filters allowed: each row's filter type byte, then its bytes under
// the filter whose bytes, read as signed, sum to the least magnitude (the
// first in the order none, sub, up, average, Paeth on a tie).
std::vector<std::uint8_t> png_filtered_rows(const RgbaImage& image);

// The PNG file libpng writes for the image (see encode_image_payload), or
// nothing when the image is one this writer leaves to libpng: fewer than 2
// columns or rows, filtered data of at most 16 KiB (libpng narrows its
// window then), texels missing, or a stream that would end on an IDAT
// boundary or need an overlong stored block.
std::optional<std::vector<std::uint8_t>> encode_png_on_pool(const RgbaImage& image);

}  // namespace zemt::bake
