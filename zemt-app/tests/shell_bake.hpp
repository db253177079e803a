#pragma once
// What the shell tests of every game family share: a text looked for among
// a run's lines, the environment of a fake home whose Steam libraries the
// install search reads, and a bake run as a command whose level is read back
// and verified.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-app/tests/worker_program.hpp"
#include "zemt/checks.hpp"
#include "zemt/file.hpp"

namespace zemt::app::testing {

// Whether some line holds `text`.
inline bool any_line_has(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// HOME and XDG_DATA_HOME of a fake home: Steam for Linux keeps its own
// library under XDG_DATA_HOME/Steam.
inline std::vector<std::pair<std::string, std::string>> fake_home_env(const std::filesystem::path& home) {
    return {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
}

// Runs `zemt` with `words`, a bake that writes `out`, and returns the level
// it wrote, read back whole and verified. A run that does not end with 0, or
// a level that does not open or verify, is a failure of the calling test and
// gives nothing.
inline std::optional<zemt::Level> bake_and_verify(const std::vector<std::string>& words, const std::string& out) {
    const auto bake = run_program(zemt_program(), words);
    EXPECT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    if (bake.code != 0) return std::nullopt;
    auto file = zemt::LevelFile::open(out);
    EXPECT_TRUE(file) << (file ? "" : file.error().to_string());
    if (!file) return std::nullopt;
    auto level = zemt::load_and_verify_level(*file);
    EXPECT_TRUE(level) << (level ? "" : level.error().to_string());
    if (!level) return std::nullopt;
    return std::move(*level);
}

}  // namespace zemt::app::testing
