#include "zemt-bake/games/steam.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::games {

// ---------------------------------------------------------------------------
// KeyValues text

VdfToken VdfTokens::next() {
    const std::size_t n = text_.size();
    for (;;) {
        // White space between tokens.
        while (at_ < n) {
            const std::size_t w = unicode_space_at(text_, at_);
            if (w == 0) break;
            at_ += w;
        }
        if (at_ >= n) return {};
        const char c = text_[at_];
        if (c == '/' && at_ + 1 < n && text_[at_ + 1] == '/') {
            const std::size_t eol = text_.find('\n', at_ + 2);
            at_ = eol == std::string_view::npos ? n : eol + 1;
            continue;
        }
        if (c == '{') {
            ++at_;
            return {VdfTokenKind::Open, {}};
        }
        if (c == '}') {
            ++at_;
            return {VdfTokenKind::Close, {}};
        }
        VdfToken t{VdfTokenKind::String, {}};
        if (c == '"') {
            ++at_;
            while (at_ < n) {
                const char d = text_[at_++];
                if (d == '"') return t;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (at_ >= n) return t;  // a backslash at the very end ends the string
                const char e = text_[at_++];
                t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            return t;  // unterminated: the string runs to the end
        }
        // A bare word: ends at white space (consumed), or before a quote or a brace.
        while (at_ < n) {
            const char d = text_[at_];
            if (d == '"' || d == '{' || d == '}') break;
            const std::size_t w = unicode_space_at(text_, at_);
            if (w != 0) {
                at_ += w;
                break;
            }
            t.text += d;
            ++at_;
        }
        return t;
    }
}

VdfBlock parse_vdf_block(VdfTokens& tokens, int depth) {
    VdfBlock entries;
    for (;;) {
        VdfToken key = tokens.next();
        if (key.kind != VdfTokenKind::String) return entries;
        VdfToken value = tokens.next();
        if (value.kind == VdfTokenKind::String) {
            entries.push_back(VdfEntry{std::move(key.text), VdfValue{false, std::move(value.text), {}}});
        } else if (value.kind == VdfTokenKind::Open && depth < kVdfMaxDepth) {
            VdfBlock inner = parse_vdf_block(tokens, depth + 1);
            entries.push_back(VdfEntry{std::move(key.text), VdfValue{true, {}, std::move(inner)}});
        } else {
            return entries;
        }
    }
}

VdfBlock parse_vdf(std::string_view text) {
    VdfTokens tokens(text);
    return parse_vdf_block(tokens, 0);
}

const VdfEntry* vdf_find(const VdfBlock& block, std::string_view key) {
    for (const VdfEntry& e : block)
        if (ascii_iequal(e.key, key)) return &e;
    return nullptr;
}

std::optional<std::uint32_t> parse_steam_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// ---------------------------------------------------------------------------
// Roots and libraries

namespace {

// Steam's own text files are small; a larger one is not Steam's.
constexpr std::uint64_t kMaxSteamFile = 64ull << 20;

std::optional<std::string> read_utf8_file(const fs::path& p) {
    auto bytes = platform::read_file(p, kMaxSteamFile);
    if (!bytes) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        const std::string key(name);
        const char* v = std::getenv(key.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

std::vector<fs::path> steam_roots(const EnvLookup& env) {
    std::vector<fs::path> roots;
    auto var = [&](std::string_view name) -> std::optional<fs::path> {
        auto v = env(name);
        if (!v || v->empty()) return std::nullopt;
        return fs::path(*v);
    };
    if (auto xdg = var("XDG_DATA_HOME")) roots.push_back(*xdg / "Steam");
    if (auto home = var("HOME")) {
        for (const char* sub : {".steam/steam", ".steam/root", ".local/share/Steam",
                                ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                ".var/app/com.valvesoftware.Steam/.steam/steam", "snap/steam/common/.local/share/Steam"})
            roots.push_back(*home / sub);
    }
    if (auto pf86 = var("ProgramFiles(x86)")) roots.push_back(*pf86 / "Steam");
    if (auto pf = var("ProgramFiles")) roots.push_back(*pf / "Steam");
    return roots;
}

std::vector<fs::path> steam_roots() { return steam_roots(process_env()); }

std::optional<fs::path> steamapps_dir(const fs::path& folder) {
    for (const char* name : {"steamapps", "SteamApps"}) {
        fs::path p = folder / name;
        if (is_folder(p)) return p;
    }
    return std::nullopt;
}

void add_steam_library(std::vector<SteamLibrary>& libraries, const fs::path& path,
                       std::span<const std::uint32_t> apps) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return;
    if (!steamapps_dir(canonical)) return;
    // Canonical paths name one folder each: two that differ only in letter
    // case are two folders here.
    for (SteamLibrary& lib : libraries) {
        if (lib.path != canonical) continue;
        for (const std::uint32_t id : apps)
            if (std::find(lib.apps.begin(), lib.apps.end(), id) == lib.apps.end()) lib.apps.push_back(id);
        return;
    }
    libraries.push_back(SteamLibrary{std::move(canonical), {apps.begin(), apps.end()}});
}

std::vector<SteamLibrary> collect_steam_libraries(std::span<const fs::path> roots) {
    std::vector<SteamLibrary> libraries;
    for (const fs::path& root : roots) {
        const auto apps_dir = steamapps_dir(root);
        const auto text = apps_dir ? read_utf8_file(*apps_dir / "libraryfolders.vdf") : std::nullopt;
        if (text) {
            const VdfBlock top = parse_vdf(*text);
            const VdfEntry* folders = vdf_find(top, "libraryfolders");
            const VdfBlock& list = folders ? folders->value.block : top;
            const bool usable = folders ? folders->value.is_block : true;
            if (usable) {
                for (const VdfEntry& entry : list) {
                    if (!entry.value.is_block || entry.value.block.empty()) continue;
                    const VdfEntry* path = vdf_find(entry.value.block, "path");
                    if (!path || path->value.is_block) continue;
                    std::vector<std::uint32_t> ids;
                    const VdfEntry* apps = vdf_find(entry.value.block, "apps");
                    if (apps && apps->value.is_block)
                        for (const VdfEntry& app : apps->value.block)
                            if (auto id = parse_steam_u32(app.key)) ids.push_back(*id);
                    add_steam_library(libraries, fs::path(path->value.text), ids);
                }
            }
        }
        add_steam_library(libraries, root, {});
    }
    return libraries;
}

std::vector<SteamLibrary> steam_libraries() {
    const std::vector<fs::path> roots = steam_roots();
    return collect_steam_libraries(roots);
}

std::vector<fs::path> library_paths(std::span<const SteamLibrary> libraries) {
    std::vector<fs::path> out;
    out.reserve(libraries.size());
    for (const SteamLibrary& l : libraries) out.push_back(l.path);
    return out;
}

std::vector<fs::path> steam_library_paths() { return library_paths(steam_libraries()); }

// ---------------------------------------------------------------------------
// Installed apps

namespace {

std::string vdf_string_value(const VdfBlock& block, std::string_view key) {
    const VdfEntry* e = vdf_find(block, key);
    if (!e || e->value.is_block) return {};
    return e->value.text;
}

}  // namespace

std::optional<InstalledApp> find_installed_app(std::span<const fs::path> libraries, std::uint32_t app_id) {
    const std::string manifest = fmt::format("appmanifest_{}.acf", app_id);
    for (const fs::path& library : libraries) {
        const auto apps_dir = steamapps_dir(library);
        if (!apps_dir) continue;
        const auto text = read_utf8_file(*apps_dir / manifest);
        if (!text) continue;
        const VdfBlock top = parse_vdf(*text);
        const VdfEntry* state = vdf_find(top, "AppState");
        if (!state || !state->value.is_block) continue;
        const VdfBlock& app = state->value.block;
        const VdfEntry* installdir = vdf_find(app, "installdir");
        if (!installdir || installdir->value.is_block) continue;
        const VdfEntry* flags_entry = vdf_find(app, "StateFlags");
        if (!flags_entry || flags_entry->value.is_block) continue;
        const auto flags = parse_steam_u32(flags_entry->value.text);
        if (!flags) continue;
        fs::path dir = *apps_dir / "common" / installdir->value.text;
        if (!is_folder(dir)) continue;
        return InstalledApp{vdf_string_value(app, "name"), std::move(dir), vdf_string_value(app, "buildid"), app_id,
                            (*flags & 6u) == 4u};
    }
    return std::nullopt;
}

std::optional<fs::path> find_workshop_content(std::span<const fs::path> libraries, std::uint32_t app_id) {
    for (const fs::path& library : libraries) {
        const auto apps_dir = steamapps_dir(library);
        if (!apps_dir) continue;
        fs::path p = *apps_dir / "workshop" / "content" / std::to_string(app_id);
        if (is_folder(p)) return p;
    }
    return std::nullopt;
}

std::optional<fs::path> find_workshop_content(std::uint32_t app_id) {
    const std::vector<fs::path> libraries = steam_library_paths();
    return find_workshop_content(libraries, app_id);
}

}  // namespace zemt::bake::games
