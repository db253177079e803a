#include "zemt-bake/source/anim_runs.hpp"

#include "zemt-bake/source/bsp.hpp"

namespace zemt::bake::source {

platform::Result<std::array<float, 3>> read_anim_value_runs(std::span<const std::byte> bytes, std::size_t offset) {
    if (offset > bytes.size())
        return std::unexpected(
            platform::Error::format("offset {} past end of {} bytes", offset, bytes.size()).context("animation values"));
    LumpCursor table(bytes);
    ZEMT_TRY_VOID(table.skip(offset));
    std::array<std::int16_t, 3> runs{};
    for (auto& run : runs) {
        ZEMT_TRY(run, table.i16());
    }
    std::array<float, 3> out{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (runs[axis] <= 0) continue;
        const std::size_t at = offset + static_cast<std::size_t>(runs[axis]);
        if (at > bytes.size())
            return std::unexpected(
                platform::Error::format("offset {} past end of {} bytes", at, bytes.size()).context("animation value run"));
        LumpCursor run(bytes);
        ZEMT_TRY_VOID(run.skip(at));
        ZEMT_TRY(std::uint8_t valid, run.u8());
        ZEMT_TRY(std::uint8_t total, run.u8());
        if (valid == 0 || total == 0) continue;
        ZEMT_TRY(std::int16_t first, run.i16());
        out[axis] = static_cast<float>(first);
    }
    return out;
}

}  // namespace zemt::bake::source
