// The words of `zemt bake` and `zemt list`: the line the window copies for
// a queued job, split by a real POSIX shell, reads back into the same
// source, map, output, preset and overrides; bad words and values are
// refused naming the word; the usage lists every word; --help answers on
// standard output; and the built program bakes the copied line of an
// OpenArena job with its options changed.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "zemt/level_read.hpp"
#include "zemt-app/front.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/tests/cod4_map_fixtures.hpp"
#include "zemt-bake/tests/iw_install_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
namespace src = zemt::proto::source;
using namespace zemt::app;
using zemt::app::testing::run_program;
using zemt::app::testing::zemt_program;
using W = std::vector<std::string>;

// The words of a command line as /bin/sh reads them (none holds a line feed).
W shell_words(const std::string& line) {
    const auto run = run_program("/bin/sh", {"-c", "printf '%s\\n' " + line});
    EXPECT_EQ(run.code, 0) << line;
    return run.out;
}

// The program word the tests' copied lines name: a build folder with a blank.
const std::string kProgram = "/opt/zemt build/bin/zemt";

// The words after the program and "bake" of the window's line for a job.
W copied_words(const zp::Source& s, const zp::BakeJob& job) {
    W words = shell_words(job_command_line(kProgram, s, job));
    EXPECT_GE(words.size(), 2u);
    if (words.size() < 2) return {};
    EXPECT_EQ(words[0], kProgram);
    EXPECT_EQ(words[1], "bake");
    return W(words.begin() + 2, words.end());
}
W copied_words(const zp::Source& s, const std::string& map, const std::string& out, zp::BakePreset preset,
               const zp::OptionsPatch& o) {
    zp::BakeJob job;
    job.map = map;
    job.out = out;
    job.preset = preset;
    job.options = o;
    return copied_words(s, job);
}

// Every identity value set, with texts a shell must be given quoted.
zp::MetaPatch every_meta() {
    zp::MetaPatch m;
    m.title = "Night's \"Edge\" \\ $HOME";
    m.author = "A. N. Author";
    m.description = "two  blanks\ta tab";
    m.version = 4294967295u;
    m.tags = std::vector<zp::TagPair>{{"mode", "ctf=yes"}, {"empty", ""}, {"mode", "dm"}};
    return m;
}

// Every override set, with values whose written forms are tricky: a
// single-precision 0.1, a scale with many digits, a large and a tiny
// number, a negative zero.
zp::OptionsPatch every_override() {
    zp::OptionsPatch o;
    o.game = "urt";
    o.overbright = 2;
    o.textures_max = 0;
    o.normal_max = 4294967295u;
    o.orm_max = 128;
    o.emissive_max = 64;
    o.textures_legacy = true;
    o.sky_max = 512;
    o.sky_out = "/tmp/sky strips/it's.png";
    o.lightmap_max = 1024;
    o.lightmap_atlas = 8192;
    o.probe_size = 16;
    o.probe_samples = 4;
    o.source_exposure = 0.1f;
    o.prop_lod = 18446744073709551615ull;
    o.prop_budget = 250000;
    o.halo2_scale = 97.536f;
    o.swbf2_scale = 1e20f;
    o.swbf2_mode = "hunt";
    o.reflex_props = false;
    o.reflex_prop_tris = 0;
    o.ground_cover = false;
    o.no_post = true;
    o.no_common = true;
    o.region = std::array<double, 3>{-1.5, 0.1, 1e-7};
    o.player_half = std::array<float, 3>{0.1f, 28.0f, -0.0f};
    o.player_eye = 64.0f;
    o.skin = 3e-6f;
    o.gravity = -800.0f;
    o.collision_merge_angle = 2.5f;
    o.collision_spread = 0.03125f;
    o.minimap = 1024;
    o.shots = W{"uhd", "thumb"};
    o.shots_pose = std::array<float, 6>{1.25f, -2.0f, 0.1f, 90.0f, -12.5f, 179.0f};
    return o;
}

