#pragma once
// Binary KV3: the typed trees in which compiled Source 2 resources keep their
// structured data (DATA blocks, a model's MDAT, physics blocks, entity lumps,
// materials). `parse_kv3` turns one document (versions 2 to 5, stored plain,
// as LZ4 or as zstd) into a `Kv3Document`: its decoded bytes and one arena
// holding its tree. A `Kv3Value` is a small node of that tree; strings,
// names and blobs are views into the decoded bytes, arrays and objects
// contiguous runs of nodes in the arena. Nothing of a tree outlives its
// document: a reader that keeps a text or blob past it copies it
// (`std::string(*s)`), and `kv3_to_tree` copies a whole value into a
// `Kv3Tree`, the owning form programs build and the KV3 writer writes.
//
// Members keep their file order, duplicates included; a lookup takes the
// first member whose name is byte-for-byte equal. Each member carries a
// 32-bit key of its name (worked out once per name of the document's
// string table), so a lookup compares one integer per member and the bytes
// only where the keys agree.
//
// Hostile input: a parse holds at most `Kv3Limits::max_bytes` over its
// buffers, blobs and tree (every node and every string reference is
// charged), nests at most 512 containers deep and is read without
// recursion. What it holds is also taken from the bake's memory plan, as
// it grows.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "platform/memory.hpp"

