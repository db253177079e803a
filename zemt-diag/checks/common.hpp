#pragma once
// Pieces the check passes share: the size, position and box texts of their
// messages, box helpers and the source label of a collider.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::diag::checks {

// "{:.0}x{:.0}x{:.0}" of hi - lo.
inline std::string size_text(Vec3 lo, Vec3 hi) {
    return fmt::format("{:.0f}x{:.0f}x{:.0f}", hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
}
// "{:.0},{:.0},{:.0}".
inline std::string pos_text(Vec3 p) { return fmt::format("{:.0f},{:.0f},{:.0f}", p.x, p.y, p.z); }
// "{:.0}..{:.0} {:.0}..{:.0} {:.0}..{:.0}".
inline std::string box_text(const Aabb& b) {
    return fmt::format("{:.0f}..{:.0f} {:.0f}..{:.0f} {:.0f}..{:.0f}", b.lo.x, b.hi.x, b.lo.y, b.hi.y, b.lo.z, b.hi.z);
}

inline Vec3 centre(Vec3 lo, Vec3 hi) { return {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f}; }
inline Vec3 grow(Vec3 v, float d) { return {v.x + d, v.y + d, v.z + d}; }

// The largest of 0 and the three extents (a NaN extent never wins).
inline float largest_extent(Vec3 lo, Vec3 hi) {
    float m = 0.0f;
    for (float e : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z})
        if (e > m) m = e;
    return m;
}

// A box grown to hold another; a NaN component never replaces the held value.
inline void grow_box(std::optional<Aabb>& held, Vec3 lo, Vec3 hi) {
    if (!held) {
        held = Aabb{lo, hi};
        return;
    }
    held->lo = {std::fmin(held->lo.x, lo.x), std::fmin(held->lo.y, lo.y), std::fmin(held->lo.z, lo.z)};
    held->hi = {std::fmax(held->hi.x, hi.x), std::fmax(held->hi.y, hi.y), std::fmax(held->hi.z, hi.z)};
}

// Whether the shape is Planes or Hull.
inline bool is_brush_shape(const Collider& c) { return c.shape.index() == 0 || c.shape.index() == 1; }

// The source label of collider i: none when the run has no symbols or the
// collider has no recorded source; else the source's label string, or the
// name of its material, or the empty text.
inline std::optional<std::string_view> source_label(const symbols::Symbols* sy, std::size_t i) {
    if (!sy || i >= sy->colliders.size()) return std::nullopt;
    const std::uint32_t src = sy->colliders[i].source;
    if (src >= sy->sources.size()) return std::nullopt;
    const symbols::SymbolSource& s = sy->sources[src];
    if (s.label != symbols::kNone) return s.label < sy->strings.size() ? std::string_view(sy->strings[s.label]) : "";
    if (s.material != symbols::kNone && s.material < sy->materials.size())
        return std::string_view(sy->materials[s.material].name);
    return std::string_view();
}

inline bool names_hidden_source(std::string_view label) {
    return label.find("caulk") != std::string_view::npos || label.find("nodraw") != std::string_view::npos ||
           label.find("sky") != std::string_view::npos;
}

}  // namespace zemt::diag::checks
