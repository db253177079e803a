// The gameplay records and colliders of the simulation section, one stored
// table at a time: enumeration bounds, union refusals, defaults of empty
// tables, the instance scale rule and stored bytes that the writer normalises.

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "zemt/codecs/sim.hpp"
#include "zemt/codecs/sim_records.hpp"
#include "zemt/tests/sim_fixtures.hpp"

namespace {

using namespace sim_test;
using zemt::codecs::decode_sim_section;
using zemt::codecs::encode_sim_section;

template <typename T>
bool has(const T* table, flatbuffers::voffset_t slot) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(slot);
}

flatbuffers::Offset<fb::Collider> planes_collider(Builder& b, std::uint8_t kind) {
    const auto planes = fb::CreatePlanes(b);
    const auto start = b.StartTable();
    b.AddOffset(fb::Collider::VT_SHAPE, planes.Union());
    b.AddElement<std::uint8_t>(fb::Collider::VT_KIND, kind);
    b.AddElement<std::uint8_t>(fb::Collider::VT_SHAPE_TYPE, 1);
    return flatbuffers::Offset<fb::Collider>(b.EndTable(start));
}

flatbuffers::Offset<fb::Door> slide_door(Builder& b, std::uint8_t trigger) {
    const auto slide = fb::CreateSlide(b);
    const auto start = b.StartTable();
    b.AddOffset(fb::Door::VT_KIND, slide.Union());
    b.AddElement<std::uint8_t>(fb::Door::VT_TRIGGER, trigger);
    b.AddElement<std::uint8_t>(fb::Door::VT_KIND_TYPE, 1);
    return flatbuffers::Offset<fb::Door>(b.EndTable(start));
}

// One table holding one byte at `slot`, placed as the only element of a Sim list.
template <typename T>
Bytes one_byte_element(flatbuffers::voffset_t list, flatbuffers::voffset_t slot, std::uint8_t v) {
    return sim_with_one<T>(list, [&](Builder& b) {
        return raw_table<T>(b, [&](Builder& b) { b.AddElement<std::uint8_t>(slot, v); });
    });
}

Bytes use_with_target(std::uint8_t target_kind, std::uint8_t use_kind) {
    return sim_with_one<fb::Use>(fb::Sim::VT_USES, [&](Builder& b) {
        const fb::UseTarget t(target_kind, 1);
        const auto targets = b.CreateVectorOfStructs(&t, 1);
        return raw_table<fb::Use>(b, [&](Builder& b) {
            b.AddOffset(fb::Use::VT_TARGETS, targets);
            b.AddElement<std::uint8_t>(fb::Use::VT_KIND, use_kind);
        });
    });
}

struct EnumCase {
    const char* subject;
    std::uint8_t last;  // the highest accepted byte
    std::function<Bytes(std::uint8_t)> make;
};

TEST(SimRecords, EveryEnumerationReadsAtItsBoundAndRefusesOneAbove) {
    const std::vector<EnumCase> cases = {
        {"collider kind", 5,
         [](std::uint8_t v) {
             return sim_with_one<fb::Collider>(fb::Sim::VT_COLLIDERS,
                                               [v](Builder& b) { return planes_collider(b, v); });
         }},
        {"breakable kind", 6,
         [](std::uint8_t v) {
             return one_byte_element<fb::Breakable>(fb::Sim::VT_BREAKABLES, fb::Breakable::VT_KIND, v);
         }},
        {"door trigger", 2,
         [](std::uint8_t v) {
             return sim_with_one<fb::Door>(fb::Sim::VT_DOORS, [v](Builder& b) { return slide_door(b, v); });
         }},
        {"spawn kind", 3,
         [](std::uint8_t v) {
             return one_byte_element<fb::Spawn>(fb::Sim::VT_SPAWNS, fb::Spawn::VT_KIND, v);
         }},
        {"mover kind", 4,
         [](std::uint8_t v) {
             return one_byte_element<fb::Mover>(fb::Sim::VT_MOVERS, fb::Mover::VT_KIND, v);
         }},
        {"mover start", 2,
         [](std::uint8_t v) {
             return one_byte_element<fb::Mover>(fb::Sim::VT_MOVERS, fb::Mover::VT_START, v);
         }},
        {"door trigger", 2,
         [](std::uint8_t v) {
             return one_byte_element<fb::Mover>(fb::Sim::VT_MOVERS, fb::Mover::VT_TRIGGER, v);
         }},
        {"ride kind", 2,
         [](std::uint8_t v) {
             return one_byte_element<fb::Ride>(fb::Sim::VT_RIDES, fb::Ride::VT_KIND, v);
         }},
        {"use kind", 3,
         [](std::uint8_t v) {
             return one_byte_element<fb::Use>(fb::Sim::VT_USES, fb::Use::VT_KIND, v);
         }},
        {"target kind", 5, [](std::uint8_t v) { return use_with_target(v, 0); }},
    };
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(c.subject);
        auto at_bound = decode_sim_section(c.make(c.last));
        EXPECT_TRUE(at_bound) << message_of(at_bound);
        for (int v : {c.last + 1, 255}) {
            EXPECT_EQ(message_of(decode_sim_section(c.make(static_cast<std::uint8_t>(v)))),
                      fmt::format("unknown {} {}", c.subject, v));
        }
    }
}

