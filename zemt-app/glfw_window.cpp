#include "zemt-app/glfw_window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/libraries.hpp"
#include "platform/process.hpp"
#include "platform/stdio.hpp"
#include "zemt-app/app_log.hpp"
#include "zemt-app/assets.hpp"
#include "zemt-app/frame.hpp"
#include "zemt-app/widgets.hpp"
#include "zemt-render/gl.hpp"
#include "zemt-render/gpu.hpp"

extern char** environ;

namespace zemt::app {

namespace {

// GLFW's last error text; GLFW reports errors through one callback.
std::mutex g_glfw_error_mu;
std::string g_glfw_error;

void remember_glfw_error(int, const char* text) {
    std::lock_guard lock(g_glfw_error_mu);
    g_glfw_error = text ? text : "";
}

std::string last_glfw_error(std::string_view fallback) {
    std::lock_guard lock(g_glfw_error_mu);
    return g_glfw_error.empty() ? std::string(fallback) : g_glfw_error;
}

GlfwWindow* owner(GLFWwindow* w) { return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(w)); }

// Whether a window at `at` of w × h has its top left corner's area (64
// points of it at least) in a monitor's work area: a place kept from a
// monitor that is gone is not taken.
bool on_a_monitor(const std::array<int, 2>& at, int w, int h) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    const int reach_x = std::min(w, 64), reach_y = std::min(h, 64);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, mw = 0, mh = 0;
        glfwGetMonitorWorkarea(monitors[i], &x, &y, &mw, &mh);
        if (at[0] >= x && at[1] >= y && at[0] + reach_x <= x + mw && at[1] + reach_y <= y + mh) return true;
    }
    return false;
}

}  // namespace

// What the GLFW callbacks gathered since the last frame.
struct GlfwWindow::Events {
    FrameInput pending;
    std::vector<Key> held;
    bool any = false;  // some input arrived
    std::uint64_t presses = 0;  // mouse button presses taken, for the items file
};

// The repaint handle's view of the window: gone once the window is.
struct GlfwWindow::Target {
    std::mutex mu;
    GlfwWindow* window = nullptr;
};

std::string window_failure_message(std::string_view error) {
    return fmt::format(
        "zemt could not open its window: {}\n\nIt needs a display and a graphics driver with OpenGL 4.5. "
        "Updating the graphics driver usually fixes this.",
        error);
}

