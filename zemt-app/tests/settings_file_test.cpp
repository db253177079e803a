#include <algorithm>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/settings_text.hpp"
#include "zemt-app/tests/settings_env.hpp"

using namespace zemt::app;
using platform::testutil::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultText =
    "version = 1\n"
    "output_dir = \"/home/user/Documents/zemt\"\n"
    "author = \"\"\n"
    "preset = \"default\"\n"
    "jobs = 0\n"
    "memory_gib = 0\n"
    "symbols = true\n"
    "stills = [\n"
    "    \"thumb\",\n"
    "    \"wide\",\n"
    "    \"uhd\",\n"
    "]\n"
    "library = []\n"
    "recent = []\n"
    "\n"
    "[games]\n"
    "\n"
    "[ui]\n"
    "library = true\n"
    "properties = true\n"
    "queue = false\n"
    "status = true\n"
    "\n"
    "[ui.view]\n"
    "mode = 0\n"
    "exposure = 1.0\n"
    "surfaces = true\n"
    "props = true\n"
    "translucent = true\n"
    "sky = true\n"
    "wire = false\n"
    "colliders = \"off\"\n"
    "color_by = \"flags\"\n"
    "xray = false\n"
    "isolate = false\n"
    "hide_sky = true\n"
    "radius = \"auto\"\n"
    "filter = \"\"\n"
    "show = 1\n"
    "labels = true\n"
    "pick = \"auto\"\n"
    "hud = false\n";

// HOME=/home/user with documents in /home/user/Documents and nothing else.
struct UserHome {
    testenv::EnvGuard env;
    UserHome() {
        env.isolate();
        env.set("HOME", "/home/user");
        env.set("XDG_DOCUMENTS_DIR", "/home/user/Documents");
    }
};

std::string file_text(const fs::path& p) {
    auto b = platform::read_file(p, 1 << 24);
    if (!b) return "<" + b.error().to_string() + ">";
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

void put_file(const fs::path& p, std::string_view text) {
    ASSERT_TRUE(platform::write_file_atomic(p, platform::testutil::as_bytes(text)));
}

std::string written(const Settings& s) {
    auto t = write_settings_toml(s);
    EXPECT_TRUE(t) << t.error().to_string();
    return t ? *t : std::string{};
}

}  // namespace

TEST(SettingsFile, DefaultsWriteTheDocumentedText) {
    UserHome home;
    Settings s = settings_default();
    EXPECT_EQ(s.output_dir, "/home/user/Documents/zemt");
    EXPECT_EQ(written(s), kDefaultText);
    auto back = read_settings_toml(kDefaultText);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
}

