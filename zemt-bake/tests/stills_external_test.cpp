// The external stills renderer against a stand-in written here at run time:
// a bash script that records its arguments and leaves the frames "--sizes"
// names in "--out", or the fault its leading words choose. Every case that
// sets the environment or the working folder runs in a child process of its
// own; after each, no output folder of that process is left.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/stills/shots_external.hpp"
#include "zemt-bake/tests/jobs_fixture.hpp"
#include "zemt-bake/tests/share_fixture.hpp"
#include "zemt/level/shots.hpp"
#include "zemt/level_read.hpp"

namespace zb = zemt::bake;
namespace fs = std::filesystem;
using platform::testutil::TempDir;

namespace {

constexpr const char* kStandIn = R"(#!/bin/bash
# <log> <mode> then the renderer's arguments.
log="$1"; mode="$2"
printf '%s\n' "$@" > "$log"
shift 2
out=; sizes=
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift ;;
    --sizes) sizes="$2"; shift ;;
  esac
  shift
done
case "$mode" in
  sleep) exec sleep 600 ;;
  closed-sleep) exec 2>&-; exec sleep 600 ;;
  fail-line) echo "the level did not load" >&2; exit 3 ;;
  fail) exit 3 ;;
  lines) printf 'first\r\n   \t \n  second  \n' >&2; exit 3 ;;
  flood) yes 'renderer noise' 2>/dev/null | head -c 1000000 >&2; printf '\nthe last words\n' >&2; exit 3 ;;
  flood-line) head -c 1000000 /dev/zero | tr '\0' x >&2; exit 3 ;;
  none) exit 0 ;;
esac
IFS=, read -ra items <<< "$sizes"
n=0
for item in "${items[@]}"; do
  name="${item%%:*}"; dims="${item#*:}"; w="${dims%x*}"; h="${dims#*x}"
  n=$((n + 1))
  if [ "$mode" = skip ] && [ $n -eq 2 ]; then continue; fi
  len=$((w * h * 4))
  if [ "$mode" = short ]; then len=$((len - 1)); fi
  yes 'zemt stills 0123456789' | tr -d '\n' | head -c "$len" > "$out/$name.rgba"
