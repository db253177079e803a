#include "zemt-render/gpu.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/log.hpp"
#include "platform/utf8.hpp"

namespace zemt::render {

// The GPU errors of one device: their count and the texts of the most recent.
struct ErrorWatch {
    static constexpr std::size_t kKeptTexts = 64;
    std::atomic<std::uint64_t> count{0};
    std::mutex mu;
    std::deque<std::string> recent;  // the texts of errors count - recent.size() .. count - 1
};

// The shared state of one device and its clones.
class Device {
public:
    ~Device() {
        if (!context) return;
        auto* dpy = static_cast<EGLDisplay>(display);
        if (eglGetCurrentContext() == static_cast<EGLContext>(context))
            eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(dpy, static_cast<EGLContext>(context));
        // The display is not terminated: other devices may be open on it.
    }
    std::recursive_mutex mutex;
    void* display = nullptr;  // EGLDisplay of a headless context, else null
    void* context = nullptr;  // EGLContext of a headless context, else null
    ErrorWatch* errors = nullptr;
};

namespace {

// The debug callback's counters live for the process: GL may call a callback
// as long as its context lives, which can outlast every `Gpu` of the window.
ErrorWatch* new_error_counter() {
    static std::mutex mu;
    static std::deque<ErrorWatch> counters;
    std::lock_guard lock(mu);
    return &counters.emplace_back();
}

void log_gpu_error(ErrorWatch* watch, std::string_view text) {
    if (watch) {
        std::lock_guard lock(watch->mu);
        watch->recent.emplace_back(text);
        if (watch->recent.size() > ErrorWatch::kKeptTexts) watch->recent.pop_front();
        watch->count.fetch_add(1, std::memory_order_relaxed);
    }
    platform::log::error(kGpuLogTarget, "GPU error: {}", text);
}

void GLAPIENTRY on_debug_message(GLenum /*source*/, GLenum type, GLuint /*id*/, GLenum /*severity*/,
                                 GLsizei length, const GLchar* message, const void* user) {
    const std::string_view text =
        message == nullptr ? std::string_view()
        : length >= 0      ? std::string_view(message, static_cast<std::size_t>(length))
                           : std::string_view(message);
    auto* counter = static_cast<ErrorWatch*>(const_cast<void*>(user));
    if (type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) {
        log_gpu_error(counter, text);
    } else if (platform::log::enabled(platform::log::Level::Debug)) {
        platform::log::debug(kGpuLogTarget, "GPU: {}", text);
    }
}

bool has_extension(std::string_view name) {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (e != nullptr && name == e) return true;
    }
    return false;
}

std::string gl_string(GLenum what) {
    const auto* s = reinterpret_cast<const char*>(glGetString(what));
    return s ? std::string(s) : std::string();
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string egl_error_text(EGLint e) {
    switch (e) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return fmt::format("EGL error 0x{:04x}", static_cast<unsigned>(e));
    }
}

// A context made on one EGL display and current on this thread.
struct Opened {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

void drop_opened(const Opened& o) {
    eglMakeCurrent(o.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(o.display, o.context);
}

// Makes the requested context on an initialised display and makes it current;
// refuses a context below 4.5.
platform::Result<Opened> make_context(EGLDisplay display) {
    const auto refused = [](std::string cause) {
        return platform::fail(platform::Error(std::move(cause)).context("the GPU refused a device"));
    };
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return refused(egl_error_text(eglGetError()));
    const ContextRequest req = context_request();
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                      reinterpret_cast<const EGLint*>(req.egl_attributes.data()));
    if (ctx == EGL_NO_CONTEXT) return refused(egl_error_text(eglGetError()));
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) != EGL_TRUE) {
        const EGLint e = eglGetError();
        eglDestroyContext(display, ctx);
        return refused(egl_error_text(e));
    }
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 5)) {
        drop_opened({display, ctx});
        return refused(fmt::format("OpenGL {}.{} is below 4.5", major, minor));
    }
    return Opened{display, ctx};
}

std::optional<std::string> adapter_variable() {
    const char* v = std::getenv("ZEMT_GPU_ADAPTER");
    if (v == nullptr) return std::nullopt;
    if (!platform::is_valid_utf8(v)) return std::nullopt;  // unreadable counts as unset
    return std::string(v);
}

