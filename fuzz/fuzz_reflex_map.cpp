// Reads arbitrary bytes as a Reflex map's text and, when it parses, walks it
// with a small expansion limit, writes the keys of every placed entity and
// reads the world entity's numbers and colours the sky uses; then builds
// the scene of the text, however far its prefabs expand within the bake's
// own limit, over an install without paks (textures kept as sizes, an
// 8-texel sky) and checks every index of the scene against its list. A walk that places more entities than the limit and the text's own
// lines allow is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "zemt-bake/reflex/keys.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/prefab.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace rx = zemt::bake::reflex;
namespace zb = zemt::bake;

namespace {

void check_scene(const zb::IrScene& s) {
    if (s.models.size() != 1) std::abort();
    const zb::IrModel& w = s.models[0];
    for (const zb::IrFace& f : w.faces) {
        if (f.material >= s.materials.size()) std::abort();
        for (std::uint32_t i : f.indices)
            if (i >= f.vertices.size()) std::abort();
    }
    for (const zb::IrMeshHull& h : w.mesh_hulls) {
        if (h.material && *h.material >= s.materials.size()) std::abort();
        for (const auto& face : h.faces)
            for (std::uint32_t i : face)
                if (i >= h.points.size()) std::abort();
    }
    for (std::int32_t src : w.face_sources)
        if (src < 0 || static_cast<std::size_t>(src) >= s.symbols.sources.size()) std::abort();
    for (const zemt::Trigger& t : s.triggers)
        if (const auto* tp = std::get_if<zemt::Teleport>(&t.kind); tp && tp->dest >= s.teleport_dests.size())
            std::abort();
    if (s.punctual_lights.size() > rx::kReflexLightLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto map = rx::parse_reflex_map(text);
    if (!map) return 0;
    constexpr std::uint64_t kLimit = 4096;
    zb::BakeStats stats;
    const rx::FlatReflexMap flat = rx::flatten_reflex_map(*map, stats, kLimit);
    if (flat.entities.size() > kLimit + size) std::abort();
    std::size_t keys = 0;
    for (const rx::PlacedReflexEntity& e : flat.entities) keys += rx::reflex_entity_keys(e).keys.size();
    if (flat.world) {
        (void)rx::property_number(*flat.world, "sky.sunSharpness");
        for (const rx::ReflexProperty& p : flat.world->properties)
            if (const auto* c = std::get_if<rx::ReflexColour>(&p.value)) (void)rx::reflex_colour_linear(c->bits);
    }

    // The stages over the text, with the bake's own expansion limit.
    static const zb::TextureFit fit = zb::testing::sizes_only_fit();
    static const zb::Pk3Vfs none;
    zb::Options options;
    options.map = "fuzz";
    zb::BakeStats scene_stats("fuzz");
    zb::NoProgress progress;
    auto built = rx::build_reflex_scene_from_text(text, none, options, scene_stats, progress, fit, 8);
    if (built) check_scene(built->scene);
    return keys == SIZE_MAX;
}
