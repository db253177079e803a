#include "zemt-diag/entity_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "zemt-diag/unicode.hpp"

namespace zemt::diag {

namespace {

constexpr std::array<std::string_view, 36> kHandled = {
    "worldspawn",     "info_player",      "info_ut_spawn",        "team_ctf",        "team_",
    "func_door",      "func_breakable",   "func_glass",           "func_brush",      "func_detail",
    "func_group",     "func_static",      "trigger_push",         "trigger_teleport", "misc_teleporter_dest",
    "target_position", "target_",         "info_null",            "info_notnull",    "light",
    "env_",           "prop_static",      "prop_dynamic",         "prop_physics",    "misc_model",
    "sky_camera",     "shadow_control",   "info_target",          "playerspawn",     "pointlight",
    "effect",         "prefab",           "teleporter",           "jumppad",         "target",
    "reflectionprobe",
};

// A decimal number: optional sign, digits with an optional point (at least
// one digit), optional exponent with optional sign and at least one digit.
bool decimal_form(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == t.size();
}

std::optional<float> parse_f32(std::string_view t) {
    if (!decimal_form(t)) return std::nullopt;
    std::string_view body = t;
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);  // from_chars takes no "+"
    float v = 0.0f;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), v);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

bool is_handled_class(std::string_view classname) {
    std::string lower(classname);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view h : kHandled)
        if (std::string_view(lower).starts_with(h)) return true;
    return false;
}

std::optional<Vec3> entity_origin(std::span<const KeyValue> keys) {
    const KeyValue* origin = nullptr;
    for (const KeyValue& kv : keys)
        if (kv.key == "origin") {
            origin = &kv;
            break;
        }
    if (!origin) return std::nullopt;
    const std::string_view s = origin->value;
    std::vector<float> nums;
    std::size_t i = 0, start = 0;
    auto take = [&](std::size_t end) {
        if (end > start)
            if (auto v = parse_f32(s.substr(start, end - start))) nums.push_back(*v);
    };
    while (i < s.size()) {
        char32_t c = 0;
        std::size_t n = utf8_at(s, i, c);
        if (n == 0) n = 1;  // a stray byte belongs to the piece
        else if (is_white_space(c)) {
            take(i);
            start = i + n;
        }
        i += n;
    }
    take(s.size());
    if (nums.size() != 3) return std::nullopt;
    return Vec3{nums[0], nums[2], -nums[1]};
}

std::string material_parm_names(std::uint16_t parms) {
    static constexpr std::array<std::string_view, 9> names = {"metalsteps", "nolightmap", "water", "slick", "lava",
                                                              "slime",      "flesh",      "dust",  "alphashadow"};
    std::string out;
    for (std::size_t b = 0; b < names.size(); ++b) {
        if (!(parms & (1u << b))) continue;
        if (!out.empty()) out += ' ';
        out += names[b];
    }
    return out.empty() ? std::string("-") : out;
}

}  // namespace zemt::diag