platform::Result<std::unique_ptr<GlfwWindow>> GlfwWindow::open(const WindowOptions& options) {
    glfwSetErrorCallback(remember_glfw_error);
    {
        std::lock_guard lock(g_glfw_error_mu);
        g_glfw_error.clear();
    }
    if (!glfwInit()) return std::unexpected(platform::Error(last_glfw_error("the window system did not start")));
    std::unique_ptr<GlfwWindow> self(new GlfwWindow());
    self->options_ = options;
    self->events_ = std::make_unique<Events>();
    self->target_ = std::make_shared<Target>();
    self->target_->window = self.get();

    glfwDefaultWindowHints();
    // The context the renderer asks for: OpenGL 4.5 core, debug, robust access.
    for (const auto& [hint, value] : render::context_request().glfw_hints) glfwWindowHint(hint, value);
    glfwWindowHint(GLFW_MAXIMIZED, options.maximized ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "zemt");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "zemt");
    GLFWwindow* w = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!w) {
        const std::string text = last_glfw_error("the window could not be made");
        self.reset();
        return std::unexpected(platform::Error(text));
    }
    self->window_ = w;
    glfwSetWindowUserPointer(w, self.get());
    if (options.position && !options.maximized && on_a_monitor(*options.position, options.width, options.height))
        glfwSetWindowPos(w, (*options.position)[0], (*options.position)[1]);
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(w, &sx, &sy);
    glfwSetWindowSizeLimits(w, static_cast<int>(options.min_width * sx), static_cast<int>(options.min_height * sy),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    assets::Rgba icon = assets::decode_png_rgba(assets::icon_png());
    if (icon.width != 0) {
        GLFWimage image{static_cast<int>(icon.width), static_cast<int>(icon.height), icon.pixels.data()};
        glfwSetWindowIcon(w, 1, &image);
    }
    glfwMakeContextCurrent(w);
    if (options.swap_interval) glfwSwapInterval(*options.swap_interval);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ui::load_theme();
    ImGui_ImplGlfw_InitForOpenGL(w, false);
    ImGui_ImplOpenGL3_Init("#version 410 core");

    // Our own callbacks: keys are queued for the shortcut pass, the rest is
    // handed to ImGui's back end as it comes.
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
        Events& e = *owner(win)->events_;
        e.any = true;
        if (key < 0) return;
        const Key k = static_cast<Key>(key);
        if (action == GLFW_RELEASE)
            std::erase(e.held, k);
        else if (std::find(e.held.begin(), e.held.end(), k) == e.held.end())
            e.held.push_back(k);
        e.pending.keys.push_back(KeyEvent{k, action != GLFW_RELEASE, action == GLFW_REPEAT, mods});
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
        owner(win)->events_->any = true;
        ImGui_ImplGlfw_CharCallback(win, c);
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        owner(win)->events_->any = true;
        if (action == GLFW_PRESS) {
            ++owner(win)->events_->presses;
            owner(win)->events_->pending.mouse_pressed = true;
        }
        ImGui_ImplGlfw_MouseButtonCallback(win, button, action, mods);
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double x, double y) {
        Events& e = *owner(win)->events_;
        e.any = true;
        e.pending.wheel_x += static_cast<float>(x);
        e.pending.wheel_y += static_cast<float>(y);
        ImGui_ImplGlfw_ScrollCallback(win, x, y);
    });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { owner(win)->events_->any = true; });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
        owner(win)->events_->any = true;
        ImGui_ImplGlfw_CursorEnterCallback(win, entered);
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        Events& e = *owner(win)->events_;
        e.any = true;
        e.pending.focused = focused != 0;
        if (!focused) e.held.clear();
        ImGui_ImplGlfw_WindowFocusCallback(win, focused);
    });
    glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
        Events& e = *owner(win)->events_;
        e.any = true;
        for (int i = 0; i < count; ++i)
            if (paths[i]) e.pending.dropped.emplace_back(paths[i]);
    });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { owner(win)->events_->any = true; });
    // A move draws a frame too: the frame's logic keeps the window's place.
    glfwSetWindowPosCallback(w, [](GLFWwindow* win, int, int) { owner(win)->events_->any = true; });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { owner(win)->events_->any = true; });
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) { owner(win)->events_->any = true; });
    glfwSetMonitorCallback(ImGui_ImplGlfw_MonitorCallback);
    self->events_->pending.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) != 0;
    return self;
}

GlfwWindow::~GlfwWindow() {
    // Closing the display unloads the GL driver it loaded; the driver's
    // allocations then lose the globals that held them and would be taken
    // for leaks by LeakSanitizer at exit. The process ends soon after anyway.
    platform::keep_loaded_libraries();
    if (target_) {
        std::lock_guard lock(target_->mu);
        target_->window = nullptr;
    }
    if (window_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        glfwDestroyWindow(window_);
    }
    glfwTerminate();
}

RepaintHandle GlfwWindow::repaint_handle() {
    return RepaintHandle([target = target_] {
        std::lock_guard lock(target->mu);
        if (target->window) target->window->request_repaint_after(std::chrono::nanoseconds(0));
    });
}

void GlfwWindow::request_repaint_after(std::chrono::nanoseconds delay) {
    const std::int64_t at = platform::monotonic_ns() + std::max<std::int64_t>(delay.count(), 0);
    {
        std::lock_guard lock(repaint_mu_);
        if (repaint_at_ && *repaint_at_ <= at) return;
        repaint_at_ = at;
    }
    // Wakes the event wait so it sleeps to the new deadline.
    glfwPostEmptyEvent();
}

bool GlfwWindow::repaint_pending() {
    std::lock_guard lock(repaint_mu_);
    return repaint_at_.has_value();
}

