#pragma once
// The view's off-screen colour target: one GL texture for the view's whole
// life (labelled "viewport", RGBA8 linear, linear filtering) whose storage is
// specified again when the viewport's pixel size changes, so that its name,
// which is also the GUI's texture id, never changes. And the frame render
// into it: the level through the renderer, then the overlay pass.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zemt-app/view/camera_input.hpp"
#include "zemt-app/view/colliders.hpp"
#include "zemt-app/view/markers.hpp"
#include "zemt-render/camera.hpp"
#include "zemt-render/frame_options.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt-render/lines.hpp"
#include "zemt-render/overlay.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::app::view {

struct ViewportTexture {
    render::GlObject texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The GUI texture id: the texture's name, none before the first frame.
    std::optional<std::uint32_t> id() const {
        return texture ? std::optional<std::uint32_t>(texture.name()) : std::nullopt;
    }
};

// Makes the texture on first use and gives it storage of the size when the
// size changed (inside the Gpu's scope). The id stays the same.
void fit_viewport_texture(const render::Gpu& gpu, ViewportTexture& t, std::uint32_t width, std::uint32_t height);

// The viewport's size in pixels: points x pixels per point, rounded, at least
// 1, saturated to u32.
std::uint32_t viewport_pixels(double points, double pixels_per_point);

// What one frame draws: the level (when loaded) with the overlay lists.
struct ViewFrameInput {
    render::Renderer* renderer = nullptr;  // none: nothing loaded
    render::GpuScene* scene = nullptr;
    const render::Camera* camera = nullptr;
    render::FrameOptions options;
    const render::Overlay* overlay = nullptr;
    std::span<const render::OverlayDraw> draws;  // the collider display's cached cells
    bool wire = false;
};

// What the frame's overlay is made from (the view's state, by reference).
struct FrameOverlayInput {
    std::shared_ptr<const LevelIndex> index;
    const diag::Findings* checks = nullptr;
    const DebugView* options = nullptr;
    const Selection* selection = nullptr;
    const std::optional<PickHit>* last_click = nullptr;
    const std::optional<PickHit>* hover = nullptr;
    Vec3 eye;
    bool gpu = false;  // the window has a GPU render state
};

// Steps 4 to 6 of a frame: empties the overlay; with an index and a GPU the
// markers of the shown kinds, the selection and hover highlights and the
// collider upkeep (which writes `visibility`, the view's shown flags).
// Returns the collider display's draw items of this frame.
std::vector<render::OverlayDraw> fill_frame_overlay(render::Overlay& overlay, ColliderView& colliders,
                                                    std::vector<std::uint8_t>& visibility, MarkerMemo& memo,
                                                    const FrameOverlayInput& in,
                                                    const ColliderUpkeepServices& services);

// The collider display's services on the window's GPU: the mesh job and a
// buffer per received vertex list.
ColliderUpkeepServices gpu_collider_services(const render::Gpu& gpu, RepaintHandle repaint);

// Renders the frame into the viewport texture of the given size; returns the
// GUI texture id, or none when nothing was rendered (no level loaded; the
// texture is still kept at the size).
std::optional<std::uint32_t> render_view_frame(const render::Gpu& gpu, ViewportTexture& t, std::uint32_t width,
                                               std::uint32_t height, const ViewFrameInput& in);

}  // namespace zemt::app::view
