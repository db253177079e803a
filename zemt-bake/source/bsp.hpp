#pragma once
// Source maps (VBSP files): the 1036-byte header with its directory of 64
// lumps, lump extraction with LZMA-compressed lumps, the bounded cursor every
// record parser reads through and the reader of fixed-size record lists.
// Everything here is a pure function of the file's bytes: it opens nothing
// and logs nothing, tests every offset and length before touching a byte and
// takes every record count from a byte length.

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source {

using Bytes = std::vector<std::byte>;

inline constexpr std::size_t kVbspHeaderSize = 1036;
inline constexpr int kVbspLumpCount = 64;
inline constexpr std::int32_t kVbspMinVersion = 19;
inline constexpr std::int32_t kVbspMaxVersion = 21;
// The most bytes one LZMA lump (or game lump) may unpack to; its header's
// size is a number from the file.
inline constexpr std::uint64_t kMaxLzmaLumpSize = std::uint64_t{1} << 30;

struct VbspHeader {
    std::int32_t version = 0;
    std::int32_t map_revision = 0;
};

// Checks the file's length, magic and version and reads the revision.
platform::Result<VbspHeader> read_vbsp_header(std::span<const std::byte> file);

// Bytes borrowed from the input when stored plain, owned when decompressed.
struct LumpBytes {
    std::span<const std::byte> borrowed;
    std::optional<Bytes> owned;
    std::span<const std::byte> view() const { return owned ? std::span<const std::byte>(*owned) : borrowed; }
    Bytes to_owned() const { return owned ? *owned : Bytes(borrowed.begin(), borrowed.end()); }
};

struct VbspLump {
    LumpBytes bytes;
    std::int32_t offset = 0;
    std::int32_t length = 0;
    std::int32_t version = 0;
    std::span<const std::byte> view() const { return bytes.view(); }
};

// The bytes unchanged unless they begin "LZMA" with a header and stream;
// then exactly the unpacked size the header gives.
platform::Result<LumpBytes> decode_lzma_lump(std::span<const std::byte> bytes);

// Lump `index` (0 to 63) of a file whose header has been checked.
platform::Result<VbspLump> read_vbsp_lump(std::span<const std::byte> file, int index);

// A lump's bytes, owned.
platform::Result<Bytes> read_lump_raw(std::span<const std::byte> file, int index);

// "ran out at byte {at} of {size}".
platform::Error source_ran_out_error(std::size_t at, std::size_t size);

// Four bytes as stored: red, green and blue, then a signed exponent.
struct Rgbe {
    std::uint8_t r = 0, g = 0, b = 0;
    std::int8_t exponent = 0;
    bool operator==(const Rgbe&) const = default;
};

// A bounded little-endian reader over one byte slice. A read that does not
// fit fails with source_ran_out_error and leaves the position where it was.
class LumpCursor {
public:
    explicit LumpCursor(std::span<const std::byte> data) : data_(data) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

    // The reads are inline: record parsers call them once per field.
    platform::Result<std::uint8_t> u8() { return read<std::uint8_t>(); }
    platform::Result<std::uint16_t> u16() { return read<std::uint16_t>(); }
    platform::Result<std::int16_t> i16() { return read<std::int16_t>(); }
    platform::Result<std::int32_t> i32() { return read<std::int32_t>(); }
    platform::Result<std::uint32_t> u32() { return read<std::uint32_t>(); }
    platform::Result<float> f32() { return read<float>(); }
    platform::Result<std::array<std::int32_t, 2>> i32_pair() { return read<std::array<std::int32_t, 2>>(); }
    platform::Result<std::array<std::int16_t, 3>> i16_triple() { return read<std::array<std::int16_t, 3>>(); }
    platform::Result<std::array<float, 3>> vec3() { return read<std::array<float, 3>>(); }
    platform::Result<std::array<float, 4>> f32x4() { return read<std::array<float, 4>>(); }
    platform::Result<Rgbe> rgbe();
    // 128 bytes: the text up to the first zero byte among them, invalid
    // UTF-8 replaced by U+FFFD; always moves 128 bytes on.
    platform::Result<std::string> fixed_name();
    // The next n bytes, moving past them.
    platform::Result<std::span<const std::byte>> take(std::size_t n) {
        if (n > data_.size() - pos_) return std::unexpected(ran_out());
        const auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    platform::Status skip(std::size_t n) {
        if (n > data_.size() - pos_) return std::unexpected(ran_out());
        pos_ += n;
        return {};
    }

private:
    static_assert(std::endian::native == std::endian::little, "the file's values are copied as they lie");
    // A little-endian value (or array of them) as stored.
    template <typename T>
    platform::Result<T> read() {
        if (sizeof(T) > data_.size() - pos_) return std::unexpected(ran_out());
        T v;
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    platform::Error ran_out() const;

    std::span<const std::byte> data_;
    std::size_t pos_ = 0;
};

// The fields of one fixed-size record, read in order from bytes whose length
// the caller has checked against the record size. A read past the record's
// end is a fault of the layout the parser spells (never of the file) and
// throws; the reads have no error path, so record parsers stay branch-light.
class RecordFields {
public:
    explicit RecordFields(std::span<const std::byte> record)
        : p_(record.data()), begin_(record.data()), end_(record.data() + record.size()) {}

    template <typename T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        if (sizeof(T) > static_cast<std::size_t>(end_ - p_)) layout_fault();
        T v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    template <typename T>
    void into(T& v) { v = get<T>(); }
    Rgbe rgbe() {
        const auto b = get<std::array<std::uint8_t, 4>>();
        return Rgbe{b[0], b[1], b[2], static_cast<std::int8_t>(b[3])};
    }
    void skip(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - p_)) layout_fault();
        p_ += n;
    }
    std::size_t consumed() const { return static_cast<std::size_t>(p_ - begin_); }

private:
    [[noreturn]] static void layout_fault();
    const std::byte* p_;
    const std::byte* begin_;
    const std::byte* end_;
};

// Runs a record parser of RecordFields over the next `record_size` bytes of a
// cursor (for parsers called one record at a time).
template <typename T, typename Parse>
platform::Result<T> parse_record_at(LumpCursor& c, std::size_t record_size, Parse&& parse) {
    ZEMT_TRY(std::span<const std::byte> bytes, c.take(record_size));
    RecordFields fields(bytes);
    return T(parse(fields));
}

// Integers and floats, and arrays of them: a lump of such values is their bytes.
template <typename T>
struct is_plain_lump_value : std::is_arithmetic<T> {};
template <typename T, std::size_t N>
struct is_plain_lump_value<std::array<T, N>> : std::is_arithmetic<T> {};

// Parses the bytes of lump `index` as records of `record_size` bytes, each
// through a cursor over exactly its own bytes. `parse` is callable as
// platform::Result<T>(LumpCursor&), or, for a fixed layout that fits the
// record, as T(RecordFields&).
template <typename T, typename Parse>
platform::Result<std::vector<T>> parse_lump_records(std::span<const std::byte> bytes, int index,
                                                    std::size_t record_size, Parse&& parse) {
    if (record_size == 0 || bytes.size() % record_size != 0)
        return platform::failf("lump {}: {} bytes is not a multiple of {}", index, bytes.size(), record_size);
    const std::size_t count = bytes.size() / record_size;
    std::vector<T> out;
    if constexpr (is_plain_lump_value<T>::value) {
        // Values (or arrays of values) copied as they lie, when the record is exactly one.
        if (record_size == sizeof(T)) {
            out.resize(count);
            if (count) std::memcpy(out.data(), bytes.data(), bytes.size());
            return out;
        }
    }
    if constexpr (std::is_invocable_v<Parse&, RecordFields&>) {
        // Fixed layouts: the record's bytes are all there, so its fields cannot run out.
        out.reserve(count);
        const std::byte* p = bytes.data();
        for (std::size_t k = 0; k < count; ++k, p += record_size) {
            RecordFields fields(std::span<const std::byte>(p, record_size));
            out.push_back(parse(fields));
        }
        return out;
    } else {
        out.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            LumpCursor cursor(bytes.subspan(k * record_size, record_size));
            platform::Result<T> record = parse(cursor);
            if (!record)
                return std::unexpected(std::move(record).error().context(fmt::format("lump {}: record {}", index, k)));
            out.push_back(std::move(*record));
        }
        return out;
    }
}

// read_vbsp_lump, then parse_lump_records over its bytes.
template <typename T, typename Parse>
platform::Result<std::vector<T>> read_lump_records(std::span<const std::byte> file, int index,
                                                   std::size_t record_size, Parse&& parse) {
    ZEMT_TRY(VbspLump lump, read_vbsp_lump(file, index));
    return parse_lump_records<T>(lump.view(), index, record_size, std::forward<Parse>(parse));
}

}  // namespace zemt::bake::source
