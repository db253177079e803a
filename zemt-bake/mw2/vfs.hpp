#pragma once
// A mounted Modern Warfare 2 install: the language folder of its zone
// folder that holds the fastfiles, and the iwd archives of its folder main
// as the layers of one file system, later archives winning. Fastfiles are
// opened by name from the language folder; images are read through the
// layers.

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

namespace zemt::bake::mw2 {

using Mw2Install = iw::IwInstall;

// Opens an install from the install folder, its zone folder or the language
// folder inside that ("english" when there is one, else the first by name).
platform::Result<Mw2Install> mount_mw2_install(const std::filesystem::path& dir);

// The multiplayer map zones of the language folder: stems beginning "mp_"
// and not ending "_load", sorted, each once; an unreadable folder lists none.
std::vector<std::string> list_mw2_maps(const Mw2Install& install);
// The images the layers carry: the names between "images/" and ".iwi" of
// their keys, sorted, each once.
std::vector<std::string> list_mw2_images(const Mw2Install& install);

// Reads "{name}.ff" of the language folder and returns its zone; every
// error sits below the file's path. A name that is not a plain file stem is
// refused before any file is opened.
platform::Result<std::vector<std::uint8_t>> open_mw2_fastfile(const Mw2Install& install, std::string_view name);

// The install's images/*.iwi files, names lowered (ASCII).
class Mw2ImageSource final : public iw::IwImageSource {
public:
    explicit Mw2ImageSource(const Mw2Install& install) : install_(&install) {}
    std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) override;
    std::vector<std::string> list_images() override;

private:
    const Mw2Install* install_;
};

}  // namespace zemt::bake::mw2
