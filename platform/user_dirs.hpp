#pragma once
// The per-user folders of the application on Linux, after the XDG base
// directory rules:
//   configuration  $XDG_CONFIG_HOME/zemt  else ~/.config/zemt       (settings.toml)
//   data           $XDG_STATE_HOME/zemt   else ~/.local/state/zemt  (zemt-app.log, progress.toml)
//   cache          $XDG_CACHE_HOME/zemt   else ~/.cache/zemt
//   local data     $XDG_DATA_HOME/zemt    else ~/.local/share/zemt
// A variable that is unset, empty or not an absolute path is ignored. When the
// configuration or the data folder cannot be formed (its variable unusable and
// HOME unset or empty) there are no per-user folders at all.
// Everything is computed afresh on each call; nothing is created.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UserDirs {
    std::filesystem::path config;
    std::filesystem::path data;
    std::optional<std::filesystem::path> cache;       // none when it cannot be formed
    std::optional<std::filesystem::path> local_data;  // none when it cannot be formed
};

// Looks a variable up: none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process's own environment.
EnvLookup process_env();

// The per-user folders from an environment, or none.
std::optional<UserDirs> user_dirs_from(const EnvLookup& env);
// The per-user folders of this process, or none.
std::optional<UserDirs> user_dirs();

// The user's documents folder: XDG_DOCUMENTS_DIR when it is an absolute path,
// else its line in user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config) with a
// leading "$HOME" expanded; none when neither gives an absolute path.
std::optional<std::filesystem::path> documents_dir_from(const EnvLookup& env);

// The folder bakes write into unless the user chose another: the documents
// folder followed by "zemt", else HOME followed by "zemt", else the relative
// path "zemt" (always "zemt" when HOME is unset or empty).
std::filesystem::path default_output_dir_from(const EnvLookup& env);
std::filesystem::path default_output_dir();

// HOME when it is set and not empty.
std::optional<std::filesystem::path> home_dir_from(const EnvLookup& env);

}  // namespace platform