bool GlfwWindow::take_due_repaint() {
    std::lock_guard lock(repaint_mu_);
    if (!repaint_at_ || *repaint_at_ > platform::monotonic_ns()) return false;
    repaint_at_.reset();
    return true;
}

void GlfwWindow::wait_for_work() {
    std::optional<std::int64_t> at;
    {
        std::lock_guard lock(repaint_mu_);
        at = repaint_at_;
    }
    if (!at) {
        glfwWaitEvents();
        return;
    }
    const std::int64_t left = *at - platform::monotonic_ns();
    if (left > 0) glfwWaitEventsTimeout(static_cast<double>(left) / 1e9);
    else glfwPollEvents();
}

bool GlfwWindow::key_held(Key key) const {
    return std::find(events_->held.begin(), events_->held.end(), key) != events_->held.end();
}

void GlfwWindow::close() {
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
    glfwPostEmptyEvent();
}

void GlfwWindow::cancel_close() { glfwSetWindowShouldClose(window_, GLFW_FALSE); }

void GlfwWindow::set_full_screen(bool on) {
    if (on == full_screen()) return;
    if (on) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!mode) return;
        glfwGetWindowPos(window_, &restore_x_, &restore_y_);
        glfwGetWindowSize(window_, &restore_w_, &restore_h_);
        glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
        glfwSetWindowMonitor(window_, nullptr, restore_x_, restore_y_, restore_w_, restore_h_, GLFW_DONT_CARE);
    }
}

bool GlfwWindow::full_screen() const { return glfwGetWindowMonitor(window_) != nullptr; }

void GlfwWindow::set_clipboard(std::string_view text) { glfwSetClipboardString(window_, std::string(text).c_str()); }

const char* GlfwWindow::layout_key_name(Key key) const { return glfwGetKeyName(static_cast<int>(key), 0); }

std::int64_t GlfwWindow::now_ns() const { return platform::monotonic_ns(); }

std::optional<Toolkit::Place> GlfwWindow::window_place() const {
    if (full_screen()) return std::nullopt;
    Place p;
    p.maximized = glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0;
    if (!p.maximized) {
        std::array<int, 4> r{};
        glfwGetWindowPos(window_, &r[0], &r[1]);
        glfwGetWindowSize(window_, &r[2], &r[3]);
        p.restored = r;
    }
    return p;
}

float GlfwWindow::width() const { return ImGui::GetIO().DisplaySize.x; }
float GlfwWindow::height() const { return ImGui::GetIO().DisplaySize.y; }

// The key events left after the shortcut pass, handed to ImGui's back end as
// key state. A release of a key pressed in this same batch waits for the
// next frame (with the events after it), so ImGui sees the press.
void GlfwWindow::apply_keys_to_imgui() {
    deferred_keys_ = feed_key_events(input_.keys, input_.mouse_pressed, [&](const KeyEvent& e) {
        ImGui_ImplGlfw_KeyCallback(window_, static_cast<int>(e.key), 0,
                                   e.pressed ? (e.repeat ? GLFW_REPEAT : GLFW_PRESS) : GLFW_RELEASE, e.mods);
    });
    if (!deferred_keys_.empty()) request_repaint_after(std::chrono::nanoseconds(0));
}

