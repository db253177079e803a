#pragma once
// The zone stream of the IW-engine Call of Duty games: a walk over the bytes
// of one decompressed zone that replays the game's block bookkeeping while
// it reads (which block is current, how far each block is filled, which zone
// bytes landed at which block offset, and which pointer slots stand for
// what), so that the offset pointers inside records can be followed. The
// three games differ only in their layout and in the width of their pointer
// fields; the typed reads here exist for both widths.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::iw {

using Bytes = std::span<const std::uint8_t>;

enum class BlockKind : std::uint8_t { Temp = 0, Runtime = 1, Data = 2 };

struct ZoneLayout {
    std::string_view name;
    std::span<const BlockKind> kinds;  // one per block, in block-number order
    std::uint64_t alias_slot_size;     // size and alignment of one alias slot
    std::uint8_t block_shift;          // low bits of an offset pointer that hold the offset
    std::uint8_t insert_block;         // where alias slots are reserved
    std::uint8_t start_block;          // current while the block stack is empty
    std::uint8_t runtime_block;        // where runtime arrays are reserved
};

namespace layout_blocks {
inline constexpr BlockKind T = BlockKind::Temp, R = BlockKind::Runtime, D = BlockKind::Data;
inline constexpr std::array<BlockKind, 9> iw3{T, R, R, R, D, D, D, D, D};
inline constexpr std::array<BlockKind, 8> iw4{T, D, R, D, D, D, D, D};
inline constexpr std::array<BlockKind, 7> t5{T, R, R, R, D, D, D};
}  // namespace layout_blocks

inline constexpr ZoneLayout IW3_ZONE_LAYOUT{"iw3", layout_blocks::iw3, 4, 28, 4, 4, 1};
inline constexpr ZoneLayout IW4_ZONE_LAYOUT{"iw4", layout_blocks::iw4, 8, 28, 3, 3, 2};
inline constexpr ZoneLayout T5_ZONE_LAYOUT{"t5", layout_blocks::t5, 4, 29, 4, 4, 1};

struct StreamAlloc {
    bool has_data = false;
    std::uint64_t stream_position = 0;  // only when has_data
    std::uint64_t block_offset = 0;
    std::uint64_t size = 0;
};

struct StreamSpan {
    std::uint64_t stream_position = 0;
    std::uint64_t size = 0;
    std::uint64_t block_offset = 0;
    std::uint8_t block = 0;
};

struct StreamBlock {
    std::vector<StreamAlloc> allocations;  // increasing block offset
    std::uint64_t position = 0;
    bool runtime = false;
    bool temp = false;
};

struct TempBlockMark {
    std::uint64_t position = 0;
    std::uint64_t allocation_count = 0;
    std::uint64_t temp_alias_key_count = 0;
};

// What a registered pointer slot stands for: an asset of the zone's list, or
// bytes of the zone (none when the slot's data was runtime space).
struct AliasAsset {
    std::uint32_t index = 0;
    bool operator==(const AliasAsset&) const = default;
};
struct AliasData {
    std::optional<std::uint64_t> stream_position;
    std::uint64_t size = 0;
    bool operator==(const AliasData&) const = default;
};
using AliasTarget = std::variant<AliasAsset, AliasData>;

// The fixed part of a zone record: its size, alignment and the name the
// messages give it.
struct RecordType {
    std::uint64_t size = 0;
    std::uint64_t alignment = 1;
    std::string_view name;
};

// The result of following an array pointer. `null` for a pointer of 0;
// otherwise a view of zone bytes. `read_now` is true when the bytes were read
// just now at the cursor (their own pointer fields are markers whose data
// follows next), false when they lie elsewhere or are runtime space.
struct StreamRef {
    bool null = true;
    Bytes bytes;
    bool read_now = false;
};

// Fixed-size records seen through a byte view: record k is `size` bytes at
// k * stride + offset. No bytes are copied.
class RawRecords {
public:
    RawRecords() = default;
    RawRecords(Bytes base, std::uint64_t size, std::uint64_t stride, std::uint64_t offset, std::uint64_t count)
        : base_(base), size_(size), stride_(stride), offset_(offset), count_(count) {}
    std::uint64_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::uint64_t record_size() const { return size_; }
    Bytes operator[](std::uint64_t k) const { return base_.subspan(k * stride_ + offset_, size_); }
    template <typename T>
    T get(std::uint64_t k) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T out{};
        std::memcpy(&out, (*this)[k].data(), sizeof(T) < size_ ? sizeof(T) : size_);
        return out;
    }

private:
    Bytes base_;
    std::uint64_t size_ = 0, stride_ = 0, offset_ = 0, count_ = 0;
};

