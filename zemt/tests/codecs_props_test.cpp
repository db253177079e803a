// The props section codec: prop models, the vertex and index pool, placed
// props with their scale rule, and the motion and solidity refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "zemt/codecs/props.hpp"
#include "zemt/tests/codecs_testutil.hpp"

namespace {

using namespace zemt;
using codecs::decode_props_section;
using codecs::encode_props_section;
using codecs_test::Bytes;
using codecs_test::message_of;
using Builder = flatbuffers::FlatBufferBuilder;

template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

Props rich_props() {
    Props p;
    PropModel crate;
    crate.name = "models/props/crate.mdl";
    crate.meshes = {PropMesh{3, 0, 6}, PropMesh{}};
    crate.lo = {-8, 0, -8};
    crate.hi = {8, 16, 8};
    crate.hulls = {Hull{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {3}}, Hull{}};
    crate.mass = 25;
    crate.surface = 200;
    crate.lods = {PropLod{0, 1, 0}, PropLod{1, 1, 512}};
    p.models.push_back(crate);
    p.models.push_back(PropModel{});
    for (int i = 0; i < 4; ++i) {
        Vertex v{};
        v.pos = {float(i), float(-i), 0.5f};
        v.normal = {0, 1, 0};
        v.uv = {0.25f * float(i), 1};
        v.color = {1, 2, 3, static_cast<std::uint8_t>(i)};
        v.tangent = {-1, 2, -3, static_cast<std::int16_t>(i)};
        p.vertices.push_back(v);
    }
    p.indices = {0, 1, 2, 2, 3, 0};
    Prop placed;
    placed.model = 0;
    placed.pos = {100, 0, -50};
    placed.rot = {0, 0.7071f, 0, 0.7071f};
    placed.scale3 = {1, 2, 3};
    placed.motion = PropMotion::Dynamic;
    placed.solidity = PropSolidity::Debris;
    placed.entity = 0;
    placed.variants = 0;
    placed.variants_not = 5;
    p.props.push_back(placed);
    p.props.push_back(Prop{});
    Prop stray;
    stray.model = 99;  // past the end of the models: carried
    stray.solidity = PropSolidity::PushAway;
    p.props.push_back(stray);
    return p;
}

Bytes props_with_prop(const std::function<void(Builder&)>& add) {
    Builder b;
    const auto start = b.StartTable();
    add(b);
    const auto prop = flatbuffers::Offset<fb::Prop>(b.EndTable(start));
    const auto props = b.CreateVector(std::vector{prop});
    b.Finish(fb::CreateProps(b, 0, 0, 0, props));
    return codecs_test::bytes_of(b);
}

TEST(CodecsProps, RoundTripKeepsModelsPoolAndProps) {
    const Props p = rich_props();
    const Bytes bytes = encode_props_section(p);
    auto back = decode_props_section(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == p);
    ASSERT_EQ(back->vertices.size(), p.vertices.size());
    EXPECT_EQ(std::memcmp(back->vertices.data(), p.vertices.data(), p.vertices.size() * sizeof(Vertex)), 0);
    EXPECT_EQ(encode_props_section(*back), bytes);
}

TEST(CodecsProps, EmptyTablesDecodeToEmptyListsAndDefaults) {
    Builder b;
    b.Finish(flatbuffers::Offset<fb::Props>(b.EndTable(b.StartTable())));
    auto empty = decode_props_section(codecs_test::bytes_of(b));
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(*empty == Props{});

    auto bare = decode_props_section(props_with_prop([](Builder&) {}));
    ASSERT_TRUE(bare);
    const Prop& p = bare->props.at(0);
    EXPECT_EQ(p, Prop{});
    EXPECT_EQ(p.rot, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(p.scale3, (Vec3{1, 1, 1}));
    EXPECT_FALSE(p.entity || p.variants || p.variants_not);

    for (std::size_t n = 0; n < 4; ++n) {
        EXPECT_EQ(message_of(decode_props_section(Bytes(n))), "Range [0, 4) is out of bounds.\n\n");
    }
}

TEST(CodecsProps, PerAxisScaleWinsOverUniformScale) {
    auto scaled = [](std::optional<float> scale, std::optional<Vec3> scale3) {
        auto r = decode_props_section(props_with_prop([&](Builder& b) {
            if (scale3) {
                const fb::Vec3 s(scale3->x, scale3->y, scale3->z);
                b.AddStruct(fb::Prop::VT_SCALE3, &s);
            }
            if (scale) b.AddElement<float>(fb::Prop::VT_SCALE, *scale);
        }));
        EXPECT_TRUE(r);
        return r->props.at(0).scale3;
    };
    EXPECT_EQ(scaled(2.5f, std::nullopt), (Vec3{2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(scaled(2.5f, Vec3{1, 2, 3}), (Vec3{1, 2, 3}));

    auto written = [](Vec3 scale3) -> std::optional<float> {
        Props p;
        Prop prop;
        prop.scale3 = scale3;
        p.props.push_back(prop);
        const Bytes bytes = encode_props_section(p);
        const auto* t = flatbuffers::GetRoot<fb::Props>(bytes.data())->props()->Get(0);
        EXPECT_TRUE(has(t, fb::Prop::VT_SCALE3));
        EXPECT_TRUE(has(t, fb::Prop::VT_ROT));
        EXPECT_TRUE(has(t, fb::Prop::VT_POS));
        if (!has(t, fb::Prop::VT_SCALE)) return std::nullopt;
        return t->scale();
    };
    EXPECT_EQ(written({1, 2, 3}), 3.0f);
    EXPECT_EQ(written({1, 1, 1}), std::nullopt);
    EXPECT_EQ(written({std::numeric_limits<float>::quiet_NaN(), 0.5f, 2}), 2.0f);
}

TEST(CodecsProps, MotionAndSolidityReadAtTheirBoundAndRefuseAbove) {
    auto prop = [](std::uint8_t motion, std::uint8_t solidity) {
        return props_with_prop([=](Builder& b) {
            b.AddElement<std::uint8_t>(fb::Prop::VT_SOLIDITY, solidity);
            b.AddElement<std::uint8_t>(fb::Prop::VT_MOTION, motion);
        });
    };
    auto ok = decode_props_section(prop(1, 2));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->props[0].motion, PropMotion::Dynamic);
    EXPECT_EQ(ok->props[0].solidity, PropSolidity::Debris);
    EXPECT_EQ(message_of(decode_props_section(prop(2, 0))), "unknown prop motion 2");
    EXPECT_EQ(message_of(decode_props_section(prop(0, 3))), "unknown prop solidity 3");
    EXPECT_EQ(message_of(decode_props_section(prop(0, 255))), "unknown prop solidity 255");
    EXPECT_EQ(message_of(decode_props_section(prop(9, 9))), "unknown prop motion 9");
}

TEST(CodecsProps, OptionalMasksAndEntityKeepTheirPresence) {
    Props p;
    Prop zero;
    zero.entity = 0;
    zero.variants = 0;
    zero.variants_not = 0;
    p.props = {zero, Prop{}};
    const Bytes bytes = encode_props_section(p);
    const auto* stored = flatbuffers::GetRoot<fb::Props>(bytes.data())->props();
    for (auto slot : {fb::Prop::VT_ENTITY, fb::Prop::VT_VARIANTS, fb::Prop::VT_VARIANTS_NOT}) {
        EXPECT_TRUE(has(stored->Get(0), slot));
        EXPECT_FALSE(has(stored->Get(1), slot));
    }
    for (auto slot : {fb::Prop::VT_MODEL, fb::Prop::VT_MOTION, fb::Prop::VT_SOLIDITY}) {
        EXPECT_FALSE(has(stored->Get(1), slot));
    }
    auto back = decode_props_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->props, p.props);
}

TEST(CodecsProps, ModelListsFollowTheirWriteRules) {
    Props p;
    p.models = {PropModel{}};
    const Bytes bytes = encode_props_section(p);
    const auto* m = flatbuffers::GetRoot<fb::Props>(bytes.data())->models()->Get(0);
    EXPECT_FALSE(has(m, fb::PropModel::VT_LODS));
    EXPECT_FALSE(has(m, fb::PropModel::VT_MASS));
    EXPECT_FALSE(has(m, fb::PropModel::VT_SURFACE));
    for (auto slot : {fb::PropModel::VT_NAME, fb::PropModel::VT_MESHES, fb::PropModel::VT_HULLS,
                      fb::PropModel::VT_LO, fb::PropModel::VT_HI}) {
        EXPECT_TRUE(has(m, slot)) << slot;
    }
    EXPECT_EQ(m->meshes()->size(), 0u);
    EXPECT_EQ(m->hulls()->size(), 0u);
    auto back = decode_props_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->models[0].lods.empty());
}

TEST(CodecsProps, DamagedBuffersEndInAValueOrAnError) {
    codecs_test::survives_damage(encode_props_section(rich_props()),
                                 [](std::span<const std::byte> b) { return decode_props_section(b); });
}

TEST(CodecsProps, BoundCoversTheEncodedSize) {
    Props big = rich_props();
    for (int i = 0; i < 300; ++i) {
        big.models.push_back(big.models[0]);
        big.props.push_back(big.props[0]);
        big.vertices.push_back(big.vertices[0]);
    }
    for (const Props& p : {Props{}, rich_props(), big}) {
        const std::uint64_t size = encode_props_section(p).size();
        EXPECT_GE(codecs::props_section_bound(p), size);
        EXPECT_LE(codecs::props_section_bound(p), size * 4 + 4096);
    }
}

}  // namespace
