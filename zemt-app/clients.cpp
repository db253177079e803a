#include "zemt-app/clients.hpp"

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace zemt::app {

namespace {

// The path's text, refused when it is not valid UTF-8.
platform::Result<std::string> path_string(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (platform::is_valid_utf8(bytes)) return bytes;
    return platform::failf("the path {} is not valid UTF-8, so it cannot be sent to a worker",
                           platform::utf8_lossy(bytes));
}

}  // namespace

platform::Result<std::vector<std::string>> paths_to_strings(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& p : paths) {
        ZEMT_TRY(std::string text, path_string(p));
        texts.push_back(std::move(text));
    }
    return texts;
}

void start_blob_run(BlobFilesTool& tool, std::uint64_t jobs, std::uint32_t memory_gib, proto::Request request,
                    const RepaintHandle& repaint, const WorkerProgram& program) {
    tool.lines.clear();
    tool.error.reset();
    auto launched = launch_worker(request, jobs, memory_gib, repaint, program);
    if (!launched) {
        tool.error = launched.error().to_string();
        return;
    }
    tool.worker = std::move(*launched);
}

void start_probe_run(ClientApp& app, std::uint64_t jobs, std::uint32_t memory_gib, bool problems,
                     const RepaintHandle& repaint, const WorkerProgram& program) {
    if (!app.level_path) return;
    app.probe_lines.clear();
    app.probe_verdict = ProbeVerdict::None;
    auto path = path_string(*app.level_path);
    if (!path) {
        app.probe_lines.push_back(path.error().to_string());
        return;
    }
    const proto::Request request = proto::request::Probe{std::move(*path), problems};
    auto launched = launch_worker(request, jobs, memory_gib, repaint, program);
    if (!launched) {
        app.probe_lines.push_back(launched.error().to_string());
        return;
    }
    app.probe_worker = std::move(*launched);
}

void apply_view_action(ClientApp& app, const ViewAction& action, const RepaintHandle& repaint,
                       const WorkerProgram& program) {
    const auto& p = action.pose;
    switch (action.kind) {
        case ViewAction::Kind::RenderStills: {
            std::vector<std::string> stills = app.settings.stills;
            if (app.level_path) {
                if (auto path = path_string(*app.level_path); !path) {
                    app.stills_message = path.error().to_string();
                } else {
                    const proto::Request request =
                        proto::request::Shots{std::move(*path), std::move(stills),
                                              std::array<float, 6>{p[0], p[1], p[2], p[3], p[4], p[6]}};
                    app.stills_message = "Rendering stills\u2026";
                    auto launched =
                        launch_worker(request, app.settings.jobs, app.settings.memory_gib, repaint, program);
                    if (launched)
                        app.stills_worker = std::move(*launched);
                    else
                        app.stills_message = launched.error().to_string();
                }
            }
            app.settings.ui.properties = true;
            return;
        }
        case ViewAction::Kind::AddCamera: {
            const std::string key = app.map_name.value_or("");
            auto& list = app.cameras[key];
            const std::size_t n = list.size();
            proto::BakedCamera camera;
            camera.name = fmt::format("camera {}", n);
            camera.purpose = n == 0 ? proto::CameraPurpose::Thumbnail : proto::CameraPurpose::Other;
            camera.pos = {p[0], p[1], p[2]};
            camera.yaw = p[3];
            camera.pitch = p[4];
            camera.roll = p[5];
            camera.fov_x = p[6];
            list.push_back(std::move(camera));
            app.status = fmt::format("{} has {} camera{} for its next bake.", key, n + 1, n + 1 == 1 ? "" : "s");
            return;
        }
        case ViewAction::Kind::Other:
            if (app.tab != PropertiesTab::Problems && app.tab != PropertiesTab::Outliner)
                app.tab = PropertiesTab::Selection;
            return;
    }
}

}  // namespace zemt::app
