#include "zemt-render/frame_options.hpp"

namespace zemt::render {

std::optional<std::string_view> view_mode_name(uint32_t mode) {
    if (mode >= kViewModeCount) return std::nullopt;
    return kViewModeNames[mode];
}

}  // namespace zemt::render
