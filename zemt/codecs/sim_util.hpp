#pragma once
// Small conversions between the level records and the tables of a verified
// buffer, shared by the sim, lighting and props codecs: optional scalars both
// ways, inline structs copied bytewise (the verifier lets a struct sit at any
// position), vectors of structs copied as blocks, and the builder's struct
// arguments.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "zemt/codecs/fields.hpp"
#include "zemt/level/types.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

// A stored optional scalar as the record holds it, and back.
template <typename T>
std::optional<T> from_optional(flatbuffers::Optional<T> v) {
    if (v) return *v;
    return std::nullopt;
}
template <typename T>
flatbuffers::Optional<T> to_optional(const std::optional<T>& v) {
    if (v) return flatbuffers::Optional<T>(*v);
    return flatbuffers::nullopt;
}

// The inline struct at `slot`, or `fallback` when the field is absent.
template <typename T, typename Table>
T struct_or(const Table* table, flatbuffers::voffset_t slot, T fallback = T{}) {
    return struct_at<T>(table, slot).value_or(fallback);
}

// An optional string field: none when absent, the text (possibly empty) when stored.
inline std::optional<std::string> optional_string(const flatbuffers::String* s) {
    if (!s) return std::nullopt;
    return schema::copy_string(s);
}

// A verified vector of S structs copied into records of the same size and
// layout; an absent vector gives an empty list.
template <typename T, typename S>
std::vector<T> copy_structs(const flatbuffers::Vector<const S*>* v) {
    static_assert(sizeof(T) == sizeof(S));
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out;
    if (!v || v->size() == 0) return out;
    out.resize(v->size());
    std::memcpy(static_cast<void*>(out.data()), v->Data(), out.size() * sizeof(T));
    return out;
}

// A vector of S structs holding the bytes of the records, in order.
template <typename S, typename T>
flatbuffers::Offset<flatbuffers::Vector<const S*>> create_structs(
    flatbuffers::FlatBufferBuilder& b, const std::vector<T>& records) {
    static_assert(sizeof(T) == sizeof(S));
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<S> tmp(records.size());
    if (!records.empty()) {
        std::memcpy(static_cast<void*>(tmp.data()), records.data(), records.size() * sizeof(T));
    }
    return b.CreateVectorOfStructs(tmp.data(), tmp.size());
}

inline fb::Vec3 fb_vec3(const Vec3& v) { return fb::Vec3(v.x, v.y, v.z); }
inline fb::Quat fb_quat(const Quat& q) { return fb::Quat(q.x, q.y, q.z, q.w); }
inline fb::Aabb fb_aabb(const Aabb& a) { return fb::Aabb(fb_vec3(a.lo), fb_vec3(a.hi)); }

// The builder's first buffer for a section whose size bound is `bound`: the
// whole section in one allocation, so the builder never moves what it has
// written (pages it does not use are never touched).
inline std::size_t initial_capacity(std::uint64_t bound) {
    constexpr std::uint64_t kMax = std::uint64_t{1} << 30;
    return static_cast<std::size_t>(bound < 1024 ? 1024 : (bound > kMax ? kMax : bound));
}

// The uniform scale stored beside a per-axis one: the largest component, a NaN
// component passed over (all three NaN give NaN).
inline float largest_component(const Vec3& v) { return std::fmax(std::fmax(v.x, v.y), v.z); }

}  // namespace zemt::codecs
