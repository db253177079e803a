#pragma once
// A layered floor for the tests and benchmarks of work on stacked geometry:
// the synthetic dm1 with its floor brush (the map's first brush, a box from
// (-512, -16, -512) to (512, 0, 512)) written `copies` times, each copy 0.01
// units above the last, so that no copy repeats another and every copy's top
// lies over the whole floor; and the bake such maps are tested with.

#include <filesystem>
#include <string>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"

namespace reflextest {

inline std::string layered_dm1(int copies) {
    const std::string text = synthetic_dm1();
    const std::size_t from = text.find("\tbrush\n");
    const std::size_t to = text.find("\tbrush\n", from + 1);
    std::string out = text.substr(0, from);
    for (int i = 0; i < copies; ++i) {
        const float up = static_cast<float>(i) * 0.01f;
        MapWriter w;
        w.box(-512, -16 + up, -512, 512, up, 512, "base/wall");
        out += w.text();
    }
    out += text.substr(to);
    return out;
}

// A map of a Reflex install baked with the default preset, without its stills
// (the worker's renderer draws those apart).
inline platform::Result<zemt::bake::BakedLevel> bake_default(const std::filesystem::path& install,
                                                             const std::string& map) {
    namespace zb = zemt::bake;
    zb::Options options;
    zb::apply_preset(options, zb::BakePreset::Default);
    options.map = map;
    options.shots.presets.clear();
    ZEMT_TRY(zb::Mount mount, zb::mount_source(zemt::proto::source::Reflex{{install.string()}}, options, {}));
    zb::NoProgress progress;
    return zb::bake_mount(mount, options, progress);
}

}  // namespace reflextest
