#include "zemt-app/tests/xvfb_driver.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "zemt-app/tests/test_program.hpp"
#include "zemt-app/tests/test_files.hpp"

namespace fs = std::filesystem;
using zemt::app::testfiles::slurp;

namespace zemt::app::testx {

namespace {

std::string read_all(platform::Pipe& pipe) {
    std::string out;
    std::byte buf[8192];
    for (;;) {
        auto n = pipe.read(buf);
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), *n);
    }
    return out;
}

// The environment every X tool gets: the display, and no session bus.
std::vector<std::pair<std::string, std::string>> x_env(const std::string& display) {
    return {{"DISPLAY", display}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"NO_AT_BRIDGE", "1"}};
}

}  // namespace

namespace {
std::optional<platform::Child> spawn_x_tool(const std::string& display, const std::vector<std::string>& argv,
                                            bool pipe_stderr) {
    if (argv.empty()) return std::nullopt;
    const fs::path program =
        argv[0].find('/') != std::string::npos ? fs::path(argv[0]) : platform::find_on_path(argv[0]).value_or("");
    if (program.empty()) return std::nullopt;
    platform::SpawnOptions o;
    o.args.assign(argv.begin() + 1, argv.end());
    o.env = x_env(display);
    o.pipe_stdout = true;
    o.pipe_stderr = pipe_stderr;
    auto child = platform::spawn(program, o);
    if (!child) return std::nullopt;
    return std::move(*child);
}
}  // namespace

std::optional<platform::Child> start_x_tool(const std::string& display, const std::vector<std::string>& argv) {
    return spawn_x_tool(display, argv, true);
}

Ran run_x_tool(const std::string& display, const std::vector<std::string>& argv) {
    Ran r;
    auto child = spawn_x_tool(display, argv, false);
    if (!child) return r;
    if (auto out = child->take_stdout()) r.out = read_all(*out);
    auto code = child->wait();
    r.code = code ? *code : -1;
    return r;
}

namespace {
// The process id an X server's lock file holds, or -1.
int lock_pid(const fs::path& lock) {
    std::ifstream in(lock);
    int pid = -1;
    if (!(in >> pid)) return -1;
    return pid;
}
// A lock left by a server that is gone: its process id names no process.
// The server was killed without its clean-up (as ours are), so its lock and
// socket stay behind and would take the number for good.
bool stale_lock(const fs::path& lock) {
    const int pid = lock_pid(lock);
    std::error_code ec;
    return pid > 0 && !fs::exists(fmt::format("/proc/{}", pid), ec);
}
}  // namespace

std::string missing_x_tools() {
    // The server and every program the driver runs: the X tools of every
    // window test, and xclip for those that read the clipboard.
    static constexpr std::pair<const char*, const char*> kTools[] = {
        {"Xvfb", "xvfb"},       {"xdpyinfo", "x11-utils"}, {"xprop", "x11-utils"}, {"xwininfo", "x11-utils"},
        {"xdotool", "xdotool"}, {"xwd", "x11-apps"},       {"xclip", "xclip"},
    };
    std::string missing;
    for (const auto& [program, package] : kTools) {
        if (platform::find_on_path(program)) continue;
        if (!missing.empty()) missing += ", ";
        missing += fmt::format("{} (package {})", program, package);
    }
    return missing;
}

