#pragma once
// BC block decoder: one 4 x 4 block of a block-compressed texture at a time.
//
// Every routine reads exactly one block (8 bytes for BC1 and BC4, 16 for the
// others) and writes its 16 texels into a 4 x 4 area of the destination, rows
// `pitch` bytes (or floats) apart, the top row first. The formats:
//   BC1  two RGB565 colours and 2-bit indices; when the first colour is not
//        above the second the block is in three-colour mode and index 3 is
//        transparent black (0, 0, 0, 0).
//   BC2  4-bit explicit alpha, then a BC1 colour block (always four colours).
//   BC3  an interpolated alpha block, then a BC1 colour block (four colours).
//   BC4  one interpolated unsigned channel (the BC3 alpha block).
//   BC5  two BC4 blocks, red then green.
//   BC6H unsigned half-float RGB, 14 modes, one or two regions.
//   BC7  RGBA, 8 modes, one to three subsets.
// Reserved BC6H and BC7 modes decode to all-zero texels.

#include <cstddef>
#include <cstdint>

namespace zemt::bc {

// RGBA8 outputs: dst points at the block's top-left texel, pitch is bytes per row.
void decode_bc1(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch);
void decode_bc2(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch);
void decode_bc3(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch);
void decode_bc7(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch);

// One unsigned channel (8-byte block) into bytes `stride` apart along a row.
void decode_bc4(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch,
                std::size_t stride);

// BC6H in unsigned half-float mode: three floats (R, G, B) per texel; pitch is
// floats per row.
void decode_bc6h(const std::uint8_t* block, float* dst, std::size_t pitch);

// The BC6H texel of one block before its conversion to float: the 16-bit
// half-float bit patterns (R, G, B) of texel i at out[3 i ...].
void decode_bc6h_half(const std::uint8_t* block, std::uint16_t out[48]);

// IEEE 754 binary16 to binary32, exact.
float half_to_float(std::uint16_t h);

// Partition tables shared by BC6H and BC7 (exposed for their tests).
// Two subsets: bit i of the mask is set when texel i is in subset 1.
extern const std::uint16_t kPartitions2[64];
// Three subsets: texel i's subset in bits 2i..2i+1.
extern const std::uint32_t kPartitions3[64];
// Anchor texels: of subset 1 in two-subset partitions; of subsets 1 and 2 in
// three-subset ones. Subset 0's anchor is always texel 0.
extern const std::uint8_t kAnchor2[64];
extern const std::uint8_t kAnchor3a[64];
extern const std::uint8_t kAnchor3b[64];

}  // namespace zemt::bc
