#pragma once
// The `ucfb` chunk container of Star Wars Battlefront II's level files: a
// root tagged "ucfb" over a tree of chunks, each a fourcc, a 32-bit payload
// size and the payload, the next sibling at the next multiple of four. Also
// the game's 32-bit name hash, which the files store in place of names, and
// the config chunks ("DATA" parameters nested by "SCOP").
//
// Walks are lazy views into the file bytes and allocate nothing; a child
// that does not fit its parent ends its walk, and is told to this thread's
// damage sink when one is set (`UcfbDamageScope`). Only names, texts and
// config entries are copied out.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemt::bake::swbf2 {

using Bytes = std::span<const std::byte>;

// The fourcc of four ASCII letters as the little-endian word the four bytes
// make in file order.
constexpr std::uint32_t fourcc(const char (&id)[5]) {
    return std::uint32_t(std::uint8_t(id[0])) | std::uint32_t(std::uint8_t(id[1])) << 8 |
           std::uint32_t(std::uint8_t(id[2])) << 16 | std::uint32_t(std::uint8_t(id[3])) << 24;
}

// Little-endian values at a position the caller has checked: `at` plus the
// value's size is at most the size of `b`.
template <typename T>
T le_at(Bytes b, std::uint64_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) v = std::byteswap(v);
    return v;
}
inline std::uint32_t u32_at(Bytes b, std::uint64_t at) { return le_at<std::uint32_t>(b, at); }
inline std::uint16_t u16_at(Bytes b, std::uint64_t at) { return le_at<std::uint16_t>(b, at); }
inline float f32_at(Bytes b, std::uint64_t at) { return std::bit_cast<float>(u32_at(b, at)); }

// A borrowed chunk: its payload, where that payload lies (counted from the
// start of the parent's payload for a child walk; from the start of the
// file for the level lookups) and its fourcc.
struct UcfbChunk {
    Bytes data;
    std::uint64_t offset = 0;
    std::uint32_t id = 0;
};

// A child whose payload would pass the end of the payload walked: the
// walked bytes, where the child's header lies in them, its fourcc and the
// size it claims. The walk ends there.
struct UcfbDamage {
    Bytes payload;
    std::uint64_t header = 0;
    std::uint32_t id = 0;
    std::uint64_t size = 0;
};
using UcfbDamageSink = std::function<void(const UcfbDamage&)>;

// While it lives, the walks of this thread tell the sink of each child that
// ends a walk by not fitting; the sink set before it comes back afterwards.
class UcfbDamageScope {
public:
    explicit UcfbDamageScope(UcfbDamageSink sink);
    ~UcfbDamageScope();
    UcfbDamageScope(const UcfbDamageScope&) = delete;
    UcfbDamageScope& operator=(const UcfbDamageScope&) = delete;

private:
    UcfbDamageSink sink_;
    const UcfbDamageSink* previous_;
};

// The children of a payload, in file order, from the header at `start`.
// The walk stops at the first header or payload that would pass the end.
class UcfbChildren {
public:
    explicit UcfbChildren(Bytes payload, std::uint64_t start = 0) : payload_(payload), start_(start) {}

    class iterator {
    public:
        using value_type = UcfbChunk;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        iterator() = default;
        iterator(Bytes payload, std::uint64_t at) : payload_(payload), next_(at) { advance(); }
        const UcfbChunk& operator*() const { return chunk_; }
        const UcfbChunk* operator->() const { return &chunk_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(const iterator& o) const { return done_ == o.done_; }
        // Where the header after the current chunk starts (past the end when
        // the walk is over).
        std::uint64_t next_header() const { return next_; }

    private:
        void advance();
        Bytes payload_;
        std::uint64_t next_ = 0;
        UcfbChunk chunk_;
        bool done_ = true;
    };

    iterator begin() const { return iterator(payload_, start_); }
    iterator end() const { return iterator(); }

private:
    Bytes payload_;
    std::uint64_t start_;
};

inline UcfbChildren ucfb_children(Bytes payload) { return UcfbChildren(payload); }

// The first child of the payload with this fourcc.
std::optional<UcfbChunk> first_child(Bytes payload, std::uint32_t id);

// The bytes up to the first zero byte (or all of them) as text, invalid
// UTF-8 replaced by U+FFFD; letter case kept.
std::string cstr_text(Bytes bytes);
// The same text with the ASCII letters A-Z lowered.
std::string lowercase_cstr(Bytes bytes);

// lowercase_cstr of the payload's first child with this fourcc; none when
// the walk finds no such child.
std::optional<std::string> child_text_lower(Bytes payload, std::uint32_t id);

// The chunk's first "NAME" child as lowercase_cstr gives it; none without one.
std::optional<std::string> chunk_name(Bytes payload);
inline std::optional<std::string> chunk_name(const UcfbChunk& chunk) { return chunk_name(chunk.data); }

// FNV-1a over the bytes of the text, each folded first: A-Z to a-z, a
// backslash to "/", an underscore to 0x7F.
std::uint32_t swbf2_name_hash(std::string_view text);

// One parameter of a config chunk.
struct ConfigEntry {
    std::uint32_t hash = 0;            // the name hash of the parameter's name
    std::vector<std::uint32_t> values;  // words as stored (floats where numbers are meant)
    std::optional<std::string> text;
    std::vector<ConfigEntry> children;  // the "SCOP" that followed its "DATA"
    bool operator==(const ConfigEntry&) const = default;
};

// "SCOP" chunks nested deeper than this below the chunk read are skipped
// (each level costs 8 bytes of input; real files nest a few levels).
inline constexpr int kConfigMaxDepth = 256;

// The entries of a config chunk's payload.
std::vector<ConfigEntry> read_ucfb_config(const UcfbChunk& chunk);
// The whole chunk as one entry: hash 0, no values, the text of its first
// "NAME" child (case kept), its entries as children.
ConfigEntry read_config_root(const UcfbChunk& chunk);

// A config value word read as a 32-bit float.
float config_float(std::uint32_t word);

}  // namespace zemt::bake::swbf2
