#include "zemt-app/ui/probe_tab.hpp"

#include <string>

#include "zemt-app/clients.hpp"
#include "zemt-app/ui/inspect_widgets.hpp"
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

void probe_tab(InspectorState& inspector, std::uint64_t jobs, std::uint32_t memory_gib, Toolkit& tk,
               const WorkerProgram& program) {
    bool started = false;
    if (!inspector.runs[kProbeRun]) {
        if (button("Probe the spawns")) {
            start_probe_run(inspector, jobs, memory_gib, false, tk.repaint_handle(), program);
            started = true;
        }
        ImGui::SameLine();
        if (button("Probe, with every problem")) {
            if (!started) start_probe_run(inspector, jobs, memory_gib, true, tk.repaint_handle(), program);
        }
        hover_text("Adds the full problem listing to the spawn summary");
    } else {
        spinner();
        ImGui::SameLine();
        text("Probing\u2026");
    }
    if (const char* verdict = probe_verdict_text(inspector.probe_failed)) {
        ImGui::SameLine();
        if (*inspector.probe_failed)
            error_label(verdict);
        else
            text(verdict);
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
