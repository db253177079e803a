#include "zemt-bake/iw/vision.hpp"

#include <locale.h>
#include <wctype.h>

#include <cmath>
#include <string>
#include <vector>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::iw {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The code point of the UTF-8 character that ends at text[end - 1]; none for
// a malformed sequence.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t len = end - start;
    const std::size_t want = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (want != len) return std::nullopt;
    char32_t cp = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = start + 1; i < end; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

// Letters and digits of any script, by the C library's Unicode classes.
bool is_unicode_alphanumeric(char32_t cp) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return false;
    return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

bool word_character_before(std::string_view text, std::size_t at) {
    if (at == 0) return false;
    const auto c = static_cast<unsigned char>(text[at - 1]);
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(static_cast<char>(c)) || c == '_';
    const auto cp = code_point_before(text, at);
    return cp && is_unicode_alphanumeric(*cp);
}

bool only_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = unicode_space_at(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::vector<float> numbers_of(std::string_view args, char sep) {
    std::vector<float> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = args.find(sep, start);
        const std::string_view piece = trim_unicode_space(args.substr(start, end == std::string_view::npos ? args.npos : end - start));
        if (auto v = parse_decimal_f32(piece)) out.push_back(*v);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string_view> find_call_args(std::string_view script, std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::string text = lowered(script);
    const std::string key = lowered(name);
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        if (word_character_before(script, at)) continue;
        const std::size_t after = at + key.size();
        const std::size_t open = text.find('(', after);
        if (open == std::string::npos || !only_space(script.substr(after, open - after))) continue;
        const std::size_t close = script.find(')', open + 1);
        return script.substr(open + 1, close == std::string_view::npos ? script.npos : close - open - 1);
    }
    return std::nullopt;
}

std::optional<std::string> find_vision_name(std::string_view script) {
    const auto args = find_call_args(script, "VisionSetNaked");
    if (!args) return std::nullopt;
    std::string_view first = args->substr(0, args->find(','));
    first = trim_unicode_space(first);
    while (!first.empty() && first.front() == '"') first.remove_prefix(1);
    while (!first.empty() && first.back() == '"') first.remove_suffix(1);
    if (first.empty() || lowered(first).find("getdvar") != std::string::npos) return std::nullopt;
    return std::string(first);
}

std::optional<ExpFog> parse_exp_fog(std::string_view script) {
    const auto args = find_call_args(script, "setExpFog");
    if (!args) return std::nullopt;
    const std::vector<float> n = numbers_of(*args, ',');
    if (n.size() < 5 || n[1] <= 0.0f) return std::nullopt;
    ExpFog fog;
    fog.start = std::fmax(n[0], 0.0f);
    fog.half = n[1];
    fog.colour = {n[2], n[3], n[4]};
    if (n.size() >= 7) fog.max_opacity = std::fmin(std::fmax(n[5], 0.0f), 1.0f);
    return fog;
}

VisionSettings parse_vision_settings(std::string_view text) {
    VisionSettings v;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, line.find("//"));
        line = trim_unicode_space(line);
        std::size_t key_end = 0, space = 0;
        while (key_end < line.size() && (space = unicode_space_at(line, key_end)) == 0) ++key_end;
        const std::string key = lowered(line.substr(0, key_end));
        const std::string_view rest = key_end < line.size() ? line.substr(key_end + space) : std::string_view();
        std::vector<float> values;
        std::size_t i = 0, token = 0;
        auto take = [&](std::size_t end) {
            if (end > token)
                if (auto f = parse_decimal_f32(rest.substr(token, end - token))) values.push_back(*f);
        };
        while (i < rest.size()) {
            const std::size_t n = rest[i] == '"' ? 1 : unicode_space_at(rest, i);
            if (n == 0) {
                ++i;
                continue;
            }
            take(i);
            i += n;
            token = i;
        }
        take(rest.size());
        if (values.empty()) continue;
        const float f = values[0];
        const bool three = values.size() >= 3;
        const Rgb3 rgb = three ? Rgb3{values[0], values[1], values[2]} : Rgb3{};
        auto opt3 = [&](std::optional<Rgb3>& field) { field = three ? std::optional<Rgb3>(rgb) : std::nullopt; };
        auto set3 = [&](Rgb3& field) {
            if (three) field = rgb;
        };
        if (key == "r_filmmidtint") opt3(v.film_mid_tint);
        else if (key == "r_filmsaturation") opt3(v.film_saturation);
        else if (key == "r_filmcolortemp") opt3(v.film_color_temp);
        else if (key == "r_filmbleach") opt3(v.film_bleach);
        else if (key == "r_filmcontrast") v.film_contrast = f, opt3(v.film_contrast3);
        else if (key == "r_filmbrightness") v.film_brightness = f;
        else if (key == "r_filmdesaturation") v.film_desaturation = f;
        else if (key == "r_filmlighttint") set3(v.film_light_tint);
        else if (key == "r_filmdarktint") set3(v.film_dark_tint);
        else if (key == "r_glowradius0") v.glow_radius0 = f;
        else if (key == "r_glowbloomcutoff") v.glow_bloom_cutoff = f;
        else if (key == "r_glowbloomdesaturation") v.glow_bloom_desaturation = f;
        else if (key == "r_glowbloomintensity0") v.glow_bloom_intensity0 = f;
        else if (key == "r_filmmidstart") v.film_mid_start = f;
        else if (key == "r_filmmidend") v.film_mid_end = f;
        else if (key == "r_filmdarkfeather") v.film_dark_feather = f;
        else if (key == "r_filmlightfeather") v.film_light_feather = f;
        else if (key == "r_scurveshoulderstrength") v.scurve_shoulder_strength = f;
        else if (key == "r_scurvelinearstrength") v.scurve_linear_strength = f;
        else if (key == "r_scurvelinearangle") v.scurve_linear_angle = f;
        else if (key == "r_scurvetoestrength") v.scurve_toe_strength = f;
        else if (key == "r_scurvetoenumerator") v.scurve_toe_numerator = f;
        else if (key == "r_scurvetoedenominator") v.scurve_toe_denominator = f;
        else if (key == "r_filmenable") v.film_enable = f != 0.0f;
        else if (key == "r_filminvert") v.film_invert = f != 0.0f;
        else if (key == "r_glow") v.glow = f != 0.0f;
        else if (key == "r_scurveenable") v.scurve_enable = f != 0.0f;
    }
    return v;
}