// Every edge case about the file, as texts: either the record it reads to, or
// unreadable (moved aside as settings.toml.unread, defaults used).
TEST(SettingsFile, EdgeCasesAsFileTexts) {
    UserHome home;
    using Check = std::function<void(Settings&)>;
    struct Row {
        const char* name;
        std::string text;
        bool readable;
        Check expect;  // turns the defaults into the expected record
    };
    const std::string f128 = "1." + std::string(126, '0');
    const std::string f129 = "1." + std::string(127, '0');
    const Row rows[] = {
        {"only author", "author = \"Ann\"\n", true, [](Settings& s) { s.author = "Ann"; }},
        {"missing version reads as 1", "jobs = 3\n", true, [](Settings& s) { s.jobs = 3; }},
        {"extra root key of any value skipped", "colour = [1, {a = 2}, \"x\"]\nauthor = \"b\"\n", true,
         [](Settings& s) { s.author = "b"; }},
        {"game with only mode", "[games.q3]\nmode = \"manual\"\n", true,
         [](Settings& s) { s.games["q3"].mode = GameMode::Manual; }},
        {"extra key in a game table skipped", "[games.q3]\nspeed = 3\npath = \"/g\"\n", true,
         [](Settings& s) { s.games["q3"].path = "/g"; }},
        {"game table inline", "games = {csgo = {extra = [\"/a\", \"/b\"]}}\n", true,
         [](Settings& s) { s.games["csgo"].extra = {"/a", "/b"}; }},
        {"version 2", "version = 2\n", false, nullptr},
        {"jobs -1", "jobs = -1\n", false, nullptr},
        {"memory_gib 4294967296", "memory_gib = 4294967296\n", false, nullptr},
        {"memory_gib 4294967295", "memory_gib = 4294967295\n", true,
         [](Settings& s) { s.memory_gib = 4294967295u; }},
        {"jobs as float", "jobs = 2.0\n", false, nullptr},
        {"preset with a capital", "preset = \"Default\"\n", false, nullptr},
        {"preset fast", "preset = \"fast\"\n", true, [](Settings& s) { s.preset = BakePreset::Fast; }},
        {"stills holding the integer 3", "stills = [\"thumb\", 3]\n", false, nullptr},
        {"empty stills", "stills = []\n", true, [](Settings& s) { s.stills.clear(); }},
        {"game mode with a capital", "[games.q3]\nmode = \"Manual\"\n", false, nullptr},
        {"games as array of tables", "[[games]]\nmode = \"auto\"\n", false, nullptr},
        {"game value not a table", "games = {q3 = 1}\n", false, nullptr},
        {"symbols as integer", "symbols = 1\n", false, nullptr},
        {"syntax error", "author = \n", false, nullptr},
        {"key defined twice", "author = \"a\"\nauthor = \"b\"\n", false, nullptr},
        {"no ui: default UiPrefs", "author = \"\"\n", true, [](Settings&) {}},
        {"ui with only queue", "[ui]\nqueue = true\n", true, [](Settings& s) { s.ui.queue = true; }},
        {"ui inline table", "ui = {status = false}\n", true, [](Settings& s) { s.ui.status = false; }},
        {"ui not a table", "ui = true\n", false, nullptr},
        {"ui.view only colliders both", "[ui.view]\ncolliders = \"both\"\n", true,
         [](Settings& s) { s.ui.view.colliders = CollisionMode::Both; }},
        {"colliders with a capital", "[ui.view]\ncolliders = \"Both\"\n", false, nullptr},
        {"radius with a trailing blank", "[ui.view]\nradius = \"auto \"\n", false, nullptr},
        {"pick as integer 2", "[ui.view]\npick = 2\n", false, nullptr},
        {"mode -1", "[ui.view]\nmode = -1\n", false, nullptr},
        {"mode 4294967296", "[ui.view]\nmode = 4294967296\n", false, nullptr},
        {"mode 4294967295", "[ui.view]\nmode = 4294967295\n", true,
         [](Settings& s) { s.ui.view.mode = 4294967295u; }},
        {"show 1.5", "[ui.view]\nshow = 1.5\n", false, nullptr},
        {"exposure integer 2", "[ui.view]\nexposure = 2\n", true,
         [](Settings& s) { s.ui.view.exposure = 2.0f; }},
        {"exposure as string", "[ui.view]\nexposure = \"2\"\n", false, nullptr},
        {"exposure past the float range", "[ui.view]\nexposure = -1e39\n", true,
         [](Settings& s) { s.ui.view.exposure = -std::numeric_limits<float>::infinity(); }},
        {"exposure just past the largest float", "[ui.view]\nexposure = 3.4028235e38\n", true,
         [](Settings& s) { s.ui.view.exposure = std::numeric_limits<float>::max(); }},
        {"labels as integer 1", "[ui.view]\nlabels = 1\n", false, nullptr},
        {"labels as the word true", "[ui.view]\nlabels = \"true\"\n", false, nullptr},
        {"unknown view key skipped", "[ui.view]\nglow = {a = [1, 2]}\nhud = true\n", true,
         [](Settings& s) { s.ui.view.hud = true; }},
        {"show with a bit above the known kinds", "[ui.view]\nshow = 524288\n", true,
         [](Settings& s) { s.ui.view.show.bits = 524288; }},
        {"view not a table", "[ui]\nview = 3\n", false, nullptr},
        {"a float of 128 characters", "[ui.view]\nexposure = " + f128 + "\n", true, [](Settings&) {}},
        {"a float of 129 characters", "[ui.view]\nexposure = " + f129 + "\n", false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        put_file(dir / "settings.toml", r.text);
        if (fs::exists(dir / "settings.toml.unread")) FAIL();
        put_file(dir / "settings.toml.unread", "older unread copy");
        Settings got = load_settings_from(dir.path());
        if (r.readable) {
            Settings want = settings_default();
            r.expect(want);
            EXPECT_EQ(got, want);
            EXPECT_EQ(file_text(dir / "settings.toml"), r.text);
            EXPECT_EQ(file_text(dir / "settings.toml.unread"), "older unread copy");
        } else {
            EXPECT_EQ(got, settings_default());
            EXPECT_FALSE(fs::exists(dir / "settings.toml"));
            EXPECT_EQ(file_text(dir / "settings.toml.unread"), r.text);
        }
    }
}

TEST(SettingsFile, FilesThatCannotBeReadAsText) {
    UserHome home;
    {
        SCOPED_TRACE("not UTF-8: moved aside like every unreadable file");
        TempDir dir;
        std::string bad = "author = \"\xC3\x28\"\n";
        put_file(dir / "settings.toml", bad);
        EXPECT_EQ(load_settings_from(dir.path()), settings_default());
        EXPECT_FALSE(fs::exists(dir / "settings.toml"));
        EXPECT_EQ(file_text(dir / "settings.toml.unread"), bad);
    }
    {
        SCOPED_TRACE("a folder in its place stays");
        TempDir dir;
        ASSERT_TRUE(platform::create_dirs(dir / "settings.toml"));
        EXPECT_EQ(load_settings_from(dir.path()), settings_default());
        EXPECT_TRUE(fs::is_directory(dir / "settings.toml"));
        EXPECT_FALSE(fs::exists(dir / "settings.toml.unread"));
    }
    {
        SCOPED_TRACE("missing");
        TempDir dir;
        EXPECT_EQ(load_settings_from(dir.path()), settings_default());
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

TEST(SettingsFile, UnknownKeysAreGoneAfterTheNextWrite) {
    UserHome home;
    auto s = read_settings_toml("colour = 3\n[games.q3]\nspeed = 1\n[ui.view]\nglow = true\nshow = 524288\n");
    ASSERT_TRUE(s);
    std::string text = written(*s);
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_EQ(text.find("speed"), std::string::npos);
    EXPECT_EQ(text.find("glow"), std::string::npos);
    EXPECT_NE(text.find("\nshow = 524288\n"), std::string::npos);
    s->ui.view.show.flip(MarkerKinds::Spawns);
    EXPECT_NE(written(*s).find("\nshow = 524289\n"), std::string::npos);
    s->ui.view.show.flip(MarkerKinds::Spawns);
    s->ui.view.show.flip(MarkerKinds::Doors);
    EXPECT_EQ(s->ui.view.show.bits, 524288u | 0x8u);
}

TEST(SettingsFile, GamesAndListLayouts) {
    UserHome home;
    Settings s = settings_default();
    s.games["q3"] = GameSetting{GameMode::Manual, "D:\\Games\\Quake III Arena", {"D:\\maps\\extra"}};
    s.stills = {"thumb", "wide"};
    s.library = {"/levels"};
    std::string text = written(s);
    EXPECT_EQ(text.find("[games]\n"), std::string::npos);
    EXPECT_NE(text.find("stills = [\n    \"thumb\",\n    \"wide\",\n]\nlibrary = [\"/levels\"]\nrecent = []\n"
                        "\n[games.q3]\nmode = \"manual\"\npath = 'D:\\Games\\Quake III Arena'\n"
                        "extra = ['D:\\maps\\extra']\n\n[ui]\n"),
              std::string::npos)
        << text;
    s.games["csgo"] = GameSetting{};
    s.games[""] = GameSetting{};
    text = written(s);
    auto a = text.find("\n[games.\"\"]\nmode = \"auto\"\npath = \"\"\nextra = []\n");
    auto b = text.find("\n[games.csgo]\n");
    auto c = text.find("\n[games.q3]\n");
    EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << text;
    auto back = read_settings_toml(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
}

TEST(SettingsFile, StringForms) {
    struct Row {
        const char* name;
        std::string text;
        std::string form;
    };
    const Row rows[] = {
        {"plain", "plain", "\"plain\""},
        {"backslash", "C:\\Users\\user", "'C:\\Users\\user'"},
        {"apostrophe alone", "it's", "\"it's\""},
        {"apostrophe and backslash", "C:\\it's", "'''\nC:\\it's'''"},
        {"three double quotes", "say \"\"\"hi\"\"\"", "'say \"\"\"hi\"\"\"'"},
        {"three single quotes", "x'''y", "\"x'''y\""},
        {"leading line feed", "\nlead", "\"\"\"\n\nlead\"\"\""},
        {"trailing quote", "it's \"q\"", "\"\"\"\nit's \"q\"\"\"\""},
        {"trailing quote and backslash", "a\\b\"", "'a\\b\"'"},
        {"carriage return", "a\rb", "\"a\\rb\""},
        {"tab", "a\tb", "\"a\tb\""},
        {"U+0001", std::string("a\x01", 2), "\"a\\u0001\""},
        {"U+007F", "a\x7f", "\"a\\u007F\""},
        {"backslash, line feed and '''", "a\\\n'''", "\"\"\"\na\\\\\n'''\"\"\""},
        {"control and line feed", "a\r\nb\"", "\"\"\"\na\\r\nb\\\"\"\"\""},
        {"quotes, backslash, apostrophes", "\"'\\'''", "\"\\\"'\\\\'''\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string out;
        append_toml_string(out, r.text);
        EXPECT_EQ(out, r.form);
    }
}

// Awkward texts in output_dir, a game id and library are written and read back unchanged.
TEST(SettingsFile, AwkwardTextsReadBackUnchanged) {
    UserHome home;
    const std::string texts[] = {
        "C:\\Users\\user",      "C:\\it's",        "a \"\"\" b",    "a ''' b", "\nlead",
        "trailing \"",          "trailing '",      "a\rb",          "a\tb",    std::string("a\x01z", 3),
        "a\x7fz",               "\\'''\n\"\"\"\r", "",              "\"",      "'",
        "ü ñ 漢字",             "\n",              "a\\",           "''",      "\"\"",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(::testing::PrintToString(t));
        Settings s = settings_default();
        s.output_dir = t;
        s.library = {t, "x"};
        s.games[t] = GameSetting{GameMode::Manual, t, {t}};
        s.author = t;
        s.ui.view.filter = t;
        std::string text = written(s);
        auto back = read_settings_toml(text);
        ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
        EXPECT_EQ(*back, s);
    }
}

TEST(SettingsFile, KeyForms) {
    struct Row {
        std::string key, form;
    };
    const Row rows[] = {
        {"q3", "q3"},
        {"source-2_x", "source-2_x"},
        {"", "\"\""},
        {"sky visibility", "\"sky visibility\""},
        {"a\\b", "'a\\b'"},
        {"a\"b", "'a\"b'"},
        {"it's \"x\"", "\"it's \\\"x\\\"\""},
        {"a\nb", "\"a\\nb\""},
        {"a.b", "\"a.b\""},
    };
    for (const auto& r : rows) {
        std::string out;
        append_toml_key(out, r.key);
        EXPECT_EQ(out, r.form) << r.key;
    }
}

TEST(SettingsFile, WriterRefusesTextThatIsNotUtf8) {
    UserHome home;
    Settings s = settings_default();
    s.author = "\xff";
    EXPECT_FALSE(write_settings_toml(s));
    EXPECT_EQ(path_text(fs::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
}

TEST(SettingsFile, RecentKeepsTenNewestFirst) {
    Settings s;
    for (int i = 0; i < 11; ++i) push_recent(s, "/l/" + std::to_string(i) + ".zemt");
    ASSERT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent.front(), "/l/10.zemt");
    EXPECT_EQ(s.recent.back(), "/l/1.zemt");
    push_recent(s, "/l/5.zemt");
    ASSERT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent[0], "/l/5.zemt");
    EXPECT_EQ(std::count(s.recent.begin(), s.recent.end(), "/l/5.zemt"), 1);
    EXPECT_EQ(s.recent[1], "/l/10.zemt");
}

TEST(SettingsFile, ViewEqualityAndEnumerations) {
    DebugView a, b;
    EXPECT_TRUE(a == b);
    b.filter = "door";
    EXPECT_FALSE(a == b);
    b = a;
    b.exposure = -0.0f;
    a.exposure = 0.0f;
    EXPECT_TRUE(a == b);
    a.exposure = b.exposure = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a == b);
    EXPECT_EQ(label_of(CollisionMode::Both), "Edges and solids");
    EXPECT_EQ(label_of(DrawRadius::Near), "Within 1024");
    EXPECT_EQ(label_of(PickMode::Auto), "Nearest");
    EXPECT_EQ(word_of(ColorBy::Size), "size");
    EXPECT_EQ(draw_radius_limit(DrawRadius::Auto, 20000), std::nullopt);
    EXPECT_EQ(draw_radius_limit(DrawRadius::Auto, 20001), 2048.0f);
    EXPECT_EQ(draw_radius_limit(DrawRadius::Far, 1), 4096.0f);
    std::uint32_t all = 0;
    for (const auto& r : kMarkerKindRows) all |= r.bit;
    EXPECT_EQ(all, 0x7FFFFu);
    EXPECT_EQ(kMarkerKindRows[13].label, "Bounds and kill height");
    EXPECT_EQ(kMarkerKindRows[13].bit, 0x40000u);
}
