#include "zemt/codecs/image_lists.hpp"

#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

platform::Result<std::vector<Image>> decode_image_list_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kImageList));
    const auto* root = schema::root_of<fb::ImageList>(payload);
    return decode_image_list(root->items());
}

std::vector<std::byte> encode_cubemaps_section(std::span<const Image> images) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(cubemaps_section_bound(images)));
    std::vector<flatbuffers::Offset<fb::Image>> tables;
    tables.reserve(images.size());
    for (const Image& image : images) tables.push_back(encode_image(b, image));
    const auto items = b.CreateVector(tables);
    return schema::finish(b, create_image_list_table(b, items));
}

std::uint64_t cubemaps_section_bound(std::span<const Image> images) {
    std::uint64_t n = bound::kFinish + bound::table(1) + bound::vector(images.size(), 4);
    for (const Image& image : images) n += image_bound(image);
    return n;
}

platform::Result<std::optional<std::array<Image, 3>>> decode_basis_images(const ImageVector* items,
                                                                          std::string_view label) {
    if (!items || items->size() == 0) return std::optional<std::array<Image, 3>>{};
    ZEMT_TRY(auto list, decode_image_list(items));
    if (list.size() != 3) return platform::failf("a lightmap's {} needs exactly three images", label);
    return std::optional<std::array<Image, 3>>(
        std::array<Image, 3>{std::move(list[0]), std::move(list[1]), std::move(list[2])});
}

}  // namespace zemt::codecs
