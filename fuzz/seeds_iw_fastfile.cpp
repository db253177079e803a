// Seeds of fuzz_iw_fastfile: the empty zones of the synthetic installs and a
// zone with a little content, as Modern Warfare 2 fastfiles of both forms
// and as Black Ops fastfiles. Each is checked to read back to its zone
// before it is written.

#include "fuzz/seeds_iw_fastfile.hpp"

#include <span>

#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/mw2/fastfile.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace zemt::fuzz {

std::vector<Seed> iw_fastfile_seeds(std::vector<std::string>& problems) {
    std::vector<Seed> out;
    auto bytes = [](const std::vector<std::uint8_t>& b) {
        const auto s = std::as_bytes(std::span<const std::uint8_t>(b));
        return std::vector<std::byte>(s.begin(), s.end());
    };
    std::vector<std::uint8_t> filled = iwtest::empty_zone(iwtest::Game::Iw4);
    for (int i = 0; i < 200; ++i) filled.push_back(static_cast<std::uint8_t>(i * 13));
    filled = iwtest::with_iw4_count(std::move(filled));
    const std::pair<const char*, std::vector<std::uint8_t>> mw2_zones[] = {
        {"empty", iwtest::empty_zone(iwtest::Game::Iw4)}, {"filled", filled}};
    for (const auto& [name, zone] : mw2_zones) {
        for (bool signed_body : {false, true}) {
            const std::vector<std::uint8_t> ff = iwtest::write_mw2_fastfile(zone, signed_body);
            auto read = bake::mw2::read_mw2_fastfile(ff);
            if (!read || *read != zone) problems.push_back(std::string("mw2 ") + name + " does not read back");
            out.push_back({std::string("mw2_") + (signed_body ? "signed_" : "") + name, bytes(ff)});
        }
    }
    const std::pair<const char*, std::vector<std::uint8_t>> bo1_zones[] = {
        {"empty", iwtest::empty_zone(iwtest::Game::T5)}, {"short", std::vector<std::uint8_t>(10, 0x42)}};
    for (const auto& [name, zone] : bo1_zones) {
        const std::vector<std::uint8_t> ff = iwtest::write_bo1_fastfile(zone);
        auto read = bake::bo1::read_bo1_fastfile(ff);
        if (!read || *read != zone) problems.push_back(std::string("bo1 ") + name + " does not read back");
        out.push_back({std::string("bo1_") + name, bytes(ff)});
    }
    return out;
}

}  // namespace zemt::fuzz
