#pragma once
// The scene tests' runs: a map file written by the chunk writers, indexed in
// memory and built into a scene with the textures kept as sizes, its
// report and progress calls kept; and the writers of terrain patches whose
// 81 grid points are all filled.

#include <functional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/swbf2/scene.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "zemt-bake/tests/stage_fixtures.hpp"
#include "zemt-bake/tests/swbf2_chunk_writer.hpp"

namespace swbf2test {

struct SceneRun {
    std::optional<zemt::bake::swbf2::Swbf2Scene> built;
    std::optional<platform::Error> error;
    zemt::bake::BakeStats stats;
    stagetest::Recorder progress;

    const zemt::bake::IrScene& scene() const { return built->scene; }
    const zemt::bake::IrModel& geometry() const { return built->scene.models.at(0); }
    bool has_note(std::string_view text) const {
        for (const std::string& n : stats.notes)
            if (n == text) return true;
        return false;
    }
};

// Builds the map file (named `map`) with the options changed by `tweak`.
inline SceneRun build_map(const Buf& file, const std::function<void(zemt::bake::Options&)>& tweak = {},
                          const std::string& map = "m1") {
    SceneRun run;
    zemt::bake::Options options = zemt::bake::options_default();
    options.map = map;
    if (tweak) tweak(options);
    run.stats = zemt::bake::BakeStats(map);
    auto level = zemt::bake::swbf2::index_ucfb_level({file}, map);
    if (!level) {
        run.error = level.error();
        return run;
    }
    auto built = zemt::bake::swbf2::build_swbf2_scene_from_level(*level, options, run.stats, run.progress,
                                                                 zemt::bake::testing::sizes_only_fit());
    if (built) run.built.emplace(std::move(*built));
    else run.error = built.error();
    return run;
}

// A patch whose 81 grid points are filled (unit 1 grid steps), heights from `height`.
inline PatchSpec full_patch(float unit, std::vector<std::uint8_t> layers = {0},
                            const std::function<float(int, int)>& height = {}) {
    PatchSpec p{.layers = std::move(layers)};
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            p.vertices.push_back({{float(j) * unit, height ? height(i, j) : 0.0f, float(i) * unit}, {0, 1, 0}, {1, 2, 3}});
    return p;
}

}  // namespace swbf2test
