#pragma once
// The OpenArena package files for benchmarks: every entry of the pk3
// archives in a fixed order (archives and keys sorted), and the pool loop
// over a set of textures. Pictures decode with the tests' decoder; include
// this from one source file of a benchmark only (it compiles the decoder
// into that file).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/tests/decoded_images.hpp"

namespace oabench {

// Calls fn(key, bytes) for each entry whose key want(key) accepts, in the
// order of the sorted archive paths and, within one, the sorted keys.
template <typename Want, typename Fn>
void for_each_entry(Want&& want, Fn&& fn) {
    namespace fs = std::filesystem;
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it("/usr/share/games/openarena", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().extension() == ".pk3") paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        auto a = zemt::bake::open_zip(p);
        if (!a) continue;
        std::vector<std::string> keys;
        for (const auto& [key, e] : (*a)->entries) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys) {
            if (!want(key)) continue;
            auto bytes = zemt::bake::pk3_read_entry(**a, key);
            if (bytes) fn(key, *bytes);
        }
    }
}

inline bool is_picture(const std::string& key) { return key.ends_with(".tga") || key.ends_with(".jpg"); }

// The pool size of a benchmark's argument: 0 for every processor.
inline unsigned threads_of(const benchmark::State& state) {
    return state.range(0) == 0 ? platform::pool::processor_count() : static_cast<unsigned>(state.range(0));
}

// Runs fn(item) for every item on the pool sized by the argument, once per
// iteration; items processed are `texels` per iteration.
template <typename T, typename F>
void over_items(benchmark::State& state, const std::vector<T>& items, double texels, F&& fn) {
    if (items.empty()) {
        state.SkipWithError("no OpenArena textures (install the openarena packages)");
        return;
    }
    platform::pool::with_threads(threads_of(state), [&] {
        for (auto _ : state) platform::pool::for_each(items.size(), [&](std::size_t i) { fn(items[i]); });
    });
    state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * texels));
    state.SetLabel(std::to_string(items.size()) + " textures, " + std::to_string(threads_of(state)) + " thread(s)");
}

}  // namespace oabench
