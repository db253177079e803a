#include "zemt/codecs/textures.hpp"

#include "zemt/codecs/images.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

platform::Result<std::vector<KeyedImage>> decode_textures_section(
    std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kImageList));
    const auto* root = schema::root_of<fb::ImageList>(payload);
    return collect_thin_images(root->items());
}

std::vector<std::byte> encode_textures_section(std::span<const KeyedImage> textures) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::Image>> tables;
    tables.reserve(textures.size());
    for (const KeyedImage& t : textures) tables.push_back(encode_thin_image(b, t));
    const auto items = b.CreateVector(tables);
    return schema::finish(b, create_image_list_table(b, items));
}

std::uint64_t textures_section_bound(std::span<const KeyedImage> textures) {
    return bound::kFinish + bound::table(1) + bound::vector(textures.size(), 4) +
           textures.size() * thin_image_bound();
}

}  // namespace zemt::codecs
