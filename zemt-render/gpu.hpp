#pragma once
// The renderer's GPU: an OpenGL 4.5 core context, the capabilities read from
// it, and the one error watch of the program.
//
// Two roads lead to a `Gpu`. The window shell opens its window with the
// hints of `context_request()`, makes the window's context current and calls
// `watch_gpu_errors()` on its window thread. Without a window, `open_gpu()`
// makes a context of its own through EGL (surfaceless, no display) and the
// process keeps one in `shared_gpu()`.
//
// GPU failures are logged, never returned: every GL error and
// undefined-behaviour message of KHR_debug is logged at error level as
// "GPU error: {}" under the target "zemt_render::gpu" and counted; shader and
// program failures and incomplete framebuffers go the same way through
// `report_gpu_error`. Other debug messages are logged at debug level.
//
// Threads: a GL context is current on one thread at a time. `Gpu::use()` makes
// a headless context current on the calling thread for one scope, under the
// `Gpu`'s mutex; GL objects are made and freed only inside such a scope or, for
// the window's `Gpu`, on the window thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-render/gl.hpp"

namespace zemt::render {

// The logging target of every GPU failure.
inline constexpr std::string_view kGpuLogTarget = "zemt_render::gpu";

// What the renderer asks of a context: OpenGL 4.5 core, a debug context (for
// KHR_debug messages) and robust buffer access. The same request in the two
// forms its openers take.
struct ContextRequest {
    int major = 4;
    int minor = 5;
    bool core = true;
    bool debug = true;
    bool robust = true;
    // glfwWindowHint(hint, value) pairs, in order, for the window shell.
    std::vector<std::pair<int, int>> glfw_hints;
    // eglCreateContext attributes, ending in EGL_NONE.
    std::vector<std::int32_t> egl_attributes;
};
ContextRequest context_request();

// What the renderer may use of a device. GL grants no limits: these are read
// from the context by `watch_gpu_errors`.
struct GpuCaps {
    std::uint32_t max_texture_dim = 0;   // GL_MAX_TEXTURE_SIZE
    std::uint32_t max_array_layers = 0;  // GL_MAX_ARRAY_TEXTURE_LAYERS
    // BC1, BC3 (with their sRGB forms: S3TC and EXT_texture_sRGB), BC4 and BC5
    // (RGTC, core) upload as they are.
    bool native_bc = false;
    // BC6H and BC7 (BPTC, core) upload as they are. Off on a software device,
    // which samples them many times slower than plain texels: there BC7 is
    // decoded to RGBA8 and BC6H to RGBA16F on upload.
    bool native_bptc = false;
    bool lines = true;     // polygons drawn as lines (glPolygonMode, core)
    bool software = false;  // GL_RENDERER names llvmpipe or softpipe
    bool operator==(const GpuCaps&) const = default;
};

// Narrows what a device offers, so that tests reach every upload path.
struct GpuOverride {
    bool no_bc = false;        // as a device without any BC format
    bool native_bptc = false;  // BC6H and BC7 native even on a software device
    std::uint32_t max_texture_dim = 0;   // 0: the device's; else at most this
    std::uint32_t max_array_layers = 0;  // 0: the device's; else at most this
    bool no_lines = false;     // as a device that cannot draw polygons as lines
};

// The capabilities of the current context, narrowed by the override.
GpuCaps read_caps(const GpuOverride& narrow = {});

class Device;

// Keeps a `Gpu`'s context current on this thread while it lives.
class [[nodiscard]] GpuScope {
public:
    GpuScope() = default;
    explicit GpuScope(const std::shared_ptr<Device>& device);
    ~GpuScope();
    GpuScope(GpuScope&& o) noexcept;
    GpuScope& operator=(GpuScope&&) = delete;
    GpuScope(const GpuScope&) = delete;
    GpuScope& operator=(const GpuScope&) = delete;

private:
    Device* device_ = nullptr;
    std::unique_lock<std::recursive_mutex> lock_;
    bool switched_ = false;
    void* prev_display_ = nullptr;
    void* prev_context_ = nullptr;
    void* prev_draw_ = nullptr;
    void* prev_read_ = nullptr;
};

// One GPU device. Never changed after it is made; clones share the device,
// its context, its mutex and its error counter.
struct Gpu {
    std::string adapter_name;  // GL_RENDERER
    GpuCaps caps;
    std::shared_ptr<Device> device;