// The first EGL device whose renderer name holds `wanted` (lower-cased).
platform::Result<Opened> open_named(const std::string& wanted) {
    const auto none = [&] { return platform::failf("no GPU adapter is called {}", wanted); };
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    if (query_devices == nullptr) return none();
    EGLint count = 0;
    if (query_devices(0, nullptr, &count) != EGL_TRUE || count <= 0) return none();
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (query_devices(count, devices.data(), &count) != EGL_TRUE) return none();
    devices.resize(static_cast<std::size_t>(std::max<EGLint>(count, 0)));
    for (EGLDeviceEXT dev : devices) {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, dev, nullptr);
        if (display == EGL_NO_DISPLAY) continue;
        EGLint ma = 0, mi = 0;
        if (eglInitialize(display, &ma, &mi) != EGL_TRUE) continue;
        auto opened = make_context(display);
        if (!opened) continue;  // a device without a 4.5 context has no name to match
        if (ascii_lower(gl_string(GL_RENDERER)).find(wanted) != std::string::npos) return opened;
        drop_opened(*opened);
    }
    return none();
}

platform::Result<Opened> open_default() {
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return platform::fail(platform::Error(egl_error_text(eglGetError())).context("no GPU adapter"));
    EGLint ma = 0, mi = 0;
    if (eglInitialize(display, &ma, &mi) != EGL_TRUE)
        return platform::fail(platform::Error(egl_error_text(eglGetError())).context("no GPU adapter"));
    return make_context(display);
}

}  // namespace

ContextRequest context_request() {
    ContextRequest r;
    r.glfw_hints = {
        {GLFW_CLIENT_API, GLFW_OPENGL_API},
        {GLFW_CONTEXT_VERSION_MAJOR, r.major},
        {GLFW_CONTEXT_VERSION_MINOR, r.minor},
        {GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE},
        {GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE},
        {GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE},
        {GLFW_CONTEXT_ROBUSTNESS, GLFW_NO_RESET_NOTIFICATION},
    };
    r.egl_attributes = {
        EGL_CONTEXT_MAJOR_VERSION, r.major,
        EGL_CONTEXT_MINOR_VERSION, r.minor,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE,
        EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE,
        EGL_NONE,
    };
    return r;
}

GpuCaps read_caps(const GpuOverride& narrow) {
    GpuCaps c;
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    c.max_texture_dim = static_cast<std::uint32_t>(std::max<GLint>(v, 0));
    v = 0;
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &v);
    c.max_array_layers = static_cast<std::uint32_t>(std::max<GLint>(v, 0));
    const std::string renderer = ascii_lower(gl_string(GL_RENDERER));
    c.software = renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
    c.native_bc = has_extension("GL_EXT_texture_compression_s3tc") &&
                  (has_extension("GL_EXT_texture_sRGB") || has_extension("GL_EXT_texture_compression_s3tc_srgb"));
    c.native_bptc = c.native_bc && !c.software;
    c.lines = true;
    if (narrow.native_bptc) c.native_bptc = true;
    if (narrow.no_bc) c.native_bc = c.native_bptc = false;
    if (narrow.max_texture_dim != 0) c.max_texture_dim = std::min(c.max_texture_dim, narrow.max_texture_dim);
    if (narrow.max_array_layers != 0) c.max_array_layers = std::min(c.max_array_layers, narrow.max_array_layers);
    if (narrow.no_lines) c.lines = false;
    return c;
}

GpuScope::GpuScope(const std::shared_ptr<Device>& device) : device_(device.get()) {
    if (!device_) return;
    lock_ = std::unique_lock(device_->mutex);
    if (!device_->context) return;
    auto* ctx = static_cast<EGLContext>(device_->context);
    EGLContext cur = eglGetCurrentContext();
    if (cur == ctx) return;
    prev_display_ = eglGetCurrentDisplay();
    prev_context_ = cur;
    prev_draw_ = eglGetCurrentSurface(EGL_DRAW);
    prev_read_ = eglGetCurrentSurface(EGL_READ);
    eglMakeCurrent(static_cast<EGLDisplay>(device_->display), EGL_NO_SURFACE, EGL_NO_SURFACE, ctx);
    switched_ = true;
}

GpuScope::GpuScope(GpuScope&& o) noexcept
    : device_(std::exchange(o.device_, nullptr)),
      lock_(std::move(o.lock_)),
      switched_(std::exchange(o.switched_, false)),
      prev_display_(o.prev_display_),
      prev_context_(o.prev_context_),
      prev_draw_(o.prev_draw_),
      prev_read_(o.prev_read_) {}

