#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt/symbols/codec.hpp"
#include "zemt/symbols/symbols.hpp"

namespace {

using namespace zemt::symbols;
using Bytes = std::vector<std::byte>;

Symbols full_value() {
    Symbols s;
    s.level = {"q3dm17", 3, 15, 2, 4};
    s.bake = {"zemt 0.1", zemt::MapKind::Q3, "--no-post", 0x1234567890abcdefull, 1700000000};
    s.strings = {"worldspawn", "", "[solid]", "worldspawn"};
    SymbolMaterial m;
    m.name = "textures/base/floor";
    m.shader = "floor";
    m.script = "scripts/base.shader";
    m.albedo = "floor.tga";
    m.normal = "floor_n";
    m.orm = "floor_orm";
    m.emissive = "glow";
    m.albedo_b = "b";
    m.props = "x=1";
    m.surface_parms = 0x8001;
    m.surface_flags = 0x20;
    m.contents_flags = 1;
    m.flags_label = "solid";
    m.baked = 3;
    m.skipped = "deform";
    s.materials.push_back(m);
    SymbolMaterial m2;
    m2.name = "sky";
    m2.baked = 0;
    s.materials.push_back(m2);
    s.materials.push_back(SymbolMaterial{});
    s.sources.push_back(SymbolSource{SourceKind::Brush, 0, 12, 3, 0, 0, 0x20, 1, 0, 2});
    s.sources.push_back(SymbolSource{SourceKind::Synthetic});
    s.colliders = {{0, 0}, {1, 7}, {kNone, 0}};
    s.tri_runs = {{0, 10, 0}, {10, 5, 1}};
    s.report.skipped_faces = {{"b", 1}, {"a", 0}, {"", 2}};
    s.report.skipped_shaders = {{"fog", {"x", "", "y"}}, {"alpha", {}}};
    s.report.dropped_entities = {{"func_rotating", 4}};
    s.report.unresolved = {"models/a.md3", ""};
    s.report.unresolved_models = {"m"};
    s.report.notes = {"n1", "n2"};
    return s;
}

// Whether a table of a buffer carries the field at `slot`.
template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(slot) != 0;
}

Symbols decode_ok(const Bytes& b) {
    auto r = decode_symbols(b);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? *r : Symbols{};
}

TEST(SymbolsCodec, RoundTripsAndEncodesDeterministically) {
    Symbols s = full_value();
    ASSERT_TRUE(validate_symbols(s).has_value());
    auto a = encode_symbols(s);
    auto b = encode_symbols(s);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    Symbols back = decode_ok(*a);
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.identity, 0u);
    // Decoding then encoding again gives the same bytes.
    EXPECT_EQ(*encode_symbols(back), *a);
    EXPECT_LE(a->size(), symbols_size_bound(s));
}

TEST(SymbolsCodec, EmptyValueWritesEveryRootField) {
    auto bytes = encode_symbols(Symbols{});
    ASSERT_TRUE(bytes);
    const auto* root = flatbuffers::GetRoot<fb::Symbols>(bytes->data());
    for (flatbuffers::voffset_t slot = 4; slot <= 18; slot += 2) EXPECT_TRUE(has(root, slot)) << slot;
    for (flatbuffers::voffset_t slot = 4; slot <= 12; slot += 2) {
        EXPECT_FALSE(has(root->level(), slot)) << slot;
        EXPECT_FALSE(has(root->bake(), slot)) << slot;
    }
    EXPECT_EQ(root->strings()->size(), 0u);
    EXPECT_EQ(root->materials()->size(), 0u);
    EXPECT_EQ(root->sources()->size(), 0u);
    EXPECT_EQ(root->colliders()->size(), 0u);
    EXPECT_EQ(root->tri_runs()->size(), 0u);
    const auto* rep = root->report();
    ASSERT_NE(rep, nullptr);
    for (flatbuffers::voffset_t slot = 4; slot <= 14; slot += 2) EXPECT_TRUE(has(rep, slot)) << slot;
    EXPECT_EQ(rep->notes()->size(), 0u);
    EXPECT_EQ(decode_ok(*bytes), Symbols{});
}

TEST(SymbolsCodec, PresenceOfBakedAndCounts) {
    Symbols s;
    s.materials.resize(2);
    s.materials[0].baked = 0;
    s.report.skipped_faces = {{"", 0}};
    auto bytes = encode_symbols(s);
    ASSERT_TRUE(bytes);
    const auto* root = flatbuffers::GetRoot<fb::Symbols>(bytes->data());
    EXPECT_TRUE(has(root->materials()->Get(0), fb::SymbolMaterial::VT_BAKED));
    EXPECT_FALSE(has(root->materials()->Get(1), fb::SymbolMaterial::VT_BAKED));
    const auto* nc = root->report()->skipped_faces()->Get(0);
    EXPECT_FALSE(has(nc, fb::NameCount::VT_COUNT));
    EXPECT_TRUE(has(nc, fb::NameCount::VT_NAME));
    Symbols back = decode_ok(*bytes);
    EXPECT_EQ(back.materials[0].baked, std::optional<std::uint32_t>(0));
    EXPECT_EQ(back.materials[1].baked, std::nullopt);
    EXPECT_EQ(back.report.skipped_faces.at(""), 0u);
}

