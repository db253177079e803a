// The supported-games table: its rows in order with their values, lookups by
// id byte for byte, and the importers this build carries.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/games/table.hpp"

namespace g = zemt::bake::games;

namespace {

std::vector<std::string> strings(std::span<const std::string_view> v) { return {v.begin(), v.end()}; }
std::vector<std::uint32_t> ids(std::span<const std::uint32_t> v) { return {v.begin(), v.end()}; }

TEST(GamesTable, RowsInTheirFixedOrder) {
    const std::vector<std::string> want = {"q3",   "urt",   "quakelive", "css",    "tf2",   "hl2",    "csgo",
                                           "cs2",  "deadlock", "apex",   "cod4",   "mw2",   "bo1",    "bo3",
                                           "halo2", "reflex", "swbf2",   "valorant", "ow2"};
    std::vector<std::string> got;
    std::set<std::string_view> unique;
    for (const g::GameInfo& row : g::games_table()) {
        got.emplace_back(row.id);
        unique.insert(row.id);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(unique.size(), 19u);
}

TEST(GamesTable, RowValues) {
    struct Row {
        const char* id;
        const char* name;
        const char* importer;
        std::vector<std::uint32_t> apps;
        const char* steam_folder;
        std::vector<std::string> search;
        const char* marker;
        std::optional<std::string> key;
    };
    const Row rows[] = {
        {"q3", "Quake III Arena", "q3", {2200}, "Quake 3 Arena", {"baseq3"}, "baseq3/pak0.pk3", "q3"},
        {"urt", "Urban Terror", "q3", {}, "", {"q3ut4"}, "q3ut4", "urt"},
        {"quakelive", "Quake Live", "q3", {282440}, "Quake Live", {"baseq3"}, "baseq3", "q3"},
        {"css", "Counter-Strike: Source", "source", {240}, "Counter-Strike Source", {"hl2", "cstrike"},
         "cstrike/cstrike_pak_dir.vpk", "css"},
        {"tf2", "Team Fortress 2", "source", {440}, "Team Fortress 2", {"hl2", "tf"}, "tf/tf2_misc_dir.vpk", "tf2"},
        {"hl2", "Half-Life 2", "source", {220}, "Half-Life 2", {"hl2"}, "hl2/hl2_misc_dir.vpk", "hl2"},
        {"csgo", "Counter-Strike: Global Offensive (before Counter-Strike 2)", "source", {}, "", {"csgo"},
         "csgo/pak01_dir.vpk", "csgo"},
        {"cs2", "Counter-Strike 2", "source2", {730}, "Counter-Strike Global Offensive", {"game/csgo"},
         "game/csgo/gameinfo.gi", std::nullopt},
        {"deadlock", "Deadlock", "source2", {1422450}, "Deadlock", {"game/citadel"}, "game/citadel/gameinfo.gi",
         std::nullopt},
        {"apex", "Apex Legends", "apex", {1172470}, "Apex Legends", {""}, "paks/Win64/common.rpak", std::nullopt},
        {"cod4", "Call of Duty 4: Modern Warfare", "cod4", {7940}, "Call of Duty 4", {""}, "zone", std::nullopt},
        {"mw2", "Call of Duty: Modern Warfare 2", "mw2", {10190, 10180}, "Call of Duty Modern Warfare 2", {""},
         "zone", std::nullopt},
        {"bo1", "Call of Duty: Black Ops", "bo1", {42710, 42700}, "Call of Duty Black Ops", {""}, "zone/Common",
         std::nullopt},
        {"bo3", "Call of Duty: Black Ops III", "bo3", {311210}, "Call of Duty Black Ops III", {""}, "zone",
         std::nullopt},
        {"halo2", "Halo 2 (The Master Chief Collection)", "halo2", {976730}, "Halo The Master Chief Collection",
         {"halo2/h2_maps_win64_dx11"}, "halo2/h2_maps_win64_dx11/shared.map", std::nullopt},
        {"reflex", "Reflex Arena", "reflex", {328070}, "reflexfps", {""}, "maps", std::nullopt},
        {"swbf2", "Star Wars Battlefront II (2005)", "swbf2", {6060}, "Star Wars Battlefront II Classic", {""},
         "GameData/data/_lvl_pc/common.lvl", std::nullopt},
        {"valorant", "Valorant", "valorant", {}, "", {""}, "", std::nullopt},
        {"ow2", "Overwatch 2", "ow2", {}, "", {""}, "", std::nullopt},
    };
    ASSERT_EQ(g::games_table().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const g::GameInfo& got = g::games_table()[i];
        const Row& want = rows[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.importer, want.importer);
        EXPECT_EQ(ids(got.steam_app_ids), want.apps);
        EXPECT_EQ(got.steam_folder, want.steam_folder);
        EXPECT_EQ(strings(got.search_folders), want.search);
        EXPECT_EQ(got.marker, want.marker);
        EXPECT_EQ(got.game_key ? std::optional<std::string>(std::string(*got.game_key)) : std::nullopt, want.key);
    }
}

TEST(GamesTable, HintsAndReasons) {
    const std::pair<const char*, const char*> hints[] = {
        {"urt", "pick the folder that holds q3ut4"},
        {"csgo",
         "Steam only installs this as the csgo_legacy beta of Counter-Strike 2; pick the folder that holds "
         "csgo/pak01_dir.vpk"},
        {"halo2", "the collection installs Halo 2 as an optional component; add it in the game's Steam properties"},
    };
    const std::pair<const char*, const char*> reasons[] = {
        {"quakelive", "its pk3 files are scrambled and there is no reader for them yet"},
        {"bo3", "its maps list and dump, but the importer cannot bake one yet"},
        {"valorant", "needs a .usmap made for the game's current patch"},
        {"ow2", "needs the maps extracted with DataTool first"},
    };
    for (const g::GameInfo& row : g::games_table()) {
        SCOPED_TRACE(std::string(row.id));
        std::string hint, reason;
        for (const auto& [id, text] : hints)
            if (row.id == id) hint = text;
        for (const auto& [id, text] : reasons)
            if (row.id == id) reason = text;
        EXPECT_EQ(row.hint, hint);
        EXPECT_EQ(row.reason.value_or(""), reason);
        EXPECT_EQ(row.reason.has_value(), !reason.empty());
    }
}

TEST(GamesTable, LookupIsByteForByte) {
    const std::pair<const char*, const char*> cases[] = {
        {"q3", "q3"},        {"Q3", nullptr},     {" q3", nullptr}, {"q3 ", nullptr},   {"quake3", nullptr},
        {"", nullptr},       {"quakelive", "quakelive"}, {"BO3", nullptr}, {"ow2", "ow2"},
    };
    for (const auto& [text, id] : cases) {
        const g::GameInfo* row = g::game_by_id(text);
        if (!id) {
            EXPECT_EQ(row, nullptr) << text;
            continue;
        }
        ASSERT_NE(row, nullptr) << text;
        EXPECT_EQ(row->id, id);
    }
    ASSERT_TRUE(g::game_by_id("quakelive")->reason.has_value());
    EXPECT_EQ(std::string(g::game_by_id("quakelive")->name), "Quake Live");
}

TEST(GamesTable, ImportersOfThisBuild) {
    // The candidates in their fixed order, with only those this build carries.
    EXPECT_EQ(strings(g::importer_ids()),
              (std::vector<std::string>{"q3", "source", "source2", "apex", "cod4", "bo1", "bo3", "halo2", "mw2", "reflex",
                                        "swbf2"}));
    EXPECT_TRUE(g::has_importer("bo3"));
    EXPECT_TRUE(g::has_importer("q3"));
    for (const char* absent : {"valorant", "ow2", "Q3", ""}) EXPECT_FALSE(g::has_importer(absent)) << absent;
    // Every importer a row names is one of the thirteen known ids.
    const std::set<std::string_view> known = {"q3",  "source", "source2", "apex",   "cod4",  "mw2",     "bo1",
                                              "bo3", "halo2",  "reflex",  "swbf2",  "valorant", "ow2"};
    std::set<std::string_view> named;
    for (const g::GameInfo& row : g::games_table()) named.insert(row.importer);
    EXPECT_EQ(named, known);
}

}  // namespace
