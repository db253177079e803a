// One and eight pool threads write byte-identical bundles in every mode.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "zemt-bake/bundle/bundle.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

TEST(BundleThreads, OneAndEightThreadsWriteTheSameBundle) {
    NoVuskDirs no_env;
    TempDir dir;
    const Image c = share_image(1, 64, 64), ab = share_image(2, 32, 32), a = share_image(3), b = share_image(4);
    write_level_as(dir.path() / "src" / "a.zemt", level_of({a, c, ab}), Form::Inline);
    write_level_as(dir.path() / "src" / "b.zemt", level_of({ab, b, c}), Form::Keyed);
    const std::vector<fs::path> levels = {dir.path() / "src" / "a.zemt", dir.path() / "src" / "b.zemt"};
    for (auto mode : {proto::BundleMode::Shared, proto::BundleMode::Fat}) {
        std::vector<fs::path> outs;
        for (unsigned threads : {1u, 8u}) {
            const fs::path out = dir.path() / fmt::format("out-{}-{}", static_cast<int>(mode), threads);
            platform::pool::with_threads(threads, [&] {
                proto::BundleOptions o;
                o.mode = mode;
                o.out = out;
                auto r = make_bundle(levels, o, [] { return std::int64_t{1'000'000'000}; });
                ASSERT_TRUE(r) << error_text(r);
            });
            outs.push_back(out);
        }
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(outs[0])) {
            ++files;
            auto x = platform::read_file(e.path(), 1 << 24);
            auto y = platform::read_file(outs[1] / e.path().filename(), 1 << 24);
            ASSERT_TRUE(x && y) << e.path();
            EXPECT_EQ(*x, *y) << e.path().filename();
        }
        EXPECT_GE(files, 3u);
    }
}

}  // namespace
}  // namespace zemt::bake
