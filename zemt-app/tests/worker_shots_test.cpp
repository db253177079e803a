// The "shots" request: to the built `zemt --worker` over a copy of a baked
// OpenArena level (the built-in renderer on the headless GPU), and through
// the dispatcher with scripted services.

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tests/fake_services.hpp"
#include "zemt-app/tests/worker_child.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-app/worker/dispatch.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt/level_read.hpp"
#include "zemt/tests/blobs_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
namespace w = zemt::app::worker;
using zemt::app::testing::FakeServices;
using zemt::app::testing::tags_of;
using zemt::app::testing::WorkerChild;
using zemt::app::testing::zemt_program;

std::vector<zp::Wire> shots_through_worker(const fs::path& level, std::vector<std::string> presets,
                                           std::optional<std::array<float, 6>> pose) {
    WorkerChild child(zemt_program());
    child.send_request(zp::request::Shots{level.string(), std::move(presets), pose});
    auto all = child.rest();
    child.wait();
    return all;
}

TEST(WorkerShots, TheBuiltWorkerRendersAndStoresStills) {
    const auto levels = platform::testutil::baked_test_levels(1);
    if (levels.empty()) ZEMT_NEEDS_INSTALL("no baked levels in ZEMT_TEST_LEVELS");
    platform::testutil::TempDir dir;
    const fs::path level = dir.path() / levels.front().filename();
    fs::copy_file(levels.front(), level);
    auto before = zemt::bake::open_level_header(level);
    ASSERT_TRUE(before);

    auto all = shots_through_worker(level, {"thumb"}, std::array<float, 6>{0, 100, 0, 30, -10, 90});
    const zp::wire::Rendered* r = nullptr;
    for (const auto& m : all)
        if (const auto* x = std::get_if<zp::wire::Rendered>(&m)) r = x;
    ASSERT_NE(r, nullptr) << ::testing::PrintToString(tags_of(all));
    ASSERT_EQ(r->shots.size(), 1u);
    EXPECT_EQ(r->shots[0].preset, "thumb");
    EXPECT_EQ(r->shots[0].width, 512u);
    EXPECT_EQ(r->shots[0].height, 288u);
    EXPECT_EQ(r->camera, -1);
    EXPECT_EQ(r->identity, *before);
    EXPECT_EQ(*zemt::bake::open_level_header(level), *before);

    all = shots_through_worker(level, {"wide"}, std::nullopt);
    ASSERT_EQ(tags_of(all).back(), "bye");
    auto file = zemt::LevelFile::open(level);
    ASSERT_TRUE(file);
    auto shots = zemt::read_shots_section(*file);
    ASSERT_TRUE(shots) << shots.error().to_string();
    ASSERT_EQ(shots->size(), 1u);
    EXPECT_EQ((*shots)[0].name, "wide");
    EXPECT_EQ((*shots)[0].image.width, 1920u);
    EXPECT_EQ((*shots)[0].image.encoding, zemt::ImageEncoding::Jpeg);

    all = shots_through_worker(level, {}, std::nullopt);
    bool refused = false;
    for (const auto& m : all)
        if (const auto* f = std::get_if<zp::wire::Failed>(&m)) refused = f->failure.message == "no stills were asked for";
    EXPECT_TRUE(refused) << ::testing::PrintToString(tags_of(all));
}

TEST(WorkerShots, TheDispatcherAsksTheServicesAndRefusesNothing) {
    zemt::blobstest::TempDir dir;
    zemt::blobstest::write_ok(dir.path() / "l.zemt", zemt::leveltest::minimal_level());
    struct Capture {
        std::vector<zp::Wire> wires;
        w::Output output() {
            return {[this](const zp::Wire& m) { wires.push_back(m); }, [](std::string_view) {}};
        }
    };
    FakeServices s;
    s.stills_result = w::RenderedStills{};
    Capture c;
    auto r = w::dispatch_request(zp::request::Shots{(dir.path() / "l.zemt").string(), {"thumb"}, std::nullopt}, s,
                                 c.output());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "the renderer produced nothing");
    ASSERT_EQ(s.stills_asks.size(), 1u);
    // The minimal level has no spawns and no cameras: the view from above its bounds.
    EXPECT_EQ(s.stills_asks[0].pose.pitch, -25.0f);
    EXPECT_EQ(s.stills_asks[0].level_name, "tiny");

    FakeServices failing;
    Capture c2;
    auto r2 = w::dispatch_request(zp::request::Shots{(dir.path() / "l.zemt").string(), {"thumb"}, std::nullopt},
                                  failing, c2.output());
    EXPECT_EQ(r2.error().to_string(), "no GPU adapter");
    EXPECT_TRUE(c2.wires.empty());
}

}  // namespace
