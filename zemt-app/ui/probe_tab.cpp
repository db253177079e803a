#include "zemt-app/ui/probe_tab.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "zemt-app/clients.hpp"
#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/view/toolbar.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

void start_probe_run(InspectorState& inspector, std::uint64_t jobs, std::uint32_t memory_gib, bool problems,
                     const RepaintHandle& repaint, const WorkerProgram& program) {
    if (!inspector.level_path) return;
    inspector.probe_lines.clear();
    inspector.probe_failed.reset();
    auto path = paths_to_strings({*inspector.level_path});
    if (!path) {
        inspector.probe_lines.push_back(path.error().to_string());
        return;
    }
    const proto::Request request = proto::request::Probe{std::move(path->front()), problems};
    auto launched = launch_worker(request, jobs, memory_gib, repaint, program);
    if (!launched) {
        inspector.probe_lines.push_back(launched.error().to_string());
        return;
    }
    inspector.runs[kProbeRun] = std::move(*launched);
}

const char* probe_verdict_text(const std::optional<bool>& failed) {
    if (!failed) return nullptr;
    return *failed ? "a spawn is stuck or cannot move" : "every spawn stands and moves";
}

namespace {

constexpr const char* kProbeButton = "Probe the spawns";
constexpr const char* kProblemsButton = "Probe, with every problem";
constexpr const char* kProbing = "Probing\u2026";

float text_width(const char* s) { return ImGui::CalcTextSize(s, nullptr, true).x; }
float button_width(const char* label) { return text_width(label) + ImGui::GetStyle().FramePadding.x * 2; }

}  // namespace

void probe_tab(InspectorState& inspector, std::uint64_t jobs, std::uint32_t memory_gib, Toolkit& tk,
               const WorkerProgram& program) {
    const bool running = inspector.runs[kProbeRun].has_value();
    const char* verdict = probe_verdict_text(inspector.probe_failed);
    // The row's items flow onto the next line where the panel is too narrow
    // for them, so none runs past its edge: the two buttons (or the spinner
    // with its label, kept together), then the verdict, which on a line of
    // its own wraps at the panel's width.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    std::vector<float> widths;
    if (!running)
        widths = {button_width(kProbeButton), button_width(kProblemsButton)};
    else
        widths = {ImGui::GetTextLineHeight() + gap + text_width(kProbing)};
    if (verdict) widths.push_back(text_width(verdict));
    const std::vector<std::size_t> rows = view::flow_rows(widths, ImGui::GetContentRegionAvail().x, gap);
    std::size_t item = 0;
    const auto next = [&] {
        ++item;
        if (std::find(rows.begin(), rows.end(), item) == rows.end()) ImGui::SameLine();
    };

    bool started = false;
    if (!running) {
        if (button(kProbeButton)) {
            start_probe_run(inspector, jobs, memory_gib, false, tk.repaint_handle(), program);
            started = true;
        }
        next();
        if (button(kProblemsButton)) {
            if (!started) start_probe_run(inspector, jobs, memory_gib, true, tk.repaint_handle(), program);
        }
        hover_text("Adds the full problem listing to the spawn summary");
    } else {
        spinner();
        ImGui::SameLine();
        text(kProbing);
    }
    // A click above has just emptied the verdict: none is drawn then.
    if (verdict && inspector.probe_failed) {
        next();
        const bool failed = *inspector.probe_failed;
        if (std::find(rows.begin(), rows.end(), item) == rows.end()) {
            // Beside the buttons it fits whole, on their text's line.
            if (failed)
                error_label(verdict);
            else
                text(verdict);
        } else if (failed) {
            ImGui::PushStyleColor(ImGuiCol_Text, error_colour());
            wrapped_text(verdict, "error");
            ImGui::PopStyleColor();
        } else {
            wrapped_text(verdict, "text");
        }
    }
    if (!inspector.probe_lines.empty()) {
        if (button("Copy")) {
            std::string all;
            for (std::size_t i = 0; i < inspector.probe_lines.size(); ++i) {
                if (i) all += '\n';
                all += inspector.probe_lines[i];
            }
            tk.set_clipboard(all);
        }
    }
    // Wrapped at the panel's width, so that no line runs past its edge.
    for (const std::string& line : inspector.probe_lines) mono_wrapped_text(line);
}

}  // namespace zemt::app::ui