    // Makes the context current for the scope (headless contexts); for the
    // window's `Gpu` only takes the mutex: its context stays current on the
    // window thread.
    GpuScope use() const { return GpuScope(device); }
    // GPU errors counted since the error watch was installed.
    std::uint64_t error_count() const;
    // The text of error number `index` (0 the first counted), while it is
    // among the last 64; none otherwise.
    std::optional<std::string> error_text(std::uint64_t index) const;
    // Whether the context is one `open_gpu` made (no window).
    bool headless() const;
};

// Installs the error watch on the context current on this thread (KHR_debug,
// synchronous output), reads its name and capabilities and returns the `Gpu`.
// The window shell calls it once its window's context is current.
Gpu watch_gpu_errors(const GpuOverride& narrow = {});

// Opens a windowless device through EGL. `ZEMT_GPU_ADAPTER`, when set, picks
// the first EGL device whose GL_RENDERER contains it (ASCII letters compared
// without case; "" takes the first); unset, the surfaceless platform's
// default device. Returns with no context current on the calling thread.
platform::Result<Gpu> open_gpu(const GpuOverride& narrow = {});

// A once-filled cell holding a `Gpu` or the whole-chain text of the failure
// to open one. Later users get the same outcome; a failure is not retried.
class GpuCell {
public:
    using Opener = std::function<platform::Result<Gpu>()>;
    explicit GpuCell(Opener opener) : opener_(std::move(opener)) {}
    const std::expected<Gpu, std::string>& get();

private:
    Opener opener_;
    std::once_flag once_;
    std::expected<Gpu, std::string> value_ = std::unexpected(std::string());
};

// The process-wide windowless `Gpu` (the worker's stills), opened with
// `open_gpu()` on first use.
const std::expected<Gpu, std::string>& shared_gpu();

// Logs one GPU failure ("GPU error: {}", error level, "zemt_render::gpu") and
// counts it on the `Gpu`'s counter.
void report_gpu_error(const Gpu& gpu, std::string_view text);
// Failures GL reports only when asked: each logs and counts through
// `report_gpu_error` and answers whether all was well.
bool check_shader_compiled(const Gpu& gpu, GLuint shader, std::string_view label);
bool check_program_linked(const Gpu& gpu, GLuint program, std::string_view label);
bool check_framebuffer_complete(const Gpu& gpu, GLuint framebuffer, std::string_view label);

// ---- GL objects ----

enum class GlKind : std::uint8_t { Buffer, Texture, Sampler, Shader, Program, Framebuffer, VertexArray };

// Owns one GL object name; frees it under the device's `use()` when dropped.
class GlObject {
public:
    GlObject() = default;
    GlObject(std::shared_ptr<Device> device, GlKind kind, GLuint name)
        : device_(std::move(device)), kind_(kind), name_(name) {}
    ~GlObject() { reset(); }
    GlObject(GlObject&& o) noexcept
        : device_(std::move(o.device_)), kind_(o.kind_), name_(std::exchange(o.name_, 0)) {}
    GlObject& operator=(GlObject&& o) noexcept {
        if (this != &o) {
            reset();
            device_ = std::move(o.device_);
            kind_ = o.kind_;
            name_ = std::exchange(o.name_, 0);
        }
        return *this;
    }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    GLuint name() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset();

private:
    std::shared_ptr<Device> device_;
    GlKind kind_ = GlKind::Buffer;
    GLuint name_ = 0;
};

// Makes one GL object on the current context (inside `use()`) and labels it.
GlObject make_gl_object(const Gpu& gpu, GlKind kind, std::string_view label, GLenum target = 0);

}  // namespace zemt::render
