#pragma once
// The view's background jobs. One level load thread per opened level opens
// the file with the stores at hand, prepares its GPU upload on the CPU
// (block decoding and buffer layout; a GL context belongs to the window
// thread, which commits the upload), sends that, and only then indexes the
// level and sends the index. The checks job runs the checks over a shared
// index. Every send is followed by a repaint request; a send to a dropped
// receiver is discarded and the job goes on to its end.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/channel.hpp"
#include "platform/error.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/tasks.hpp"
#include "zemt-app/view/level_index.hpp"
#include "zemt-diag/findings.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::app {

// The level's upload as the load thread prepared it, or why opening or
// preparing it failed (the error's whole chain).
struct ViewUpload {
    std::optional<render::PreparedScene> prepared;
    std::string error;
};

// The level as the view shows it: its facts (name, bounds, cameras, spawns,
// counters) and, on a window with a GPU, its renderer and scene, made on the
// window thread from a prepared upload.
struct ViewScene {
    render::SceneFacts facts;
    std::optional<render::Renderer> renderer;
    std::optional<render::GpuScene> scene;
};

// The level's index, or why indexing failed.
struct ViewIndexMessage {
    std::shared_ptr<const view::LevelIndex> index;
    std::string error;
};

namespace view {

inline constexpr std::string_view kIndexingBroke = "indexing broke on this level";

struct LevelLoadStart {
    platform::Sender<std::shared_ptr<ViewUpload>> upload_tx;
    platform::Sender<ViewIndexMessage> index_tx;
    std::filesystem::path path;
    render::GpuCaps caps;  // what the window's device can take
    RepaintHandle repaint;
};

// The load thread's body: open with the stores at hand, prepare the upload,
// send it; when it succeeded, index and send the index (a fault out of the
// indexing sends kIndexingBroke).
void level_load_thread(LevelLoadStart start);

struct LevelLoadReceivers {
    TaskReceiver<std::shared_ptr<ViewUpload>> load_rx;
    TaskReceiver<ViewIndexMessage> index_rx;
};

// Makes the two channels and starts the load thread on a task thread of its
// own (kept until joined, as `start_task_thread` keeps it).
LevelLoadReceivers start_level_load(const std::filesystem::path& path, const render::GpuCaps& caps,
                                    RepaintHandle repaint);

// Makes the renderer on the window's GPU and commits the prepared upload
// there (window thread); without a GPU the scene keeps its facts alone. A
// failure is the upload's failure.
platform::Result<std::shared_ptr<ViewScene>> commit_upload(const render::Gpu* gpu, render::PreparedScene prepared);

// The check options the view always runs with: 2000 findings per check id;
// standing 15, 28, 15; crouching 15, 20, 15; step 18; skin 0.125; eye 50.
diag::CheckOptions view_check_options();

// The checks over the index, once.
diag::Findings checks_job(const LevelIndex& index);

// Starts the checks on their own thread; the receiver gets one Findings.
TaskReceiver<std::shared_ptr<const diag::Findings>> spawn_checks_job(std::shared_ptr<const LevelIndex> index,
                                                                    RepaintHandle repaint);

namespace detail {
// Called on a checks job's own thread before its checks run (tests only: a
// test holds the checks there until the state it looks at is reached).
using ChecksGate = void (*)();
// Installs the gate for the checks jobs started from now on; null removes it.
void set_checks_gate(ChecksGate gate);
}  // namespace detail

}  // namespace view
}  // namespace zemt::app