namespace zemt::bake::source2 {

struct Kv3Value;
struct Kv3Member;

struct Kv3Null {
    bool operator==(const Kv3Null&) const = default;
};
using Kv3Blob = std::span<const std::byte>;
using Kv3Array = std::span<const Kv3Value>;
using Kv3Object = std::span<const Kv3Member>;

// The key of a member name: 32-bit FNV-1a of its bytes.
constexpr std::uint32_t kv3_name_key(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

// One value of a document's tree: a kind and its payload, 24 bytes. The
// kinds keep the format's order: Null, Bool, Int, UInt, Double, String,
// Blob, Array, Object. `get_if<T>` gives the payload of the kind T names
// (std::string_view for String, Kv3Blob, Kv3Array, Kv3Object for the
// views), null for any other kind.
struct Kv3Value {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Double, String, Blob, Array, Object };

    constexpr Kv3Value() : u_(0) {}
    constexpr explicit Kv3Value(Kv3Null) : u_(0) {}
    constexpr explicit Kv3Value(bool b) : b_(b), kind_(Kind::Bool) {}
    constexpr explicit Kv3Value(std::int64_t i) : i_(i), kind_(Kind::Int) {}
    constexpr explicit Kv3Value(std::uint64_t u) : u_(u), kind_(Kind::UInt) {}
    constexpr explicit Kv3Value(double d) : d_(d), kind_(Kind::Double) {}
    // Views the node holds without owning: they live as long as the
    // document that made the node.
    constexpr explicit Kv3Value(std::string_view s) : s_(s), kind_(Kind::String) {}
    constexpr explicit Kv3Value(Kv3Blob b) : blob_(b), kind_(Kind::Blob) {}
    constexpr explicit Kv3Value(Kv3Array a) : arr_(a), kind_(Kind::Array) {}
    constexpr explicit Kv3Value(Kv3Object o) : obj_(o), kind_(Kind::Object) {}

    Kind kind() const { return kind_; }
    template <typename T>
    bool is() const {
        return kind_ == kind_of<T>();
    }
    template <typename T>
    const T* get_if() const {
        if (kind_ != kind_of<T>()) return nullptr;
        if constexpr (std::is_same_v<T, Kv3Null>) return &kNull;
        else if constexpr (std::is_same_v<T, bool>) return &b_;
        else if constexpr (std::is_same_v<T, std::int64_t>) return &i_;
        else if constexpr (std::is_same_v<T, std::uint64_t>) return &u_;
        else if constexpr (std::is_same_v<T, double>) return &d_;
        else if constexpr (std::is_same_v<T, std::string_view>) return &s_;
        else if constexpr (std::is_same_v<T, Kv3Blob>) return &blob_;
        else if constexpr (std::is_same_v<T, Kv3Array>) return &arr_;
        else return &obj_;
    }
    // The first member named key of an Object; null for anything else or
    // when there is none.
    const Kv3Value* find(std::string_view key) const;

private:
    template <typename T>
    static constexpr Kind kind_of() {
        if constexpr (std::is_same_v<T, Kv3Null>) return Kind::Null;
        else if constexpr (std::is_same_v<T, bool>) return Kind::Bool;
        else if constexpr (std::is_same_v<T, std::int64_t>) return Kind::Int;
        else if constexpr (std::is_same_v<T, std::uint64_t>) return Kind::UInt;
        else if constexpr (std::is_same_v<T, double>) return Kind::Double;
        else if constexpr (std::is_same_v<T, std::string_view>) return Kind::String;
        else if constexpr (std::is_same_v<T, Kv3Blob>) return Kind::Blob;
        else if constexpr (std::is_same_v<T, Kv3Array>) return Kind::Array;
        else {
            static_assert(std::is_same_v<T, Kv3Object>, "a KV3 value holds no such kind (texts are std::string_view)");
            return Kind::Object;
        }
    }
    static constexpr Kv3Null kNull{};

    union {
        bool b_;
        std::int64_t i_;
        std::uint64_t u_;
        double d_;
        std::string_view s_;
        Kv3Blob blob_;
        Kv3Array arr_;
        Kv3Object obj_;
    };
    Kind kind_ = Kind::Null;
};

// A member of an Object: its name (a view as long as the document lives)
// and value, 40 bytes.
struct Kv3Member {
    Kv3Member(std::string_view name, const Kv3Value& value, std::uint32_t key)
        : name_(name.data()), size_(static_cast<std::uint32_t>(name.size())), key(key), value(value) {}
    std::string_view name() const { return {name_, size_}; }

private:
    const char* name_;
    std::uint32_t size_;

public:
    std::uint32_t key;  // kv3_name_key(name())
    Kv3Value value;
};

inline const Kv3Value* Kv3Value::find(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    const std::uint32_t k = kv3_name_key(key);
    for (const Kv3Member& m : obj_)
        if (m.key == k && m.name() == key) return &m.value;
    return nullptr;
}

// The storage of a document's buffers and arena chunks, freed by its size:
// from 2 MiB up in memory the kernel may back with huge pages, so that a
// fresh document of tens of MiB faults in few pages.
struct Kv3StorageFree {
    std::size_t bytes = 0;
    void operator()(std::byte* p) const noexcept;
};
using Kv3Storage = std::unique_ptr<std::byte[], Kv3StorageFree>;
// bytes of storage, 16-aligned, their contents unspecified.
Kv3Storage kv3_storage(std::size_t bytes);

// Where a document keeps its nodes: runs of 8-byte-aligned bytes taken from
// chunks that live as long as the arena. Nothing taken is given back before.
class Kv3Arena {
public:
    // n bytes, 8-aligned, for objects the caller places there.
    std::byte* take(std::size_t n);
    // The bytes of all the chunks.
    std::uint64_t held() const { return held_; }

private:
    std::vector<Kv3Storage> chunks_;
    std::byte* at_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_ = std::size_t{16} << 10;
    std::uint64_t held_ = 0;
};

// One parsed document: its decoded bytes, the arena of its tree and the
// share of the memory plan both hold. Moving a document keeps every view
// of its tree valid (what it owns stays where it is); the root is taken
// from the document again after a move.
class Kv3Document {
public:
    Kv3Document() = default;
    Kv3Document(Kv3Document&&) noexcept = default;
    Kv3Document& operator=(Kv3Document&&) noexcept = default;