done
exit 0
)";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void write_script(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    jobstest::write_bytes(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// The output folders of this process left in the temporary folder.
std::vector<fs::path> leftovers(const fs::path& temp) {
    std::vector<fs::path> out;
    const std::string prefix = "zemt-shots-" + std::to_string(::getpid()) + "-";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(temp, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

zb::ShotOptions presets(std::vector<zemt::ShotPreset> p, std::chrono::seconds timeout = std::chrono::seconds(300)) {
    zb::ShotOptions s;
    s.presets = std::move(p);
    s.timeout = timeout;
    return s;
}

zb::Pose test_pose() {
    zb::Pose p;
    p.pos = {1, 2, 3};
    p.yaw = 90;
    p.pitch = -8;
    p.roll = 0;
    p.fov_x = 100;
    return p;
}

// The cases' folders are made in one folder of the test program's own, made
// before the first test (so before any case's child) and removed after the
// last, so a case whose child dies before finish() leaves nothing either. A
// child removes its case's folder in finish(), and that folder as well when
// the child made it itself (a child that runs the tests again, as the
// threadsafe death-test style does). The children that run this program for
// another purpose and end before its tests make none.
struct CaseFolders : ::testing::Environment {
    std::optional<TempDir> dir;
    pid_t maker = 0;
    void SetUp() override {
        dir.emplace();
        maker = ::getpid();
    }
    void TearDown() override { dir.reset(); }
};
CaseFolders* const case_folders =
    static_cast<CaseFolders*>(::testing::AddGlobalTestEnvironment(new CaseFolders));
fs::path current_case;

fs::path new_case_folder() {
    current_case.clear();
    if (!case_folders->dir) {
        ADD_FAILURE() << "no folder for the cases";
        return current_case;
    }
    auto made = platform::make_private_dir(case_folders->dir->path(), "case-");
    EXPECT_TRUE(made) << made.error().to_string();
    if (made) current_case = *made;
    return current_case;
}

// One case's world: a temporary folder of its own (TMPDIR), the stand-in,
// and a level that carries its images.
struct World {
    fs::path root = new_case_folder();
    fs::path temp = root / "tmp";
    fs::path script = root / "stand-in.sh";
    fs::path log = root / "args.txt";
    fs::path level = root / "levels" / "tiny.zemt";
    zemt::Level model = jobstest::tiny_level("tiny");
    World() {
        fs::create_directories(temp);
        write_script(script, kStandIn);
        fs::create_directories(level.parent_path());
        EXPECT_TRUE(zb::write_level_through_temp(level, model));
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::unsetenv("ZEMT_SHOTS_RENDERER");
        ::unsetenv("ZEMT_WEB_DIR");
        ::unsetenv("ZEMT_VUSK_DIRS");
    }
    void command(const std::string& mode) {
        ::setenv("ZEMT_SHOTS_CMD", (script.string() + " " + log.string() + " " + mode).c_str(), 1);
    }
};

// Ends a child process: 0 when no line of `faults` was written.
[[noreturn]] void finish(const std::vector<std::string>& faults) {
    for (const std::string& f : faults) std::fprintf(stderr, "%s\n", f.c_str());
    std::fflush(stderr);
    // _Exit runs no destructor: the case's folder goes here.
    std::error_code ec;
    if (!current_case.empty()) fs::remove_all(current_case, ec);
    if (case_folders->dir && case_folders->maker == ::getpid()) fs::remove_all(case_folders->dir->path(), ec);
    std::_Exit(faults.empty() ? 0 : 1);
}

template <typename A, typename B>
void expect_eq(std::vector<std::string>& faults, const A& got, const B& want, const char* what) {
    if (!(got == want)) faults.push_back(std::string(what) + ": not as expected");
}

// A text as a fault names it: a long one by its start and its length.
std::string shown(const std::string& text) {
    if (text.size() <= 300) return "\"" + text + "\"";
    return "\"" + text.substr(0, 300) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

void expect_error(std::vector<std::string>& faults, const platform::Result<zb::StillsResult>& got,
                  const std::string& want) {
    if (got) faults.push_back("rendered where " + shown(want) + " was expected");
    else if (got.error().to_string() != want)
        faults.push_back("error " + shown(got.error().to_string()) + " where " + shown(want) + " was expected");
}

void expect_no_leftovers(std::vector<std::string>& faults, const World& w) {
    for (const fs::path& p : leftovers(w.temp)) faults.push_back("left " + p.string());
}

std::string pid_prefix(const World& w) {
    return (w.temp / ("zemt-shots-" + std::to_string(::getpid()) + "-")).string();
}

// The arguments the stand-in got after its two leading words, with the
// output folder it was given.
std::vector<std::string> renderer_args(const World& w, std::string& out) {
    std::vector<std::string> args = lines_of(w.log);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--out") out = args[i + 1];
    return args;
}

void args_and_frames_case() {
    World w;
    w.command("ok");
    std::vector<std::string> faults;
    auto got = zb::render_stills(w.level, w.model, test_pose(),
                                 presets({zemt::ShotPreset::Thumb, zemt::ShotPreset::Uhd}));
    if (!got) finish({"render: " + got.error().to_string()});
    std::string out;
    const std::vector<std::string> args = renderer_args(w, out);
    if (!out.starts_with(pid_prefix(w)) || out.size() != pid_prefix(w).size() + 6)
        faults.push_back("output folder " + out);
    const std::vector<std::string> want{w.log.string(), "ok",     "--level", w.level.string(),
                                        "--out",         out,      "--sizes", "thumb:512x288,uhd:3840x2160",
                                        "--pose",        "1,2,3,90,-8,0,100"};
    expect_eq(faults, args, want, "arguments");
    if (got->shots.size() != 2 || got->rows.size() != 2) {
        faults.push_back("still count");
    } else {
        expect_eq(faults, got->shots[0].preset, zemt::ShotPreset::Thumb, "first preset");
        expect_eq(faults, got->shots[0].image.width, 512u, "thumb width");
        expect_eq(faults, got->shots[1].preset, zemt::ShotPreset::Uhd, "second preset");
        expect_eq(faults, got->shots[1].image.height, 2160u, "uhd height");
        expect_eq(faults, got->shots[0].pos.x, 1.0f, "pose x");
        expect_eq(faults, got->shots[0].yaw, 90.0f, "pose yaw");
    }
    expect_no_leftovers(faults, w);
    finish(faults);
}

void thin_level_case() {
    World w;
    w.command("ok");
    std::vector<std::string> faults;
    const fs::path folder = w.root / "thin";
    const fs::path level = folder / "thin.zemt";
    const zemt::Level model = zemt::bake::sharetest::level_of({zemt::bake::sharetest::share_image(7)});
    zemt::bake::sharetest::write_level_as(level, model, zemt::bake::sharetest::Form::Thin);
    // Stores at hand: shared.vusk first, then the folder's others by name.
    jobstest::write_bytes(folder / "shared.vusk", "not looked into");
    jobstest::write_bytes(folder / "b.vusk", "not looked into");
    auto got = zb::render_stills(level, model, test_pose(), presets({zemt::ShotPreset::Thumb}));
    if (!got) faults.push_back("render: " + got.error().to_string());
    std::string out;
    const std::vector<std::string> args = renderer_args(w, out);
    const std::vector<std::string> want{w.log.string(),
                                        "ok",
                                        "--level",
                                        level.string(),
                                        "--vusk",
                                        (folder / "shared.vusk").string(),
                                        "--vusk",
                                        (folder / "b.vusk").string(),
                                        "--out",
                                        out,
                                        "--sizes",
                                        "thumb:512x288",
                                        "--pose",
                                        "1,2,3,90,-8,0,100"};
    expect_eq(faults, args, want, "arguments of a thin level");
    expect_no_leftovers(faults, w);
    finish(faults);
}

// A renderer whose run fails as its mode says.
void fault_case(const char* mode, std::vector<zemt::ShotPreset> p, const std::string& want_tail) {
    World w;
    w.command(mode);
    std::vector<std::string> faults;
    auto got = zb::render_stills(w.level, w.model, test_pose(), presets(std::move(p)));
    std::string out;
    renderer_args(w, out);
    std::string want = want_tail;
    for (std::string_view key : {std::string_view("{out}"), std::string_view("{script}")}) {
        const std::size_t at = want.find(key);
        if (at != std::string::npos) want.replace(at, key.size(), key == "{out}" ? out : w.script.string());
    }
    expect_error(faults, got, want);
    expect_no_leftovers(faults, w);
    finish(faults);
}

// The processes whose parent is this one, with their state letters; a child
// that ended and was not reaped is among them ('Z').
std::vector<std::pair<pid_t, char>> children_of_this_process() {
    std::vector<std::pair<pid_t, char>> out;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the name may hold anything, its last ')' ends it.
        const std::string stat = slurp(it->path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size()) continue;
        const std::size_t ppid_at = close + 4;
        const std::size_t ppid_end = stat.find(' ', ppid_at);
        if (ppid_end == std::string::npos || stat.compare(ppid_at, ppid_end - ppid_at, self) != 0) continue;
        out.emplace_back(static_cast<pid_t>(std::stol(name)), stat[close + 2]);
    }
    return out;
}

// A renderer that outlives the time-out, with its standard error open or
// closed early: it sleeps for ten minutes, so a run that waited for it to end
// on its own would not return. That is stopped here after two minutes (a hang
// stop, not a measure of the run): the renderer is killed and the run fails.
// The renderer is this process's only child, so whether it is gone is asked
// of the processes whose parent this is, whenever the time-out came.
void timeout_case(const char* mode) {
    World w;
    w.command(mode);
    std::vector<std::string> faults;
    if (const auto before = children_of_this_process(); !before.empty())
        finish({"a child before the run: " + std::to_string(before.front().first)});
    std::promise<void> returned;
    std::atomic<bool> stopped_here{false};
    std::thread watch([&, ended = returned.get_future()] {
        if (ended.wait_for(std::chrono::minutes(2)) == std::future_status::ready) return;
        for (const auto& [pid, state] : children_of_this_process()) ::kill(pid, SIGKILL);
        stopped_here = true;
    });
    const auto start = std::chrono::steady_clock::now();
    auto got = zb::render_stills(w.level, w.model, test_pose(),
                                 presets({zemt::ShotPreset::Thumb}, std::chrono::seconds(1)));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    returned.set_value();
    watch.join();
    if (stopped_here) faults.push_back("the renderer was not stopped at its time-out");
    expect_error(faults, got, "the renderer took longer than 1s");
    // It waited for the time-out (a lower bound: load only lengthens it).
    if (took < 1.0) faults.push_back("took " + std::to_string(took) + " s");
    // Killed and reaped before the run returned.
    for (const auto& [pid, state] : children_of_this_process())
        faults.push_back("the renderer is still there: " + std::to_string(pid) + " (" + state + ")");
    expect_no_leftovers(faults, w);
    finish(faults);
}

// Runs the probe program and returns what it printed, one item a line.
std::vector<std::string> run_probe(const fs::path& probe) {
    platform::SpawnOptions o;
    o.pipe_stdout = true;
    auto child = platform::spawn(probe, o);
    if (!child) finish({"run the probe: " + child.error().to_string()});
    std::string text;
    std::byte buf[4096];
    while (true) {
        auto got = child->read_stdout(buf);
        if (!got || *got == 0) break;
        text.append(reinterpret_cast<const char*>(buf), *got);
    }
    (void)child->wait();
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        out.push_back(text.substr(at, lf - at));
        at = lf == std::string::npos ? text.size() : lf + 1;
    }
    return out;
}

// An executable in a folder tree of the test's own (the probe program, which
// prints the command it finds): a script two folders above the working folder
// wins over the one beside the executable, which is found without it.
void beside_the_executable_case() {
    World w;
    ::unsetenv("ZEMT_SHOTS_CMD");
    const fs::path probe = w.root / "install" / "bin" / "probe";
    fs::create_directories(probe.parent_path());
    fs::copy_file(ZEMT_STILLS_COMMAND_PROBE, probe);
    const fs::path beside = probe.parent_path() / "web" / "tools" / "render-shots.ts";
    const fs::path above = w.root / "work" / "web" / "tools" / "render-shots.ts";
    write_script(beside, "");
    write_script(above, "");
    const fs::path cwd = w.root / "work" / "a" / "b";
    fs::create_directories(cwd);
    fs::current_path(cwd);
    auto deno = [](const fs::path& script) {
        return std::vector<std::string>{"deno",          "run",         "--quiet", "--allow-read",
                                        "--allow-write", "--allow-env", script.string()};
    };
    std::vector<std::string> faults;
    expect_eq(faults, run_probe(probe), deno(above), "the script above the working folder");
    fs::remove(above);
    expect_eq(faults, run_probe(probe), deno(beside), "the script beside the executable");
    finish(faults);
}

void empty_command_case() {
    World w;
    ::setenv("ZEMT_SHOTS_CMD", " \t \xe2\x80\x83 ", 1);
    const fs::path script = w.root / "web" / "tools" / "render-shots.ts";
    write_script(script, "");
    ::setenv("ZEMT_SHOTS_RENDERER", script.c_str(), 1);
    std::vector<std::string> faults;
    expect_error(faults, zb::render_stills(w.level, w.model, test_pose(), presets({zemt::ShotPreset::Thumb})),
                 "ZEMT_SHOTS_CMD is empty");
    // No presets: nothing is looked for or started.
    auto none = zb::render_stills(w.level, w.model, test_pose(), presets({}));
    if (!none || !none->shots.empty()) faults.push_back("no presets did not give nothing");
    expect_no_leftovers(faults, w);
    finish(faults);
}

const char* kNoScript =
    "no web/tools/render-shots.ts near the working directory, the binary or the source; set ZEMT_SHOTS_RENDERER "
    "to the script, ZEMT_WEB_DIR to the web tree, or ZEMT_SHOTS_CMD to the whole command";

void renderer_folder_case() {
    World w;
    ::unsetenv("ZEMT_SHOTS_CMD");
    const fs::path web = w.root / "web";
    write_script(web / "tools" / "render-shots.ts", "");
    ::setenv("ZEMT_WEB_DIR", web.c_str(), 1);
    ::setenv("ZEMT_SHOTS_RENDERER", (web / "tools").c_str(), 1);
    fs::current_path(w.root);
    std::vector<std::string> faults;
    expect_error(faults, zb::render_stills(w.level, w.model, test_pose(), presets({zemt::ShotPreset::Thumb})),
                 kNoScript);
    // A value that is not UTF-8 counts as unset: the web tree's script is found.
    ::setenv("ZEMT_SHOTS_RENDERER", "\xff", 1);
    auto found = zb::find_shots_command();
    if (!found || found->args.back() != (web / "tools" / "render-shots.ts").string())
        faults.push_back("the web tree's script was not found");
    finish(faults);
}

// A script two folders above the working folder, run by the deno found first
// on PATH (a stand-in that records its arguments and writes no frame).
void deno_case() {
    World w;
    ::unsetenv("ZEMT_SHOTS_CMD");
    const fs::path script = w.root / "web" / "tools" / "render-shots.ts";
    write_script(script, "");
    const fs::path cwd = w.root / "a" / "b";
    fs::create_directories(cwd);
    fs::current_path(cwd);
    const fs::path bin = w.root / "bin";
    write_script(bin / "deno", "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"" + w.log.string() + "\"\nexit 0\n");
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    std::vector<std::string> faults;
    auto got = zb::render_stills(w.level, w.model, test_pose(), presets({zemt::ShotPreset::Wide}));
    std::vector<std::string> args = lines_of(w.log);
    if (args.size() < 6) finish({"deno got " + std::to_string(args.size()) + " arguments"});
    args.resize(6);
    expect_eq(faults, args,
              std::vector<std::string>{"run", "--quiet", "--allow-read", "--allow-write", "--allow-env",
                                       script.string()},
              "deno's leading arguments");
    if (got || !got.error().to_string().starts_with("read " + pid_prefix(w)) ||
        !got.error().to_string().contains("/wide.rgba: "))
        faults.push_back("no frame: " + (got ? std::string("rendered") : got.error().to_string()));
    // No deno on PATH: "run deno" over the system's text.
    ::setenv("PATH", (w.root / "nothing").c_str(), 1);
    expect_error(faults, zb::render_stills(w.level, w.model, test_pose(), presets({zemt::ShotPreset::Wide})),
                 "run deno: No such file or directory");
    expect_no_leftovers(faults, w);
    finish(faults);
}

// A bake given no renderer: the stand-in's stills are stored; without a
// command or a script, the job notes why and writes the level.
void bake_case(bool with_command) {
    World w;
    if (with_command) {
        w.command("ok");
    } else {
        ::unsetenv("ZEMT_SHOTS_CMD");
        fs::current_path(w.root);
    }
    std::vector<std::string> faults;
    zb::Options options = zb::options_default();
    options.map = "tiny";
    options.shots = presets({zemt::ShotPreset::Thumb, zemt::ShotPreset::Wide});
    const zb::BakeFn bake = [](const zb::Options& o, zb::StageProgress&) -> platform::Result<zb::BakedLevel> {
        zb::BakedLevel out{jobstest::tiny_level(o.map), zb::BakeStats(o.map)};
        zemt::symbols::Symbols sym;
        sym.level.name = o.map;
        zb::finish_level(out.stats, o, out.level, std::move(sym));
        return out;
    };
    zb::BakeTarget target{w.root / "out" / "tiny.zemt", std::nullopt, std::nullopt, {}, false};
    auto done = zb::run_bake_job_with(bake, options, target, nullptr, nullptr, zb::JobSeams::system());
    if (!done) finish({"bake: " + done.error().to_string()});
    auto file = zemt::LevelFile::open(target.level_path);
    if (!file) finish({"open: " + file.error().to_string()});
    auto shots = zemt::read_shots_section(*file);
    if (with_command) {
        if (!shots || shots->size() != 2) faults.push_back("the stills were not stored");
        expect_eq(faults, done->stats.notes.empty(), true, "no note");
    } else {
        if (shots && !shots->empty()) faults.push_back("stills stored without a renderer");
        if (done->stats.notes != std::vector<std::string>{std::string("no shots: ") + kNoScript})
            faults.push_back("notes: " + (done->stats.notes.empty() ? "none" : done->stats.notes[0]));
    }
    expect_no_leftovers(faults, w);
    finish(faults);
}

TEST(StillsExternal, OutputLinesAndTheLastOfThem) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V lines;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"first\r\n   \t \n  second  \n", {"first", "second"}},
        {"\n\n a \n\n", {"a"}},
        {"a\rb\n", {"a\rb"}},
        {"\xe2\x80\x83wide space\xe2\x80\x83\n", {"wide space"}},
        {"good\n\xff\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(zb::renderer_output_lines(c.text), c.lines) << c.text;
    EXPECT_EQ(zb::take_last_string({}), std::nullopt);
    EXPECT_EQ(zb::take_last_string({"a", "b"}), "b");
}

