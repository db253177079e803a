#include "zemt-bake/mw2/vfs.hpp"

#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/mw2/fastfile.hpp"

namespace zemt::bake::mw2 {

platform::Result<Mw2Install> mount_mw2_install(const std::filesystem::path& dir) {
    return iw::open_iw_install(dir, iw::zone_language_dir, "Modern Warfare 2");
}

std::vector<std::string> list_mw2_maps(const Mw2Install& install) {
    return iw::list_zone_maps(install.zone_dir, games::MapFileRule::Mw2);
}

std::vector<std::string> list_mw2_images(const Mw2Install& install) { return iw::list_iwi_images(install.layers); }

platform::Result<std::vector<std::uint8_t>> open_mw2_fastfile(const Mw2Install& install, std::string_view name) {
    return iw::open_zone_fastfile(install.zone_dir, name,
                                  [](std::span<const std::uint8_t> file) { return read_mw2_fastfile(file); });
}

std::optional<std::vector<std::byte>> Mw2ImageSource::load_iw_image(std::string_view name) {
    return iw::load_iwi_image(install_->layers, name);
}

std::vector<std::string> Mw2ImageSource::list_images() { return list_mw2_images(*install_); }

}  // namespace zemt::bake::mw2
