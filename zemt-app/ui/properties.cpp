#include "zemt-app/ui/properties.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/view/jobs.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/targets.hpp"
#include "zemt-app/view/toolbar.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

constexpr std::array<const char*, 5> kTabLabels = {"Level", "Selection", "Problems", "Outliner", "Probe"};
constexpr int kSelectionTab = 1, kProblemsTab = 2, kOutlinerTab = 3;

void spinner_row(const char* label) {
    spinner();
    ImGui::SameLine();
    text(label);
}

void frame_target(App& app, const view::LevelIndex& index, const view::Target& target) {
    const auto box = view::target_bounds(index, target, app.view.checks.get());
    if (!box) return;
    app.view.fly.frame_box({box->lo.x, box->lo.y, box->lo.z}, {box->hi.x, box->hi.y, box->hi.z});
}

void selection_frame(App& app, Toolkit& tk, const PropertiesBodies& bodies) {
    if (level_index_gate(app)) return;
    const std::shared_ptr<const view::LevelIndex> index = app.view.index;
    ViewState& v = app.view;
    if (!v.selection.empty()) {
        if (button("Frame")) view::frame_selection(v.fly, *index, v.checks.get(), v.selection);
        hover_text("F");
        ImGui::SameLine();
        if (button("Copy") && bodies.selection_dump) tk.set_clipboard(bodies.selection_dump(app));
        hover_text("What the selection is, as the dump writes it");
        ImGui::SameLine();
        if (button("Clear")) {
            v.selection.clear();
            v.last_click.reset();
        }
        hover_text("Esc");
    }
    SelectionAction action;
    if (ImGui::BeginChild("selection")) {
        if (bodies.selection) action = bodies.selection(app, tk);
    }
    ImGui::EndChild();
    switch (action.kind) {
        case SelectionAction::Kind::Select:
            v.selection = {action.target};
            frame_target(app, *index, action.target);
            break;
        case SelectionAction::Kind::Frame: frame_target(app, *index, action.target); break;
        case SelectionAction::Kind::Nothing: break;
    }
}

}  // namespace

std::string whole_mb_text(std::uint64_t bytes) {
    const double mb = static_cast<double>(bytes) * (1.0 / 1048576.0);
    return fmt::format("{:.0f}", std::nearbyint(mb));
}

std::vector<CostRow> cost_rows(const render::SceneFacts* on_gpu, const view::LevelIndex* index) {
    std::vector<CostRow> rows;
    if (!on_gpu) return rows;
    const render::SceneFacts& f = *on_gpu;
    rows.push_back({"triangles", fmt::format("{} world, {} in props", f.world_triangles, f.prop_triangles)});
    rows.push_back({"draws", fmt::format("{} from {} batches", f.draw_slots, f.batches_drawn)});
    rows.push_back({"materials", fmt::format("{}", f.material_count)});
    rows.push_back({"textures", fmt::format("{} of {} loaded, {} missing, {} MB", f.textures_uploaded, f.texture_count,
                                            f.textures_missing, whole_mb_text(f.texture_bytes))});
    rows.push_back({"props", fmt::format("{}", f.props_drawn)});
    if (f.mips_dropped != 0)
        rows.push_back({"mips left out", fmt::format("{} to fit the texture budget", f.mips_dropped)});
    if (index) {
        rows.push_back({"colliders", fmt::format("{}", index->diag.colliders.size())});
        rows.push_back({"lights", fmt::format("{}", index->diag.lights.size())});
        rows.push_back({"entities", fmt::format("{}", index->diag.entities.size())});
    }
    return rows;
}

bool level_index_gate(App& app) {
    if (app.view.index_error) {
        error_label(*app.view.index_error);
        return true;
    }
    if (app.view.index) return false;
    if (app.view.index_rx)
        spinner_row("Indexing the level\u2026");
    else if (app.view.checks_rx)
        spinner_row("Running the checks\u2026");
    else
        spinner_row("Loading the level\u2026");
    return true;
}

void properties_panel(App& app, Toolkit& tk, const PropertiesOptions& options) {
    bool close = false;
    window_header("Properties", close);
    if (close) {
        app.settings.ui.properties = false;
        save_settings(app);
        return;
    }
    const bool on_gpu = app.view.loaded && app.view.loaded->scene;
    const std::vector<CostRow> rows = cost_rows(on_gpu ? &app.view.loaded->facts : nullptr, app.view.index.get());
    InspectorState& inspector = app.inspector;
    if (inspector.load_rx) {
        spinner_row("Reading\u2026");
        return;
    }
    if (inspector.load_error) {
        error_label(*inspector.load_error);
        return;
    }
    const bool level = inspector.summary && !inspector.summary->store && inspector.summary->level_info;
    if (level) {
        // The tab labels flow onto a second row rather than be cut in a
        // narrow panel.
        std::array<float, kTabLabels.size()> widths{};
        for (std::size_t i = 0; i < kTabLabels.size(); ++i) widths[i] = ImGui::CalcTextSize(kTabLabels[i]).x;
        const std::vector<std::size_t> rows =
            view::flow_rows(widths, ImGui::GetContentRegionAvail().x, ImGui::GetStyle().ItemSpacing.x);
        for (std::size_t i = 0; i < kTabLabels.size(); ++i) {
            if (i && std::find(rows.begin(), rows.end(), i) == rows.end()) ImGui::SameLine();
            const int tab = static_cast<int>(i);
            if (selectable_label(kTabLabels[i], inspector.tab == tab) && inspector.tab != tab) inspector.tab = tab;
        }
        ImGui::Separator();
    }
    if (inspector.stills_status) {
        if (inspector.runs[kStillsRun]) {
            spinner();
            ImGui::SameLine();
        }
        text(*inspector.stills_status);
    }
    const int tab = inspector.tab;
    if (level && tab == kSelectionTab) {
        selection_frame(app, tk, options.bodies);
    } else if (level && tab == kProblemsTab) {
        if (!level_index_gate(app) && options.bodies.problems) options.bodies.problems(app, tk);
    } else if (level && tab == kOutlinerTab) {
        if (!level_index_gate(app) && options.bodies.outliner) options.bodies.outliner(app, tk);
    } else {
        // The Level tab's rows wider than the panel scroll sideways; the
        // Probe tab lays itself out to the panel's width and never does.
        const ImGuiWindowFlags sideways = tab == kProbeTab ? ImGuiWindowFlags_None : ImGuiWindowFlags_HorizontalScrollbar;
        if (ImGui::BeginChild("inspect", ImVec2(0, 0), false, sideways)) {
            // Its visible part, scroll bars left out: where the tab's rows must end.
            record("area", "inspect", ImGui::GetCurrentWindow()->InnerClipRect);
            level_tab(app, tk, rows, options.probe_program);
        }
        ImGui::EndChild();
    }
}

}  // namespace zemt::app::ui