// Buffers written with the generated builders directly, to store what the
// encoder never writes.
template <typename F>
Bytes build(F fill) {
    flatbuffers::FlatBufferBuilder b;
    auto root = fill(b);
    b.Finish(root);
    return Bytes(reinterpret_cast<const std::byte*>(b.GetBufferPointer()),
                 reinterpret_cast<const std::byte*>(b.GetBufferPointer()) + b.GetSize());
}

TEST(SymbolsCodec, EmptyRootTableDecodesToEmptyValue) {
    auto bytes = build([](flatbuffers::FlatBufferBuilder& b) { return fb::SymbolsBuilder(b).Finish(); });
    EXPECT_EQ(decode_ok(bytes), Symbols{});
}

TEST(SymbolsCodec, MapKindLimit) {
    for (int kind : {19, 20, 255}) {
        auto bytes = build([&](flatbuffers::FlatBufferBuilder& b) {
            auto bake = fb::CreateSymbolsBake(b, 0, static_cast<std::uint8_t>(kind));
            fb::SymbolsBuilder r(b);
            r.add_bake(bake);
            return r.Finish();
        });
        auto d = decode_symbols(bytes);
        if (kind == 19) {
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(d->bake.kind, zemt::MapKind::Bo3);
        } else {
            ASSERT_FALSE(d.has_value());
            EXPECT_EQ(d.error().to_string(), "unknown map kind " + std::to_string(kind));
        }
    }
}

TEST(SymbolsCodec, UnknownSourceKindsDecodeAsUnknown) {
    auto bytes = build([](flatbuffers::FlatBufferBuilder& b) {
        std::vector<fb::SymbolSource> src = {fb::SymbolSource(12, 1, 2, 3, kNone, kNone, 9, 8, kNone, kNone),
                                             fb::SymbolSource(255, 5, 6, 7, 8, kNone, 0, 0, kNone, kNone),
                                             fb::SymbolSource(11, 0, 0, 0, 0, kNone, 0, 0, kNone, kNone)};
        auto v = b.CreateVectorOfStructs(src);
        fb::SymbolsBuilder r(b);
        r.add_sources(v);
        return r.Finish();
    });
    Symbols s = decode_ok(bytes);
    ASSERT_EQ(s.sources.size(), 3u);
    EXPECT_EQ(s.sources[0], (SymbolSource{SourceKind::Unknown, 1, 2, 3, kNone, kNone, 9, 8, kNone, kNone}));
    EXPECT_EQ(s.sources[1], (SymbolSource{SourceKind::Unknown, 5, 6, 7, 8, kNone, 0, 0, kNone, kNone}));
    EXPECT_EQ(s.sources[2].kind, SourceKind::Synthetic);
}

TEST(SymbolsCodec, ReportMapsKeepTheLastOfRepeatedNames) {
    auto bytes = build([](flatbuffers::FlatBufferBuilder& b) {
        std::vector<flatbuffers::Offset<fb::NameCount>> faces = {
            fb::CreateNameCount(b, b.CreateString("b"), 1), fb::CreateNameCount(b, b.CreateString("a"), 3),
            fb::CreateNameCount(b, b.CreateString("a"), 5)};
        auto fv = b.CreateVector(faces);
        std::vector<flatbuffers::Offset<fb::NamedStringList>> shaders = {
            fb::CreateNamedStringList(b, b.CreateString("s"), encode_string_list(b, {"first"})),
            fb::CreateNamedStringList(b, b.CreateString("ab"), encode_string_list(b, {})),
            fb::CreateNamedStringList(b, b.CreateString("s"), encode_string_list(b, {"second", "third"}))};
        auto sv = b.CreateVector(shaders);
        auto rep = fb::CreateSymbolsReport(b, fv, sv);
        fb::SymbolsBuilder r(b);
        r.add_report(rep);
        return r.Finish();
    });
    Symbols s = decode_ok(bytes);
    EXPECT_EQ(s.report.skipped_faces, (std::map<std::string, std::uint32_t>{{"a", 5}, {"b", 1}}));
    EXPECT_EQ(s.report.skipped_shaders.at("s"), (std::vector<std::string>{"second", "third"}));
    EXPECT_EQ(s.report.skipped_shaders.size(), 2u);
    // Written back sorted, each name once.
    auto again = encode_symbols(s);
    const auto* root = flatbuffers::GetRoot<fb::Symbols>(again->data());
    ASSERT_EQ(root->report()->skipped_faces()->size(), 2u);
    EXPECT_EQ(root->report()->skipped_faces()->Get(0)->name()->str(), "a");
    EXPECT_EQ(root->report()->skipped_shaders()->Get(0)->name()->str(), "ab");
}

