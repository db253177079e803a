#include "zemt-app/view/stills_gpu.hpp"

#include <exception>
#include <new>

#include "zemt-app/view/headless_gpu.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-render/stills.hpp"
#include "zemt/resolve.hpp"

namespace zemt::app::view {

platform::Result<worker::RenderedStills> render_stills_on_gpu(const worker::StillsAsk& ask) {
    ZEMT_TRY(GpuLease lease, lend_headless_gpu());
    ZEMT_TRY(LevelFile level, open_level_with_stores(ask.level, ask.store_folders));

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

    std::vector<render::Still> frames;
    try {
        ZEMT_TRY(frames, render::render_stills_offscreen(lease.gpu(), level, pose, sizes));
    } catch (...) {
        return std::unexpected(renderer_broke_error());
    }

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

}  // namespace zemt::app::view
