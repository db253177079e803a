#include "zemt-bake/source2/scene_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/float_text.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/source2/model_cache.hpp"

namespace zemt::bake::source2 {

std::optional<Source2Region> source2_region(const Options& options) {
    if (!options.region) return std::nullopt;
    const auto& r = *options.region;
    return Source2Region{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

bool source2_in_region(const std::optional<Source2Region>& region, float x, float y) {
    if (!region) return true;
    const float dx = x - region->cx;
    const float dy = y - region->cy;
    return region->radius >= std::sqrt(dx * dx + dy * dy);
}

std::uint64_t source2_model_cache_capacity(std::uint64_t memory) {
    return std::max<std::uint64_t>(memory / 8, kModelCacheMinBudget);
}

std::optional<Vec3f> source2_probe_in_game(const Options& options) {
    if (!options.probe) return std::nullopt;
    const auto& p = *options.probe;
    return Vec3f{p[0], -p[2], p[1]};
}

HullSettings source2_collision_settings(const Options& options) {
    HullSettings s;
    s.normal_quantum = 512.0f;
    if (options.collision_merge_angle && *options.collision_merge_angle > 0.0f)
        s.normal_quantum = std::min(1.0f / (*options.collision_merge_angle * 0.017453292f), 512.0f);
    s.plane_step = 4.0f;
    s.area_tolerance = 0.0001f;
    s.flatness = 0.5f;
    if (options.collision_spread && *options.collision_spread > 0.0f) {
        const float v = *options.collision_spread;
        s.plane_step = std::max(2.0f * v, 4.0f);
        s.area_tolerance = std::max(0.01f * v, 0.0001f);
        s.flatness = v;
    }
    s.max_extent = 1024.0f;
    return s;
}

std::optional<std::array<float, 6>> source2_finite_bounds(const IrModel& model) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 6> b{inf, inf, inf, -inf, -inf, -inf};
    bool any = false;
    for (const IrFace& f : model.faces)
        for (const IrVertex& v : f.vertices) {
            const Vec3f& p = v.position;
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
            any = true;
            for (int a = 0; a < 3; ++a) {
                b[a] = std::min(b[a], p[a]);
                b[3 + a] = std::max(b[3 + a], p[a]);
            }
        }
    if (!any) return std::nullopt;
    return b;
}

std::optional<FallbackGrid> source2_fallback_grid(const std::array<float, 6>& bounds) {
    for (float v : bounds)
        if (!std::isfinite(v)) return std::nullopt;
    const float ex = bounds[3] - bounds[0], ey = bounds[4] - bounds[1], ez = bounds[5] - bounds[2];
    if (!(std::min({ex, ey, ez}) > 0.0f)) return std::nullopt;
    FallbackGrid g;
    g.step = std::max(std::max({ex, ey, ez}) / 160.0f, 64.0f);
    const float extents[3] = {ex, ey, ez};
    for (int a = 0; a < 3; ++a) {
        const std::uint32_t c = platform::saturating_cast<std::uint32_t>(std::ceil(extents[a] / g.step));
        g.game_counts[a] = std::max<std::uint32_t>(c == std::numeric_limits<std::uint32_t>::max() ? c : c + 1, 2);
    }
    const std::uint32_t ny = g.game_counts[1];
    g.game_min = {bounds[0], bounds[1], bounds[2]};
    g.origin = {bounds[0], bounds[2], -(bounds[1] + float(ny - 1) * g.step)};
    g.dims = {g.game_counts[0], g.game_counts[2], g.game_counts[1]};
    return g;
}

std::string note_number(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0f) return std::signbit(v) ? "-0" : "0";
    return (std::signbit(v) ? "-" : "") + platform::positional_digits(platform::shortest_digits(v));
}

std::string note_number_list(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ", ";
        std::string t = note_number(values[i]);
        if (std::isfinite(values[i]) && t.find('.') == std::string::npos) t += ".0";
        out += t;
    }
    out += ']';
    return out;
}

std::string note_optional(const std::optional<std::uint8_t>& v) {
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

std::string source2_sun_note(const Source2Sun& sun) {
    const float colour[3] = {sun.sun.color.x, sun.sun.color.y, sun.sun.color.z};
    return fmt::format("sun {} x {:.3f} ({}), shadow channel {}, {} degrees across, specular {}, shadows {}",
                       note_number_list(colour), sun.sun.intensity,
                       sun.baked ? "baked into the lightmap" : "added at runtime", note_optional(sun.shadow_channel),
                       note_number(sun.angular_diameter), sun.specular, sun.cast_shadows);
}

std::string source2_fog_note(const Source2Fog& fog) {
    std::string height;
    if (fog.height_fog)
        height = fmt::format(", from height {} to {}", note_number(fog.height_start), note_number(fog.height_end));
    return fmt::format("{} from {} to {}, at most {:.2f} thick, falloff {} and {} vertically{}", fog.class_name,
                       note_number(fog.start), note_number(fog.end), fog.max_opacity, note_number(fog.falloff),
                       note_number(fog.vertical_falloff), height);
}

}  // namespace zemt::bake::source2
