// The scene builder's entry over a mounted install: the shared zone and the
// map's zone opened and loaded from the language folder, images from the
// install's archives. The stages themselves take the loaded zone and any
// image source (scene.cpp), so they build without the install's file system.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::cod4 {

std::optional<std::vector<std::byte>> Cod4ImageSource::load_iw_image(std::string_view name) {
    return load_cod4_image(*vfs_, name);
}

std::vector<std::string> Cod4ImageSource::list_images() { return list_cod4_images(*vfs_); }

platform::Result<IrScene> build_cod4_scene(const Cod4Vfs& vfs, const Options& options, BakeStats& report,
                                           StageProgress& progress, const TextureFit& fit) {
    progress("read", 0.0f);
    std::optional<zone::Cod4Zone> common;
    if (!options.no_common) {
        if (auto bytes = open_cod4_zone(vfs, "common_mp")) {
            auto loaded = iw::load_zone<zone::Iw3Game>(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)),
                                                       std::nullopt, false, {});
            if (loaded) common = std::move(*loaded);
            else report.notes.push_back(fmt::format("common_mp.ff not read, its assets stay placeholders: {}",
                                                    loaded.error().to_string()));
        }
    }
    ZEMT_TRY(std::vector<std::uint8_t> bytes, open_cod4_zone(vfs, options.map));
    // The zone's own refusals name its fastfile, as the reader's do.
    ZEMT_TRY(zone::Cod4Zone zone,
             platform::with_context(iw::load_zone<zone::Iw3Game>(
                                        std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                                        std::move(common), false, {}),
                                    iw::zone_file_name(vfs.zone_dir, options.map)));
    Cod4ImageSource images(vfs);
    return build_cod4_scene_from_zone(zone, images, options, report, progress, fit);
}

}  // namespace zemt::bake::cod4
