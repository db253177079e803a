#pragma once
// Helpers shared by the section codecs: finishing a buffer, copying verified
// vectors and strings into the level model, the stored-count check, and the
// quoted form of names in messages.
//
// Everything that reads here expects a buffer verified as a whole by
// schema::verify_buffer (see "zemt/schema/verify.hpp").

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/types.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::schema {

using Bytes = std::vector<std::byte>;

// Finishes the buffer with neither file identifier nor size prefix and returns
// a copy of exactly its bytes.
template <typename T>
Bytes finish(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<T> root) {
    builder.Finish(root);
    const auto* p = reinterpret_cast<const std::byte*>(builder.GetBufferPointer());
    return Bytes(p, p + builder.GetSize());
}

// The root table of a verified buffer.
template <typename T>
const T* root_of(std::span<const std::byte> verified) {
    return flatbuffers::GetRoot<T>(verified.data());
}

// Upper bounds of what the builder writes, for encoders' size bounds: a
// FlatBuffer addresses at most kMaxBufferSize bytes, and a writer tests a
// section's bound before it encodes (the builder cannot fail on its own).
inline constexpr std::uint64_t kMaxBufferSize = 2147483647;
// A string of n bytes: length word, bytes, terminator, alignment.
constexpr std::uint64_t string_bound(std::uint64_t n) { return n + 12; }
// A table of `fields` fields: vtable, offset to it, every field padded to 8.
constexpr std::uint64_t table_bound(std::uint64_t fields) { return 24 + 10 * fields; }
// A vector of n elements of `size` bytes, aligned to at most 8.
constexpr std::uint64_t vector_bound(std::uint64_t n, std::uint64_t size) { return 12 + n * size; }
// The root offset and final alignment of a whole buffer.
inline constexpr std::uint64_t kBufferOverhead = 16;

// The initial capacity of a section's builder from the section's size bound,
// so that big sections are built without regrowing (the bytes produced do not
// depend on it).
constexpr std::size_t builder_capacity(std::uint64_t bound) {
    return static_cast<std::size_t>(bound < 1024 ? 1024 : bound > kMaxBufferSize ? kMaxBufferSize : bound);
}

// Refuses a stored count whose 4 bytes per entry would pass the payload:
// "{what} claims {count} entries in a {length} B section".
platform::Status check_claimed_count(std::string_view what, std::size_t count,
                                     std::size_t payload_length);

// A verified string as owned text; empty when absent.
std::string copy_string(const flatbuffers::String* s);

// The collect operations: a verified vector into a list, element order kept;
// an absent vector gives an empty list.
std::vector<std::string> collect_strings(
    const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* v);
std::vector<std::uint32_t> collect_u32s(const flatbuffers::Vector<std::uint32_t>* v);
std::vector<std::uint16_t> collect_u16s(const flatbuffers::Vector<std::uint16_t>* v);
std::vector<Vec3> collect_vec3s(const flatbuffers::Vector<const fb::Vec3*>* v);

// Creates a vector of strings from owned texts.
flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>>
create_strings(flatbuffers::FlatBufferBuilder& builder, const std::vector<std::string>& texts);

// A copy of a struct stored in a verified buffer. Structs may sit at any
// position inside a buffer, so they are copied bytewise, never dereferenced
// in place.
template <typename S>
S load_struct(const S* stored) {
    S s;
    std::memcpy(static_cast<void*>(&s), static_cast<const void*>(stored), sizeof(S));
    return s;
}

inline Vec3 from_fb(const fb::Vec3* v) {
    if (!v) return Vec3{};
    const fb::Vec3 c = load_struct(v);
    return Vec3{c.x(), c.y(), c.z()};
}
inline fb::Vec3 to_fb(const Vec3& v) { return fb::Vec3(v.x, v.y, v.z); }

// A name as messages show it: between double quotes, with double quotes,
// backslashes and control characters escaped by a backslash.
std::string quoted(std::string_view text);

}  // namespace zemt::schema
