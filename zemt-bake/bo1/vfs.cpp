#include "zemt-bake/bo1/vfs.hpp"

#include <system_error>

#include "platform/file.hpp"
#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::bo1 {

namespace fs = std::filesystem;

namespace {

bool is_common_name(std::string_view name) {
    constexpr std::string_view kCommon = "common";
    if (name.size() != kCommon.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kCommon[i]) return false;
    }
    return true;
}

}  // namespace

platform::Result<fs::path> find_bo1_common_dir(const fs::path& zone) {
    std::error_code ec;
    fs::directory_iterator it(zone, ec);
    if (ec) return std::unexpected(platform::os_error(ec.value(), zone.string()));
    // Folders whose names differ only in case may stand side by side here:
    // the first by name wins, whatever order the folder lists them in.
    std::optional<fs::path> found;
    std::string found_name;
    for (const fs::path& folder : games::list_subdirs(std::move(it))) {
        const std::optional<std::string_view> name = games::path_file_name(folder);
        if (!name || !is_common_name(*name)) continue;
        if (!found || *name < found_name) {
            found = folder;
            found_name = std::string(*name);
        }
    }
    if (!found) return platform::failf("{} holds no Common folder; Black Ops keeps its maps there", zone.string());
    return *found;
}

platform::Result<Bo1Install> mount_bo1_install(const fs::path& dir) {
    return iw::open_iw_install(dir, find_bo1_common_dir, "Call of Duty: Black Ops");
}

std::vector<std::string> list_bo1_maps(const Bo1Install& install) {
    return iw::list_zone_maps(install.zone_dir, games::MapFileRule::Bo1);
}

std::vector<std::string> list_bo1_images(const Bo1Install& install) { return iw::list_iwi_images(install.layers); }

platform::Result<std::vector<std::uint8_t>> open_bo1_fastfile(const Bo1Install& install, std::string_view name) {
    return iw::open_zone_fastfile(install.zone_dir, name,
                                  [](std::span<const std::uint8_t> file) { return read_bo1_fastfile(file); });
}

std::optional<std::vector<std::byte>> Bo1ImageSource::load_iw_image(std::string_view name) {
    return iw::load_iwi_image(install_->layers, name);
}

std::vector<std::string> Bo1ImageSource::list_images() { return list_bo1_images(*install_); }

}  // namespace zemt::bake::bo1
