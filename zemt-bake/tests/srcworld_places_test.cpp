// Navigation files laid out byte by byte for each version's header and area
// widths, their refusals, the place boxes made from their areas, and the fog
// controller.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "zemt-bake/source/fog.hpp"
#include "zemt-bake/source/places.hpp"
#include "zemt-bake/tests/source_nav_writer.hpp"

namespace {

namespace src = zemt::bake::source;
using navtest::Bytes;

navtest::NavAreaSpec mid_area() {
    navtest::NavAreaSpec a;
    a.nw = {0, 0, 10};
    a.se = {128, 64, 20};
    a.ne_height = 5;
    a.sw_height = 30;
    a.place = 1;
    return a;
}

std::string nav_error(const Bytes& b) {
    auto r = src::read_nav(b);
    return r ? "read" : r.error().to_string();
}

TEST(SrcWorldNav, VersionFiveByHand) {
    Bytes hand;
    navtest::put32(hand, 0xFEEDFACEu);
    navtest::put32(hand, 5);
    navtest::put32(hand, 0);  // map size
    navtest::put16(hand, 1);  // one place of 6 bytes: "Mid" and three zeros
    navtest::put16(hand, 6);
    for (char c : std::string("Mid\0\0\0", 6)) navtest::put8(hand, static_cast<std::uint8_t>(c));
    navtest::put32(hand, 1);  // one area
    navtest::put32(hand, 1);  // id
    navtest::put8(hand, 0);   // attributes: one byte up to version 8
    for (float f : {0.0f, 0.0f, 10.0f, 128.0f, 64.0f, 20.0f, 5.0f, 30.0f}) navtest::putf(hand, f);
    for (int d = 0; d < 4; ++d) navtest::put32(hand, 0);
    navtest::put8(hand, 0);   // hiding spots
    navtest::put8(hand, 0);   // approach spots
    navtest::put32(hand, 0);  // encounter paths
    navtest::put16(hand, 1);  // place 1
    ASSERT_EQ(hand.size(), 87u);

    navtest::NavSpec spec;
    spec.version = 5;
    spec.places = {std::string("Mid\0\0\0", 6)};
    spec.areas = {mid_area()};
    EXPECT_EQ(navtest::write_nav(spec), hand);
    auto areas = src::read_nav(hand);
    ASSERT_TRUE(areas) << areas.error().to_string();
    ASSERT_EQ(areas->size(), 1u);
    EXPECT_EQ((*areas)[0], (src::NavArea{"Mid", {0, 0, 5}, {128, 64, 30}}));
}

TEST(SrcWorldNav, HeaderSizesAndAreaWidthsByVersion) {
    // Header 12 / 16 / 17 bytes; attributes 1 / 2 / 4 bytes; approach spots
    // up to 14; ladders from 7, occupy times from 8, light from 11, visible
    // areas and a trailing byte in 16.
    struct Case {
        std::uint32_t version;
        std::size_t place_count_at, size;
    } cases[] = {{5, 12, 87}, {9, 12, 104}, {10, 16, 108}, {12, 16, 125}, {14, 17, 128}, {16, 17, 136}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        navtest::NavSpec spec;
        spec.version = c.version;
        spec.places = {std::string("Mid\0\0\0", 6)};
        spec.areas = {mid_area()};
        const Bytes b = navtest::write_nav(spec);
        EXPECT_EQ(b.size(), c.size);
        EXPECT_EQ(std::to_integer<int>(b[c.place_count_at]), 1);
        auto areas = src::read_nav(b);
        ASSERT_TRUE(areas) << areas.error().to_string();
        ASSERT_EQ(areas->size(), 1u);
        EXPECT_EQ((*areas)[0].max, (std::array<float, 3>{128, 64, 30}));
        // Every skipped list filled in reads the same.
        auto full = mid_area();
        full.connections = {1, 2, 0, 3};
        full.hiding = 2;
        full.approach = 1;
        full.encounter_spots = {0, 3};
        full.ladders = {1, 1};
        full.visible = 4;
        spec.areas = {full, mid_area()};
        auto both = src::read_nav(navtest::write_nav(spec));
        ASSERT_TRUE(both) << both.error().to_string();
        EXPECT_EQ(both->size(), 2u);
    }
}

TEST(SrcWorldNav, RefusalsWithTheirMessages) {
    navtest::NavSpec spec;
    spec.places = {"A"};
    spec.areas = {mid_area()};
    Bytes b = navtest::write_nav(spec);
    EXPECT_EQ(nav_error(Bytes(b.begin(), b.begin() + 3)), "the nav file ends 1 bytes early");
    Bytes bad = b;
    bad[0] = std::byte{0};
    EXPECT_EQ(nav_error(bad), "not a nav file");
    for (std::uint32_t v : {4u, 17u}) {
        spec.version = v;
        EXPECT_EQ(nav_error(navtest::write_nav(spec)), fmt::format("nav version {} is not one the bake reads", v));
    }
    spec.version = 16;
    spec.subversion = 0;
    EXPECT_EQ(nav_error(navtest::write_nav(spec)), "nav subversion 0 keeps area data the bake does not read");
    spec.version = 15;
    EXPECT_EQ(nav_error(navtest::write_nav(spec)), "read");
    // Cut inside the last area's encounter paths.
    spec.version = 16;
    spec.subversion = 1;
    spec.areas[0].encounter_spots = {4};
    b = navtest::write_nav(spec);
    // After the spots: place, ladders, occupy times, light, visible areas, the last byte.
    const std::size_t cut = b.size() - (2 + 8 + 8 + 16 + 8 + 1) - 10;
    EXPECT_EQ(nav_error(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut))),
              "the nav file ends 10 bytes early");
    // Corners out of range, and not finite.
    spec.areas[0] = mid_area();
    spec.areas[0].se[0] = 1000000;
    EXPECT_EQ(nav_error(navtest::write_nav(spec)),
              "an area with corners [0, 0, 10], [1000000, 64, 20] is not a nav area");
    spec.areas[0] = mid_area();
    spec.areas[0].sw_height = std::nanf("");
    EXPECT_EQ(nav_error(navtest::write_nav(spec)), "an area with corners [0, 0, 10], [128, 64, 20] is not a nav area");
    // A place index of 0 and one past the directory drop their areas.
    spec.areas = {mid_area(), mid_area(), mid_area()};
    spec.areas[0].place = 0;
    spec.areas[1].place = 2;
    auto kept = src::read_nav(navtest::write_nav(spec));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 1u);
}