std::expected<Xvfb, std::string> Xvfb::start() {
    if (const std::string missing = missing_x_tools(); !missing.empty())
        return std::unexpected(fmt::format("not installed: {}; the window tests need them", missing));
    const auto server = platform::find_on_path("Xvfb");
    if (!server) return std::unexpected(std::string("Xvfb is not installed (package xvfb): the window tests need it"));
    for (int n = 91 + static_cast<int>(::getpid() % 40); n < 400; ++n) {
        const fs::path socket = fmt::format("/tmp/.X11-unix/X{}", n);
        const fs::path lock = fmt::format("/tmp/.X{}-lock", n);
        std::error_code ec;
        if (fs::exists(lock, ec) && stale_lock(lock)) {
            fs::remove(socket, ec);
            fs::remove(lock, ec);
        }
        if (fs::exists(socket, ec) || fs::exists(lock, ec)) continue;
        platform::SpawnOptions o;
        o.args = {fmt::format(":{}", n), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
        o.pipe_stderr = true;  // its chatter is not read; it writes little
        // The test's thread outlives the server: should the test be killed
        // outright (ctest's time-out), the server gets SIGTERM, removes its
        // lock and socket and ends, and the programs it served go with it.
        o.parent_death_signal = SIGTERM;
        auto child = platform::spawn(*server, o);
        if (!child) return std::unexpected(fmt::format("Xvfb did not start: {}", child.error().to_string()));
        Xvfb x;
        x.display_ = fmt::format(":{}", n);
        x.server_ = std::move(*child);
        bool ready = false, died = false;
        for (int i = 0; i < 500 && !ready && !died; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto ended = x.server_.try_wait();
            died = !ended || ended->has_value();
            // The number is ours only when the lock names our server: a server
            // started on it at the same moment by another test may answer first.
            ready = !died && fs::exists(socket, ec) && lock_pid(lock) == x.server_.pid() &&
                    run_x_tool(x.display_, {"xdpyinfo"}).code == 0;
        }
        if (ready) return x;
        // Another server took the number at the same time: try the next one.
    }
    return std::unexpected(std::string("no free X display number for Xvfb"));
}

Xvfb::~Xvfb() {
    if (server_.pid() > 0) {
        const int pid = server_.pid();
        // SIGTERM: the server removes its own lock and socket as it ends.
        // One that has not ended after a while is killed.
        ::kill(pid, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            auto r = server_.try_wait();
            ended = !r || r->has_value();
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            (void)server_.kill();
            (void)server_.wait();
        }
        // A killed server leaves its lock and socket: remove them while the
        // lock still names it, so the number is free for the next test.
        const fs::path lock = fmt::format("/tmp/.X{}-lock", display_.substr(1));
        std::error_code ec;
        if (!display_.empty() && lock_pid(lock) == pid) {
            fs::remove(fmt::format("/tmp/.X11-unix/X{}", display_.substr(1)), ec);
            fs::remove(lock, ec);
        }
    }
}

const UiItem* Items::find(std::string_view kind, std::string_view label) const {
    for (const UiItem& it : items)
        if ((kind.empty() || it.kind == kind) && it.label == label) return &it;
    return nullptr;
}

const UiItem* Items::find_if(std::string_view kind, const std::function<bool(const UiItem&)>& pred) const {
    for (const UiItem& it : items)
        if ((kind.empty() || it.kind == kind) && pred(it)) return &it;
    return nullptr;
}

std::string item_list(const std::optional<Items>& f) {
    std::string out;
    if (!f) return out;
    for (const UiItem& it : f->items)
        out += fmt::format("\n{} {} {:.0f},{:.0f} {:.0f}x{:.0f}{}", it.kind, it.label, it.x, it.y, it.w, it.h,
                           it.enabled ? "" : " (greyed)");
    return out;
}

std::optional<Items> parse_items(std::string_view text) {
    Items out;
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || !line.starts_with("frame ")) return std::nullopt;
    out.frame = std::stoull(line.substr(6));
    out.idle = line.ends_with(" idle");
    if (const auto at = line.find(" presses "); at != std::string::npos) out.presses = std::stoull(line.substr(at + 9));
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t start = 0;
        for (int i = 0; i < 7; ++i) {
            const auto tab = line.find('\t', start);
            if (tab == std::string::npos) return std::nullopt;
            f.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        UiItem it;
        it.kind = f[0];
        it.x = std::stof(f[1]), it.y = std::stof(f[2]), it.w = std::stof(f[3]), it.h = std::stof(f[4]);
        it.hovered = f[5] == "1";
        it.enabled = f[6] == "1";
        const std::string raw = line.substr(start);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                const char c = raw[++i];
                it.label += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                it.label += raw[i];
            }
        }
        out.items.push_back(std::move(it));
    }
    return out;
}

