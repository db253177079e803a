#include "zemt-bake/stills/shots.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt-trace/trace.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;
using platform::Result;

namespace {

constexpr float kDegrees = 0.017453292f;

bool is_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<Pose> camera_of(const Level& level, CameraPurpose purpose) {
    for (std::size_t i = 0; i < level.cameras.size(); ++i) {
        const BakedCamera& c = level.cameras[i];
        if (c.purpose != purpose) continue;
        Pose p;
        p.pos = {c.pos.x, c.pos.y, c.pos.z};
        p.yaw = c.yaw;
        p.pitch = c.pitch;
        p.roll = c.roll;
        p.fov_x = c.fov_x > 0.0f ? c.fov_x : 100.0f;  // NaN too
        p.camera = static_cast<std::int32_t>(i);
        p.purpose = purpose;
        return p;
    }
    return std::nullopt;
}

}  // namespace

Result<StillsResult> write_still_jpegs(const std::string& level_name, const Pose& pose,
                                       std::vector<RenderedFrame> frames, const ShotOptions& shots) {
    if (shots.out_dir && !is_file_name(level_name))
        return platform::failf("--shots-out: the level name {} is not a file name", platform::debug_quoted(level_name));
    // The frames that fit are encoded at once on the pool; the walk below
    // then meets each frame's failure, file and still in frame order.
    std::vector<std::optional<platform::Result<Image>>> encoded(frames.size());
    platform::pool::for_each(frames.size(), [&](std::size_t i) {
        RenderedFrame& frame = frames[i];
        const auto size = shot_preset_size(frame.preset);
        if (!size) return;
        const std::uint64_t need = std::uint64_t{size->width} * size->height * 4;
        if (frame.pixels.size() < need) return;
        frame.pixels.resize(static_cast<std::size_t>(need));
        encoded[i] = encode_jpeg(RgbaImage{size->width, size->height, std::move(frame.pixels)});
    });
    StillsResult out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const RenderedFrame& frame = frames[i];
        const auto size = shot_preset_size(frame.preset);
        if (!size) continue;
        if (!encoded[i])
            return platform::failf("the {} frame did not fit {}x{}", shot_preset_name(frame.preset), size->width,
                                   size->height);
        platform::Result<Image>& made = *encoded[i];
        if (!made) return std::unexpected(std::move(made).error());
        Image jpeg = std::move(*made);
        out.rows.push_back(proto::shot_row(frame.preset, size->width, size->height, jpeg.bytes.size()));
        if (shots.out_dir) {
            const fs::path dir(*shots.out_dir);
            if (auto made = platform::create_dirs(dir); !made)
                return std::unexpected(
                    platform::Error(made.error().message()).context(fmt::format("--shots-out {}", dir.string())));
            const fs::path file = dir / fmt::format("{}.{}.jpg", level_name, shot_preset_name(frame.preset));
            if (auto wrote = platform::write_file_atomic(file, jpeg.bytes); !wrote)
                return std::unexpected(
                    platform::Error(wrote.error().message()).context(fmt::format("write {}", file.string())));
        }
        Shot s;
        s.name = std::string(shot_preset_name(frame.preset));
        s.preset = frame.preset;
        s.purpose = pose.purpose;
        s.camera = pose.camera;
        s.pos = {pose.pos[0], pose.pos[1], pose.pos[2]};
        s.yaw = pose.yaw;
        s.pitch = pose.pitch;
        s.roll = pose.roll;
        s.fov_x = pose.fov_x;
        s.image = std::move(jpeg);
        out.shots.push_back(std::move(s));
    }
    return out;
}

Pose default_shot_camera(const Level& level, const ShotOptions& shots, float player_eye) {
    if (shots.pose) return *shots.pose;
    if (auto p = camera_of(level, CameraPurpose::Thumbnail)) return *p;
    if (auto p = camera_of(level, CameraPurpose::Overview)) return *p;
    const trace::SimWorld world =
        trace::build_sim_world(level.sim.colliders, level.sim.collision_models, {}, level.sim.teleport_dests);
    return look_out_from_spawn(level, world, player_eye);
}

Pose look_out_from_spawn(const Level& level, const trace::SimWorld& world, float player_eye) {
    Pose p;
    p.roll = 0.0f;
    p.fov_x = 100.0f;
    p.camera = -1;
    p.purpose = CameraPurpose::Other;
    if (level.sim.spawns.empty()) {
        const Aabb& b = level.sim.bounds;
        const Vec3 centre{(b.lo.x + b.hi.x) * 0.5f, (b.lo.y + b.hi.y) * 0.5f, (b.lo.z + b.hi.z) * 0.5f};
        p.pos = {centre.x, centre.y + 256.0f, centre.z + 512.0f};
        p.yaw = 0.0f;
        p.pitch = -25.0f;
        return p;
    }
    const Spawn& spawn = level.sim.spawns.front();
    const Vec3 eye{spawn.pos.x, spawn.pos.y + player_eye + 24.0f, spawn.pos.z};
    float best_score = -std::numeric_limits<float>::max();
    float best_heading = spawn.yaw;
    float best_back = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float a = spawn.yaw + 45.0f * static_cast<float>(i);
        const float r = a * kDegrees;
        const float s = std::sin(r), c = std::cos(r);
        const auto ahead = trace::trace_ray(world, eye, Vec3{-s, 0.0f, -c}, 4096.0f);
        const float far = ahead ? ahead->distance : 4096.0f;
        const auto behind = trace::trace_ray(world, eye, Vec3{s, 0.0f, c}, 96.0f);
        const float back = behind ? std::max(behind->distance - 16.0f, 0.0f) : 96.0f;
        const float score = far + back * 0.5f;
        if (score > best_score) {
            best_score = score;
            best_heading = a;
            best_back = back;
        }
    }
    const float r = best_heading * kDegrees;
    p.pos = {eye.x + std::sin(r) * best_back, eye.y, eye.z + std::cos(r) * best_back};
    float yaw = std::fmod(best_heading, 360.0f);
    if (yaw < 0.0f) yaw += 360.0f;
    p.yaw = yaw;
    p.pitch = -8.0f;
    return p;
}

}  // namespace zemt::bake