TEST(ShellWords, TheCopiedLineReadsBackAsTheSameJob) {
    zp::OptionsPatch every = every_override();
    zp::OptionsPatch other = every;  // the other written form of each word that has two
    other.ground_cover = true;
    other.no_post = false;
    other.shots = W{};
    const std::vector<zp::OptionsPatch> patches = {zp::OptionsPatch{}, every, other};
    const std::vector<zp::MetaPatch> metas = {zp::MetaPatch{}, every_meta()};
    const std::vector<zp::Source> sources = {
        src::Pk3{{"/usr/share/games/openarena/baseoa", "/home/me/Quake III/baseq3/map-pack's.pk3"}},
        src::Source1{{"/games/cstrike", "C:\\Games\\hl2\\hl2_misc_dir.vpk"}},
        src::Source2{{"/games/cs2/game/csgo", "/games/deadlock"}, true},
        src::Source2{{}, true},
        src::Source2{{"/games/cs2"}, false},
        src::Valorant{"/games/valorant", "/games/5.12.usmap"},
        src::Valorant{"/games/valorant", std::nullopt},
        src::Ow2{"/games/ow2"},
        src::Apex{"steam"},
        src::Cod4{"/games/cod4"},
        src::Bo1{"/games/bo1"},
        src::Bo3{"/games/bo3"},
        src::Halo2{"/games/halo2/h2_maps_win64_dx11"},
        src::Mw2{"/games/mw2"},
        src::Reflex{{"/games/reflex", "/games/extra.map"}},
        src::Swbf2{"/games/swbf2"},
    };
    static_assert(std::variant_size_v<zp::Source> == 13);
    for (const zp::Source& s : sources) {
        for (const zp::OptionsPatch& o : patches) {
            for (const zp::BakePreset preset : {zp::BakePreset::Fast, zp::BakePreset::Default}) {
                zp::BakeJob job;
                job.map = "maps/it's a map";
                job.out = "out dir/level.zemt";
                job.preset = preset;
                job.options = o;
                // The identity values and the symbols switch with the first
                // preset, none with the other.
                job.meta = metas[preset == zp::BakePreset::Fast];
                job.symbols = preset == zp::BakePreset::Fast;
                const W words = copied_words(s, job);
                const auto parsed = parse_bake_words(words);
                ASSERT_TRUE(parsed) << parsed.error().to_string() << "\n" << ::testing::PrintToString(words);
                EXPECT_EQ(*parsed, (BakeWords{s, job.map, job.out, preset, o, job.meta, job.symbols, false}))
                    << ::testing::PrintToString(words);
            }
        }
        // A list takes the same source words.
        W list_words = copied_words(s, "m", "o", zp::BakePreset::Default, {});
        list_words.resize(list_words.size() - 4);  // without --map m --out o
        const auto listed = parse_list_words(list_words);
        ASSERT_TRUE(listed) << listed.error().to_string();
        EXPECT_EQ(listed->source, s);
    }
}

// Words the window never writes but a shell user may: five numbers for the
// stills camera, a list of stills with blanks and repeats, --steam alone,
// switches given twice, an exponent.
TEST(ShellWords, HandWrittenForms) {
    const W base = {"--pk3", "/a", "--map", "m", "--out", "o.zemt"};
    auto with = [&](W more) {
        W w = base;
        w.insert(w.end(), more.begin(), more.end());
        return parse_bake_words(w);
    };
    auto a = with({"--shots-pose", "1,2,3,4,5", "--shots", "wide, thumb,wide", "--no-post", "--no-post", "--skin",
                   "1.5e-2", "--fast", "--fast"});
    ASSERT_TRUE(a) << a.error().to_string();
    EXPECT_EQ(a->options.shots_pose, (std::array<float, 6>{1, 2, 3, 4, 5, 100}));
    EXPECT_EQ(a->options.shots, (W{"wide", " thumb", "wide"}));
    EXPECT_EQ(a->options.no_post, true);
    EXPECT_EQ(a->options.skin, 0.015f);
    EXPECT_EQ(a->preset, zp::BakePreset::Fast);
    for (const std::string none : {"none", "0", " none "}) EXPECT_EQ(with({"--shots", none})->options.shots, W{});

    const auto steam = parse_bake_words(W{"--steam", "--map", "m", "--out", "o"});
    ASSERT_TRUE(steam);
    EXPECT_EQ(steam->source, (zp::Source{src::Source2{{}, true}}));
    EXPECT_EQ(parse_bake_words(W{"--steam", "--source2", "/x", "--map", "m", "--out", "o"})->source,
              (zp::Source{src::Source2{{"/x"}, true}}));
    // A value that looks like a word is still the value.
    EXPECT_EQ(parse_bake_words(W{"--pk3", "/a", "--map", "--out", "--out", "--map"})->map, "--out");

    for (const W& help : {W{"--help"}, W{"--pk3", "/a", "-h"}, W{"--bogus", "--help"}}) {
        auto h = parse_bake_words(help);
        if (help[0] == "--bogus") {
            EXPECT_FALSE(h);  // the first word that cannot be read ends the reading
            continue;
        }
        ASSERT_TRUE(h);
        EXPECT_TRUE(h->help);
    }
    EXPECT_TRUE(parse_list_words(W{"--help"})->help);
}

