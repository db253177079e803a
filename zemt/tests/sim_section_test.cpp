// The simulation section as a whole: round trips, the empty root, the frame's
// defaults, metadata, verification texts, damaged buffers and the size bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/tests/codecs_testutil.hpp"
#include "zemt/tests/sim_fixtures.hpp"

namespace {

using namespace sim_test;
using zemt::codecs::decode_sim_section;
using zemt::codecs::encode_sim_section;

template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

TEST(SimSection, RoundTripKeepsEveryListOrderAndPresence) {
    const Sim sim = rich_sim();
    const Bytes bytes = encode_sim_section(sim);
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, sim);
    // Equal records give equal bytes, so a decoded level writes back unchanged.
    EXPECT_EQ(encode_sim_section(*back), bytes);
}

TEST(SimSection, EmptyRootDecodesToAnEmptySimulation) {
    const Bytes bytes = sim_root([](Builder&, flatbuffers::uoffset_t) {});
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, Sim{});
    EXPECT_TRUE(back->meta.title.empty());
    EXPECT_FALSE(back->meta.origin);
}

TEST(SimSection, EmptyRecordStoresEveryListAndTheFrame) {
    const Bytes bytes = encode_sim_section(Sim{});
    const auto* root = flatbuffers::GetRoot<fb::Sim>(bytes.data());
    for (flatbuffers::voffset_t slot = 4; slot <= 36; slot += 2) {
        if (slot == fb::Sim::VT_KILL_Y) {
            EXPECT_FALSE(has(root, slot)) << "kill_y 0 is left out";
        } else {
            EXPECT_TRUE(has(root, slot)) << "slot " << slot;
        }
    }
    const fb::SimMeta* meta = root->meta();
    ASSERT_NE(meta, nullptr);
    EXPECT_TRUE(has(meta, fb::SimMeta::VT_AUTHOR));
    EXPECT_TRUE(has(meta, fb::SimMeta::VT_DESCRIPTION));
    EXPECT_TRUE(has(meta, fb::SimMeta::VT_GENERATOR));
    EXPECT_FALSE(has(meta, fb::SimMeta::VT_CREATED_UNIX));
    EXPECT_FALSE(has(meta, fb::SimMeta::VT_KIND));
    EXPECT_FALSE(has(meta, fb::SimMeta::VT_ORIGIN));
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Sim{});
}

TEST(SimSection, AnOlderWritersShortRootTakesDefaults) {
    // A root that stops after kill_y: every later field is beyond its vtable.
    const Bytes bytes = sim_root(
        [](Builder& b, flatbuffers::uoffset_t) {
            b.AddElement<float>(fb::Sim::VT_KILL_Y, -50.0f);
        });
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->kill_y, -50.0f);
    EXPECT_TRUE(back->colliders.empty());
    EXPECT_EQ(back->meta, LevelMeta{});
}

TEST(SimSection, ShortPayloadsFailAsOutOfRange) {
    for (std::size_t n = 0; n < 4; ++n) {
        const Bytes bytes(n, std::byte{0});
        auto r = decode_sim_section(bytes);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().message(), "Range [0, 4) is out of bounds.\n\n") << n;
    }
}

TEST(SimSection, MetaKindIsReadAtNineteenAndRefusedAtTwenty) {
    auto with_kinds = [](std::uint8_t kind, std::optional<std::uint8_t> origin_kind) {
        Builder b;
        flatbuffers::Offset<fb::MapOrigin> origin;
        if (origin_kind) {
            origin = fb::CreateMapOrigin(b, b.CreateString("m"), 1, *origin_kind);
        }
        const auto meta = fb::CreateSimMeta(b, 0, 0, 0, 0, kind, origin);
        const auto start = b.StartTable();
        b.AddOffset(fb::Sim::VT_META, meta);
        b.Finish(flatbuffers::Offset<fb::Sim>(b.EndTable(start)));
        return finished(b);
    };
    auto ok = decode_sim_section(with_kinds(19, 19));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->meta.kind, MapKind::Bo3);
    ASSERT_TRUE(ok->meta.origin);
    EXPECT_EQ(ok->meta.origin->kind, MapKind::Bo3);
    EXPECT_EQ(message_of(decode_sim_section(with_kinds(20, std::nullopt))), "unknown map kind 20");
    EXPECT_EQ(message_of(decode_sim_section(with_kinds(0, 20))), "unknown map kind 20");
}

