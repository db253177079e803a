// The inspector's loader on written files: stills then the minimap as
// pictures, a corrupt still left out, a damaged cameras section, a store, a
// FIFO named like a level, a still whose PNG claims a huge size.

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <future>

#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/tests/inspect_fixture.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt::app::inspecttest {
namespace {

LevelSummary level_of(LevelTabLoad load) {
    if (const auto* failed = std::get_if<std::string>(&load)) {
        ADD_FAILURE() << *failed;
        return {};
    }
    return std::move(std::get<LevelSummary>(load));
}

std::vector<std::string> names(const LevelSummary& s) {
    std::vector<std::string> out;
    for (const auto& p : s.pictures) out.push_back(p->name);
    return out;
}

// The first pixel's colour.
std::array<std::uint8_t, 4> first_pixel(const ui::Picture& p) {
    if (p.rgba.size() < 4) return {};
    return {p.rgba[0], p.rgba[1], p.rgba[2], p.rgba[3]};
}

TEST(InspectLoader, StillsInStoredOrderThenTheMinimap) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    add_stills(l, {still(ShotPreset::Thumb, flat_png(32, 18, 200, 10, 10)),
                   still(ShotPreset::Wide, flat_png(48, 20, 10, 200, 10))});
    Minimap mm;
    mm.bounds = Rect{-10, -10, 10, 10};
    mm.image = flat_png(16, 16, 10, 10, 200);
    l.minimap = mm;
    const fs::path p = dir / "dm.zemt";
    write_level(p, l);
    const LevelSummary s = level_of(ui::inspect_loader(p));
    EXPECT_EQ(names(s), (std::vector<std::string>{"thumb still", "wide still", "minimap"}));
    ASSERT_EQ(s.pictures.size(), 3u);
    EXPECT_EQ(s.pictures[0]->width, 32u);
    EXPECT_EQ(s.pictures[0]->height, 18u);
    EXPECT_EQ(s.pictures[0]->rgba.size(), 32u * 18 * 4);
    EXPECT_EQ(first_pixel(*s.pictures[0]), (std::array<std::uint8_t, 4>{200, 10, 10, 255}));
    EXPECT_EQ(first_pixel(*s.pictures[1]), (std::array<std::uint8_t, 4>{10, 200, 10, 255}));
    EXPECT_EQ(first_pixel(*s.pictures[2]), (std::array<std::uint8_t, 4>{10, 10, 200, 255}));
    ASSERT_TRUE(s.level_info);
    EXPECT_EQ(s.level_info->name, "tiny");
    EXPECT_EQ(s.level_info->shots.size(), 2u);
    EXPECT_FALSE(s.store);
    EXPECT_FALSE(s.store_info);
}

TEST(InspectLoader, ACorruptStillIsLeftOutAndALevelWithoutPicturesHasNone) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    Image broken = flat_png(8, 8, 1, 2, 3);
    broken.bytes.resize(40);  // the header stays, the pixels are gone
    add_stills(l, {still(ShotPreset::Thumb, flat_png(8, 8, 1, 2, 3)), still(ShotPreset::Wide, broken),
                   still(ShotPreset::Uhd, flat_png(8, 8, 4, 5, 6))});
    write_level(dir / "a.zemt", l);
    EXPECT_EQ(names(level_of(ui::inspect_loader(dir / "a.zemt"))),
              (std::vector<std::string>{"thumb still", "uhd still"}));

    write_level(dir / "b.zemt", leveltest::minimal_level());
    const LevelSummary none = level_of(ui::inspect_loader(dir / "b.zemt"));
    EXPECT_TRUE(none.pictures.empty());
    EXPECT_TRUE(none.level_info);
}

TEST(InspectLoader, ADamagedCamerasSectionFailsWithItsCauses) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    l.cameras.push_back(BakedCamera{"intro", CameraPurpose::Other, {}, 0, 0, 0, 90});
    write_level(dir / "good.zemt", l);
    auto good = LevelFile::open(dir / "good.zemt");
    ASSERT_TRUE(good);
    RewriteEdits edits;
    edits.replacements.push_back({leveltest::pattern(64, 9), "cameras", 0, true, false});
    ASSERT_TRUE(rewrite_level(*good, dir / "bad.zemt", edits));
    const LevelTabLoad load = ui::inspect_loader(dir / "bad.zemt");
    const auto* failed = std::get_if<std::string>(&load);
    ASSERT_NE(failed, nullptr);
    auto direct = bake::inspect_level(dir / "bad.zemt");
    ASSERT_FALSE(direct);
    EXPECT_EQ(*failed, direct.error().to_string());
    EXPECT_NE(failed->find("cameras"), std::string::npos) << *failed;
    EXPECT_FALSE(direct.error().chain().empty()) << "the text carries the causes";
}

