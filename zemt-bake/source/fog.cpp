#include "zemt-bake/source/fog.hpp"

#include <algorithm>
#include <cmath>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/round_logic.hpp"

namespace zemt::bake::source {

namespace {

std::optional<float> fog_number(const IrEntity& e, std::string_view key) {
    const auto v = entity_get(e, key);
    if (!v) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*v));
}

float fog_srgb_to_linear(float c) {
    const float x = std::clamp(c / 255.0f, 0.0f, 1.0f);
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::optional<SourceFog> read_fog_controller(std::span<const IrEntity> entities, bool hdr) {
    for (const IrEntity& e : entities) {
        if (entity_get(e, "classname") != std::optional<std::string_view>("env_fog_controller")) continue;
        if (!entity_get(e, "fogenable")) continue;
        const auto enable = fog_number(e, "fogenable");
        if (!enable || *enable == 0) return std::nullopt;
        const auto start = fog_number(e, "fogstart"), end = fog_number(e, "fogend");
        if (!start || !end || !(*start < *end)) return std::nullopt;
        float scale = 1.0f;
        if (hdr)
            if (const auto s = fog_number(e, "HDRColorScale"); s && *s > 0) scale = *s;
        std::array<float, 3> rgb{255, 255, 255};
        if (const auto text = entity_get(e, "fogcolor")) {
            std::vector<float> parsed;
            for (std::string_view piece : split_unicode_space(*text))
                if (const auto f = parse_decimal_f32(piece)) parsed.push_back(*f);
            if (parsed.size() >= 3) rgb = {parsed[0], parsed[1], parsed[2]};
        }
        SourceFog fog;
        for (int k = 0; k < 3; ++k) fog.colour[k] = fog_srgb_to_linear(rgb[k]) * scale;
        fog.start = *start;
        fog.end = *end;
        fog.max_density = std::clamp(fog_number(e, "fogmaxdensity").value_or(1.0f), 0.0f, 1.0f);
        return fog;
    }
    return std::nullopt;
}

std::optional<SourceTonemap> read_tonemap_controller(std::span<const IrEntity> entities) {
    const auto is = [](const IrEntity& e, std::string_view cls) {
        return entity_get(e, "classname") == std::optional<std::string_view>(cls);
    };
    const auto controller =
        std::find_if(entities.begin(), entities.end(), [&](const IrEntity& e) { return is(e, "env_tonemap_controller"); });
    if (controller == entities.end()) return std::nullopt;
    SourceTonemap out;
    const auto name = entity_get(*controller, "targetname");
    const std::string_view target = name ? trim_unicode_space(*name) : std::string_view();
    if (target.empty()) return out;
    for (const IrEntity& e : entities) {
        if (!is(e, "logic_auto")) continue;
        for (const auto& [key, value] : entity_pairs_with_prefix(e, "On")) {
            const auto fields = split_output_fields(value);
            if (fields.size() < 3 || !ascii_iequal(trim_unicode_space(fields[0]), target)) continue;
            const auto fog_number = parse_decimal_f32(trim_unicode_space(fields[2]));
            if (!fog_number) continue;
            std::string input(trim_unicode_space(fields[1]));
            for (char& c : input)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (input == "setautoexposuremin") out.auto_exposure_min = *fog_number;
            else if (input == "setautoexposuremax") out.auto_exposure_max = *fog_number;
            else if (input == "settonemapscale") out.tonemap_scale = *fog_number;
            else if (input == "settonemaprate") out.tonemap_rate = *fog_number;
            else if (input == "setbloomscale") out.bloom_scale = *fog_number;
            else if (input == "setbloomexponent") out.bloom_exponent = *fog_number;
        }
    }
    return out;
}

}  // namespace zemt::bake::source
