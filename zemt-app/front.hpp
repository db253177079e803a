#pragma once
// The shell front: `zemt bake` and `zemt list`, run through the same
// launcher and worker child as the window's bakes.
//
//   zemt bake SOURCE --map NAME --out FILE [OPTION...]
//   zemt list SOURCE
//
// The words are those of the command line the window copies for a queued
// job (front_words.hpp). Words it cannot read end the front with 2 and the
// usage on standard error; --help prints the usage on standard output and
// ends with 0. A bake prints one line per message of its worker and ends
// with 0 when the level was written, else 1; Ctrl-C stops the worker as
// cancelling a run does and ends with 130. A list prints the map names, one
// a line.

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

// The worker's greeting as the window shows it: "zemt <version>, <threads>
// threads, <GiB> GiB to plan with" (whole GiB, a tie to the even one).
std::string banner_line(const proto::wire::Hello& hello);

}  // namespace zemt::app
