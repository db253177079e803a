#pragma once
// The byte reader: a cursor over binary game data in memory (Source 2
// resources and KV3, vertex buffers and textures, Halo 2 caches and tags,
// Reflex meshes, texture sets and effects). Little-endian integers and
// floats, zero-terminated strings and byte runs; every read is checked
// against the end of the data, and a short read leaves the position where it
// was. Also the error builders of the readers built on it.
//
// Reads run in tight loops, so a failed read answers a small plain record
// (`ByteFault`: what failed and its three numbers) that becomes the program's
// error value, with its full text, only when the caller passes it on:
// `ZEMT_TRY`, a return into `platform::Result` and `platform::Error(fault)`
// all convert it. The success path is inline: one comparison, a copy of at
// most eight bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake {

// "truncated: {} bytes wanted at {} of {}": bytes wanted, the position they
// were wanted at, the length of the data.
platform::Error truncated_error(std::uint64_t wanted, std::uint64_t at, std::uint64_t length);
// "unterminated string at {}": where the string began.
platform::Error unterminated_error(std::uint64_t at);
// "a resource of {} bytes runs past its block".
platform::Error resource_overrun_error(std::uint64_t size);
// "blob {} of {}": the blob index and the number of blobs.
platform::Error blob_index_error(std::uint64_t index, std::uint64_t count);
// "string {} of {}": the string index (with its sign) and the number of strings.
platform::Error string_index_error(std::int32_t index, std::uint64_t count);
// "zstd: {}" with the zstd frame decoder's own error text.
platform::Error zstd_error(std::string_view decoder_text);
// "zstd: {}" with the text of a read error met while the zstd stream was read.
platform::Error zstd_io_error(std::string_view read_error_text);

// A failed read, kept as its numbers until someone wants the text.
struct ByteFault {
    enum class Kind : std::uint8_t { Truncated, Unterminated };
    Kind kind = Kind::Truncated;
    std::uint64_t wanted = 0;  // bytes wanted (Truncated)
    std::uint64_t at = 0;      // where they were wanted, or where the string began
    std::uint64_t length = 0;  // length of the data (Truncated)

    // The error value: truncated_error or unterminated_error.
    [[gnu::always_inline]] platform::Error error() const { return byte_fault_error(kind, wanted, at, length); }
    [[gnu::always_inline]] operator platform::Error() const { return error(); }  // NOLINT: converts where an Error is wanted
    std::string message() const { return error().message(); }
    bool operator==(const ByteFault&) const = default;

private:
    // Out of line, with the fields by value: the fault of a hot read stays
    // in registers, and only a failure pays for the text.
    [[gnu::cold, gnu::noinline]] static platform::Error byte_fault_error(Kind kind, std::uint64_t wanted,
                                                                          std::uint64_t at, std::uint64_t length);
};

// The result of a read: std::expected whose error() answers the fault by
// value. A caller passing the fault on (ZEMT_TRY, a conversion) then copies
// it out instead of taking the address of the result, so the compiler keeps
// the result of a successful read in registers.
template <typename T>
class ByteResult : public std::expected<T, ByteFault> {
public:
    using std::expected<T, ByteFault>::expected;
    ByteFault error() const { return std::expected<T, ByteFault>::error(); }
};

// A fault result with a context line, as `platform::with_context` gives for
// results that already hold an Error.
template <typename T>
platform::Result<T> with_context(ByteResult<T> r, std::string line) {
    if (r) return std::move(r).value();
    platform::Error e = r.error();
    e.context(std::move(line));
    return std::unexpected(std::move(e));
}

class ByteReader {
public:
    // A reader over data, starting at position (which may lie past the end:
    // every read of one byte or more then fails).
    explicit ByteReader(std::span<const std::byte> data, std::uint64_t position = 0) noexcept
        : data_(data.data()),
          length_(data.size()),
          offset_(position < data.size() ? position : data.size()),
          beyond_(position - offset_) {}

    std::uint64_t position() const { return offset_ + beyond_; }
    std::uint64_t length() const { return length_; }
    std::span<const std::byte> data() const { return {data_, static_cast<std::size_t>(length_)}; }
    // Bytes left before the end; 0 when the position lies past it.
    std::uint64_t remaining() const { return length_ - offset_; }

    ByteResult<std::uint8_t> read_u8() { return fixed<std::uint8_t>(); }
    ByteResult<std::uint16_t> read_u16() { return fixed<std::uint16_t>(); }
    ByteResult<std::uint32_t> read_u32() { return fixed<std::uint32_t>(); }
    ByteResult<std::uint64_t> read_u64() { return fixed<std::uint64_t>(); }
    ByteResult<float> read_f32() {
        const auto bits = fixed<std::uint32_t>();
        if (!bits) [[unlikely]] return std::unexpected(bits.error());
        return std::bit_cast<float>(*bits);
    }

    // The bytes up to the next zero byte as UTF-8 text, every invalid
    // sequence replaced by U+FFFD; the position moves past the zero.
    ByteResult<std::string> read_cstr();

    // Zero bytes always succeed, even past the end.
    ByteResult<void> skip_bytes(std::uint64_t n) {
        if (n == 0) return {};
        if (n > remaining()) [[unlikely]] return std::unexpected(truncated(n));
        offset_ += n;
        return {};
    }
    // A view of the next n bytes inside the data, not a copy.
    ByteResult<std::span<const std::byte>> read_bytes(std::uint64_t n) {
        if (n == 0) return std::span<const std::byte>{};
        if (n > remaining()) [[unlikely]] return std::unexpected(truncated(n));
        const std::span<const std::byte> out{data_ + offset_, static_cast<std::size_t>(n)};
        offset_ += n;
        return out;
    }

    // n 16-bit values converted to floats: IEEE binary16, value / 65535 and
    // max(value / 32767, -1). A value that does not fit fails the whole read,
    // but the values before it have moved the position.
    ByteResult<std::vector<float>> read_f16_values(std::uint64_t n);
    ByteResult<std::vector<float>> read_unorm16_values(std::uint64_t n);
    ByteResult<std::vector<float>> read_snorm16_values(std::uint64_t n);

private:
    ByteFault truncated(std::uint64_t n) const {
        return {.kind = ByteFault::Kind::Truncated, .wanted = n, .at = position(), .length = length_};
    }
    template <typename T>
    ByteResult<T> fixed() {
        // offset_ never passes the length of data held in memory, so adding
        // at most eight cannot wrap.
        const std::uint64_t end = offset_ + sizeof(T);
        if (end > length_) [[unlikely]] return std::unexpected(truncated(sizeof(T)));
        T v;
        std::memcpy(&v, data_ + offset_, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        offset_ = end;
        return v;
    }
    template <typename Convert>
    ByteResult<std::vector<float>> values16(std::uint64_t n, Convert convert);

    // The position is offset_ + beyond_: offset_ is where reading goes on,
    // at most the length; beyond_ is how far past the end the reader was
    // placed (0 once anything was read), kept for the error texts.
    const std::byte* data_;
    std::uint64_t length_;
    std::uint64_t offset_;
    std::uint64_t beyond_;
};

}  // namespace zemt::bake