TEST(SimRecords, EnumerationsAtTheirBoundDecodeToTheirLastName) {
    auto sim = decode_sim_section(use_with_target(5, 3));
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->uses[0].kind, UseKind::Pickup);
    EXPECT_EQ(sim->uses[0].targets[0].kind, TargetKind::Use);
    auto mover = decode_sim_section(one_byte_element<fb::Mover>(fb::Sim::VT_MOVERS, fb::Mover::VT_KIND, 4));
    ASSERT_TRUE(mover);
    EXPECT_EQ(mover->movers[0].kind, MoverKind::Other);
    // Written back unchanged.
    auto again = decode_sim_section(encode_sim_section(*mover));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->movers[0].kind, MoverKind::Other);
}

TEST(SimRecords, UnionsRefuseAMissingOrUnknownVariant) {
    struct Case {
        const char* expected;
        Bytes bytes;
    };
    auto with_union = [](flatbuffers::voffset_t list, flatbuffers::voffset_t type_slot,
                         std::optional<std::uint8_t> type, auto element_tag) {
        using T = typename decltype(element_tag)::type;
        return sim_with_one<T>(list, [&](Builder& b) {
            flatbuffers::Offset<void> value;
            if (type) value = fb::CreateKill(b).Union();  // any table will do as a value
            return raw_table<T>(b, [&](Builder& b) {
                if (type) {
                    b.AddOffset(static_cast<flatbuffers::voffset_t>(type_slot + 2), value);
                    b.AddElement<std::uint8_t>(type_slot, *type);
                }
            });
        });
    };
    const std::vector<Case> cases = {
        {"unknown collider shape 0", with_union(fb::Sim::VT_COLLIDERS, fb::Collider::VT_SHAPE_TYPE, std::nullopt, std::type_identity<fb::Collider>{})},
        {"unknown collider shape 7", with_union(fb::Sim::VT_COLLIDERS, fb::Collider::VT_SHAPE_TYPE, 7, std::type_identity<fb::Collider>{})},
        {"unknown collider shape 0", with_union(fb::Sim::VT_COLLIDERS, fb::Collider::VT_SHAPE_TYPE, 0, std::type_identity<fb::Collider>{})},
        {"unknown door kind 0", with_union(fb::Sim::VT_DOORS, fb::Door::VT_KIND_TYPE, std::nullopt, std::type_identity<fb::Door>{})},
        {"unknown door kind 3", with_union(fb::Sim::VT_DOORS, fb::Door::VT_KIND_TYPE, 3, std::type_identity<fb::Door>{})},
        {"unknown trigger kind 0", with_union(fb::Sim::VT_TRIGGERS, fb::Trigger::VT_KIND_TYPE, std::nullopt, std::type_identity<fb::Trigger>{})},
        {"unknown trigger kind 5", with_union(fb::Sim::VT_TRIGGERS, fb::Trigger::VT_KIND_TYPE, 5, std::type_identity<fb::Trigger>{})},
        {"unknown hurt kind 0", with_union(fb::Sim::VT_HURT_VOLUMES, fb::HurtVolume::VT_KIND_TYPE, std::nullopt, std::type_identity<fb::HurtVolume>{})},
        {"unknown hurt kind 3", with_union(fb::Sim::VT_HURT_VOLUMES, fb::HurtVolume::VT_KIND_TYPE, 3, std::type_identity<fb::HurtVolume>{})},
        {"ok", with_union(fb::Sim::VT_HURT_VOLUMES, fb::HurtVolume::VT_KIND_TYPE, 1, std::type_identity<fb::HurtVolume>{})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(decode_sim_section(c.bytes)), c.expected);
    }
}

