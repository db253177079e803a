#pragma once
// The Image table in both of its forms, and the ImageList table.
//
// Decoders take an Image table of a buffer that has passed verification as a
// whole; they check the values the verifier does not judge. Encoders add to
// the builder of the section being built and return the table's offset.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/image.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

using ImageVector = flatbuffers::Vector<flatbuffers::Offset<fb::Image>>;

// The header rule of every stored image, tested in this order: a side of 0
// ("an image is {w}x{h}"), a side over 16384 ("an image is {w}x{h}, over the
// 16384 cap on a side"), mips outside 1 to 32 ("an image claims {m} mips"),
// no layers ("an image claims no layers").
platform::Status check_image_layers(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                    std::uint32_t layers);

// The rules of a decoded image's header, in the decoders' order:
// check_image_layers, then the encoding and the colour space known. The
// level writer tests every image with it before it writes.
platform::Status check_image_header(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                    std::uint32_t layers, std::uint8_t encoding, std::uint8_t color);
template <typename Record>
platform::Status check_image(const Record& image) {
    return check_image_header(image.width, image.height, image.mips, image.layers,
                              static_cast<std::uint8_t>(image.encoding), static_cast<std::uint8_t>(image.color));
}

// An Image table of a section whose images carry their bytes. A table that
// names a blob is refused, whatever else it holds.
platform::Result<Image> decode_image(const fb::Image* table);

// An Image table of a section whose images name blobs. A table holding at
// least one byte of pixels is refused; an empty bytes vector is accepted.
platform::Result<KeyedImage> decode_thin_image(const fb::Image* table);

// decode_thin_image / decode_image over a vector, in stored order; the first
// error ends the list. An absent vector gives an empty list.
platform::Result<std::vector<KeyedImage>> collect_thin_images(const ImageVector* items);
platform::Result<std::vector<Image>> decode_image_list(const ImageVector* items);

// What create_image_table stores: blob and bytes only when given.
struct ImageTableFields {
    std::optional<BlobRef> blob;
    std::optional<flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>>> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t encoding = 0;
    std::uint8_t color = 0;
    std::uint8_t mips = 0;
    std::uint8_t layers = 0;
};

// One Image table, its fields added in a fixed order (blob, bytes, height,
// width, layers, mips, color, encoding); scalars equal to 0 are left out.
flatbuffers::Offset<fb::Image> create_image_table(flatbuffers::FlatBufferBuilder& builder,
                                                  const ImageTableFields& fields);

// An Image in the carrying-bytes form: its byte vector (also when empty),
// then the table, never a blob.
flatbuffers::Offset<fb::Image> encode_image(flatbuffers::FlatBufferBuilder& builder,
                                            const Image& image);

// A KeyedImage in the blob-naming form: the blob when it has one, never bytes.
flatbuffers::Offset<fb::Image> encode_thin_image(flatbuffers::FlatBufferBuilder& builder,
                                                 const KeyedImage& image);

// The ImageList table with its items, always stored.
flatbuffers::Offset<fb::ImageList> create_image_list_table(
    flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<ImageVector> items);

// Size bounds of the tables encode_image and encode_thin_image write (see
// "zemt/codecs/section_bound.hpp").
std::uint64_t image_bound(const Image& image);
std::uint64_t thin_image_bound();

// The header of a stored image: the fields shared by both forms.
inline ImageTableFields header_fields(const auto& image) {
    ImageTableFields f;
    f.width = image.width;
    f.height = image.height;
    f.encoding = static_cast<std::uint8_t>(image.encoding);
    f.color = static_cast<std::uint8_t>(image.color);
    f.mips = image.mips;
    f.layers = image.layers;
    return f;
}

}  // namespace zemt::codecs