TEST(ShellWords, RefusedWordsNameTheWordAndWhatItExpects) {
    struct Case {
        W words;  // after the base words of a bake
        std::string error;
    };
    const W base = {"--map", "m", "--out", "o.zemt"};
    const std::vector<Case> cases = {
        {{}, "bake needs a source: --pk3 PATH, or another game's source word (zemt bake --help)"},
        {{"--pk3"}, "--pk3 needs a value"},
        {{"--pk3", "/a", "--source", "/b"}, "--pk3 and --source cannot be given together: a run reads the files of one game"},
        {{"--cod4", "/a", "--cod4", "/b"}, "--cod4 is given twice"},
        {{"--pk3", "/a", "--steam"}, "--steam goes with --source2"},
        {{"--cod4", "/a", "--usmap", "x.usmap"}, "--usmap goes with --valorant"},
        {{"--valorant", "/a", "--usmap", "x", "--usmap", "y"}, "--usmap is given twice"},
        {{"--pk3", "/a", "--map", "n"}, "--map is given twice"},
        {{"--pk3", "/a", "--qelt"}, "--qelt is not a word of zemt bake"},
        {{"--pk3", "/a", "--title", "a", "--title", "b"}, "--title is given twice"},
        {{"--pk3", "/a", "--version", "v2"}, "--version expects a whole number from 0 to 4294967295, not v2"},
        {{"--pk3", "/a", "--tag", "=x"}, "--tag expects KEY=VALUE with a key before the =, not =x"},
        {{"--pk3", "/a", "--tag", "mode"}, "--tag expects KEY=VALUE with a key before the =, not mode"},
        {{"--pk3", "/a", "--author"}, "--author needs a value"},
        {{"--pk3", "/a", "--Fast"}, "--Fast is not a word of zemt bake"},
        {{"--pk3", "/a", "--textures-max", "-1"},
         "--textures-max expects a whole number from 0 to 4294967295, not -1"},
        {{"--pk3", "/a", "--textures-max", "4294967296"},
         "--textures-max expects a whole number from 0 to 4294967295, not 4294967296"},
        {{"--pk3", "/a", "--minimap", "+5"}, "--minimap expects a whole number from 0 to 4294967295, not +5"},
        {{"--pk3", "/a", "--minimap", ""}, "--minimap expects a whole number from 0 to 4294967295, not "},
        {{"--pk3", "/a", "--prop-lod", "1.0"},
         "--prop-lod expects a whole number from 0 to 18446744073709551615, not 1.0"},
        {{"--pk3", "/a", "--minimap", "1", "--minimap", "2"}, "--minimap is given twice"},
        {{"--pk3", "/a", "--gravity", "heavy"}, "--gravity expects a number, not heavy"},
        {{"--pk3", "/a", "--gravity", " 800"}, "--gravity expects a number, not  800"},
        {{"--pk3", "/a", "--skin", "nan"}, "--skin expects a finite number, not nan"},
        {{"--pk3", "/a", "--halo2-scale", "1e39"}, "--halo2-scale expects a finite number, not 1e39"},
        {{"--pk3", "/a", "--region", "1,2"}, "--region expects three finite numbers X,Z,R, not 1,2"},
        {{"--pk3", "/a", "--region", "1,2,3,4"}, "--region expects three finite numbers X,Z,R, not 1,2,3,4"},
        {{"--pk3", "/a", "--player-half", "1,,3"}, "--player-half expects three finite numbers X,Y,Z, not 1,,3"},
        {{"--pk3", "/a", "--player-half", "1,2,inf"},
         "--player-half expects three finite numbers X,Y,Z, not 1,2,inf"},
        {{"--pk3", "/a", "--game", "Q3"}, "--game expects one of q3, urt, css, csgo, tf2 or hl2, not Q3"},
        {{"--pk3", "/a", "--shots", "thumb,big"}, "--shots \"big\" is not one of thumb, wide, uhd or none"},
        {{"--pk3", "/a", "--shots-pose", "0,64,0,90,0,180"}, "--shots-pose \"0,64,0,90,0,180\" is out of range"},
        {{"--pk3", "/a", "--shots-pose", "0,64,0"}, "--shots-pose takes x,y,z,yaw,pitch[,fov]"},
        {{"--pk3", "/a", "--no-ground-cover", "--ground-cover"},
         "--no-ground-cover and --ground-cover cannot be given together"},
        {{"--pk3", "/a", "--post", "--fast", "--no-post"}, "--post and --no-post cannot be given together"},
        {{"--pk3", "/b\xe9"}, "the --pk3 value /b\xef\xbf\xbd is not valid UTF-8, so it cannot be sent to a worker"},
        {{"--pk3", "/a", "--sky-out", "\xff.png"},
         "the --sky-out value \xef\xbf\xbd.png is not valid UTF-8, so it cannot be sent to a worker"},
    };
    for (const Case& k : cases) {
        W words = base;
        words.insert(words.end(), k.words.begin(), k.words.end());
        auto r = parse_bake_words(words);
        ASSERT_FALSE(r) << k.error;
        EXPECT_EQ(r.error().to_string(), k.error);
    }
    EXPECT_EQ(parse_bake_words(W{"--pk3", "/a", "--out", "o"}).error().to_string(), "bake needs --map NAME");
    EXPECT_EQ(parse_bake_words(W{"--pk3", "/a", "--map", "m"}).error().to_string(), "bake needs --out FILE");
    EXPECT_EQ(parse_list_words(W{}).error().to_string(),
              "list needs a source: --pk3 PATH, or another game's source word (zemt list --help)");
    EXPECT_EQ(parse_list_words(W{"--pk3", "/a", "--map", "x"}).error().to_string(),
              "--map is a word of zemt bake: a list takes only the source");
    EXPECT_EQ(parse_list_words(W{"--pk3", "/a", "--textures-max", "1"}).error().to_string(),
              "--textures-max is a word of zemt bake: a list takes only the source");
    EXPECT_EQ(parse_list_words(W{"--pk3", "/a", "--x"}).error().to_string(), "--x is not a word of zemt list");
    EXPECT_EQ(parse_list_words(W{"--pk3", "/a", "--title", "t"}).error().to_string(),
              "--title is a word of zemt bake: a list takes only the source");
}

