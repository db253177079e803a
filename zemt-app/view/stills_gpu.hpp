#pragma once
// The worker's built-in stills renderer: the level drawn off screen on the
// process's headless GPU from the pose, one frame per size preset, the
// frames turned into JPEG stills.

#include "platform/error.hpp"
#include "zemt-app/worker/services.hpp"

namespace zemt::app::view {

// Fails with the headless GPU's kept text when there is none, with the
// level's error when it does not open, and with "the renderer broke on this
// level" when the renderer faults. An ask that carries the level model is
// drawn from it, and the file is not opened.
platform::Result<worker::RenderedStills> render_stills_on_gpu(const worker::StillsAsk& ask);

// Opens the headless GPU now (a failure is kept for the first stills job to
// report) and makes a renderer with what stills of the presets need, kept
// for the next stills drawn from a level model: the driver is loaded, the
// programs built and the frames' storage made before the stills are drawn.
void warm_up_headless_gpu(const bake::ShotOptions& shots);

}  // namespace zemt::app::view
