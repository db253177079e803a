#pragma once
// Folder trees the game discovery tests build for themselves: folders,
// files with text, links (to folders, to files, dangling, looping) and
// entries whose metadata cannot be read. The tests run as root, so an
// unreadable entry is a link that leads nowhere or to itself, not a mode.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/games/steam.hpp"

namespace gamestest {

namespace fs = std::filesystem;

inline void mkdir(const fs::path& p) { fs::create_directories(p); }

inline void touch(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// A link whose target does not exist: its metadata cannot be read.
inline void dangling(const fs::path& at) { link(at.parent_path() / "nothing-is-here", at); }
// A link to itself: reading its metadata fails with a loop.
inline void looping(const fs::path& at) { link(at.filename(), at); }

// Names sorted bytewise.
inline std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// An environment with exactly these variables.
inline zemt::bake::games::EnvLookup env_of(std::unordered_map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// An app manifest with the given install folder and optional state flags.
inline std::string manifest(std::uint32_t app, std::string_view installdir, std::optional<std::string_view> flags,
                            std::string_view buildid = "", std::string_view name = "") {
    std::string t = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app) + "\"\n";
    if (!name.empty()) t += "\t\"name\"\t\t\"" + std::string(name) + "\"\n";
    if (flags) t += "\t\"StateFlags\"\t\t\"" + std::string(*flags) + "\"\n";
    t += "\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n";
    if (!buildid.empty()) t += "\t\"buildid\"\t\t\"" + std::string(buildid) + "\"\n";
    t += "}\n";
    return t;
}

inline void write_manifest(const fs::path& steamapps, std::uint32_t app, std::string_view installdir,
                           std::optional<std::string_view> flags, std::string_view buildid = "",
                           std::string_view name = "") {
    touch(steamapps / ("appmanifest_" + std::to_string(app) + ".acf"), manifest(app, installdir, flags, buildid, name));
}

}  // namespace gamestest
