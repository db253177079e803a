#pragma once
// Small window-side clients of a worker, each with a slot of its own: the
// store-check tool, the spawn probe of the open level, and the view's stills
// and camera actions. A failed launch becomes one line of text where the
// user looks; it is never raised further.

#include <cstdint>
#include <filesystem>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/launch.hpp"
#include "zemt-app/settings.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::app {

// The store-check tool window, as far as its worker goes.
struct BlobFilesTool {
    std::optional<WorkerRun> worker;
    std::vector<std::string> lines;  // what the worker has said so far
    std::optional<std::string> error;  // why the last check failed to start
};

enum class ProbeVerdict : std::uint8_t { None = 0, AllStand = 1, SomeStuck = 2 };
enum class PropertiesTab : std::uint8_t { Level = 0, Selection = 1, Problems = 2, Outliner = 3, Probe = 4 };

// The application, as far as these clients touch it (kept apart from the
// window's `App` until the clients move onto it).
struct ClientApp {
    Settings settings;
    // Cameras to add to each map's next bake, in the order added.
    std::map<std::string, std::vector<proto::BakedCamera>> cameras;
    std::string status;  // the status-bar message
    // The open level's inspector state.
    std::optional<WorkerRun> probe_worker;
    std::optional<WorkerRun> stills_worker;
    std::vector<std::string> probe_lines;
    ProbeVerdict probe_verdict = ProbeVerdict::None;
    std::string stills_message;
    std::optional<std::filesystem::path> level_path;  // absent when no level is open
    std::optional<std::string> map_name;              // once the level's index is ready
    PropertiesTab tab = PropertiesTab::Level;
};

// What the 3D view hands over, with the view camera's pose (x, y, z, yaw,
// pitch, roll, horizontal field of view) for the first two.
struct ViewAction {
    enum class Kind : std::uint8_t { AddCamera, RenderStills, Other } kind = Kind::Other;
    std::array<float, 7> pose{};
};

// The texts of the paths, in order. A path that is not valid UTF-8 is
// refused, naming it: a worker handed its lossy text would act on another
// file.
platform::Result<std::vector<std::string>> paths_to_strings(const std::vector<std::filesystem::path>& paths);

// Each launches this program as the worker unless `program` names another.

// Clears the tool's lines and error, then launches the store command.
void start_blob_run(BlobFilesTool& tool, std::uint64_t jobs, std::uint32_t memory_gib, proto::Request request,
                    const RepaintHandle& repaint, const WorkerProgram& program = {});
// Probes the spawns of the open level; nothing when no level is open.
void start_probe_run(ClientApp& app, std::uint64_t jobs, std::uint32_t memory_gib, bool problems,
                     const RepaintHandle& repaint, const WorkerProgram& program = {});
// Renders stills from the view's pose, or adds a camera for the map's next
// bake, or switches the properties panel to the selection.
void apply_view_action(ClientApp& app, const ViewAction& action, const RepaintHandle& repaint,
                       const WorkerProgram& program = {});

}  // namespace zemt::app
