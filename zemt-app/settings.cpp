#include "zemt-app/settings.hpp"

#include <algorithm>

#include "platform/file.hpp"
#include "platform/user_dirs.hpp"
#include "zemt-app/settings_text.hpp"
#include "zemt-app/settings_toml.hpp"

namespace zemt::app {

namespace fs = std::filesystem;
using platform::Error;
using platform::fail;
using platform::failf;
using platform::Result;
using platform::Status;

// ---- enumerations ----

namespace {

template <typename E, std::size_t N>
struct WordTable {
    std::string_view words[N];
    std::string_view labels[N];

    std::string_view word(E v) const {
        auto i = static_cast<std::size_t>(v);
        return i < N ? words[i] : std::string_view{};
    }
    std::string_view label(E v) const {
        auto i = static_cast<std::size_t>(v);
        return i < N ? labels[i] : std::string_view{};
    }
    // Exact, byte for byte.
    std::optional<E> parse(std::string_view w) const {
        for (std::size_t i = 0; i < N; ++i)
            if (words[i] == w) return static_cast<E>(i);
        return std::nullopt;
    }
};

constexpr WordTable<BakePreset, 2> kPresets{{"fast", "default"}, {"Fast", "Default"}};
constexpr WordTable<GameMode, 2> kModes{{"auto", "manual"}, {"Auto", "Manual"}};
constexpr WordTable<CollisionMode, 4> kColliders{{"off", "edges", "solids", "both"},
                                                 {"Off", "Edges", "Solids", "Edges and solids"}};
constexpr WordTable<ColorBy, 5> kColorBy{{"flags", "owner", "kind", "source", "size"},
                                         {"Flags", "Owner", "Kind", "Source", "Size"}};
constexpr WordTable<DrawRadius, 5> kRadius{
    {"auto", "all", "near", "mid", "far"},
    {"Auto", "Everywhere", "Within 1024", "Within 2048", "Within 4096"}};
constexpr WordTable<PickMode, 5> kPick{{"auto", "colliders", "surfaces", "props", "markers"},
                                       {"Nearest", "Colliders", "Surfaces", "Props", "Markers"}};

}  // namespace

std::string_view word_of(BakePreset v) { return kPresets.word(v); }
std::string_view word_of(GameMode v) { return kModes.word(v); }
std::string_view word_of(CollisionMode v) { return kColliders.word(v); }
std::string_view word_of(ColorBy v) { return kColorBy.word(v); }
std::string_view word_of(DrawRadius v) { return kRadius.word(v); }
std::string_view word_of(PickMode v) { return kPick.word(v); }
std::string_view label_of(CollisionMode v) { return kColliders.label(v); }
std::string_view label_of(ColorBy v) { return kColorBy.label(v); }
std::string_view label_of(DrawRadius v) { return kRadius.label(v); }
std::string_view label_of(PickMode v) { return kPick.label(v); }

std::optional<float> draw_radius_limit(DrawRadius v, std::uint64_t collider_count) {
    switch (v) {
        case DrawRadius::Auto:
            if (collider_count <= 20000) return std::nullopt;
            return 2048.0f;
        case DrawRadius::All: return std::nullopt;
        case DrawRadius::Near: return 1024.0f;
        case DrawRadius::Mid: return 2048.0f;
        case DrawRadius::Far: return 4096.0f;
    }
    return std::nullopt;
}

const MarkerKindRow kMarkerKindRows[19] = {
    {"Play", "Spawns", MarkerKinds::Spawns},
    {"Play", "Triggers", MarkerKinds::Triggers},
    {"Play", "Teleport destinations", MarkerKinds::TeleportDestinations},
    {"Play", "Doors", MarkerKinds::Doors},
    {"Play", "Breakables", MarkerKinds::Breakables},
    {"Play", "Hurt volumes", MarkerKinds::HurtVolumes},
    {"Play", "Ladders", MarkerKinds::Ladders},
    {"Play", "Use volumes", MarkerKinds::UseVolumes},
    {"Play", "Rides and movers", MarkerKinds::RidesAndMovers},
    {"Play", "Sites", MarkerKinds::Sites},
    {"Level", "Entities", MarkerKinds::Entities},
    {"Level", "Prop bounds", MarkerKinds::PropBounds},
    {"Level", "Cameras", MarkerKinds::Cameras},
    {"Level", "Bounds and kill height", MarkerKinds::BoundsAndKillHeight},
    {"Level", "Problems", MarkerKinds::Problems},
    {"Light and sound", "Lights", MarkerKinds::Lights},
    {"Light and sound", "Reflection probes", MarkerKinds::ReflectionProbes},
    {"Light and sound", "Light grid", MarkerKinds::LightGrid},
    {"Light and sound", "Sound graph", MarkerKinds::SoundGraph},
};

bool DebugView::operator==(const DebugView& o) const noexcept {
    return mode == o.mode && exposure == o.exposure && surfaces == o.surfaces &&
           props == o.props && translucent == o.translucent && sky == o.sky && wire == o.wire &&
           colliders == o.colliders && color_by == o.color_by && xray == o.xray &&
           isolate == o.isolate && hide_sky == o.hide_sky && radius == o.radius &&
           filter == o.filter && show == o.show && labels == o.labels && pick == o.pick &&
           hud == o.hud;
}

// ---- folders ----

std::optional<fs::path> config_folder() {
    auto dirs = platform::user_dirs();
    if (!dirs) return std::nullopt;
    return dirs->config;
}

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

Settings settings_default() {
    Settings s;
    s.output_dir = path_text(platform::default_output_dir());
    return s;
}

// ---- reading ----

namespace {

template <typename E, std::size_t N>
Status to_word(const toml::node& n, std::string_view key, const WordTable<E, N>& table, E& out) {
    const auto* s = n.as_string();
    std::optional<E> v;
    if (s) v = table.parse(s->get());
    if (!v) return failf("{}: expected one of the words this key takes", key);
    out = *v;
    return {};
}

Status read_view(const toml::node& node, DebugView& view) {
    const toml::table* t = node.as_table();
    if (!t) return fail("ui.view: expected a table");
    DebugView v;
    using namespace toml_read;
    for (const auto& [k, n] : *t) {
        std::string_view key = k.str();
        Status st;
        if (key == "mode") st = to_u32(n, key, v.mode);
        else if (key == "exposure") st = to_f32(n, key, v.exposure);
        else if (key == "surfaces") st = to_bool(n, key, v.surfaces);
        else if (key == "props") st = to_bool(n, key, v.props);
        else if (key == "translucent") st = to_bool(n, key, v.translucent);
        else if (key == "sky") st = to_bool(n, key, v.sky);
        else if (key == "wire") st = to_bool(n, key, v.wire);
        else if (key == "colliders") st = to_word(n, key, kColliders, v.colliders);
        else if (key == "color_by") st = to_word(n, key, kColorBy, v.color_by);
        else if (key == "xray") st = to_bool(n, key, v.xray);
        else if (key == "isolate") st = to_bool(n, key, v.isolate);
        else if (key == "hide_sky") st = to_bool(n, key, v.hide_sky);
        else if (key == "radius") st = to_word(n, key, kRadius, v.radius);
        else if (key == "filter") st = to_string(n, key, v.filter);
        else if (key == "show") st = to_u32(n, key, v.show.bits);
        else if (key == "labels") st = to_bool(n, key, v.labels);
        else if (key == "pick") st = to_word(n, key, kPick, v.pick);
        else if (key == "hud") st = to_bool(n, key, v.hud);
        if (!st) return with_context(std::move(st), "ui.view");
    }
    view = std::move(v);
    return {};
}

Status read_ui(const toml::node& node, UiPrefs& ui) {
    const toml::table* t = node.as_table();
    if (!t) return fail("ui: expected a table");
    UiPrefs u;
    using namespace toml_read;
    for (const auto& [k, n] : *t) {
        std::string_view key = k.str();
        Status st;
        if (key == "library") st = to_bool(n, key, u.library);
        else if (key == "properties") st = to_bool(n, key, u.properties);
        else if (key == "queue") st = to_bool(n, key, u.queue);
        else if (key == "status") st = to_bool(n, key, u.status);
        else if (key == "library_width") st = to_u32(n, key, u.library_width);
        else if (key == "properties_width") st = to_u32(n, key, u.properties_width);
        else if (key == "queue_height") st = to_u32(n, key, u.queue_height);
        else if (key == "jobs_width") st = to_u32(n, key, u.jobs_width);
        else if (key == "log_width") st = to_u32(n, key, u.log_width);
        else if (key == "window_x") st = to_i32(n, key, u.window_x);
        else if (key == "window_y") st = to_i32(n, key, u.window_y);
        else if (key == "window_width") st = to_u32(n, key, u.window_width);
        else if (key == "window_height") st = to_u32(n, key, u.window_height);
        else if (key == "window_maximized") st = to_bool(n, key, u.window_maximized);
        else if (key == "view") st = read_view(n, u.view);
        if (!st) return with_context(std::move(st), "ui");
    }
    ui = std::move(u);
    return {};
}

Status read_game(const toml::node& node, std::string_view id, GameSetting& game) {
    const toml::table* t = node.as_table();
    if (!t) return failf("games.{}: expected a table", id);
    GameSetting g;
    using namespace toml_read;
    for (const auto& [k, n] : *t) {
        std::string_view key = k.str();
        Status st;
        if (key == "mode") st = to_word(n, key, kModes, g.mode);
        else if (key == "path") st = to_string(n, key, g.path);
        else if (key == "extra") st = to_string_list(n, key, g.extra);
        if (!st) return with_context(std::move(st), fmt::format("games.{}", id));
    }
    game = std::move(g);
    return {};
}

Status read_games(const toml::node& node, std::map<std::string, GameSetting>& games) {
    const toml::table* t = node.as_table();
    if (!t) return fail("games: expected a table");
    std::map<std::string, GameSetting> out;
    for (const auto& [k, n] : *t) {
        GameSetting g;
        ZEMT_TRY_VOID(read_game(n, k.str(), g));
        out.emplace(std::string(k.str()), std::move(g));
    }
    games = std::move(out);
    return {};
}

}  // namespace

Result<Settings> read_settings_toml(std::string_view text) {
    ZEMT_TRY(toml::table root, toml_read::parse(text));
    // Keys that do not occur keep the defaults, computed now.
    Settings s = settings_default();
    using namespace toml_read;
    for (const auto& [k, n] : root) {
        std::string_view key = k.str();
        Status st;
        if (key == "version") st = to_u32(n, key, s.version);
        else if (key == "output_dir") st = to_string(n, key, s.output_dir);
        else if (key == "author") st = to_string(n, key, s.author);
        else if (key == "preset") st = to_word(n, key, kPresets, s.preset);
        else if (key == "jobs") st = to_u64(n, key, s.jobs);
        else if (key == "memory_gib") st = to_u32(n, key, s.memory_gib);
        else if (key == "symbols") st = to_bool(n, key, s.symbols);
        else if (key == "stills") st = to_string_list(n, key, s.stills);
        else if (key == "library") st = to_string_list(n, key, s.library);
        else if (key == "games") st = read_games(n, s.games);
        else if (key == "recent") st = to_string_list(n, key, s.recent);
        else if (key == "ui") st = read_ui(n, s.ui);
        if (!st) return std::unexpected(std::move(st).error());
    }
    return s;
}

// ---- writing ----

namespace {

void line_key(std::string& out, std::string_view key) {
    out += key;
    out += " = ";
}

void put_bool(std::string& out, std::string_view key, bool v) {
    line_key(out, key);
    out += v ? "true\n" : "false\n";
}

void put_uint(std::string& out, std::string_view key, std::uint64_t v) {
    line_key(out, key);
    out += std::to_string(v);
    out += '\n';
}

void put_string(std::string& out, std::string_view key, std::string_view v) {
    line_key(out, key);
    append_toml_string(out, v);
    out += '\n';
}

void put_list(std::string& out, std::string_view key, const std::vector<std::string>& list) {
    line_key(out, key);
    if (list.empty()) {
        out += "[]\n";
    } else if (list.size() == 1) {
        out += '[';
        append_toml_string(out, list[0]);
        out += "]\n";
    } else {
        out += "[\n";
        for (const auto& e : list) {
            out += "    ";
            append_toml_string(out, e);
            out += ",\n";
        }
        out += "]\n";
    }
}

bool all_utf8(const std::vector<std::string>& list) {
    return std::all_of(list.begin(), list.end(), [](const auto& s) { return is_valid_utf8(s); });
}

bool settings_are_utf8(const Settings& s) {
    if (!is_valid_utf8(s.output_dir) || !is_valid_utf8(s.author) || !all_utf8(s.stills) ||
        !all_utf8(s.library) || !all_utf8(s.recent) || !is_valid_utf8(s.ui.view.filter))
        return false;
    for (const auto& [id, g] : s.games)
        if (!is_valid_utf8(id) || !is_valid_utf8(g.path) || !all_utf8(g.extra)) return false;
    return true;
}

}  // namespace

Result<std::string> write_settings_toml(const Settings& s) {
    if (!settings_are_utf8(s)) return fail("the settings hold a text that is not valid UTF-8");
    std::string out;
    out.reserve(1024 + s.games.size() * 128);
    put_uint(out, "version", s.version);
    put_string(out, "output_dir", s.output_dir);
    put_string(out, "author", s.author);
    put_string(out, "preset", word_of(s.preset));
    put_uint(out, "jobs", s.jobs);
    put_uint(out, "memory_gib", s.memory_gib);
    put_bool(out, "symbols", s.symbols);
    put_list(out, "stills", s.stills);
    put_list(out, "library", s.library);
    put_list(out, "recent", s.recent);
    if (s.games.empty()) {
        out += "\n[games]\n";
    } else {
        for (const auto& [id, g] : s.games) {
            out += "\n[games.";
            append_toml_key(out, id);
            out += "]\n";
            put_string(out, "mode", word_of(g.mode));
            put_string(out, "path", g.path);
            put_list(out, "extra", g.extra);
        }
    }
    const UiPrefs& u = s.ui;
    out += "\n[ui]\n";
    put_bool(out, "library", u.library);
    put_bool(out, "properties", u.properties);
    put_bool(out, "queue", u.queue);
    put_bool(out, "status", u.status);
    for (const auto& [key, size] : {std::pair<std::string_view, std::uint32_t>{"library_width", u.library_width},
                                    {"properties_width", u.properties_width},
                                    {"queue_height", u.queue_height},
                                    {"jobs_width", u.jobs_width},
                                    {"log_width", u.log_width}})
        if (size != 0) put_uint(out, key, size);
    if (u.window_width != 0) {
        for (const auto& [key, at] : {std::pair<std::string_view, std::int32_t>{"window_x", u.window_x},
                                      {"window_y", u.window_y}}) {
            line_key(out, key);
            out += std::to_string(at);
            out += '\n';
        }
        put_uint(out, "window_width", u.window_width);
        put_uint(out, "window_height", u.window_height);
        put_bool(out, "window_maximized", u.window_maximized);
    }
    const DebugView& v = u.view;
    out += "\n[ui.view]\n";
    put_uint(out, "mode", v.mode);
    line_key(out, "exposure");
    append_f32(out, v.exposure);
    out += '\n';
    put_bool(out, "surfaces", v.surfaces);
    put_bool(out, "props", v.props);
    put_bool(out, "translucent", v.translucent);
    put_bool(out, "sky", v.sky);
    put_bool(out, "wire", v.wire);
    put_string(out, "colliders", word_of(v.colliders));
    put_string(out, "color_by", word_of(v.color_by));
    put_bool(out, "xray", v.xray);
    put_bool(out, "isolate", v.isolate);
    put_bool(out, "hide_sky", v.hide_sky);
    put_string(out, "radius", word_of(v.radius));
    put_string(out, "filter", v.filter);
    put_uint(out, "show", v.show.bits);
    put_bool(out, "labels", v.labels);
    put_string(out, "pick", word_of(v.pick));
    put_bool(out, "hud", v.hud);
    return out;
}

// ---- loading and saving ----

Settings load_settings_from(const fs::path& folder) {
    fs::path file = folder / kSettingsFile;
    auto bytes = platform::read_file(file, kMaxSettingsBytes);
    // Missing, refused, a folder, or too large: the defaults, the file left alone.
    if (!bytes) return settings_default();
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (is_valid_utf8(text)) {
        auto r = read_settings_toml(text);
        if (r && r->version == 1) return std::move(*r);
    }
    // Unreadable: kept for the user under a name nothing reads; a failed rename is ignored.
    (void)platform::rename_replace(file, folder / kSettingsUnread);
    return settings_default();
}

Settings load_settings() {
    auto folder = config_folder();
    if (!folder) return settings_default();
    return load_settings_from(*folder);
}

// The system's error under "<verb> <path>", without the lower layer's own context.
static Error under(const Error& system, std::string_view verb, const fs::path& p) {
    Error e(system.message());
    e.context(fmt::format("{} {}", verb, path_text(p)));
    return e;
}

Status save_settings_to(const fs::path& folder, const Settings& s) {
    if (auto st = platform::create_dirs(folder); !st) return fail(under(st.error(), "make", folder));
    ZEMT_TRY(std::string text, write_settings_toml(s));
    fs::path target = folder / kSettingsFile;
    fs::path tmp = folder / kSettingsPartial;
    {
        auto f = platform::File::open(tmp, platform::Access::Truncate);
        if (!f) return fail(under(f.error(), "write", tmp));
        std::span<const std::byte> data(reinterpret_cast<const std::byte*>(text.data()), text.size());
        Status st = f->write_all_at(0, data);
        if (st) st = f->sync();
        if (!st) {
            f->close();
            (void)platform::remove_file(tmp);
            return fail(under(st.error(), "write", tmp));
        }
    }
    if (auto st = platform::rename_replace(tmp, target); !st) {
        (void)platform::remove_file(tmp);
        return fail(under(st.error(), "write", target));
    }
    return {};
}

Status save_settings_file(const Settings& s) {
    auto folder = config_folder();
    if (!folder) return fail("this platform names no config folder");
    return save_settings_to(*folder, s);
}

std::string save_notice(const Error& e) { return "The settings were not saved: " + e.to_string(); }

bool first_run_needed() {
    auto folder = config_folder();
    if (!folder) return true;
    auto m = platform::stat_if_exists(*folder / kSettingsFile);
    return !m || !*m || !(*m)->is_regular;
}

void push_recent(Settings& s, std::string path) {
    std::erase(s.recent, path);
    s.recent.insert(s.recent.begin(), std::move(path));
    if (s.recent.size() > kRecentLimit) s.recent.resize(kRecentLimit);
}

}  // namespace zemt::app