TEST(SimRecords, ChecksWithinOneRecordRunInTheirOrder) {
    // A door with no kind and a bad trigger reports the kind.
    auto door = sim_with_one<fb::Door>(fb::Sim::VT_DOORS, [](Builder& b) {
        return raw_table<fb::Door>(b, [](Builder& b) { b.AddElement<std::uint8_t>(fb::Door::VT_TRIGGER, 9); });
    });
    EXPECT_EQ(message_of(decode_sim_section(door)), "unknown door kind 0");
    // A mover wrong in kind, start and trigger reports the kind, then the start.
    auto mover = [](std::uint8_t kind, std::uint8_t start) {
        return sim_with_one<fb::Mover>(fb::Sim::VT_MOVERS, [=](Builder& b) {
            return raw_table<fb::Mover>(b, [=](Builder& b) {
                b.AddElement<std::uint8_t>(fb::Mover::VT_TRIGGER, 3);
                b.AddElement<std::uint8_t>(fb::Mover::VT_START, start);
                b.AddElement<std::uint8_t>(fb::Mover::VT_KIND, kind);
            });
        });
    };
    EXPECT_EQ(message_of(decode_sim_section(mover(5, 3))), "unknown mover kind 5");
    EXPECT_EQ(message_of(decode_sim_section(mover(0, 3))), "unknown mover start 3");
    EXPECT_EQ(message_of(decode_sim_section(mover(0, 0))), "unknown door trigger 3");
    // A use wrong in a target and in its kind reports the target.
    EXPECT_EQ(message_of(decode_sim_section(use_with_target(6, 4))), "unknown target kind 6");
    // A collider with a bad shape and a bad kind reports the shape.
    auto collider = sim_with_one<fb::Collider>(fb::Sim::VT_COLLIDERS, [](Builder& b) {
        return raw_table<fb::Collider>(b, [](Builder& b) { b.AddElement<std::uint8_t>(fb::Collider::VT_KIND, 6); });
    });
    EXPECT_EQ(message_of(decode_sim_section(collider)), "unknown collider shape 0");
}

TEST(SimRecords, TheFirstFailingListInConversionOrderWins) {
    // A bad spawn (converted before the meta) and a bad use (after it).
    Builder b;
    const auto spawn = raw_table<fb::Spawn>(b, [](Builder& b) { b.AddElement<std::uint8_t>(fb::Spawn::VT_KIND, 4); });
    const auto use = raw_table<fb::Use>(b, [](Builder& b) { b.AddElement<std::uint8_t>(fb::Use::VT_KIND, 4); });
    const auto meta = fb::CreateSimMeta(b, 0, 0, 0, 0, 30);
    const auto spawns = b.CreateVector(std::vector{spawn});
    const auto uses = b.CreateVector(std::vector{use});
    const auto start = b.StartTable();
    b.AddOffset(fb::Sim::VT_USES, uses);
    b.AddOffset(fb::Sim::VT_META, meta);
    b.AddOffset(fb::Sim::VT_SPAWNS, spawns);
    b.Finish(flatbuffers::Offset<fb::Sim>(b.EndTable(start)));
    EXPECT_EQ(message_of(decode_sim_section(finished(b))), "unknown spawn kind 4");
}

