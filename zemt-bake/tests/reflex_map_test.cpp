// The Reflex map text: the small map read field by field; the line model
// (carriage returns, blank lines, tabs and spaces); every message with its
// line; the property kinds and what a value that does not read as its kind
// becomes; face rows, colours and versions; prefab sections by name.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"

namespace {

namespace rx = zemt::bake::reflex;
using rx::ReflexValue;
using Strings = std::vector<std::string>;

std::string error_of(std::string_view text) {
    auto m = rx::parse_reflex_map(text);
    return m ? "(parsed)" : m.error().to_string();
}

rx::ReflexMap parsed(std::string_view text) {
    auto m = rx::parse_reflex_map(text);
    EXPECT_TRUE(m) << m.error().to_string();
    return m ? std::move(*m) : rx::ReflexMap{};
}

// The global section of one entity with the given lines at depth 2 and below.
std::string one_entity(std::string_view body) { return "global\n\tentity\n\t\ttype Thing\n" + std::string(body); }

TEST(ReflexMap, CrateMapFieldByField) {
    const rx::ReflexMap m = parsed(reflextest::kCrateMap);
    EXPECT_EQ(m.version, 8u);
    EXPECT_EQ(m.prefab_names, Strings{"Crate"});
    ASSERT_EQ(m.prefabs.size(), 1u);
    const auto* crate = rx::find_reflex_prefab(m, "CRATE");
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(crate->size(), 2u);

    const rx::ReflexEntity& light = (*crate)[0];
    EXPECT_EQ(light.type, "PointLight");
    EXPECT_EQ(light.line, 3u);
    EXPECT_EQ(light.properties, (std::vector<rx::ReflexProperty>{
                                    {"position", rx::Vec3f{10, 0, 0}},
                                    {"color", rx::ReflexColour{0xffffc080}},
                                    {"intensity", 2.5f}}));
    EXPECT_TRUE(light.brushes.empty());

    const rx::ReflexEntity& tele = (*crate)[1];
    EXPECT_EQ(tele.type, "Teleporter");
    EXPECT_EQ(tele.line, 8u);
    ASSERT_EQ(tele.brushes.size(), 1u);
    EXPECT_EQ(tele.brushes[0].vertices, (std::vector<rx::Vec3f>{{-16, 0, -16}, {16, 0, -16}, {16, 0, 16}}));
    ASSERT_EQ(tele.brushes[0].faces.size(), 1u);
    const rx::ReflexFace& f = tele.brushes[0].faces[0];
    EXPECT_EQ(f.indices, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(f.texture, std::nullopt);
    EXPECT_EQ(f.colour, 0x00ff00ffu);
    EXPECT_EQ(f.scale, (rx::Vec2f{1, 1}));

    ASSERT_EQ(m.global.size(), 3u);
    const rx::ReflexEntity& world = m.global[0];
    EXPECT_EQ(world.type, "WorldSpawn");
    EXPECT_EQ(world.line, 18u);
    // String32 is no kind of ours: its text is kept.
    EXPECT_EQ(world.properties, (std::vector<rx::ReflexProperty>{
                                    {"targetGameOverCamera", std::string("end")},
                                    {"playersMax", std::int64_t{16}},
                                    {"skyTopColor", rx::ReflexColour{0xff6495ed}}}));
    ASSERT_EQ(world.brushes.size(), 1u);
    const rx::ReflexBrush& box = world.brushes[0];
    ASSERT_EQ(box.vertices.size(), 8u);
    EXPECT_EQ(box.vertices[4], (rx::Vec3f{-64, -16, -64}));
    ASSERT_EQ(box.faces.size(), 6u);
    EXPECT_EQ(box.faces[0].indices, (std::vector<std::uint64_t>{0, 3, 2, 1}));
    EXPECT_EQ(box.faces[0].texture, "internal/editor/textures/grid");
    EXPECT_EQ(box.faces[0].colour, 0xff808080u);
    const rx::ReflexFace& side = box.faces[2];
    EXPECT_EQ(side.offset, (rx::Vec2f{8, -4}));
    EXPECT_EQ(side.scale, (rx::Vec2f{1, 1}));
    EXPECT_EQ(side.rotation, 90.0f);
    EXPECT_EQ(side.texture, "base/wall");

    const rx::ReflexEntity& spawn = m.global[1];
    EXPECT_EQ(spawn.line, 40u);
    EXPECT_EQ(spawn.properties, (std::vector<rx::ReflexProperty>{{"position", rx::Vec3f{16, 0, 32}},
                                                                  {"angles", rx::Vec3f{90, 0, 0}},
                                                                  {"teamA", false},
                                                                  {"teamB", true}}));
    EXPECT_EQ(m.global[2].type, "Prefab");
    EXPECT_EQ(m.global[2].properties.back(), (rx::ReflexProperty{"prefabName", std::string("crate")}));
}

TEST(ReflexMap, LineModel) {
    const std::string lf(reflextest::kCrateMap);
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(parsed(crlf), parsed(lf));
    // Several carriage returns, a last line without a line feed, blank and
    // white-space lines (a tab, a no-break space) in between.
    const rx::ReflexMap gaps = parsed("\n\nglobal\r\r\n\t\n\xC2\xA0\n\tentity\n\t\ttype A\r\n\n\t\tFloat f 1");
    ASSERT_EQ(gaps.global.size(), 1u);
    EXPECT_EQ(gaps.global[0].line, 6u);
    EXPECT_EQ(gaps.global[0].type, "A");
    EXPECT_EQ(gaps.global[0].properties, (std::vector<rx::ReflexProperty>{{"f", 1.0f}}));
    // Blank lines count: the fourth line fails.
    EXPECT_EQ(error_of("global\n\n   \n\tbrush\n"), "line 4: a brush before any entity");
    // Trailing white space goes, a tab and a space lead the content.
    const rx::ReflexMap spaced = parsed("global \t\n\tentity\n\t\ttype A  \n\t\tText t  x \t\n");
    ASSERT_EQ(spaced.global.size(), 1u);
    EXPECT_EQ(spaced.global[0].type, "A");
    EXPECT_EQ(spaced.global[0].properties, (std::vector<rx::ReflexProperty>{{"t", std::string(" x")}}));
    EXPECT_EQ(error_of("global\n\t entity\n"), "line 2: unexpected ` entity` in a section");
}

TEST(ReflexMap, Messages) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "no global section"},
        {"\n\n\r\n", "no global section"},
        {"reflex map version 8\nprefab a\n", "no global section"},
        {"reflex map version", "line 1: bad map version ``"},
        {"reflex map version -1\nglobal", "line 1: bad map version `-1`"},
        {"reflex map version 4294967296\nglobal", "line 1: bad map version `4294967296`"},
        {"reflex map version 8x\nglobal", "line 1: bad map version `8x`"},
        {"reflex map version +\nglobal", "line 1: bad map version `+`"},
        {"reflex map versions\nglobal", "line 1: bad map version `s`"},
        {"global\n  entity\n", "line 2: unexpected `  entity` at the top level"},
        {"glob\n", "line 1: unexpected `glob` at the top level"},
        {"globally\n", "line 1: unexpected `globally` at the top level"},
        {"global\nglobal\n", "line 2: a second global section"},
        {"global\nprefab door\n", "line 2: a prefab after the global section"},
        {"\tentity\nglobal\n", "line 1: `entity` outside any section"},
        {"\t\ttype A\nglobal\n", "line 1: `type A` outside any section"},
        {"\t\t\t1 2 3\nglobal\n", "line 1: `1 2 3` outside any section"},
        {"global\n\tthing\n", "line 2: unexpected `thing` in a section"},
        {"global\n\tbrush\n", "line 2: a brush before any entity"},
        {"global\n\t\ttype A\n", "line 2: `type A` before any entity"},
        {one_entity("\tbrush\n\t\tedges\n"), "line 5: unexpected `edges` in a brush"},
        {one_entity("\t\t\t1 2 3\n"), "line 4: `1 2 3` outside a brush"},
        {one_entity("\tbrush\n\t\t\t1 2 3\n"), "line 5: unexpected `1 2 3` at depth 3"},
        {one_entity("\tbrush\n\t\tvertices\n\t\t\t1 2 3\n\t\t\t\t\t1 2 3\n\tentity\n\t\t\t1 2 3\n"),
         "line 9: `1 2 3` outside a brush"},
        {one_entity("\tbrush\n\t\tvertices\n\t\t\t1 2 3 4\n"), "line 6: vertex row has 4 fields"},
        {one_entity("\tbrush\n\t\tvertices\n\t\t\t1 2\n"), "line 6: vertex row has 2 fields"},
        {one_entity("\tbrush\n\t\tvertices\n\t\t\t1 2 z 4 y\n"), "line 6: vertex `z` is not a number"},
        {one_entity("\tbrush\n\t\tvertices\n\t\t\t0x1 2 3\n"), "line 6: vertex `0x1` is not a number"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0\n"), "line 6: face row has 5 fields"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3\n"), "line 6: face row has no colour"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 0x0 tex\n"), "line 6: face row has no vertex indices"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 -2 3 0xff\n"), "line 6: vertex index `-2` is not a number"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 18446744073709551616 0xff\n"),
         "line 6: vertex index `18446744073709551616` is not a number"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3 0x\n"), "line 6: colour `0x` is not hex"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3 0x+\n"), "line 6: colour `0x+` is not hex"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3 0x-12\n"), "line 6: colour `0x-12` is not hex"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3 0x1ffffffff\n"), "line 6: colour `0x1ffffffff` is not hex"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 2 3 0XfFg0\n"), "line 6: colour `0XfFg0` is not hex"},
        // The first piece beginning 0x is the colour, even when it is not hex.
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 0 1 0xq 0xff\n"), "line 6: colour `0xq` is not hex"},
        // Checks in their order: the field count, the five numbers, the colour.
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0 0 1 1 x 1 2\n"), "line 6: face field 4 `x` is not a number"},
        {one_entity("\tbrush\n\t\tfaces\n\t\t\t0x0 0 1 1 0 1 2\n"), "line 6: face field 0 `0x0` is not a number"},
        // A version line closes the global section.
        {"global\n\tentity\n\t\ttype A\nreflex map version 3\n\tentity\n", "line 5: `entity` outside any section"},
        {"global\nreflex map version 3\nprefab a\n", "line 3: a prefab after the global section"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;

    // The face-field message on line 12, field 4, the text x.
    std::string twelve = "global\n\tentity\n\t\ttype WorldSpawn\n\tbrush\n\t\tvertices\n";
    for (int i = 0; i < 4; ++i) twelve += "\t\t\t0 0 0\n";
    twelve += "\t\tfaces\n\t\t\t0 0 0 0 0 0 1 2 0xff\n\t\t\t1 2 3 4 x 0 1 2 0xff tex\n";
    EXPECT_EQ(error_of(twelve), "line 12: face field 4 `x` is not a number");
    // The three constructors alone.
    EXPECT_EQ(rx::reflex_face_field_error(12, 4, "x").to_string(), "line 12: face field 4 `x` is not a number");
    EXPECT_EQ(rx::reflex_colour_error(7, "0x").to_string(), "line 7: colour `0x` is not hex");
    EXPECT_EQ(rx::reflex_version_error(1, "").to_string(), "line 1: bad map version ``");
}

