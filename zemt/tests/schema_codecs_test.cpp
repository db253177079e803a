// The meta, entities, variants, cameras, sites and acoustics section codecs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "zemt/codecs/acoustics.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/entities.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/sites.hpp"
#include "zemt/codecs/variants.hpp"
#include "zemt/schema/level_generated.h"

namespace {

using namespace zemt;
using Bytes = std::vector<std::byte>;

template <typename T>
const T* root(const Bytes& b) {
    return flatbuffers::GetRoot<T>(b.data());
}

template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

Bytes finished(flatbuffers::FlatBufferBuilder& b) {
    const auto* p = reinterpret_cast<const std::byte*>(b.GetBufferPointer());
    return Bytes(p, p + b.GetSize());
}

template <typename R>
std::string error_of(const platform::Result<R>& r) {
    return r ? std::string("ok") : r.error().message();
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// Meta

LevelMeta full_meta() {
    LevelMeta m;
    m.title = "Q3DM17: The Longest Yard";
    m.version = 3;
    m.author = "id Software";
    m.description = "space";
    m.created_unix = 1'700'000'000;
    m.generator = "zemt 0.1";
    m.kind = MapKind::Q3;
    m.origin = MapOrigin{"maps/q3dm17.bsp", 0x1234'5678'9abc'def0ull, MapKind::Urt};
    m.tags = {{"mode", "ffa"}, {"mode", "duel"}, {"", ""}};
    return m;
}

TEST(SchemaMeta, RoundTripsWithAndWithoutOptionalParts) {
    const LevelMeta full = full_meta();
    const Bytes a = codecs::encode_meta_section("q3dm17", full);
    auto back = codecs::decode_meta_section(a);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->name, "q3dm17");
    EXPECT_EQ(back->meta, full);
    EXPECT_EQ(codecs::encode_meta_section("q3dm17", back->meta), a);

    LevelMeta bare;
    bare.origin = MapOrigin{};  // an origin with an empty name
    const Bytes b = codecs::encode_meta_section("", bare);
    auto bare_back = codecs::decode_meta_section(b);
    ASSERT_TRUE(bare_back);
    EXPECT_EQ(bare_back->meta, bare);
    ASSERT_TRUE(bare_back->meta.origin);
    EXPECT_EQ(bare_back->meta.origin->name, "");
}

TEST(SchemaMeta, DefaultsAreLeftOutAndReadBack) {
    const Bytes b = codecs::encode_meta_section("m", LevelMeta{});
    const auto* t = root<fb::LevelMeta>(b);
    EXPECT_FALSE(has(t, fb::LevelMeta::VT_KIND));
    EXPECT_FALSE(has(t, fb::LevelMeta::VT_VERSION));
    EXPECT_FALSE(has(t, fb::LevelMeta::VT_CREATED_UNIX));
    EXPECT_FALSE(has(t, fb::LevelMeta::VT_ORIGIN));
    EXPECT_TRUE(has(t, fb::LevelMeta::VT_TITLE));  // empty strings are stored
    ASSERT_NE(t->tags(), nullptr);                 // so is an empty tag list
    EXPECT_EQ(t->tags()->size(), 0u);
    auto back = codecs::decode_meta_section(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->meta, LevelMeta{});

    // A table with no fields at all.
    flatbuffers::FlatBufferBuilder e;
    e.Finish(fb::CreateLevelMeta(e));
    auto empty = codecs::decode_meta_section(finished(e));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "");
    EXPECT_EQ(empty->meta, LevelMeta{});
    EXPECT_EQ(map_kind_name(empty->meta.kind), "native");
}

TEST(SchemaMeta, MapKindBounds) {
    auto with_kinds = [](std::uint8_t kind, std::uint8_t origin_kind) {
        flatbuffers::FlatBufferBuilder b;
        auto name = b.CreateString("o");
        auto origin = fb::CreateMapOrigin(b, name, 0, origin_kind);
        b.Finish(fb::CreateLevelMeta(b, 0, 0, 0, 0, 0, 0, 0, kind, origin));
        return finished(b);
    };
    auto ok = codecs::decode_meta_section(with_kinds(19, 19));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->meta.kind, MapKind::Bo3);
    EXPECT_EQ(map_kind_name(ok->meta.kind), "bo3");
    EXPECT_EQ(error_of(codecs::decode_meta_section(with_kinds(20, 0))), "unknown map kind 20");
    EXPECT_EQ(error_of(codecs::decode_meta_section(with_kinds(0, 20))), "unknown map kind 20");
    // The level's kind is tested before the origin is looked at.
    EXPECT_EQ(error_of(codecs::decode_meta_section(with_kinds(255, 21))), "unknown map kind 255");
}

