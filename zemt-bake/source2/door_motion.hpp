#pragma once
// Two key readers of Source 2 doors and movers: the spawn flags as a
// number, and the slide of a func_door along its move direction.

#include <cstdint>
#include <optional>

#include "zemt-bake/ir/ir.hpp"
#include "zemt/level/types.hpp"

namespace zemt::bake::source2 {

// `spawnflags` trimmed and read as a number, saturated into 32 bits
// (negative and NaN give 0); `fallback` when absent or not a number.
std::uint32_t entity_spawnflags(const IrEntity& entity, std::uint32_t fallback);

// The unit direction `movedir` (pitch and yaw in degrees, both 0 when the
// key is absent) points along, in the level frame; (0, 0, 0) when it has no
// usable length.
Vec3 move_direction(const IrEntity& entity);

struct DoorSlide {
    Vec3 direction;
    float distance = 0.0f;
    float wait = 4.0f;
    std::uint8_t flags = 0;
    bool operator==(const DoorSlide&) const = default;
};

// The slide of a func_door whose instance box runs from lo to hi (level
// frame): its direction, the box's extent along it less `lip` (8), `wait`
// (4) and the flag byte (1 for bit 0x400, else for bit 0x100 or a negative
// wait); none without a direction or travel.
std::optional<DoorSlide> read_door_slide(const IrEntity& entity, Vec3 lo, Vec3 hi);

}  // namespace zemt::bake::source2
