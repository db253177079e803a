#pragma once
// The element steps of the simulation section codec: one stored table (or
// struct vector) of a verified buffer into its record, and one record into
// the builder of the section being written. decode_sim_section and
// encode_sim_section call them once per list element, in list order.
//
// Decoders take tables of a buffer verified as a whole; they judge only the
// enumeration bytes and union type bytes, each refused at its bound with
// "unknown <subject> <byte>". Indices are carried unchecked.

#include <cstdint>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/sim.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

template <typename T>
using TableVector = flatbuffers::Vector<flatbuffers::Offset<T>>;

// Enumeration bytes: the value below the bound, else "unknown {subject} {byte}".
platform::Result<ColliderKind> collider_kind_from_u8(std::uint8_t byte);
platform::Result<BreakableKind> breakable_kind_from_u8(std::uint8_t byte);
platform::Result<DoorTrigger> door_trigger_from_u8(std::uint8_t byte);
platform::Result<SpawnKind> spawn_kind_from_u8(std::uint8_t byte);
platform::Result<MoverKind> mover_kind_from_u8(std::uint8_t byte);
platform::Result<MoverStart> mover_start_from_u8(std::uint8_t byte);
platform::Result<RideKind> ride_kind_from_u8(std::uint8_t byte);
platform::Result<UseKind> use_kind_from_u8(std::uint8_t byte);
platform::Result<TargetKind> target_kind_from_u8(std::uint8_t byte);

// Colliders and collision models.
platform::Result<Collider> decode_collider(const fb::Collider& table);
// The whole list, converted on the pool; stored order kept, the lowest-index
// failure reported. An absent or empty vector gives an empty list without
// starting parallel work.
platform::Result<std::vector<Collider>> decode_colliders(const TableVector<fb::Collider>* vector);
CollisionModel decode_collision_model(const fb::CollisionModel& table);
flatbuffers::Offset<fb::Collider> encode_collider(flatbuffers::FlatBufferBuilder& b,
                                                  const Collider& c);
flatbuffers::Offset<fb::CollisionModel> encode_collision_model(flatbuffers::FlatBufferBuilder& b,
                                                               const CollisionModel& m);

// Gameplay records.
platform::Result<Breakable> decode_breakable(const fb::Breakable& table);
platform::Result<Door> decode_door(const fb::Door& table);
platform::Result<Trigger> decode_trigger(const fb::Trigger& table);
std::vector<TeleportDest> decode_teleport_dests(
    const flatbuffers::Vector<const fb::TeleportDest*>* vector);
platform::Result<Spawn> decode_spawn(const fb::Spawn& table);
platform::Result<HurtVolume> decode_hurt_volume(const fb::HurtVolume& table);
platform::Result<Mover> decode_mover(const fb::Mover& table);
platform::Result<Ride> decode_ride(const fb::Ride& table);
Climb decode_climb(const fb::Climb& table);
platform::Result<Use> decode_use(const fb::Use& table);

flatbuffers::Offset<fb::Breakable> encode_breakable(flatbuffers::FlatBufferBuilder& b,
                                                    const Breakable& r);
flatbuffers::Offset<fb::Door> encode_door(flatbuffers::FlatBufferBuilder& b, const Door& r);
flatbuffers::Offset<fb::Trigger> encode_trigger(flatbuffers::FlatBufferBuilder& b,
                                                const Trigger& r);
flatbuffers::Offset<flatbuffers::Vector<const fb::TeleportDest*>> encode_teleport_dests(
    flatbuffers::FlatBufferBuilder& b, const std::vector<TeleportDest>& dests);
flatbuffers::Offset<fb::Spawn> encode_spawn(flatbuffers::FlatBufferBuilder& b, const Spawn& r);
flatbuffers::Offset<fb::HurtVolume> encode_hurt_volume(flatbuffers::FlatBufferBuilder& b,
                                                       const HurtVolume& r);
flatbuffers::Offset<fb::Mover> encode_mover(flatbuffers::FlatBufferBuilder& b, const Mover& r);
flatbuffers::Offset<fb::Ride> encode_ride(flatbuffers::FlatBufferBuilder& b, const Ride& r);
flatbuffers::Offset<fb::Climb> encode_climb(flatbuffers::FlatBufferBuilder& b, const Climb& r);
flatbuffers::Offset<fb::Use> encode_use(flatbuffers::FlatBufferBuilder& b, const Use& r);

// Size bounds of what the element encoders add (see "zemt/codecs/section_bound.hpp").
std::uint64_t collider_bound(const Collider& c);
std::uint64_t collision_model_bound(const CollisionModel& m);
std::uint64_t breakable_bound(const Breakable& r);
std::uint64_t door_bound(const Door& r);
std::uint64_t trigger_bound(const Trigger& r);
std::uint64_t spawn_bound(const Spawn& r);
std::uint64_t hurt_volume_bound(const HurtVolume& r);
std::uint64_t mover_bound(const Mover& r);
std::uint64_t ride_bound(const Ride& r);
std::uint64_t climb_bound(const Climb& r);
std::uint64_t use_bound(const Use& r);

}  // namespace zemt::codecs
