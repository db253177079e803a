#pragma once
// The shell front: `zemt bake` and `zemt list`, run through the same
// launcher and worker child as the window's bakes.
//
//   zemt bake --pk3 PATH [--pk3 PATH...] --map NAME --out FILE [--fast]
//   zemt list --pk3 PATH [--pk3 PATH...]
//
// The words are those of the equivalent command line the window writes;
// the others are refused until this front learns them. A bake prints one
// line per message of its worker and ends with 0 when the level was
// written, else 1; Ctrl-C stops the worker as cancelling a run does and
// ends with 130. A list prints the map names, one a line.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/launch.hpp"

namespace zemt::app {

struct FrontIo {
    std::function<void(std::string_view)> out;  // a line of the run
    std::function<void(std::string_view)> err;  // a line about what went wrong
    std::function<void(const WorkerLine&)> seen;  // every line of the worker, when set
    // Standard output and standard error.
    static FrontIo standard();
};

struct BakeWords {
    std::vector<std::string> pk3;
    std::string map;
    std::string out;
    bool fast = false;
    bool operator==(const BakeWords&) const = default;
};

platform::Result<BakeWords> parse_bake_words(std::span<const std::string> words);
// The --pk3 paths of a list.
platform::Result<std::vector<std::string>> parse_list_words(std::span<const std::string> words);

inline constexpr std::string_view kBakeUsage =
    "usage: zemt bake --pk3 PATH [--pk3 PATH...] --map NAME --out FILE [--fast]";
inline constexpr std::string_view kListUsage = "usage: zemt list --pk3 PATH [--pk3 PATH...]";

// The words after "bake" / "list"; the exit code.
int run_bake_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program = {});
int run_list_front(std::span<const std::string> words, const FrontIo& io, const WorkerProgram& program = {});

// The worker's greeting as the window shows it: "zemt <version>, <threads>
// threads, <GiB> GiB to plan with" (whole GiB, a tie to the even one).
std::string banner_line(const proto::wire::Hello& hello);

}  // namespace zemt::app
