// The library follows a batch bake level by level: a stand-in worker bakes
// three maps into the library's folder, the test writing each level as the
// worker reports it done; the count and the cards show each one before the
// run ends, and a level in the worker's staging folder is never listed.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/ui/library.hpp"
#include "zemt-app/ui/tests/queue_fixture.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
using namespace zemt::app;
using zemt::app::queue_testing::QueuePanelApp;
using zemt::app::queue_testing::StandInWorker;
using zemt::app::queue_testing::wait_until;

void write_level(const fs::path& path, const std::string& name) {
    zemt::Level l = zemt::leveltest::minimal_level();
    l.sim.name = name;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(zemt::write_level_file(path, l));
}

TEST(LibraryBatch, TheCountAndTheCardsFollowEachLevelTheBakeWrites) {
    QueuePanelApp p({"a", "b", "c"});
    p.app->settings.output_dir = (p.dir / "out").string();
    p.app->settings.ui.library = true;
    p.app->hooks.spawn_library_scan = &ui::spawn_library_scan;
    StandInWorker& w = *p.worker;
    // Map a is written before the run starts its second map, b before its
    // third; c never finishes while the test looks.
    w.script(1, {StandInWorker::say(zp::wire::JobStart{0, 3, "a", ""}), w.wait_for("a-written"),
                 StandInWorker::say(zp::wire::JobDone{0, std::nullopt}),
                 StandInWorker::say(zp::wire::JobStart{1, 3, "b", ""}), w.wait_for("b-written"),
                 StandInWorker::say(zp::wire::JobDone{1, std::nullopt}),
                 StandInWorker::say(zp::wire::JobStart{2, 3, "c", ""})});
    p.start_worker();
    p.frame();
    const auto shows = [&](std::string_view kind, std::string_view label) {
        return wait_until([&] { return p.has(kind, label) && !p.app->library.scan_rx; }, [&] { p.frame(); });
    };
    ASSERT_TRUE(shows("weak", "0 levels")) << p.ui->dump();
    // The level the worker is still writing, in its staging folder.
    write_level(w.partial(p.run().worker->child.pid()) / "c.zemt", "c");

    write_level(p.dir / "out" / "a.zemt", "a");
    w.touch("a-written");
    ASSERT_TRUE(shows("weak", "1 level")) << p.ui->dump();
    EXPECT_TRUE(p.has("card", "a"));
    write_level(p.dir / "out" / "b.zemt", "b");
    w.touch("b-written");
    ASSERT_TRUE(shows("weak", "2 levels")) << p.ui->dump();
    EXPECT_EQ(p.ui->labels("card"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(p.run().ended);
    EXPECT_TRUE(p.has("selectable", "\u25b6 c"));
}

}  // namespace
