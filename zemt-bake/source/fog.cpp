#include "zemt-bake/source/fog.hpp"

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

namespace {

std::optional<float> number(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    if (!v) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*v));
}

float srgb_to_linear(float c) {
    const float x = std::clamp(c / 255.0f, 0.0f, 1.0f);
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::optional<SourceFog> read_fog_controller(std::span<const IrEntity> entities, bool hdr) {
    for (const IrEntity& e : entities) {
        if (entity_get(e, "classname") != std::optional<std::string_view>("env_fog_controller")) continue;
        if (!entity_get(e, "fogenable")) continue;
        const auto enable = number(e, "fogenable");
        if (!enable || *enable == 0) return std::nullopt;
        const auto start = number(e, "fogstart"), end = number(e, "fogend");
        if (!start || !end || !(*start < *end)) return std::nullopt;
        float scale = 1.0f;
        if (hdr)
            if (const auto s = number(e, "HDRColorScale"); s && *s > 0) scale = *s;
        std::array<float, 3> rgb{255, 255, 255};
        if (const auto text = entity_get(e, "fogcolor")) {
            std::vector<float> parsed;
            for (std::string_view piece : split_unicode_space(*text))
                if (const auto f = parse_decimal_f32(piece)) parsed.push_back(*f);
            if (parsed.size() >= 3) rgb = {parsed[0], parsed[1], parsed[2]};
        }
        SourceFog fog;
        for (int k = 0; k < 3; ++k) fog.colour[k] = srgb_to_linear(rgb[k]) * scale;
        fog.start = *start;
        fog.end = *end;
        fog.max_density = std::clamp(number(e, "fogmaxdensity").value_or(1.0f), 0.0f, 1.0f);
        return fog;
    }
    return std::nullopt;
}

}  // namespace zemt::bake::source