// The end of a text that arrives in pieces: the same whether it comes whole,
// a byte at a time or in pieces of five, and never from inside a character.
TEST(StillsExternal, TheEndOfAnOutputIsKept) {
    struct Case {
        std::string text;
        std::size_t keep;
        std::string kept;
    };
    const Case cases[] = {
        {"", 4, ""},
        {"abc", 4, "abc"},
        {"abcd", 4, "abcd"},
        {"abcdef", 4, "cdef"},
        {"0123456789", 3, "789"},
        {"ab\xc3\xa9" "cd", 4, "\xc3\xa9" "cd"},
        {"ab\xc3\xa9" "cd", 3, "cd"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, "\xc3\xa9"},
        {"0123456789\xe2\x80\x83", 4, "9\xe2\x80\x83"},
        {"0123456789\xe2\x80\x83", 2, ""},
        {"one\ntwo\nthree\n", 8, "o\nthree\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {c.text.size() + 1, std::size_t{1}, std::size_t{5}}) {
            zb::OutputTail tail(c.keep);
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                tail.append(std::string_view(c.text).substr(at, piece));
            EXPECT_EQ(tail.text(), c.kept) << c.text << " keeping " << c.keep << " in pieces of " << piece;
        }
    }
    // The lines of a kept end: the last line is the renderer's last.
    zb::OutputTail tail(16);
    for (int i = 0; i < 1000; ++i) tail.append("noise noise\n");
    tail.append("last\n");
    EXPECT_EQ(zb::take_last_string(zb::renderer_output_lines(tail.text())), "last");
}

