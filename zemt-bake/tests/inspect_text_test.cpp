// The lines `zemt info` prints for a level summary and a store summary,
// checked against hand-made summaries.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/job/summary.hpp"

namespace zemt::bake {
namespace {

LevelSummary plain_level() {
    LevelSummary s;
    s.path_text = "maps/dm1.zemt";
    s.name = "dm1";
    s.meta.kind = MapKind::Q3;
    s.meta.version = 3;
    s.container_version = 0;
    s.identity = 0xab;
    s.table_digest = 0x1234;
    s.file_bytes = 1572864;
    s.bounds_lo = {-1024.5f, 0, -2048};
    s.bounds_hi = {1024, 512.9f, 2048};
    s.kill_y = -300.5f;
    s.colliders = 3;
    s.spawns = 2;
    s.sim_version = 3;
    s.symbols_path_text = "maps/dm1.qelt";
    s.symbols_status_text = "missing";
    return s;
}

TEST(InspectLevelText, PlainLevelGoesFromTheFirstLineToTheBounds) {
    const auto lines = describe_level(plain_level());
    const std::vector<std::string> want = {
        "maps/dm1.zemt: dm1 (q3) v3, container v0, identity 00000000000000ab, table 0000000000001234, 1.5 MB",
        "  bounds [-1024, 0, -2048]..[1024, 512, 2048], kill below y -300",
        "  3 colliders, 0 breakables, 0 doors, 0 triggers, 0 hurt volumes, 2 spawns",
        "  sim v3, kinds ",
        "  symbols maps/dm1.qelt: missing",
    };
    EXPECT_EQ(lines, want);
}

// The optional lines after the first, case by case: the meta change and the
// lines expected between the first line and the bounds line.
TEST(InspectLevelText, MetaLinesAppearOnlyWithTheirValues) {
    struct Case {
        const char* what;
        void (*change)(LevelMeta&);
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"title equal to the name", [](LevelMeta& m) { m.title = "dm1"; }, {}},
        {"title differing in case", [](LevelMeta& m) { m.title = "DM1"; }, {"  titled DM1"}},
        {"author without generator", [](LevelMeta& m) { m.author = "someone"; }, {"  by someone with "}},
        {"generator with a time",
         [](LevelMeta& m) {
             m.generator = "zemt 1.0";
             m.created_unix = 1700000000;
         },
         {"  by  with zemt 1.0, unix 1700000000"}},
        {"time without author or generator", [](LevelMeta& m) { m.created_unix = 5; }, {}},
        {"description", [](LevelMeta& m) { m.description = "A small arena"; }, {"  A small arena"}},
        {"two tags", [](LevelMeta& m) { m.tags = {{"a", "1"}, {"b", ""}}; }, {"  tags a=1 b"}},
        {"origin",
         [](LevelMeta& m) { m.origin = MapOrigin{"q3dm1.bsp", 0x1f, MapKind::Urt}; },
         {"  from q3dm1.bsp (urt) hash 000000000000001f"}},
    };
    for (const Case& c : cases) {
        LevelSummary s = plain_level();
        c.change(s.meta);
        const auto lines = describe_level(s);
        ASSERT_GE(lines.size(), 2u + c.lines.size()) << c.what;
        const std::vector<std::string> between(lines.begin() + 1, lines.begin() + 1 + static_cast<long>(c.lines.size()));
        EXPECT_EQ(between, c.lines) << c.what;
        EXPECT_TRUE(lines[1 + c.lines.size()].starts_with("  bounds ")) << c.what;
    }
}

TEST(InspectLevelText, BoundsDropTheFractionSaturateAndReadNanAsZero) {
    struct Case {
        float v;
        std::int32_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{1.9f, 1},  {-1.9f, -1}, {nan, 0}, {1e20f, 2147483647}, {-1e20f, -2147483647 - 1},
                          {-0.5f, 0}, {2147483520.0f, 2147483520}};
    for (const Case& c : cases) EXPECT_EQ(saturating_i32(c.v), c.want) << c.v;
    LevelSummary s = plain_level();
    s.bounds_lo = {1.9f, -1.9f, nan};
    s.bounds_hi = {1e20f, -1e20f, 0};
    EXPECT_EQ(describe_level(s)[1], "  bounds [1, -1, 0]..[2147483647, -2147483648, 0], kill below y -300");
}

TEST(InspectLevelText, KindsSitesShotsCamerasAndSymbols) {
    LevelSummary s = plain_level();
    s.collider_kinds = {{"brush", 2}, {"volume", 1}};
    Site a;
    a.name = "A";
    a.kind = SiteKind::Bombsite;
    a.lo = {-1.5f, 0, 2.5f};
    a.hi = {10, 20.4f, 30.6f};
    Site b = a;
    b.name = "B";
    b.kind = SiteKind::Flag;
    b.team = "red";
    b.gametypes = 31;
    s.sites = {a, b};
    s.shots = {ShotSummary{"thumb", 1500, 512, 288, {1, 2, 3}, 90, -10.25f, 90, -1},
               ShotSummary{"wide", 2048, 1920, 816, {0.5f, 1.5f, -2.5f}, 0.05f, 0, 75.5f, 2}};
    BakedCamera cam;
    cam.name = "over";
    cam.purpose = CameraPurpose::Overview;
    cam.pos = {100, 200, -300};
    cam.yaw = 45.25f;
    cam.pitch = -30;
    cam.roll = 0.15f;
    cam.fov_x = 90;
    s.cameras = {cam};
    s.symbols_match = true;
    s.symbols_sources = 4;
    s.symbols_triangle_runs = 9;
    s.symbols_materials = 7;
    s.symbols_baked_by = "zemt 0.1";
    const auto lines = describe_level(s);
    const std::vector<std::string> want = {
        "  sim v3, kinds 2 brush, 1 volume",
        "  site A (bombsite) -2,0,2 .. 10,20,31 team - gametypes -",
        "  site B (flag) -2,0,2 .. 10,20,31 team red gametypes 0x0000001f",
        "  shot thumb 512x288 1 KiB from 1,2,3 yaw 90.0 pitch -10.2 fov 90",
        "  shot wide 1920x816 2 KiB from 0,2,-2 yaw 0.1 pitch 0.0 fov 76 (camera 2)",
        "  camera over (overview) at 100,200,-300 yaw 45.2 pitch -30.0 roll 0.2 fov 90",
        "  symbols maps/dm1.qelt matches: 4 sources, 9 triangle runs, 7 materials, baked by zemt 0.1",
    };
    ASSERT_EQ(lines.size(), 3 + want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), want);

