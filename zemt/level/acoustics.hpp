#pragma once
// The level's sound-propagation graph: probes through the playable space,
// edges between neighbouring probes, and rooms the probes are grouped in. The
// edges of probe i run from its first_edge up to the next probe's first_edge
// (the last probe's to the end of the list).

#include <cstdint>
#include <optional>
#include <vector>

#include "zemt/level/types.hpp"

namespace zemt {

struct AcousticProbe {
    Vec3 pos;
    std::uint32_t first_edge = 0;  // index into Acoustics::edges
    std::uint16_t room = 0;        // index into Acoustics::rooms (0 when there are none)
    std::uint8_t enclosure = 0;    // 255 x the share of test rays that hit a surface
    std::uint8_t distance = 0;     // mean test-ray length in steps of 32 units
    bool operator==(const AcousticProbe&) const = default;
};

struct AcousticEdge {
    std::uint32_t to = 0;  // the probe the edge runs to
    float length = 0.0f;   // in steps of 32 units
    std::optional<std::uint16_t> door;  // the door team passed through; none when free
    bool obstructed = false;
    bool operator==(const AcousticEdge&) const = default;
};

struct AcousticRoom {
    float decay = 0.0f;
    float damping = 0.0f;
    float distance = 0.0f;
    float enclosure = 0.0f;
    bool open = false;
    bool operator==(const AcousticRoom&) const = default;
};

struct Acoustics {
    std::vector<AcousticProbe> probes;
    std::vector<AcousticEdge> edges;
    std::vector<AcousticRoom> rooms;
    bool operator==(const Acoustics&) const = default;
};

}  // namespace zemt
