#pragma once
// Writes IW-engine zones for tests: the zone header, the asset list header,
// script strings and asset entries, then records with their pointer markers
// and pointed data in field order. It keeps its own model of the game's
// memory blocks (positions, alignment, the temp block handed back when left,
// alias slots reserved in the insert block) so a test can write offset
// pointers to data and slots written earlier. The model is written from the
// zone format's tables, not from the reader.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace iwtest {

enum class Game { Iw3, Iw4, T5 };

struct WriterLayout {
    std::vector<char> kinds;  // 't' temp, 'r' runtime, 'd' data, per block
    unsigned shift;
    std::uint64_t slot_size;
    std::uint8_t insert_block, start_block;
    unsigned pointer_bytes;
    std::uint64_t header_size;
};

inline WriterLayout writer_layout(Game g) {
    switch (g) {
    case Game::Iw3: return {{'t', 'r', 'r', 'r', 'd', 'd', 'd', 'd', 'd'}, 28, 4, 4, 4, 4, 44};
    case Game::Iw4: return {{'t', 'd', 'r', 'd', 'd', 'd', 'd', 'd'}, 28, 8, 3, 3, 8, 40};
    case Game::T5: return {{'t', 'r', 'r', 'r', 'd', 'd', 'd'}, 29, 4, 4, 4, 4, 36};
    }
    return {};
}

class ZoneWriter {
public:
    explicit ZoneWriter(Game g) : lay_(writer_layout(g)), pos_(lay_.kinds.size(), 0) {
        bytes_.resize(lay_.header_size, 0);
    }

    const WriterLayout& layout() const { return lay_; }
    std::uint64_t inline_marker() const { return lay_.pointer_bytes == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu; }
    std::uint64_t insert_marker() const { return inline_marker() - 1; }
    // The pointer value naming block offset `offset` of block `block`.
    std::uint64_t offset_pointer(std::uint8_t block, std::uint64_t offset) const {
        return ((std::uint64_t{block} << lay_.shift) | offset) + 1;
    }
    std::uint64_t pointer_to_key(std::uint64_t key) const { return key + 1; }

    // --- the asset list ---

    // Writes the asset list header, the script string pointers (inline) with
    // their strings, and the entry array; each entry is (type, pointer). The
    // script strings and the entries are written as present even when empty;
    // pass `with_arrays` false for null pointers. Returns the slot keys of the
    // entries' pointer fields.
    std::vector<std::uint64_t> asset_list(const std::vector<std::string>& strings,
                                          const std::vector<std::pair<std::uint32_t, std::uint64_t>>& entries,
                                          bool with_arrays = true, std::int32_t string_count_override = 0,
                                          std::optional<std::int32_t> asset_count_override = std::nullopt) {
        stack_.push_back(lay_.start_block);
        const std::int32_t sc = string_count_override ? string_count_override : static_cast<std::int32_t>(strings.size());
        const std::int32_t ac = asset_count_override.value_or(static_cast<std::int32_t>(entries.size()));
        const std::uint64_t sp = with_arrays && !strings.empty() ? inline_marker() : 0;
        const std::uint64_t ap = with_arrays && !entries.empty() ? inline_marker() : 0;
        if (lay_.pointer_bytes == 4) {
            raw_u32(static_cast<std::uint32_t>(sc));
            raw_u32(static_cast<std::uint32_t>(sp));
            raw_u32(static_cast<std::uint32_t>(ac));
            raw_u32(static_cast<std::uint32_t>(ap));
        } else {
            raw_u32(static_cast<std::uint32_t>(sc));
            raw_u32(0);
            raw_u64(sp);
            raw_u32(static_cast<std::uint32_t>(ac));
            raw_u32(0);
            raw_u64(ap);
        }
        if (sp) {
            align(4);
            for (std::size_t i = 0; i < strings.size(); ++i) pointer(inline_marker());
            for (const std::string& s : strings) cstring(s);
        }
        std::vector<std::uint64_t> slots;
        if (ap) {
            align(4);
            for (const auto& [type, ptr] : entries) {
                u32(type);
                if (lay_.pointer_bytes == 8) u32(0);
                slots.push_back(key_here());
                pointer(ptr);
            }
        }
        return slots;
    }

