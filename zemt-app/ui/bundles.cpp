#include "zemt-app/ui/bundles.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "platform/utf8.hpp"
#include "zemt-app/dialogs.hpp"
#include "zemt-app/open_level.hpp"
#include "zemt-app/ui/commands.hpp"
#include "zemt-app/ui/element_rows.hpp"
#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/ui/section_rows.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace fs = std::filesystem;
using proto::JsonValue;

const JsonValue* json_member(const JsonValue* v, std::string_view key) {
    if (!v) return nullptr;
    const proto::JsonObject* o = v->object();
    if (!o) return nullptr;
    const auto it = o->find(std::string(key));
    return it == o->end() ? nullptr : &it->second;
}

std::uint64_t json_count(const JsonValue* v) {
    if (!v) return 0;
    const auto* n = std::get_if<std::uint64_t>(&v->data);
    return n ? *n : 0;
}

std::string json_text(const JsonValue* v) {
    const std::string* s = v ? v->string() : nullptr;
    return s ? *s : std::string();
}

bool json_flag(const JsonValue* v) {
    const bool* b = v ? std::get_if<bool>(&v->data) : nullptr;
    return b && *b;
}

namespace {

const proto::JsonArray* report_array(const JsonValue* v) { return v ? std::get_if<proto::JsonArray>(&v->data) : nullptr; }

constexpr std::string_view kRunsHover = "Separate stretches of the shared parts it reads; fewer is fewer requests";

}  // namespace

std::vector<std::array<std::string, 6>> share_levels_cells(const JsonValue& share) {
    std::vector<std::array<std::string, 6>> rows;
    rows.push_back({"level", "images", "inside", "shared", "runs", ""});
    const proto::JsonArray* levels = report_array(json_member(&share, "levels"));
    if (!levels) return rows;
    for (const JsonValue& l : *levels) {
        std::string notes;
        if (json_flag(json_member(&l, "fat"))) notes = "keeps its own";
        if (json_flag(json_member(&l, "renamed"))) {
            if (!notes.empty()) notes += ", ";
            notes += "renamed: it was baked before keys";
        }
        rows.push_back({json_text(json_member(&l, "name")), fmt::format("{}", json_count(json_member(&l, "images"))),
                        fmt::format("{} ({})", json_count(json_member(&l, "embedded")),
                                    mb_text(json_count(json_member(&l, "embedded_raw")))),
                        fmt::format("{}", json_count(json_member(&l, "shared"))),
                        fmt::format("{}", json_count(json_member(&l, "shared_runs"))), std::move(notes)});
    }
    return rows;
}

void share_levels_rows(const JsonValue& share) {
    const auto rows = share_levels_cells(share);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ImGui::TableNextRow();
        for (std::size_t c = 0; c < 6; ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(c));
            if (r == 0 || c == 5)
                weak_text(rows[r][c]);
            else
                text(rows[r][c]);
            if (r > 0 && c == 4) hover_text(kRunsHover);
        }
    }
}

