#include "zemt-bake/cod4/vfs.hpp"

#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::cod4 {

namespace fs = std::filesystem;

platform::Result<Cod4Vfs> mount_cod4_install(const fs::path& dir) {
    return iw::open_iw_install(dir, iw::zone_language_dir, "Call of Duty 4");
}

std::vector<std::string> list_cod4_maps(const Cod4Vfs& vfs) {
    return iw::list_zone_maps(vfs.zone_dir, games::MapFileRule::Cod4);
}

std::vector<std::string> list_cod4_images(const Cod4Vfs& vfs) { return iw::list_iwi_images(vfs.layers); }

std::optional<Bytes> load_cod4_image(const Cod4Vfs& vfs, std::string_view name) {
    return iw::load_iwi_image(vfs.layers, name);
}

platform::Result<std::vector<std::uint8_t>> open_cod4_zone(const Cod4Vfs& vfs, std::string_view name) {
    return iw::open_zone_fastfile(vfs.zone_dir, name,
                                  [](std::span<const std::uint8_t> file) { return read_iw3_fastfile(file); });
}

}  // namespace zemt::bake::cod4
