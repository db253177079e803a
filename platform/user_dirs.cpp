#include "platform/user_dirs.hpp"

#include <cstdlib>

#include "platform/file.hpp"

namespace platform {

namespace fs = std::filesystem;

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::optional<fs::path> home_dir_from(const EnvLookup& env) {
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
}

// An XDG variable counts only when it holds an absolute path.
static std::optional<fs::path> xdg_var(const EnvLookup& env, std::string_view name) {
    auto v = env(name);
    if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
    return fs::path(*v);
}

static std::optional<fs::path> xdg_base(const EnvLookup& env, std::string_view name,
                                        std::string_view home_relative) {
    if (auto v = xdg_var(env, name)) return *v / "zemt";
    if (auto home = home_dir_from(env)) return *home / fs::path(home_relative) / "zemt";
    return std::nullopt;
}

std::optional<UserDirs> user_dirs_from(const EnvLookup& env) {
    auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
    auto data = xdg_base(env, "XDG_STATE_HOME", ".local/state");
    if (!config || !data) return std::nullopt;
    UserDirs d;
    d.config = std::move(*config);
    d.data = std::move(*data);
    d.cache = xdg_base(env, "XDG_CACHE_HOME", ".cache");
    d.local_data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
    return d;
}

std::optional<UserDirs> user_dirs() { return user_dirs_from(process_env()); }

// The value of the XDG_DOCUMENTS_DIR line of a user-dirs.dirs text (the last one
// wins, as the shell that the file is written for would have it), unquoted.
static std::optional<std::string> documents_line(std::string_view text) {
    std::optional<std::string> found;
    constexpr std::string_view kName = "XDG_DOCUMENTS_DIR";
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        line.remove_prefix(i);
        if (!line.starts_with(kName)) continue;
        line.remove_prefix(kName.size());
        i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '"') continue;
        ++i;
        std::string value;
        bool closed = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (closed) found = std::move(value);
    }
    return found;
}

std::optional<fs::path> documents_dir_from(const EnvLookup& env) {
    if (auto v = xdg_var(env, "XDG_DOCUMENTS_DIR")) return *v;
    auto home = home_dir_from(env);
    fs::path file;
    if (auto cfg = xdg_var(env, "XDG_CONFIG_HOME")) {
        file = *cfg / "user-dirs.dirs";
    } else if (home) {
        file = *home / ".config" / "user-dirs.dirs";
    } else {
        return std::nullopt;
    }
    auto bytes = read_file(file, 1 << 20);
    if (!bytes) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto value = documents_line(text);
    if (!value) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    std::string_view v = *value;
    if (v.starts_with(kHome) && (v.size() == kHome.size() || v[kHome.size()] == '/')) {
        if (!home) return std::nullopt;
        v.remove_prefix(kHome.size());
        while (!v.empty() && v.front() == '/') v.remove_prefix(1);
        return v.empty() ? *home : *home / fs::path(v);
    }
    if (!v.empty() && v.front() == '/') return fs::path(v);
    return std::nullopt;
}

fs::path default_output_dir_from(const EnvLookup& env) {
    auto home = home_dir_from(env);
    if (!home) return fs::path("zemt");
    if (auto docs = documents_dir_from(env)) return *docs / "zemt";
    return *home / "zemt";
}

fs::path default_output_dir() { return default_output_dir_from(process_env()); }

}  // namespace platform