// ---------------------------------------------------------------------------
// Entities

TEST(SchemaEntities, RoundTripKeepsOrderTextsAndDuplicates) {
    const std::vector<Entity> list = {
        {"worldspawn", {{"message", "Le \"Château\" {braces} \\ ü"}, {"message", "again"}}},
        {"", {}},
        {"info_player_deathmatch", {{"origin", "0 0 24"}, {"classname", "not the class"}}},
        {"info_player_deathmatch", {{"origin", "0 0 24"}, {"classname", "not the class"}}},
        {"light", {{"", ""}}},
    };
    const Bytes b = codecs::encode_entities_section(list);
    auto back = codecs::decode_entities_section(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, list);
    EXPECT_EQ(codecs::encode_entities_section(*back), b);
}

TEST(SchemaEntities, EmptyListsAndMissingItems) {
    const Bytes b = codecs::encode_entities_section({});
    ASSERT_NE(root<fb::Entities>(b)->items(), nullptr);
    EXPECT_EQ(root<fb::Entities>(b)->items()->size(), 0u);
    auto back = codecs::decode_entities_section(b);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());

    flatbuffers::FlatBufferBuilder e;
    e.Finish(fb::CreateEntities(e));
    auto none = codecs::decode_entities_section(finished(e));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(SchemaEntities, BadStringsFailVerification) {
    const std::vector<Entity> list = {{"light", {{"origin", "abc"}}}};
    Bytes b = codecs::encode_entities_section(list);
    const auto* kv = root<fb::Entities>(b)->items()->Get(0)->keys()->Get(0);
    const std::size_t at =
        static_cast<std::size_t>(reinterpret_cast<const std::byte*>(kv->value()->c_str()) - b.data());
    b[at + 3] = std::byte{'!'};
    auto r = codecs::decode_entities_section(b);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(
        fmt::format("String in range [{}, {}) is missing its null terminator.\n"
                    "\twhile verifying table field `value`",
                    at, at + 3)))
        << r.error().message();
    b[at + 3] = std::byte{0};
    b[at] = std::byte{0xC3};
    r = codecs::decode_entities_section(b);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("Utf8 error for string in ")) << r.error().message();
}

// ---------------------------------------------------------------------------
// Variants

Variant var(std::string name, std::optional<std::uint32_t> group = std::nullopt) {
    Variant v;
    v.name = std::move(name);
    v.group = group;
    return v;
}

VariantGroup grp(std::string name, std::optional<std::uint32_t> def = std::nullopt) {
    VariantGroup g;
    g.name = std::move(name);
    g.default_variant = def;
    return g;
}

TEST(SchemaVariants, CheckRulesInOrder) {
    struct Case {
        const char* what;
        Variants v;
        std::string want;
    };
    Variants many;
    for (int i = 0; i < 33; ++i) many.variants.push_back(var("v" + std::to_string(i)));
    Variants exactly32 = many;
    exactly32.variants.pop_back();
    const Case cases[] = {
        {"empty", {}, ""},
        {"32 variants", exactly32, ""},
        {"33 variants", many, "a level names 33 variants, over the 32 a mask holds"},
        {"case differs", {{var("Day"), var("day")}, {}}, ""},
        {"empty name first", {{var(""), var("")}, {}}, "variant 0 has no name"},
        {"same name", {{var("day"), var("night"), var("day")}, {}}, "two variants are called day"},
        {"group past the end", {{var("day", 1)}, {grp("time")}},
         "variant day is in a group the level does not have"},
        {"group without members or default", {{var("day")}, {grp(""), grp("")}}, ""},
        {"default of its own", {{var("day", 0), var("night", 0)}, {grp("time", 1)}}, ""},
        {"default of another group", {{var("day", 0), var("rain", 1)}, {grp("time", 1), grp("weather")}},
         "group time defaults to a variant that is not one of its own"},
        {"default in no group", {{var("day")}, {grp("time", 0)}},
         "group time defaults to a variant that is not one of its own"},
        {"default past the end", {{var("day", 0)}, {grp("time", 5)}},
         "group time defaults to a variant that is not one of its own"},
    };
    for (const Case& c : cases) {
        auto r = codecs::check_variants(c.v);
        EXPECT_EQ(r ? std::string() : r.error().message(), c.want) << c.what;
    }
}