TEST(SimRecords, EmptyTablesDecodeToTheirDefaults) {
    Builder b;
    auto empty = [&b]() { return b.EndTable(b.StartTable()); };
    const auto kill = fb::CreateKill(b);
    const auto breakable = flatbuffers::Offset<fb::Breakable>(empty());
    const auto spawn = flatbuffers::Offset<fb::Spawn>(empty());
    const auto mover = flatbuffers::Offset<fb::Mover>(empty());
    const auto ride = flatbuffers::Offset<fb::Ride>(empty());
    const auto climb = flatbuffers::Offset<fb::Climb>(empty());
    const auto use = flatbuffers::Offset<fb::Use>(empty());
    const auto model = flatbuffers::Offset<fb::CollisionModel>(empty());
    const auto swing = flatbuffers::Offset<fb::Swing>(empty());
    const auto teleport = flatbuffers::Offset<fb::Teleport>(empty());
    const auto push = flatbuffers::Offset<fb::Push>(empty());
    const auto damage = flatbuffers::Offset<fb::Damage>(empty());
    const auto instance = flatbuffers::Offset<fb::Instance>(empty());
    const auto door = fb::CreateDoor(b, 0, fb::DoorKind::Swing, swing.Union());
    const auto t1 = fb::CreateTrigger(b, 0, fb::TriggerKind::Teleport, teleport.Union());
    const auto t2 = fb::CreateTrigger(b, 0, fb::TriggerKind::Push, push.Union());
    const auto h1 = fb::CreateHurtVolume(b, 0, fb::HurtKind::Damage, damage.Union());
    const auto h2 = fb::CreateHurtVolume(b, 0, fb::HurtKind::Kill, kill.Union());
    const auto c1 = fb::CreateCollider(b, fb::ColliderShape::Instance, instance.Union());
    const auto root = fb::CreateSim(
        b, 0, nullptr, 0, b.CreateVector(std::vector{c1}), 0, b.CreateVector(std::vector{breakable}),
        b.CreateVector(std::vector{door}), b.CreateVector(std::vector{t1, t2}), 0,
        b.CreateVector(std::vector{spawn}), 0, b.CreateVector(std::vector{h1, h2}),
        b.CreateVector(std::vector{mover}), b.CreateVector(std::vector{ride}),
        b.CreateVector(std::vector{climb}), b.CreateVector(std::vector{use}),
        b.CreateVector(std::vector{model}));
    b.Finish(root);
    auto s = decode_sim_section(finished(b));
    ASSERT_TRUE(s) << s.error().message();

    Collider c;
    c.shape = Instance{};  // identity rotation, scale 1, 1, 1
    EXPECT_EQ(s->colliders, std::vector{c});
    EXPECT_EQ(std::get<Instance>(s->colliders[0].shape).rot, (Quat{0, 0, 0, 1}));
    EXPECT_EQ(s->breakables, std::vector{Breakable{}});
    Door d;
    d.kind = Swing{};
    EXPECT_EQ(s->doors, std::vector{d});
    EXPECT_EQ(std::get<Swing>(s->doors[0].kind).axis, (Vec3{0, 1, 0}));
    EXPECT_EQ(std::get<Teleport>(s->triggers[0].kind).dest, 0u);
    EXPECT_EQ(std::get<Push>(s->triggers[1].kind).velocity, Vec3{});
    EXPECT_EQ(s->spawns, std::vector{Spawn{}});
    EXPECT_EQ(s->hurt_volumes[0].kind, (HurtKind{Damage{0, 0}}));
    EXPECT_EQ(s->hurt_volumes[1].kind, HurtKind{Kill{}});
    EXPECT_TRUE(s->hurt_volumes[0].name.empty());
    EXPECT_EQ(s->movers, std::vector{Mover{}});
    EXPECT_EQ(s->rides, std::vector{Ride{}});
    EXPECT_EQ(s->climbs, std::vector{Climb{}});
    EXPECT_EQ(s->uses, std::vector{Use{}});
    EXPECT_EQ(s->collision_models, std::vector{CollisionModel{}});

    // Written back: a push keeps its velocity struct, a teleport to 0 and an
    // empty damage are tables without fields, a nameless volume stores "".
    const Bytes again = encode_sim_section(*s);
    const auto* r = flatbuffers::GetRoot<fb::Sim>(again.data());
    EXPECT_TRUE(has(r->triggers()->Get(1)->kind_as_Push(), fb::Push::VT_VELOCITY));
    EXPECT_FALSE(has(r->triggers()->Get(0)->kind_as_Teleport(), fb::Teleport::VT_DEST));
    EXPECT_FALSE(has(r->hurt_volumes()->Get(0)->kind_as_Damage(), fb::Damage::VT_AMOUNT));
    EXPECT_TRUE(has(r->hurt_volumes()->Get(0), fb::HurtVolume::VT_NAME));
    EXPECT_TRUE(has(r->hurt_volumes()->Get(0), fb::HurtVolume::VT_PLANES));
    EXPECT_TRUE(has(r->doors()->Get(0)->kind_as_Swing(), fb::Swing::VT_AXIS));
    const fb::Spawn* sp = r->spawns()->Get(0);
    EXPECT_TRUE(has(sp, fb::Spawn::VT_POS));
    for (auto slot : {fb::Spawn::VT_YAW, fb::Spawn::VT_KIND, fb::Spawn::VT_TEAM, fb::Spawn::VT_GAMETYPES}) {
        EXPECT_FALSE(has(sp, slot));
    }
    const fb::Mover* mv = r->movers()->Get(0);
    for (auto slot : {fb::Mover::VT_LO, fb::Mover::VT_HI, fb::Mover::VT_HINGE, fb::Mover::VT_SPIN}) {
        EXPECT_TRUE(has(mv, slot));
    }
    for (auto slot : {fb::Mover::VT_KIND, fb::Mover::VT_START, fb::Mover::VT_TRIGGER, fb::Mover::VT_TURN,
                      fb::Mover::VT_PATH, fb::Mover::VT_BATCHES, fb::Mover::VT_TEAM}) {
        EXPECT_FALSE(has(mv, slot));
    }
    EXPECT_FALSE(has(r->breakables()->Get(0), fb::Breakable::VT_STAGES));
    EXPECT_FALSE(has(r->rides()->Get(0), fb::Ride::VT_PATH));
    EXPECT_FALSE(has(r->uses()->Get(0), fb::Use::VT_TARGETS));
    for (flatbuffers::voffset_t slot = 4; slot <= 14; slot += 2) {
        EXPECT_TRUE(has(r->climbs()->Get(0), slot)) << "climb vectors are always written";
    }
}

