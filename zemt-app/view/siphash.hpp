#pragma once
// SipHash with 64-bit output (Aumasson and Bernstein), c compression rounds
// per 8-byte word and d finalisation rounds, fed incrementally. The view keys
// its collider settings and its source colours with SipHash-1-3 and both
// keys 0.

#include <cstdint>
#include <span>
#include <string_view>

namespace zemt::app::view {

class SipHasher {
public:
    SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);
    void write_u8(std::uint8_t v);
    void write_u32(std::uint32_t v);  // little-endian
    void write_u64(std::uint64_t v);  // little-endian
    // The hash of everything written so far; the hasher may go on after it.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;   // bytes not yet in a whole word, lowest first
    std::uint64_t length_ = 0;  // bytes written
    int c_, d_;
};

// SipHash-1-3 with both keys 0, the one the view uses.
inline SipHasher sip13() { return SipHasher(0, 0, 1, 3); }

}  // namespace zemt::app::view
