// The verification engine: fault texts, trails, limits and the per-table
// descriptions of the whole level schema.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "zemt/schema/level_generated.h"
#include "zemt/schema/tables.hpp"
#include "zemt/schema/verify.hpp"

namespace {

using namespace zemt;
using schema::FaultKind;

std::span<const std::byte> span_of(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}

std::vector<std::uint8_t> finished(flatbuffers::FlatBufferBuilder& b) {
    return std::vector<std::uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

std::string verify_text(const std::vector<std::uint8_t>& buf, const schema::TableDesc& root) {
    auto r = schema::verify_buffer(span_of(buf), root);
    return r ? std::string("ok") : r.error().message();
}

std::size_t pos_of(const std::vector<std::uint8_t>& buf, const void* p) {
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - buf.data());
}

// Where field `slot` of a generated table lies in the buffer.
template <typename T>
std::size_t field_at(const std::vector<std::uint8_t>& buf, const T* table, flatbuffers::voffset_t slot) {
    return pos_of(buf, reinterpret_cast<const flatbuffers::Table*>(table)->GetAddressOf(slot));
}

// Hand-made buffers: little-endian writes at fixed positions.
struct Raw {
    std::vector<std::uint8_t> b;
    explicit Raw(std::size_t n) : b(n, 0) {}
    void u16(std::size_t p, std::uint16_t v) { std::memcpy(&b[p], &v, 2); }
    void u32(std::size_t p, std::uint32_t v) { std::memcpy(&b[p], &v, 4); }
    void i32(std::size_t p, std::int32_t v) { std::memcpy(&b[p], &v, 4); }
};

flatbuffers::Offset<fb::Entities> one_entity(flatbuffers::FlatBufferBuilder& b,
                                             const std::string& value) {
    auto cls = b.CreateString("light");
    auto k = b.CreateString("origin");
    auto v = b.CreateString(value);
    auto kv = fb::CreateKeyValue(b, k, v);
    auto keys = b.CreateVector(std::vector{kv});
    auto e = fb::CreateEntity(b, cls, keys);
    return fb::CreateEntities(b, b.CreateVector(std::vector{e}));
}

TEST(SchemaVerify, ShortBufferFailsAtTheRootOffset) {
    for (std::size_t n : {0u, 1u, 3u}) {
        std::vector<std::uint8_t> buf(n, 0);
        EXPECT_EQ(verify_text(buf, schema::kEntities), "Range [0, 4) is out of bounds.\n\n");
    }
}

TEST(SchemaVerify, SoundBuffersPass) {
    flatbuffers::FlatBufferBuilder b;
    b.Finish(one_entity(b, "0 0 0"));
    EXPECT_EQ(verify_text(finished(b), schema::kEntities), "ok");

    // A root with an empty vtable passes every root description.
    flatbuffers::FlatBufferBuilder e;
    e.Finish(fb::CreateSim(e));
    for (const schema::TableDesc* t : schema::kAllTables) {
        EXPECT_EQ(verify_text(finished(e), *t), "ok") << t->name;
    }
}

// A string without its terminator in the entities section: the fault and the
// trail of every field and element that leads to it, innermost first.
TEST(SchemaVerify, MissingTerminatorCarriesTheTrail) {
    flatbuffers::FlatBufferBuilder b;
    b.Finish(one_entity(b, "abc"));
    auto buf = finished(b);
    const auto* root = flatbuffers::GetRoot<fb::Entities>(buf.data());
    const auto* items = root->items();
    const auto* entity = items->Get(0);
    const auto* keys = entity->keys();
    const auto* kv = keys->Get(0);
    const std::size_t str = pos_of(buf, kv->value()->c_str());
    buf[str + 3] = 'x';  // the terminator

    const std::string expected = fmt::format(
        "String in range [{}, {}) is missing its null terminator.\n"
        "\twhile verifying table field `value` at position {}\n"
        "\twhile verifying vector element 0 at position {}\n"
        "\twhile verifying table field `keys` at position {}\n"
        "\twhile verifying vector element 0 at position {}\n"
        "\twhile verifying table field `items` at position {}\n"
        "\n",
        str, str + 3, field_at(buf, kv, fb::KeyValue::VT_VALUE),
        pos_of(buf, keys->Data()), field_at(buf, entity, fb::Entity::VT_KEYS),
        pos_of(buf, items->Data()), field_at(buf, root, fb::Entities::VT_ITEMS));
    EXPECT_EQ(verify_text(buf, schema::kEntities), expected);

    // UTF-8 is checked before the terminator.
    buf[str + 1] = 0xff;
    schema::Fault f;
    ASSERT_FALSE(schema::verify_buffer_fault(span_of(buf), schema::kEntities,
                                             schema::VerifyOptions::for_length(buf.size()), f));
    EXPECT_EQ(f.kind, FaultKind::Utf8Error);
    EXPECT_EQ(f.trace.size(), 5u);
    EXPECT_TRUE(f.text().starts_with(fmt::format(
        "Utf8 error for string in {}..{}: invalid utf-8 sequence of 1 bytes from index 1\n"
        "\twhile verifying table field `value`",
        str, str + 3)))
        << f.text();

    // Options per buffer: a missing terminator may be let through.
    buf[str + 1] = 'b';
    auto opts = schema::VerifyOptions::for_length(buf.size());
    opts.ignore_missing_null_terminator = true;
    EXPECT_TRUE(schema::verify_buffer(span_of(buf), schema::kEntities, opts));
}

TEST(SchemaVerify, Utf8FaultDescriptions) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string want;
    };
    const Case cases[] = {
        {{'a', 'b'}, ""},
        {{0xC3, 0xA9}, ""},                              // é
        {{0xF0, 0x9F, 0x98, 0x80}, ""},                  // 4-byte sequence
        {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
        {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {{0xE2, 0x82, 'x'}, "invalid utf-8 sequence of 2 bytes from index 0"},
        {{'z', 0xF0, 0x9F, 0x98, 'x'}, "invalid utf-8 sequence of 3 bytes from index 1"},
        {{0xF5, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
        {{'a', 'b', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 2"},
        {{0xC3}, "incomplete utf-8 byte sequence from index 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(schema::utf8_fault(c.bytes), c.want);
}

// A MapOrigin root laid out by hand with the u64 `hash` at a chosen position.
std::vector<std::uint8_t> origin_with_hash_at(std::size_t hash_offset) {
    Raw r(40);
    r.u32(0, 12);        // root table at 12
    r.u16(4, 8);         // vtable at 4: 8 bytes
    r.u16(6, 20);        // table size
    r.u16(8, 0);         // name absent
    r.u16(10, static_cast<std::uint16_t>(hash_offset));
    r.i32(12, 12 - 4);   // table -> vtable
    return r.b;
}

TEST(SchemaVerify, MisalignedU64NamesTypeAndPosition) {
    // 12 + 4 = 16 is a multiple of 8; 12 + 8 = 20 is not.
    EXPECT_EQ(verify_text(origin_with_hash_at(4), schema::kMapOrigin), "ok");
    auto buf = origin_with_hash_at(8);
    EXPECT_EQ(verify_text(buf, schema::kMapOrigin),
              "Type `u64` at position 20 is unaligned.\n"
              "\twhile verifying table field `hash` at position 20\n\n");
    // The same bytes seen as a camera: slot 6 is `purpose` (one byte) and
    // passes anywhere inside the buffer.
    EXPECT_EQ(verify_text(buf, schema::kBakedCamera), "ok");
}

TEST(SchemaVerify, StructsAtOddPositionsPassWhenInside) {
    // A BakedCamera whose `pos` (slot 8) sits at odd position 17.
    Raw c(48);
    c.u32(0, 16);        // table at 16
    c.u16(4, 10);        // vtable at 4, 10 bytes: slots 4, 6, 8
    c.u16(6, 24);
    c.u16(8, 0);
    c.u16(10, 0);
    c.u16(12, 1);        // pos at 16 + 1 = 17
    c.i32(16, 16 - 4);
    EXPECT_EQ(verify_text(c.b, schema::kBakedCamera), "ok");
    // Run the struct past the end of the buffer.
    c.u16(12, static_cast<std::uint16_t>(48 - 16 - 6));  // 12 bytes from 42 run to 54
    EXPECT_EQ(verify_text(c.b, schema::kBakedCamera),
              "Range [42, 54) is out of bounds.\n"
              "\twhile verifying table field `pos` at position 42\n\n");
    // The same position seen as a u32 (slot 8 of a Batch) is refused.
    c.u16(12, 1);
    EXPECT_EQ(verify_text(c.b, schema::kBatch),
              "Type `u32` at position 17 is unaligned.\n"
              "\twhile verifying table field `index_count` at position 17\n\n");
}

TEST(SchemaVerify, UnionsPairTheirTwoFields) {
    // kind_type without kind.
    {
        flatbuffers::FlatBufferBuilder b;
        fb::DoorBuilder d(b);
        d.add_kind_type(fb::DoorKind::Slide);
        b.Finish(d.Finish());
        EXPECT_EQ(verify_text(finished(b), schema::kDoor),
                  "Exactly one of union discriminant (`kind_type`) and value (`kind`) are "
                  "present.\n\n");
    }
    // Both absent: no union.
    {
        flatbuffers::FlatBufferBuilder b;
        b.Finish(fb::CreateDoor(b, 3));
        EXPECT_EQ(verify_text(finished(b), schema::kDoor), "ok");
    }
    // A variant number the schema does not define passes, whatever the value.
    {
        flatbuffers::FlatBufferBuilder b;
        auto hull = fb::CreateHull(b);
        fb::ColliderBuilder c(b);
        c.add_shape(hull.Union());
        c.add_shape_type(static_cast<fb::ColliderShape>(7));
        b.Finish(c.Finish());
        auto buf = finished(b);
        EXPECT_EQ(verify_text(buf, schema::kCollider), "ok");
    }
    // A fault inside a variant's table names the variant.
    {
        flatbuffers::FlatBufferBuilder b;
        auto slide = fb::CreateSlide(b, nullptr, 2.0f);
        auto door = fb::CreateDoor(b, 0, fb::DoorKind::Slide, slide.Union());
        auto doors = b.CreateVector(std::vector{door});
        fb::SimBuilder s(b);
        s.add_doors(doors);
        b.Finish(s.Finish());
        auto buf = finished(b);
        const auto* sim = flatbuffers::GetRoot<fb::Sim>(buf.data());
        const auto* d = sim->doors()->Get(0);
        const auto* sl = d->kind_as_Slide();
        const std::size_t dist = field_at(buf, sl, fb::Slide::VT_DISTANCE);
        // Move the distance's vtable entry by one byte: misaligned f32.
        const std::size_t vt = pos_of(buf, sl) -
                               flatbuffers::ReadScalar<std::int32_t>(buf.data() + pos_of(buf, sl));
        std::uint16_t off = flatbuffers::ReadScalar<std::uint16_t>(buf.data() + vt + 6);
        off = static_cast<std::uint16_t>(off + 1);
        std::memcpy(buf.data() + vt + 6, &off, 2);
        const std::size_t kind = field_at(buf, d, fb::Door::VT_KIND);
        EXPECT_EQ(verify_text(buf, schema::kSim),
                  fmt::format("Type `f32` at position {} is unaligned.\n"
                              "\twhile verifying table field `distance` at position {}\n"
                              "\t while verifying union variant `DoorKind::Slide` at position {}\n"
                              "\twhile verifying table field `kind` at position {}\n"
                              "\twhile verifying vector element 0 at position {}\n"
                              "\twhile verifying table field `doors` at position {}\n\n",
                              dist + 1, dist + 1, kind, kind, pos_of(buf, sim->doors()->Data()),
                              field_at(buf, sim, fb::Sim::VT_DOORS)));
    }
}

TEST(SchemaVerify, VectorsOfStructsNeedTheirElementsInside) {
    flatbuffers::FlatBufferBuilder b;
    std::vector<fb::TeleportDest> dests(3);
    auto v = b.CreateVectorOfStructs(dests);
    fb::SimBuilder s(b);
    s.add_teleport_dests(v);
    b.Finish(s.Finish());
    auto buf = finished(b);
    EXPECT_EQ(verify_text(buf, schema::kSim), "ok");
    const auto* sim = flatbuffers::GetRoot<fb::Sim>(buf.data());
    const std::size_t len_word = pos_of(buf, sim->teleport_dests()) ;
    const std::uint32_t huge = 1000;
    std::memcpy(buf.data() + len_word, &huge, 4);
    EXPECT_EQ(verify_text(buf, schema::kSim),
              fmt::format("Range [{}, {}) is out of bounds.\n"
                          "\twhile verifying table field `teleport_dests` at position {}\n\n",
                          len_word + 4, len_word + 4 + 16000,
                          field_at(buf, sim, fb::Sim::VT_TELEPORT_DESTS)));
}

TEST(SchemaVerify, SignedOffsetOutOfBounds) {
    Raw r(16);
    r.u32(0, 8);
    r.i32(8, -100);  // vtable past the end
    EXPECT_EQ(verify_text(r.b, schema::kEntities),
              "Signed offset at position 8 has value -100 which points out of bounds.\n\n");
    r.i32(8, 9);  // before the start
    EXPECT_EQ(verify_text(r.b, schema::kEntities),
              "Signed offset at position 8 has value 9 which points out of bounds.\n\n");
}

TEST(SchemaVerify, LimitsFollowTheBufferLength) {
    auto small = schema::VerifyOptions::for_length(100);
    EXPECT_EQ(small.max_tables, 1049u);
    EXPECT_EQ(small.max_apparent_size, 65536u);
    EXPECT_EQ(small.max_depth, 64u);
    EXPECT_FALSE(small.ignore_missing_null_terminator);
    auto big = schema::VerifyOptions::for_length(1 << 20);
    EXPECT_EQ(big.max_tables, 263168u);
    EXPECT_EQ(big.max_apparent_size, 2u << 20);
}

TEST(SchemaVerify, SharedSubObjectsCountOncePerReference) {
    // 1000 strings that all lead to one 200-byte string: the apparent size
    // passes its limit long before the last element.
    {
        flatbuffers::FlatBufferBuilder b;
        auto s = b.CreateString(std::string(200, 'm'));
        std::vector<flatbuffers::Offset<flatbuffers::String>> many(1000, s);
        auto modes = b.CreateVector(many);
        fb::VariantBuilder vb(b);
        vb.add_modes(modes);
        b.Finish(vb.Finish());
        auto buf = finished(b);
        ASSERT_LT(buf.size(), 5000u);
        EXPECT_EQ(verify_text(buf, schema::kVariant), "Apparent size too large.\n");
    }
    // 60 entities that share one entity, whose 60 keys share one pair: 3,661
    // table visits in a buffer of about 600 bytes.
    {
        flatbuffers::FlatBufferBuilder b;
        auto kv = fb::CreateKeyValue(b);
        auto keys = b.CreateVector(std::vector(60, kv));
        auto e = fb::CreateEntity(b, 0, keys);
        auto items = b.CreateVector(std::vector(60, e));
        b.Finish(fb::CreateEntities(b, items));
        auto buf = finished(b);
        EXPECT_EQ(verify_text(buf, schema::kEntities), "Too many tables.\n");
    }
}

// A description that nests without end, for the depth limit.
extern const schema::TableDesc kNode;
constexpr schema::FieldDesc kNodeFields[] = {schema::table_field("next", 4, kNode)};
const schema::TableDesc kNode{"Node", kNodeFields};

std::vector<std::uint8_t> chain(int depth) {
    flatbuffers::FlatBufferBuilder b;
    flatbuffers::Offset<void> child;
    for (int i = 0; i < depth; ++i) {
        const auto start = b.StartTable();
        if (i > 0) b.AddOffset(4, child);
        child = flatbuffers::Offset<void>(b.EndTable(start));
    }
    b.Finish(child);
    return finished(b);
}

TEST(SchemaVerify, DepthLimit) {
    EXPECT_EQ(verify_text(chain(64), kNode), "ok");
    EXPECT_EQ(verify_text(chain(65), kNode), "Nested table depth limit reached.\n");
}

TEST(SchemaVerify, LongerVtablesAreIgnoredShortOnesReadAsAbsent) {
    // A KeyValue root whose vtable has slots past the description's.
    flatbuffers::FlatBufferBuilder b;
    const auto start = b.StartTable();
    b.AddElement<std::uint32_t>(40, 7, 0);
    b.Finish(flatbuffers::Offset<void>(b.EndTable(start)));
    EXPECT_EQ(verify_text(finished(b), schema::kKeyValue), "ok");
    EXPECT_EQ(verify_text(finished(b), schema::kBatch), "ok");
}

// ---------------------------------------------------------------------------
// The descriptions against the schema file itself: every table, every field,
// in id order, with its slot and kind.

struct FbsField {
    std::string name;
    std::string type;
};

struct Fbs {
    std::map<std::string, std::vector<FbsField>> tables;
    std::set<std::string> structs;
    std::set<std::string> unions;
};

Fbs parse_fbs(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = std::regex_replace(ss.str(), std::regex("//[^\n]*"), "");
    Fbs out;
    std::regex block(R"((table|struct|union)\s+(\w+)\s*\{([^}]*)\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block);
         it != std::sregex_iterator(); ++it) {
        const std::string what = (*it)[1], name = (*it)[2], body = (*it)[3];
        if (what == "struct") out.structs.insert(name);
        if (what == "union") out.unions.insert(name);
        if (what != "table") continue;
        auto& fields = out.tables[name];
        std::regex field(R"((\w+)\s*:\s*([\[\]\w:]+)[^;]*;)");
        for (auto f = std::sregex_iterator(body.begin(), body.end(), field);
             f != std::sregex_iterator(); ++f) {
            fields.push_back({(*f)[1], (*f)[2]});
        }
    }
    return out;
}

std::map<std::string, std::uint32_t> struct_sizes() {
    return {
        {"Vec2", sizeof(fb::Vec2)},         {"Vec3", sizeof(fb::Vec3)},
        {"Quat", sizeof(fb::Quat)},         {"Aabb", sizeof(fb::Aabb)},
        {"Plane", sizeof(fb::Plane)},       {"BlobRef", sizeof(fb::BlobRef)},
        {"Rect", sizeof(fb::Rect)},         {"MaterialKind", sizeof(fb::MaterialKind)},
        {"MaterialFactors", sizeof(fb::MaterialFactors)}, {"Vertex", sizeof(fb::Vertex)},
        {"Sun", sizeof(fb::Sun)},           {"Light", sizeof(fb::Light)},
        {"GridDims", sizeof(fb::GridDims)}, {"TeleportDest", sizeof(fb::TeleportDest)},
        {"PathPoint", sizeof(fb::PathPoint)}, {"UseTarget", sizeof(fb::UseTarget)},
        {"AcousticProbe", sizeof(fb::AcousticProbe)}, {"AcousticEdge", sizeof(fb::AcousticEdge)},
        {"AcousticRoom", sizeof(fb::AcousticRoom)},
    };
}

TEST(SchemaVerify, StructSizesAreTheFormatsOwn) {
    const std::map<std::string, std::uint32_t> want = {
        {"Vec2", 8}, {"Vec3", 12}, {"Quat", 16}, {"Aabb", 24}, {"Plane", 16}, {"BlobRef", 24},
        {"Rect", 16}, {"MaterialKind", 9}, {"MaterialFactors", 48}, {"Vertex", 52}, {"Sun", 28},
        {"Light", 52}, {"GridDims", 12}, {"TeleportDest", 16}, {"PathPoint", 20},
        {"UseTarget", 8}, {"AcousticProbe", 20}, {"AcousticEdge", 12}, {"AcousticRoom", 20},
    };
    EXPECT_EQ(struct_sizes(), want);
    EXPECT_EQ(alignof(fb::BlobRef), 8u);
    EXPECT_EQ(alignof(fb::MaterialKind), 1u);
}

TEST(SchemaVerify, DescriptionsMatchTheSchemaFile) {
    const Fbs fbs = parse_fbs(std::string(ZEMT_SOURCE_DIR) + "/zemt/schema/level.fbs");
    ASSERT_EQ(fbs.tables.size(), 81u);
    const auto sizes = struct_sizes();
    EXPECT_EQ(sizes.size(), fbs.structs.size());
    std::map<std::string, const schema::TableDesc*> descs;
    for (const schema::TableDesc* t : schema::kAllTables) descs[std::string(t->name)] = t;
    EXPECT_EQ(descs.size(), fbs.tables.size());

    const std::map<std::string, schema::Scalar> scalars = {
        {"ubyte", schema::Scalar::U8},  {"bool", schema::Scalar::U8},
        {"ushort", schema::Scalar::U16}, {"uint", schema::Scalar::U32},
        {"int", schema::Scalar::I32},   {"float", schema::Scalar::F32},
        {"ulong", schema::Scalar::U64},
    };
    for (const auto& [name, fields] : fbs.tables) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(descs.count(name));
        const schema::TableDesc& d = *descs[name];
        std::size_t di = 0;
        std::uint16_t slot = 4;
        for (const FbsField& f : fields) {
            SCOPED_TRACE(f.name);
            ASSERT_LT(di, d.fields.size());
            const schema::FieldDesc& fd = d.fields[di++];
            if (fbs.unions.count(f.type)) {
                EXPECT_EQ(fd.kind, schema::FieldKind::Union);
                EXPECT_EQ(fd.name, f.name + "_type");
                EXPECT_EQ(fd.value_name, f.name);
                EXPECT_EQ(fd.slot, slot);
                slot = static_cast<std::uint16_t>(slot + 4);
                continue;
            }
            EXPECT_EQ(fd.name, f.name);
            EXPECT_EQ(fd.slot, slot);
            slot = static_cast<std::uint16_t>(slot + 2);
            std::string t = f.type;
            const bool vector = t.front() == '[';
            if (vector) t = t.substr(1, t.size() - 2);
            if (scalars.count(t)) {
                EXPECT_EQ(fd.kind, vector ? schema::FieldKind::ScalarVector : schema::FieldKind::Scalar);
                EXPECT_EQ(fd.scalar, scalars.at(t));
            } else if (t == "string") {
                EXPECT_EQ(fd.kind, vector ? schema::FieldKind::StringVector : schema::FieldKind::String);
            } else if (sizes.count(t)) {
                EXPECT_EQ(fd.kind, vector ? schema::FieldKind::StructVector : schema::FieldKind::Struct);
                EXPECT_EQ(fd.size, sizes.at(t));
            } else {
                ASSERT_TRUE(fbs.tables.count(t)) << t;
                EXPECT_EQ(fd.kind, vector ? schema::FieldKind::TableVector : schema::FieldKind::Table);
                ASSERT_NE(fd.table, nullptr);
                EXPECT_EQ(fd.table->name, t);
            }
        }
        EXPECT_EQ(di, d.fields.size());
    }
    // Union variants in declaration order, numbered from 1.
    const std::map<std::string, std::vector<std::string>> unions = {
        {"ColliderShape", {"Planes", "Hull", "Mesh", "Instance"}},
        {"DoorKind", {"Slide", "Swing"}},
        {"TriggerKind", {"Push", "Teleport"}},
        {"HurtKind", {"Kill", "Damage"}},
        {"ProbeShape", {"ProbeBox", "ProbeSphere"}},
        {"LightShape", {"PointLight", "SpotLight"}},
        {"Falloff", {"SmoothFalloff", "SourceQuadratic", "Iw3Falloff"}},
    };
    EXPECT_EQ(unions.size(), fbs.unions.size());
    const std::map<std::string, const schema::UnionDesc*> udescs = {
        {"ColliderShape", &schema::kColliderShape}, {"DoorKind", &schema::kDoorKind},
        {"TriggerKind", &schema::kTriggerKind},     {"HurtKind", &schema::kHurtKind},
        {"ProbeShape", &schema::kProbeShape},       {"LightShape", &schema::kLightShape},
        {"Falloff", &schema::kFalloff},
    };
    for (const auto& [u, variants] : unions) {
        const schema::UnionDesc& d = *udescs.at(u);
        ASSERT_EQ(d.variants.size(), variants.size()) << u;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            EXPECT_EQ(d.variants[i].type, i + 1);
            EXPECT_EQ(d.variants[i].name, u + "::" + variants[i]);
            EXPECT_EQ(d.variants[i].table->name, variants[i]);
        }
    }
}

}  // namespace

namespace {

// Garbage made to look like a buffer (most words small offsets that land
// inside it), against every description: the engine answers, and a buffer it
// accepts is sound enough to be walked again with the same result.
TEST(SchemaVerify, GarbageNeverCrashesTheEngine) {
    std::uint32_t seed = 987654321;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::size_t accepted = 0, rejected = 0;
    for (const schema::TableDesc* t : schema::kAllTables) {
        for (int round = 0; round < 300; ++round) {
            const std::size_t len = 4 + next() % 160;
            std::vector<std::uint8_t> buf(len);
            for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<std::uint8_t>(next());
            for (std::size_t i = 0; i + 4 <= len; i += 4) {
                const std::uint32_t r = next();
                if (r % 3 == 0) continue;
                const std::uint32_t small = r % 2 ? (r >> 8) % static_cast<std::uint32_t>(len)
                                                  : static_cast<std::uint32_t>(-(static_cast<std::int32_t>((r >> 8) % 16)));
                std::memcpy(&buf[i], &small, 4);
            }
            schema::Fault a, b;
            const auto opts = schema::VerifyOptions::for_length(len);
            const bool ok = schema::verify_buffer_fault(span_of(buf), *t, opts, a);
            EXPECT_EQ(schema::verify_buffer_fault(span_of(buf), *t, opts, b), ok);
            EXPECT_EQ(a.text(), b.text());
            ok ? ++accepted : ++rejected;
        }
    }
    EXPECT_GT(rejected, 0u);
    EXPECT_GT(accepted, 0u);
}

}  // namespace
