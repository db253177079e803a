#include "zemt-bake/source/overlays.hpp"

#include <algorithm>
#include <cmath>

namespace zemt::bake::source {

std::vector<ClipVertex> clip_polygon_2d(std::span<const ClipVertex> subject,
                                        std::span<const std::array<float, 2>> outline) {
    std::vector<ClipVertex> current(subject.begin(), subject.end());
    const std::size_t n = outline.size();
    if (n == 0) return current;
    float area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = outline[i];
        const auto& q = outline[(i + 1) % n];
        area += p[0] * q[1] - q[0] * p[1];
    }
    const bool reversed = area < 0;
    std::vector<ClipVertex> next;
    for (std::size_t i = 0; i < n && !current.empty(); ++i) {
        auto s = outline[i], e = outline[(i + 1) % n];
        if (reversed) std::swap(s, e);
        const float dx = e[0] - s[0], dy = e[1] - s[1];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len < 1e-6f) continue;
        auto dist = [&](const ClipVertex& v) { return ((v.y - s[1]) * dx - (v.x - s[0]) * dy) / len; };
        next.clear();
        for (std::size_t k = 0; k < current.size(); ++k) {
            const ClipVertex& c = current[k];
            const ClipVertex& p = current[(k + current.size() - 1) % current.size()];
            const float dp = dist(p), dc = dist(c);
            const bool pin = dp >= -0.001f, cin = dc >= -0.001f;
            if (pin != cin) {
                const float t = std::clamp(dp / (dp - dc), 0.0f, 1.0f);
                next.push_back({p.x + t * (c.x - p.x), p.y + t * (c.y - p.y), p.a + t * (c.a - p.a), p.b + t * (c.b - p.b)});
            }
            if (cin) next.push_back(c);
        }
        current.swap(next);
    }
    return current;
}

}  // namespace zemt::bake::source