TEST(SymbolsCodec, MapKeysCompareAsUnsignedBytes) {
    Symbols s;
    s.report.dropped_entities = {{"\xC3\xA9t\xC3\xA9", 1}, {"z", 2}, {"zz", 3}};
    auto bytes = encode_symbols(s);
    const auto* v = flatbuffers::GetRoot<fb::Symbols>(bytes->data())->report()->dropped_entities();
    EXPECT_EQ(v->Get(0)->name()->str(), "z");
    EXPECT_EQ(v->Get(1)->name()->str(), "zz");
    EXPECT_EQ(v->Get(2)->name()->str(), "\xC3\xA9t\xC3\xA9");
}

TEST(SymbolsCodec, LaterSchemaFieldsAreIgnored) {
    auto bytes = build([](flatbuffers::FlatBufferBuilder& b) {
        auto name = b.CreateString("m");
        fb::SymbolMaterialBuilder mb(b);
        mb.add_name(name);
        mb.fbb_.AddElement<std::uint32_t>(34, 77, 0);
        std::vector<flatbuffers::Offset<fb::SymbolMaterial>> mats = {mb.Finish()};
        auto mv = b.CreateVector(mats);
        fb::SymbolsBuilder r(b);
        r.add_materials(mv);
        r.fbb_.AddElement<std::uint32_t>(20, 99, 0);
        return r.Finish();
    });
    Symbols s = decode_ok(bytes);
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(s.materials[0].name, "m");
}

std::string verify_error(const Bytes& b) {
    auto r = decode_symbols(b);
    return r ? std::string("decoded") : r.error().to_string();
}

TEST(SymbolsCodec, ShortBuffersFailVerification) {
    EXPECT_NE(verify_error(Bytes{}).find("out of bounds"), std::string::npos) << verify_error(Bytes{});
    EXPECT_NE(verify_error(Bytes(3)).find("out of bounds"), std::string::npos) << verify_error(Bytes(3));
}

// Little-endian writers for hand-laid buffers.
void w16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::byte(v & 0xFF);
    b[at + 1] = std::byte(v >> 8);
}
void w32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

// Root table at 12 (vtable at 4) whose one field, at `slot`, points to the
// sub-table at 32 (vtable at 20) with one field at `slot_in` stored at byte
// `field_at` of that table.
Bytes nested_field(std::uint16_t slot, std::uint16_t slot_in, std::uint16_t field_at) {
    Bytes b(48);
    w32(b, 0, 12);
    w16(b, 4, static_cast<std::uint16_t>(slot + 2));
    w16(b, 6, 8);
    w16(b, 4 + slot, 4);
    w32(b, 12, 12 - 4);      // soffset to the vtable
    w32(b, 16, 32 - 16);     // the field: offset to the sub-table
    w16(b, 20, static_cast<std::uint16_t>(slot_in + 2));
    w16(b, 22, 16);
    w16(b, 20 + slot_in, field_at);
    w32(b, 32, 32 - 20);
    return b;
}

TEST(SymbolsCodec, UnalignedScalarsFailVerification) {
    // SymbolsLevel.colliders (u32, slot 6) at byte 38.
    std::string e = verify_error(nested_field(4, 6, 6));
    EXPECT_EQ(e.rfind("Type `u32` at position 38 is unaligned.", 0), 0u) << e;
    EXPECT_NE(e.find("`colliders`"), std::string::npos) << e;
    EXPECT_NE(e.find("`level`"), std::string::npos) << e;
    // SymbolsBake.options_hash (u64, slot 10) at byte 36: 4- but not 8-aligned.
    e = verify_error(nested_field(6, 10, 4));
    EXPECT_EQ(e.rfind("Type `u64` at position 36 is unaligned.", 0), 0u) << e;
    EXPECT_NE(e.find("`options_hash`"), std::string::npos) << e;
    // The same fields aligned decode.
    EXPECT_EQ(verify_error(nested_field(4, 6, 4)), "decoded");
    EXPECT_EQ(verify_error(nested_field(6, 10, 8)), "decoded");
}

Bytes with_strings(const std::vector<std::string>& texts) {
    Symbols s;
    s.strings = texts;
    return *encode_symbols(s);
}

std::size_t find_text(const Bytes& b, std::string_view t) {
    auto it = std::search(b.begin(), b.end(), reinterpret_cast<const std::byte*>(t.data()),
                          reinterpret_cast<const std::byte*>(t.data()) + t.size());
    return static_cast<std::size_t>(it - b.begin());
}

