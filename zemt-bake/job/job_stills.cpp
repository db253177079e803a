#include "zemt-bake/job/job_stills.hpp"

#include <fmt/format.h>

#include "zemt-bake/job/mount.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/file.hpp"

namespace zemt::bake {

platform::Result<StillsPose> store_shots_section(const std::filesystem::path& level_path, std::span<const Shot> shots) {
    if (shots.empty()) return platform::fail("no stills to store");
    // A still the section's reader would refuse is not stored.
    for (const Shot& s : shots) ZEMT_TRY_VOID(codecs::check_shot(s));
    ZEMT_TRY(const std::uint64_t before, open_level_header(level_path));
    if (auto put = put_extension_section(level_path, "zemt.shots", codecs::encode_shots_section(shots)); !put)
        return std::unexpected(
            std::move(put).error().context(fmt::format("store the shots in {}", level_path.string())));
    ZEMT_TRY(const std::uint64_t after, open_level_header(level_path));
    if (after != before) return platform::fail("storing the shots changed the level's identity, which it must never do");
    const Shot& first = shots.front();
    return StillsPose{{first.pos.x, first.pos.y, first.pos.z}, first.yaw, first.pitch, first.fov_x, first.camera, after};
}

}  // namespace zemt::bake