// The usage names every word the window writes, one a line, and a line that
// names a word names what it takes.
TEST(ShellWords, TheUsageListsEveryWord) {
    const std::string usage = bake_usage();
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= usage.size();) {
        const std::size_t end = std::min(usage.find('\n', start), usage.size());
        lines.push_back(usage.substr(start, end - start));
        start = end + 1;
    }
    auto line_of = [&](const std::string& word) -> std::string {
        for (const std::string& l : lines)
            if (l.starts_with("  " + word + " ")) return l;
        return {};
    };
    std::vector<zp::Source> sources = {src::Pk3{{"p"}},    src::Source1{{"p"}}, src::Source2{{"p"}, true},
                                       src::Valorant{"p", "u"}, src::Ow2{"p"},  src::Apex{"p"},
                                       src::Cod4{"p"},     src::Bo1{"p"},       src::Bo3{"p"},
                                       src::Halo2{"p"},    src::Mw2{"p"},       src::Reflex{{"p"}},
                                       src::Swbf2{"p"}};
    std::vector<std::string> seen;
    zp::OptionsPatch other = every_override();
    other.ground_cover = true;
    other.no_post = false;
    for (const zp::Source& s : sources) {
        for (const zp::OptionsPatch& o : {every_override(), other}) {
            zp::BakeJob job;
            job.map = "m";
            job.out = "o";
            job.preset = zp::BakePreset::Fast;
            job.options = o;
            job.meta = every_meta();
            job.symbols = true;
            for (const std::string& w : copied_words(s, job)) {
                if (!w.starts_with("--")) continue;
                const std::string line = line_of(w);
                EXPECT_FALSE(line.empty()) << w << " is not in the usage";
                seen.push_back(w);
            }
        }
    }
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 60u);
    // The words that take a value say what it is.
    for (const char* w : {"--pk3 PATH", "--map NAME", "--out FILE", "--textures-max N", "--skin X", "--game KEY",
                          "--region X,Z,R", "--shots LIST", "--shots-pose X,Y,Z,YAW,PITCH[,FOV]", "--usmap FILE",
                          "--title TEXT", "--tag KEY=VALUE", "--version N"})
        EXPECT_FALSE(line_of(w).empty()) << w;
    EXPECT_FALSE(line_of("--help").empty());
    // And the variables the bake reads.
    for (const char* v : {"ZEMT_BAKE_MEMORY GIB", "ZEMT_BAKE_THREADS N"}) EXPECT_FALSE(line_of(v).empty()) << v;
    const std::string list = list_usage();
    EXPECT_TRUE(list.starts_with("usage: zemt list SOURCE\n"));
    EXPECT_NE(list.find("\n  --swbf2 PATH "), std::string::npos);
    EXPECT_EQ(list.find("--map"), std::string::npos);
}

