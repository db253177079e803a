#pragma once
// The App reads and writes its settings under HOME: a benchmark that runs
// one points HOME at a folder of its own and drops the XDG folders that
// would send the App's files elsewhere.

#include <cstdlib>
#include <filesystem>

#include "platform/testing.hpp"

namespace benchhome {

inline void use_home(const std::filesystem::path& home) {
    ::setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) ::unsetenv(v);
}

// A fresh folder made once a process, kept (and removed) with the process,
// as HOME.
inline void use_private_home() {
    static const platform::testutil::TempDir home;
    static const bool done = (use_home(home.path()), true);
    (void)done;
}

}  // namespace benchhome
