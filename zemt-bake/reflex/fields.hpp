#pragma once
// What the binary Reflex files (effects, materials, texture sets) share:
// fixed-size text fields and little-endian numbers at known offsets of a
// record whose length the caller has already checked.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/utf8.hpp"

namespace zemt::bake::reflex {

// A name field: its bytes up to the first zero byte, or all of them when
// there is none, as UTF-8 with every invalid sequence replaced by U+FFFD.
inline std::string reflex_text_field(std::span<const std::byte> field) {
    const auto zero = std::find(field.begin(), field.end(), std::byte{0});
    return platform::utf8_lossy(field.first(static_cast<std::size_t>(zero - field.begin())));
}

// The little-endian value at `at` of a record; reading past its end is a
// fault of the caller, which checks the record's length first.
template <typename T>
T reflex_le(std::span<const std::byte> record, std::size_t at) {
    static_assert(std::endian::native == std::endian::little);
    if (at > record.size() || sizeof(T) > record.size() - at)
        throw std::logic_error("a Reflex record field read past the record");
    T v;
    std::memcpy(&v, record.data() + at, sizeof(T));
    return v;
}

}  // namespace zemt::bake::reflex