namespace {

zemt::Vec3 vec3_of(const Rgb3& v) { return {v[0], v[1], v[2]}; }

// The games' tone-mapping operator numbers in the post record.
constexpr std::uint8_t kTonemapIw3 = 4, kTonemapT5 = 6;

}  // namespace

zemt::PostProcess post_from_vision(const VisionSettings& v) {
    const bool later = v.film_mid_tint || v.film_saturation || v.film_color_temp || v.film_bleach || v.scurve_enable;
    const bool fe = v.film_enable;
    const zemt::Vec3 ones{1, 1, 1};
    zemt::PostProcess p;
    p.tonemap = later ? kTonemapT5 : kTonemapIw3;
    p.exposure = 1.0f;
    p.exposure_rate = 1.0f;
    p.exposure_compensation = 0.0f;
    p.bloom_scale = v.glow ? v.glow_bloom_intensity0 : 0.0f;
    p.bloom_threshold = v.glow_bloom_cutoff;
    p.bloom_exponent = v.glow_bloom_desaturation;
    p.film_contrast = fe ? v.film_contrast : 1.0f;
    p.film_brightness = fe ? v.film_brightness : 0.0f;
    p.film_desaturation = fe ? v.film_desaturation : 0.0f;
    p.light_tint = fe ? vec3_of(v.film_light_tint) : ones;
    p.dark_tint = fe ? vec3_of(v.film_dark_tint) : ones;
    p.gamma = later ? 2.0f : 2.2f;
    p.film_black_clip = v.glow_radius0;
    p.film_white_clip = fe && v.film_invert ? 1.0f : 0.0f;
    p.vignette = 0.0f;
    p.mid_tint = fe && v.film_mid_tint ? vec3_of(*v.film_mid_tint) : ones;
    p.mid_start = fe ? v.film_mid_start : 0.0f;
    p.mid_end = fe ? v.film_mid_end : 1.0f;
    p.dark_feather = fe ? v.film_dark_feather : 0.0f;
    p.light_feather = fe ? v.film_light_feather : 0.0f;
    p.contrast = fe && v.film_contrast3 ? vec3_of(*v.film_contrast3) : ones;
    p.saturation = fe && v.film_saturation ? vec3_of(*v.film_saturation) : ones;
    p.color_temp = fe && v.film_color_temp ? vec3_of(*v.film_color_temp) : ones;
    p.bleach = fe && v.film_bleach ? vec3_of(*v.film_bleach) : zemt::Vec3{0, 0, 0};
    if (v.scurve_enable) {
        p.curve_shoulder = v.scurve_shoulder_strength;
        p.curve_linear = v.scurve_linear_strength;
        p.curve_linear_angle = v.scurve_linear_angle;
        p.curve_toe = v.scurve_toe_strength;
        p.curve_toe_numerator = v.scurve_toe_numerator;
        p.curve_toe_denominator = v.scurve_toe_denominator;
    }
    return p;
}

}  // namespace zemt::bake::iw
