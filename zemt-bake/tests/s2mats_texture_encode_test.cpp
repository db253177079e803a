// The Source 2 scene's early texture encoding: used queued textures encoded
// in texture order with their use and flags, failures logged and left as a
// queued checkerboard, unused and already encoded textures untouched, no
// work without textures to encode, and the same results on 1 and 8 threads.

#include <gtest/gtest.h>

#include <atomic>

#include "platform/pool.hpp"
#include "zemt-bake/image/bcenc.hpp"
#include "zemt-bake/source2/texture_encode.hpp"
#include "zemt-bake/tests/q3_log_capture.hpp"

namespace zemt::bake::source2 {
namespace {

RgbaImage tagged(std::uint8_t tag, std::uint32_t side = 4) {
    RgbaImage img{side, side, std::vector<std::uint8_t>(std::size_t{4} * side * side, 255)};
    img.pixels[0] = tag;
    return img;
}

// Textures 0 to 5 tagged by their index; 3 encoded already.
Source2Textures store_of_six() {
    Source2Textures s;
    for (std::uint8_t i = 0; i < 6; ++i) push_source2_texture(s, tagged(i), std::monostate{});
    EncodedTexture done;
    done.mean_color = {3, 3, 3};
    s.textures[3] = PendingTexture(std::in_place_index<1>, done);
    return s;
}

// Material 0: colour 0 (alpha-blended, no mips), normal 1, orm 3.
// Material 1: colour 4, emissive 5. Texture 2 is used by nothing.
std::vector<Material> materials_of_six() {
    Material a;
    a.texture = 0;
    a.kind.blend = BlendMode::Alpha;
    a.kind.no_mips = true;
    a.maps.normal = 1;
    a.maps.orm = 3;
    Material b;
    b.texture = 4;
    b.maps.emissive = 5;
    return {a, b};
}

struct Call {
    std::uint8_t tag;
    TextureUse use;
    bool alpha, mask, no_mips;
    bool operator==(const Call&) const = default;
};

TEST(Source2TextureEncode, UsedQueuedTexturesInOrderAndFailures) {
    Source2Textures s = store_of_six();
    std::mutex mu;
    std::vector<Call> calls;
    const TextureFit fit = [&](IrTexture t, TextureUse use, bool alpha, bool mask, bool no_mips,
                               const Options&) -> platform::Result<EncodedTexture> {
        const std::uint8_t tag = t.pixels.pixels.at(0);
        {
            std::lock_guard lock(mu);
            calls.push_back({tag, use, alpha, mask, no_mips});
        }
        if (tag == 4) return std::unexpected(platform::Error("no encoder for this").context("mip 0"));
        EncodedTexture e;
        e.mean_color = {float(tag), 0, 0};
        e.use = use;
        return e;
    };
    q3test::LogCapture log;
    encode_source2_textures(s, materials_of_six(), Options{}, fit);
    std::sort(calls.begin(), calls.end(), [](const Call& x, const Call& y) { return x.tag < y.tag; });
    EXPECT_EQ(calls, (std::vector<Call>{{0, TextureUse::Albedo, true, false, true},
                                        {1, TextureUse::Normal, false, false, true},
                                        {4, TextureUse::Albedo, false, false, false},
                                        {5, TextureUse::Emissive, false, false, false}}));
    for (std::uint32_t i : {0u, 1u, 5u}) {
        const auto* e = std::get_if<EncodedTexture>(&s.textures[i]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->mean_color[0], float(i));
    }
    EXPECT_EQ(std::get<IrTexture>(s.textures[2]).pixels, tagged(2));  // unused
    EXPECT_EQ(std::get<EncodedTexture>(s.textures[3]).mean_color[0], 3);  // encoded before
    // The failure: one warning with the whole chain, and a queued checkerboard.
    const auto& failed = std::get<IrTexture>(s.textures[4]);
    EXPECT_EQ(failed.pixels, source2_checkerboard_image());
    EXPECT_EQ(failed.pixels.width, 64u);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"zemt_bake::source2::scene texture 4: mip 0: no encoder for this"}));
    EXPECT_EQ(s.textures.size(), 6u);
    EXPECT_EQ(s.sources.size(), 6u);

    // A second run encodes only the checkerboard; with nothing queued and
    // used, nothing runs.
    calls.clear();
    encode_source2_textures(s, materials_of_six(), Options{}, fit);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 255);
    calls.clear();
    encode_source2_textures(s, std::vector<Material>{}, Options{}, fit);
    Source2Textures empty;
    encode_source2_textures(empty, materials_of_six(), Options{}, fit);
    EXPECT_TRUE(calls.empty());
}

TEST(Source2TextureEncode, SameResultsOnOneAndEightThreads) {
    const auto run = [](unsigned threads) {
        Source2Textures s;
        for (std::uint8_t i = 0; i < 12; ++i) {
            RgbaImage img = tagged(i, 16 + 4 * i);
            for (std::size_t k = 0; k < img.pixels.size(); ++k) img.pixels[k] = std::uint8_t(k * (i + 3));
            push_source2_texture(s, std::move(img), std::monostate{});
        }
        std::vector<Material> mats(6);
        for (std::uint32_t m = 0; m < 6; ++m) {
            mats[m].texture = 2 * m;
            mats[m].maps.normal = 2 * m + 1;
        }
        Options o;
        o.textures_max = 32;
        platform::pool::with_threads(threads, [&] { encode_source2_textures(s, mats, o); });
        return s.textures;
    };
    const auto one = run(1), eight = run(8);
    EXPECT_EQ(one, eight);
    for (const auto& t : one) EXPECT_TRUE(std::holds_alternative<EncodedTexture>(t));
    // Colour textures are fitted to the cap.
    EXPECT_LE(std::get<EncodedTexture>(one[10]).image.width, 32u);
}

}  // namespace
}  // namespace zemt::bake::source2