// The built program: --help on standard output with 0, a word it cannot
// read with 2 and the usage on standard error, a first word that reads as a
// command but is none with 2 and the list of commands, and every other first
// word (a path) opens the window, which, with no display, says it cannot.
TEST(ShellProgram, HelpAndWordsItCannotRead) {
    struct Case {
        W args;
        int code;
        std::string first_out, first_err;  // the first line of each stream, or empty for none
    };
    const std::map<std::string, std::string> heads = {
        {"bake", "usage: zemt bake SOURCE --map NAME --out FILE [OPTION...]"},
        {"list", "usage: zemt list SOURCE"},
        {"probe", "usage: zemt probe LEVEL [OPTION...]"},
        {"info", "usage: zemt info FILE..."},
        {"dump", "usage: zemt dump LEVEL SCOPE [OPTION...]"},
        {"embed", "usage: zemt embed LEVEL... [--out FILE | --out-dir DIR] [--stores DIR]... [--shared DIR]..."},
    };
    const std::string no_window =
        "It needs a display and a graphics driver with OpenGL 4.5. Updating the graphics driver usually fixes this.";
    const std::string unknown = "zemt: unknown command help; the commands are:";
    const std::vector<Case> cases = {
        {{"--help"}, 0, "zemt bakes game maps into .zemt levels.", ""},
        {{"-h"}, 0, "zemt bakes game maps into .zemt levels.", ""},
        {{"bake", "--help"}, 0, heads.at("bake"), ""},
        {{"bake", "--pk3", "/a", "--help"}, 0, heads.at("bake"), ""},
        {{"list", "--help"}, 0, heads.at("list"), ""},
        {{"probe", "--help"}, 0, heads.at("probe"), ""},
        {{"info", "-h"}, 0, heads.at("info"), ""},
        {{"dump", "level.zemt", "--help"}, 0, heads.at("dump"), ""},
        {{"embed", "--help"}, 0, heads.at("embed"), ""},
        {{"bake", "--pk3", "/a", "--map", "m", "--out", "o", "--qelt"}, 2, "",
         "zemt bake: --qelt is not a word of zemt bake"},
        {{"bake", "--pk3", "/a", "--map", "m"}, 2, "", "zemt bake: bake needs --out FILE"},
        {{"list", "--steam", "--map", "m"}, 2, "", "zemt list: --map is a word of zemt bake: a list takes only the source"},
        {{"probe", "a.zemt", "--collider", "C3"}, 2, "",
         "zemt probe: --collider expects a whole number from 0 to 4294967295, not C3"},
        {{"info"}, 2, "", "zemt info: info needs a file: zemt info FILE..."},
        {{"dump", "a.zemt", "near"}, 2, "", "zemt dump: the near scope needs --at X,Y,Z or --look X,Y,Z,YAW,PITCH"},
        {{"embed", "a.zemt", "b.zemt", "--out", "c.zemt"}, 2, "",
         "zemt embed: --out names one file; give --out-dir for several levels"},
        {{"help"}, 2, "", unknown},
        {{"foo", "--worker"}, 2, "", "zemt: unknown command foo; the commands are:"},
        {{"--version"}, 1, "", ""},
        {{"level.zemt"}, 1, "", ""},
        {{"./probe"}, 1, "", ""},
    };
    platform::testutil::TempDir home;
    std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", ""}, {"HOME", home.path().string()}};
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) env.emplace_back(v, "");
    for (const Case& c : cases) {
        const auto run = run_program(zemt_program(), c.args, env);
        const std::string words = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.code, c.code) << words << ::testing::PrintToString(run.err);
        if (c.first_out.empty()) {
            EXPECT_TRUE(run.out.empty()) << words;
        } else {
            ASSERT_FALSE(run.out.empty()) << words;
            EXPECT_EQ(run.out[0], c.first_out) << words;
            EXPECT_TRUE(run.err.empty()) << words << ::testing::PrintToString(run.err);
        }
        if (c.code == 1) {  // the window, which cannot open
            EXPECT_NE(std::find(run.err.begin(), run.err.end(), no_window), run.err.end()) << words;
            continue;
        }
        if (c.first_err.empty()) continue;
        ASSERT_GE(run.err.size(), 2u) << words;
        EXPECT_EQ(run.err[0], c.first_err) << words;
        if (const auto head = heads.find(c.args[0]); head != heads.end())
            EXPECT_EQ(run.err[1], head->second) << words;
        else
            EXPECT_EQ(run.err[1], "  zemt                  opens the window") << words;  // the commands' list
    }
    // The whole usage is every command's usage after the list of commands.
    const auto all = run_program(zemt_program(), {"--help"}, env);
    std::string text;
    for (const auto& l : all.out) text += l + "\n";
    EXPECT_NE(text.find(command_list() + "\n"), std::string::npos);
    for (const std::string& usage :
         {bake_usage(), list_usage(), probe_usage(), info_usage(), dump_usage(), embed_usage()})
        EXPECT_NE(text.find(usage + "\n"), std::string::npos) << usage;
}