// Every cut of a file fails with the bytes its first short read lacks, at
// least 1 and never more than were cut; a huge count of encounter paths in a
// cut file stops at the first path that does not fit.
TEST(SrcWorldNav, EveryCutFailsWithTheBytesItLacks) {
    navtest::NavSpec spec;
    spec.places = {"A", "B"};
    spec.areas = {mid_area(), mid_area()};
    spec.areas[0].encounter_spots = {4, 0};
    spec.areas[1].place = 2;
    const Bytes b = navtest::write_nav(spec);
    ASSERT_TRUE(src::read_nav(b));
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        const std::string e = nav_error(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut)));
        unsigned lacks = 0;
        ASSERT_EQ(std::sscanf(e.c_str(), "the nav file ends %u bytes early", &lacks), 1) << cut << ": " << e;
        EXPECT_GE(lacks, 1u) << cut;
        EXPECT_LE(lacks, b.size() - cut) << cut;
    }
    // One area with one path of 4 spots; its path count set to 2^32 - 1 and
    // the file cut 10 bytes before its end.
    spec.areas = {mid_area()};
    spec.areas[0].encounter_spots = {4};
    Bytes huge = navtest::write_nav(spec);
    const std::size_t count_at = huge.size() - (2 + 8 + 8 + 16 + 8 + 1) - (10 + 1 + 4 * 5) - 4;
    for (std::size_t k = 0; k < 4; ++k) huge[count_at + k] = std::byte{0xFF};
    huge.resize(huge.size() - 10);
    EXPECT_TRUE(nav_error(huge).starts_with("the nav file ends ")) << nav_error(huge);
}

src::NavArea area(std::string place, std::array<float, 3> lo, std::array<float, 3> hi) { return {place, lo, hi}; }