TEST(StillsExternal, TheRendererGetsItsArgumentsAndLeavesTheFrames) {
    EXPECT_EXIT(args_and_frames_case(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(thin_level_case(), ::testing::ExitedWithCode(0), "");
}

TEST(StillsExternal, FaultsOfTheRun) {
    using zemt::ShotPreset;
    EXPECT_EXIT(fault_case("none", {ShotPreset::Thumb}, "read {out}/thumb.rgba: No such file or directory"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("skip", {ShotPreset::Thumb, ShotPreset::Wide},
                           "read {out}/wide.rgba: No such file or directory"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("short", {ShotPreset::Thumb}, "{out}/thumb.rgba is 589823 bytes where 512x288 needs 589824"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("fail-line", {ShotPreset::Thumb},
                           "{script} exited with exit code: 3: the level did not load"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("fail", {ShotPreset::Thumb}, "{script} exited with exit code: 3"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("lines", {ShotPreset::Thumb}, "{script} exited with exit code: 3: second"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(timeout_case("sleep"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(timeout_case("closed-sleep"), ::testing::ExitedWithCode(0), "");
    // Any amount of output is read to its end; its end is kept, and a line
    // longer than that is reported by its end.
    EXPECT_EXIT(fault_case("flood", {ShotPreset::Thumb}, "{script} exited with exit code: 3: the last words"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fault_case("flood-line", {ShotPreset::Thumb},
                           "{script} exited with exit code: 3: " + std::string(zb::kRendererErrorKeep, 'x')),
                ::testing::ExitedWithCode(0), "");
}

TEST(StillsExternal, FindingTheCommand) {
    EXPECT_EXIT(empty_command_case(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(renderer_folder_case(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(deno_case(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(beside_the_executable_case(), ::testing::ExitedWithCode(0), "");
}

TEST(StillsExternal, ABakeGivenNoRenderer) {
    EXPECT_EXIT(bake_case(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(bake_case(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
