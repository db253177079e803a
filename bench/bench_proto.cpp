// Worker protocol lines: reading and writing the standard-error lines of one
// bake (hello, mounting, the stage and progress events of a map, its
// report, sections, timings and the written level, logs, bye) against
// RapidJSON's DOM parse of the same lines and its writer of those DOMs, when
// rapidjson-dev is installed.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zemt-proto/protocol.hpp"

#if ZEMT_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace zp = zemt::proto;

namespace {

// The messages of a bake of three maps as the worker sends them.
std::vector<zp::Wire> bake_messages() {
    static const char* kStages[] = {"open",     "entities", "shaders",  "textures", "patches",  "geometry",
                                    "lightmaps", "collision", "hulls",    "assemble", "lights",   "spawns",
                                    "sky",      "sun",      "acoustics", "minimap",  "cubemaps", "probes"};
    std::vector<zp::Wire> w;
    w.push_back(zp::wire::Hello{1, "0.12.0", {"q3", "source", "source2", "apex", "cod4", "bo1", "bo3", "halo2",
                                              "mw2", "reflex", "swbf2"},
                                6, 16106127360ull});
    w.push_back(zp::wire::Mounted{3, 0.8125f});
    for (std::uint64_t job = 0; job < 3; ++job) {
        const std::string map = "oa_dm" + std::to_string(job + 1);
        w.push_back(zp::wire::JobStart{job, 3, map, "/home/user/Documents/zemt/" + map + ".zemt"});
        float at = 0.01f;
        for (const char* s : kStages) {
            w.push_back(zp::wire::Bake{job, zp::event::Stage{s, at}});
            for (int k = 1; k <= 12; ++k) {
                at += 0.1003f;
                w.push_back(zp::wire::Bake{job, zp::event::Progress{s, static_cast<float>(k) / 12.0f, at}});
            }
            w.push_back(zp::wire::Log{"info", std::string("zemt_bake::") + s + ": finished " + map + " in " +
                                                  std::to_string(at) + " s"});
        }
        w.push_back(zp::wire::Bake{job, zp::event::Cameras{2, std::string("thumb")}});
        w.push_back(zp::wire::Bake{job, zp::event::Symbols{"/home/user/Documents/zemt/" + map + ".qelt", 812, 40213,
                                                           1934551}});
        zp::event::Report report;
        for (int i = 0; i < 60; ++i)
            report.lines.push_back("    " + std::to_string(1000 + i * 37) + "  surfaces of kind " + std::to_string(i) +
                                   " (textures/base_wall/metal" + std::to_string(i) + ")");
        w.push_back(zp::wire::Bake{job, std::move(report)});
        zp::event::Sections sections;
        for (int i = 0; i < 24; ++i)
            sections.sections.push_back({"zemt.section" + std::to_string(i), static_cast<std::uint16_t>(i % 4),
                                         123456ull * static_cast<unsigned>(i + 1), 345678ull * static_cast<unsigned>(i + 1),
                                         "000102030405060708090a0b0c0d0e0f", i % 3 != 0});
        w.push_back(zp::wire::Bake{job, std::move(sections)});
        zp::Timings t;
        for (const char* s : kStages) t.phases.push_back({s, at / 17.0f, at / 19.0f});
        t.total = at;
        t.peak_bytes = 2147483648ull + job;
        w.push_back(zp::wire::Bake{job, std::move(t)});
        w.push_back(zp::wire::Bake{job, zp::event::Wrote{"/home/user/Documents/zemt/" + map + ".zemt", 48213377,
                                                         at + 0.5f, 0x9e3779b97f4a7c15ull + job}});
        w.push_back(zp::wire::JobDone{job, std::nullopt});
    }
    w.push_back(zp::wire::Bye{});
    return w;
}

std::vector<std::string> bake_lines() {
    std::vector<std::string> lines;
    for (const auto& m : bake_messages()) lines.push_back(zp::write_wire_json(m));
    return lines;
}

std::size_t total_bytes(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.size();
    return n;
}

void BM_ProtoRead(benchmark::State& state) {
    const auto lines = bake_lines();
    for (auto _ : state) {
        for (const auto& l : lines) {
            auto w = zp::read_wire_json(l);
            if (!w) state.SkipWithError("a line did not read");
            benchmark::DoNotOptimize(w);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_ProtoRead);

void BM_ProtoWrite(benchmark::State& state) {
    const auto messages = bake_messages();
    const auto lines = bake_lines();
    zp::JsonOut out;
    for (auto _ : state) {
        for (const auto& m : messages) {
            out.text.clear();
            zp::write_wire_json(m, out);
            benchmark::DoNotOptimize(out.text.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_ProtoWrite);

#if ZEMT_BENCH_RAPIDJSON
void BM_RapidJsonParse(benchmark::State& state) {
    const auto lines = bake_lines();
    for (auto _ : state) {
        for (const auto& l : lines) {
            rapidjson::Document d;
            d.Parse(l.data(), l.size());
            if (d.HasParseError()) state.SkipWithError("RapidJSON refused a line");
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_RapidJsonParse);

void BM_RapidJsonWrite(benchmark::State& state) {
    const auto lines = bake_lines();
    std::vector<rapidjson::Document> docs(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) docs[i].Parse(lines[i].data(), lines[i].size());
    rapidjson::StringBuffer buffer;
    for (auto _ : state) {
        for (const auto& d : docs) {
            buffer.Clear();
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            d.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_RapidJsonWrite);
#endif

}  // namespace

BENCHMARK_MAIN();
