#include "zemt-bake/ir/bytes.hpp"

#include <algorithm>

#include "zemt-bake/archive/zip.hpp"
#include "zemt/bc/block.hpp"

namespace zemt::bake {

platform::Error truncated_error(std::uint64_t wanted, std::uint64_t at, std::uint64_t length) {
    return platform::Error::format("truncated: {} bytes wanted at {} of {}", wanted, at, length);
}

platform::Error unterminated_error(std::uint64_t at) {
    return platform::Error::format("unterminated string at {}", at);
}

platform::Error resource_overrun_error(std::uint64_t size) {
    return platform::Error::format("a resource of {} bytes runs past its block", size);
}

platform::Error blob_index_error(std::uint64_t index, std::uint64_t count) {
    return platform::Error::format("blob {} of {}", index, count);
}

platform::Error string_index_error(std::int32_t index, std::uint64_t count) {
    return platform::Error::format("string {} of {}", index, count);
}

platform::Error zstd_error(std::string_view decoder_text) {
    return platform::Error::format("zstd: {}", decoder_text);
}

platform::Error zstd_io_error(std::string_view read_error_text) {
    return platform::Error::format("zstd: {}", read_error_text);
}

platform::Error ByteFault::byte_fault_error(Kind kind, std::uint64_t wanted, std::uint64_t at, std::uint64_t length) {
    return kind == Kind::Unterminated ? unterminated_error(at) : truncated_error(wanted, at, length);
}

ByteResult<std::string> ByteReader::read_cstr() {
    const std::uint64_t left = remaining();
    const void* zero = left == 0 ? nullptr : std::memchr(data_ + offset_, 0, static_cast<std::size_t>(left));
    if (zero == nullptr)
        return std::unexpected(
            ByteFault{.kind = ByteFault::Kind::Unterminated, .wanted = 0, .at = position(), .length = length_});
    const auto n = static_cast<std::size_t>(static_cast<const std::byte*>(zero) - (data_ + offset_));
    std::string text = utf8_lossy(std::span<const std::byte>(data_ + offset_, n));
    offset_ += n + 1;
    return text;
}

template <typename Convert>
ByteResult<std::vector<float>> ByteReader::values16(std::uint64_t n, Convert convert) {
    // The values that fit are read; a count past them fails at the first one
    // that does not, with the ones before it consumed.
    const std::uint64_t fit = std::min(n, remaining() / 2);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(fit));
    const std::byte* p = data_ + offset_;
    for (std::uint64_t i = 0; i < fit; ++i, p += 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
        out.push_back(convert(v));
    }
    offset_ += fit * 2;
    if (fit < n) return std::unexpected(truncated(2));
    return out;
}

ByteResult<std::vector<float>> ByteReader::read_f16_values(std::uint64_t n) {
    return values16(n, [](std::uint16_t v) { return bc::half_to_float(v); });
}

ByteResult<std::vector<float>> ByteReader::read_unorm16_values(std::uint64_t n) {
    return values16(n, [](std::uint16_t v) { return static_cast<float>(v) / 65535.0f; });
}

ByteResult<std::vector<float>> ByteReader::read_snorm16_values(std::uint64_t n) {
    return values16(n, [](std::uint16_t v) {
        return std::max(static_cast<float>(static_cast<std::int16_t>(v)) / 32767.0f, -1.0f);
    });
}

}  // namespace zemt::bake
