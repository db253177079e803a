// Reads arbitrary bytes as a Reflex map's text and, when it parses, walks it
// with a small expansion limit, writes the keys of every placed entity and
// reads the world entity's numbers and colours the sky uses. A walk that
// places more entities than the limit and the text's own lines allow is a
// fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"

namespace rx = zemt::bake::reflex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto map = rx::parse_reflex_map(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!map) return 0;
    constexpr std::uint64_t kLimit = 4096;
    zemt::bake::BakeStats stats;
    const rx::FlatReflexMap flat = rx::flatten_reflex_map(*map, stats, kLimit);
    if (flat.entities.size() > kLimit + size) std::abort();
    std::size_t keys = 0;
    for (const rx::PlacedReflexEntity& e : flat.entities) keys += rx::reflex_entity_keys(e).keys.size();
    if (flat.world) {
        (void)rx::property_number(*flat.world, "sky.sunSharpness");
        for (const rx::ReflexProperty& p : flat.world->properties)
            if (const auto* c = std::get_if<rx::ReflexColour>(&p.value)) (void)rx::reflex_colour_linear(c->bits);
    }
    return keys == SIZE_MAX;
}