TEST(SrcWorldPlaces, BoxesFromCells) {
    using A = std::vector<src::NavArea>;
    struct Case {
        const char* what;
        A in, want;
    } cases[] = {
        {"one area", {area("a", {0, 0, 0}, {128, 64, 10})}, {area("a", {0, 0, 0}, {128, 64, 82})}},
        {"one cell", {area("a", {10, 10, 0}, {20, 20, 0})}, {area("a", {0, 0, 0}, {64, 64, 72})}},
        {"side by side",
         {area("a", {0, 0, 0}, {64, 64, 0}), area("a", {64, 0, 16}, {128, 64, 16})},
         {area("a", {0, 0, 0}, {128, 64, 88})}},
        {"L-shape",
         {area("a", {0, 0, 0}, {128, 64, 0}), area("a", {0, 64, 0}, {64, 128, 0})},
         {area("a", {0, 0, 0}, {128, 64, 72}), area("a", {0, 64, 0}, {64, 128, 72})}},
        {"two places in byte order",
         {area("mid", {0, 0, 0}, {64, 64, 0}), area("Mid", {0, 0, 0}, {64, 64, 0})},
         {area("Mid", {0, 0, 0}, {64, 64, 72}), area("mid", {0, 0, 0}, {64, 64, 72})}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = src::place_boxes_from_nav(c.in);
        EXPECT_EQ(got.boxes, c.want);
        EXPECT_TRUE(got.left_out.empty());
    }
}

TEST(SrcWorldPlaces, HugeAndCheckerboardPlaces) {
    // One area of +-999,999 units would cover 976 million cells: the place is
    // left out by name, the others kept.
    const std::vector<src::NavArea> huge = {area("Huge", {-999999, -999999, 0}, {999999, 999999, 0}),
                                            area("Small", {0, 0, 0}, {64, 64, 0})};
    const auto got = src::place_boxes_from_nav(huge);
    EXPECT_EQ(got.left_out, std::vector<std::string>{"Huge"});
    EXPECT_EQ(got.boxes, (std::vector<src::NavArea>{area("Small", {0, 0, 0}, {64, 64, 72})}));
    // 100,000 single cells no two of which touch: one box each.
    std::vector<src::NavArea> board;
    for (int i = 0; i < 100000; ++i) {
        const int y = i / 250, x = 2 * (i % 250) + (y % 2);
        board.push_back(area("Board", {x * 64.0f, y * 64.0f, 0}, {x * 64.0f + 64, y * 64.0f + 64, 0}));
    }
    const auto boxes = src::place_boxes_from_nav(board);
    EXPECT_EQ(boxes.boxes.size(), 100000u);
    EXPECT_EQ(boxes.boxes.back().max, (std::array<float, 3>{500 * 64.0f, 400 * 64.0f, 72}));
}

zemt::bake::IrEntity entity(std::initializer_list<std::pair<const char*, const char*>> kv) {
    zemt::bake::IrEntity e;
    for (auto [k, v] : kv) e.set(k, v);
    return e;
}

float lin(float c) {
    const float x = c / 255;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

TEST(SrcWorldFog, TheFirstEnabledControllerDecides) {
    auto fog = [](std::initializer_list<std::pair<const char*, const char*>> kv, bool hdr = false) {
        std::vector<zemt::bake::IrEntity> list = {entity({{"classname", "env_fog_controller"}})};  // no fogenable
        list.push_back(entity(kv));
        list.back().set("classname", "env_fog_controller");
        return src::read_fog_controller(list, hdr);
    };
    EXPECT_FALSE(fog({{"fogenable", "1"}, {"fogstart", "500"}, {"fogend", "500"}}));
    auto white = fog({{"fogenable", "1"}, {"fogstart", "100"}, {"fogend", "500"}, {"fogcolor", "255 128"}});
    ASSERT_TRUE(white);
    EXPECT_EQ(white->colour, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(white->start, 100.0f);
    EXPECT_EQ(white->end, 500.0f);
    EXPECT_EQ(white->max_density, 1.0f);
    auto skipped = fog({{"fogenable", "-1"}, {"fogstart", "0"}, {"fogend", "1"}, {"fogcolor", "255 x 0 64"}});
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->colour, (std::array<float, 3>{1, 0, lin(64)}));
    const std::pair<const char*, const char*> base[] = {
        {"fogenable", "1"}, {"fogstart", "0"}, {"fogend", "1"}, {"fogcolor", "64 64 64"}, {"HDRColorScale", "4"}};
    EXPECT_EQ(fog({base[0], base[1], base[2], base[3], base[4]}, false)->colour[0], lin(64));
    EXPECT_EQ(fog({base[0], base[1], base[2], base[3], base[4]}, true)->colour[0], lin(64) * 4);
    EXPECT_EQ(fog({base[0], base[1], base[2], base[3], {"HDRColorScale", "-2"}}, true)->colour[0], lin(64));
    EXPECT_EQ(fog({base[0], base[1], base[2], {"fogmaxdensity", "2.5"}})->max_density, 1.0f);
    EXPECT_EQ(fog({base[0], base[1], base[2], {"fogmaxdensity", "-1"}})->max_density, 0.0f);
    EXPECT_EQ(fog({base[0], base[1], base[2], {"fogmaxdensity", "dense"}})->max_density, 1.0f);
    EXPECT_EQ(fog({base[0], base[1], base[2], {"fogmaxdensity", " 0.25 "}})->max_density, 0.25f);
    // fogenable 0 on the first controller with the key ends the search.
    std::vector<zemt::bake::IrEntity> two = {
        entity({{"classname", "env_fog_controller"}, {"fogenable", "0"}, {"fogstart", "0"}, {"fogend", "9"}}),
        entity({{"classname", "env_fog_controller"}, {"fogenable", "1"}, {"fogstart", "0"}, {"fogend", "9"}})};
    EXPECT_FALSE(src::read_fog_controller(two, false));
    // Class names compare exactly.
    std::vector<zemt::bake::IrEntity> upper = {
        entity({{"classname", "Env_Fog_Controller"}, {"fogenable", "1"}, {"fogstart", "0"}, {"fogend", "9"}})};
    EXPECT_FALSE(src::read_fog_controller(upper, false));
}

}  // namespace