TEST(SimRecords, InstanceScaleRules) {
    auto instance_scale = [](std::optional<float> scale, std::optional<Vec3> scale3) {
        Builder b;
        const auto inst = raw_table<fb::Instance>(b, [&](Builder& b) {
            if (scale3) {
                const fb::Vec3 s3(scale3->x, scale3->y, scale3->z);
                b.AddStruct(fb::Instance::VT_SCALE3, &s3);
            }
            if (scale) b.AddElement<float>(fb::Instance::VT_SCALE, *scale);
        });
        const auto c = fb::CreateCollider(b, fb::ColliderShape::Instance, inst.Union());
        b.Finish(fb::CreateSim(b, 0, nullptr, 0, b.CreateVector(std::vector{c})));
        auto s = decode_sim_section(finished(b));
        EXPECT_TRUE(s);
        return std::get<Instance>(s->colliders.at(0).shape).scale3;
    };
    EXPECT_EQ(instance_scale(2.0f, std::nullopt), (Vec3{2, 2, 2}));
    EXPECT_EQ(instance_scale(2.0f, Vec3{1, 3, 2}), (Vec3{1, 3, 2}));
    EXPECT_EQ(instance_scale(std::nullopt, std::nullopt), (Vec3{1, 1, 1}));

    // Written: the uniform scale is the largest component, NaN passed over,
    // and left out at exactly 1.
    auto written_scale = [](Vec3 scale3) -> std::optional<float> {
        Sim s;
        Collider c;
        c.shape = Instance{0, {}, {}, scale3};
        s.colliders.push_back(c);
        const Bytes bytes = encode_sim_section(s);
        const auto* inst = flatbuffers::GetRoot<fb::Sim>(bytes.data())->colliders()->Get(0)->shape_as_Instance();
        EXPECT_TRUE(has(inst, fb::Instance::VT_SCALE3));
        EXPECT_TRUE(has(inst, fb::Instance::VT_ROT));
        if (!has(inst, fb::Instance::VT_SCALE)) return std::nullopt;
        return inst->scale();
    };
    EXPECT_EQ(written_scale({1, 3, 2}), 3.0f);
    EXPECT_EQ(written_scale({1, 1, 1}), std::nullopt);
    EXPECT_EQ(written_scale({kNaN, 0.5f, 0.25f}), 0.5f);
}

