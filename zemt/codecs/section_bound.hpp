#pragma once
// Size bounds of section buffers, tested by the level writer before it runs
// an encoder.
//
// A FlatBuffer addresses at most 2,147,483,647 bytes; the builder cannot
// report a buffer that grows past that, so every section encoder has a bound
// function beside it (geometry_section_bound, minimap_section_bound, ...) that
// the writer checks with check_section_bound before the section is encoded.
// A bound is never below the size of the finished buffer: a section whose
// bound passes encodes safely. It exceeds the real size only by a few bytes of
// table and alignment overhead per element.

#include <cstdint>
#include <string_view>

#include "platform/error.hpp"

namespace zemt::codecs {

// The largest buffer a FlatBuffer addresses.
inline constexpr std::uint64_t kFlatBufferLimit = 2'147'483'647;

// Fails with "{tag} section would be at least {bound} B, past the 2147483647 B
// a FlatBuffer addresses" when bound passes the limit.
platform::Status check_section_bound(std::string_view tag, std::uint64_t bound);

namespace bound {

// Upper estimates of what one builder object takes in the finished buffer,
// padding included.

// A table with `fields` fields of at most 8 bytes each, and its vtable.
constexpr std::uint64_t table(std::uint64_t fields) {
    return (4 + 2 * fields) + (4 + 8 * fields) + 16;
}
// A table with an inline struct of `size` bytes among its fields.
constexpr std::uint64_t struct_field(std::uint64_t size) { return size + 8; }
// A vector of `count` elements of `element` bytes.
constexpr std::uint64_t vector(std::uint64_t count, std::uint64_t element) {
    return 4 + count * element + 16;
}
// A string of `length` bytes and its terminating zero.
constexpr std::uint64_t string(std::uint64_t length) { return 4 + length + 1 + 16; }
// The root offset and the final alignment of a finished buffer.
inline constexpr std::uint64_t kFinish = 16;

}  // namespace bound

}  // namespace zemt::codecs
