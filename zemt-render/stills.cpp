#include "zemt-render/stills.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "zemt-render/frame.hpp"
#include "zemt-render/programs.hpp"

namespace zemt::render {
namespace {

// One wait for the readback's fence; a wait that times out is repeated.
constexpr std::uint64_t kStillWaitNs = 1'000'000'000;

// Every frame of a still: "Lit", the user's exposure factor 1, everything on.
FrameOptions still_options() {
    FrameOptions o;
    o.mode = std::uint32_t(ViewMode::Lit);
    o.exposure = 1.0f;
    o.props = o.translucent = o.sky = o.surfaces = true;
    return o;
}

std::string gl_error_name(GLenum e) {
    switch (e) {
        case GL_NO_ERROR: return "GL_NO_ERROR";
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
        default: return fmt::format("GL error 0x{:04x}", static_cast<unsigned>(e));
    }
}

platform::Status check_sizes(const Gpu& gpu, std::span<const StillSize> sizes) {
    for (const StillSize& s : sizes)
        if (s.width == 0 || s.height == 0) return platform::fail("a still needs a size");
    const std::uint32_t most = gpu.caps.max_texture_dim;
    for (const StillSize& s : sizes)
        if (s.width > most || s.height > most)
            return platform::failf("a still of {}x{} is too big for this GPU ({} at most)", s.width, s.height, most);
    return {};
}

// Fails when the GPU counted an error since `first` was the next error's number.
platform::Status check_gpu_errors(const Gpu& gpu, std::uint64_t first) {
    const std::uint64_t now = gpu.error_count();
    if (now == first) return {};
    // The first error's text; when more errors came than are kept, the oldest kept.
    std::optional<std::string> text;
    for (std::uint64_t i = first; i < now && !text; ++i) text = gpu.error_text(i);
    return platform::failf("the GPU reported errors while drawing the stills: {}", text.value_or("unknown"));
}

// The pixel-pack state a readback changes, put back as it was (the window's
// context shares it with the GUI).
class PackState {
public:
    PackState() {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &buffer_);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &skip_rows_);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &skip_pixels_);
    }
    ~PackState() {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(buffer_));
        glPixelStorei(GL_PACK_ROW_LENGTH, row_length_);
        glPixelStorei(GL_PACK_ALIGNMENT, alignment_);
        glPixelStorei(GL_PACK_SKIP_ROWS, skip_rows_);
        glPixelStorei(GL_PACK_SKIP_PIXELS, skip_pixels_);
    }
    PackState(const PackState&) = delete;
    PackState& operator=(const PackState&) = delete;

private:
    GLint buffer_ = 0, row_length_ = 0, alignment_ = 4, skip_rows_ = 0, skip_pixels_ = 0;
};

// The renderer keeps its last target attached and knows it by its GL name; a
// still's texture is freed when the still is made and GL may hand the same
// name to the next still's texture, so the attachment goes with the texture.
void drop_target(Renderer& r) {
    Programs& p = *r.programs;
    glNamedFramebufferTexture(p.target_fbo.name(), GL_COLOR_ATTACHMENT0, 0, 0);
    p.target_texture = 0;
}

// A fence after the commands so far, waited on (flushing them) until it signals.
platform::Status wait_for_gpu() {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLenum waited = GL_WAIT_FAILED;
    if (fence) {
        do waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kStillWaitNs);
        while (waited == GL_TIMEOUT_EXPIRED);
        glDeleteSync(fence);
    }
    if (waited == GL_WAIT_FAILED)
        return platform::fail(platform::Error(gl_error_name(glGetError())).context("wait for the GPU"));
    return {};
}

// One still: its "still" texture drawn by render_frame, then its rows read
// straight into the still's bytes, width x 4 bytes apiece with nothing
// between them. (A pixel-pack buffer at the row pitch would cost a second
// image of fresh memory and a second copy of every byte: on a software
// device that is most of what a still adds to its frame.)
platform::Result<Still> read_still(Renderer& r, const GpuScene& scene, const Camera& camera, StillSize size,
                                   std::size_t index, const StillsHooks& hooks) {
    const std::uint32_t w = size.width, h = size.height;
    const TextureRef texture = texture_made_ahead(r, "still", GL_RGBA8, w, h);
    render_frame(r, &scene, camera, still_options(), texture->name(), w, h);
    if (hooks.triangles_drawn) *hooks.triangles_drawn += r.stats.triangles;
    drop_target(r);
    if (hooks.after_draw) hooks.after_draw(index);
    ZEMT_TRY_VOID(wait_for_gpu());

    const std::size_t row = std::size_t(w) * 4;
    Still out(row * h);
    PackState kept;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // Bands of rows whose byte count fits the call's size argument (one band
    // for every size a GPU of 16384 texels can draw). Row 0 is the top of the
    // frame (the renderer draws with an upper-left clip origin).
    const std::uint32_t band = std::uint32_t(std::max<std::size_t>(1, std::min<std::size_t>(h, INT_MAX / row)));
    for (std::uint32_t y = 0; y < h; y += band) {
        const std::uint32_t rows = std::min(band, h - y);
        glGetTextureSubImage(texture->name(), 0, 0, GLint(y), 0, GLsizei(w), GLsizei(rows), 1, GL_RGBA,
                             GL_UNSIGNED_BYTE, GLsizei(row * rows), out.data() + row * y);
    }
    return out;
}