TEST(ReflexMap, PropertyKinds) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string line;  // at depth 2
        ReflexValue want;
    };
    const Case cases[] = {
        {"UInt8 n 300", std::int64_t{300}},
        {"Int8 n -5", std::int64_t{-5}},
        {"Int16 n +7", std::int64_t{7}},
        {"UInt16 n  12 ", std::int64_t{12}},
        {"Int32 n -9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"UInt32 n 9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"UInt64 n 9223372036854775808", std::string("9223372036854775808")},
        {"UInt64 n 18446744073709551615", std::string("18446744073709551615")},
        {"Int32 n 1.5", std::string("1.5")},
        {"Int32 n +-1", std::string("+-1")},
        {"Int32 n", std::string("")},
        {"Float f 0.5", 0.5f},
        {"Float f -1e3", -1000.0f},
        {"Float f .25", 0.25f},
        {"Float f  INF", inf},
        {"Float f 0x10", std::string("0x10")},
        {"Float f 1,5", std::string("1,5")},
        {"Bool8 b", true},
        {"Bool8 b 00", true},
        {"Bool8 b 1", true},
        {"Bool8 b  0 ", false},
        {"Bool8 b no", true},
        {"Vector3 v 1 2", std::string("1 2")},
        {"Vector3 v 1 x 2 3", zemt::bake::reflex::Vec3f{1, 2, 3}},
        {"Vector3 v 1 2 3 4", zemt::bake::reflex::Vec3f{1, 2, 3}},
        {"Vector3_AnglesDegrees16XY a 90 0 0", zemt::bake::reflex::Vec3f{90, 0, 0}},
        {"Vector3_AnglesRadians16XY a 1\t2\xE3\x80\x80" "3", zemt::bake::reflex::Vec3f{1, 2, 3}},
        {"ColourXRGB32 c ff00ff00", rx::ReflexColour{0xff00ff00}},
        {"ColourARGB32 c +00000000ABCDEF12", rx::ReflexColour{0xabcdef12}},
        {"ColourARGB32 c 0xff00ff00", std::string("0xff00ff00")},
        {"ColourXRGB32 c 1ffffffff", std::string("1ffffffff")},
        {"ColourXRGB32 c", std::string("")},
        // Kinds compare exactly; an unknown kind keeps its text, one of two leading spaces included.
        {"float f 1", std::string("1")},
        {"String32 s  two", std::string(" two")},
        {"String256 s a  b", std::string("a  b")},
        {"type Other", std::string("")},
        {"type Other thing", std::string("thing")},
    };
    for (const Case& c : cases) {
        const rx::ReflexMap m = parsed(one_entity("\t\t" + c.line + "\n"));
        ASSERT_EQ(m.global.size(), 1u) << c.line;
        ASSERT_EQ(m.global[0].properties.size(), 1u) << c.line;
        EXPECT_EQ(m.global[0].properties[0].value, c.want) << c.line;
        EXPECT_EQ(m.global[0].type, "Thing");
    }
    // The second type line is a property of kind "type" named by its second word.
    const rx::ReflexMap m = parsed(one_entity("\t\ttype Other\n"));
    EXPECT_EQ(m.global[0].properties[0].name, "Other");
    // A NaN reads, and a property without a name has an empty one.
    const rx::ReflexMap n = parsed(one_entity("\t\tFloat f -nan\n\t\tFloat\n\t\tFloat  3\n"));
    ASSERT_EQ(n.global[0].properties.size(), 3u);
    EXPECT_TRUE(std::isnan(std::get<float>(n.global[0].properties[0].value)));
    EXPECT_EQ(n.global[0].properties[1], (rx::ReflexProperty{"", std::string("")}));
    EXPECT_EQ(n.global[0].properties[2], (rx::ReflexProperty{"", 3.0f}));
    // The type comes from the first type line, trimmed; one that gives an
    // empty type leaves room for the next.
    const rx::ReflexMap t = parsed("global\n\tentity\n\t\ttype\n\t\ttype  Mover \n\t\ttype X\n");
    EXPECT_EQ(t.global[0].type, "Mover");
    EXPECT_EQ(t.global[0].properties, (std::vector<rx::ReflexProperty>{{"X", std::string("")}}));
}

