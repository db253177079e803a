#include "zemt/codecs/lightmaps.hpp"

#include "zemt/codecs/image_lists.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Result<Lightmap> decode_page(const fb::Lightmap* t, std::size_t n) {
    Lightmap page;
    if (!t->color()) return platform::fail("a lightmap without its colour image");
    ZEMT_TRY(auto color, decode_image(t->color()));
    page.color = std::move(color);

    if (const auto* styles = t->styles()) {
        ZEMT_TRY_VOID(schema::check_claimed_count("a lightmap's styles", styles->size(), n));
        page.styles.reserve(styles->size());
        for (flatbuffers::uoffset_t i = 0; i < styles->size(); ++i) {
            const fb::LightmapStyle* s = styles->Get(i);
            LightmapStyle layer;
            layer.style = s->style();
            if (!s->color()) return platform::fail("a styled lightmap layer without its colour image");
            ZEMT_TRY(auto image, decode_image(s->color()));
            layer.image = std::move(image);
            page.styles.push_back(std::move(layer));
        }
    }

    ZEMT_TRY(auto l1, decode_basis_images(t->l1(), "L1"));
    page.l1 = std::move(l1);
    if (t->sun_visibility()) {
        ZEMT_TRY(auto sun, decode_image(t->sun_visibility()));
        page.sun_visibility = std::move(sun);
    }
    page.gain = t->gain();
    const std::uint8_t encoding = t->encoding();
    if (encoding > kLightmapEncodingMax) {
        return platform::failf("unknown lightmap encoding {}", encoding);
    }
    page.encoding = static_cast<LightmapEncoding>(encoding);
    ZEMT_TRY(auto bump, decode_basis_images(t->bump(), "bump basis"));
    page.bump = std::move(bump);
    return page;
}

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::Image>>> encode_basis(
    flatbuffers::FlatBufferBuilder& b, const std::array<Image, 3>& basis) {
    std::array<flatbuffers::Offset<fb::Image>, 3> tables;
    for (std::size_t i = 0; i < 3; ++i) tables[i] = encode_image(b, basis[i]);
    return b.CreateVector(tables.data(), tables.size());
}

}  // namespace

platform::Result<std::vector<Lightmap>> decode_lightmaps_section(
    std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kLightmaps));
    const auto* root = schema::root_of<fb::Lightmaps>(payload);
    std::vector<Lightmap> out;
    const auto* items = root->items();
    if (!items) return out;
    ZEMT_TRY_VOID(schema::check_claimed_count("a lightmaps section", items->size(), payload.size()));
    out.reserve(items->size());
    for (flatbuffers::uoffset_t i = 0; i < items->size(); ++i) {
        ZEMT_TRY(auto page, decode_page(items->Get(i), payload.size()));
        out.push_back(std::move(page));
    }
    return out;
}

std::vector<std::byte> encode_lightmaps_section(std::span<const Lightmap> pages) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(lightmaps_section_bound(pages)));
    std::vector<flatbuffers::Offset<fb::Lightmap>> tables;
    tables.reserve(pages.size());
    for (const Lightmap& page : pages) {
        const auto color = encode_image(b, page.color);
        flatbuffers::Offset<ImageVector> l1, bump;
        flatbuffers::Offset<fb::Image> sun;
        flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::LightmapStyle>>> styles;
        if (page.l1) l1 = encode_basis(b, *page.l1);
        if (page.sun_visibility) sun = encode_image(b, *page.sun_visibility);
        if (page.bump) bump = encode_basis(b, *page.bump);
        if (!page.styles.empty()) {
            std::vector<flatbuffers::Offset<fb::LightmapStyle>> layers;
            layers.reserve(page.styles.size());
            for (const LightmapStyle& s : page.styles) {
                const auto image = encode_image(b, s.image);
                const auto start = b.StartTable();
                b.AddOffset(fb::LightmapStyle::VT_COLOR, image);
                b.AddElement<std::uint8_t>(fb::LightmapStyle::VT_STYLE, s.style, 0);
                layers.push_back(flatbuffers::Offset<fb::LightmapStyle>(b.EndTable(start)));
            }
            styles = b.CreateVector(layers);
        }
        const auto start = b.StartTable();
        if (!page.styles.empty()) b.AddOffset(fb::Lightmap::VT_STYLES, styles);
        if (page.bump) b.AddOffset(fb::Lightmap::VT_BUMP, bump);
        b.AddElement<float>(fb::Lightmap::VT_GAIN, page.gain, 0.0f);
        if (page.sun_visibility) b.AddOffset(fb::Lightmap::VT_SUN_VISIBILITY, sun);
        if (page.l1) b.AddOffset(fb::Lightmap::VT_L1, l1);
        b.AddOffset(fb::Lightmap::VT_COLOR, color);
        b.AddElement<std::uint8_t>(fb::Lightmap::VT_ENCODING,
                                   static_cast<std::uint8_t>(page.encoding), 0);
        tables.push_back(flatbuffers::Offset<fb::Lightmap>(b.EndTable(start)));
    }
    const auto items = b.CreateVector(tables);
    const auto start = b.StartTable();
    b.AddOffset(fb::Lightmaps::VT_ITEMS, items);
    return schema::finish(b, flatbuffers::Offset<fb::Lightmaps>(b.EndTable(start)));
}

std::uint64_t lightmaps_section_bound(std::span<const Lightmap> pages) {
    std::uint64_t n = bound::kFinish + bound::table(1) + bound::vector(pages.size(), 4);
    for (const Lightmap& page : pages) {
        n += bound::table(7) + image_bound(page.color);
        for (const auto* basis : {&page.l1, &page.bump}) {
            if (!*basis) continue;
            n += bound::vector(3, 4);
            for (const Image& image : **basis) n += image_bound(image);
        }
        if (page.sun_visibility) n += image_bound(*page.sun_visibility);
        n += bound::vector(page.styles.size(), 4);
        for (const LightmapStyle& s : page.styles) n += bound::table(2) + image_bound(s.image);
    }
    return n;
}

}  // namespace zemt::codecs
