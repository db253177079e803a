#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "zemt/symbols/symbols.hpp"

namespace {

using namespace zemt::symbols;

TEST(SymbolsValidate, Violations) {
    struct Case {
        const char* what;
        std::function<void(Symbols&)> make;
        const char* error;  // nullptr: passes
    };
    const Case cases[] = {
        {"too many strings", [](Symbols& s) { s.strings.resize(1048577); }, "1048577 strings, over 1048576"},
        {"most strings", [](Symbols& s) { s.strings.resize(1048576); }, nullptr},
        {"long string", [](Symbols& s) { s.strings = {"a", std::string(4097, 'x')}; }, "a 4097 B string, over 4096"},
        {"longest string", [](Symbols& s) { s.strings = {std::string(4096, 'x')}; }, nullptr},
        {"too many colliders", [](Symbols& s) { s.colliders.resize(16777217); }, "colliders 16777217, over 16777216"},
        {"source name past the table",
         [](Symbols& s) {
             s.strings = {"a"};
             s.sources = {SymbolSource{}, SymbolSource{.name = 1}};
         },
         "source 1 names a string past the table"},
        {"source label past the table",
         [](Symbols& s) { s.sources = {SymbolSource{.label = 0}}; }, "source 0 names a string past the table"},
        {"source material",
         [](Symbols& s) {
             s.materials.resize(2);
             s.sources = {SymbolSource{.material = 2}};
         },
         "source 0 names material 2 of 2"},
        {"none everywhere", [](Symbols& s) { s.sources = {SymbolSource{}}; }, nullptr},
        {"collider source",
         [](Symbols& s) {
             s.sources.resize(5);
             s.colliders = {{5, 0}};
         },
         "collider 0 names source 5 of 5"},
        {"collider source none", [](Symbols& s) { s.colliders = {{kNone, 3}}; }, nullptr},
        {"runs tile", [](Symbols& s) { s.tri_runs = {{0, 3, kNone}, {3, 2, kNone}}; }, nullptr},
        {"gap", [](Symbols& s) { s.tri_runs = {{0, 3, kNone}, {4, 2, kNone}}; },
         "triangle run 1 starts at 4 where 3 was expected"},
        {"first at 1", [](Symbols& s) { s.tri_runs = {{1, 3, kNone}}; },
         "triangle run 0 starts at 1 where 0 was expected"},
        {"empty run", [](Symbols& s) { s.tri_runs = {{0, 3, kNone}, {3, 0, kNone}}; }, "triangle run 1 is empty"},
        {"overflow", [](Symbols& s) { s.tri_runs = {{0, 4294967295u, kNone}, {4294967295u, 1, kNone}}; },
         "triangle run 1 overflows"},
        {"run source",
         [](Symbols& s) {
             s.sources.resize(1);
             s.tri_runs = {{0, 1, 0}, {1, 1, 1}};
         },
         "triangle run 1 names source 1 of 1"},
        {"baked past the level's materials",
         [](Symbols& s) {
             s.level.materials = 3;
             s.materials.resize(2);
             s.materials[1].baked = 3;
         },
         "material 1 bakes to 3 of 3"},
        {"baked unchecked with a count of 0",
         [](Symbols& s) {
             s.materials.resize(1);
             s.materials[0].baked = 99;
         },
         nullptr},
        // The first violation in the order of the tests wins.
        {"order",
         [](Symbols& s) {
             s.strings = {std::string(5000, 'x')};
             s.colliders = {{7, 0}};
         },
         "a 5000 B string, over 4096"},
    };
    for (const Case& c : cases) {
        Symbols s;
        c.make(s);
        auto r = validate_symbols(s);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().to_string(), c.error) << c.what;
        } else {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().to_string();
        }
    }
}

TEST(SymbolsValidate, DecodingRunsValidation) {
    Symbols s;
    s.tri_runs = {{1, 3, kNone}};
    auto bytes = encode_symbols(s);  // the encoder does not validate
    ASSERT_TRUE(bytes);
    auto d = decode_symbols(*bytes);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().to_string(), "triangle run 0 starts at 1 where 0 was expected");
}

Symbols described() {
    Symbols s;
    s.strings = {"brush name", "", "solid"};
    SymbolMaterial m;
    m.name = "textures/floor";
    m.flags_label = "nodraw";
    s.materials = {m};
    s.sources = {
        SymbolSource{.kind = SourceKind::Face, .index = 7},
        SymbolSource{.kind = SourceKind::Brush, .index = 12, .sub = 3, .entity = 0, .name = 0},
        SymbolSource{.kind = SourceKind::Prop, .model = 4, .sub = 9, .material = 0},
        SymbolSource{.kind = SourceKind::PhysHull, .index = 1, .material = 0, .name = 5, .label = 2},
        SymbolSource{.kind = SourceKind::MeshHull, .material = 0, .name = 1, .label = 1},
    };
    s.colliders = {{1, 2}, {kNone, 0}, {9, 0}};
    s.tri_runs = {{0, 10, 0}, {10, 5, 1}, {15, 1, kNone}};
    return s;
}

TEST(SymbolsDescribe, Sources) {
    Symbols s = described();
    EXPECT_EQ(describe_source(s, s.sources[0]), "face 7");
    EXPECT_EQ(describe_source(s, s.sources[1]), "brush 12/3 ent E0  brush name");
    // A sub without an index is not shown; the material names a nameless source.
    EXPECT_EQ(describe_source(s, s.sources[2]), "prop model 4  textures/floor  [nodraw]");
    // A name past the table shows nothing, even though the material has a name.
    EXPECT_EQ(describe_source(s, s.sources[3]), "phys-hull 1  [solid]");
    // Present but empty texts show nothing and do not fall back to the material.
    EXPECT_EQ(describe_source(s, s.sources[4]), "mesh-hull");
    EXPECT_EQ(describe_source(s, SymbolSource{.kind = SourceKind::Synthetic, .material = 7}), "synthetic");
}

TEST(SymbolsDescribe, ColliderParts) {
    Symbols s = described();
    EXPECT_EQ(describe_collider_part(s, 0), "brush 12/3 ent E0  brush name  part 2");
    EXPECT_EQ(describe_collider_part(s, 1), "-");
    EXPECT_EQ(describe_collider_part(s, 2), "-");
    EXPECT_EQ(describe_collider_part(s, 3), "-");
    EXPECT_EQ(describe_collider_part(s, kNone), "-");
}

TEST(SymbolsDescribe, Triangles) {
    Symbols s = described();
    EXPECT_EQ(describe_triangle_source(s, 0), "face 7");
    EXPECT_EQ(describe_triangle_source(s, 9), "face 7");
    EXPECT_EQ(describe_triangle_source(s, 10), describe_source(s, s.sources[1]));
    EXPECT_EQ(describe_triangle_source(s, 14), describe_source(s, s.sources[1]));
    EXPECT_EQ(describe_triangle_source(s, 15), "-");  // its run names no source
    EXPECT_EQ(describe_triangle_source(s, 16), "-");  // past the last run
    EXPECT_EQ(describe_triangle_source(Symbols{}, 0), "-");
    // A run reaching the end of the u32 range, and one starting after t.
    Symbols edge;
    edge.sources = {SymbolSource{.kind = SourceKind::Block}};
    edge.tri_runs = {{5, 4294967295u, 0}};
    EXPECT_EQ(describe_triangle_source(edge, 4), "-");
    EXPECT_EQ(describe_triangle_source(edge, 4294967294u), "block");
}

}  // namespace
