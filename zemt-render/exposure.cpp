#include "zemt-render/exposure.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zemt::render {

std::optional<float> auto_exposure(std::span<const float> samples) {
    std::vector<float> kept;
    kept.reserve(samples.size());
    for (float s : samples)
        if (std::isfinite(s) && s > 1e-5f) kept.push_back(s);
    if (kept.size() <= 64) return std::nullopt;
    std::sort(kept.begin(), kept.end());
    const size_t n = kept.size();
    const float p95 = kept[size_t(std::floor(0.95 * double(n)))];
    const float median = kept[size_t(std::floor(0.5 * double(n)))];
    const float k_high = 0.7f / std::max(p95, 1e-4f);
    const float k_mid = std::min(0.12f / std::max(median, 1e-4f), 4.0f);
    return std::clamp(std::max(k_high, k_mid), 0.35f, 4.0f);
}

}  // namespace zemt::render
