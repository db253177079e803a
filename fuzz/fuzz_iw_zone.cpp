// Loads arbitrary bytes as an IW zone. The first byte picks the game (Call
// of Duty 4, Modern Warfare 2 or Black Ops) and, for the last two, the
// maps-only mode; the rest is the zone, read with walk-only readers that
// take a header, a name, an array, a string, a nested asset and offset
// pointers for every asset type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zemt-bake/tests/iw_walk_readers.hpp"

namespace {

namespace iw = zemt::bake::iw;

template <class G>
void load(const iw::ZoneBuffer& zone, bool maps_only) {
    std::uint64_t calls = 0;
    auto r = iw::load_zone<G>(zone, std::nullopt, maps_only, [&](std::uint64_t, const auto&) { ++calls; });
    if (!r) return;
    if (calls != r->entries.size()) __builtin_trap();
    for (const auto& [type, index] : r->entries)
        if (index >= r->assets.size()) __builtin_trap();
    if (!r->stream.block_stack.empty() || r->stream.cursor > zone->size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto zone = std::make_shared<const std::vector<std::uint8_t>>(data + 1, data + size);
    const bool maps_only = (data[0] & 4) != 0;
    switch (data[0] % 3) {
    case 0: load<iwtest::WalkIw3>(zone, false); break;
    case 1: load<iwtest::WalkIw4>(zone, maps_only); break;
    default: load<iwtest::WalkT5>(zone, maps_only); break;
    }
    return 0;
}