void GlfwWindow::frame(App* app) {
    // The frame's input: what the callbacks gathered, after the keys an
    // earlier frame left over.
    input_ = std::move(events_->pending);
    events_->pending = FrameInput{};
    events_->pending.focused = input_.focused;
    if (!deferred_keys_.empty()) {
        input_.keys.insert(input_.keys.begin(), deferred_keys_.begin(), deferred_keys_.end());
        deferred_keys_.clear();
    }
    events_->any = false;
    input_.close_requested = glfwWindowShouldClose(window_) != 0;

    // ImGui's display size first: the App lays out in it.
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    if (app) {
        logic_step(*app, *this);
        shortcut_pass(*app, *this);
    }
    apply_keys_to_imgui();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ui::begin_frame(this);
    if (app) layout_step(*app, *this);
    ImGui::Render();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    glViewport(0, 0, fw, fh);
    const ImVec4 c = clear_colour();
    glClearColor(c.x, c.y, c.z, c.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    ++frames_;
    closing_ = input_.close_requested && glfwWindowShouldClose(window_) != 0;
    if (!options_.items_file.empty()) write_items();
}

// The items file: "frame N presses K", then one line per item; written
// beside and renamed, so a reader never sees half a frame. K counts the
// mouse button presses taken so far. The line ends in " idle" when the same
// frame is written again because the loop has nothing left to draw (no
// input waiting, no repaint due or pending): what it lists is what the
// screen keeps showing until the next input or repaint, however slow the
// frames were, and every press counted has been drawn.
void GlfwWindow::write_items(bool idle) {
    const std::string text = fmt::format("frame {} presses {}{}\n", frames_, events_->presses, idle ? " idle" : "") +
                             ui::items_text(ui::frame_items());
    const std::string partial = options_.items_file + ".partial";
    {
        std::ofstream f(partial, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f) return;
    }
    (void)::rename(partial.c_str(), options_.items_file.c_str());
}

bool GlfwWindow::mouse_edge_seen() {
    const ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseClicked); ++i)
        if (io.MouseClicked[i] || io.MouseReleased[i]) return true;
    return false;
}

void GlfwWindow::run(App& app) {
    int frames_left = 2;  // the first frame, and one for ImGui to settle
    bool idle_written = false;
    for (;;) {
        if (frames_left == 0) {
            // Input that came in while the last frames were drawn is taken
            // before the window waits, and before it says it is idle.
            glfwPollEvents();
            if (!events_->any && !glfwWindowShouldClose(window_)) {
                if (!idle_written && !options_.items_file.empty() && !repaint_pending()) {
                    write_items(true);
                    idle_written = true;
                }
                wait_for_work();
            }
        } else {
            glfwPollEvents();
        }
        if (events_->any) frames_left = std::max(frames_left, 2);
        if (take_due_repaint()) frames_left = std::max(frames_left, 1);
        if (glfwWindowShouldClose(window_)) frames_left = std::max(frames_left, 1);
        if (frames_left == 0) continue;
        frame(&app);
        idle_written = false;
        --frames_left;
        if (closing_) return;
        // A press and its release taken in one batch reach ImGui over two
        // frames (down, then up), and what the click changes is drawn only
        // in the frame after the release: a frame that saw a button go down
        // or up is followed by one more.
        if (mouse_edge_seen()) frames_left = std::max(frames_left, 1);
    }
}

namespace {

// The error box: zenity with the text as it is; waits until it is dismissed.
// A box that cannot be shown is let be.
void show_error_box(const std::string& message) {
    const auto zenity = platform::find_on_path("zenity");
    if (!zenity) return;
    std::vector<std::string> args{"zenity", "--error", "--title=zemt", "--no-markup", "--text=" + message};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, zenity->c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int run_window_process(AppHooks hooks) {
    set_up_app_log();
    WindowOptions options;
    if (const char* items = std::getenv("ZEMT_UI_ITEMS")) options.items_file = items;
    // Where the window was left, from the settings (the App reads them again).
    if (const UiPrefs ui = load_settings().ui; ui.window_width != 0 && ui.window_height != 0) {
        options.maximized = ui.window_maximized;
        options.width = static_cast<int>(std::min<std::uint32_t>(ui.window_width, 1 << 15));
        options.height = static_cast<int>(std::min<std::uint32_t>(ui.window_height, 1 << 15));
        options.position = std::array<int, 2>{ui.window_x, ui.window_y};
    }
    auto window = GlfwWindow::open(options);
    if (!window) {
        const std::string message = window_failure_message(window.error().to_string());
        log_line(message);
        platform::write_stderr_line(message);
        show_error_box(message);
        return 1;
    }
    CreationContext context;
    context.toolkit = window->get();
    context.gl_context = true;  // open() left the window's context current
    auto app = create_app(context, std::move(hooks));
    (*window)->run(*app);
    app.reset();
    window->reset();
    return 0;
}

}  // namespace zemt::app