// The other games' source words reach the worker, which answers for the
// importers this build lacks.
TEST(ShellProgram, OtherGamesSourcesReachTheWorker) {
    platform::testutil::TempDir dir;
    const auto list = run_program(zemt_program(), {"list", "--ow2", (dir / "ow2").string()});
    EXPECT_EQ(list.code, 1);
    EXPECT_NE(
        std::find(list.err.begin(), list.err.end(), "failed: this build has no ow2 importer, so it cannot read --ow2"),
        list.err.end())
        << ::testing::PrintToString(list.err);
    EXPECT_TRUE(list.out.empty());
}

// The synthetic Modern Warfare 2 and Black Ops installs list their maps from
// a shell; a folder that is not there fails below its switch and path; a
// bake reaches the mount and fails, writing nothing: each install's empty
// map zone holds no world.
TEST(ShellProgram, ListsTheMw2AndBo1Installs) {
    platform::testutil::TempDir dir;
    iwtest::write_mw2_install(dir / "mw2");
    iwtest::write_bo1_install(dir / "bo1");
    struct Case {
        std::string flag;
        fs::path install;
        W maps;
        std::string refused;
    };
    for (const Case& c : {Case{"--mw2", dir / "mw2", {"mp_zemt_mw2"}, "mp_zemt_mw2: the zone holds no gfxworld; is it a map?"},
                          Case{"--bo1", dir / "bo1", {"mp_fixture", "zombie_fixture"},
                               "mp_fixture: the zone holds no gfxworld; is it a map?"}}) {
        const auto list = run_program(zemt_program(), {"list", c.flag, c.install.string()});
        EXPECT_EQ(list.code, 0) << c.flag << ::testing::PrintToString(list.err);
        EXPECT_EQ(list.out, c.maps) << c.flag;
        const std::string missing = (dir / "missing").string();
        const auto failed = run_program(zemt_program(), {"list", c.flag, missing});
        EXPECT_EQ(failed.code, 1) << c.flag;
        const std::string want = "failed: " + c.flag + " " + missing + ": " + missing + " is not a directory";
        EXPECT_NE(std::find(failed.err.begin(), failed.err.end(), want), failed.err.end())
            << want << ::testing::PrintToString(failed.err);
        EXPECT_TRUE(failed.out.empty()) << c.flag;
        const fs::path out = dir / (c.maps.front() + ".zemt");
        const auto bake = run_program(zemt_program(), {"bake", c.flag, c.install.string(), "--map", c.maps.front(),
                                                       "--out", out.string(), "--no-common"});
        EXPECT_EQ(bake.code, 1) << c.flag;
        const std::string refused = "failed: " + c.refused;
        EXPECT_NE(std::find(bake.err.begin(), bake.err.end(), refused), bake.err.end())
            << refused << ::testing::PrintToString(bake.err);
        EXPECT_FALSE(fs::exists(out)) << c.flag;
    }
}

