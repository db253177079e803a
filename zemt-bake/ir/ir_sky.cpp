#include "zemt-bake/ir/ir_sky.hpp"

#include <algorithm>

namespace zemt::bake {

std::optional<SkyCandidate> pick_counterpart(std::span<const SkyCandidate> candidates,
                                             bool want_day, std::string_view current) {
    const float low = want_day ? kDayLuminanceLow : kNightLuminanceLow;
    const float high = want_day ? kDayLuminanceHigh : kNightLuminanceHigh;
    // Kept candidates with their list positions: sorting by (luminance,
    // position) is the stable sort by luminance. Every kept luminance lies in
    // a band of positive values, so the plain order of floats is their total
    // order.
    std::vector<std::pair<float, std::size_t>> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const SkyCandidate& c = candidates[i];
        if (c.name == current) continue;
        if (c.luminance >= low && c.luminance <= high) kept.emplace_back(c.luminance, i);
    }
    if (kept.empty()) return std::nullopt;
    std::sort(kept.begin(), kept.end());
    return candidates[want_day ? kept.back().second : kept.front().second];
}

}  // namespace zemt::bake
