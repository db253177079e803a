// The level load thread and the checks job, on levels the writer wrote and
// on the baked test levels, with receivers kept and dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/tests/view_fixture.hpp"
#include "zemt/level_write.hpp"

namespace zemt::app::view {
namespace {

using namespace std::chrono_literals;

struct Counted {
    std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
    RepaintHandle handle() const {
        return RepaintHandle([n = n] { n->fetch_add(1); });
    }
};

// Runs the thread's body here, with receivers the test holds.
struct LoadRun {
    std::shared_ptr<platform::Channel<std::shared_ptr<ViewUpload>>> upload =
        std::make_shared<platform::Channel<std::shared_ptr<ViewUpload>>>(0);
    std::shared_ptr<platform::Channel<ViewIndexMessage>> index =
        std::make_shared<platform::Channel<ViewIndexMessage>>(0);
    Counted repaints;

    void operator()(const std::filesystem::path& path) {
        level_load_thread({platform::Sender<std::shared_ptr<ViewUpload>>::of(upload),
                           platform::Sender<ViewIndexMessage>::of(index), path, render::GpuCaps{},
                           repaints.handle()});
    }
};

class ViewJobs : public ::testing::Test {
protected:
    // The pool starts on this thread, not on a job's: its start tries to load
    // optional libraries, and glibc keeps the error text of a failed load per
    // thread, which a job thread still ending when the program exits would
    // leave behind for LeakSanitizer.
    void SetUp() override { platform::pool::for_each(1, [](std::size_t) {}); }
    platform::testutil::TempDir dir;
    std::filesystem::path write(const Level& l, const char* name) {
        const auto path = dir.path() / name;
        EXPECT_TRUE(write_level_file(path, l));
        return path;
    }
};

TEST_F(ViewJobs, AMissingPathGivesOneUploadMessageAndNoIndex) {
    LoadRun run;
    const auto path = dir.path() / "nowhere.zemt";
    run(path);
    auto m = run.upload->try_recv();
    ASSERT_TRUE(m);
    ASSERT_TRUE(*m);
    EXPECT_FALSE((*m)->prepared);
    EXPECT_EQ((*m)->error.rfind("open " + path.string(), 0), 0u) << (*m)->error;
    EXPECT_TRUE(run.upload->finished()) << "exactly one message";
    EXPECT_TRUE(run.index->finished()) << "no index after a failed open";
    EXPECT_EQ(*run.repaints.n, 1);
}

TEST_F(ViewJobs, AWrittenLevelUploadsThenIndexes) {
    LoadRun run;
    run(write(testing::small_level(), "small.zemt"));
    auto m = run.upload->try_recv();
    ASSERT_TRUE(m && *m);
    ASSERT_TRUE((*m)->prepared) << (*m)->error;
    EXPECT_TRUE((*m)->error.empty());
    EXPECT_EQ((*m)->prepared->facts.name, "small");
    auto ix = run.index->try_recv();
    ASSERT_TRUE(ix);
    ASSERT_TRUE(ix->index) << ix->error;
    EXPECT_EQ(ix->index->diag.colliders.size(), 2u);
    EXPECT_EQ(*run.repaints.n, 2) << "one repaint after each send";
}

TEST_F(ViewJobs, ARefusedUploadSendsNoIndex) {
    const auto path = write(testing::small_level(), "broken.zemt");
    std::uint64_t at = 0;
    {
        auto file = LevelFile::open(path);
        ASSERT_TRUE(file);
        at = file->find(section_kind_tag(SectionKind::Geometry))->offset;
    }
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        const char junk[16] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a,
                               0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        f.write(junk, sizeof junk);
    }
    LoadRun run;
    run(path);
    auto m = run.upload->try_recv();
    ASSERT_TRUE(m && *m);
    EXPECT_FALSE((*m)->prepared);
    EXPECT_FALSE((*m)->error.empty());
    EXPECT_TRUE(run.index->finished());
    EXPECT_EQ(*run.repaints.n, 1);
}

TEST_F(ViewJobs, DroppedReceiversDiscardTheMessagesAndTheJobRunsToItsEnd) {
    LoadRun run;
    run.upload->close();
    run.index->close();
    run(write(testing::small_level(), "small.zemt"));
    EXPECT_FALSE(run.upload->try_recv());
    EXPECT_FALSE(run.index->try_recv());
    EXPECT_EQ(*run.repaints.n, 2) << "both steps ran";

    // The same on the job's own thread, its receivers dropped at once.
    Counted repaints;
    {
        auto rx = start_level_load(dir.path() / "small.zemt", render::GpuCaps{}, repaints.handle());
    }
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (*repaints.n < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(*repaints.n, 2);
}

TEST_F(ViewJobs, TheThreadDeliversBothMessagesThroughItsReceivers) {
    const auto path = write(testing::small_level(), "small.zemt");
    Counted repaints;
    auto rx = start_level_load(path, render::GpuCaps{}, repaints.handle());
    auto up = rx.load_rx.recv_for(60s);
    ASSERT_TRUE(up && *up && (*up)->prepared);
    auto ix = rx.index_rx.recv_for(60s);
    ASSERT_TRUE(ix && ix->index);
    EXPECT_TRUE(rx.index_rx.recv_for(10s) == std::nullopt);
    EXPECT_TRUE(rx.index_rx.finished());
}

TEST_F(ViewJobs, ChecksRunWithTheViewsOptionsOncePerRequest) {
    const auto o = view_check_options();
    EXPECT_EQ(o.max_per_id, 2000u);
    EXPECT_FALSE(o.region);
    EXPECT_EQ(o.stand, (Vec3{15, 28, 15}));
    EXPECT_EQ(o.crouch, (Vec3{15, 20, 15}));
    EXPECT_EQ(o.step, 18.0f);
    EXPECT_EQ(o.skin, 0.125f);
    EXPECT_EQ(o.eye, 50.0f);

    const auto path = write(testing::small_level(), "small.zemt");
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file);
    auto ix = index_level(path, *file);
    ASSERT_TRUE(ix);
    auto shared = std::make_shared<const LevelIndex>(std::move(*ix));
    const diag::Findings direct = diag::run_checks(shared->diag_index, shared->view(), shared->mesh(), nullptr, o);

    Counted repaints;
    auto a = spawn_checks_job(shared, repaints.handle());
    auto b = spawn_checks_job(shared, repaints.handle());
    auto fa = a.recv_for(60s), fb = b.recv_for(60s);
    ASSERT_TRUE(fa && *fa);
    ASSERT_TRUE(fb && *fb);
    EXPECT_EQ((*fa)->findings.size(), direct.findings.size());
    EXPECT_EQ((*fa)->seen, direct.seen);
    EXPECT_EQ((*fb)->seen, direct.seen);
    EXPECT_TRUE(a.recv_for(5s) == std::nullopt);
    EXPECT_TRUE(a.finished());

    // A dropped receiver: the job still finishes and lets go of the index.
    // Whether its send comes before the drop is up to the threads (checks of
    // a small level can end first), so its repaint is not counted here; a
    // task held until its receiver is gone is (AppTasks).
    Counted late;
    { auto c = spawn_checks_job(shared, late.handle()); }
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (shared.use_count() > 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(shared.use_count(), 1) << "the job let go of the index";
}

TEST(ViewJobsReal, BakedLevelsUploadIndexAndCheck) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked test levels (ZEMT_TEST_LEVELS)");
    // The first three levels, and OpenArena's islandctf, whose 9,247 fat
    // colliders pass the checks' cap (the levels tests bake it; under the
    // sanitizers the first level alone).
    std::vector chosen(levels.begin(), levels.begin() + std::min<std::size_t>(levels.size(), 3));
    if (!platform::testutil::kSanitizedBuild) {
        const auto island = std::find_if(levels.begin(), levels.end(), [](const std::filesystem::path& p) {
            return p.filename() == "islandctf.zemt";
        });
        if (island == levels.end()) ZEMT_NEEDS_INSTALL("no islandctf.zemt among the baked levels (ZEMT_TEST_LEVELS)");
        chosen.push_back(*island);
    }
    constexpr std::uint64_t kCap = 2000;  // the view's findings a kind
    std::uint64_t past_cap = 0;           // kinds of a level found more often
    for (const auto& path : chosen) {
        SCOPED_TRACE(path.string());
        LoadRun run;
        run(path);
        auto m = run.upload->try_recv();
        ASSERT_TRUE(m && *m);
        ASSERT_TRUE((*m)->prepared) << (*m)->error;
        EXPECT_GT((*m)->prepared->facts.world_triangles, 0u);
        auto ix = run.index->try_recv();
        ASSERT_TRUE(ix);
        ASSERT_TRUE(ix->index) << ix->error;
        EXPECT_EQ(ix->index->diag.name, (*m)->prepared->facts.name);
        EXPECT_FALSE(ix->index->markers.empty());
        const diag::Findings f = checks_job(*ix->index);
        // Every kind the checks found (its totals count each one) keeps the
        // smaller of its count and the cap, and drops the rest.
        std::map<std::string, std::uint64_t> kept;
        for (const auto& x : f.findings) ++kept[std::string(x.id)];
        for (const auto& [id, n] : kept) EXPECT_TRUE(f.totals.contains(id)) << id << " kept " << n << ", uncounted";
        for (const auto& [id, n] : f.dropped)
            EXPECT_TRUE(f.totals.contains(id)) << id << " dropped " << n << ", uncounted";
        for (const auto& [id, total] : f.totals) {
            const std::uint64_t held = kept.contains(id) ? kept.at(id) : 0;
            const std::uint64_t dropped = f.dropped.contains(id) ? f.dropped.at(id) : 0;
            EXPECT_EQ(held, std::min(total.count, kCap)) << id << " of " << total.count;
            EXPECT_EQ(dropped, total.count - std::min(total.count, kCap)) << id << " of " << total.count;
            past_cap += total.count > kCap;
        }
    }
    if (!platform::testutil::kSanitizedBuild) {
        EXPECT_GT(past_cap, 0u) << "no kind passed the cap";
    }
}

}  // namespace
}  // namespace zemt::app::view