    s.shots_error = "bad shots: truncated";
    EXPECT_EQ(describe_level(s)[8], "  shots unreadable: bad shots: truncated");
}

TEST(InspectLevelText, ImageLines) {
    struct Case {
        const char* what;
        LevelImages images;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"none", NoImages{}, {}},
        {"inline",
         InlineImages{},
         {"  images: inline, as a level baked before keys; `zemt embed` keys it and renames it once"}},
        {"keyed, all inside",
         KeyedImages{std::nullopt, 3, 1572864, 3, 524288, 0, 0, 0},
         {"  images: 3 named by key, 1.5 MB raw; 3 inside, 0.5 MB; 0 from blob files at hand; none missing"}},
        {"keyed, some missing, with blob files",
         KeyedImages{std::string("maps/shared.vusk"), 5, 3670016, 1, 0, 1, 3, 1048576},
         {"  images: 5 named by key, 3.5 MB raw; 1 inside, 0.0 MB; 1 from blob files at hand; 3 (1.0 MB) missing",
          "  blob files: maps/shared.vusk"}},
    };
    for (const Case& c : cases) {
        LevelSummary s = plain_level();
        s.images = c.images;
        const auto lines = describe_level(s);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), c.lines) << c.what;
    }
}

TEST(InspectLevelText, SectionLinesAndTheDigestNumber) {
    EXPECT_EQ(digest_number("00112233445566778899aabbccddeeff"), 0x7766554433221100u);
    EXPECT_EQ(digest_number("00112233"), 0x33221100u);                  // bytes past the text are 0
    EXPECT_EQ(digest_number("zz11223344556677"), 0x7766554433221100u);  // a bad pair is 0
    EXPECT_EQ(digest_number("001"), 0u);                                // half a pair is 0
    EXPECT_EQ(digest_number("\xc3\xa9" "11"), 0x1100u);                 // not on character boundaries

    LevelSummary s = plain_level();
    s.sections = {proto::SectionRow{"sim", 3, 1572864, 2621440, "0011223344556677", true},
                  proto::SectionRow{"a-very-long-tag.x", 12, 0, 10485760000, "ff", false}};
    const auto lines = describe_level(s);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "  sim              v3       1.50 MB packed     2.50 MB raw  id 7766554433221100");
    EXPECT_EQ(lines[6], "  a-very-long-tag.x v12      0.00 MB packed 10000.00 MB raw     00000000000000ff");
}

