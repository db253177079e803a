// Model prefetch ahead of the scene builder's walk: whole windows, case and
// repeats folded, failures listed once, the same cache and list on 1 and 8
// threads, and a call from inside a one-thread pool.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/source2/model_cache.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"

namespace zemt::bake::source2 {
namespace {

namespace fs = std::filesystem;

std::vector<std::byte> tiny_model() {
    test::ModelIn m;
    m.meshes.push_back({{test::grid_vertices(3)}, {{{0, 1, 2}, 2}}, {{{0, 0, 0}, {1, 1, 1}, {{.vertex_count = 3, .index_count = 3}}}}});
    return test::write_model(m);
}

struct Install {
    platform::testutil::TempDir dir;
    Source2Vfs vfs;
    Install() {
        const auto bytes = tiny_model();
        for (int i = 0; i < 10; ++i) {
            if (i == 3 || i == 6) continue;  // missing
            const fs::path p = dir.path() / fmt::format("models/m{}.vmdl_c", i);
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        vfs.mounts.push_back(source2_dir_mount(dir.path()));
    }
};

std::vector<std::string> ten_names() {
    std::vector<std::string> n;
    for (int i = 0; i < 10; ++i) n.push_back(i % 2 ? fmt::format("Models/M{}.vmdl", i) : fmt::format("models/m{}.vmdl", i));
    return n;
}

TEST(Source2Prefetch, WindowsAndLimits) {
    const Install in;
    ModelCache cache(in.vfs, kModelCacheMinBudget);
    ModelPrefetch p{ten_names(), 0, 4};
    std::vector<std::string> unresolved;
    load_source2_models(p, cache, unresolved, 1);
    EXPECT_EQ(p.position, 4u);  // the whole first window
    EXPECT_EQ(cache.lru_names(), (std::vector<std::string>{"models/m0.vmdl", "models/m1.vmdl", "models/m2.vmdl"}));
    EXPECT_EQ(unresolved, (std::vector<std::string>{"models/m3.vmdl: missing"}));
    load_source2_models(p, cache, unresolved, 4);  // at the position: nothing
    EXPECT_EQ(p.position, 4u);
    load_source2_models(p, cache, unresolved, 5);
    EXPECT_EQ(p.position, 8u);
    EXPECT_TRUE(cache.contains("models/m7.vmdl"));
    EXPECT_FALSE(cache.contains("models/m8.vmdl"));
    // Repeats in other letter case, and a failed name again: loaded or listed once.
    ModelPrefetch again{{"MODELS/M3.VMDL", "models/m9.vmdl", "Models/M9.vmdl", "models/m3.vmdl"}, 0, 4};
    load_source2_models(again, cache, unresolved, 100);
    EXPECT_EQ(unresolved, (std::vector<std::string>{"models/m3.vmdl: missing", "models/m6.vmdl: missing"}));
    EXPECT_TRUE(cache.contains("models/m9.vmdl"));
    load_source2_models(p, cache, unresolved, 100);
    EXPECT_EQ(p.position, 10u);
    EXPECT_EQ(model_prefetch_window(64ull << 20, 8), 1u);
    EXPECT_EQ(model_prefetch_window(1ull << 30, 8), 8u);
    EXPECT_EQ(model_prefetch_window(16ull << 30, 2), 8u);
}

TEST(Source2Prefetch, SameOnAnyThreadCount) {
    const Install in;
    std::vector<std::vector<std::string>> caches, lists;
    for (const unsigned threads : {1u, 8u})
        platform::pool::with_threads(threads, [&] {
            ModelCache cache(in.vfs, kModelCacheMinBudget);
            ModelPrefetch p{ten_names(), 0, 10};
            std::vector<std::string> unresolved;
            load_source2_models(p, cache, unresolved, 10);
            caches.push_back(cache.lru_names());
            lists.push_back(unresolved);
        });
    EXPECT_EQ(caches[0], caches[1]);
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"models/m3.vmdl: missing", "models/m6.vmdl: missing"}));
    EXPECT_EQ(caches[0].size(), 8u);
    // Called from a pool thread of a one-thread pool: the scope runs the jobs.
    platform::pool::with_threads(1, [&] {
        ModelCache cache(in.vfs, kModelCacheMinBudget);
        std::vector<std::string> unresolved;
        platform::pool::for_each(2, [&](std::size_t i) {
            if (i != 0) return;
            ModelPrefetch p{ten_names(), 0, 5};
            load_source2_models(p, cache, unresolved, 10);
        });
        EXPECT_EQ(cache.lru_names(), caches[0]);
    });
}

}  // namespace
}  // namespace zemt::bake::source2
