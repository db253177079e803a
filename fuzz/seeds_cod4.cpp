// Seeds of fuzz_cod4_zone: the records zone of the Call of Duty 4 fixtures,
// raw and as a fastfile, and the fixture map zone with its common_mp; of
// fuzz_cod4_scene: the fixture map zone. Each is checked to load before it
// is written.

#include "fuzz/seeds_cod4.hpp"

#include <memory>
#include <utility>

#include "zemt-bake/cod4/fastfile.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"

namespace zemt::fuzz {

std::vector<Seed> cod4_zone_seeds(std::vector<std::string>& problems) {
    std::vector<Seed> out;
    const std::vector<std::uint8_t> zone = cod4test::cod4_records_zone();
    auto loaded = bake::iw::load_zone<bake::cod4::zone::Iw3Game>(
        std::make_shared<const std::vector<std::uint8_t>>(zone), std::nullopt, false, {});
    if (!loaded) problems.push_back("records zone does not load: " + loaded.error().to_string());
    const std::vector<std::uint8_t> ff = cod4test::write_iw3_fastfile(zone);
    auto inflated = bake::cod4::read_iw3_fastfile(ff);
    if (!inflated || *inflated != zone) problems.push_back("records fastfile does not inflate to its zone");
    auto bytes = [](const std::vector<std::uint8_t>& b) {
        const auto s = std::as_bytes(std::span<const std::uint8_t>(b));
        return std::vector<std::byte>(s.begin(), s.end());
    };
    out.push_back({"records_zone", bytes(zone)});
    out.push_back({"records_fastfile", bytes(ff)});
    // The fixture map and its common_mp: world, collision map, models and the rest.
    for (const auto& [name, z] : {std::pair{"map_zone", cod4test::cod4_map_zone()},
                                  std::pair{"common_zone", cod4test::cod4_common_zone()}}) {
        auto map = bake::iw::load_zone<bake::cod4::zone::Iw3Game>(
            std::make_shared<const std::vector<std::uint8_t>>(z), std::nullopt, false, {});
        if (!map) problems.push_back(std::string(name) + " does not load: " + map.error().to_string());
        out.push_back({name, bytes(z)});
    }
    return out;
}

std::vector<Seed> cod4_scene_seeds(std::vector<std::string>& problems) {
    const std::vector<std::uint8_t> z = cod4test::cod4_map_zone();
    auto map = bake::iw::load_zone<bake::cod4::zone::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(z),
                                                              std::nullopt, false, {});
    if (!map) problems.push_back("map_zone does not load: " + map.error().to_string());
    const auto s = std::as_bytes(std::span<const std::uint8_t>(z));
    return {{"map_zone", std::vector<std::byte>(s.begin(), s.end())}};
}

}  // namespace zemt::fuzz
