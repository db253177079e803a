// The scene builder's entry over a mounted install: the fastfiles read from
// its Common folder, the images from its archives. The builder itself takes
// any fastfile reader and image source (scene.cpp), so it builds without the
// install's file system.

#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/bo1/vfs.hpp"

namespace zemt::bake::bo1 {

platform::Result<IrScene> build_bo1_scene(const Bo1Install& install, const Options& options, BakeStats& report,
                                          StageProgress& progress, const TextureFit& fit) {
    Bo1ImageSource images(install);
    const FastfileReader read = [&install](std::string_view name) { return open_bo1_fastfile(install, name); };
    return build_bo1_scene_with(read, images, options, report, progress, fit, install.zone_dir);
}

}  // namespace zemt::bake::bo1