TEST(ReflexMap, FaceRows) {
    struct Case {
        std::string row;
        std::vector<std::uint64_t> indices;
        std::uint32_t colour;
        std::optional<std::string> texture;
    };
    const Case cases[] = {
        {"0 0 1 1 0 0 1 2 0xff", {0, 1, 2}, 0xff, std::nullopt},
        {"0 0 1 1 0 +3 1 0x00000010 a/b c/d", {3, 1}, 0x10, "a/b"},
        {"0 0 1 1 0 7 0XfFaB", {7}, 0xffab, std::nullopt},
        {"0 0 1 1 0 7 0x+ff tex", {7}, 0xff, "tex"},
        {"0 0 1 1 0 7 0x0ffffffff tex", {7}, 0xffffffff, "tex"},
        {"0 0 1 1 0 18446744073709551615 0x1", {18446744073709551615u}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // A row at depth 4 inside a faces block is a face row too.
        for (const char* indent : {"\t\t\t", "\t\t\t\t"}) {
            const rx::ReflexMap m = parsed(one_entity("\tbrush\n\t\tfaces\n" + std::string(indent) + c.row + "\n"));
            ASSERT_EQ(m.global[0].brushes.size(), 1u) << c.row;
            ASSERT_EQ(m.global[0].brushes[0].faces.size(), 1u) << c.row;
            const rx::ReflexFace& f = m.global[0].brushes[0].faces[0];
            EXPECT_EQ(f.indices, c.indices) << c.row;
            EXPECT_EQ(f.colour, c.colour) << c.row;
            EXPECT_EQ(f.texture, c.texture) << c.row;
        }
    }
    // Numbers in every form the grammar takes; rows go to the last brush.
    const rx::ReflexMap m = parsed(one_entity("\tbrush\n\tbrush\n\t\tvertices\n\t\t\t1e2 -0 .5\n\t\tfaces\n"
                                              "\t\t\t+1.5 -2 3E-1 inf 45 0 0 0 0xff\n\t\tvertices\n\t\t\t7 8 9\n"));
    ASSERT_EQ(m.global[0].brushes.size(), 2u);
    EXPECT_TRUE(m.global[0].brushes[0].vertices.empty());
    const rx::ReflexBrush& b = m.global[0].brushes[1];
    EXPECT_EQ(b.vertices, (std::vector<rx::Vec3f>{{100, 0, 0.5f}, {7, 8, 9}}));
    EXPECT_TRUE(std::signbit(b.vertices[0][1]));
    ASSERT_EQ(b.faces.size(), 1u);
    EXPECT_EQ(b.faces[0].offset, (rx::Vec2f{1.5f, -2}));
    EXPECT_EQ(b.faces[0].scale, (rx::Vec2f{0.3f, std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(b.faces[0].rotation, 45.0f);
}

TEST(ReflexMap, VersionsAndSections) {
    const rx::ReflexMap lone = parsed("global");
    EXPECT_EQ(lone.version, 0u);
    EXPECT_TRUE(lone.global.empty());
    EXPECT_TRUE(lone.prefabs.empty());
    EXPECT_TRUE(lone.prefab_names.empty());
    EXPECT_EQ(parsed("reflex map version 8\nglobal").version, 8u);
    EXPECT_EQ(parsed("reflex map version  \t+8  \nglobal").version, 8u);
    EXPECT_EQ(parsed("reflex map version 4294967295\nglobal").version, 4294967295u);
    // A later version line overrides; one after the global section is allowed.
    EXPECT_EQ(parsed("reflex map version 1\nglobal\nreflex map version 5\n").version, 5u);

    // Door and door: the second under door, both names listed as written.
    const rx::ReflexMap doors = parsed("prefab Door\n\tentity\n\t\ttype A\nprefab  door \n\tentity\n\t\ttype B\n"
                                       "\tentity\n\t\ttype C\nglobal\n");
    EXPECT_EQ(doors.prefab_names, (Strings{"Door", "door"}));
    ASSERT_EQ(doors.prefabs.size(), 1u);
    ASSERT_TRUE(doors.prefabs.contains("door"));
    ASSERT_EQ(doors.prefabs.at("door").size(), 2u);
    EXPECT_EQ(doors.prefabs.at("door")[0].type, "B");
    for (const char* name : {"door", "DOOR", "Door"}) EXPECT_NE(rx::find_reflex_prefab(doors, name), nullptr);
    EXPECT_EQ(rx::find_reflex_prefab(doors, "doors"), nullptr);
    EXPECT_EQ(rx::find_reflex_prefab(doors, ""), nullptr);
    // "prefab" alone names the empty prefab; "prefabs" the prefab s; a
    // non-ASCII capital keeps its case in the key.
    const rx::ReflexMap names = parsed("prefab\nprefabs\nprefab \xC3\x84" "B\nglobal\n");
    EXPECT_EQ(names.prefab_names, (Strings{"", "s", "\xC3\x84" "B"}));
    EXPECT_NE(rx::find_reflex_prefab(names, ""), nullptr);
    EXPECT_NE(rx::find_reflex_prefab(names, "S"), nullptr);
    EXPECT_TRUE(names.prefabs.contains("\xC3\x84" "b"));
    EXPECT_EQ(rx::find_reflex_prefab(names, "\xC3\xA4" "b"), nullptr);
    // The global section ends at the end of the text with its entities.
    EXPECT_EQ(parsed("global\n\tentity\n\tentity\n").global.size(), 2u);
}

TEST(ReflexMap, FinishSection) {
    rx::ReflexMap m;
    m.global.resize(2);
    std::optional<std::vector<rx::ReflexEntity>> list;
    std::optional<std::string> name = "Door";
    rx::finish_reflex_section(m, list, name);
    EXPECT_EQ(m.global.size(), 2u);
    EXPECT_EQ(name, "Door");
    EXPECT_TRUE(m.prefab_names.empty());

    list.emplace(1);
    rx::finish_reflex_section(m, list, name);
    EXPECT_FALSE(list);
    EXPECT_FALSE(name);
    EXPECT_EQ(m.prefab_names, Strings{"Door"});
    list.emplace(3);
    name = "DOOR";
    rx::finish_reflex_section(m, list, name);
    EXPECT_EQ(m.prefab_names, (Strings{"Door", "DOOR"}));
    ASSERT_EQ(m.prefabs.size(), 1u);
    EXPECT_EQ(m.prefabs.at("door").size(), 3u);

    // A list without a name replaces the global list, an empty one too.
    list.emplace();
    rx::finish_reflex_section(m, list, name);
    EXPECT_TRUE(m.global.empty());
    EXPECT_FALSE(list);
}

}  // namespace
