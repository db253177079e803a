#include "zemt/digest.hpp"

#include <blake3.h>

namespace zemt {

static_assert(sizeof(blake3_hasher) <= 2048, "hasher state does not fit");

namespace {
inline blake3_hasher* state_of(const unsigned char* storage) {
    return reinterpret_cast<blake3_hasher*>(const_cast<unsigned char*>(storage));
}
}  // namespace

Hasher::Hasher() { blake3_hasher_init(state_of(state_)); }
Hasher::~Hasher() = default;

void Hasher::update(std::span<const std::byte> data) { blake3_hasher_update(state_of(state_), data.data(), data.size()); }
void Hasher::update(const void* data, std::size_t len) { blake3_hasher_update(state_of(state_), data, len); }

void Hasher::finalize(std::span<std::uint8_t> out) const { blake3_hasher_finalize(state_of(state_), out.data(), out.size()); }

Digest16 Hasher::finalize16() const {
    Digest16 d{};
    finalize(d);
    return d;
}

std::uint64_t Hasher::finalize_u64() const {
    std::array<std::uint8_t, 8> b{};
    finalize(b);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
    return v;
}

Digest16 blake3_16(std::span<const std::byte> data) {
    Hasher h;
    h.update(data);
    return h.finalize16();
}

std::uint64_t blake3_u64(std::span<const std::byte> data) {
    Hasher h;
    h.update(data);
    return h.finalize_u64();
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

}  // namespace zemt
