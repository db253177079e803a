#pragma once
// The OpenArena package files for benchmarks: every entry of the pk3
// archives in a fixed order (archives and keys sorted), and TGA and JPEG
// pictures decoded to RGBA8. Include from one source file of a benchmark
// only (it compiles the picture decoder into that file).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <benchmark/benchmark.h>

#include "platform/pool.hpp"
#include "zemt-bake/ir_texture.hpp"
#include "zemt-bake/zip.hpp"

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

// A TGA or JPEG picture as RGBA8, or none when it does not decode.
inline std::optional<zemt::bake::RgbaImage> decode_picture(std::span<const std::byte> bytes) {
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &comp, 4);
    if (!px) return std::nullopt;
    zemt::bake::RgbaImage img;
    img.width = static_cast<std::uint32_t>(w);
    img.height = static_cast<std::uint32_t>(h);
    img.pixels.assign(px, px + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(px);
    return img;
}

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
