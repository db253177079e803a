#pragma once
// The stills step of a bake job: a renderer makes one still per size preset
// of the job's stills options, each carrying the pose it was taken from, and
// the job stores them in the written level as its "zemt.shots" section,
// in place and without changing the level's identity.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt/level/level.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::bake {

// Renders the stills of the level written at the path; the camera they are
// taken from is the renderer's choice (the shots options' pose when set).
// Answers one still per preset, or none. A renderer that draws the level
// model alone (`from_model`) is started by the job as soon as the bake ends,
// beside the level's write: it must not read the file at the path, which is
// being written while it runs. Any other renderer runs once the level is in
// place. The renderer may tell how far it is through `progress` (a fraction
// 0 to 1, from any thread); the job shows a renderer that runs beside the
// write as the stage "shots" with those fractions while it waits for it.
struct StillsRenderer {
    using Progress = std::function<void(float)>;
    using Render = std::function<platform::Result<std::vector<Shot>>(const std::filesystem::path& level_path,
                                                                     const Level& level, const ShotOptions& shots,
                                                                     float player_eye, const Progress& progress)>;

    StillsRenderer() = default;
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, StillsRenderer> && std::is_constructible_v<Render, F &&>)
    StillsRenderer(F&& f, bool model = false) : render(std::forward<F>(f)), from_model(model) {}

    explicit operator bool() const { return static_cast<bool>(render); }
    platform::Result<std::vector<Shot>> operator()(const std::filesystem::path& level_path, const Level& level,
                                                   const ShotOptions& shots, float player_eye,
                                                   const Progress& progress = {}) const {
        return render(level_path, level, shots, player_eye, progress ? progress : Progress([](float) {}));
    }

    Render render;
    bool from_model = false;
};

// The pose stored stills were taken from.
struct StillsPose {
    std::array<float, 3> pos{};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float fov_x = 0.0f;
    std::int32_t camera = -1;
    // The level's identity after the store: the one it had before.
    std::uint64_t identity = 0;
    bool operator==(const StillsPose&) const = default;
};

// Stores the stills (at least one) into the level file in place and answers
// the pose of the first, with the identity read from the header again: an
// identity that changed fails ("storing the shots changed the level's
// identity, which it must never do"). The edit's errors carry "store the
// shots in <path>".
platform::Result<StillsPose> store_shots_section(const std::filesystem::path& level_path, std::span<const Shot> shots);

}  // namespace zemt::bake
