#pragma once
// The program's entry. One executable is both the application and, started
// with `--worker` as its first argument, the windowless worker child that
// runs one request. From a shell, `zemt bake ...` and `zemt list ...` run a
// bake or a map listing through that same worker child.

#include <span>
#include <string>
#include <string_view>

#include "platform/log.hpp"

namespace zemt::app {

// The program's main function: `--worker` runs the worker over the bake
// library and ends the process with its code, doing nothing else first;
// "bake" and "list" run the shell front; anything else would open the
// window, which this build does not have yet: it says so and answers 1.
int program_main(int argc, char** argv);

// The window process's log record as one line: the level in capitals, a
// blank, the target, ": " and the message ("WARN zemt_bake::q3: ...").
std::string window_log_text(platform::log::Level level, std::string_view target, std::string_view text);

// What the program prints when it is given no command it knows.
inline constexpr std::string_view kProgramUsage =
    "zemt bakes game maps into .zemt levels.\n"
    "  zemt bake --pk3 PATH [--pk3 PATH...] --map NAME --out FILE [--fast]\n"
    "  zemt list --pk3 PATH [--pk3 PATH...]\n"
    "The window is not in this build yet.";

}  // namespace zemt::app