TEST(SimRecords, NonZeroBytesReadAsTrueAndAreWrittenAsOne) {
    Builder b;
    const fb::UseTarget target(3, 77);
    const auto targets = b.CreateVectorOfStructs(&target, 1);
    const auto ride = raw_table<fb::Ride>(b, [](Builder& b) { b.AddElement<std::uint8_t>(fb::Ride::VT_TWO_WAY, 2); });
    const auto use = raw_table<fb::Use>(b, [&](Builder& b) {
        b.AddOffset(fb::Use::VT_TARGETS, targets);
        b.AddElement<std::uint8_t>(fb::Use::VT_ONCE, 255);
    });
    const auto rides = b.CreateVector(std::vector{ride});
    const auto uses = b.CreateVector(std::vector{use});
    const auto start = b.StartTable();
    b.AddOffset(fb::Sim::VT_USES, uses);
    b.AddOffset(fb::Sim::VT_RIDES, rides);
    b.Finish(flatbuffers::Offset<fb::Sim>(b.EndTable(start)));
    Bytes bytes = finished(b);
    // Dirty the target's padding bytes: they are not read.
    const auto* stored = flatbuffers::GetRoot<fb::Sim>(bytes.data())->uses()->Get(0)->targets()->Data();
    const std::size_t at = static_cast<std::size_t>(stored - reinterpret_cast<const std::uint8_t*>(bytes.data()));
    for (std::size_t i = 1; i < 4; ++i) bytes[at + i] = std::byte{0xab};

    auto s = decode_sim_section(bytes);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_TRUE(s->rides[0].two_way);
    EXPECT_TRUE(s->uses[0].once);
    EXPECT_EQ(s->uses[0].targets, (std::vector{UseTarget{TargetKind::Breakable, 77}}));

    const Bytes again = encode_sim_section(*s);
    const auto* r = flatbuffers::GetRoot<fb::Sim>(again.data());
    const auto* ride_t = reinterpret_cast<const flatbuffers::Table*>(r->rides()->Get(0));
    EXPECT_EQ(ride_t->GetField<std::uint8_t>(fb::Ride::VT_TWO_WAY, 0), 1);
    const auto* use_t = reinterpret_cast<const flatbuffers::Table*>(r->uses()->Get(0));
    EXPECT_EQ(use_t->GetField<std::uint8_t>(fb::Use::VT_ONCE, 0), 1);
    const auto* written = reinterpret_cast<const std::uint8_t*>(r->uses()->Get(0)->targets()->Data());
    const std::uint8_t expected[8] = {3, 0, 0, 0, 77, 0, 0, 0};
    EXPECT_EQ(std::memcmp(written, expected, 8), 0);
}

TEST(SimRecords, OptionalZerosStayPresentAndAbsenceStaysAbsent) {
    Sim s;
    Collider with;
    with.breakable = 0;
    with.gametypes = 0;
    Collider without;
    s.colliders = {with, without};
    Spawn team_empty;
    team_empty.team = "";
    s.spawns = {team_empty, Spawn{}};
    const Bytes bytes = encode_sim_section(s);
    const auto* r = flatbuffers::GetRoot<fb::Sim>(bytes.data());
    EXPECT_TRUE(has(r->colliders()->Get(0), fb::Collider::VT_BREAKABLE));
    EXPECT_TRUE(has(r->colliders()->Get(0), fb::Collider::VT_GAMETYPES));
    EXPECT_FALSE(has(r->colliders()->Get(1), fb::Collider::VT_BREAKABLE));
    EXPECT_TRUE(has(r->spawns()->Get(0), fb::Spawn::VT_TEAM));
    EXPECT_FALSE(has(r->spawns()->Get(1), fb::Spawn::VT_TEAM));
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colliders[0].breakable, std::optional<std::uint32_t>(0));
    EXPECT_EQ(back->colliders[1].breakable, std::nullopt);
    EXPECT_EQ(back->spawns[0].team, std::optional<std::string>(""));
    EXPECT_EQ(back->spawns[1].team, std::nullopt);
}