    // --- block model ---
    std::uint8_t current() const { return stack_.empty() ? lay_.start_block : stack_.back(); }
    void push(std::uint8_t b) {
        if (lay_.kinds[b] == 't') marks_.push_back(pos_[b]);
        stack_.push_back(b);
    }
    void pop() {
        const std::uint8_t b = stack_.back();
        stack_.pop_back();
        if (lay_.kinds[b] == 't') {
            pos_[b] = marks_.back();
            marks_.pop_back();
        }
    }
    void align(std::uint64_t a) {
        std::uint64_t& p = pos_[current()];
        if (a > 1) p = (p + a - 1) / a * a;
    }
    std::uint64_t position(std::uint8_t b) const { return pos_[b]; }
    // The slot key of the next byte laid in the current block.
    std::uint64_t key_here() const { return (std::uint64_t{current()} << lay_.shift) | pos_[current()]; }
    // Reserves an alias slot in the insert block; returns its key.
    std::uint64_t reserve_slot() {
        std::uint64_t& p = pos_[lay_.insert_block];
        p = (p + lay_.slot_size - 1) / lay_.slot_size * lay_.slot_size;
        const std::uint64_t key = (std::uint64_t{lay_.insert_block} << lay_.shift) | p;
        p += lay_.slot_size;
        return key;
    }

    // --- data, laid in the current block (runtime blocks take no bytes) ---
    std::uint64_t put(std::span<const std::uint8_t> data) {
        const std::uint64_t key = key_here();
        pos_[current()] += data.size();
        if (lay_.kinds[current()] != 'r') bytes_.insert(bytes_.end(), data.begin(), data.end());
        return key;
    }
    std::uint64_t u32(std::uint32_t v) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        return put(b);
    }
    std::uint64_t u64(std::uint64_t v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        return put(b);
    }
    std::uint64_t pointer(std::uint64_t v) {
        return lay_.pointer_bytes == 8 ? u64(v) : u32(static_cast<std::uint32_t>(v));
    }
    std::uint64_t cstring(std::string_view s) {
        std::vector<std::uint8_t> b(s.begin(), s.end());
        b.push_back(0);
        return put(b);
    }
    std::uint64_t zeros(std::size_t n) { return put(std::vector<std::uint8_t>(n, 0)); }
    // Room of n bytes in the current block without laying bytes: runtime
    // space, which the zone does not store (the position stays at the
    // largest value rather than wrapping).
    void reserve(std::uint64_t n) {
        std::uint64_t& p = pos_[current()];
        p = p > ~std::uint64_t{0} - n ? ~std::uint64_t{0} : p + n;
    }
    // Bytes outside the block model (headers the reader takes raw).
    void raw(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void raw_u32(std::uint32_t v) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        raw(b);
    }
    void raw_u64(std::uint64_t v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        raw(b);
    }
    std::uint64_t stream_position() const { return bytes_.size(); }

    // The zone: the header gets the zone size, an external size and each
    // block's final position.
    std::vector<std::uint8_t> finish(std::uint32_t external_size = 0) const {
        std::vector<std::uint8_t> z = bytes_;
        auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(z.data() + at, &v, 4); };
        put32(0, static_cast<std::uint32_t>(z.size()));
        put32(4, external_size);
        for (std::size_t b = 0; b < pos_.size(); ++b) put32(8 + 4 * b, static_cast<std::uint32_t>(pos_[b]));
        return z;
    }

private:
    WriterLayout lay_;
    std::vector<std::uint64_t> pos_;
    std::vector<std::uint8_t> stack_;
    std::vector<std::uint64_t> marks_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace iwtest