// The synthetic Call of Duty 4 install bakes its map from a shell into a
// level file; a map the install lacks fails and writes nothing.
TEST(ShellProgram, BakesTheCod4Install) {
    platform::testutil::TempDir dir;
    cod4test::write_cod4_install(dir / "cod4", {cod4test::cod4_common_zone(), cod4test::cod4_map_zone(), true});
    const auto bake = run_program(zemt_program(), {"bake", "--cod4", (dir / "cod4").string(), "--map", "mp_zemt_cod4",
                                                   "--out", (dir / "x.zemt").string(), "--fast"});
    EXPECT_EQ(bake.code, 0) << ::testing::PrintToString(bake.err);
    EXPECT_TRUE(fs::is_regular_file(dir / "x.zemt"));
    const auto missing = run_program(zemt_program(), {"bake", "--cod4", (dir / "cod4").string(), "--map", "mp_crash",
                                                      "--out", (dir / "y.zemt").string(), "--fast", "--no-common"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(fs::exists(dir / "y.zemt"));
}

// The synthetic Call of Duty 4 install lists its one map from a shell.
TEST(ShellProgram, ListsTheCod4Install) {
    platform::testutil::TempDir dir;
    const fs::path install = dir / "Call of Duty 4";
    cod4test::write_cod4_install(install);
    const auto list = run_program(zemt_program(), {"list", "--cod4", install.string()});
    EXPECT_EQ(list.code, 0) << ::testing::PrintToString(list.err);
    EXPECT_EQ(list.out, std::vector<std::string>{"mp_zemt_cod4"});
}

// The exact line the window copies for a queued OpenArena job with options
// changed, run from a shell: the level is written, with the texture cap the
// line gave in place of the fast preset's 256.
TEST(ShellProgram, BakesTheCopiedLineOfAnOpenArenaJob) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir dir;
    const std::string out = (dir / "levels dir" / "oa_dm1.zemt").string();
    zp::OptionsPatch o;
    o.textures_max = 128;
    o.lightmap_max = 256;
    o.shots = W{};
    o.game = "q3";
    o.player_eye = 48.5f;
    const zp::Source source = src::Pk3{{zemt::bake::testing::baseoa_folder().string()}};
    const W words = copied_words(source, "oa_dm1", out, zp::BakePreset::Fast, o);
    ASSERT_FALSE(words.empty());
    W args = {"bake"};
    args.insert(args.end(), words.begin(), words.end());
    const auto run = run_program(zemt_program(), args);
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(run.err);
    EXPECT_TRUE(fs::is_regular_file(out));
    bool wrote = false;
    for (const auto& l : run.out) wrote = wrote || (l.starts_with("wrote ") && l.find(out) != std::string::npos);
    EXPECT_TRUE(wrote) << ::testing::PrintToString(run.out);
    auto file = zemt::LevelFile::open(out);
    ASSERT_TRUE(file) << file.error().to_string();
    auto level = zemt::load_level(*file);
    ASSERT_TRUE(level) << level.error().to_string();
    ASSERT_FALSE(level->textures.empty());
    std::uint32_t longest = 0;
    for (const auto& t : level->textures) longest = std::max({longest, t.width, t.height});
    EXPECT_EQ(longest, 128u);
}

}  // namespace
