#pragma once
// The Probe tab: runs the spawn probe on the open level in a worker, shows
// that it runs, its verdict and the worker's lines, and copies the lines.

#include <cstdint>

#include "zemt-app/app.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

// Empties the probe's lines and verdict and starts a worker with the request
// "probe" {path, problems} for the open level; a failure to start becomes
// one line and no run.
void start_probe_run(InspectorState& inspector, std::uint64_t jobs, std::uint32_t memory_gib, bool problems,
                     const RepaintHandle& repaint, const WorkerProgram& program = {});

// The verdict line's text: "every spawn stands and moves", "a spawn is
// stuck or cannot move", or none before a verdict.
const char* probe_verdict_text(const std::optional<bool>& failed);

// The tab: the buttons (or "Probing…" while a probe runs) and the verdict in
// one row, what does not fit on it going to the next line (the verdict then
// on a line of its own, wrapped at the panel's width), "Copy" when there are
// lines, then every line in monospace, wrapped.
void probe_tab(InspectorState& inspector, std::uint64_t jobs, std::uint32_t memory_gib, Toolkit& tk,
               const WorkerProgram& program = {});

}  // namespace zemt::app::ui