// floor(length / size) records of `size` bytes; trailing bytes are ignored.
RawRecords raw_array_to_vec(Bytes bytes, std::uint64_t record_size);
// A null reference gives the default; bytes (read now or not) give their records.
RawRecords raw_array_or_default(const StreamRef& ref, std::uint64_t record_size, RawRecords fallback);
// One 28-byte record (source bytes 24 to 51) per whole 56-byte source record.
RawRecords project_raw_array_or_default(const StreamRef& ref, RawRecords fallback);

// Records first to last - 1 of a raw array of T, record j read from bytes
// j * sizeof(T) on; empty when first is not below last, "index within the
// raw array" when a record runs past the array's end.
template <typename T>
platform::Result<std::vector<T>> raw_array_slice(Bytes bytes, std::uint64_t first, std::uint64_t last) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out;
    if (first >= last) return out;
    if (last > bytes.size() / sizeof(T)) return platform::fail("index within the raw array");
    out.resize(last - first);
    std::memcpy(out.data(), bytes.data() + first * sizeof(T), (last - first) * sizeof(T));
    return out;
}

inline constexpr std::string_view STREAM_TRACE_TARGET = "zemt_bake::iw::stream";

class ZoneStream {
public:
    ZoneStream(Bytes zone, std::uint64_t start_cursor, const ZoneLayout& layout);

    // --- state ---
    Bytes zone;
    const ZoneLayout* layout;
    std::uint64_t cursor;
    std::vector<StreamBlock> blocks;
    std::vector<std::uint8_t> block_stack;
    std::vector<TempBlockMark> temp_marks;
    std::vector<StreamSpan> spans;
    std::unordered_map<std::uint64_t, AliasTarget> aliases;
    std::vector<std::uint64_t> temp_alias_keys;
    std::vector<std::string> path;
    std::vector<std::string> script_strings;
    // Pointer markers met by the typed reads, by kind.
    std::uint64_t inline_pointers = 0;
    std::uint64_t insert_pointers = 0;
    std::uint64_t offset_pointers = 0;

    // --- primitives ---
    std::uint8_t current_block() const;
    void push_block(std::uint8_t block);
    void pop_block();
    void align_block(std::uint64_t alignment);
    platform::Result<Bytes> read_stream_bytes(std::uint64_t n);
    std::uint64_t reserve_alias_slot();
    void register_alias(std::uint64_t key, AliasTarget target);
    platform::Result<AliasTarget> resolve_alias(std::uint64_t v);
    platform::Result<std::uint64_t> resolve_offset_pointer(std::uint64_t v);
    platform::Result<Bytes> zone_slice(std::uint64_t position, std::uint64_t length);
    std::optional<std::uint64_t> slot_key_at(std::uint64_t position) const;
    void enter(std::string name);
    void enter_str(std::string_view name) { enter(std::string(name)); }
    void leave();
    platform::Error stream_error(std::string_view message) const;
    platform::Error stream_error_static(std::string_view message) const { return stream_error(message); }
    std::string stream_location() const;

    // --- typed reads ---
    platform::Result<Bytes> read_struct(const RecordType& type);
    platform::Result<std::uint32_t> read_stream_u32();
    platform::Result<StreamRef> read_array_pointer(std::uint32_t v, bool shared, std::uint64_t alignment,
                                                   std::uint64_t element_size, std::uint64_t count,
                                                   std::optional<std::uint8_t> block);
    platform::Result<StreamRef> read_array_pointer(std::uint64_t v, bool shared, std::uint64_t alignment,
                                                   std::uint64_t element_size, std::uint64_t count,
                                                   std::optional<std::uint8_t> block);
    platform::Result<std::optional<std::string_view>> read_string_pointer(std::uint32_t v);
    platform::Result<std::optional<std::string_view>> read_string_pointer(std::uint64_t v);
    platform::Result<std::string_view> read_inline_string();
    platform::Result<std::string_view> read_string_at(std::uint64_t position);
    void reserve_runtime_array(std::uint64_t v, std::uint64_t alignment, std::uint64_t element_size,
                               std::uint64_t count);

private:
    // The allocation the last offset pointer landed in, looked at before a
    // bisection: the planes of a side array, say, lie in one allocation.
    std::uint64_t last_landing_block_ = ~std::uint64_t{0};
    std::size_t last_landing_ = 0;

    std::uint64_t mask() const { return (std::uint64_t{1} << layout->block_shift) - 1; }
    platform::Result<StreamRef> array_pointer(std::uint64_t v, std::uint64_t all_ones, bool shared,
                                              std::uint64_t alignment, std::uint64_t element_size,
                                              std::uint64_t count, std::optional<std::uint8_t> block);
    platform::Result<std::optional<std::string_view>> string_pointer(std::uint64_t v, std::uint64_t all_ones);
    std::string path_text() const;
};

// The longest prefix of the bytes that is valid UTF-8, as text.
std::string_view valid_utf8_prefix(Bytes bytes);

}  // namespace zemt::bake::iw
