#pragma once
// The program's entry. One executable is both the application and, started
// with `--worker` as its first argument, the windowless worker child that
// runs one request. From a shell, `zemt bake ...` and `zemt list ...` run a
// bake or a map listing through that same worker child.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "zemt-app/app.hpp"
#include "zemt-app/app_log.hpp"

namespace zemt::app {

// The program's main function: `--worker` (exactly) runs the worker over
// the bake library and ends the process with its code, doing nothing else
// first; "bake" and "list" run the shell front; "--help" and "-h" print the
// usage (`program_usage`) on standard output; anything else opens the window (its code: 0 once it closed, 1 when
// none could be opened).
// `window_hooks` gives the window's panels and tool windows (the program
// composes them; the window process asks for them once).
int program_main(int argc, char** argv, const std::function<AppHooks()>& window_hooks = {});

}  // namespace zemt::app
