#pragma once
// Steps the real-window tests share: a home whose settings name OpenArena's
// files as the Quake III install, and the clicks that queue a fast bake of
// aggressor through the New bake window.

#include <filesystem>

#include <gtest/gtest.h>

#include "zemt-app/settings.hpp"
#include "zemt-app/tests/settings_env.hpp"
#include "zemt-app/tests/xvfb_driver.hpp"

namespace zemt::app::testx {

// Writes settings.toml under home: the Quake III game at `oa` chosen by hand,
// levels written to `out`.
inline void save_manual_q3_settings(const std::filesystem::path& home, const std::filesystem::path& oa,
                                    const std::filesystem::path& out) {
    zemt::app::testenv::EnvGuard env;
    env.isolate();
    env.set("HOME", home.string());
    auto s = zemt::app::settings_default();
    s.output_dir = out.string();
    auto& q3 = s.games["q3"];
    q3.mode = zemt::app::GameMode::Manual;
    q3.path = oa.string();
    ASSERT_TRUE(zemt::app::save_settings_to(home / ".config" / "zemt", s));
}

// New bake: Quake III, the filter "aggr", aggressor, Fast, then "Bake 1 map".
// A failure is fatal to the calling test (check HasFatalFailure).
inline void queue_fast_aggressor_bake(ZemtWindow& w) {
    auto f = w.wait_for([](const Items& i) { return i.has("button", "New bake\u2026"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("button", "New bake\u2026"));
    f = w.wait_for([](const Items& i) { return i.has("combo", "game"); });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    w.click(*f->find("combo", "game"));
    f = w.wait_for([](const Items& i) { return i.has("selectable", "Quake III Arena"); });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    w.click(*f->find("selectable", "Quake III Arena"));
    f = w.wait_for([](const Items& i) { return i.has("weak", "0 of 85"); });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    w.click(*f->find("field", "Filter"));
    w.type("aggr");
    f = w.wait_for([](const Items& i) { return i.has("check", "aggressor") && !i.has("check", "oa_dm1"); });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    w.click(*f->find("check", "aggressor"));
    f = w.wait_for([](const Items& i) { return i.has("button", "Bake 1 map"); });
    ASSERT_TRUE(f) << w.stderr_text();
    w.click(*f->find("selectable", "Fast"));
    f = w.wait_for([](const Items& i) { return i.has("weak", "none in a fast bake"); });
    ASSERT_TRUE(f) << w.stderr_text();
    f = w.settled();
    w.click(*f->find("button", "Bake 1 map"));
}

}  // namespace zemt::app::testx