GpuScope::~GpuScope() {
    if (!switched_) return;
    if (prev_context_ != EGL_NO_CONTEXT && prev_display_ != EGL_NO_DISPLAY) {
        eglMakeCurrent(static_cast<EGLDisplay>(prev_display_), static_cast<EGLSurface>(prev_draw_),
                       static_cast<EGLSurface>(prev_read_), static_cast<EGLContext>(prev_context_));
    } else {
        eglMakeCurrent(static_cast<EGLDisplay>(device_->display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

std::uint64_t Gpu::error_count() const {
    return device && device->errors ? device->errors->count.load(std::memory_order_relaxed) : 0;
}

std::optional<std::string> Gpu::error_text(std::uint64_t index) const {
    if (!device || !device->errors) return std::nullopt;
    ErrorWatch& w = *device->errors;
    std::lock_guard lock(w.mu);
    const std::uint64_t count = w.count.load(std::memory_order_relaxed);
    const std::uint64_t first_kept = count - w.recent.size();
    if (index < first_kept || index >= count) return std::nullopt;
    return w.recent[static_cast<std::size_t>(index - first_kept)];
}

bool Gpu::headless() const { return device && device->context; }

Gpu watch_gpu_errors(const GpuOverride& narrow) {
    auto device = std::make_shared<Device>();
    device->errors = new_error_counter();
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(on_debug_message, device->errors);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    Gpu gpu;
    gpu.adapter_name = gl_string(GL_RENDERER);
    gpu.caps = read_caps(narrow);
    gpu.device = std::move(device);
    return gpu;
}

platform::Result<Gpu> open_gpu(const GpuOverride& narrow) {
    const std::optional<std::string> wanted = adapter_variable();
    ZEMT_TRY(Opened opened, wanted ? open_named(ascii_lower(*wanted)) : open_default());
    Gpu gpu = watch_gpu_errors(narrow);
    gpu.device->display = opened.display;
    gpu.device->context = opened.context;
    eglMakeCurrent(opened.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return gpu;
}

const std::expected<Gpu, std::string>& GpuCell::get() {
    std::call_once(once_, [&] {
        auto r = opener_();
        if (r) {
            value_ = std::move(*r);
        } else {
            value_ = std::unexpected(r.error().to_string());
        }
    });
    return value_;
}

const std::expected<Gpu, std::string>& shared_gpu() {
    static GpuCell cell([] { return open_gpu(); });
    return cell.get();
}

void report_gpu_error(const Gpu& gpu, std::string_view text) {
    log_gpu_error(gpu.device ? gpu.device->errors : nullptr, text);
}

namespace {
std::string trimmed_log(std::string log) {
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' ' || log.back() == '\0'))
        log.pop_back();
    return log;
}
}  // namespace

bool check_shader_compiled(const Gpu& gpu, GLuint shader, std::string_view label) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(std::max<GLint>(len, 1)), '\0');
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    report_gpu_error(gpu, fmt::format("shader {} does not compile: {}", label, trimmed_log(std::move(log))));
    return false;
}

bool check_program_linked(const Gpu& gpu, GLuint program, std::string_view label) {
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<std::size_t>(std::max<GLint>(len, 1)), '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    report_gpu_error(gpu, fmt::format("program {} does not link: {}", label, trimmed_log(std::move(log))));
    return false;
}

bool check_framebuffer_complete(const Gpu& gpu, GLuint framebuffer, std::string_view label) {
    const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    report_gpu_error(gpu, fmt::format("framebuffer {} is incomplete (status 0x{:04x})", label,
                                      static_cast<unsigned>(status)));
    return false;
}

void GlObject::reset() {
    if (name_ == 0) return;
    const GLuint n = std::exchange(name_, 0);
    GpuScope scope(device_);
    switch (kind_) {
        case GlKind::Buffer: glDeleteBuffers(1, &n); break;
        case GlKind::Texture: glDeleteTextures(1, &n); break;
        case GlKind::Sampler: glDeleteSamplers(1, &n); break;
        case GlKind::Shader: glDeleteShader(n); break;
        case GlKind::Program: glDeleteProgram(n); break;
        case GlKind::Framebuffer: glDeleteFramebuffers(1, &n); break;
        case GlKind::VertexArray: glDeleteVertexArrays(1, &n); break;
    }
    device_.reset();
}

GlObject make_gl_object(const Gpu& gpu, GlKind kind, std::string_view label, GLenum target) {
    GLuint n = 0;
    GLenum id_kind = GL_BUFFER;
    switch (kind) {
        case GlKind::Buffer: glCreateBuffers(1, &n); id_kind = GL_BUFFER; break;
        case GlKind::Texture: glCreateTextures(target, 1, &n); id_kind = GL_TEXTURE; break;
        case GlKind::Sampler: glCreateSamplers(1, &n); id_kind = GL_SAMPLER; break;
        case GlKind::Shader: n = glCreateShader(target); id_kind = GL_SHADER; break;
        case GlKind::Program: n = glCreateProgram(); id_kind = GL_PROGRAM; break;
        case GlKind::Framebuffer: glCreateFramebuffers(1, &n); id_kind = GL_FRAMEBUFFER; break;
        case GlKind::VertexArray: glCreateVertexArrays(1, &n); id_kind = GL_VERTEX_ARRAY; break;
    }
    if (n != 0 && !label.empty())
        glObjectLabel(id_kind, n, static_cast<GLsizei>(label.size()), label.data());
    return GlObject(gpu.device, kind, n);
}

}  // namespace zemt::render
