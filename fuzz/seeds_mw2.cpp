// Seeds of fuzz_mw2_zone: the zone of every type the readers take (strict
// and maps-only), and a common zone with the map zone that names its
// assets. Each is checked to load before it is written; the first byte of
// a seed is the target's mode byte.

#include "fuzz/seeds_mw2.hpp"

#include <memory>
#include <utility>

#include "zemt-bake/mw2/zone/mod.hpp"
#include "zemt-bake/tests/mw2_zone_records.hpp"

namespace zemt::fuzz {

namespace {

std::vector<std::byte> with_mode(std::uint8_t mode, const std::vector<std::uint8_t>& zone) {
    std::vector<std::byte> out{std::byte{mode}};
    for (std::uint8_t b : zone) out.push_back(std::byte{b});
    return out;
}

}  // namespace

std::vector<Seed> mw2_zone_seeds(std::vector<std::string>& problems) {
    namespace types = mw2test::types;
    using mw2test::ZoneWriter;
    const std::vector<std::uint8_t> every =
        mw2test::write_zone(mw2test::every_reader_assets(), true, mw2test::EVERY_READER_STRINGS).bytes;
    const std::vector<std::uint8_t> common = mw2test::write_zone({
        {types::image, [](ZoneWriter& w) { mw2test::write_image(w, {.name = "sky_ft", .width = 256}); }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = "maps/mp/mp_x.gsc", .text = "main(){}"}); }},
        {27, [](ZoneWriter&) {}},  // localize: where a maps-only read stops
    }).bytes;
    const std::vector<std::uint8_t> map = mw2test::write_zone({
        {types::gfx_map, [](ZoneWriter& w) {
             mw2test::write_gfx_world(w, {.skies = {{{}, mw2test::inline_image({.name = ",sky_ft"})}},
                                          .lightmaps = {{mw2test::inline_image({.name = ",missing"}), {}}},
                                          .runtime = true});
         }},
        {types::rawfile, [](ZoneWriter& w) { mw2test::write_raw_file(w, {.name = ",maps/mp/mp_x.gsc", .text = "x"}); }},
    }, true).bytes;
    const std::pair<const char*, std::pair<std::uint8_t, const std::vector<std::uint8_t>*>> zones[] = {
        {"every_reader", {0, &every}}, {"every_reader_maps_only", {1, &every}},
        {"common_maps_only", {1, &common}}, {"map", {0, &map}},
    };
    std::vector<Seed> out;
    for (const auto& [name, z] : zones) {
        auto loaded = bake::iw::load_zone<bake::mw2::zone::Iw4Game>(
            std::make_shared<const std::vector<std::uint8_t>>(*z.second), std::nullopt, z.first != 0, {});
        if (!loaded) problems.push_back(std::string(name) + " does not load: " + loaded.error().to_string());
        out.push_back({name, with_mode(z.first, *z.second)});
    }
    return out;
}

}  // namespace zemt::fuzz