std::optional<Screenshot> parse_xwd(std::string_view b) {
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > b.size()) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    if (b.size() < 100) return std::nullopt;
    const std::uint32_t header = u32(0), version = u32(4), format = u32(8), width = u32(16), height = u32(20),
                        byte_order = u32(28), bpp = u32(44), stride = u32(48), ncolors = u32(76);
    if (version != 7 || format != 2 || bpp != 32 || width == 0 || height == 0 || width > 10000 || height > 10000)
        return std::nullopt;
    const std::uint64_t start = std::uint64_t(header) + std::uint64_t(ncolors) * 12;
    if (start + std::uint64_t(stride) * height > b.size() || stride < width * 4) return std::nullopt;
    Screenshot s;
    s.width = static_cast<int>(width), s.height = static_cast<int>(height);
    s.rgb.resize(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(b.data() + start + std::uint64_t(y) * stride + x * 4);
            const std::uint32_t v = byte_order == 0 ? (p[0] | (p[1] << 8) | (p[2] << 16))
                                                    : (p[3] | (p[2] << 8) | (p[1] << 16));
            s.rgb[std::size_t(y) * width + x] = v & 0xFFFFFF;
        }
    return s;
}

fs::path zemt_program() { return zemt::app::testing::tested_zemt_program(); }
fs::path x_close_program() { return ZEMT_X_CLOSE; }

namespace {
// The stderr text of running windows, read on a thread of its own so that
// the window never blocks on a full pipe.
struct StderrReader {
    std::mutex mu;
    std::string text;
    std::thread thread;
};
std::mutex g_readers_mu;
std::vector<std::pair<int, std::shared_ptr<StderrReader>>> g_readers;
}  // namespace

ZemtWindow::ZemtWindow(const Xvfb& x, const fs::path& home, std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env)
    : display_(x.display()) {
    fs::create_directories(home);
    items_file_ = home.parent_path() / fmt::format("items-{}-{}.txt", ::getpid(), home.filename().string());
    std::error_code ec;
    fs::remove(items_file_, ec);
    platform::SpawnOptions o;
    o.args = std::move(args);
    o.env = x_env(display_);
    o.env.emplace_back("HOME", home.string());
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"})
        o.env.emplace_back(v, "");
    o.env.emplace_back("ZEMT_UI_ITEMS", items_file_.string());
    for (auto& e : env) {
        std::erase_if(o.env, [&](const auto& have) { return have.first == e.first; });
        o.env.push_back(std::move(e));
    }
    o.pipe_stderr = true;
    o.pipe_stdin = true;
    auto child = platform::spawn(zemt_program(), o);
    if (!child) return;
    child_ = std::move(*child);
    pid_ = child_.pid();
    auto reader = std::make_shared<StderrReader>();
    if (auto err = child_.take_stderr())
        reader->thread = std::thread([reader, pipe = std::move(*err)]() mutable {
            std::string all = read_all(pipe);
            std::lock_guard lock(reader->mu);
            reader->text = std::move(all);
        });
    std::lock_guard lock(g_readers_mu);
    g_readers.emplace_back(child_.pid(), reader);
}

ZemtWindow::~ZemtWindow() {
    if (pid_ > 0 && !exit_) {
        (void)child_.kill();
        (void)child_.wait();
    }
    std::shared_ptr<StderrReader> reader;
    {
        std::lock_guard lock(g_readers_mu);
        for (auto it = g_readers.begin(); it != g_readers.end(); ++it)
            if (it->first == pid_) {
                reader = it->second;
                g_readers.erase(it);
                break;
            }
    }
    if (reader && reader->thread.joinable()) reader->thread.join();
    std::error_code ec;
    fs::remove(items_file_, ec);
}

