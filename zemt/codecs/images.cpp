#include "zemt/codecs/images.hpp"

#include <cstring>

#include "zemt/codecs/section_bound.hpp"

namespace zemt::codecs {

namespace {

const flatbuffers::Table* as_table(const fb::Image* t) {
    return reinterpret_cast<const flatbuffers::Table*>(t);
}

// Reads width, height, mips and layers, runs the header rule, then the
// encoding and colour checks, into either record.
template <typename Record>
platform::Status read_header(const fb::Image* t, Record& out) {
    const std::uint8_t encoding = t->encoding();
    const std::uint8_t color = t->color();
    ZEMT_TRY_VOID(check_image_header(t->width(), t->height(), t->mips(), t->layers(), encoding, color));
    out.width = t->width();
    out.height = t->height();
    out.encoding = static_cast<ImageEncoding>(encoding);
    out.color = static_cast<ColorSpace>(color);
    out.mips = t->mips();
    out.layers = t->layers();
    return {};
}

template <typename Record, typename Decode>
platform::Result<std::vector<Record>> decode_all(const ImageVector* items, Decode decode) {
    std::vector<Record> out;
    if (!items) return out;
    out.reserve(items->size());
    for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) {
        ZEMT_TRY(auto image, decode(items->Get(i)));
        out.push_back(std::move(image));
    }
    return out;
}

}  // namespace

platform::Status check_image_layers(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                    std::uint32_t layers) {
    if (width == 0 || height == 0) return platform::failf("an image is {}x{}", width, height);
    if (width > kImageSideCap || height > kImageSideCap) {
        return platform::failf("an image is {}x{}, over the {} cap on a side", width, height,
                               kImageSideCap);
    }
    if (mips < 1 || mips > kImageMipsCap) return platform::failf("an image claims {} mips", mips);
    if (layers == 0) return platform::fail("an image claims no layers");
    return {};
}

platform::Status check_image_header(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                    std::uint32_t layers, std::uint8_t encoding, std::uint8_t color) {
    ZEMT_TRY_VOID(check_image_layers(width, height, mips, layers));
    if (encoding > kImageEncodingMax) return platform::failf("unknown image encoding {}", encoding);
    if (color > kColorSpaceMax) return platform::failf("unknown colour space {}", color);
    return {};
}

platform::Result<Image> decode_image(const fb::Image* table) {
    if (as_table(table)->GetAddressOf(fb::Image::VT_BLOB) != nullptr) {
        return platform::fail("an image names a blob in a section that carries its bytes");
    }
    Image out;
    ZEMT_TRY_VOID(read_header(table, out));
    if (const auto* bytes = table->bytes()) {
        const auto* p = reinterpret_cast<const std::byte*>(bytes->data());
        out.bytes.assign(p, p + bytes->size());
    }
    return out;
}

platform::Result<KeyedImage> decode_thin_image(const fb::Image* table) {
    if (const auto* bytes = table->bytes(); bytes && bytes->size() > 0) {
        return platform::fail("an image carries its bytes where a thin level names a blob");
    }
    KeyedImage out;
    ZEMT_TRY_VOID(read_header(table, out));
    // The struct may sit at any position in the buffer: copy it bytewise.
    if (const std::uint8_t* p = as_table(table)->GetAddressOf(fb::Image::VT_BLOB)) {
        BlobRef ref;
        std::memcpy(ref.key.bytes.data(), p, 16);
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | p[16 + i];
        ref.size = size;
        out.blob = ref;
    }
    return out;
}

platform::Result<std::vector<KeyedImage>> collect_thin_images(const ImageVector* items) {
    return decode_all<KeyedImage>(items, decode_thin_image);
}

platform::Result<std::vector<Image>> decode_image_list(const ImageVector* items) {
    return decode_all<Image>(items, decode_image);
}

flatbuffers::Offset<fb::Image> create_image_table(flatbuffers::FlatBufferBuilder& b,
                                                  const ImageTableFields& f) {
    const auto start = b.StartTable();
    if (f.blob) {
        const fb::BlobRef stored(
            flatbuffers::span<const std::uint8_t, 16>(f.blob->key.bytes.data(), 16), f.blob->size);
        b.AddStruct(fb::Image::VT_BLOB, &stored);
    }
    if (f.bytes) b.AddOffset(fb::Image::VT_BYTES, *f.bytes);
    b.AddElement<std::uint32_t>(fb::Image::VT_HEIGHT, f.height, 0);
    b.AddElement<std::uint32_t>(fb::Image::VT_WIDTH, f.width, 0);
    b.AddElement<std::uint8_t>(fb::Image::VT_LAYERS, f.layers, 0);
    b.AddElement<std::uint8_t>(fb::Image::VT_MIPS, f.mips, 0);
    b.AddElement<std::uint8_t>(fb::Image::VT_COLOR, f.color, 0);
    b.AddElement<std::uint8_t>(fb::Image::VT_ENCODING, f.encoding, 0);
    return flatbuffers::Offset<fb::Image>(b.EndTable(start));
}

flatbuffers::Offset<fb::Image> encode_image(flatbuffers::FlatBufferBuilder& b, const Image& image) {
    const auto bytes = b.CreateVector(reinterpret_cast<const std::uint8_t*>(image.bytes.data()),
                                      image.bytes.size());
    ImageTableFields f = header_fields(image);
    f.bytes = bytes;
    return create_image_table(b, f);
}

flatbuffers::Offset<fb::Image> encode_thin_image(flatbuffers::FlatBufferBuilder& b,
                                                 const KeyedImage& image) {
    ImageTableFields f = header_fields(image);
    f.blob = image.blob;
    return create_image_table(b, f);
}

flatbuffers::Offset<fb::ImageList> create_image_list_table(flatbuffers::FlatBufferBuilder& b,
                                                           flatbuffers::Offset<ImageVector> items) {
    const auto start = b.StartTable();
    b.AddOffset(fb::ImageList::VT_ITEMS, items);
    return flatbuffers::Offset<fb::ImageList>(b.EndTable(start));
}

std::uint64_t image_bound(const Image& image) {
    return bound::vector(image.bytes.size(), 1) + bound::table(8);
}

std::uint64_t thin_image_bound() { return bound::table(8) + bound::struct_field(24); }

}  // namespace zemt::codecs
