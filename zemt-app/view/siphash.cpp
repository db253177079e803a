// SipHash: four 64-bit lanes initialised from the key, one SipRound
// (add, rotate, xor) per compression step, the message in little-endian
// 8-byte words with its length in the top byte of the last word.

#include "zemt-app/view/siphash.hpp"

#include <bit>

namespace zemt::app::view {

namespace {

void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull},
      c_(c_rounds),
      d_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
    v_[3] ^= m;
    for (int i = 0; i < c_; ++i) sip_round(v_);
    v_[0] ^= m;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        const unsigned at = static_cast<unsigned>(length_ & 7u);
        tail_ |= std::uint64_t{b} << (8 * at);
        ++length_;
        if (at == 7) {
            compress(tail_);
            tail_ = 0;
        }
    }
}

void SipHasher::write(std::string_view text) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void SipHasher::write_u8(std::uint8_t v) { write(std::span<const std::uint8_t>(&v, 1)); }

void SipHasher::write_u32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    write(b);
}

void SipHasher::write_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(v >> (8 * i));
    write(b);
}

std::uint64_t SipHasher::finish() const {
    std::uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
    const std::uint64_t last = tail_ | (length_ << 56);
    v[3] ^= last;
    for (int i = 0; i < c_; ++i) sip_round(v);
    v[0] ^= last;
    v[2] ^= 0xff;
    for (int i = 0; i < d_; ++i) sip_round(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace zemt::app::view
