#pragma once
// Off-screen stills: a level drawn from one camera pose at one or more sizes
// without a window, each frame read back into memory. The worker's stills
// job calls it with the process's windowless `Gpu` (`shared_gpu()`).
//
// Every still is a whole frame of `render_frame` in the "Lit" mode (exposure
// factor 1, props, blended surfaces, sky and surfaces on), without overlay:
// RGBA, 8 bits a channel, rows of width x 4 bytes back to back, the top row
// first, alpha 255. The level is uploaded once for all sizes and its exposure
// measured at most once, on the first size, so every still of a call shares it.
// A triangle that a later one of its draw repeats exactly is left out of the
// scene first (`drop_redrawn_triangles`): the frames are the same without it.
//
// The whole call runs inside one `Gpu::use()` scope on the calling thread: the
// renderer, the scene and each still's objects are made and freed in it. A
// second caller on the same `Gpu` waits for the first. GPU errors logged while
// the call draws fail it, so a still the GPU refused is never handed on.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "zemt-render/camera.hpp"
#include "zemt-render/gpu.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"
#include "zemt/file.hpp"

namespace zemt::render {

struct StillSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const StillSize&) const = default;
};

// The still presets in use: "thumb", "wide" and "uhd".
inline constexpr StillSize kThumbStill{512, 288};
inline constexpr StillSize kWideStill{1920, 816};
inline constexpr StillSize kUhdStill{3840, 2160};

// Width x height x 4 bytes, rows from the top.
using Still = std::vector<std::uint8_t>;

// Bytes of one row of a texture-to-buffer copy on a GPU that aligns such rows
// to 256: the smallest multiple of 256 that holds width x 4 bytes
// (ceil(width / 64) x 256). The stills themselves are read without padding.
std::uint64_t still_row_pitch(std::uint32_t width);

// Makes ahead on the renderer what drawing stills of these sizes needs (each
// size's frame targets and its still's texture), so that the drawing does
// not make and clear them itself.
void make_stills_ahead(Renderer& renderer, std::span<const StillSize> sizes);

// The camera of a pose: its angles and field of view as they are, speed 1, at rest.
Camera still_camera(const CameraPose& pose);

// The most surfaces a still lays over each of its pixels, on average, that it
// is drawn with: a level stacking layer on layer far past what real levels
// hold would have the device shade every layer of every pixel for minutes.
// Past it the stills are left out with "the stills are left out: the level
// lays about {n} surfaces over each pixel from this pose (at most {cap} are
// drawn)"; below it they are drawn as ever.
inline constexpr double kMaxStillLayers = 64.0;

// The surfaces the scene's draws lay over each pixel of a frame of this size
// from the pose, on average: the area its triangles (opaque and translucent,
// either side) cover on screen, clipped to the frame and the near plane,
// over the frame's. Linear in the triangles; a corner that is not a finite
// number leaves its triangle out.
double still_layers(const PreparedScene& scene, const CameraPose& pose, StillSize size);

// What tests observe of a call, and where they step in.
struct StillsHooks {
    // Called inside the call's GPU scope after each still's frame is drawn and
    // before it is copied out, with the still's index.
    std::function<void(std::size_t)> after_draw;
    // Counts the frames drawn only to settle the exposure.
    std::size_t* settling_frames = nullptr;
    // Adds the triangles every frame of the call drew (settling frames too).
    std::uint64_t* triangles_drawn = nullptr;
};

// The stills of a level file, one per size in order, or the first error:
//   no sizes: an empty list, nothing read;
//   a size with a width or height of 0: "a still needs a size";
//   a side above the GPU's largest texture: "a still of {w}x{h} is too big
//     for this GPU ({max} at most)" (both before any GPU work);
//   a scene laying more than kMaxStillLayers surfaces over each pixel of the
//     largest size: the refusal below (after the scene is laid out, before
//     any GPU work);
//   the upload's errors unchanged;
//   any GPU error logged from the making of the renderer to the last
//     readback: "the GPU reported errors while drawing the stills: {first}";
//   "wait for the GPU" (cause: the GL error).
platform::Result<std::vector<Still>> render_stills_offscreen(const Gpu& gpu, const LevelFile& level,
                                                             const CameraPose& pose, std::span<const StillSize> sizes,
                                                             const StillsHooks& hooks = {});

// The same for a level model in memory (a bake's, before its file is
// written): its scene is laid out from the model and its lighting as
// `prepare_level` does, then committed, and the stills drawn alike.
// `made`, when given, is a renderer already made on this GPU (its programs
// built ahead), used in place of a new one.
platform::Result<std::vector<Still>> render_stills_offscreen(const Gpu& gpu, const Level& level,
                                                             const CameraPose& pose, std::span<const StillSize> sizes,
                                                             const StillsHooks& hooks = {}, Renderer* made = nullptr);

// The same on a renderer and a scene already uploaded (the benchmark times
// the stills apart from the upload): settles the scene's exposure when it is
// not yet settled, then draws and reads back every size. Sizes are checked as
// above; GPU errors count from the call's start.
platform::Result<std::vector<Still>> render_stills(Renderer& renderer, GpuScene& scene, const CameraPose& pose,
                                                   std::span<const StillSize> sizes, const StillsHooks& hooks = {});

}  // namespace zemt::render
