#pragma once
// The shell front: `zemt bake` and `zemt list`, run through the same
// launcher and worker child as the window's bakes, and the commands on
// finished files, run in this process over the library calls the window's
// workers make: `zemt probe` (the probe), `zemt info` (the lines of the
// Level tab's "As `zemt info` prints it"), `zemt dump` (the probe's dump of
// one scope) and `zemt embed` (the levels written again carrying their
// images, as a fat bundle writes them).
//
//   zemt bake SOURCE --map NAME --out FILE [OPTION...]
//   zemt list SOURCE
//   zemt probe LEVEL [OPTION...]
//   zemt info FILE...
//   zemt dump LEVEL SCOPE [OPTION...]
//   zemt embed LEVEL... [--out FILE | --out-dir DIR] [--stores DIR]... [--shared DIR]...
//
// The words are those of the command line the window copies for a queued
// job (front_words.hpp). Words it cannot read end the front with 2 and the
// usage on standard error; --help prints the usage on standard output and
// ends with 0. A bake prints one line per message of its worker and ends
// with 0 when the level was written, else 1 after a line that begins
// "failed: " (a worker that ended early: "failed: the worker stopped without
// finishing this map (...)"); Ctrl-C stops the worker as cancelling a run
// does and ends with 130. A list prints the map names, one
// a line. The commands on files end with 0 when they did what was asked,
// else 1 after a line that begins "failed: " (the probe: also when a team
// spawn falls or starts inside solid), 2 for words they cannot read, 130
// when Ctrl-C stops an embed between two levels.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/front_words.hpp"
#include "zemt-app/launch.hpp"

namespace zemt::app {

struct FrontIo {
    std::function<void(std::string_view)> out;  // a line of the run
    std::function<void(std::string_view)> err;  // a line about what went wrong
    std::function<void(const WorkerLine&)> seen;  // every line of the worker, when set
    // Standard output and standard error.
    static FrontIo standard();
};

// The exit code of words that cannot be read.
inline constexpr int kUsageExit = 2;

// The words after "bake" / "list"; the exit code.
int run_bake_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program = {});
int run_list_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program = {});
int run_probe_front(std::span<const std::string> words, const FrontIo& io);
int run_info_front(std::span<const std::string> words, const FrontIo& io);
int run_dump_front(std::span<const std::string> words, const FrontIo& io);
int run_embed_front(std::span<const std::string> words, const FrontIo& io);

// The program word of a command line the user can paste into a shell: "zemt"
// when the zemt found on PATH is this program, else this program's absolute
// path; "zemt" when it cannot be told.
std::string program_word();
// The line a queued job's "Copy CLI command" writes: `cli_command_line` with
// the program word in front and the job's identity values and symbols
// switch after its options.
std::string job_command_line(std::string_view program, const proto::Source& source, const proto::BakeJob& job);

// The worker's greeting as the window shows it: "zemt <version>, <threads>
// threads, <GiB> GiB to plan with" (whole GiB, a tie to the even one); a
// plan under 1 GiB in whole MiB ("<MiB> MiB to plan with").
std::string banner_line(const proto::wire::Hello& hello);

}  // namespace zemt::app
