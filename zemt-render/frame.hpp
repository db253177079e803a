#pragma once
// One frame of the level: the Frame uniform from the camera, the level's
// lighting and the view options; the world pass into "hdr" (surfaces, props,
// sky, blended surfaces); the luminance measurement of a level's first lit
// frame; the post pass into the caller's 8-bit target; and the one-time
// exposure correction read back from that measurement.
//
// GL records no command buffer: the passes are issued as they are made and a
// caller "submits" with `submit_frame` (a flush). Every call takes the
// `Gpu`'s scope itself and leaves the clip control and the framebuffer
// bindings as it found them, so the window's GUI draws on unchanged.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-render/camera.hpp"
#include "zemt-render/frame_options.hpp"
#include "zemt-render/renderer.hpp"
#include "zemt-render/scene.hpp"

namespace zemt::render {

// The clear colour of "hdr" where neither a surface nor the sky draws.
inline constexpr Vec4f kHdrClear = {0.02f, 0.02f, 0.025f, 1.0f};

// The Frame uniform of one frame; `scene` may be null (the procedural sky alone).
Frame frame_uniform(const GpuScene* scene, const Camera& camera, const FrameOptions& options, uint32_t width,
                    uint32_t height);

// Makes the frame targets of a size now, kept for the first frame of that
// size (their storage is made and cleared here rather than in that frame).
void make_targets_ahead(Renderer& renderer, uint32_t width, uint32_t height);
// Makes a texture now, kept for `texture_made_ahead`.
void make_texture_ahead(Renderer& renderer, std::string_view label, GLenum format, uint32_t width, uint32_t height);
// A texture made ahead with this label, format and size (taken from the
// renderer's list), else a new one.
TextureRef texture_made_ahead(Renderer& renderer, std::string_view label, GLenum format, uint32_t width,
                              uint32_t height);

// Draws one frame into `target`, an RGBA8 (not sRGB) texture of width x height
// (0 counts as 1). Returns true when the frame measured the luminance that
// `read_exposure` must collect.
bool render_frame(Renderer& renderer, const GpuScene* scene, const Camera& camera, const FrameOptions& options,
                  GLuint target, uint32_t width, uint32_t height);

// Records the draws of one pass (translucent or not) of a draw list. With the
// frame's uniform given, each draw takes the world program made for its
// switches and the frame's (the same pixels, without the branches it never
// takes); without it, the general program.
void draw_world(Renderer& renderer, const GpuScene& scene, std::span<const SceneDraw> draws,
                const GpuBuffer& vertices, const GpuBuffer& indices, bool translucent, DrawCounters& counters,
                const Frame* frame = nullptr);

// Hands the frame's commands to the GPU.
void submit_frame(Renderer& renderer);

// Waits for the luminance the last measuring frame copied, multiplies the
// scene's exposure by `auto_exposure` of it (when it gives a factor) and marks
// the exposure settled, whatever the outcome.
void read_exposure(Renderer& renderer, GpuScene& scene);

// Reads back an RGBA8 texture, rows top to bottom (row 0 is the top of the
// frame), width x height x 4 bytes.
std::vector<uint8_t> read_target(Renderer& renderer, GLuint texture, uint32_t width, uint32_t height);

}  // namespace zemt::render