platform::Result<std::vector<Still>> draw_stills(Renderer& r, GpuScene& scene, const CameraPose& pose,
                                                 std::span<const StillSize> sizes, const StillsHooks& hooks,
                                                 std::uint64_t first_error) {
    const Camera camera = still_camera(pose);
    if (!scene.exposure_settled) {
        const TextureRef settle = make_texture(r.gpu, "still", GL_RGBA8, sizes[0].width, sizes[0].height, 1, 1);
        const bool measured = render_frame(r, &scene, camera, still_options(), settle->name(), sizes[0].width,
                                           sizes[0].height);
        if (hooks.triangles_drawn) *hooks.triangles_drawn += r.stats.triangles;
        drop_target(r);
        if (hooks.settling_frames) ++*hooks.settling_frames;
        if (measured) {
            submit_frame(r);
            read_exposure(r, scene);
        }
        ZEMT_TRY_VOID(check_gpu_errors(r.gpu, first_error));
    }
    std::vector<Still> stills;
    stills.reserve(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ZEMT_TRY(Still still, read_still(r, scene, camera, sizes[i], i, hooks));
        ZEMT_TRY_VOID(check_gpu_errors(r.gpu, first_error));
        stills.push_back(std::move(still));
    }
    return stills;
}

// A point in clip space (x, y and w; z is the near plane's constant).
struct ClipPoint {
    double x, y, w;
};

// The signed distance of a point inside plane k of the frame: w - near, then
// w - x, w + x, w - y and w + y.
double inside(const ClipPoint& p, int k) {
    switch (k) {
        case 0: return p.w - kNearPlane;
        case 1: return p.w - p.x;
        case 2: return p.w + p.x;
        case 3: return p.w - p.y;
        default: return p.w + p.y;
    }
}

// The area in normalised device coordinates (the frame is 2 x 2) of a
// triangle clipped to the frame and the near plane.
double clipped_area(const std::array<ClipPoint, 3>& tri) {
    // Wholly outside one plane: nothing; wholly inside all: no clipping.
    bool all_in = true;
    for (int k = 0; k < 5; ++k) {
        const double a = inside(tri[0], k), b = inside(tri[1], k), c = inside(tri[2], k);
        if (a < 0 && b < 0 && c < 0) return 0.0;
        all_in = all_in && a >= 0 && b >= 0 && c >= 0;
    }
    // At most 3 + 5 corners after five planes.
    std::array<ClipPoint, 8> poly{}, next{};
    std::size_t n = 3;
    for (std::size_t i = 0; i < 3; ++i) poly[i] = tri[i];
    if (!all_in)
        for (int k = 0; k < 5 && n > 0; ++k) {
            std::size_t m = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const ClipPoint& a = poly[i];
                const ClipPoint& b = poly[(i + 1) % n];
                const double da = inside(a, k), db = inside(b, k);
                if (da >= 0 && m < next.size()) next[m++] = a;
                if ((da >= 0) != (db >= 0) && m < next.size()) {
                    const double t = da / (da - db);
                    next[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.w + (b.w - a.w) * t};
                }
            }
            poly = next;
            n = m;
        }
    if (n < 3) return 0.0;
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const ClipPoint& a = poly[i];
        const ClipPoint& b = poly[(i + 1) % n];
        twice += (a.x / a.w) * (b.y / b.w) - (b.x / b.w) * (a.y / a.w);
    }
    return std::fabs(twice) * 0.5;
}

// The layer estimate of the largest still, or an error past the limit.
platform::Status check_layers(const PreparedScene& scene, const CameraPose& pose, std::span<const StillSize> sizes) {
    StillSize largest = sizes.front();
    for (const StillSize& s : sizes)
        if (std::uint64_t{s.width} * s.height > std::uint64_t{largest.width} * largest.height) largest = s;
    const double layers = still_layers(scene, pose, largest);
    if (layers > kMaxStillLayers)
        return platform::failf(
            "the stills are left out: the level lays about {:.0f} surfaces over each pixel from this pose (at most {:.0f} "
            "are drawn)",
            layers, kMaxStillLayers);
    return {};
}

}  // namespace

