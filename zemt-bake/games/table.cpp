#include "zemt-bake/games/table.hpp"

#include <algorithm>
#include <array>

namespace zemt::bake::games {

namespace {

using std::string_view_literals::operator""sv;

constexpr std::array<std::uint32_t, 1> kQ3Ids = {2200};
constexpr std::array<std::uint32_t, 1> kQuakeLiveIds = {282440};
constexpr std::array<std::uint32_t, 1> kCssIds = {240};
constexpr std::array<std::uint32_t, 1> kTf2Ids = {440};
constexpr std::array<std::uint32_t, 1> kHl2Ids = {220};
constexpr std::array<std::uint32_t, 1> kCs2Ids = {730};
constexpr std::array<std::uint32_t, 1> kDeadlockIds = {1422450};
constexpr std::array<std::uint32_t, 1> kApexIds = {1172470};
constexpr std::array<std::uint32_t, 1> kCod4Ids = {7940};
constexpr std::array<std::uint32_t, 2> kMw2Ids = {10190, 10180};
constexpr std::array<std::uint32_t, 2> kBo1Ids = {42710, 42700};
constexpr std::array<std::uint32_t, 1> kBo3Ids = {311210};
constexpr std::array<std::uint32_t, 1> kHalo2Ids = {976730};
constexpr std::array<std::uint32_t, 1> kReflexIds = {328070};
constexpr std::array<std::uint32_t, 1> kSwbf2Ids = {6060};

constexpr std::array kBaseq3 = {"baseq3"sv};
constexpr std::array kQ3ut4 = {"q3ut4"sv};
constexpr std::array kCssFolders = {"hl2"sv, "cstrike"sv};
constexpr std::array kTf2Folders = {"hl2"sv, "tf"sv};
constexpr std::array kHl2Folders = {"hl2"sv};
constexpr std::array kCsgoFolders = {"csgo"sv};
constexpr std::array kCs2Folders = {"game/csgo"sv};
constexpr std::array kDeadlockFolders = {"game/citadel"sv};
constexpr std::array kHalo2Folders = {"halo2/h2_maps_win64_dx11"sv};
constexpr std::array kInstallFolder = {""sv};

constexpr std::nullopt_t none = std::nullopt;

const std::array<GameInfo, 19> kGames = {{
    {"q3", "Quake III Arena", "q3", kQ3Ids, "Quake 3 Arena", kBaseq3, "baseq3/pak0.pk3", "", "q3"sv, none},
    {"urt", "Urban Terror", "q3", {}, "", kQ3ut4, "q3ut4", "pick the folder that holds q3ut4", "urt"sv, none},
    {"quakelive", "Quake Live", "q3", kQuakeLiveIds, "Quake Live", kBaseq3, "baseq3", "", "q3"sv,
     "its pk3 files are scrambled and there is no reader for them yet"sv},
    {"css", "Counter-Strike: Source", "source", kCssIds, "Counter-Strike Source", kCssFolders,
     "cstrike/cstrike_pak_dir.vpk", "", "css"sv, none},
    {"tf2", "Team Fortress 2", "source", kTf2Ids, "Team Fortress 2", kTf2Folders, "tf/tf2_misc_dir.vpk", "",
     "tf2"sv, none},
    {"hl2", "Half-Life 2", "source", kHl2Ids, "Half-Life 2", kHl2Folders, "hl2/hl2_misc_dir.vpk", "", "hl2"sv,
     none},
    {"csgo", "Counter-Strike: Global Offensive (before Counter-Strike 2)", "source", {}, "", kCsgoFolders,
     "csgo/pak01_dir.vpk",
     "Steam only installs this as the csgo_legacy beta of Counter-Strike 2; pick the folder that holds "
     "csgo/pak01_dir.vpk",
     "csgo"sv, none},
    {"cs2", "Counter-Strike 2", "source2", kCs2Ids, "Counter-Strike Global Offensive", kCs2Folders,
     "game/csgo/gameinfo.gi", "", none, none},
    {"deadlock", "Deadlock", "source2", kDeadlockIds, "Deadlock", kDeadlockFolders, "game/citadel/gameinfo.gi", "",
     none, none},
    {"apex", "Apex Legends", "apex", kApexIds, "Apex Legends", kInstallFolder, "paks/Win64/common.rpak", "", none,
     none},
    {"cod4", "Call of Duty 4: Modern Warfare", "cod4", kCod4Ids, "Call of Duty 4", kInstallFolder, "zone", "",
     none, none},
    {"mw2", "Call of Duty: Modern Warfare 2", "mw2", kMw2Ids, "Call of Duty Modern Warfare 2", kInstallFolder,
     "zone", "", none, none},
    {"bo1", "Call of Duty: Black Ops", "bo1", kBo1Ids, "Call of Duty Black Ops", kInstallFolder, "zone/Common", "",
     none, none},
    {"bo3", "Call of Duty: Black Ops III", "bo3", kBo3Ids, "Call of Duty Black Ops III", kInstallFolder, "zone", "",
     none, "its maps list and dump, but the importer cannot bake one yet"sv},
    {"halo2", "Halo 2 (The Master Chief Collection)", "halo2", kHalo2Ids, "Halo The Master Chief Collection",
     kHalo2Folders, "halo2/h2_maps_win64_dx11/shared.map",
     "the collection installs Halo 2 as an optional component; add it in the game's Steam properties", none,
     none},
    {"reflex", "Reflex Arena", "reflex", kReflexIds, "reflexfps", kInstallFolder, "maps", "", none, none},
    {"swbf2", "Star Wars Battlefront II (2005)", "swbf2", kSwbf2Ids, "Star Wars Battlefront II Classic",
     kInstallFolder, "GameData/data/_lvl_pc/common.lvl", "", none, none},
    {"valorant", "Valorant", "valorant", {}, "", kInstallFolder, "", "", none,
     "needs a .usmap made for the game's current patch"sv},
    {"ow2", "Overwatch 2", "ow2", {}, "", kInstallFolder, "", "", none,
     "needs the maps extracted with DataTool first"sv},
}};

// The importer candidates in their fixed order, each with whether this build
// carries it. An importer is switched on here when its reader joins the
// build; bo3 counts as carried: its installs are found and its maps
// listed, while the job runner refuses to bake one.
struct Candidate {
    std::string_view id;
    bool present;
};
constexpr std::array<Candidate, 13> kCandidates = {{
    {"q3", true},
    {"source", true},
    {"source2", true},
    {"valorant", false},
    {"ow2", false},
    {"apex", true},
    {"cod4", true},
    {"bo1", true},
    {"bo3", true},
    {"halo2", true},
    {"mw2", true},
    {"reflex", true},
    {"swbf2", true},
}};

constexpr std::size_t count_present() {
    std::size_t n = 0;
    for (const Candidate& c : kCandidates) n += c.present ? 1 : 0;
    return n;
}

constexpr std::array<std::string_view, count_present()> present_ids() {
    std::array<std::string_view, count_present()> out{};
    std::size_t n = 0;
    for (const Candidate& c : kCandidates)
        if (c.present) out[n++] = c.id;
    return out;
}

constexpr std::array kPresent = present_ids();

}  // namespace

std::span<const GameInfo> games_table() { return kGames; }

const GameInfo* game_by_id(std::string_view id) {
    for (const GameInfo& g : kGames)
        if (g.id == id) return &g;
    return nullptr;
}

std::span<const std::string_view> importer_ids() { return kPresent; }

bool has_importer(std::string_view id) {
    return std::find(kPresent.begin(), kPresent.end(), id) != kPresent.end();
}

}  // namespace zemt::bake::games
