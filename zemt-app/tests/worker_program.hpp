#pragma once
// The built `zemt` run as a command: its words, extra environment, and
// every line it prints on its two streams with its exit code.

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-app/tests/test_program.hpp"
#include "zemt-bake/tests/q3_baseoa.hpp"

namespace zemt::app::testing {

inline std::string zemt_program() { return tested_zemt_program().string(); }

struct ProgramRun {
    int code = -1000;
    std::vector<std::string> out;  // standard-output lines, line feeds dropped
    std::vector<std::string> err;  // standard-error lines
};

inline std::vector<std::string> read_all_lines(platform::Pipe pipe) {
    std::vector<std::string> lines;
    platform::LineReader reader(pipe.fd());
    for (;;) {
        std::string line;
        auto more = reader.read_line(line);
        if (!more || !*more) break;
        if (line.ends_with('\n')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

inline ProgramRun run_program(const std::string& program, std::vector<std::string> args,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
    ProgramRun run;
    platform::SpawnOptions o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.pipe_stdout = o.pipe_stderr = true;
    auto child = platform::spawn(program, o);
    EXPECT_TRUE(child) << (child ? "" : child.error().to_string());
    if (!child) return run;
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    std::thread errors([&] {
        if (err) run.err = read_all_lines(std::move(*err));
    });
    if (out) run.out = read_all_lines(std::move(*out));
    errors.join();
    auto code = child->wait();
    EXPECT_TRUE(code);
    run.code = code ? *code : -1000;
    return run;
}

// OpenArena's install laid out as Quake III's: `baseq3` links to every file
// of the baseoa folder, and Quake III's marker, pak0.pk3, is OpenArena's own
// when its game data is installed, else its textures archive (the map
// packages alone have no archive of that name). Returns `root`.
inline std::filesystem::path openarena_as_q3(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path base = root / "baseq3";
    fs::create_directories(base);
    const fs::path baseoa = ::zemt::bake::testing::baseoa_folder();
    for (const auto& e : fs::directory_iterator(baseoa)) fs::create_symlink(e.path(), base / e.path().filename());
    if (!fs::exists(base / "pak0.pk3")) fs::create_symlink(baseoa / "pak4-textures.pk3", base / "pak0.pk3");
    return root;
}

}  // namespace zemt::app::testing

// Skips a test when OpenArena's baseoa folder holds no archives.
#define ZEMT_REQUIRE_BASEOA_FOLDER()                                                                 \
    if (::zemt::bake::testing::openarena_archives(::zemt::bake::testing::baseoa_folder()).empty())    \
    ZEMT_NEEDS_INSTALL("no OpenArena archives under " << ::zemt::bake::testing::baseoa_folder().string() \
                 << " (install openarena-088-data)")
