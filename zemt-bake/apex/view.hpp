#pragma once
// A bounds-checked view of little-endian bytes with a label naming what the
// bytes are ("the model header"). Every read checks its bytes lie inside
// the view, in 64-bit arithmetic, and fails with
// "{label} ends at {len} and a read wants {n} B at {offset}".

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::apex {

class LabelledView {
public:
    LabelledView() = default;
    LabelledView(std::span<const std::byte> bytes, std::string_view label) : bytes_(bytes), label_(label) {}

    std::span<const std::byte> bytes() const { return bytes_; }
    std::uint64_t size() const { return bytes_.size(); }
    std::string_view label() const { return label_; }

    platform::Error out_of_bounds(std::uint64_t wanted, std::uint64_t offset) const;

    platform::Result<std::uint8_t> u8(std::uint64_t at) const {
        if (at >= size()) return std::unexpected(out_of_bounds(1, at));
        return std::uint8_t(bytes_[std::size_t(at)]);
    }
    platform::Result<std::uint16_t> u16(std::uint64_t at) const { return field<std::uint16_t>(at); }
    platform::Result<std::int32_t> i32(std::uint64_t at) const { return field<std::int32_t>(at); }
    platform::Result<std::uint32_t> u32(std::uint64_t at) const { return field<std::uint32_t>(at); }
    platform::Result<float> f32(std::uint64_t at) const { return field<float>(at); }
    platform::Result<std::uint64_t> u64(std::uint64_t at) const { return field<std::uint64_t>(at); }
    platform::Result<std::array<float, 3>> vec3(std::uint64_t at) const {
        std::array<float, 3> v{};
        for (std::uint64_t i = 0; i < 3; ++i) {
            if (at > UINT64_MAX - 4 * i) return std::unexpected(out_of_bounds(4, at));
            ZEMT_TRY(v[i], f32(at + 4 * i));
        }
        return v;
    }
    platform::Result<std::span<const std::byte>> slice(std::uint64_t at, std::uint64_t n) const {
        if (at > size() || n > size() - at) return std::unexpected(out_of_bounds(n, at));
        return bytes_.subspan(std::size_t(at), std::size_t(n));
    }
    // Up to the first zero byte or the end; an offset past the end gives the
    // empty text; bytes that are not UTF-8 become U+FFFD.
    std::string cstring(std::uint64_t at) const;

private:
    template <typename T>
    platform::Result<T> field(std::uint64_t at) const {
        static_assert(std::endian::native == std::endian::little);
        if (at > size() || sizeof(T) > size() - at) return std::unexpected(out_of_bounds(sizeof(T), at));
        T v;
        std::memcpy(&v, bytes_.data() + at, sizeof(T));
        return v;
    }

    std::span<const std::byte> bytes_;
    std::string_view label_;
};

// The error of a read past a view's end.
platform::Error view_out_of_bounds(const LabelledView& view, std::uint64_t wanted, std::uint64_t offset);

// A 16-bit offset in packed form: (v & 0xFFFE), shifted left by 4 when bit 0
// is set.
constexpr std::uint64_t packed_offset(std::uint16_t v) {
    const std::uint64_t base = v & 0xFFFEu;
    return (v & 1u) ? base << 4 : base;
}

// `count` values of 8 (or 4) bytes at base + i * 8 (or 4), each read checked.
platform::Result<std::vector<std::uint64_t>> read_u64_array(const LabelledView& view, std::uint64_t base,
                                                            std::uint64_t count);
platform::Result<std::vector<std::uint32_t>> read_u32_array(const LabelledView& view, std::uint64_t base,
                                                            std::uint64_t count);

}  // namespace zemt::bake::apex