std::optional<Items> ZemtWindow::items() const {
    std::error_code ec;
    if (!fs::exists(items_file_, ec)) return std::nullopt;
    return parse_items(slurp(items_file_));
}

std::optional<Items> ZemtWindow::wait_for(const std::function<bool(const Items&)>& pred,
                                          std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<Items> last;
    for (;;) {
        if (auto now = items()) {
            last = std::move(now);
            if (pred(*last)) return last;
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::optional<Items> ZemtWindow::wait_idle(const std::function<bool(const Items&)>& pred,
                                           std::chrono::milliseconds limit) {
    return wait_for([&](const Items& i) { return i.idle && i.presses >= clicks_sent_ && pred(i); }, limit);
}

std::optional<Items> ZemtWindow::settled(std::chrono::milliseconds limit) {
    if (auto f = wait_idle([](const Items&) { return true; }, limit)) return f;
    return items();
}

std::string ZemtWindow::window_id() {
    for (int i = 0; i < 400 && window_.empty(); ++i) {
        const Ran r = run_x_tool(display_, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)});
        std::istringstream in(r.out);
        std::getline(in, window_);
        if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return window_;
}

void ZemtWindow::click_at(float x, float y) {
    const std::string w = window_id();
    run_x_tool(display_, {"xdotool", "mousemove", "--window", w, fmt::format("{:.0f}", x), fmt::format("{:.0f}", y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run_x_tool(display_, {"xdotool", "click", "1"});
    ++clicks_sent_;
}

void ZemtWindow::key(const std::string& keys) {
    const std::string w = window_id();
    run_x_tool(display_, {"xdotool", "windowfocus", "--sync", w});
    run_x_tool(display_, {"xdotool", "key", keys});
}

std::optional<Items> ZemtWindow::key_until(const std::string& keys, const std::function<bool(const Items&)>& pred,
                                           std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds kRound = std::chrono::seconds(5);
    const auto end = clock::now() + limit;
    const auto left = [&] {
        return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()),
                          std::chrono::milliseconds(0), kRound);
    };
    for (;;) {
        if (auto f = items(); f && pred(*f)) return f;
        if (clock::now() >= end) return std::nullopt;
        // A window that has drawn what it had and waits for input takes keys;
        // one that never goes idle gets them after the round all the same.
        (void)wait_idle([](const Items&) { return true; }, left());
        key(keys);
        if (auto f = wait_for(pred, left())) return f;
    }
}

void ZemtWindow::type(const std::string& text) {
    const std::string w = window_id();
    run_x_tool(display_, {"xdotool", "windowfocus", "--sync", w});
    run_x_tool(display_, {"xdotool", "type", "--delay", "20", "--", text});
}

Screenshot ZemtWindow::screenshot() {
    const Ran r = run_x_tool(display_, {"xwd", "-silent", "-id", window_id()});
    return parse_xwd(r.out).value_or(Screenshot{});
}

// xclip waits for the selection's owner to answer; a window busy with a long
// frame would hold the test for good, so the read gives up after 20 s (empty).
std::string ZemtWindow::clipboard() {
    return run_x_tool(display_, {"timeout", "20", "xclip", "-selection", "clipboard", "-o"}).out;
}

void ZemtWindow::close() { run_x_tool(display_, {x_close_program().string(), window_id()}); }

std::optional<int> ZemtWindow::wait_exit(std::chrono::milliseconds limit) {
    if (exit_) return exit_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto r = child_.try_wait();
        if (!r) return std::nullopt;
        if (r->has_value()) {
            exit_ = **r;
            return exit_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string ZemtWindow::stderr_text() {
    std::shared_ptr<StderrReader> reader;
    {
        std::lock_guard lock(g_readers_mu);
        for (auto& [pid, r] : g_readers)
            if (pid == pid_) reader = r;
    }
    if (!reader) return {};
    if (exit_ && reader->thread.joinable()) reader->thread.join();
    std::lock_guard lock(reader->mu);
    return reader->text;
}

}  // namespace zemt::app::testx