    const Kv3Value& root() const { return root_; }
    // The bytes the document holds: decoded buffers and arena.
    std::uint64_t bytes_held() const { return buffer_bytes_ + arena_.held(); }
    // The most a parse held at once, bounded from above: the document's
    // bytes with the parse's working stacks and string table at their
    // largest, as if all lived at the end. 0 for a copied tree.
    std::uint64_t parse_peak_bytes() const { return parse_peak_; }

private:
    friend class Kv3DocumentBuilder;
    std::vector<Kv3Storage> buffers_;
    std::uint64_t buffer_bytes_ = 0;
    std::uint64_t parse_peak_ = 0;
    Kv3Arena arena_;
    Kv3Value root_;
    platform::MemoryReservation share_;
};

struct Kv3Tree;
struct Kv3TreeMember;
using Kv3TreeBlob = std::vector<std::byte>;
using Kv3TreeArray = std::vector<Kv3Tree>;
using Kv3TreeObject = std::vector<Kv3TreeMember>;

// A tree that owns everything it holds: what a program builds (the KV3
// writer writes it) or copies out of a document to keep.
struct Kv3Tree {
    using Kind = Kv3Value::Kind;
    using Variant = std::variant<Kv3Null, bool, std::int64_t, std::uint64_t, double, std::string, Kv3TreeBlob,
                                 Kv3TreeArray, Kv3TreeObject>;

    Variant v;

    Kv3Tree() = default;
    template <typename T>
        requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Kv3Tree>)
    Kv3Tree(T&& x) : v(std::forward<T>(x)) {}  // NOLINT: a tree converts from its payload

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
    // The first member named key of an Object; null otherwise.
    const Kv3Tree* find(std::string_view key) const;

    bool operator==(const Kv3Tree&) const;
};

struct Kv3TreeMember {
    std::string name;
    Kv3Tree value;
    bool operator==(const Kv3TreeMember&) const = default;
};

inline const Kv3Tree* Kv3Tree::find(std::string_view key) const {
    const auto* obj = get_if<Kv3TreeObject>();
    if (obj == nullptr) return nullptr;
    for (const Kv3TreeMember& m : *obj)
        if (m.name == key) return &m.value;
    return nullptr;
}

inline bool Kv3Tree::operator==(const Kv3Tree& o) const {
    // Doubles compare by their bits, so NaN and -0.0 round-trip checks hold.
    if (const auto* d = get_if<double>(); d != nullptr) {
        const auto* e = o.get_if<double>();
        return e != nullptr && std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(*e);
    }
    return v == o.v;
}

// A copy of a value and everything under it that owns its texts and blobs.
Kv3Tree kv3_to_tree(const Kv3Value& value);
// A document holding a copy of a program's tree, for the readers that take
// a document's values.
Kv3Document kv3_document(const Kv3Tree& tree);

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
// Elements that take no bytes (types 1 and 13 to 18 in a typed array) cost a
// node each and nothing of the stream, so the tree's floor would let a few
// bytes of counts build 64 MiB of them: a document holds at most this many
// for each byte it decodes to, "KV3 array of {} elements of type {}, which
// take no bytes: the document's {} decoded bytes leave room for {} more".
// Real documents keep such arrays beside the data they count, which takes
// bytes of its own for every element.
inline constexpr std::uint64_t kKv3BareElementsPerByte = 64;

// The cap a parse takes when it is given none: kKv3DefaultMaxBytes unless a
// program lowered it for the whole process (the fuzz programs, whose inputs
// build trees of the whole cap from a few bytes of typed arrays).
std::uint64_t kv3_process_max_bytes();
void set_kv3_process_max_bytes(std::uint64_t bytes);

struct Kv3Limits {
    std::uint64_t max_bytes = kv3_process_max_bytes();
};

// One binary KV3 document; the bytes are only read, and the document keeps
// no view of them.
platform::Result<Kv3Document> parse_kv3(std::span<const std::byte> bytes, Kv3Limits limits = {});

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
