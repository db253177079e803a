#include "zemt-bake/stills/shots_external.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt/file.hpp"
#include "zemt/resolve.hpp"

#ifndef ZEMT_BAKE_SOURCE_DIR
#define ZEMT_BAKE_SOURCE_DIR ""
#endif

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;

namespace {

constexpr std::string_view kScript = "web/tools/render-shots.ts";
constexpr std::string_view kNoScript =
    "no web/tools/render-shots.ts near the working directory, the binary or the source; set ZEMT_SHOTS_RENDERER "
    "to the script, ZEMT_WEB_DIR to the web tree, or ZEMT_SHOTS_CMD to the whole command";

// A variable's value; one that is unset or not UTF-8 is none.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !platform::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The path and then each of its ancestors up to the root, each joined with
// the script's place.
std::optional<fs::path> script_up_from(fs::path dir) {
    while (true) {
        fs::path candidate = dir / kScript;
        if (is_file(candidate)) return candidate;
        fs::path parent = dir.parent_path();
        if (parent == dir || parent.empty()) return std::nullopt;
        dir = std::move(parent);
    }
}

std::optional<fs::path> find_script() {
    if (auto web = env_text("ZEMT_WEB_DIR")) {
        fs::path candidate = fs::path(*web) / "tools/render-shots.ts";
        if (is_file(candidate)) return candidate;
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec && !cwd.empty())
        if (auto found = script_up_from(cwd)) return found;
    if (auto exe = platform::current_executable())
        if (auto found = script_up_from(*exe)) return found;
    const fs::path source = ZEMT_BAKE_SOURCE_DIR;
    if (!source.empty()) {
        fs::path candidate = source / "../.." / kScript;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// "exit code: 3", or "signal: 9" for a child a signal ended.
std::string exit_status_text(int code) {
    if (code < 0) return fmt::format("signal: {}", -static_cast<std::int64_t>(code));
    return fmt::format("exit code: {}", code);
}

// The system's text of an error under a line of ours.
Error under(const Error& e, std::string line) {
    Error out(e.message());
    out.context(std::move(line));
    return out;
}

// Removes the output folder with what it holds when dropped (errors ignored).
struct FolderGuard {
    fs::path dir;
    ~FolderGuard() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The deadline `timeout` after `start_ns`, saturating where the clock cannot
// add it.
std::int64_t deadline_after(std::int64_t start_ns, std::chrono::seconds timeout) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t secs = timeout.count() < 0 ? 0 : static_cast<std::int64_t>(timeout.count());
    if (secs > (kMax - start_ns) / 1'000'000'000) return kMax;
    return start_ns + secs * 1'000'000'000;
}

Result<RenderedFrame> read_frame(const fs::path& dir, ShotPreset preset, ShotSize size) {
    const fs::path path = dir / fmt::format("{}.rgba", shot_preset_name(preset));
    const std::string line = fmt::format("read {}", path.string());
    auto file = platform::File::open_regular(path);
    if (!file) return std::unexpected(under(file.error(), line));
    auto bytes = file->size();
    if (!bytes) return std::unexpected(under(bytes.error(), line));
    const std::uint64_t need = std::uint64_t{size.width} * size.height * 4;
    // The size is compared before anything is read: a frame of any other size
    // is never allocated.
    if (*bytes != need)
        return platform::failf("{} is {} bytes where {}x{} needs {}", path.string(), *bytes, size.width, size.height,
                               need);
    RenderedFrame frame{preset, std::vector<std::uint8_t>(static_cast<std::size_t>(need))};
    auto read = file->read_exact_at(0, std::as_writable_bytes(std::span(frame.pixels)));
    if (!read) return std::unexpected(under(read.error(), line));
    return frame;
}

// The stores passed to the renderer: every store at hand, when the level
// names images it does not carry; none when anything of that fails.
std::vector<fs::path> stores_for(const fs::path& level_path) {
    auto level = LevelFile::open(level_path);
    if (!level) return {};
    auto needed = blobs_needed(*level);
    if (!needed) return {};
    auto missing = blobs_not_at_hand(*level, *needed);
    if (!missing || missing->empty()) return {};
    return stores_at_hand(level_path, {});
}

}  // namespace

std::vector<std::string> renderer_output_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (!platform::is_valid_utf8(text)) return lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode_space(line);
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

void OutputTail::append(std::string_view piece) {
    buf_.append(piece);
    // The front goes once the text holds twice what is kept, which keeps the
    // work linear in the text's length.
    if (buf_.size() > 2 * keep_) {
        buf_.erase(0, buf_.size() - keep_);
        cut_ = true;
    }
}

std::string OutputTail::text() const {
    std::string_view t = buf_;
    if (t.size() > keep_ || cut_) {
        t.remove_prefix(t.size() - keep_);
        while (!t.empty() && (static_cast<unsigned char>(t.front()) & 0xC0) == 0x80) t.remove_prefix(1);
    }
    return std::string(t);
}

std::optional<std::string> take_last_string(std::vector<std::string> lines) {
    if (lines.empty()) return std::nullopt;
    return std::move(lines.back());
}

Result<ShotsCommand> find_shots_command() {
    if (auto cmd = env_text("ZEMT_SHOTS_CMD")) {
        std::vector<std::string_view> words = split_unicode_space(*cmd);
        if (words.empty()) return platform::fail("ZEMT_SHOTS_CMD is empty");
        ShotsCommand out{std::string(words.front()), {}};
        for (std::size_t i = 1; i < words.size(); ++i) out.args.emplace_back(words[i]);
        return out;
    }
    std::optional<fs::path> script;
    if (auto named = env_text("ZEMT_SHOTS_RENDERER")) {
        if (!is_file(*named)) return platform::fail(std::string(kNoScript));
        script = fs::path(*named);
    } else {
        script = find_script();
    }
    if (!script) return platform::fail(std::string(kNoScript));
    return ShotsCommand{"deno", {"run", "--quiet", "--allow-read", "--allow-write", "--allow-env", script->string()}};
}

Result<StillsResult> render_stills(const fs::path& level_path, const Level& level, const Pose& pose,
                                   const ShotOptions& shots) {
    if (shots.presets.empty()) return StillsResult{};
    ZEMT_TRY(ShotsCommand command, find_shots_command());

    // A fresh folder of our own per run: no other user can make it first, and
    // no earlier run's frames are read as this one's.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    const std::string prefix = fmt::format("zemt-shots-{}-", platform::process_id());
    if (ec) {
        Error e(ec.message());
        return std::unexpected(std::move(e.context(fmt::format("make {}XXXXXX", prefix))));
    }
    ZEMT_TRY(fs::path dir, platform::make_private_dir(temp, prefix));
    FolderGuard guard{dir};

    std::string sizes;
    std::vector<std::pair<ShotPreset, ShotSize>> wanted;
    for (ShotPreset p : shots.presets) {
        const auto size = shot_preset_size(p);
        if (!size) continue;
        if (!sizes.empty()) sizes += ',';
        sizes += fmt::format("{}:{}x{}", shot_preset_name(p), size->width, size->height);
        wanted.emplace_back(p, *size);
    }

    platform::SpawnOptions spawn;
    spawn.args = command.args;
    spawn.args.push_back("--level");
    spawn.args.push_back(level_path.string());
    for (const fs::path& store : stores_for(level_path)) {
        spawn.args.push_back("--vusk");
        spawn.args.push_back(store.string());
    }
    spawn.args.push_back("--out");
    spawn.args.push_back(dir.string());
    spawn.args.push_back("--sizes");
    spawn.args.push_back(sizes);
    spawn.args.push_back("--pose");
    spawn.args.push_back(fmt::format("{},{},{},{},{},{},{}", plain_float(pose.pos[0]), plain_float(pose.pos[1]),
                                     plain_float(pose.pos[2]), plain_float(pose.yaw), plain_float(pose.pitch),
                                     plain_float(pose.roll), plain_float(pose.fov_x)));
    spawn.pipe_stderr = true;

    const std::string run_line = fmt::format("run {}", command.program);
    fs::path program = command.program;
    if (command.program.find('/') == std::string::npos) {
        auto found = platform::find_on_path(command.program);
        if (!found) return std::unexpected(under(Error(std::strerror(ENOENT)), run_line));
        program = *found;
    }
    auto started = platform::spawn(program, spawn);
    if (!started) return std::unexpected(under(started.error(), run_line));
    platform::Child child = std::move(*started);
    const std::int64_t deadline = deadline_after(platform::monotonic_ns(), shots.timeout);

    // The reader owns the pipe: after a time-out it is left to end when the
    // pipe closes.
    std::promise<std::vector<std::string>> lines_promise;
    std::future<std::vector<std::string>> lines_future = lines_promise.get_future();
    std::thread reader(
        [pipe = child.take_stderr(), promise = std::move(lines_promise)]() mutable {
            // Read to the end, so that a renderer that writes a lot is never
            // held up, keeping only the end of it.
            OutputTail tail;
            if (pipe) {
                std::byte buf[4096];
                while (true) {
                    auto got = pipe->read(buf);
                    if (!got || *got == 0) break;  // a read error keeps what was read
                    tail.append(std::string_view(reinterpret_cast<const char*>(buf), *got));
                }
            }
            promise.set_value(renderer_output_lines(tail.text()));
        });

    // Standard error closes as the child ends: the wait wakes then instead of
    // at the end of its step, and polls closely for a while after.
    constexpr auto kStep = std::chrono::milliseconds(50);
    std::optional<std::int64_t> closed_at;
    int code = 0;
    while (true) {
        auto state = child.try_wait();
        if (!state) {
            (void)child.kill();
            (void)child.wait();
            reader.detach();
            return std::unexpected(std::move(state).error());
        }
        if (*state) {
            code = **state;
            break;
        }
        if (platform::monotonic_ns() >= deadline) {
            (void)child.kill();
            (void)child.wait();
            reader.detach();
            return platform::failf("the renderer took longer than {}s", shots.timeout.count());
        }
        if (!closed_at) {
            if (lines_future.wait_for(kStep) == std::future_status::ready) closed_at = platform::monotonic_ns();
        } else {
            const bool just_closed = platform::monotonic_ns() - *closed_at < 50'000'000;
            std::this_thread::sleep_for(just_closed ? std::chrono::milliseconds(1) : kStep);
        }
    }
    reader.join();
    std::optional<std::string> last = take_last_string(lines_future.get());

    if (code != 0) {
        if (last)
            return platform::failf("{} exited with {}: {}", command.program, exit_status_text(code), *last);
        return platform::failf("{} exited with {}", command.program, exit_status_text(code));
    }

    std::vector<RenderedFrame> frames;
    frames.reserve(wanted.size());
    for (const auto& [preset, size] : wanted) {
        ZEMT_TRY(RenderedFrame frame, read_frame(dir, preset, size));
        frames.push_back(std::move(frame));
    }
    guard.dir.clear();
    fs::remove_all(dir, ec);
    return write_still_jpegs(level.name(), pose, std::move(frames), shots);
}

Result<std::vector<Shot>> render_stills(const fs::path& level_path, const Level& level, const ShotOptions& shots,
                                        float player_eye) {
    const Pose pose = default_shot_camera(level, shots, player_eye);
    ZEMT_TRY(StillsResult stills, render_stills(level_path, level, pose, shots));
    return std::move(stills.shots);
}

}  // namespace zemt::bake