StoreSummary sealed_store() {
    StoreSummary s;
    s.path_text = "maps/shared.vusk";
    s.version = 1;
    s.content_id = 0xfeed;
    s.blobs = 3;
    s.packed_bytes = 1572864;
    s.raw_bytes = 3145728;
    s.file_bytes = 1576960;
    s.unreferenced_bytes = 0;
    s.kind_rows = {StoreKindRow{"image Bc7", 2, 1048576}, StoreKindRow{"image unknown cube", 1, 524288}};
    s.largest = {LargestBlob{"000102030405060708090a0b0c0d0e0f", 2097152, 1024, 512}};
    return s;
}

TEST(InspectStoreText, SealedStorePrintsItsTotalsKindsAndLargest) {
    const std::vector<std::string> want = {
        "maps/shared.vusk: vusk v1 sealed, content 000000000000feed, 3 blobs, 1.5 MB packed of 3.0 MB raw, 1.5 MB "
        "on disk, 0.0 MB unreferenced",
        "  image Bc7              2 blobs       1.0 MB packed",
        "  image unknown cube       1 blobs       0.5 MB packed",
        "  largest 000102030405060708090a0b0c0d0e0f 1024x512 2.0 MB ",
    };
    EXPECT_EQ(describe_store_file(sealed_store()), want);
}

TEST(InspectStoreText, CacheAddsItsIndexLine) {
    StoreSummary s;
    s.path_text = "c.vusk";
    s.version = 1;
    s.appendable = true;
    s.index_place = IndexPlace::InSlot;
    s.index_offset = 64;
    s.payload_floor = 1114112;
    s.stamp = 0x42;
    s.file_bytes = 1114112;
    const std::vector<std::string> want = {
        "c.vusk: vusk v1 appendable, content 0000000000000000, 0 blobs, 0.0 MB packed of 0.0 MB raw, 1.1 MB on "
        "disk, 0.0 MB unreferenced",
        "  index at 64 in its slot, payloads from 1114112, stamp 0000000000000042, arrivals 0..0 s after 2020",
    };
    EXPECT_EQ(describe_store_file(s), want);
    s.index_place = IndexPlace::PastPayloads;
    s.first_arrival = 10;
    s.last_arrival = 99;
    EXPECT_EQ(describe_store_file(s)[1],
              "  index at 64 past the payloads, payloads from 1114112, stamp 0000000000000042, arrivals 10..99 s "
              "after 2020");
}

TEST(InspectStoreText, KindLabels) {
    struct Case {
        std::uint16_t kind;
        std::uint8_t encoding, layers;
        const char* want;
    };
    const Case cases[] = {{1, 8, 1, "image Bc7"}, {1, 7, 6, "image Bc6h cube"}, {1, 0, 1, "image Png"},
                          {1, 9, 6, "image unknown cube"}, {2, 0, 0, "mesh"}, {3, 0, 0, "audio"},
                          {0, 0, 0, "other"}, {4, 8, 6, "other"}};
    for (const Case& c : cases) EXPECT_EQ(store_kind_label(c.kind, c.encoding, c.layers), c.want);
}

}  // namespace
}  // namespace zemt::bake
