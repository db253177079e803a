#pragma once
// Steam on this machine: the candidate install roots, the library folders
// (those that hold a "steamapps" folder) with the app ids each one lists,
// the app manifests that say where a game is installed and whether it is
// complete, and a game's workshop folder. Steam's files are read in Valve's
// text KeyValues form with a small lenient reader.
//
// Nothing here fails: what cannot be found or read is left out. There is no
// registry on this platform, so the roots come from the environment alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemt::bake::games {

namespace fs = std::filesystem;

// ---- The KeyValues text reader ----

struct VdfEntry;
using VdfBlock = std::vector<VdfEntry>;

struct VdfValue {
    bool is_block = false;
    std::string text;  // when a string
    VdfBlock block;    // when a block
};

struct VdfEntry {
    std::string key;
    VdfValue value;
};

// Deeper blocks than this end where they open.
inline constexpr int kVdfMaxDepth = 32;

enum class VdfTokenKind { String, Open, Close, End };
struct VdfToken {
    VdfTokenKind kind = VdfTokenKind::End;
    std::string text;  // of a String
};

// Tokens of a text: quoted strings with \n, \t and \<any> escapes (running to
// the end when unterminated), bare words, braces and "//" comments. White
// space is every Unicode White_Space character.
class VdfTokens {
public:
    explicit VdfTokens(std::string_view text) : text_(text) {}
    VdfToken next();

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The entries of one block: read until a closing brace or the end; an
// unusable value (the end, a closing brace, or an opening brace at depth
// kVdfMaxDepth) drops its key and ends the block. Never fails.
VdfBlock parse_vdf_block(VdfTokens& tokens, int depth);
VdfBlock parse_vdf(std::string_view text);

// The first entry whose key equals `key` with ASCII letters folded, or null.
const VdfEntry* vdf_find(const VdfBlock& block, std::string_view key);

// Decimal digits with one optional leading "+", fitting in 32 bits.
std::optional<std::uint32_t> parse_steam_u32(std::string_view text);

// ---- Roots and libraries ----

struct SteamLibrary {
    fs::path path;                    // canonical
    std::vector<std::uint32_t> apps;  // as its libraryfolders.vdf entry lists them
    bool operator==(const SteamLibrary&) const = default;
};

// An environment lookup: the variable's value, none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_env();

// The candidate Steam install folders in order: $XDG_DATA_HOME/Steam; $HOME
// joined with .steam/steam, .steam/root, .local/share/Steam, the two Flatpak
// roots and the Snap root; $ProgramFiles(x86)/Steam and $ProgramFiles/Steam.
// A variable that is unset or empty gives nothing. Not tested for existence.
std::vector<fs::path> steam_roots(const EnvLookup& env);
std::vector<fs::path> steam_roots();

// folder/steamapps when that is a folder (links followed), else
// folder/SteamApps, else none.
std::optional<fs::path> steamapps_dir(const fs::path& folder);

// For each root: the libraries its libraryfolders.vdf names, then the root.
std::vector<SteamLibrary> collect_steam_libraries(std::span<const fs::path> roots);
// Adds the canonical form of `path` when it holds a steamapps folder, or
// merges the ids into the library of the same canonical path.
void add_steam_library(std::vector<SteamLibrary>& libraries, const fs::path& path,
                       std::span<const std::uint32_t> apps);

// The machine's libraries, from steam_roots(), and their paths alone.
std::vector<SteamLibrary> steam_libraries();
std::vector<fs::path> steam_library_paths();
std::vector<fs::path> library_paths(std::span<const SteamLibrary> libraries);

// ---- Installed apps ----

struct InstalledApp {
    std::string name;  // empty when the manifest has none
    fs::path dir;      // <steamapps>/common/<installdir>
    std::string build_id;
    std::uint32_t app_id = 0;
    bool complete = false;  // StateFlags & 6 == 4
    bool operator==(const InstalledApp&) const = default;
};

// The app as the manifest of the first library that has a usable one says:
// an AppState block with a string installdir and a numeric StateFlags, whose
// install folder exists.
std::optional<InstalledApp> find_installed_app(std::span<const fs::path> libraries, std::uint32_t app_id);

// <steamapps>/workshop/content/<app id> of the first library where that is a
// folder.
std::optional<fs::path> find_workshop_content(std::span<const fs::path> libraries, std::uint32_t app_id);
std::optional<fs::path> find_workshop_content(std::uint32_t app_id);

}  // namespace zemt::bake::games
