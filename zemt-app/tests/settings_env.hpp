#pragma once
// Sets environment variables for one test and puts the old values back after
// it; tells whether a settings file was written again.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zemt::app::testenv {

class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }
    // Only HOME and the XDG folders given count: every other XDG variable is removed.
    void isolate() {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                              "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"})
            unset(v);
    }

private:
    void save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether `file` was written since the last call with the same `watch`:
// each write renames a new file into place, and the hard link `watch` keeps
// the old one alive, so its inode number cannot come back.
inline bool file_rewritten(const std::filesystem::path& file, const std::filesystem::path& watch) {
    struct stat now {}, old {};
    const bool has_now = ::stat(file.c_str(), &now) == 0;
    const bool has_old = ::stat(watch.c_str(), &old) == 0;
    const bool changed = has_now != has_old || (has_now && now.st_ino != old.st_ino);
    if (changed) {
        std::error_code ec;
        std::filesystem::remove(watch, ec);
        if (has_now) std::filesystem::create_hard_link(file, watch);
    }
    return changed;
}

}  // namespace zemt::app::testenv
