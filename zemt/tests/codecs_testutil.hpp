#pragma once
// Helpers of the section codec tests: hand-built Image tables with any field
// values (also ones the encoders never write), byte views, and buffer faults.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/codecs/images.hpp"

namespace codecs_test {

using Bytes = std::vector<std::byte>;

inline std::span<const std::byte> span_of(const flatbuffers::FlatBufferBuilder& b) {
    return {reinterpret_cast<const std::byte*>(b.GetBufferPointer()), b.GetSize()};
}
inline Bytes bytes_of(const flatbuffers::FlatBufferBuilder& b) {
    auto s = span_of(b);
    return Bytes(s.begin(), s.end());
}
inline Bytes bytes_from(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// An Image table exactly as given: each field stored when set.
struct RawImage {
    std::optional<std::uint32_t> width = 4;
    std::optional<std::uint32_t> height = 4;
    std::optional<std::uint8_t> encoding;
    std::optional<std::uint8_t> color;
    std::optional<std::uint8_t> mips = 1;
    std::optional<std::uint8_t> layers = 1;
    std::optional<Bytes> bytes;
    std::optional<zemt::BlobRef> blob;
};

inline flatbuffers::Offset<zemt::fb::Image> add_raw_image(flatbuffers::FlatBufferBuilder& b,
                                                          const RawImage& r) {
    flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> bytes;
    if (r.bytes) {
        bytes = b.CreateVector(reinterpret_cast<const std::uint8_t*>(r.bytes->data()), r.bytes->size());
    }
    const auto start = b.StartTable();
    if (r.blob) {
        const zemt::fb::BlobRef s(
            flatbuffers::span<const std::uint8_t, 16>(r.blob->key.bytes.data(), 16), r.blob->size);
        b.AddStruct(zemt::fb::Image::VT_BLOB, &s);
    }
    if (r.bytes) b.AddOffset(zemt::fb::Image::VT_BYTES, bytes);
    if (r.width) b.AddElement<std::uint32_t>(zemt::fb::Image::VT_WIDTH, *r.width);
    if (r.height) b.AddElement<std::uint32_t>(zemt::fb::Image::VT_HEIGHT, *r.height);
    if (r.encoding) b.AddElement<std::uint8_t>(zemt::fb::Image::VT_ENCODING, *r.encoding);
    if (r.color) b.AddElement<std::uint8_t>(zemt::fb::Image::VT_COLOR, *r.color);
    if (r.mips) b.AddElement<std::uint8_t>(zemt::fb::Image::VT_MIPS, *r.mips);
    if (r.layers) b.AddElement<std::uint8_t>(zemt::fb::Image::VT_LAYERS, *r.layers);
    return flatbuffers::Offset<zemt::fb::Image>(b.EndTable(start));
}

// An ImageList buffer of raw images.
inline Bytes raw_image_list(const std::vector<RawImage>& images) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<zemt::fb::Image>> t;
    for (const auto& r : images) t.push_back(add_raw_image(b, r));
    const auto items = b.CreateVector(t);
    b.Finish(zemt::codecs::create_image_list_table(b, items));
    return bytes_of(b);
}

inline zemt::BlobRef blob_ref(std::uint8_t seed, std::uint64_t size) {
    zemt::BlobRef r;
    for (std::size_t i = 0; i < 16; ++i) r.key.bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    r.size = size;
    return r;
}

inline zemt::Image image(std::uint32_t w, std::uint32_t h, zemt::ImageEncoding e, Bytes bytes,
                         std::uint8_t mips = 1, std::uint8_t layers = 1,
                         zemt::ColorSpace c = zemt::ColorSpace::Srgb) {
    return zemt::Image{w, h, e, c, mips, layers, std::move(bytes)};
}

// The error message of a failed result, or "ok".
template <typename R>
std::string message_of(const R& r) {
    return r ? std::string("ok") : r.error().message();
}

// Runs a decoder over every truncation of a sound buffer and over single-bit
// flips at every byte; each must end in a value or an error, never a crash.
// A buffer of fewer than 4 bytes must fail.
template <typename Decode>
void survives_damage(const Bytes& sound, Decode decode) {
    ASSERT_TRUE(decode(std::span<const std::byte>(sound)).has_value());
    for (std::size_t n = 0; n < sound.size(); ++n) {
        Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(n));
        const bool ok = decode(std::span<const std::byte>(cut)).has_value();
        if (n < 4) {
            EXPECT_FALSE(ok) << "truncated to " << n;
        }
    }
    Bytes flipped = sound;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        for (int bit : {0, 3, 7}) {
            flipped[i] = sound[i] ^ static_cast<std::byte>(1 << bit);
            (void)decode(std::span<const std::byte>(flipped));
            flipped[i] = sound[i];
        }
    }
}

}  // namespace codecs_test
