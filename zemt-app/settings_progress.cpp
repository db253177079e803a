#include "zemt-app/settings_progress.hpp"

#include "platform/file.hpp"
#include "platform/user_dirs.hpp"
#include "zemt-app/settings_text.hpp"
#include "zemt-app/settings_toml.hpp"

namespace zemt::app {

namespace fs = std::filesystem;
using platform::Status;

std::optional<std::string_view> engine_id_of_source_kind(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> kRows[] = {
        {"pk3", "q3"},         {"source1", "source"}, {"source2", "source2"},
        {"valorant", "valorant"}, {"ow2", "ow2"},     {"apex", "apex"},
        {"cod4", "cod4"},      {"bo1", "bo1"},        {"bo3", "bo3"},
        {"halo2", "halo2"},    {"mw2", "mw2"},        {"reflex", "reflex"},
        {"swbf2", "swbf2"},
    };
    for (const auto& [k, id] : kRows)
        if (k == kind) return id;
    return std::nullopt;
}

std::string progress_key(std::string_view engine, std::string_view map, BakePreset preset) {
    std::string key;
    key.reserve(engine.size() + map.size() + 9);
    key += engine;
    key += '/';
    key += map;
    key += '/';
    key += word_of(preset);
    return key;
}

void record_timings(ProgressFile& p, std::string_view engine, std::string_view map,
                    BakePreset preset, std::span<const PhaseTime> phases) {
    StageTimes fresh;
    for (const auto& ph : phases) fresh.insert_or_assign(std::string(ph.name), ph.wall);
    auto& entry = p.engines[std::string(engine)];
    for (const auto& [stage, secs] : fresh) {
        auto it = entry.find(stage);
        if (it == entry.end()) {
            entry.emplace(stage, secs);
        } else {
            float old = it->second;
            it->second = old + (secs - old) * 0.5f;
        }
    }
    p.maps.insert_or_assign(progress_key(engine, map, preset), std::move(fresh));
}

std::optional<std::map<std::string, StageTimes>> read_stage_times(const toml::node& node) {
    const toml::table* t = node.as_table();
    if (!t) return std::nullopt;
    std::map<std::string, StageTimes> out;
    for (const auto& [k, entry] : *t) {
        const toml::table* stages = entry.as_table();
        if (!stages) return std::nullopt;
        StageTimes times;
        for (const auto& [name, v] : *stages) {
            float secs = 0;
            if (!toml_read::to_f32(v, name.str(), secs)) return std::nullopt;
            times.emplace_hint(times.end(), std::string(name.str()), secs);
        }
        out.emplace_hint(out.end(), std::string(k.str()), std::move(times));
    }
    return out;
}

void write_stage_times(std::string& out, std::string_view name,
                       const std::map<std::string, StageTimes>& table) {
    if (table.empty()) {
        out += '[';
        out += name;
        out += "]\n";
        return;
    }
    bool first = true;
    for (const auto& [key, times] : table) {
        if (!first) out += '\n';
        first = false;
        out += '[';
        out += name;
        out += '.';
        append_toml_key(out, key);
        out += "]\n";
        for (const auto& [stage, secs] : times) {
            append_toml_key(out, stage);
            out += " = ";
            append_f32(out, secs);
            out += '\n';
        }
    }
}

// Room for the whole text, so a large record is not copied as it grows.
static std::size_t text_estimate(const std::map<std::string, StageTimes>& table) {
    std::size_t n = 16;
    for (const auto& [key, times] : table) {
        n += key.size() + 16;
        for (const auto& [stage, secs] : times) n += stage.size() + 24;
    }
    return n;
}

std::string write_progress_toml(const ProgressFile& p) {
    std::string out;
    out.reserve(text_estimate(p.engines) + text_estimate(p.maps));
    write_stage_times(out, "engines", p.engines);
    out += '\n';
    write_stage_times(out, "maps", p.maps);
    return out;
}

std::optional<ProgressFile> read_progress_toml(std::string_view text) {
    auto root = toml_read::parse(text);
    if (!root) return std::nullopt;
    ProgressFile p;
    if (const toml::node* e = root->get("engines")) {
        auto t = read_stage_times(*e);
        if (!t) return std::nullopt;
        p.engines = std::move(*t);
    }
    if (const toml::node* m = root->get("maps")) {
        auto t = read_stage_times(*m);
        if (!t) return std::nullopt;
        p.maps = std::move(*t);
    }
    return p;
}

ProgressFile load_progress_from(const fs::path& file) {
    auto bytes = platform::read_file(file, kMaxProgressBytes);
    if (!bytes) return {};
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) return {};
    auto p = read_progress_toml(text);
    if (!p) return {};
    return std::move(*p);
}

ProgressFile load_progress() {
    auto dirs = platform::user_dirs();
    if (!dirs) return {};
    return load_progress_from(dirs->data / kProgressFile);
}

Status save_progress_to(const fs::path& file, const ProgressFile& p) {
    // A folder that cannot be made shows up as the failure to open the file.
    (void)platform::create_dirs(file.parent_path());
    std::string text = write_progress_toml(p);
    fs::path tmp = file;
    tmp += ".partial";
    {
        ZEMT_TRY(platform::File f, platform::File::open(tmp, platform::Access::Truncate));
        std::span<const std::byte> data(reinterpret_cast<const std::byte*>(text.data()), text.size());
        Status st = f.write_all_at(0, data);
        if (st) st = f.sync();
        if (!st) {
            f.close();
            (void)platform::remove_file(tmp);
            return st;
        }
    }
    Status st = platform::rename_replace(tmp, file);
    if (!st) (void)platform::remove_file(tmp);
    return st;
}

void save_progress(const ProgressFile& p) {
    auto dirs = platform::user_dirs();
    if (!dirs) return;
    (void)save_progress_to(dirs->data / kProgressFile, p);
}

}  // namespace zemt::app