TEST(InspectLoader, AStoreGivesItsSummaryNeverALevelRead) {
    platform::testutil::TempDir dir;
    auto bytes = vusk::build_sealed_store({});
    ASSERT_TRUE(bytes);
    // Named like a level: the magic decides.
    const fs::path p = dir / "looks-like.zemt";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                             static_cast<std::streamsize>(bytes->size()));
    const LevelTabLoad load = ui::inspect_loader(p);
    const auto* s = std::get_if<LevelSummary>(&load);
    ASSERT_NE(s, nullptr) << std::get<std::string>(load);
    EXPECT_TRUE(s->store);
    ASSERT_TRUE(s->store_info);
    EXPECT_EQ(s->store_info->blobs, 0u);
    EXPECT_FALSE(s->level_info);
    EXPECT_TRUE(s->pictures.empty());
}

TEST(InspectLoader, AFifoNamedLikeALevelFailsAtOnce) {
    platform::testutil::TempDir dir;
    const fs::path fifo = dir / "x.zemt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto done = std::make_shared<std::promise<LevelTabLoad>>();
    auto result = done->get_future();
    std::thread([done, fifo] { done->set_value(ui::inspect_loader(fifo)); }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the loader waited on the FIFO";
    const LevelTabLoad load = result.get();
    ASSERT_TRUE(std::holds_alternative<std::string>(load));
    EXPECT_EQ(std::get<std::string>(load), fifo.string() + " is not a regular file");
}

// A PNG whose header claims w x h, with a few bytes of pixel data.
// The image record keeps a still's own size (512 x 288): only the PNG's
// header lies.
Image png_claiming(std::uint32_t w, std::uint32_t h) {
    Bytes b;
    auto put = [&](std::initializer_list<std::uint8_t> v) {
        for (auto x : v) b.push_back(static_cast<std::byte>(x));
    };
    auto put32 = [&](std::uint32_t v) { put({std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}); };
    put({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
        put32(static_cast<std::uint32_t>(data.size()));
        const std::size_t start = b.size();
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::byte>(type[i]));
        for (auto x : data) b.push_back(static_cast<std::byte>(x));
        put32(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(b.data() + start), static_cast<uInt>(b.size() - start))));
    };
    chunk("IHDR", {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w),
                   std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h), 8, 6, 0, 0,
                   0});
    std::vector<std::uint8_t> raw(4096, 0), packed(8192);
    uLongf n = packed.size();
    compress(packed.data(), &n, raw.data(), raw.size());
    packed.resize(n);
    chunk("IDAT", packed);
    chunk("IEND", {});
    Image img;
    img.width = 512;
    img.height = 288;
    img.encoding = ImageEncoding::Png;
    img.mips = 1;
    img.layers = 1;
    img.bytes = std::move(b);
    return img;
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(InspectLoader, AStillClaimingAHugeSizeGivesNoPictureAndLittleMemory) {
    platform::testutil::TempDir dir;
    Level l = leveltest::minimal_level();
    add_stills(l, {still(ShotPreset::Thumb, png_claiming(60000, 60000)),
                   still(ShotPreset::Wide, flat_png(8, 8, 9, 9, 9))});
    write_level(dir / "huge.zemt", l);
    const long before = peak_kib();
    const LevelSummary s = level_of(ui::inspect_loader(dir / "huge.zemt"));
    const long grown_kib = peak_kib() - before;
    EXPECT_EQ(names(s), (std::vector<std::string>{"wide still"}));
    EXPECT_LT(grown_kib, 64 * 1024) << "peak memory grew by " << grown_kib << " KiB";
    ASSERT_TRUE(s.level_info);
    ASSERT_EQ(s.level_info->shots.size(), 2u);
    EXPECT_EQ(s.level_info->shots[0].width, 512u);
}

}  // namespace
}  // namespace zemt::app::inspecttest
