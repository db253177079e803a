#pragma once
// The Call of Duty 4 scene builder: the shared zone common_mp and the map's
// zone read into one zone, the map's world, collision map and entities
// found in it, then the stages in their order (world, lightmaps, models,
// collision, entities, textures) each reporting its progress, and the scene
// handed to level assembly. Also the install as the IW image source.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/cod4/vfs.hpp"
#include "zemt-bake/cod4/zone/map_records.hpp"
#include "zemt-bake/cod4/zone/mod.hpp"
#include "zemt-bake/ir/ir.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/iw/image_source.hpp"
#include "zemt-bake/iw/placement.hpp"
#include "zemt-bake/iw/props.hpp"

namespace zemt::bake::cod4 {

// The install's images/*.iwi files, names lowered (ASCII).
class Cod4ImageSource final : public iw::IwImageSource {
public:
    explicit Cod4ImageSource(const Cod4Vfs& vfs) : vfs_(&vfs) {}
    std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) override;
    std::vector<std::string> list_images() override;
    // The install's archives are read with a file of their own each time.
    bool concurrent_loads() const override { return true; }

private:
    const Cod4Vfs* vfs_;
};

using iw::orient_triangles;

// The map's sun in game space: the world's sun light when its direction is
// longer than 0.5, else from the worldspawn's "sundirection", "sunlight",
// "ambient", "diffusefraction" and "suncolor"; none without either.
using iw::WorldSun;
std::optional<WorldSun> worldspawn_sun(const zone::raw::GfxWorld& world, std::string_view entity_text);

// The map named by options.map as a scene; `fit` encodes the textures (the
// encoder's own when empty).
platform::Result<IrScene> build_cod4_scene(const Cod4Vfs& vfs, const Options& options, BakeStats& report,
                                           StageProgress& progress, const TextureFit& fit = {});

// The stages over a loaded map zone (the shared zone's assets already in
// it), material images from `images`.
platform::Result<IrScene> build_cod4_scene_from_zone(zone::Cod4Zone& zone, iw::IwImageSource& images,
                                                     const Options& options, BakeStats& report, StageProgress& progress,
                                                     const TextureFit& fit = {});

}  // namespace zemt::bake::cod4
