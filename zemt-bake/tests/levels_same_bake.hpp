#pragma once
// The check every family's levels tests make of its synthetic install: the
// same bake on different thread counts gives the same level file, byte for
// byte once the creation time is made the same, and the same report notes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt/level_write.hpp"

namespace zemt::bake::testing {

// Bakes with `bake` on each of `threads` (0: the pool as the test runs it)
// and expects every level file and note list to equal the first's. The
// levels are written into `scratch`.
inline void expect_same_bake_on_threads(const std::function<platform::Result<BakedLevel>()>& bake,
                                        std::initializer_list<unsigned> threads,
                                        const std::filesystem::path& scratch) {
    std::optional<std::uint64_t> created;
    std::vector<std::byte> first_file;
    std::vector<std::string> first_notes;
    for (const unsigned n : threads) {
        SCOPED_TRACE(::testing::Message() << (n == 0 ? std::string("the pool") : std::to_string(n) + " threads"));
        std::optional<platform::Result<BakedLevel>> baked;
        if (n == 0) {
            baked.emplace(bake());
        } else {
            platform::pool::with_threads(n, [&] { baked.emplace(bake()); });
        }
        ASSERT_TRUE(*baked) << (*baked).error().to_string();
        BakedLevel& level = **baked;
        if (!created) created = level.level.meta().created_unix;
        level.level.meta().created_unix = *created;
        const std::filesystem::path path = scratch / ("threads-" + std::to_string(n) + ".zemt");
        ASSERT_TRUE(zemt::write_level_file(path, level.level));
        auto bytes = platform::read_file(path, std::uint64_t{1} << 32);
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        if (first_file.empty()) {
            first_file = std::move(*bytes);
            first_notes = level.stats.notes;
            continue;
        }
        EXPECT_TRUE(*bytes == first_file) << "the bake differs from the first";
        EXPECT_EQ(level.stats.notes, first_notes);
    }
}

}  // namespace zemt::bake::testing