TEST(SchemaVariants, RoundTripAndPresence) {
    Variants v;
    v.variants = {var("day", 0), var("night"), var("storm", 1)};
    v.variants[0].label = "Day time";
    v.variants[0].modes = {"ffa", "tdm"};
    v.variants[1].lighting = true;
    v.groups = {grp("time", 0), grp("weather")};
    v.groups[1].label = "Weather";
    const Bytes b = codecs::encode_variants_section(v);
    auto back = codecs::decode_variants_section(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, v);
    EXPECT_EQ(codecs::encode_variants_section(*back), b);

    const auto* t = root<fb::Variants>(b);
    const auto* night = t->variants()->Get(1);
    EXPECT_FALSE(has(night, fb::Variant::VT_LABEL));
    EXPECT_FALSE(has(night, fb::Variant::VT_MODES));
    EXPECT_FALSE(has(night, fb::Variant::VT_GROUP));
    EXPECT_TRUE(has(t->variants()->Get(0), fb::Variant::VT_GROUP));  // group 0 is stored
    EXPECT_FALSE(has(t->variants()->Get(0), fb::Variant::VT_LIGHTING));
    EXPECT_EQ(back->variants[0].group, std::optional<std::uint32_t>(0));
    EXPECT_EQ(back->variants[1].group, std::nullopt);

    // No variants and no groups: both vectors stored, empty.
    const Bytes e = codecs::encode_variants_section({});
    ASSERT_NE(root<fb::Variants>(e)->variants(), nullptr);
    ASSERT_NE(root<fb::Variants>(e)->groups(), nullptr);
    auto eb = codecs::decode_variants_section(e);
    ASSERT_TRUE(eb);
    EXPECT_EQ(*eb, Variants{});
    flatbuffers::FlatBufferBuilder nb;
    nb.Finish(fb::CreateVariants(nb));
    auto none = codecs::decode_variants_section(finished(nb));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, Variants{});
}

TEST(SchemaVariants, LightingByteTwoReadsTrue) {
    flatbuffers::FlatBufferBuilder b;
    auto name = b.CreateString("day");
    fb::VariantBuilder vb(b);
    vb.add_name(name);
    vb.fbb_.AddElement<std::uint8_t>(fb::Variant::VT_LIGHTING, 2, 0);
    auto v = vb.Finish();
    auto vs = b.CreateVector(std::vector{v});
    b.Finish(fb::CreateVariants(b, vs));
    auto back = codecs::decode_variants_section(finished(b));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->variants[0].lighting);
    const Bytes again = codecs::encode_variants_section(*back);
    const auto* t = root<fb::Variants>(again)->variants()->Get(0);
    EXPECT_EQ(flatbuffers::ReadScalar<std::uint8_t>(
                  reinterpret_cast<const flatbuffers::Table*>(t)->GetAddressOf(fb::Variant::VT_LIGHTING)),
              1);
}

TEST(SchemaVariants, NameLengthsAndTheCheckRun) {
    auto one = [](Variants v) { return error_of(codecs::decode_variants_section(codecs::encode_variants_section(v))); };
    EXPECT_EQ(one({{var(std::string(64, 'a'))}, {}}), "ok");
    EXPECT_EQ(one({{var(std::string(65, 'a'))}, {}}), "a variant name of 65 bytes");
    std::string two_byte;
    for (int i = 0; i < 33; ++i) two_byte += "\xC3\xA9";
    EXPECT_EQ(one({{var(two_byte)}, {}}), "a variant name of 66 bytes");
    EXPECT_EQ(one({{var("day")}, {grp(std::string(65, 'g'))}}), "a variant group name of 65 bytes");
    // Every variant is read before any group: the variant's long name wins.
    EXPECT_EQ(one({{var(std::string(70, 'a'))}, {grp(std::string(65, 'g'))}}),
              "a variant name of 70 bytes");
    // A variant stored without a name is refused by the rules.
    EXPECT_EQ(one({{var("")}, {}}), "variant 0 has no name");
    EXPECT_EQ(one({{var("a"), var("a")}, {}}), "two variants are called a");
}

