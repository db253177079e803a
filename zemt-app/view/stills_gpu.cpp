#include "zemt-app/view/stills_gpu.hpp"

#include <exception>
#include <new>
#include <mutex>
#include <optional>

#include "zemt-app/view/headless_gpu.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-render/stills.hpp"
#include "zemt/resolve.hpp"

namespace zemt::app::view {

namespace {

// A renderer made ahead by warm_up_headless_gpu, for the next stills drawn
// from a level model. Never destroyed at exit: its GL objects are freed only
// with the context current.
std::mutex& warm_mutex() {
    static std::mutex m;
    return m;
}
std::optional<render::Renderer>& warm_renderer() {
    static auto* kept = new std::optional<render::Renderer>;
    return *kept;
}

std::optional<render::Renderer> take_warm_renderer() {
    std::lock_guard lock(warm_mutex());
    std::optional<render::Renderer> taken = std::move(warm_renderer());
    warm_renderer().reset();
    return taken;
}

}  // namespace

platform::Result<worker::RenderedStills> render_stills_on_gpu(const worker::StillsAsk& ask) {
    // The renderer made ahead is taken before the GPU: the warm-up holds its
    // lock while it waits for the GPU, so the two are always taken in that
    // order. (A renderer frees its objects inside a GPU scope of its own.)
    std::optional<render::Renderer> warm;
    if (ask.model) warm = take_warm_renderer();
    ZEMT_TRY(GpuLease lease, lend_headless_gpu());
    std::optional<LevelFile> file;
    if (!ask.model) {
        ZEMT_TRY(file, open_level_with_stores(ask.level, ask.store_folders));
    }

    std::vector<ShotPreset> presets;
    std::vector<render::StillSize> sizes;
    for (ShotPreset p : ask.shots.presets)
        if (auto size = shot_preset_size(p)) {
            presets.push_back(p);
            sizes.push_back(render::StillSize{size->width, size->height});
        }
    render::CameraPose pose;
    pose.pos = {ask.pose.pos[0], ask.pose.pos[1], ask.pose.pos[2]};
    pose.yaw = ask.pose.yaw;
    pose.pitch = ask.pose.pitch;
    pose.roll = ask.pose.roll;
    pose.fov_x = ask.pose.fov_x;

    // Progress by pixels: when a still's frame is drawn, those before it are done.
    render::StillsHooks hooks;
    if (ask.progress) {
        double total = 0.0;
        for (const render::StillSize& s : sizes) total += double(s.width) * s.height;
        hooks.after_draw = [&ask, &sizes, total](std::size_t i) {
            double done = 0.0;
            for (std::size_t k = 0; k < i && k < sizes.size(); ++k) done += double(sizes[k].width) * sizes[k].height;
            ask.progress(total > 0.0 ? float(done / total) : 0.0f);
        };
    }
    std::vector<render::Still> frames;
    try {
        if (ask.model) {
            ZEMT_TRY(frames, render::render_stills_offscreen(lease.gpu(), *ask.model, pose, sizes, hooks,
                                                             warm ? &*warm : nullptr));
        } else {
            ZEMT_TRY(frames, render::render_stills_offscreen(lease.gpu(), *file, pose, sizes, hooks));
        }
    } catch (...) {
        return std::unexpected(renderer_broke_error());
    }

    if (ask.progress) ask.progress(1.0f);
    std::vector<bake::RenderedFrame> rendered;
    for (std::size_t i = 0; i < frames.size() && i < presets.size(); ++i)
        rendered.push_back(bake::RenderedFrame{presets[i], std::move(frames[i])});
    ZEMT_TRY(bake::StillsResult result, bake::write_still_jpegs(ask.level_name, ask.pose, std::move(rendered), ask.shots));

    worker::RenderedStills out;
    for (const Shot& s : result.shots)
        out.summaries.push_back(worker::StillSummary{s.image.bytes.size(), s.image.width, s.image.height, s.preset});
    out.stills = std::move(result.shots);
    return out;
}

void warm_up_headless_gpu(const bake::ShotOptions& shots) {
    const auto& cell = headless_gpu();
    if (!cell) return;
    std::lock_guard lock(warm_mutex());
    if (warm_renderer()) return;
    auto use = cell->use();
    const std::uint64_t first_error = cell->error_count();
    render::Renderer made(*cell);
    std::vector<render::StillSize> sizes;
    for (ShotPreset p : shots.presets)
        if (auto size = shot_preset_size(p)) sizes.push_back(render::StillSize{size->width, size->height});
    render::make_stills_ahead(made, sizes);
    // A renderer whose making logged GPU errors is not kept: the stills job
    // makes its own and reports them.
    if (cell->error_count() == first_error) warm_renderer().emplace(std::move(made));
}

}  // namespace zemt::app::view
