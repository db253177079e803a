// The collider list, converted on the pool: order and results independent of
// the thread count, and the first bad collider reported with its message.

#include <gtest/gtest.h>

#include <map>

#include "platform/pool.hpp"
#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/sim_records.hpp"
#include "zemt/tests/sim_fixtures.hpp"

namespace {

using namespace sim_test;
using zemt::codecs::decode_sim_section;

// n colliders that differ from one another (shape, bounds, optional fields).
std::vector<Collider> many_colliders(std::size_t n) {
    std::vector<Collider> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        Collider& c = out[i];
        const float f = static_cast<float>(i);
        switch (i % 4) {
            case 0: c.shape = Planes{{Plane{{1, 0, 0}, f}, Plane{{0, -1, 0}, -f}}}; break;
            case 1: c.shape = Hull{{{f, 0, 0}, {0, f, 0}}, {0, 1}, {2}}; break;
            case 2: c.shape = Mesh{{{0, 0, f}}, {static_cast<std::uint32_t>(i)}}; break;
            default: c.shape = Instance{static_cast<std::uint32_t>(i), {f, f, f}, {}, {1, 2, f}}; break;
        }
        c.lo = {-f, 0, 0};
        c.hi = {f, 1, 1};
        c.flags = static_cast<std::uint32_t>(i * 2654435761u);
        if (i % 3 == 0) c.source = static_cast<std::uint32_t>(i / 3);
        if (i % 5 == 0) c.gametypes = 0;
        c.kind = static_cast<ColliderKind>(i % 6);
    }
    return out;
}

// A Sim buffer of the colliders, with the given positions replaced by a
// table whose shape type is the mapped byte.
Bytes colliders_buffer(const std::vector<Collider>& colliders,
                       const std::map<std::size_t, std::uint8_t>& bad = {}) {
    Builder b;
    std::vector<flatbuffers::Offset<fb::Collider>> tables;
    tables.reserve(colliders.size());
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        auto it = bad.find(i);
        if (it == bad.end()) {
            tables.push_back(zemt::codecs::encode_collider(b, colliders[i]));
        } else {
            const auto planes = fb::CreatePlanes(b);
            tables.push_back(fb::CreateCollider(b, static_cast<fb::ColliderShape>(it->second), planes.Union()));
        }
    }
    b.Finish(fb::CreateSim(b, 0, nullptr, 0, b.CreateVector(tables)));
    return finished(b);
}

TEST(SimColliders, HundredThousandConvertInOrderWithOneAndEightThreads) {
    const std::vector<Collider> colliders = many_colliders(100'000);
    const Bytes bytes = colliders_buffer(colliders);
    std::vector<Collider> one, eight;
    platform::pool::with_threads(1, [&] {
        auto s = decode_sim_section(bytes);
        ASSERT_TRUE(s) << s.error().message();
        one = std::move(s->colliders);
    });
    platform::pool::with_threads(8, [&] {
        auto s = decode_sim_section(bytes);
        ASSERT_TRUE(s) << s.error().message();
        eight = std::move(s->colliders);
    });
    ASSERT_EQ(one.size(), colliders.size());
    EXPECT_TRUE(one == colliders);
    EXPECT_TRUE(eight == one);
}

TEST(SimColliders, ABadColliderIsReportedWithItsMessage) {
    const std::vector<Collider> colliders = many_colliders(20'000);
    for (unsigned threads : {1u, 8u}) {
        platform::pool::with_threads(threads, [&] {
            EXPECT_EQ(message_of(decode_sim_section(colliders_buffer(colliders, {{17'345, 9}}))),
                      "unknown collider shape 9");
            // Of several bad colliders, the first in the list is the one reported.
            EXPECT_EQ(message_of(decode_sim_section(
                          colliders_buffer(colliders, {{19'999, 6}, {12'000, 7}, {4'001, 5}}))),
                      "unknown collider shape 5");
        });
    }
}

TEST(SimColliders, AnEmptyListConvertsToNothing) {
    auto none = zemt::codecs::decode_colliders(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto s = decode_sim_section(colliders_buffer({}));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->colliders.empty());
}

TEST(SimColliders, ShapesRoundTripWithPlanesInOrder) {
    Sim s;
    s.colliders = many_colliders(12);
    Collider empty;
    empty.shape = Planes{};
    s.colliders.push_back(empty);
    const Bytes bytes = zemt::codecs::encode_sim_section(s);
    // The empty plane list is still stored.
    const auto* last = flatbuffers::GetRoot<fb::Sim>(bytes.data())->colliders()->Get(12);
    ASSERT_NE(last->shape_as_Planes(), nullptr);
    ASSERT_NE(last->shape_as_Planes()->planes(), nullptr);
    EXPECT_EQ(last->shape_as_Planes()->planes()->size(), 0u);
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colliders, s.colliders);

    // A Planes table without its vector reads as an empty plane list.
    Builder b;
    const auto planes = raw_table<fb::Planes>(b, [](Builder&) {});
    const auto c = fb::CreateCollider(b, fb::ColliderShape::Planes, planes.Union());
    b.Finish(fb::CreateSim(b, 0, nullptr, 0, b.CreateVector(std::vector{c})));
    auto bare = decode_sim_section(finished(b));
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<Planes>(bare->colliders.at(0).shape).planes.size(), 0u);
}

}  // namespace