TEST(SymbolsCodec, BadStringsFailVerification) {
    Bytes b = with_strings({"abcdefg"});
    std::size_t at = find_text(b, "abcdefg");
    ASSERT_LT(at, b.size());
    Bytes no_zero = b;
    no_zero[at + 7] = std::byte{'h'};
    EXPECT_NE(verify_error(no_zero).find("missing its null terminator"), std::string::npos) << verify_error(no_zero);
    EXPECT_NE(verify_error(no_zero).find("`strings`"), std::string::npos);
    Bytes bad_utf8 = b;
    bad_utf8[at + 2] = std::byte{0xFF};
    EXPECT_NE(verify_error(bad_utf8).find("Utf8 error"), std::string::npos) << verify_error(bad_utf8);
    // Also inside a nested table.
    Symbols s;
    s.report.skipped_shaders = {{"shader", {"abcdefg"}}};
    Bytes nested = *encode_symbols(s);
    nested[find_text(nested, "abcdefg") + 7] = std::byte{'!'};
    std::string e = verify_error(nested);
    EXPECT_NE(e.find("missing its null terminator"), std::string::npos) << e;
    EXPECT_NE(e.find("`names`"), std::string::npos) << e;
    EXPECT_NE(e.find("`skipped_shaders`"), std::string::npos) << e;
}

TEST(SymbolsCodec, ManyOffsetsToOneStringExceedTheApparentSize) {
    // A 5000-byte buffer: root (vtable at 4, table at 12) whose `strings`
    // (slot 8) is a vector at 20 of 1000 offsets, all to one 200-byte string.
    Bytes fixed(5000);
    w32(fixed, 0, 16);       // root table at 16, vtable at 4
    w16(fixed, 4, 10);
    w16(fixed, 6, 8);
    w16(fixed, 8, 0);        // level absent
    w16(fixed, 10, 0);       // bake absent
    w16(fixed, 12, 4);       // strings at table byte 4
    w32(fixed, 16, 16 - 4);
    const std::size_t vec = 24, str = vec + 4 + 4000;
    w32(fixed, 20, static_cast<std::uint32_t>(vec - 20));
    w32(fixed, vec, 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        std::size_t slot_at = vec + 4 + 4 * i;
        w32(fixed, slot_at, static_cast<std::uint32_t>(str - slot_at));
    }
    w32(fixed, str, 200);
    for (std::size_t i = 0; i < 200; ++i) fixed[str + 4 + i] = std::byte{'x'};
    fixed[str + 204] = std::byte{0};
    std::string e = verify_error(fixed);
    EXPECT_EQ(e.rfind("Apparent size too large.", 0), 0u) << e;
    // The same buffer with 10 offsets decodes.
    w32(fixed, vec, 10);
    auto ok = decode_symbols(fixed);
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_EQ(ok->strings.size(), 10u);
    EXPECT_EQ(ok->strings[9], std::string(200, 'x'));
}

// Every single-byte change of a sound buffer decodes or fails with an error.
TEST(SymbolsCodec, DamagedBuffersNeverCrash) {
    const Bytes good = *encode_symbols(full_value());
    std::size_t decoded = 0, refused = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes b = good;
            b[i] ^= std::byte{flip};
            auto r = decode_symbols(b);
            (r ? decoded : refused) += 1;
            if (r) {
                EXPECT_TRUE(validate_symbols(*r).has_value());
            }
        }
    }
    for (std::size_t n = 0; n < good.size(); n += 7) {
        auto r = decode_symbols(std::span<const std::byte>(good.data(), n));
        EXPECT_FALSE(r.has_value()) << n;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(decoded, 0u);
}

TEST(SymbolsCodec, SizeCheckBeforeBuilding) {
    Symbols s = full_value();
    const std::uint64_t bound = symbols_size_bound(s);
    EXPECT_TRUE(check_symbols_size(s, bound).has_value());
    auto r = check_symbols_size(s, 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), fmt::format("symbols would need up to {} B, over 100", bound));
    // The bound holds for values dominated by each kind of content.
    Symbols big;
    for (int i = 0; i < 3000; ++i) big.strings.push_back(std::string(static_cast<std::size_t>(i % 37), 'q'));
    big.materials.resize(500);
    big.sources.resize(700);
    big.colliders.resize(900);
    for (std::uint32_t i = 0; i < 300; ++i) big.tri_runs.push_back({i, 1, kNone});
    for (int i = 0; i < 200; ++i) big.report.skipped_shaders[std::to_string(i)] = {"a", "", "bb"};
    auto enc = encode_symbols(big);
    ASSERT_TRUE(enc);
    EXPECT_LE(enc->size(), symbols_size_bound(big));
    EXPECT_LE(encode_symbols(Symbols{})->size(), symbols_size_bound(Symbols{}));
}

}  // namespace
