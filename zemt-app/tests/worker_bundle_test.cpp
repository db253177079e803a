// Bundles of three baked OpenArena levels of ZEMT_TEST_LEVELS through a
// "bundle" request to the built `zemt --worker`, in each mode: the folder's
// files, etags equal to `md5sum`'s, and levels that load their sources'
// images from the bundle alone (shared), alone in an empty folder (fat), or
// name every image (thin).

#include <cstdio>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt/level_read.hpp"
#include "zemt/resolve.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using zemt::app::testing::tags_of;
using zemt::app::testing::WorkerChild;
using zemt::app::testing::zemt_program;

std::string md5sum_of(const fs::path& p) {
    const std::string cmd = "md5sum '" + p.string() + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return {};
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, 32, f);
    ::pclose(f);
    return std::string(buf, n);
}

std::vector<zemt::Image> textures_of(const fs::path& level) {
    auto f = zemt::open_level_with_stores(level);
    EXPECT_TRUE(f) << level;
    if (!f) return {};
    auto l = zemt::load_level(*f);
    EXPECT_TRUE(l) << level << ": " << (l ? "" : l.error().to_string());
    return l ? l->textures : std::vector<zemt::Image>{};
}

// Sends the request and returns the report of its "bundled" message.
std::optional<zp::JsonValue> bundle_through_worker(const std::vector<fs::path>& levels, zp::BundleMode mode,
                                                   const fs::path& out) {
    zp::request::Bundle req;
    for (const auto& l : levels) req.levels.push_back(l.string());
    req.options.mode = mode;
    req.options.out = out;
    WorkerChild w(zemt_program());
    w.send_request(req);
    const auto all = w.rest();
    const auto tags = tags_of(all);
    for (const auto& m : all)
        if (const auto* f = std::get_if<zp::wire::Failed>(&m)) ADD_FAILURE() << f->failure.message;
    EXPECT_EQ(w.wait(), 0);
    for (const auto& m : all)
        if (const auto* b = std::get_if<zp::wire::Bundled>(&m)) return b->report;
    ADD_FAILURE() << ::testing::PrintToString(tags);
    return std::nullopt;
}

TEST(WorkerBundle, ThreeBakedLevelsInEachMode) {
    // Copies of three levels of distinct names: the levels tests may still be
    // writing the folder, and a copy is one whole file.
    platform::testutil::TempDir dir;
    std::vector<fs::path> levels;
    std::set<std::string> stems;
    for (const auto& l : platform::testutil::baked_test_levels()) {
        if (levels.size() == 3 || !stems.insert(l.stem().string()).second) continue;
        const fs::path copy = dir / "src" / l.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(l, copy);
        if (!zemt::LevelFile::open(copy)) continue;  // one being written
        levels.push_back(copy);
    }
    if (levels.size() < 3) ZEMT_NEEDS_INSTALL("fewer than three baked levels in ZEMT_TEST_LEVELS");
    ::unsetenv("ZEMT_VUSK_DIRS");

    // Shared: the levels, the parts, shared.json and index.json.
    {
        const fs::path out = dir.path() / "shared";
        auto report = bundle_through_worker(levels, zp::BundleMode::Shared, out);
        ASSERT_TRUE(report);
        const zp::JsonObject* o = report->object();
        ASSERT_NE(o, nullptr);
        std::vector<std::string> keys;
        for (const auto& [k, v] : *o) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "dry_run", "embed", "files", "out", "share", "strip"}));
        const zp::JsonObject* share = o->at("share").object();
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(std::get<zp::JsonArray>(share->at("levels").data).size(), 3u);
        EXPECT_TRUE(fs::exists(out / "shared.json"));
        EXPECT_TRUE(fs::exists(out / "shared.001.vusk"));
        const auto& files = std::get<zp::JsonArray>(o->at("files").data);
        EXPECT_GE(files.size(), 5u);
        for (const auto& f : files) {
            const zp::JsonObject& fo = *f.object();
            const std::string name = *fo.at("name").string();
            EXPECT_EQ(*fo.at("etag").string(), md5sum_of(out / name)) << name;
        }
        for (const auto& l : levels) EXPECT_EQ(textures_of(out / l.filename()), textures_of(l)) << l;
    }
    // Fat: each level loads alone in an empty folder.
    {
        const fs::path out = dir.path() / "fat";
        auto report = bundle_through_worker(levels, zp::BundleMode::Fat, out);
        ASSERT_TRUE(report);
        EXPECT_EQ(std::get<zp::JsonArray>(report->object()->at("embed").data).size(), 3u);
        for (const auto& l : levels) {
            const fs::path alone = dir.path() / ("alone-" + l.stem().string());
            fs::create_directories(alone);
            fs::copy_file(out / l.filename(), alone / l.filename());
            EXPECT_EQ(textures_of(alone / l.filename()), textures_of(l)) << l;
        }
    }
    // Thin: every image is named and none is at hand.
    {
        const fs::path out = dir.path() / "thin";
        auto report = bundle_through_worker(levels, zp::BundleMode::Thin, out);
        ASSERT_TRUE(report);
        EXPECT_EQ(std::get<zp::JsonArray>(report->object()->at("strip").data).size(), 3u);
        for (const auto& l : levels) {
            auto s = zemt::bake::inspect_level(out / l.filename());
            ASSERT_TRUE(s) << s.error().to_string();
            const auto* keyed = std::get_if<zemt::bake::KeyedImages>(&s->images);
            ASSERT_NE(keyed, nullptr);
            EXPECT_GT(keyed->named, 0u);
            EXPECT_EQ(keyed->missing, keyed->named) << l;
        }
    }
}

}  // namespace