double still_layers(const PreparedScene& scene, const CameraPose& pose, StillSize size) {
    const Camera camera = still_camera(pose);
    const Mat4 vp = camera.view_proj(double(size.width) / double(std::max<std::uint32_t>(size.height, 1)));
    double area = 0.0;
    const auto add_draws = [&](const std::vector<SceneDraw>& draws, const std::vector<Vertex>& vertices,
                               const std::vector<std::uint32_t>& indices) {
        for (const SceneDraw& d : draws) {
            const std::size_t slot = d.slot_offset / kDrawSlotBytes;
            const Mat4f& model = slot < scene.slots.size() ? scene.slots[slot].model : kIdentity;
            // Model then view and projection, in 64-bit floats: x, y and w rows.
            double m[3][4];
            for (int r = 0; r < 3; ++r) {
                const int row = r == 2 ? 3 : r;
                for (int c = 0; c < 4; ++c) {
                    double acc = 0.0;
                    for (int k = 0; k < 4; ++k) acc += double(vp[k * 4 + row]) * double(model[c * 4 + k]);
                    m[r][c] = acc;
                }
            }
            const std::uint64_t end = std::uint64_t{d.first_index} + d.index_count;
            if (end > indices.size()) continue;
            for (std::uint64_t i = d.first_index; i + 3 <= end; i += 3) {
                std::array<ClipPoint, 3> tri{};
                bool finite = true;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t at = indices[static_cast<std::size_t>(i) + k];
                    if (at >= vertices.size()) {
                        finite = false;
                        break;
                    }
                    const Vec3& p = vertices[at].pos;
                    double out[3];
                    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z + m[r][3];
                    tri[k] = {out[0], out[1], out[2]};
                    finite = finite && std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
                }
                if (finite) area += clipped_area(tri);
            }
        }
    };
    add_draws(scene.facts.world_draws, scene.world_vertices, scene.world_indices);
    if (scene.prop_vertices && scene.prop_indices) add_draws(scene.facts.prop_draws, *scene.prop_vertices, *scene.prop_indices);
    return area / 4.0;
}

void make_stills_ahead(Renderer& renderer, std::span<const StillSize> sizes) {
    for (const StillSize& s : sizes) {
        if (s.width == 0 || s.height == 0) continue;
        make_targets_ahead(renderer, s.width, s.height);
        make_texture_ahead(renderer, "still", GL_RGBA8, s.width, s.height);
    }
}

std::uint64_t still_row_pitch(std::uint32_t width) { return (std::uint64_t{width} + 63) / 64 * 256; }

Camera still_camera(const CameraPose& pose) {
    Camera c;
    c.pos = {double(pose.pos[0]), double(pose.pos[1]), double(pose.pos[2])};
    c.yaw = double(pose.yaw);
    c.pitch = double(pose.pitch);
    c.roll = double(pose.roll);
    c.fov_x = double(pose.fov_x);
    c.speed = 1.0;
    c.velocity = {0, 0, 0};
    return c;
}

platform::Result<std::vector<Still>> render_stills_offscreen(const Gpu& gpu, const LevelFile& level,
                                                             const CameraPose& pose, std::span<const StillSize> sizes,
                                                             const StillsHooks& hooks) {
    if (sizes.empty()) return std::vector<Still>{};
    ZEMT_TRY_VOID(check_sizes(gpu, sizes));
    // GL names are freed only with their context current: the renderer and the
    // scene are made and dropped inside this one scope, declared after it.
    auto use = gpu.use();
    const std::uint64_t first_error = gpu.error_count();
    Renderer renderer(gpu);
    ZEMT_TRY(PreparedScene prepared, prepare_scene(gpu.caps, level));
    drop_redrawn_triangles(prepared);
    ZEMT_TRY_VOID(check_layers(prepared, pose, sizes));
    GpuScene scene = commit_scene(renderer, std::move(prepared));
    ZEMT_TRY_VOID(check_gpu_errors(gpu, first_error));
    return draw_stills(renderer, scene, pose, sizes, hooks, first_error);
}

platform::Result<std::vector<Still>> render_stills_offscreen(const Gpu& gpu, const Level& level,
                                                             const CameraPose& pose, std::span<const StillSize> sizes,
                                                             const StillsHooks& hooks, Renderer* made) {
    if (sizes.empty()) return std::vector<Still>{};
    ZEMT_TRY_VOID(check_sizes(gpu, sizes));
    // The scene is laid out before the GPU is taken: it needs no context.
    PreparedScene prepared = prepare_level(gpu.caps, level, level.lighting);
    drop_redrawn_triangles(prepared);
    ZEMT_TRY_VOID(check_layers(prepared, pose, sizes));
    auto use = gpu.use();
    const std::uint64_t first_error = gpu.error_count();
    std::optional<Renderer> own;
    Renderer& renderer = made ? *made : own.emplace(gpu);
    GpuScene scene = commit_scene(renderer, std::move(prepared));
    ZEMT_TRY_VOID(check_gpu_errors(gpu, first_error));
    return draw_stills(renderer, scene, pose, sizes, hooks, first_error);
}

platform::Result<std::vector<Still>> render_stills(Renderer& renderer, GpuScene& scene, const CameraPose& pose,
                                                   std::span<const StillSize> sizes, const StillsHooks& hooks) {
    if (sizes.empty()) return std::vector<Still>{};
    ZEMT_TRY_VOID(check_sizes(renderer.gpu, sizes));
    auto use = renderer.gpu.use();
    return draw_stills(renderer, scene, pose, sizes, hooks, renderer.gpu.error_count());
}

}  // namespace zemt::render
