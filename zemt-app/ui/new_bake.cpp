#include "zemt-app/ui/new_bake.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "zemt-app/dialogs.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-app/ui/edit_metadata.hpp"
#include "zemt-app/ui/lower_case.hpp"
#include "zemt-app/ui/metadata_form.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/view/small_widgets.hpp"
#include "zemt-app/widgets.hpp"
#include "zemt-bake/games/detect.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::app {

// The maps list's filter result: the lowered names of the maps it was made
// for, and the indices passing the filter.
struct NewBakeMemo {
    std::vector<std::string> maps;
    std::vector<std::string> lowered;
    std::optional<std::string> filter;
    std::vector<std::size_t> passing;
    // The levels already at the chosen maps' outputs, read when the folder,
    // the game or the choice changes: the key they were read for, the lines.
    std::optional<std::string> outputs_key;
    std::vector<std::string> existing_lines;
    std::size_t existing_more = 0;
    // The question asked on the Bake click when outputs hold levels of
    // another game, one row each.
    std::vector<ui::OutputClash> asking;
};

}  // namespace zemt::app

namespace zemt::app::ui {

namespace fs = std::filesystem;
using bake::games::GameInfo;
using proto::OptionsPatch;

// ---------------------------------------------------------------- the rules

std::string level_name(std::string_view map) {
    const std::size_t cut = map.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? map : map.substr(cut + 1);
    if (last.size() >= 4 && last.ends_with(".bsp")) last.remove_suffix(4);
    return std::string(last);
}

std::string_view engine_name(const proto::Source& source) {
    static constexpr std::array<std::string_view, 13> kNames = {
        "q3", "source", "source2", "valorant", "ow2", "apex", "cod4", "bo1", "bo3", "halo2", "mw2", "reflex", "swbf2"};
    static_assert(std::variant_size_v<proto::Source> == kNames.size());
    return kNames[source.index()];
}

std::string bake_button_text(std::size_t selected) {
    if (selected == 0) return "Choose a map";
    if (selected == 1) return "Bake 1 map";
    return fmt::format("Bake {} maps", selected);
}

bool bake_enabled(const NewBakeForm& form, bool running) {
    return !form.selected_maps.empty() && !running && !form.output_dir.empty();
}

std::vector<const GameInfo*> found_games(const std::map<std::string, GameStatus>& statuses) {
    std::vector<const GameInfo*> out;
    for (const GameInfo& g : bake::games::games_table()) {
        if (bake::games::game_unavailable_reason(g)) continue;
        const auto it = statuses.find(std::string(g.id));
        if (it != statuses.end() && std::holds_alternative<bake::games::check::Found>(it->second)) out.push_back(&g);
    }
    return out;
}

const std::vector<std::size_t>& shown_maps(NewBakeForm& form) {
    if (!form.memo) form.memo = std::make_shared<NewBakeMemo>();
    NewBakeMemo& m = *form.memo;
    const bool new_maps = m.maps != form.maps;
    if (new_maps) {
        m.maps = form.maps;
        m.lowered.clear();
        m.lowered.reserve(m.maps.size());
        for (const std::string& name : m.maps) m.lowered.push_back(lower_case(name));
    }
    if (new_maps || !m.filter || *m.filter != form.filter) {
        m.filter = form.filter;
        const std::string needle = lower_case(form.filter);
        m.passing.clear();
        for (std::size_t i = 0; i < m.lowered.size(); ++i)
            if (m.lowered[i].find(needle) != std::string::npos) m.passing.push_back(i);
    }
    return m.passing;
}

void select_all_shown(NewBakeForm& form) {
    for (std::size_t i : shown_maps(form)) form.selected_maps.insert(form.maps[i]);
}

std::vector<std::string> selected_levels_with_cameras(const NewBakeForm& form, const CameraTable& cameras) {
    std::vector<std::string> out;
    for (const std::string& map : form.selected_maps) {
        std::string level = level_name(map);
        if (cameras.contains(level)) out.push_back(std::move(level));
    }
    return out;
}

void set_still(std::vector<std::string>& stills, std::string_view key, bool ticked) {
    std::erase(stills, key);
    if (ticked) stills.emplace_back(key);
}

std::string map_title_key(std::string_view game, std::string_view map) {
    std::string key(game);
    key += '\n';
    key += map;
    return key;
}

std::string* selected_map_title(NewBakeForm& form) {
    if (form.selected_maps.size() != 1 || !form.chosen_game) return nullptr;
    return &form.titles[map_title_key(*form.chosen_game, *form.selected_maps.begin())];
}

void switch_game_fields(NewBakeForm& form, std::string_view settings_author) {
    if (form.listed_game)
        form.other_games[*form.listed_game] =
            NewBakeGameFields{form.filter, form.author, form.description, form.tags_text, form.version};
    if (form.listed_game == form.chosen_game || !form.chosen_game) return;
    NewBakeGameFields fields{"", std::string(settings_author), "", "", 0};
    if (const auto it = form.other_games.find(*form.chosen_game); it != form.other_games.end()) {
        fields = std::move(it->second);
        form.other_games.erase(it);
    }
    form.filter = std::move(fields.filter);
    form.author = std::move(fields.author);
    form.description = std::move(fields.description);
    form.tags_text = std::move(fields.tags_text);
    form.version = fields.version;
}

PresetShown preset_shown(BakePreset preset) {
    bake::Options o = bake::options_default();
    bake::apply_preset(o, preset);
    return PresetShown{o.textures_max,  o.minimap.resolution, o.normal_max,    o.sky_max,       o.lightmap_max,
                       o.probe_size,    o.probe_samples,      o.orm_max,       o.emissive_max,  o.lightmap_atlas,
                       o.no_post};
}

OptionsPatch common_bake_options(const NewBakeForm& form, const GameInfo& game) {
    OptionsPatch o = form.overrides;
    o.shots = form.preset == BakePreset::Default ? form.stills : std::vector<std::string>{};
    if (!o.game && game.game_key) o.game = std::string(*game.game_key);
    return o;
}

namespace {

std::string trimmed(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const std::size_t a = s.find_first_not_of(kBlanks);
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(kBlanks);
    return std::string(s.substr(a, b - a + 1));
}

}  // namespace

std::expected<std::vector<proto::BakeJob>, std::string> build_bake_jobs(const NewBakeForm& form, const GameInfo& game,
                                                                         const CameraTable& cameras,
                                                                         const fs::path& folder, bool symbols) {
    const OptionsPatch common = common_bake_options(form, game);
    proto::MetaPatch meta;
    if (std::string a = trimmed(form.author); !a.empty()) meta.author = std::move(a);
    if (std::string d = trimmed(form.description); !d.empty()) meta.description = std::move(d);
    if (form.version != 0) meta.version = form.version;
    if (auto tags = parse_tag_lines(form.tags_text); !tags.empty()) meta.tags = std::move(tags);

    std::vector<proto::BakeJob> jobs;
    std::map<std::string, const std::string*> outs;  // out -> the map writing it
    for (const std::string& map : form.selected_maps) {
        const std::string level = level_name(map);
        proto::BakeJob job;
        job.map = map;
        job.out = path_text(folder / (level + ".zemt"));
        // Two maps of one level name would write one file: the second bake
        // would replace the first one's level while both show Done.
        if (const auto [it, fresh] = outs.emplace(job.out, &map); !fresh)
            return std::unexpected(fmt::format("two maps would write {}: {} and {}", job.out, *it->second, map));
        job.options = common;
        if (job.options.sky_out) job.options.sky_out = path_text(folder / (level + ".sky.png"));
        job.meta = meta;
        // The title typed for this map of this game, and only that.
        if (const auto t = form.titles.find(map_title_key(game.id, map)); t != form.titles.end())
            if (std::string title = trimmed(t->second); !title.empty()) job.meta.title = std::move(title);
        if (const auto it = cameras.find(level); it != cameras.end()) job.cameras = it->second;
        job.preset = form.preset;
        job.symbols = symbols;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// ------------------------------------------- levels already at the outputs

bool level_of_game(std::string_view kind, const GameInfo& game) {
    if (kind == game.id) return true;
    static constexpr std::pair<std::string_view, std::string_view> kAlso[] = {
        {"quakelive", "q3"}, {"cs2", "source2"}, {"deadlock", "source2"}};
    for (const auto& [id, k] : kAlso)
        if (game.id == id && kind == k) return true;
    return false;
}

std::string kind_game_name(std::string_view kind) {
    if (const GameInfo* g = bake::games::game_by_id(kind)) return std::string(g->name);
    return std::string(kind);
}

std::string existing_level_text(std::string_view file, const LevelOnDisk& level, bool same_game) {
    std::string s = fmt::format("{} holds the {} level", file, kind_game_name(level.kind));
    if (!level.title.empty()) s += fmt::format(" \u201c{}\u201d", level.title);
    s += same_game ? ": a bake of this game replaces it" : ": you are asked before it is replaced";
    return s;
}

std::string keep_both_path(std::string_view out, const GameInfo& game) {
    std::string_view stem = out;
    if (stem.ends_with(".zemt")) stem.remove_suffix(5);
    return fmt::format("{}.{}.zemt", stem, game.id);
}

std::vector<OutputClash> output_clashes(std::span<const proto::BakeJob> jobs, const GameInfo& game) {
    std::vector<OutputClash> out;
    for (const proto::BakeJob& j : jobs)
        if (auto level = level_on_disk(fs::path(j.out)); level && !level_of_game(level->kind, game))
            out.push_back(OutputClash{j.map, j.out, std::move(*level), OutputChoice::KeepBoth});
    return out;
}

void apply_output_choices(std::vector<proto::BakeJob>& jobs, const std::map<std::string, OutputChoice>& by_map,
                          const GameInfo& game) {
    std::erase_if(jobs, [&](const proto::BakeJob& j) {
        const auto it = by_map.find(j.map);
        return it != by_map.end() && it->second == OutputChoice::Skip;
    });
    for (proto::BakeJob& j : jobs) {
        const auto it = by_map.find(j.map);
        if (it == by_map.end() || it->second != OutputChoice::KeepBoth) continue;
        j.out = keep_both_path(j.out, game);
        if (j.options.sky_out && j.options.sky_out->ends_with(".sky.png")) {
            std::string& sky = *j.options.sky_out;
            sky.resize(sky.size() - 8);
            sky += fmt::format(".{}.sky.png", game.id);
        }
    }
}

// -------------------------------------------------------------- the actions

void list_maps(App& app, const proto::Source& source, const RepaintHandle& repaint, const WorkerProgram& program) {
    NewBakeForm& f = app.new_bake;
    switch_game_fields(f, app.settings.author);
    f.listed_game = f.chosen_game;
    f.maps.clear();
    f.selected_maps.clear();
    f.list_error.reset();
    const proto::Request request = proto::request::List{source};
    auto launched = launch_worker(request, app.settings.jobs, app.settings.memory_gib, repaint, program);
    if (!launched) {
        f.list_error = proto::error_chain_strings(launched.error()).message;
        return;
    }
    f.list_run = std::move(*launched);
}

bool start_new_bake(App& app, const proto::Source& source, const GameInfo& game, const RepaintHandle& repaint,
                    const WorkerProgram& program, const std::map<std::string, OutputChoice>& choices) {
    NewBakeForm& f = app.new_bake;
    const fs::path folder(f.output_dir);
    // The jobs first: a refusal leaves no folder behind.
    auto jobs = build_bake_jobs(f, game, app.next_bake_cameras, folder, app.settings.symbols);
    if (!jobs) {
        app.notice = std::move(jobs.error());
        return false;
    }
    apply_output_choices(*jobs, choices, game);
    if (jobs->empty()) {
        app.notice = std::string(kNothingBaked);
        app.open_tool.reset();
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        app.notice = fmt::format("{}: {}", f.output_dir, ec.message());
        return false;
    }
    std::vector<proto::BakeJob> sent;
    sent.reserve(jobs->size());
    for (const proto::BakeJob& j : *jobs) sent.push_back(clone_bake_job(j));
    const proto::Request request = proto::request::Bake{source, std::move(sent)};
    auto launched = launch_worker(request, app.settings.jobs, app.settings.memory_gib, repaint, program);
    if (!launched) {
        app.notice = proto::error_chain_strings(launched.error()).message;
        return false;
    }
    // The form's author belongs to its game: the settings keep their own.
    Settings& s = app.settings;
    s.preset = f.preset;
    s.output_dir = f.output_dir;
    s.stills = f.stills;
    const std::string engine(engine_name(source));
    BakeRun run;
    run.worker = std::move(*launched);
    run.output_dir = folder;
    for (proto::BakeJob& j : *jobs) {
        std::optional<std::string> replaces;
        if (const auto level = level_on_disk(fs::path(j.out)))
            replaces = existing_level_text(path_text(fs::path(j.out).filename()), *level,
                                           level_of_game(level->kind, game));
        run.queue.push_back(new_queued_job(std::move(j), engine, app.progress));
        run.queue.back().replaces = std::move(replaces);
    }
    run.source = source;
    run.engine = engine;
    run.threads = s.jobs;
    run.memory_gib = s.memory_gib;
    run.first_job = 0;
    run.selected_job = 0;
    run.worker_program = program;
    app.run = std::move(run);
    // A run that baked nothing no longer speaks for the queue.
    if (app.notice == kNothingBaked) app.notice.reset();
    app.open_tool.reset();
    s.ui.queue = true;
    save_settings(app);
    return true;
}

// -------------------------------------------------------------- the widgets

namespace {

constexpr float kFieldWidth = 300;

template <class T>
constexpr ImGuiDataType data_type() {
    if constexpr (std::is_same_v<T, std::uint32_t>) return ImGuiDataType_U32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return ImGuiDataType_U64;
    else if constexpr (std::is_same_v<T, float>) return ImGuiDataType_Float;
    else return ImGuiDataType_Double;
}

template <class T>
constexpr const char* data_format() {
    if constexpr (std::is_same_v<T, std::uint32_t>) return "%u";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "%llu";
    else return "%.3f";
}

// One numeric option: the check box with its hover text, then the value,
// edited while ticked and greyed (showing `shown`) while empty.
template <class T>
void option_row(std::optional<T>& value, const char* label, std::string_view hover, T shown, T lo, T hi) {
    ImGui::PushID(label);
    bool on = value.has_value();
    if (view::check_box(label, on)) {
        if (on)
            value = shown;
        else
            value.reset();
    }
    if (!hover.empty()) view::hover_tip(hover);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    T edited = value.value_or(shown);
    ImGui::BeginDisabled(!value);
    if (ImGui::DragScalar("##value", data_type<T>(), &edited, 1.0f, &lo, &hi, data_format<T>(),
                          ImGuiSliderFlags_AlwaysClamp) &&
        value)
        *value = std::clamp(edited, lo, hi);
    record_last("drag", label);
    ImGui::EndDisabled();
    ImGui::PopID();
}

void flag_row(std::optional<bool>& value, const char* label, std::string_view hover, bool preset) {
    std::uint8_t byte = value ? static_cast<std::uint8_t>(*value) : view::kFollowPreset;
    if (view::override_checkbox(label, byte, preset, hover)) {
        if (byte == view::kFollowPreset)
            value.reset();
        else
            value = byte == 1;
    }
}

void preset_row(BakePreset& preset) {
    if (ImGui::Selectable("Full", preset == BakePreset::Default, 0, ImGui::CalcTextSize("Full")))
        preset = BakePreset::Default;
    record_last("selectable", "Full");
    view::hover_tip("Everything: lighting passes, acoustics, the minimap");
    ImGui::SameLine();
    if (ImGui::Selectable("Fast", preset == BakePreset::Fast, 0, ImGui::CalcTextSize("Fast")))
        preset = BakePreset::Fast;
    record_last("selectable", "Fast");
    view::hover_tip("Seconds rather than minutes: small textures and no post passes. For a look, not for shipping");
}

void only_near_row(OptionsPatch& o) {
    bool on = o.region.has_value();
    if (view::check_box("Only near", on)) {
        if (on)
            o.region = std::array<double, 3>{0, 0, 2048};
        else
            o.region.reset();
    }
    view::hover_tip("Bake what is placed within the radius of x, y, in the game's units, so a corner bakes in seconds");
    if (!o.region) return;
    std::array<double, 3>& r = *o.region;
    ImGui::SameLine();
    text("x");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::DragScalar("##x", ImGuiDataType_Double, &r[0], 1.0f, nullptr, nullptr, "%.0f");
    record_last("drag", "x");
    ImGui::SameLine();
    text("y");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::DragScalar("##y", ImGuiDataType_Double, &r[1], 1.0f, nullptr, nullptr, "%.0f");
    record_last("drag", "y");
    ImGui::SameLine();
    text("radius");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    const double lo = 1, hi = 1000000;
    ImGui::DragScalar("##radius", ImGuiDataType_Double, &r[2], 1.0f, &lo, &hi, "%.0f", ImGuiSliderFlags_AlwaysClamp);
    r[2] = std::clamp(r[2], lo, hi);
    record_last("drag", "radius");
}

constexpr std::array<std::string_view, 8> kGameModes = {"conquest", "ctf",     "1flag", "hunt",
                                                        "assault",  "obj",     "xl",    "campaign"};

void game_mode_row(OptionsPatch& o) {
    if (!o.swbf2_mode) o.swbf2_mode = std::string(kGameModes[0]);
    ImGui::AlignTextToFramePadding();
    text("Game mode");
    ImGui::SameLine();
    std::array<view::ValueRow<std::string>, kGameModes.size()> rows;
    for (std::size_t i = 0; i < kGameModes.size(); ++i) rows[i] = {std::string(kGameModes[i]), kGameModes[i]};
    // A stored mode outside the list still shows as itself.
    view::value_combo<std::string>("##swbf2_mode", 120, rows, *o.swbf2_mode, *o.swbf2_mode);
}

void half_size_row(OptionsPatch& o) {
    constexpr std::array<float, 3> kShown = {15, 28, 15};
    bool on = o.player_half.has_value();
    if (view::check_box("Half size", on)) {
        if (on)
            o.player_half = kShown;
        else
            o.player_half.reset();
    }
    view::hover_tip("The box spawn fixes and probes use");
    std::array<float, 3> v = o.player_half.value_or(kShown);
    ImGui::BeginDisabled(!o.player_half);
    static constexpr const char* kIds[3] = {"##hx", "##hy", "##hz"};
    for (int i = 0; i < 3; ++i) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(60);
        ImGui::DragFloat(kIds[i], &v[i], 0.5f, 0.0f, 0.0f, "%.1f");
        record_last("drag", std::string_view(kIds[i] + 2));
    }
    ImGui::EndDisabled();
    if (o.player_half) o.player_half = v;
}

void sky_strip_row(OptionsPatch& o) {
    bool on = o.sky_out.has_value();
    if (view::check_box("Sky strip", on)) {
        if (on)
            o.sky_out = std::string();
        else
            o.sky_out.reset();
    }
    view::hover_tip("Also write each map's skybox beside it as <map>.sky.png, its six faces in a strip");
}

void importer_rows(OptionsPatch& o, std::string_view importer) {
    if (importer == "q3")
        option_row<std::uint32_t>(o.overbright, "Overbright bits",
                                  "Scale the baked lighting up by 2^n. Quake 3 uses 2, Urban Terror 0", 2, 0, 4);
    if (importer == "cod4" || importer == "mw2" || importer == "bo1")
        flag_row(o.no_common, "Map fastfile only",
                 "Leave out the shared common fastfile; only for telling what a map carries itself", false);
    // Ground cover is on by default and the fast preset keeps it: the box
    // shows ticked while empty, so it can store off.
    if (importer == "apex")
        flag_row(o.ground_cover, "Ground cover", "Grass and debris: hundreds of thousands of placements", true);
    if (importer == "swbf2") {
        option_row<float>(o.swbf2_scale, "Units per metre", "Battlefront II's world scale", 32.0f, 1.0f, 1000.0f);
        game_mode_row(o);
    }
    if (importer == "halo2")
        option_row<float>(o.halo2_scale, "Units per metre", "Halo 2's world scale", 97.536f, 1.0f, 1000.0f);
    if (importer == "source")
        option_row<float>(o.source_exposure, "Exposure", "Scales Source's HDR lightmaps", 0.5f, 0.05f, 4.0f);
    if (importer == "reflex") {
        flag_row(o.reflex_props, "Props", "Place the map's prop meshes", true);
        option_row<std::uint64_t>(o.reflex_prop_tris, "Prop triangles", "The most triangles props may add", 3000000,
                                  0, 50000000);
    }
    if (importer == "source2") only_near_row(o);
}

void advanced_options(OptionsPatch& o, std::string_view importer, const PresetShown& shown) {
    using U32 = std::uint32_t;
    using U64 = std::uint64_t;
    option_row<U32>(o.normal_max, "Normal map size", "", shown.normal_max, 64, 8192);
    option_row<U32>(o.sky_max, "Sky size", "", shown.sky_max, 64, 4096);
    option_row<U32>(o.lightmap_max, "Lightmap page", "", shown.lightmap_max, 256, 8192);
    option_row<U32>(o.probe_size, "Probe size", "Pixels a face of a reflection probe", shown.probe_size, 16, 512);
    option_row<U32>(o.probe_samples, "Probe samples", "", shown.probe_samples, 1, 512);
    option_row<U64>(o.prop_lod, "Prop detail level", "Which level of detail props are taken at", 1, 0, 8);
    option_row<float>(o.gravity, "Gravity", "What spawn fixing drops a player with", 800.0f, 1.0f, 4000.0f);
    option_row<float>(o.player_eye, "Eye height", "", 50.0f, 1.0f, 200.0f);
    flag_row(o.no_post, "Skip post passes", "No lights, sky and sun visibility, acoustics or minimap", shown.no_post);
    option_row<U32>(o.orm_max, "Material map size", "Occlusion, roughness and metal", shown.orm_max, 64, 8192);
    option_row<U32>(o.emissive_max, "Emissive map size", "", shown.emissive_max, 64, 8192);
    option_row<U32>(o.lightmap_atlas, "Lightmap atlas", "The side a lightmap atlas may grow to", shown.lightmap_atlas,
                    512, 16384);
    flag_row(o.textures_legacy, "Uncompressed textures",
             "Store textures as PNG and JPEG rather than block-compressed, as bakes before BC did", false);
    option_row<U64>(o.prop_budget, "Prop budget",
                    "Vertices props may add in all: what the map collides with first, then the biggest. 0 for every "
                    "prop",
                    0, 0, 100000000);
    text("Player");
    half_size_row(o);
    option_row<float>(o.skin, "Skin", "How far a trace stops short of a surface", 0.125f, 0.0f, 4.0f);
    if (importer == "source2") {
        option_row<float>(o.collision_merge_angle, "Merge angle",
                          "Physics triangles whose normals are this many degrees apart may merge", 0.11f, 0.0f, 10.0f);
        option_row<float>(o.collision_spread, "Merge spread",
                          "How far a merged polygon's corners may sit off its plane", 0.5f, 0.0f, 16.0f);
    }
    sky_strip_row(o);
}

struct StillBox {
    const char* label;
    std::string_view hover;
    std::string_view key;
};
constexpr std::array<StillBox, 3> kStills = {{{"Thumbnail", "512 \u00d7 288", "thumb"},
                                              {"Wide", "1920 \u00d7 816", "wide"},
                                              {"4K", "3840 \u00d7 2160", "uhd"}}};

void stills_row(BakePreset preset, std::vector<std::string>& stills) {
    ImGui::AlignTextToFramePadding();
    text("Stills");
    const bool fast = preset == BakePreset::Fast;
    for (const StillBox& b : kStills) {
        ImGui::SameLine();
        bool ticked = std::ranges::find(stills, b.key) != stills.end();
        ImGui::BeginDisabled(fast);
        if (view::check_box(b.label, ticked)) set_still(stills, b.key, ticked);
        view::hover_tip(b.hover, ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::EndDisabled();
    }
    if (fast) {
        ImGui::SameLine();
        weak_text(kNoneInFast);
    }
}

void grid_label(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    text(label);
    ImGui::TableSetColumnIndex(1);
}

// A multi-line field's hint, drawn over the empty field while it is not
// being edited (ImGui 1.86's multi-line fields have none).
void multiline_hint(const std::string& value, std::string_view hint) {
    if (!value.empty() || ImGui::IsItemActive()) return;
    const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                    ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(),
                                        hint.data() + hint.size());
    record("hint", hint, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

void about_the_map_grid(NewBakeForm& f) {
    const bool many = f.selected_maps.size() >= 2;
    const float two_rows = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed);
    grid_label("Title");
    ImGui::SetNextItemWidth(kFieldWidth);
    // The title is one map's: edited while one map is chosen, kept with it.
    std::string* title = selected_map_title(f);
    ImGui::BeginDisabled(!title);
    if (!title) {
        // Shown empty with the hint.
        const std::string_view hint = many ? kEachMapKeepsItsOwn : kTitleNeedsAMap;
        std::string empty;
        ImGui::InputTextWithHint("##title-none", std::string(hint).c_str(), &empty);
        record_last("field", "Title");
        record("hint", hint, GImGui->LastItemData.Rect);
    } else {
        ImGui::InputText("##title", title);
        record_last("field", "Title");
    }
    ImGui::EndDisabled();
    grid_label("Author");
    ImGui::SetNextItemWidth(kFieldWidth);
    ImGui::InputText("##author", &f.author);
    record_last("field", "Author");
    grid_label("Description");
    ImGui::InputTextMultiline("##description", &f.description, ImVec2(kFieldWidth, two_rows));
    record_last("field", "Description");
    grid_label("Version");
    ImGui::SetNextItemWidth(kFieldWidth);
    const std::uint32_t lo = 0, hi = std::numeric_limits<std::uint32_t>::max();
    ImGui::DragScalar("##version", ImGuiDataType_U32, &f.version, 1.0f, &lo, &hi, "%u", ImGuiSliderFlags_AlwaysClamp);
    record_last("field", "Version");
    grid_label("Tags");
    ImGui::InputTextMultiline("##tags", &f.tags_text, ImVec2(kFieldWidth, two_rows));
    record_last("field", "Tags");
    multiline_hint(f.tags_text, kTagsHint);
    ImGui::EndTable();
}

constexpr std::array<CameraPurpose, 4> kPurposes = {CameraPurpose::Thumbnail, CameraPurpose::Overview,
                                                    CameraPurpose::Menu, CameraPurpose::Other};

void camera_row(std::string_view level, proto::BakedCamera& cam, std::size_t index,
                std::optional<std::size_t>& removal) {
    ImGui::PushID(static_cast<int>(index));
    ImGui::AlignTextToFramePadding();
    text(level);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::InputText("##name", &cam.name);
    record_last("field", "camera name");
    ImGui::SameLine();
    std::array<view::ValueRow<CameraPurpose>, 4> rows;
    for (std::size_t i = 0; i < kPurposes.size(); ++i) rows[i] = {kPurposes[i], camera_purpose_name(kPurposes[i])};
    const std::string id = fmt::format("##purpose-{}-{}", level, index);
    view::value_combo<CameraPurpose>(id.c_str(), 100, rows, cam.purpose, camera_purpose_name(cam.purpose));
    ImGui::SameLine();
    weak_text(fmt::format("{} {} {}", std::lround(cam.pos.x), std::lround(cam.pos.y), std::lround(cam.pos.z)));
    ImGui::SameLine();
    if (button("Remove")) removal = index;
    ImGui::PopID();
}

void cameras_section(NewBakeForm& f, CameraTable& cameras) {
    const std::vector<std::string> levels = selected_levels_with_cameras(f, cameras);
    if (levels.empty()) return;
    ImGui::Dummy(ImVec2(0, 8));
    strong_text("Cameras");
    for (const std::string& level : levels) {
        auto& list = cameras[level];
        ImGui::PushID(level.c_str());
        std::optional<std::size_t> removal;
        for (std::size_t i = 0; i < list.size(); ++i) camera_row(level, list[i], i, removal);
        if (removal && *removal < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*removal));
        ImGui::PopID();
    }
    weak_text(kCamerasNote);
}

// The levels already at the chosen maps' outputs, read again only when the
// folder, the game or the choice changed: the first eight named with their
// game and title, the rest counted.
void existing_levels_lines(NewBakeForm& f, const GameInfo& game) {
    if (!f.memo) f.memo = std::make_shared<NewBakeMemo>();
    NewBakeMemo& m = *f.memo;
    std::string key = f.output_dir + "\n" + std::string(game.id);
    for (const std::string& map : f.selected_maps) key += "\n" + map;
    if (m.outputs_key != key) {
        m.outputs_key = key;
        m.existing_lines.clear();
        m.existing_more = 0;
        if (!f.output_dir.empty())
            for (const std::string& map : f.selected_maps) {
                const std::string file = level_name(map) + ".zemt";
                const fs::path out = fs::path(f.output_dir) / file;
                if (m.existing_lines.size() == 8) {
                    std::error_code ec;
                    if (fs::is_regular_file(out, ec)) ++m.existing_more;
                    continue;
                }
                if (const auto level = level_on_disk(out))
                    m.existing_lines.push_back(existing_level_text(file, *level, level_of_game(level->kind, game)));
            }
    }
    for (const std::string& line : m.existing_lines) wrapped_text(line, "existing");
    if (m.existing_more)
        wrapped_text(fmt::format("and {} more files already there", m.existing_more), "existing");
}

bool output_row(std::string& folder) {
    ImGui::SetNextItemWidth(kFieldWidth);
    ImGui::InputText("##output", &folder);
    record_last("field", "Output");
    ImGui::SameLine();
    return button("Browse\u2026");
}

}  // namespace

namespace {

// The question about outputs that hold another game's level: a row per
// job with its three choices, then "Bake" (true) and "Back".
bool other_game_question(std::vector<OutputClash>& asking) {
    bool bake = false;
    ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(760, FLT_MAX));
    if (!ImGui::BeginPopupModal(kOtherGameQuestion.data(), nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    record("window", kOtherGameQuestion,
           ImRect(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 720);
    weak_text(kOtherGameNote);
    ImGui::PopTextWrapPos();
    static constexpr std::pair<OutputChoice, const char*> kChoices[] = {
        {OutputChoice::Replace, "Replace it"}, {OutputChoice::KeepBoth, "Keep both"}, {OutputChoice::Skip, "Skip"}};
    for (std::size_t i = 0; i < asking.size(); ++i) {
        OutputClash& c = asking[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Dummy(ImVec2(0, 4));
        strong_text(c.map);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 720);
        text(existing_level_text(path_text(fs::path(c.out).filename()), c.level, false));
        ImGui::PopTextWrapPos();
        for (const auto& [choice, label] : kChoices) {
            if (choice != OutputChoice::Replace) ImGui::SameLine();
            const bool on = c.choice == choice;
            if (ImGui::RadioButton(label, on)) c.choice = choice;
            record_last(on ? "radio-on" : "radio", label);
        }
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 8));
    if (button("Bake")) {
        bake = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button("Back")) {
        asking.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return bake;
}

}  // namespace

void looking_for_games_row() {
    spinner();
    ImGui::SameLine();
    text(kLookingForGames);
}

void game_combo(NewBakeForm& form, std::span<const GameInfo* const> games) {
    ImGui::AlignTextToFramePadding();
    text("Game");
    ImGui::SameLine();
    std::vector<view::ValueRow<std::string>> rows;
    rows.reserve(games.size());
    for (const GameInfo* g : games) rows.push_back({std::string(g->id), g->name});
    std::string chosen = form.chosen_game.value_or(std::string());
    // The closed box names the chosen game by the table, offered or not.
    std::string_view shown = "Choose a game";
    if (form.chosen_game)
        if (const GameInfo* g = bake::games::game_by_id(*form.chosen_game)) shown = g->name;
    if (view::value_combo<std::string>("##game", 320, rows, chosen, shown)) form.chosen_game = chosen;
}

bool bake_button_strip(const NewBakeForm& form, bool running) {
    ImGui::Dummy(ImVec2(0, 4));
    const std::string label = bake_button_text(form.selected_maps.size());
    ImGui::BeginDisabled(!bake_enabled(form, running));
    if (fonts().strong) ImGui::PushFont(fonts().strong);
    const bool clicked = text_button(label, "bake");
    if (fonts().strong) ImGui::PopFont();
    ImGui::EndDisabled();
    if (running) {
        ImGui::SameLine();
        text(kBakeRunning);
    }
    return clicked;
}

void maps_column(NewBakeForm& f) {
    strong_text("Maps");
    ImGui::SameLine();
    if (f.list_run)
        spinner();
    else
        weak_text(fmt::format("{} of {}", f.selected_maps.size(), f.maps.size()));
    if (f.list_error) coloured_text(*f.list_error, IM_COL32(235, 90, 80, 255));
    ImGui::SetNextItemWidth(180);
    ImGui::InputTextWithHint("##filter", "Filter", &f.filter);
    record_last("field", "Filter");
    ImGui::SameLine();
    if (button("All")) select_all_shown(f);
    ImGui::SameLine();
    if (button("None")) f.selected_maps.clear();
    const std::vector<std::size_t>& shown = shown_maps(f);
    if (ImGui::BeginChild("maps", ImVec2(0, 0), false)) {
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(shown.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const std::string& name = f.maps[shown[static_cast<std::size_t>(row)]];
                ImGui::PushID(row);
                bool ticked = f.selected_maps.contains(name);
                // The name is data: drawn whole beside an id-only box.
                const bool changed = ImGui::Checkbox("##map", &ticked);
                const ImRect box = GImGui->LastItemData.Rect;
                ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(name.data(), name.data() + name.size());
                record("check", name, box);
                if (changed) {
                    if (ticked)
                        f.selected_maps.insert(name);
                    else
                        f.selected_maps.erase(name);
                }
                ImGui::PopID();
            }
        }
    }
    ImGui::EndChild();
}

bool bake_setup_column(NewBakeForm& f, const GameInfo& game, CameraTable& cameras) {
    strong_text("Options");
    preset_row(f.preset);
    // The rows left to the preset show what the chosen preset bakes with.
    const PresetShown shown = preset_shown(f.preset);
    option_row<std::uint32_t>(f.overrides.textures_max, "Texture size", "The longest side a colour texture keeps",
                              shown.textures_max, 64, 8192);
    option_row<std::uint32_t>(f.overrides.minimap, "Minimap size", "Pixels a side; 0 for no minimap", shown.minimap, 0,
                              4096);
    importer_rows(f.overrides, game.importer);
    const bool open = ImGui::CollapsingHeader("Advanced");
    record_last("collapsing", "Advanced");
    if (open) advanced_options(f.overrides, game.importer, shown);
    stills_row(f.preset, f.stills);
    ImGui::Dummy(ImVec2(0, 8));
    strong_text("About the map");
    about_the_map_grid(f);
    weak_text(kIdentityNote);
    cameras_section(f, cameras);
    ImGui::Dummy(ImVec2(0, 8));
    strong_text("Output");
    const bool browse = output_row(f.output_dir);
    existing_levels_lines(f, game);
    return browse;
}

void show_new_bake(App& app, Toolkit& toolkit, bool& close, const WorkerProgram& program) {
    (void)close;
    if (app.games_scan) {
        looking_for_games_row();
        return;
    }
    const std::vector<const GameInfo*> games = found_games(app.game_statuses);
    if (games.empty()) {
        text(kNoGames);
        if (button("Open Settings")) app.open_tool = ToolWindow::Settings;
        return;
    }
    NewBakeForm& f = app.new_bake;
    game_combo(f, games);
    if (!f.chosen_game) return;
    const GameInfo* game = bake::games::game_by_id(*f.chosen_game);
    if (!game) return;
    const auto status = app.game_statuses.find(*f.chosen_game);
    const auto* found =
        status == app.game_statuses.end() ? nullptr : std::get_if<bake::games::check::Found>(&status->second);
    std::optional<proto::Source> source;
    if (found) {
        std::vector<fs::path> extra;
        if (const auto s = app.settings.games.find(*f.chosen_game); s != app.settings.games.end())
            for (const std::string& e : s->second.extra) extra.emplace_back(e);
        source = bake::games::source_for_game(*game, found->folders, extra);
    }
    if (!source) {
        text(kGameGone);
        return;
    }
    const RepaintHandle repaint = toolkit.repaint_handle();
    if (f.listed_game != f.chosen_game) list_maps(app, *source, repaint, program);
    view::separator();
    const bool running = app.run && app.run->worker.has_value();
    // The strip along the bottom first, then the columns above it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float strip_h = 4 + style.ItemSpacing.y + ImGui::GetFrameHeight() + style.ItemSpacing.y;
    const ImVec2 top = ImGui::GetCursorPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float columns_h = std::max(avail.y - strip_h, 40.0f);
    ImGui::SetCursorPos(ImVec2(top.x, top.y + columns_h));
    const bool go = bake_button_strip(f, running);
    ImGui::SetCursorPos(top);
    const float w = std::max((avail.x - style.ItemSpacing.x) * 0.5f, 1.0f);
    bool browse = false;
    if (ImGui::BeginChild("##maps-column", ImVec2(w, columns_h), false)) maps_column(f);
    ImGui::EndChild();
    ImGui::SameLine();
    if (ImGui::BeginChild("setup", ImVec2(w, columns_h), false)) browse = bake_setup_column(f, *game, app.next_bake_cameras);
    ImGui::EndChild();
    if (browse) output_folder_dialog(app, repaint);
    if (!f.memo) f.memo = std::make_shared<NewBakeMemo>();
    NewBakeMemo& m = *f.memo;
    if (go && bake_enabled(f, running)) {
        // A level of another game at an output is not replaced unasked.
        auto jobs = build_bake_jobs(f, *game, app.next_bake_cameras, fs::path(f.output_dir), app.settings.symbols);
        m.asking = jobs ? output_clashes(*jobs, *game) : std::vector<OutputClash>{};
        if (m.asking.empty())
            start_new_bake(app, *source, *game, repaint, program);
        else
            ImGui::OpenPopup(kOtherGameQuestion.data());
    }
    if (other_game_question(m.asking)) {
        std::map<std::string, OutputChoice> choices;
        for (const OutputClash& c : m.asking) choices[c.map] = c.choice;
        m.asking.clear();
        start_new_bake(app, *source, *game, repaint, program, choices);
    }
}

std::function<void(App&, Toolkit&, bool&)> new_bake_body(WorkerProgram program) {
    return [program = std::move(program)](App& app, Toolkit& tk, bool& close) { show_new_bake(app, tk, close, program); };
}

}  // namespace zemt::app::ui
