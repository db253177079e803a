#pragma once
// BC block encoder: BC1, BC3, BC4, BC5, BC6H (unsigned) and BC7 blocks from a
// surface of texels, written for the block decoder of block.hpp to read.
//
// Every entry point takes a `BlockSurface` whose width and height are
// multiples of 4 and writes (width / 4) x (height / 4) blocks in rows of
// blocks from the top, each row left to right: 8 bytes a block for BC1 and
// BC4, 16 for the others. Blocks are encoded independently of each other, so
// a surface cut into bands of whole block rows gives, joined in order, the
// bytes of the whole surface. No output byte depends on the processor, the
// thread or the order in which blocks are encoded: the searches compare
// integer errors, and the float work of the fits runs in one fixed order
// (the encoder's sources are built without floating-point contraction).
//
// Texel formats by entry point:
//   BC1, BC3, BC7   four bytes (R, G, B, A)
//   BC4             one byte
//   BC5             two bytes (R, G)
//   BC6H            four 16-bit half floats (R, G, B, A; A is ignored).
//                   Negative values, NaN and infinity are taken as 0, 0 and
//                   the largest finite half (0x7BFF).

#include <cstddef>
#include <cstdint>

namespace zemt::bc {

struct BlockSurface {
    const std::uint8_t* texels = nullptr;  // the first texel of the top row
    std::uint32_t width = 0;               // a multiple of 4
    std::uint32_t height = 0;              // a multiple of 4
    std::size_t stride = 0;                // bytes from one row to the next
};

// What the BC7 search tries. The mode groups switch modes on and off:
//   [0] modes 0 and 2 (three subsets),
//   [1] modes 1, 3 and 7 (two subsets),
//   [2] modes 4 and 5 (one subset, colour and alpha indexed apart, with a
//       rotation that trades alpha with one colour channel),
//   [3] mode 6 (one subset, RGBA, 4-bit indices).
// Partitioned modes rank every partition of theirs by an estimate of its
// error (the spread of each subset off its best line plus the loss of
// rounding along it to the mode's index steps) and encode only the best
// ranked ones: `fast_skip_mode1`, `fast_skip_mode3` and `fast_skip_mode7`
// partitions for modes 1, 3 and 7 (0 leaves the mode out); mode 0 encodes
// its best 4 of 16 partitions and mode 2 its best 8 of 64. With colour
// alone they are encoded in ranked order until an estimate reaches the best
// error found; with alpha every ranked partition is encoded unless its
// spread off its subsets' lines (error no endpoints on those lines remove)
// alone reaches the best error found. Of the encoded
// partitions of a mode the best is refined `refine_iterations[mode]` times:
// least-squares endpoints for the chosen indices, quantised again and
// indexed again, kept when the error falls. Modes 4 and 5 try the rotations
// from `mode45_channel0` up to 3 (with 3 channels only rotation 0), their
// separately indexed channel refined `refine_iterations_channel` times and
// then searched over the endpoint pairs near the result. Unless the search
// stopped early, the chosen candidate's endpoints are then searched locally
// (each field, each endpoint, both endpoints one step at a time) while the
// error falls.
// `channels` 3 encodes colour only: alpha is left out of every error and
// every block decodes to alpha 255; 4 weighs alpha like the colours, and a
// texel whose alpha lands on the other side of 128 costs extra.
// A block of one colour is written exactly (mode 5). The search stops early
// once a one-subset result is at most 4 squared units per texel and
// channel: after mode 6 with alpha, after modes 6 and 5 with colour alone
// (mode 6 must then keep its p-bits at 1 and so cannot reach even values).
struct Bc7Settings {
    bool mode_groups[4] = {true, true, true, true};
    std::uint8_t refine_iterations[8] = {2, 2, 2, 2, 2, 2, 2, 0};
    bool skip_mode2 = true;
    std::uint8_t fast_skip_mode1 = 12;
    std::uint8_t fast_skip_mode3 = 8;
    std::uint8_t fast_skip_mode7 = 0;
    std::uint8_t mode45_channel0 = 0;
    std::uint8_t refine_iterations_channel = 2;
    std::uint8_t channels = 3;
};

// The settings of opaque textures and of textures with alpha.
Bc7Settings bc7_opaque_settings();
Bc7Settings bc7_alpha_settings();

// What the BC6H search tries. One-region modes (10-bit endpoints, 11, 12 and
// 16-bit endpoints with deltas) are always tried. `slow_mode` adds every
// two-region mode; `fast_mode` (when slow_mode is off) adds only the two
// two-region modes of 10-bit and 6-bit endpoints; with neither, one-region
// modes only. The 32 partitions are ranked by an estimate of their error;
// the best two ranked (no more than `fast_skip_threshold` of them) are
// fitted and tried under every two-region mode tried. The best one-region
// and two-region results are refined `refine_iterations_1p` and
// `refine_iterations_2p` times. Two regions are not tried when one region is
// within 0.001 of every value. Errors are squared differences of the decoded
// floats.
struct Bc6hSettings {
    bool slow_mode = true;
    bool fast_mode = false;
    std::uint8_t refine_iterations_1p = 2;
    std::uint8_t refine_iterations_2p = 2;
    std::uint8_t fast_skip_threshold = 10;
};

Bc6hSettings bc6h_default_settings();

// Bytes the blocks of a surface take: (width / 4) x (height / 4) x block bytes.
std::size_t bc_surface_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t block_bytes);

// The entry points; `out` holds bc_surface_bytes(...) bytes.
// BC1 writes four-colour blocks, or three-colour blocks with index 3 for the
// texels of alpha below 128 where a block has any. BC3 encodes alpha as BC4.
void compress_bc1(const BlockSurface& s, std::uint8_t* out);
void compress_bc3(const BlockSurface& s, std::uint8_t* out);
void compress_bc4(const BlockSurface& s, std::uint8_t* out);
void compress_bc5(const BlockSurface& s, std::uint8_t* out);
void compress_bc6h(const BlockSurface& s, const Bc6hSettings& settings, std::uint8_t* out);
void compress_bc7(const BlockSurface& s, const Bc7Settings& settings, std::uint8_t* out);

// Single blocks: texels in row order, the top row first.
void encode_bc1_block(const std::uint8_t rgba[64], std::uint8_t out[8]);
void encode_bc3_block(const std::uint8_t rgba[64], std::uint8_t out[16]);
void encode_bc4_block(const std::uint8_t values[16], std::uint8_t out[8]);
void encode_bc6h_block(const std::uint16_t rgb_half[48], const Bc6hSettings& settings,
                       std::uint8_t out[16]);
void encode_bc7_block(const std::uint8_t rgba[64], const Bc7Settings& settings, std::uint8_t out[16]);

}  // namespace zemt::bc
