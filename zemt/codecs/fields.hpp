#pragma once
// Reading table fields of a verified buffer where the generated accessors do
// not fit: inline structs, which the verifier accepts at any position, are
// copied bytewise instead of being read in place.

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace zemt::codecs {

// The inline struct at `slot` of `table` copied into a T of the same size and
// layout; none when the field is absent.
template <typename T, typename Table>
std::optional<T> struct_at(const Table* table, flatbuffers::voffset_t slot, std::size_t size = sizeof(T)) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::uint8_t* p = reinterpret_cast<const flatbuffers::Table*>(table)->GetAddressOf(slot);
    if (!p) return std::nullopt;
    T out{};
    std::memcpy(static_cast<void*>(&out), p, size < sizeof(T) ? size : sizeof(T));
    return out;
}

// Copies n stored elements into a list in one block, without first zeroing
// the list; an element start that is not aligned for T is copied bytewise.
// Stored scalars are little-endian, as is every machine this builds for.
template <typename T>
void copy_block(std::vector<T>& out, const std::uint8_t* data, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(FLATBUFFERS_LITTLEENDIAN);
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
        const T* first = reinterpret_cast<const T*>(data);
        out.assign(first, first + n);
    } else {
        out.resize(n);
        std::memcpy(static_cast<void*>(out.data()), data, n * sizeof(T));
    }
}

// Whether the field at `slot` is stored.
template <typename Table>
bool has_field(const Table* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->GetAddressOf(slot) != nullptr;
}

// An optional u32 scalar: present exactly when stored.
template <typename Table>
std::optional<std::uint32_t> optional_u32(const Table* table, flatbuffers::voffset_t slot) {
    const auto* t = reinterpret_cast<const flatbuffers::Table*>(table);
    if (!t->GetAddressOf(slot)) return std::nullopt;
    return t->GetField<std::uint32_t>(slot, 0);
}

// Adds an optional scalar exactly when it holds a value, 0 included.
template <typename T>
void add_optional(flatbuffers::FlatBufferBuilder& b, flatbuffers::voffset_t slot,
                  const std::optional<T>& value) {
    if (value) b.AddElement<T>(slot, *value);
}

}  // namespace zemt::codecs
