#include "zemt/codecs/minimap.hpp"

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/images.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

platform::Status check_overlay_sites(std::size_t i, const MinimapOverlay& o) {
    if (o.sites.empty()) return platform::failf("minimap overlay {} names no site", i);
    return {};
}

// The mask a PNG lying within the plan.
platform::Status check_overlay_placement(std::size_t i, const MinimapOverlay& o, const Image& plan) {
    if (o.mask.encoding != ImageEncoding::Png) return platform::failf("minimap overlay {} is not a PNG", i);
    // Sums in 64 bits cannot wrap; one past 32 bits counts as past the plan.
    const std::uint64_t right = std::uint64_t{o.x} + o.mask.width;
    const std::uint64_t bottom = std::uint64_t{o.y} + o.mask.height;
    if (right > 0xFFFF'FFFFu || bottom > 0xFFFF'FFFFu || right > plan.width || bottom > plan.height) {
        return platform::failf("minimap overlay {} runs past the plan", i);
    }
    return {};
}

}  // namespace

platform::Status check_minimap(const Minimap& m) {
    ZEMT_TRY_VOID(check_image(m.image));
    for (std::size_t i = 0; i < m.overlays.size(); ++i) {
        const MinimapOverlay& o = m.overlays[i];
        ZEMT_TRY_VOID(check_overlay_sites(i, o));
        ZEMT_TRY_VOID(check_image(o.mask));
        ZEMT_TRY_VOID(check_overlay_placement(i, o, m.image));
    }
    return {};
}

platform::Result<Minimap> decode_minimap_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kMinimap));
    const auto* root = schema::root_of<fb::Minimap>(payload);
    const auto bounds = struct_at<Rect>(root, fb::Minimap::VT_BOUNDS);
    if (!bounds) return platform::fail("a minimap without bounds");
    if (!root->image()) return platform::fail("a minimap without its image");
    Minimap out;
    out.bounds = *bounds;
    ZEMT_TRY(auto plan, decode_image(root->image()));
    out.image = std::move(plan);

    if (const auto* overlays = root->overlays()) {
        out.overlays.reserve(overlays->size());
        for (flatbuffers::uoffset_t i = 0; i < overlays->size(); ++i) {
            const fb::MinimapOverlay* t = overlays->Get(i);
            MinimapOverlay o;
            o.sites = schema::collect_u32s(t->sites());
            ZEMT_TRY_VOID(check_overlay_sites(i, o));
            if (!t->mask()) return platform::failf("minimap overlay {} without its mask", i);
            ZEMT_TRY(auto mask, decode_image(t->mask()));
            o.mask = std::move(mask);
            o.x = t->x();
            o.y = t->y();
            ZEMT_TRY_VOID(check_overlay_placement(i, o, out.image));
            out.overlays.push_back(std::move(o));
        }
    }
    return out;
}

std::vector<std::byte> encode_minimap_section(const Minimap& m) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(minimap_section_bound(m)));
    const auto plan = encode_image(b, m.image);
    std::vector<flatbuffers::Offset<fb::MinimapOverlay>> tables;
    tables.reserve(m.overlays.size());
    for (const MinimapOverlay& o : m.overlays) {
        const auto sites = b.CreateVector(o.sites);
        const auto mask = encode_image(b, o.mask);
        const auto start = b.StartTable();
        b.AddOffset(fb::MinimapOverlay::VT_MASK, mask);
        b.AddElement<std::uint32_t>(fb::MinimapOverlay::VT_Y, o.y, 0);
        b.AddElement<std::uint32_t>(fb::MinimapOverlay::VT_X, o.x, 0);
        b.AddOffset(fb::MinimapOverlay::VT_SITES, sites);
        tables.push_back(flatbuffers::Offset<fb::MinimapOverlay>(b.EndTable(start)));
    }
    const auto overlays = b.CreateVector(tables);
    const fb::Rect bounds(fb::Vec2(m.bounds.lo_x, m.bounds.lo_z), fb::Vec2(m.bounds.hi_x, m.bounds.hi_z));
    const auto start = b.StartTable();
    b.AddOffset(fb::Minimap::VT_OVERLAYS, overlays);
    b.AddOffset(fb::Minimap::VT_IMAGE, plan);
    b.AddStruct(fb::Minimap::VT_BOUNDS, &bounds);
    return schema::finish(b, flatbuffers::Offset<fb::Minimap>(b.EndTable(start)));
}

std::uint64_t minimap_section_bound(const Minimap& m) {
    std::uint64_t n = bound::kFinish + bound::table(3) + bound::struct_field(16) +
                      image_bound(m.image) + bound::vector(m.overlays.size(), 4);
    for (const MinimapOverlay& o : m.overlays) {
        n += bound::table(4) + bound::vector(o.sites.size(), 4) + image_bound(o.mask);
    }
    return n;
}

}  // namespace zemt::codecs
