#include "zemt/blob.hpp"

#include <cstring>

#include "zemt/digest.hpp"

namespace zemt {

BlobKey BlobKey::from_bytes(std::span<const std::byte> b16) {
    BlobKey k;
    std::memcpy(k.bytes.data(), b16.data(), std::min<std::size_t>(b16.size(), 16));
    return k;
}

BlobKey blob_key_of(std::span<const std::byte> unpacked) {
    BlobKey k;
    k.bytes = blake3_16(unpacked);
    return k;
}

std::string blob_key_hex(const BlobKey& key) { return hex(key.bytes); }

std::optional<BlobKey> blob_key_from_hex(std::string_view text) {
    if (text.size() != 32) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    BlobKey k;
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = nibble(text[2 * i]);
        int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        k.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return k;
}

std::string blob_ref_debug(const BlobRef& ref) {
    return fmt::format("BlobRef {{ key: {}, size: {} }}", ref.key, ref.size);
}

static void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
static std::uint32_t get_u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

BlobMeta BlobMeta::image(std::uint32_t width, std::uint32_t height, std::uint8_t encoding,
                         std::uint8_t color, std::uint8_t mips, std::uint8_t layers) {
    BlobMeta m;
    put_u32(m.bytes.data(), width);
    put_u32(m.bytes.data() + 4, height);
    m.bytes[8] = encoding;
    m.bytes[9] = color;
    m.bytes[10] = mips;
    m.bytes[11] = layers;
    return m;
}

std::uint32_t BlobMeta::width() const { return get_u32(bytes.data()); }
std::uint32_t BlobMeta::height() const { return get_u32(bytes.data() + 4); }

}  // namespace zemt