TEST(SimRecords, NegativeZeroIsLeftOutAndNaNIsCarriedBitForBit) {
    Sim s;
    Door d;
    d.kind = Slide{{1, 0, 0}, -0.0f};
    d.speed = -0.0f;
    s.doors.push_back(d);
    Mover m;
    m.turn = -0.0f;
    m.path = {PathPoint{{kNaN, -kInf, 1}, kNaN, kInf}};
    s.movers.push_back(m);
    s.teleport_dests = {TeleportDest{{kNaN, 0, 0}, kNaN}};
    Ride ride;
    ride.speed = kNaN;
    s.rides.push_back(ride);
    HurtVolume h;
    h.kind = Damage{-0.0f, 1};
    s.hurt_volumes.push_back(h);

    const Bytes bytes = encode_sim_section(s);
    const auto* r = flatbuffers::GetRoot<fb::Sim>(bytes.data());
    EXPECT_FALSE(has(r->doors()->Get(0), fb::Door::VT_SPEED));
    EXPECT_FALSE(has(r->doors()->Get(0)->kind_as_Slide(), fb::Slide::VT_DISTANCE));
    EXPECT_FALSE(has(r->movers()->Get(0), fb::Mover::VT_TURN));
    EXPECT_TRUE(has(r->rides()->Get(0), fb::Ride::VT_SPEED));
    EXPECT_FALSE(has(r->hurt_volumes()->Get(0)->kind_as_Damage(), fb::Damage::VT_AMOUNT));

    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_FALSE(std::signbit(back->doors[0].speed));
    EXPECT_FALSE(std::signbit(std::get<Slide>(back->doors[0].kind).distance));
    EXPECT_FALSE(std::signbit(back->movers[0].turn));
    EXPECT_TRUE(same_bits(back->movers[0].path.data(), s.movers[0].path.data(), sizeof(PathPoint)));
    EXPECT_TRUE(same_bits(back->teleport_dests.data(), s.teleport_dests.data(), sizeof(TeleportDest)));
    EXPECT_TRUE(std::isnan(back->rides[0].speed));
    EXPECT_EQ(encode_sim_section(*back), bytes);
}

TEST(SimRecords, StagesAndListsThatAreEmptyAreLeftOut) {
    Sim s;
    Breakable br;
    br.stages = {BreakableStage{0, {}, {}}, BreakableStage{9, {1}, {}}};
    s.breakables.push_back(br);
    s.breakables.push_back(Breakable{});
    const Bytes bytes = encode_sim_section(s);
    const auto* r = flatbuffers::GetRoot<fb::Sim>(bytes.data());
    const auto* stages = r->breakables()->Get(0)->stages();
    ASSERT_EQ(stages->size(), 2u);
    for (flatbuffers::voffset_t slot : {fb::BreakableStage::VT_HEALTH, fb::BreakableStage::VT_BATCHES,
                                        fb::BreakableStage::VT_COLLIDERS}) {
        EXPECT_FALSE(has(stages->Get(0), slot));
    }
    EXPECT_TRUE(has(stages->Get(1), fb::BreakableStage::VT_BATCHES));
    EXPECT_FALSE(has(stages->Get(1), fb::BreakableStage::VT_COLLIDERS));
    EXPECT_FALSE(has(r->breakables()->Get(1), fb::Breakable::VT_STAGES));
    auto back = decode_sim_section(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->breakables, s.breakables);
}

}  // namespace