// ---------------------------------------------------------------------------
// Cameras

BakedCamera cam(std::string name) {
    BakedCamera c;
    c.name = std::move(name);
    c.purpose = CameraPurpose::Thumbnail;
    c.pos = {1, 2, 3};
    c.yaw = 90;
    c.pitch = -10;
    c.roll = 0.5f;
    c.fov_x = 90;
    return c;
}

TEST(SchemaCameras, RoundTrip) {
    std::vector<BakedCamera> list = {cam("spawn"), BakedCamera{}, cam("menu")};
    list[2].purpose = CameraPurpose::Menu;
    const Bytes b = codecs::encode_cameras_section(list);
    auto back = codecs::decode_cameras_section(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, list);
    EXPECT_EQ(codecs::encode_cameras_section(*back), b);

    // A camera at every default is stored with only its name and position.
    const auto* t = root<fb::Cameras>(b)->cameras()->Get(1);
    EXPECT_TRUE(has(t, fb::BakedCamera::VT_NAME));
    EXPECT_TRUE(has(t, fb::BakedCamera::VT_POS));
    for (auto slot : {fb::BakedCamera::VT_PURPOSE, fb::BakedCamera::VT_YAW, fb::BakedCamera::VT_PITCH,
                      fb::BakedCamera::VT_ROLL, fb::BakedCamera::VT_FOV_X}) {
        EXPECT_FALSE(has(t, slot));
    }

    // No cameras field and an empty vector both decode to no cameras.
    auto empty = codecs::decode_cameras_section(codecs::encode_cameras_section({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    flatbuffers::FlatBufferBuilder nb;
    nb.Finish(fb::CreateCameras(nb));
    auto none = codecs::decode_cameras_section(finished(nb));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(SchemaCameras, Refusals) {
    auto one = [](std::vector<BakedCamera> list) {
        return error_of(codecs::decode_cameras_section(codecs::encode_cameras_section(list)));
    };
    EXPECT_EQ(one({cam(std::string(256, 'c'))}), "ok");
    EXPECT_EQ(one({cam(std::string(257, 'c'))}), "a camera name of 257 bytes");
    std::string wide;
    for (int i = 0; i < 86; ++i) wide += "\xE2\x82\xAC";  // three bytes each
    EXPECT_EQ(one({cam(wide)}), "a camera name of 258 bytes");

    BakedCamera both = cam(std::string(300, 'c'));
    both.fov_x = kNaN;
    EXPECT_EQ(one({both}), "a camera name of 300 bytes");

    BakedCamera quoted = cam("say \"cheese\"\\\n");
    quoted.yaw = kInf;
    EXPECT_EQ(one({quoted}), "camera \"say \\\"cheese\\\"\\\\\\n\" has a non-finite value");

    for (int member = 0; member < 7; ++member) {
        BakedCamera c = cam("x");
        float* f[] = {&c.pos.x, &c.pos.y, &c.pos.z, &c.yaw, &c.pitch, &c.roll, &c.fov_x};
        *f[member] = member % 2 ? -kInf : kNaN;
        EXPECT_EQ(one({c}), "camera \"x\" has a non-finite value") << member;
    }
    // The fourth camera's fault fails the whole section.
    EXPECT_EQ(one({cam("a"), cam("b"), cam("c"), [] {
                       BakedCamera d = cam("d");
                       d.pitch = kNaN;
                       return d;
                   }()}),
              "camera \"d\" has a non-finite value");
}

TEST(SchemaCameras, PurposeAndNegativeZero) {
    flatbuffers::FlatBufferBuilder b;
    auto name = b.CreateString("odd");
    const fb::Vec3 pos(0, 0, 0);
    auto c = fb::CreateBakedCamera(b, name, 7, &pos, -0.0f);
    auto v = b.CreateVector(std::vector{c});
    b.Finish(fb::CreateCameras(b, v));
    auto back = codecs::decode_cameras_section(finished(b));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].purpose, CameraPurpose::Other);
    EXPECT_EQ(camera_purpose_name((*back)[0].purpose), "other");
    const Bytes again = codecs::encode_cameras_section(*back);
    EXPECT_FALSE(has(root<fb::Cameras>(again)->cameras()->Get(0), fb::BakedCamera::VT_PURPOSE));

    BakedCamera z = cam("z");
    z.yaw = -0.0f;
    const Bytes zb = codecs::encode_cameras_section(std::vector{z});
    EXPECT_FALSE(has(root<fb::Cameras>(zb)->cameras()->Get(0), fb::BakedCamera::VT_YAW));
    auto zback = codecs::decode_cameras_section(zb);
    ASSERT_TRUE(zback);
    EXPECT_FALSE(std::signbit((*zback)[0].yaw));
}

// ---------------------------------------------------------------------------
// Sites

Site site(std::string name, Vec3 lo = {0, 0, 0}, Vec3 hi = {1, 1, 1}) {
    Site s;
    s.name = std::move(name);
    s.kind = SiteKind::Bombsite;
    s.lo = lo;
    s.hi = hi;
    return s;
}

TEST(SchemaSites, RoundTripAndPresence) {
    std::vector<Site> list = {site("A"), site("B"), site("point", {5, 5, 5}, {5, 5, 5})};
    list[0].team = "";
    list[0].gametypes = 0;
    list[0].variants = 3;
    list[1].team = "CT";
    list[1].variants_not = 0;
    list[2].kind = SiteKind::Place;
    const Bytes b = codecs::encode_sites_section(list);
    auto back = codecs::decode_sites_section(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, list);
    EXPECT_EQ(codecs::encode_sites_section(*back), b);
    ASSERT_TRUE((*back)[0].team);
    EXPECT_EQ(*(*back)[0].team, "");
    EXPECT_EQ((*back)[0].gametypes, std::optional<std::uint32_t>(0));
    EXPECT_EQ((*back)[2].team, std::nullopt);
    EXPECT_FALSE(has(root<fb::Sites>(b)->sites()->Get(2), fb::Site::VT_TEAM));
    EXPECT_FALSE(has(root<fb::Sites>(b)->sites()->Get(2), fb::Site::VT_GAMETYPES));

    // A site stored without lo and hi is the zero box; kind 9 reads as other.
    flatbuffers::FlatBufferBuilder nb;
    auto name = nb.CreateString("bare");
    auto s = fb::CreateSite(nb, name, 9);
    auto v = nb.CreateVector(std::vector{s});
    nb.Finish(fb::CreateSites(nb, v));
    auto bare = codecs::decode_sites_section(finished(nb));
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ((*bare)[0].lo, Vec3{});
    EXPECT_EQ((*bare)[0].hi, Vec3{});
    EXPECT_EQ((*bare)[0].kind, SiteKind::Other);
    EXPECT_EQ(site_kind_name((*bare)[0].kind), "other");
    EXPECT_FALSE(has(root<fb::Sites>(codecs::encode_sites_section(*bare))->sites()->Get(0),
                     fb::Site::VT_KIND));

    flatbuffers::FlatBufferBuilder eb;
    eb.Finish(fb::CreateSites(eb));
    auto none = codecs::decode_sites_section(finished(eb));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(SchemaSites, Refusals) {
    auto one = [](std::vector<Site> list) {
        return error_of(codecs::decode_sites_section(codecs::encode_sites_section(list)));
    };
    EXPECT_EQ(one({site(std::string(64, 's'))}), "ok");
    EXPECT_EQ(one({site(std::string(65, 's'))}), "a site name of 65 bytes");
    EXPECT_EQ(one({site("flat", {0, 0, 2}, {4, 4, 2})}), "ok");
    EXPECT_EQ(one({site("A", {0, 0, 2}, {1, 1, 1})}), "site \"A\" has its bounds crossed");
    EXPECT_EQ(one({site("A", {2, 0, 0}, {1, 1, 1})}), "site \"A\" has its bounds crossed");
    EXPECT_EQ(one({site("nan", {0, 0, 0}, {kNaN, -1, -1})}), "site \"nan\" has a non-finite bound");
    EXPECT_EQ(one({site("inf", {-kInf, 0, 0}, {1, 1, 1})}), "site \"inf\" has a non-finite bound");
    EXPECT_EQ(one({site("ok"), site("B\"", {1, 1, 1}, {0, 0, 0})}),
              "site \"B\\\"\" has its bounds crossed");
}

// ---------------------------------------------------------------------------
// Acoustics

Acoustics graph() {
    Acoustics a;
    a.probes = {{{0, 0, 0}, 0, 0, 255, 45}, {{64, 0, 0}, 3, 1, 10, 3}};
    a.edges = {{1, 2.0f, std::nullopt, false}, {1, 2.5f, 7, true}, {0, 1.0f, 0, false},
               {0, 2.0f, std::nullopt, true}, {1, 0.5f, std::nullopt, false}};
    a.rooms = {{2.6f, 0.35f, 12.5f, 0.9f, false}, {0.35f, 0.85f, 3.0f, 0.2f, true}};
    return a;
}

TEST(SchemaAcoustics, RoundTrip) {
    const Acoustics a = graph();
    const Bytes b = codecs::encode_acoustics_section(a);
    auto back = codecs::decode_acoustics_section(b);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, a);
    EXPECT_EQ(codecs::encode_acoustics_section(*back), b);

    const Bytes e = codecs::encode_acoustics_section({});
    const auto* t = root<fb::Acoustics>(e);
    ASSERT_TRUE(t->probes() && t->edges() && t->rooms());
    auto eb = codecs::decode_acoustics_section(e);
    ASSERT_TRUE(eb);
    EXPECT_EQ(*eb, Acoustics{});
    flatbuffers::FlatBufferBuilder nb;
    nb.Finish(fb::CreateAcoustics(nb));
    auto none = codecs::decode_acoustics_section(finished(nb));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, Acoustics{});
}

TEST(SchemaAcoustics, StoredLayoutAndFlags) {
    Acoustics a;
    a.probes = {{{1, 2, 3}, 0, 0, 0, 0}};
    a.edges = {{0, 1.0f, 65535, true}};  // team 65535 is written as none
    const Bytes b = codecs::encode_acoustics_section(a);
    const auto* edges = root<fb::Acoustics>(b)->edges();
    ASSERT_EQ(edges->size(), 1u);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(edges->Get(0));
    EXPECT_EQ(raw[8], 0xFF);
    EXPECT_EQ(raw[9], 0xFF);
    EXPECT_EQ(raw[10], 1);
    EXPECT_EQ(raw[11], 0);
    auto back = codecs::decode_acoustics_section(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->edges[0].door, std::nullopt);

    // Flag bytes of 2 read as true and are written back as 1; padding is ignored.
    Bytes patched = codecs::encode_acoustics_section(graph());
    auto* rooms = const_cast<std::uint8_t*>(
        reinterpret_cast<const std::uint8_t*>(root<fb::Acoustics>(patched)->rooms()->Get(0)));
    rooms[16] = 2;
    rooms[17] = rooms[18] = rooms[19] = 0xAB;
    auto* e0 = const_cast<std::uint8_t*>(
        reinterpret_cast<const std::uint8_t*>(root<fb::Acoustics>(patched)->edges()->Get(0)));
    e0[10] = 2;
    e0[11] = 0x5A;
    auto pb = codecs::decode_acoustics_section(patched);
    ASSERT_TRUE(pb);
    EXPECT_TRUE(pb->rooms[0].open);
    EXPECT_TRUE(pb->edges[0].obstructed);
    Acoustics want = graph();
    want.rooms[0].open = true;
    want.edges[0].obstructed = true;
    EXPECT_EQ(codecs::encode_acoustics_section(*pb), codecs::encode_acoustics_section(want));
}

TEST(SchemaAcoustics, FloatsAreCarriedBitForBit) {
    Acoustics a;
    a.probes = {{{kNaN, -0.0f, kInf}, 0, 0, 0, 0}};
    a.edges = {{0, -kInf, std::nullopt, false}};
    a.rooms = {{kNaN, -0.0f, 1e-45f, -kInf, false}};
    const Bytes b = codecs::encode_acoustics_section(a);
    auto back = codecs::decode_acoustics_section(b);
    ASSERT_TRUE(back);
    auto bits = [](float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    EXPECT_EQ(bits(back->probes[0].pos.x), bits(kNaN));
    EXPECT_EQ(bits(back->probes[0].pos.y), bits(-0.0f));
    EXPECT_EQ(bits(back->edges[0].length), bits(-kInf));
    EXPECT_EQ(bits(back->rooms[0].decay), bits(kNaN));
    EXPECT_EQ(bits(back->rooms[0].damping), bits(-0.0f));
    EXPECT_EQ(bits(back->rooms[0].distance), bits(1e-45f));
    EXPECT_EQ(codecs::encode_acoustics_section(*back), b);
}

TEST(SchemaAcoustics, Refusals) {
    struct Case {
        const char* what;
        std::function<void(Acoustics&)> change;
        std::string want;
    };
    const Case cases[] = {
        {"sound", [](Acoustics&) {}, "ok"},
        {"probe at the end of the edges", [](Acoustics& a) { a.probes[1].first_edge = 5; }, "ok"},
        {"probe past the edges", [](Acoustics& a) { a.probes[1].first_edge = 6; },
         "acoustic probe 1 starts past the end of the edge list"},
        {"same first edge", [](Acoustics& a) { a.probes[0].first_edge = 3; }, "ok"},
        {"first edge going back",
         [](Acoustics& a) {
             a.probes[0].first_edge = 3;
             a.probes[1].first_edge = 2;
         },
         "acoustic probe 1 starts before the probe before it"},
        {"first probe not at 0", [](Acoustics& a) { a.probes[0].first_edge = 1; }, "ok"},
        {"room past the rooms", [](Acoustics& a) { a.probes[0].room = 2; },
         "acoustic probe 0 names room 2, of 2"},
        {"room 0 without rooms",
         [](Acoustics& a) {
             a.rooms.clear();
             a.probes[1].room = 0;
         },
         "ok"},
        {"room 1 without rooms", [](Acoustics& a) { a.rooms.clear(); },
         "acoustic probe 1 names room 1, of 0"},
        {"edge to the last probe", [](Acoustics& a) { a.edges[4].to = 1; }, "ok"},
        {"edge to the probe count", [](Acoustics& a) { a.edges[4].to = 2; },
         "acoustic edge 4 runs to probe 2, of 2"},
        {"probe checks before edge checks",
         [](Acoustics& a) {
             a.edges[0].to = 9;
             a.probes[1].room = 9;
         },
         "acoustic probe 1 names room 9, of 2"},
    };
    for (const Case& c : cases) {
        Acoustics a = graph();
        c.change(a);
        EXPECT_EQ(error_of(codecs::decode_acoustics_section(codecs::encode_acoustics_section(a))),
                  c.want)
            << c.what;
    }
}

// ---------------------------------------------------------------------------
// Hostile buffers: every decoder, fed truncated and bit-flipped copies of a
// sound buffer, ends in a value or an error, never in a crash; a truncated
// buffer fails once the cut reaches past the trailing padding.

struct Decoder {
    const char* name;
    Bytes sound;
    std::function<bool(std::span<const std::byte>)> decode;  // true when it decodes
};

template <typename F>
std::function<bool(std::span<const std::byte>)> wrap(F f) {
    return [f](std::span<const std::byte> b) { return static_cast<bool>(f(b)); };
}

std::vector<Decoder> decoders() {
    Variants v;
    v.variants = {var("day", 0), var("night", 0)};
    v.variants[0].modes = {"ffa"};
    v.groups = {grp("time", 1)};
    std::vector<Site> sites = {site("A"), site("B")};
    sites[1].team = "T";
    sites[1].gametypes = 5;
    return {
        {"meta", codecs::encode_meta_section("q3dm17", full_meta()), wrap(codecs::decode_meta_section)},
        {"entities",
         codecs::encode_entities_section(
             std::vector<Entity>{{"worldspawn", {{"message", "hi"}}}, {"light", {{"a", "b"}, {"c", "d"}}}}),
         wrap(codecs::decode_entities_section)},
        {"variants", codecs::encode_variants_section(v), wrap(codecs::decode_variants_section)},
        {"cameras", codecs::encode_cameras_section(std::vector{cam("a"), cam("bb")}),
         wrap(codecs::decode_cameras_section)},
        {"sites", codecs::encode_sites_section(sites), wrap(codecs::decode_sites_section)},
        {"acoustics", codecs::encode_acoustics_section(graph()), wrap(codecs::decode_acoustics_section)},
    };
}

TEST(SchemaHostile, TruncatedBuffersFail) {
    for (const Decoder& d : decoders()) {
        ASSERT_TRUE(d.decode(d.sound)) << d.name;
        for (std::size_t n = 0; n < d.sound.size(); ++n) {
            Bytes cut(d.sound.begin(), d.sound.begin() + static_cast<std::ptrdiff_t>(n));
            const bool ok = d.decode(cut);
            // Up to three bytes of alignment padding may end a buffer; any
            // deeper cut removes bytes the buffer refers to.
            if (n + 3 < d.sound.size()) {
                EXPECT_FALSE(ok) << d.name << " cut to " << n;
            }
        }
    }
}

TEST(SchemaHostile, BitFlipsNeverCrash) {
    for (const Decoder& d : decoders()) {
        std::size_t failed = 0;
        for (std::size_t bit = 0; bit < d.sound.size() * 8; ++bit) {
            Bytes flipped = d.sound;
            flipped[bit / 8] ^= std::byte(1u << (bit % 8));
            if (!d.decode(flipped)) ++failed;
        }
        // Flips of offsets and lengths are caught; most flips are.
        EXPECT_GT(failed, 0u) << d.name;
    }
}

}  // namespace

namespace {

// Each encoder's size bound holds for records of every shape: empty, many
// short strings (the most padding), long texts.
TEST(SchemaBounds, BoundsCoverTheEncodedSize) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto text = [&](std::uint32_t max) { return std::string(next(max + 1), 'x'); };
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t count = round == 0 ? 0 : next(60);
        const std::uint32_t len = round % 2 ? 5 : 300;

        LevelMeta m;
        m.title = text(len);
        m.generator = text(len);
        if (round % 3) m.origin = MapOrigin{text(len), next(9), MapKind::Q3};
        for (std::uint32_t i = 0; i < count; ++i) m.tags.push_back({text(len), text(len)});
        const std::string name = text(len);
        EXPECT_GE(codecs::meta_section_bound(name, m), codecs::encode_meta_section(name, m).size());

        std::vector<Entity> ents(count);
        for (Entity& e : ents) {
            e.classname = text(len);
            for (std::uint32_t k = next(5); k > 0; --k) e.keys.push_back({text(len), text(len)});
        }
        EXPECT_GE(codecs::entities_section_bound(ents), codecs::encode_entities_section(ents).size());

        Variants v;
        for (std::uint32_t i = 0; i < count; ++i) {
            Variant var;
            var.name = text(len);
            var.label = text(len);
            if (next(2)) var.group = next(4);
            var.lighting = next(2);
            for (std::uint32_t k = next(4); k > 0; --k) var.modes.push_back(text(len));
            v.variants.push_back(var);
            VariantGroup g;
            g.name = text(len);
            if (next(2)) g.default_variant = 0;
            v.groups.push_back(g);
        }
        EXPECT_GE(codecs::variants_section_bound(v), codecs::encode_variants_section(v).size());

        std::vector<BakedCamera> cams(count);
        for (BakedCamera& c : cams) {
            c = cam(text(len));
            if (next(2)) c.fov_x = 0;
        }
        EXPECT_GE(codecs::cameras_section_bound(cams), codecs::encode_cameras_section(cams).size());

        std::vector<Site> sites(count);
        for (Site& s : sites) {
            s = site(text(len));
            if (next(2)) s.team = text(len);
            if (next(2)) s.gametypes = 1;
            if (next(2)) s.variants = 2;
            if (next(2)) s.variants_not = 0;
        }
        EXPECT_GE(codecs::sites_section_bound(sites), codecs::encode_sites_section(sites).size());

        Acoustics a;
        a.probes.resize(count);
        a.edges.resize(next(100));
        a.rooms.resize(next(10));
        EXPECT_GE(codecs::acoustics_section_bound(a), codecs::encode_acoustics_section(a).size());
    }
}

}  // namespace

#include "zemt/schema/codec.hpp"

namespace {

TEST(SchemaHelpers, ClaimedCountsAndQuotedNames) {
    EXPECT_TRUE(schema::check_claimed_count("a geometry section's materials", 25, 100));
    auto r = schema::check_claimed_count("a geometry section's materials", 26, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "a geometry section's materials claims 26 entries in a 100 B section");
    EXPECT_EQ(schema::quoted(""), "\"\"");
    EXPECT_EQ(schema::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(schema::quoted(std::string("t\tn\nr\r\x01\x7f", 8) + std::string(1, '\0')),
              "\"t\\tn\\nr\\r\\u{1}\\u{7f}\\0\"");
    EXPECT_EQ(schema::quoted("Château"), "\"Château\"");
}

}  // namespace
