#pragma once
// Helpers of the tool windows' tests: frames run until a condition holds
// (a worker or a chooser answers on its own time), files and scripts
// written for stand-in programs.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "zemt-app/tests/ui_harness.hpp"

namespace zemt::app::toolstest {

namespace fs = std::filesystem;
using testui::UiHarness;

// Frames until `done` holds, for at most 30 seconds of wall time.
template <typename Pred>
bool frames_until(UiHarness& ui, App& app, Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        ui.frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

template <typename Pred>
bool wait_until(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

inline void write_script(const fs::path& p, std::string_view text) {
    write_file(p, text);
    fs::permissions(p, fs::perms::owner_all);
}

inline bool enabled(const UiHarness& ui, std::string_view label) {
    const ui::Item* it = ui.find("button", label);
    return it && it->enabled;
}

}  // namespace zemt::app::toolstest
