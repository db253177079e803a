#pragma once
// Binary KV3: the typed trees in which compiled Source 2 resources keep their
// structured data (DATA blocks, a model's MDAT, physics blocks, entity lumps,
// materials). `parse_kv3` turns one document (versions 2 to 5, stored plain,
// as LZ4 or as zstd) into a `Kv3Value` that owns everything it holds; the
// accessors below are the few every Source 2 reader shares.
//
// Members keep their file order, duplicates included; a lookup takes the
// first member whose name is byte-for-byte equal.
//
// Hostile input: a parse holds at most `Kv3Limits::max_bytes` over its
// buffers, blobs and tree (every node and every reservation is charged),
// nests at most 512 containers deep and is read without recursion.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source2 {

struct Kv3Value;
struct Kv3Member;

struct Kv3Null {
    bool operator==(const Kv3Null&) const = default;
};
using Kv3Blob = std::vector<std::byte>;
using Kv3Array = std::vector<Kv3Value>;
using Kv3Object = std::vector<Kv3Member>;

// One value of a tree. The alternatives keep the format's order: Null, Bool,
// Int, UInt, Double, String, Blob, Array, Object.
struct Kv3Value {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Blob, Array, Object };
    using Variant =
        std::variant<Kv3Null, bool, std::int64_t, std::uint64_t, double, std::string, Kv3Blob, Kv3Array, Kv3Object>;

    Variant v;

    Kv3Value() = default;
    template <typename T>
        requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Kv3Value>)
    Kv3Value(T&& x) : v(std::forward<T>(x)) {}  // NOLINT: a value converts from its payload

    Kind kind() const { return static_cast<Kind>(v.index()); }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(v);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&v);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&v);
    }
    // The first member named key of an Object; null for anything else or
    // when there is none.
    const Kv3Value* find(std::string_view key) const;

    bool operator==(const Kv3Value&) const;
};

struct Kv3Member {
    std::string name;
    Kv3Value value;
    bool operator==(const Kv3Member&) const = default;
};

inline const Kv3Value* Kv3Value::find(std::string_view key) const {
    const auto* obj = get_if<Kv3Object>();
    if (obj == nullptr) return nullptr;
    for (const Kv3Member& m : *obj)
        if (m.name == key) return &m.value;
    return nullptr;
}

inline bool Kv3Value::operator==(const Kv3Value& o) const {
    // Doubles compare by their bits, so NaN and -0.0 round-trip checks hold.
    if (const auto* d = get_if<double>(); d != nullptr) {
        const auto* e = o.get_if<double>();
        return e != nullptr && std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(*e);
    }
    return v == o.v;
}

// The byte cap of one parse, by default 1 GiB.
inline constexpr std::uint64_t kKv3DefaultMaxBytes = std::uint64_t{1} << 30;
// Besides the cap, the tree of one document (its nodes, names, strings and
// blobs) takes at most kKv3TreeRatio times the bytes the document decodes
// to, or kKv3TreeFloor when that is more: "KV3 document builds more than {}
// bytes from {} decoded bytes". Both sit far above what real documents build.
inline constexpr std::uint64_t kKv3TreeRatio = 64;
inline constexpr std::uint64_t kKv3TreeFloor = std::uint64_t{64} << 20;
// Containers nest at most this deep.
inline constexpr std::size_t kKv3MaxDepth = 512;

// The cap a parse takes when it is given none: kKv3DefaultMaxBytes unless a
// program lowered it for the whole process (the fuzz programs, whose inputs
// build trees of the whole cap from a few bytes of typed arrays).
std::uint64_t kv3_process_max_bytes();
void set_kv3_process_max_bytes(std::uint64_t bytes);

struct Kv3Limits {
    std::uint64_t max_bytes = kv3_process_max_bytes();
};

// The root value of one binary KV3 document; the bytes are only read.
platform::Result<Kv3Value> parse_kv3(std::span<const std::byte> bytes, Kv3Limits limits = {});

// The elements of the first member named key when it is an Array; empty in
// every other case (later members of the same name are not looked at).
std::span<const Kv3Value> kv3_get_array(const Kv3Value& value, std::string_view key);

// Bool as 0 or 1; Int, UInt and Double through a 64-bit float to the nearest
// 32-bit float; none for every other kind.
std::optional<float> kv3_as_f32(const Kv3Value& value);

// The integer rule of the mesh, model and world readers: Bool as 0 or 1,
// Int as it is, UInt taken as a signed 64-bit value, Double truncated toward
// zero and saturated to the signed 64-bit range (NaN as 0); none for every
// other kind and for a null pointer (a missing member).
std::optional<std::int64_t> kv3_as_i64(const Kv3Value* value);
// A flag: Bool true, or an Int or UInt other than 0. A Double is never true.
bool kv3_as_flag(const Kv3Value* value);

// Appends the numbers of a value: one for Bool, Int, UInt and Double (as
// kv3_as_f32), those of every element for an Array, depth first; nothing for
// the other kinds.
void kv3_push_floats(const Kv3Value& value, std::vector<float>& out);
std::vector<float> kv3_floats(const Kv3Value& value);

// The first 12 numbers of the first member named key; none when it has
// fewer, when there is no such member or the value is not an Object.
std::optional<std::array<float, 12>> kv3_get_f32x12(const Kv3Value& value, std::string_view key);

// The first material path in a tree, depth first: a member named exactly
// "m_hMaterial" holding a non-empty String, backslashes turned into slashes.
std::optional<std::string> kv3_find_material_in_value(const Kv3Value& value);
// The same for one member of an object: its own text when it is such a
// member, else the search inside an Array or Object value.
std::optional<std::string> kv3_find_material(std::string_view name, const Kv3Value& value);

// The decoding steps of a document, for their own tests. Both decoders refuse
// an output past the byte cap before allocating it.
//
// One raw LZ4 block decoded to exactly wanted bytes.
platform::Result<std::vector<std::byte>> kv3_lz4_decode(std::span<const std::byte> input, std::uint64_t wanted,
                                                        Kv3Limits limits = {});
// zstd frames one after the other until wanted bytes are out; what a frame
// holds past them is not decoded. The result is exactly wanted bytes long.
platform::Result<std::vector<std::byte>> kv3_zstd_decode(std::span<const std::byte> input, std::uint64_t wanted,
                                                         Kv3Limits limits = {});

}  // namespace zemt::bake::source2
