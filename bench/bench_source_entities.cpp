// The Source entity passes over a generated map of 20,000 entities with
// 60,000 outputs and 8,000 world lights: round logic, spawns, point sites
// and light styles, against parsing the same entity text in the same run.

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <string>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/source/entities.hpp"
#include "zemt-bake/source/lights.hpp"
#include "zemt-bake/source/round_logic.hpp"

namespace src = zemt::bake::source;

namespace {

struct Map {
    std::string text;
    std::vector<zemt::bake::IrEntity> entities;
    src::Vbsp vbsp;
    Map() {
        // 2,000 blocks of ten: seeds, relays, timers, doors, walls, props,
        // lights, spawns, hostages and flags, three outputs each, wired into
        // chains and back onto themselves (30 outputs a block).
        for (int b = 0; b < 2000; ++b) {
            const auto out = [&](std::string_view target, std::string_view input) {
                return fmt::format("\"OnTrigger\" \"{}{},{},,0,-1\"\n", target, b, input);
            };
            text += "{\n\"classname\" \"logic_auto\"\n" + out("relay", "Trigger") + out("door", "Open") +
                    out("gate", "Toggle") + "}\n";
            text += fmt::format("{{\n\"classname\" \"logic_relay\"\n\"targetname\" \"relay{}\"\n", b) +
                    out("relay", "Trigger") + out("timer", "Enable") + out("prop", "FireUser1") + "}\n";
            text += fmt::format("{{\n\"classname\" \"logic_timer\"\n\"targetname\" \"timer{}\"\n", b) +
                    out("wall", "Disable") + out("relay", "Trigger") + out("prop*", "TurnOff") + "}\n";
            text += fmt::format("{{\n\"classname\" \"func_door\"\n\"targetname\" \"door{}\"\n", b) +
                    "\"OnOpen\" \"wall" + std::to_string(b) + ",Kill,,0,-1\"\n" + out("gate", "Open") +
                    out("prop", "DisableCollision") + "}\n";
            text += fmt::format("{{\n\"classname\" \"func_door_rotating\"\n\"targetname\" \"gate{}\"\n\"origin\" \"{} 0 0\"\n",
                                b, b) +
                    out("relay", "Trigger") + out("door", "Close") + out("wall", "Enable") + "}\n";
            text += fmt::format("{{\n\"classname\" \"func_brush\"\n\"targetname\" \"wall{}\"\n", b) +
                    out("prop", "Kill") + out("door", "Lock") + out("timer", "Disable") + "}\n";
            text += fmt::format("{{\n\"classname\" \"prop_dynamic\"\n\"targetname\" \"prop{}\"\n\"parentname\" \"wall{},a\"\n",
                                b, b) +
                    "\"OnUser1\" \"!self,TurnOff,,0,-1\"\n" + out("relay", "Trigger") + out("wall", "Toggle") + "}\n";
            const std::string three = out("relay", "Trigger") + out("door", "Open") + out("wall", "Kill");
            text += fmt::format("{{\n\"classname\" \"light\"\n\"origin\" \"{} {} 64\"\n\"pattern\" \"mmnmm\"\n\"spawnflags\" \"{}\"\n{}}}\n",
                                b, b, b % 2, three);
            text += fmt::format("{{\n\"classname\" \"info_player_teamspawn\"\n\"origin\" \"{} 0 8\"\n\"TeamNum\" \"{}\"\n"
                                "\"angles\" \"0 {} 0\"\n{}}}\n",
                                b, 2 + b % 2, b % 360, three);
            text += fmt::format("{{\n\"classname\" \"{}\"\n\"origin\" \"0 {} 0\"\n\"TeamNum\" \"3\"\n{}}}\n",
                                b % 2 ? "info_hostage_spawn" : "item_teamflag", b, three);
        }
        entities = zemt::bake::parse_entity_lump(text);
        for (int i = 0; i < 8000; ++i) {
            src::WorldLight w;
            w.origin = {static_cast<float>(i % 2000), static_cast<float>(i % 2000), 64};
            w.style = 32 + i % 31;
            w.type = 1;
            w.intensity = {255, 200, 100};
            vbsp.world_lights.push_back(w);
        }
    }
};

const Map& map() {
    static const Map m;
    return m;
}

void BM_SourceEntityPasses(benchmark::State& state) {
    const Map& m = map();
    if (m.entities.size() != 20000) state.SkipWithError("the map has the wrong entity count");
    for (auto _ : state) {
        auto fates = src::resolve_round_logic(m.entities);
        auto spawns = src::collect_entity_spawns(m.entities);
        auto sites = src::collect_point_sites(m.entities);
        auto styles = src::source_light_styles(m.vbsp, m.entities);
        benchmark::DoNotOptimize(fates);
        benchmark::DoNotOptimize(spawns);
        benchmark::DoNotOptimize(sites);
        benchmark::DoNotOptimize(styles);
    }
}

void BM_SourceEntityPassesReference(benchmark::State& state) {
    const Map& m = map();
    for (auto _ : state) {
        auto entities = zemt::bake::parse_entity_lump(m.text);
        benchmark::DoNotOptimize(entities);
    }
}

}  // namespace

BENCHMARK(BM_SourceEntityPasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SourceEntityPassesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