TEST(SimSection, LevelWithoutOriginWritesNone) {
    Sim s;
    s.meta.author = "a";
    const Bytes bytes = encode_sim_section(s);
    const auto* meta = flatbuffers::GetRoot<fb::Sim>(bytes.data())->meta();
    EXPECT_FALSE(has(meta, fb::SimMeta::VT_ORIGIN));
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->meta.origin);
    EXPECT_EQ(back->meta.author, "a");
}

TEST(SimSection, KillYZeroIsLeftOutAndNegativeZeroReadsAsZero) {
    Sim s;
    s.kill_y = -0.0f;
    const Bytes bytes = encode_sim_section(s);
    const auto* root = flatbuffers::GetRoot<fb::Sim>(bytes.data());
    EXPECT_FALSE(has(root, fb::Sim::VT_KILL_Y));
    EXPECT_TRUE(has(root, fb::Sim::VT_BOUNDS));
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(std::signbit(back->kill_y));
}

TEST(SimSection, MissingTerminatorNamesTheElementAndTheField) {
    Sim s;
    s.collider_sources = {"first", "zzzq"};
    Bytes bytes = encode_sim_section(s);
    const std::string_view needle("zzzq\0", 5);
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                          [](std::byte a, char c) { return a == static_cast<std::byte>(c); });
    ASSERT_NE(it, bytes.end());
    it[4] = std::byte{'!'};
    auto r = decode_sim_section(bytes);
    ASSERT_FALSE(r);
    const std::string text = r.error().message();
    EXPECT_EQ(text.rfind("String in range [", 0), 0u) << text;
    EXPECT_NE(text.find(") is missing its null terminator.\n\twhile verifying vector element 1 at position "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\twhile verifying table field `collider_sources` at position "),
              std::string::npos)
        << text;
}

TEST(SimSection, InconsistentUnionIsRefusedByTheVerifier) {
    const Bytes bytes = sim_with_one<fb::Collider>(fb::Sim::VT_COLLIDERS, [](Builder& b) {
        return raw_table<fb::Collider>(b, [](Builder& b) {
            b.AddElement<std::uint8_t>(fb::Collider::VT_SHAPE_TYPE, 2);
        });
    });
    auto r = decode_sim_section(bytes);
    ASSERT_FALSE(r);
    const std::string text = r.error().message();
    EXPECT_EQ(text.rfind("Exactly one of union discriminant (`shape_type`) and value (`shape`) are present.\n"
                         "\twhile verifying vector element 0 at position ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\twhile verifying table field `colliders` at position "), std::string::npos);
}

TEST(SimSection, DamagedBuffersEndInAValueOrAnError) {
    codecs_test::survives_damage(encode_sim_section(rich_sim()),
                                 [](std::span<const std::byte> b) { return decode_sim_section(b); });
}

TEST(SimSection, BoundCoversTheEncodedSize) {
    Sim big = rich_sim();
    for (int i = 0; i < 200; ++i) {
        big.colliders.push_back(big.colliders[static_cast<std::size_t>(i % 5)]);
        big.uses.push_back(big.uses[0]);
        big.collider_sources.push_back(std::string(static_cast<std::size_t>(i), 'x'));
    }
    for (const Sim& s : {Sim{}, rich_sim(), big}) {
        const std::uint64_t bound = zemt::codecs::sim_section_bound(s);
        const std::uint64_t size = encode_sim_section(s).size();
        EXPECT_GE(bound, size);
        EXPECT_LE(bound, size * 4 + 4096) << "the bound stays close to the size";
    }
    EXPECT_TRUE(zemt::codecs::check_section_bound("sim", zemt::codecs::sim_section_bound(big)));
}

}  // namespace
