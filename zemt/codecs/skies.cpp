#include "zemt/codecs/skies.hpp"

#include "zemt/codecs/images.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

template <typename SkyRecord, typename Decode>
platform::Result<std::vector<SkyRecord>> decode_skies(std::span<const std::byte> payload,
                                                      Decode decode_cube) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kSkies));
    const auto* root = schema::root_of<fb::Skies>(payload);
    std::vector<SkyRecord> out;
    const auto* items = root->items();
    if (!items) return out;
    out.reserve(items->size());
    for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) {
        const fb::Sky* sky = items->Get(i);
        SkyRecord record;
        record.name = schema::copy_string(sky->name());
        if (!sky->cube()) return platform::fail("a sky without its cube");
        ZEMT_TRY(auto cube, decode_cube(sky->cube()));
        record.cube = std::move(cube);
        record.cloud_height = sky->cloud_height();
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace

platform::Result<std::vector<KeyedSky>> decode_skies_section(std::span<const std::byte> payload) {
    return decode_skies<KeyedSky>(payload, decode_thin_image);
}

platform::Result<std::vector<Sky>> decode_skies_section_inline(std::span<const std::byte> payload) {
    return decode_skies<Sky>(payload, decode_image);
}

std::vector<std::byte> encode_skies_section(std::span<const KeyedSky> skies) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fb::Sky>> tables;
    tables.reserve(skies.size());
    for (const KeyedSky& sky : skies) {
        const auto name = b.CreateString(sky.name);
        const auto cube = encode_thin_image(b, sky.cube);
        const auto start = b.StartTable();
        b.AddElement<float>(fb::Sky::VT_CLOUD_HEIGHT, sky.cloud_height, 0.0f);
        b.AddOffset(fb::Sky::VT_CUBE, cube);
        b.AddOffset(fb::Sky::VT_NAME, name);
        tables.push_back(flatbuffers::Offset<fb::Sky>(b.EndTable(start)));
    }
    const auto items = b.CreateVector(tables);
    const auto start = b.StartTable();
    b.AddOffset(fb::Skies::VT_ITEMS, items);
    return schema::finish(b, flatbuffers::Offset<fb::Skies>(b.EndTable(start)));
}

std::uint64_t skies_section_bound(std::span<const KeyedSky> skies) {
    std::uint64_t n = bound::kFinish + bound::table(1) + bound::vector(skies.size(), 4);
    for (const KeyedSky& sky : skies) {
        n += bound::string(sky.name.size()) + thin_image_bound() + bound::table(3);
    }
    return n;
}

}  // namespace zemt::codecs