std::string level_stem(const fs::path& path) {
    const std::string name = platform::utf8_lossy(path.filename().native());
    if (name == "..") return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

platform::Result<proto::Request> bundle_request(const BundlesState& form, const std::set<fs::path>& chosen,
                                                bool dry_run) {
    proto::request::Bundle b;
    for (const fs::path& p : chosen) {
        auto text = exact_path_text(p);
        if (!text)
            return std::unexpected(platform::Error(fmt::format(
                "the level path {} is not valid UTF-8: its text would name another file",
                platform::utf8_lossy(p.native()))));
        b.levels.push_back(std::move(*text));
    }
    b.options.mode = form.mode;
    b.options.out = fs::path(form.output_dir);
    b.options.min_maps = form.min_maps;
    b.options.part_bytes = form.part_mib * 1048576u;
    for (const fs::path& p : form.fat)
        if (chosen.contains(p)) b.options.fat.push_back(level_stem(p));
    b.options.dry_run = dry_run;
    return proto::Request(std::move(b));
}

namespace {

bool blank_folder_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

void report_block(const JsonValue& report, const OpenFolder* open) {
    const bool dry = json_flag(json_member(&report, "dry_run"));
    ImGui::Separator();
    strong_text(dry ? "What it would do" : "What it wrote");
    const JsonValue* share = json_member(&report, "share");
    if (share && !share->is_null()) {
        const JsonValue* s = json_member(share, "shared");
        const std::string raw = mb_text(json_count(json_member(s, "raw")));
        const std::string sizes =
            dry ? raw + " unpacked" : mb_text(json_count(json_member(s, "bytes"))) + " on disk (" + raw + " unpacked)";
        const std::uint64_t carried = json_count(json_member(s, "carried"));
        text(fmt::format("Shared: {} images, {}{}", json_count(json_member(s, "blobs")), sizes,
                         carried > 0 ? fmt::format(", {} carried over", carried) : std::string()));
        if (ImGui::BeginTable("share-levels", 6, ImGuiTableFlags_RowBg)) {
            share_levels_rows(*share);
            ImGui::EndTable();
        }
    }
    if (const proto::JsonArray* embed = report_array(json_member(&report, "embed")))
        for (const JsonValue& e : *embed)
            text(fmt::format("{}: {} images inside, {}", json_text(json_member(&e, "out")),
                             json_count(json_member(&e, "embedded")), mb_text(json_count(json_member(&e, "embedded_bytes")))));
    if (const proto::JsonArray* strip = report_array(json_member(&report, "strip")))
        for (const JsonValue& e : *strip) {
            const proto::JsonArray* pair = report_array(&e);
            text(fmt::format("{}: no images inside", pair && !pair->empty() ? json_text(&pair->front()) : std::string()));
        }
    if (dry) return;
    gap(6);
    const proto::JsonArray* files = report_array(json_member(&report, "files"));
    const std::string out = json_text(json_member(&report, "out"));
    text(fmt::format("{} files, {} in all, in {}", files ? files->size() : 0, mb_text(json_count(json_member(&report, "bytes"))),
                     out));
    if (button("Open the folder")) {
        if (open && *open)
            (*open)(fs::path(out));
        else
            open_folder(fs::path(out));
    }
}

}  // namespace

void bundles_window(BundlesState& form, std::span<const LibraryEntry> entries, const std::set<fs::path>& chosen,
                    bool busy, BundleAsk& ask, const OpenFolder* open) {
    using proto::BundleMode;
    strong_text(fmt::format("{} levels", chosen.size()));
    if (ImGui::BeginTable("bundle-levels", 3, ImGuiTableFlags_RowBg)) {
        int row = 0;
        for (const fs::path& p : chosen) {
            ImGui::PushID(row++);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            text(platform::utf8_lossy(p.filename().native()));
            ImGui::TableSetColumnIndex(1);
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return same_path(e.path, p); });
            weak_text(it == entries.end() ? std::string() : mb_text(it->bytes));
            ImGui::TableSetColumnIndex(2);
            if (form.mode == BundleMode::Shared) {
                bool fat = form.fat.contains(p);
                if (ImGui::Checkbox("keeps its own images", &fat)) {
                    if (fat)
                        form.fat.insert(p);
                    else
                        form.fat.erase(p);
                }
                record(fat ? "check-on" : "check", "keeps its own images", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
                hover_text("Shares nothing: every image it names stays inside it");
            } else {
                text("");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    gap(8);
    strong_text("How");
    struct ModeRow {
        BundleMode mode;
        const char* label;
        const char* hover;
    };
    static constexpr ModeRow kModes[] = {
        {BundleMode::Shared, "Share images between levels",
         "Images two or more levels name go into shared parts beside them, which a reader fetches once for every level"},
        {BundleMode::Fat, "Each level carries all its images", "Every level stands alone; the folder is bigger"},
        {BundleMode::Thin, "No level carries images",
         "For a server that hands images out from elsewhere. The levels must already be keyed"},
    };
    for (const ModeRow& m : kModes) {
        if (ImGui::RadioButton(m.label, form.mode == m.mode)) form.mode = m.mode;
        record(form.mode == m.mode ? "radio-on" : "radio", m.label, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        hover_text(m.hover);
    }
    const bool shared = form.mode == BundleMode::Shared;
    if (shared) {
        text("Shared when");
        ImGui::SameLine();
        static constexpr std::uint64_t kMinMaps[2] = {2, 1000}, kPart[2] = {16, 4096};
        ImGui::SetNextItemWidth(60);
        ImGui::DragScalar("##min-maps", ImGuiDataType_U64, &form.min_maps, 1.0f, &kMinMaps[0], &kMinMaps[1], "%llu",
                          ImGuiSliderFlags_AlwaysClamp);
        form.min_maps = std::clamp<std::uint64_t>(form.min_maps, kMinMaps[0], kMinMaps[1]);
        record("drag", "min_maps", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
        ImGui::SameLine();
        text("or more levels name an image; parts of at most");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(90);
        ImGui::DragScalar("##part-mib", ImGuiDataType_U64, &form.part_mib, 0.25f, &kPart[0], &kPart[1], "%llu MB",
                          ImGuiSliderFlags_AlwaysClamp);
        form.part_mib = std::clamp<std::uint64_t>(form.part_mib, kPart[0], kPart[1]);
        record("drag", "part_mib", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
    gap(8);
    strong_text("Into");
    text_edit("##bundle-out", form.output_dir, "a new, empty folder", 360);
    ImGui::SameLine();
    if (button("Browse\u2026")) ask.browse = true;
    gap(8);
    const bool enabled = !busy && !blank_folder_text(form.output_dir);
    ImGui::BeginDisabled(!enabled);
    if (shared) {
        if (button("Preview")) ask.action = true;
        hover_text("Work out what would be shared, writing nothing");
        ImGui::SameLine();
    }
    ImGui::PushFont(fonts().strong);
    if (button("Write the bundle")) ask.action = false;
    ImGui::PopFont();
    ImGui::EndDisabled();
    if (busy) {
        ImGui::SameLine();
        spinner();
        ImGui::SameLine();
        text(form.last_dry_run ? "Working it out\u2026" : "Writing\u2026");
    }
    if (form.error) coloured_text(*form.error, error_colour());
    if (form.report) report_block(*form.report, open);
}

void bundles_tool_body(App& app, Toolkit& toolkit, bool& close, const WorkerProgram& worker, const OpenFolder* open) {
    BundlesState& form = app.bundles;
    text(kBundlesDescription);
    gap(6);
    if (app.library.chosen.empty()) {
        text(kBundlesNoChoice);
        if (button("Open the Library")) {
            app.settings.ui.library = true;
            close = true;
        }
        return;
    }
    BundleAsk ask;
    ImGui::BeginChild("bundles-scroll", ImVec2(0, 0), false);
    bundles_window(form, app.library.levels, app.library.chosen, form.run.has_value(), ask, open);
    ImGui::EndChild();
    if (ask.browse) bundle_folder_dialog(app, toolkit.repaint_handle());
    if (!ask.action) return;
    form.report.reset();
    form.error.reset();
    form.last_dry_run = *ask.action;
    auto request = bundle_request(form, app.library.chosen, *ask.action);
    if (!request) {
        form.error = request.error().to_string();
        return;
    }
    auto launched = launch_worker(*request, app.settings.jobs, app.settings.memory_gib, toolkit.repaint_handle(), worker);
    if (!launched) {
        form.error = launched.error().to_string();
        return;
    }
    form.run.reset();
    form.run = std::move(*launched);
}

}  // namespace zemt::app::ui
