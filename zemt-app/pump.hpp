#pragma once
// The pump: where everything the window's background threads and worker
// processes sent reaches the App, first in every frame's logic step. Every
// receive is a non-blocking attempt, and everything waiting is applied in
// the same frame.

#include <string>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app {

// In order: the games scan, the application messages, the New bake map
// list, the Level tab loader, the probe, edit and stills runs, the library
// scan, the Bundles and Blob files runs, the bake run, the files dropped on
// the window, the queue's open request, the reload after stills, the close
// guard while a bake worker runs.
void pump_jobs(App& app, Toolkit& toolkit);

// Takes every line waiting on the run's channel, in arrival order; once the
// channel has closed, logs the run's end once and sets `ended`. Logs each
// failed job and each failure the worker reports.
std::vector<WorkerLine> drain_worker_run(WorkerRun& run);

// Applies one message of a dialog.
void apply_app_message(App& app, Toolkit& toolkit, AppMessage message);

// "Wrote <out>, identity <16 lower-case hex digits>."
std::string edited_status(const proto::Edited& edited);
// "Rendered thumb 320×180, wide 1280×720."
std::string rendered_status(const proto::wire::Rendered& rendered);

}  // namespace zemt::app
