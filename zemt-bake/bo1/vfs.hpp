#pragma once
// A mounted Black Ops install: the Common folder of its zone folder, which
// holds every fastfile, and the iwd archives of its folder main as the
// layers of one file system, later archives winning. Fastfiles are opened by
// name from the Common folder; images are read through the layers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/iw/image_source.hpp"
#include "zemt-bake/iw/install.hpp"

namespace zemt::bake::bo1 {

using Bo1Install = iw::IwInstall;

// Opens an install from the install folder, its zone folder or the Common
// folder inside that.
platform::Result<Bo1Install> mount_bo1_install(const std::filesystem::path& dir);

// The zone folder's sub-folder named "common" in any letter case (links
// followed); when several are, the first by name in byte order. "{zone}
// holds no Common folder; Black Ops keeps its maps there" without one; a
// zone folder that cannot be listed fails with its path over the system's
// error.
platform::Result<std::filesystem::path> find_bo1_common_dir(const std::filesystem::path& zone);

// The map zones of the Common folder under the Black Ops rule (multiplayer
// maps and every zone that is not a loading screen, patch, code, common,
// special-operations, interface or front-end zone), sorted, each once; an
// unreadable folder lists none.
std::vector<std::string> list_bo1_maps(const Bo1Install& install);
// The images the layers carry: the names between "images/" and ".iwi" of
// their keys, sorted, each once.
std::vector<std::string> list_bo1_images(const Bo1Install& install);

// Reads "{name}.ff" of the Common folder and returns its zone; every error
// sits below the file's path. A name that is not a plain file stem is
// refused before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_bo1_fastfile(const Bo1Install& install, std::string_view name);

// The install's images/*.iwi files, names lowered (ASCII).
class Bo1ImageSource final : public iw::IwImageSource {
public:
    explicit Bo1ImageSource(const Bo1Install& install) : install_(&install) {}
    std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) override;
    std::vector<std::string> list_images() override;

private:
    const Bo1Install* install_;
};

}  // namespace zemt::bake::bo1
