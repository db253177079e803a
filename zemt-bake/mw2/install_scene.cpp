// The scene builder's entry over a mounted install: the fastfiles read from
// its language folder, the images from its archives. The builder itself
// takes any fastfile reader and image source (scene.cpp), so it builds
// without the install's file system.

#include "zemt-bake/mw2/scene.hpp"

namespace zemt::bake::mw2 {

platform::Result<IrScene> build_mw2_scene(const Mw2Install& install, const Options& options, BakeStats& report,
                                          StageProgress& progress, const TextureFit& fit) {
    Mw2ImageSource images(install);
    const FastfileReader read = [&install](std::string_view name) { return open_mw2_fastfile(install, name); };
    return build_mw2_scene_with(read, images, options, report, progress, fit, install.zone_dir);
}

}  // namespace zemt::bake::mw2
