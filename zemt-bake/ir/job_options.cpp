#include "zemt-bake/ir/job_options.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include <fmt/format.h>

#include "platform/float_text.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt/digest.hpp"

namespace zemt::bake {

namespace {

constexpr std::array<std::string_view, kGameKeyCount> kGameTexts = {"q3", "urt", "css",
                                                                    "csgo", "tf2", "hl2"};
constexpr std::array<std::string_view, kGameKeyCount> kGameVariants = {"Q3", "Urt", "Css",
                                                                       "Csgo", "Tf2", "Hl2"};

template <typename F>
std::string debug_number(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == F(0)) return out + "0.0";
    const F a = std::fabs(v);
    const platform::ShortestDigits sd = platform::shortest_digits(v);
    const std::string d(sd.digits, sd.count);
    const int exp = sd.exponent;
    if (a >= F(1e16) || a < F(1e-4)) {
        out += d[0];
        if (d.size() > 1) {
            out += '.';
            out.append(d, 1);
        }
        out += 'e';
        out += std::to_string(exp);
        return out;
    }
    if (exp >= 0) {
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        if (d.size() <= int_len) {
            out += d;
            out.append(int_len - d.size(), '0');
            out += ".0";
        } else {
            out.append(d, 0, int_len);
            out += '.';
            out.append(d, int_len);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += d;
    }
    return out;
}

// The one-line record writer: "Name { a: 1, b: 2 }".
class RecordText {
public:
    RecordText(std::string& out, std::string_view name) : out_(out) {
        out_ += name;
        out_ += " { ";
    }
    std::string& field(std::string_view name) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        return out_;
    }
    void close() { out_ += " }"; }

private:
    std::string& out_;
    bool first_ = true;
};

template <typename T, typename Write>
void optional_text(std::string& out, const std::optional<T>& v, Write write) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    write(out, *v);
    out += ")";
}

void float_list(std::string& out, std::span<const float> v, char open, char close) {
    out += open;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += debug_float(v[i]);
    }
    out += close;
}

std::string_view preset_variant(ShotPreset p) {
    switch (p) {
        case ShotPreset::Thumb: return "Thumb";
        case ShotPreset::Wide: return "Wide";
        case ShotPreset::Uhd: return "Uhd";
        case ShotPreset::Other: break;
    }
    return "Other";
}

std::string_view purpose_variant(CameraPurpose p) {
    switch (p) {
        case CameraPurpose::Thumbnail: return "Thumbnail";
        case CameraPurpose::Overview: return "Overview";
        case CameraPurpose::Menu: return "Menu";
        case CameraPurpose::Other: break;
    }
    return "Other";
}

void pose_text(std::string& out, const Pose& p) {
    RecordText r(out, "Pose");
    float_list(r.field("pos"), p.pos, '[', ']');
    r.field("yaw") += debug_float(p.yaw);
    r.field("pitch") += debug_float(p.pitch);
    r.field("roll") += debug_float(p.roll);
    r.field("fov_x") += debug_float(p.fov_x);
    r.field("camera") += std::to_string(p.camera);
    r.field("purpose") += purpose_variant(p.purpose);
    r.close();
}

const auto kU32 = [](std::string& o, std::uint64_t v) { o += std::to_string(v); };
const auto kF32 = [](std::string& o, float v) { o += debug_float(v); };
const auto kQuoted = [](std::string& o, const std::string& v) { o += debug_quoted(v); };

}  // namespace

std::string_view game_key_text(GameKey key) {
    const auto i = static_cast<std::uint8_t>(key);
    return i < kGameKeyCount ? kGameTexts[i] : kGameTexts[0];
}

std::string_view game_key_variant(GameKey key) {
    const auto i = static_cast<std::uint8_t>(key);
    return i < kGameKeyCount ? kGameVariants[i] : kGameVariants[0];
}

std::optional<std::uint8_t> game_key_index(std::string_view text) {
    for (std::uint8_t i = 0; i < kGameKeyCount; ++i)
        if (text == kGameTexts[i]) return i;
    return std::nullopt;
}

std::string debug_float(float v) { return debug_number(v); }
std::string debug_double(double v) { return debug_number(v); }

std::string plain_float(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

Options options_default() { return Options{}; }

void apply_preset(Options& o, BakePreset preset) {
    if (preset != BakePreset::Fast) return;
    o.shots.presets.clear();
    o.no_post = true;
    o.textures_max = 256;
    o.sky_max = 256;
    o.normal_max = 256;
    o.orm_max = 256;
    o.emissive_max = 256;
    o.lightmap_max = 512;
    o.lightmap_atlas = 2048;
    o.probe_size = 32;
    o.probe_samples = 8;
    o.minimap.resolution = 0;
}

platform::Status apply_options_patch(const proto::OptionsPatch& p, Options& o) {
    const auto set = [](auto& field, const auto& value) {
        if (value) field = *value;
    };
    // Plain replacements.
    set(o.textures_max, p.textures_max);
    set(o.normal_max, p.normal_max);
    set(o.orm_max, p.orm_max);
    set(o.emissive_max, p.emissive_max);
    set(o.textures_legacy, p.textures_legacy);
    set(o.sky_max, p.sky_max);
    set(o.lightmap_max, p.lightmap_max);
    set(o.lightmap_atlas, p.lightmap_atlas);
    set(o.probe_size, p.probe_size);
    set(o.probe_samples, p.probe_samples);
    set(o.source_exposure, p.source_exposure);
    set(o.prop_budget, p.prop_budget);
    set(o.halo2_scale, p.halo2_scale);
    set(o.swbf2_scale, p.swbf2_scale);
    set(o.swbf2_mode, p.swbf2_mode);
    set(o.reflex_props, p.reflex_props);
    set(o.reflex_prop_tris, p.reflex_prop_tris);
    set(o.ground_cover, p.ground_cover);
    set(o.no_post, p.no_post);
    set(o.no_common, p.no_common);
    set(o.player_half, p.player_half);
    set(o.player_eye, p.player_eye);
    set(o.skin, p.skin);
    set(o.gravity, p.gravity);
    if (p.game) {
        const auto index = game_key_index(*p.game);
        if (!index) return platform::failf("no game called {}", *p.game);
        o.game = static_cast<GameKey>(*index);
    }
    if (p.overbright) o.overbright = *p.overbright;
    if (p.prop_lod) o.prop_lod = *p.prop_lod;
    if (p.collision_merge_angle) o.collision_merge_angle = *p.collision_merge_angle;
    if (p.collision_spread) o.collision_spread = *p.collision_spread;
    if (p.sky_out) o.sky_out = *p.sky_out;
    if (p.region) o.region = *p.region;
    if (p.minimap) o.minimap.resolution = *p.minimap;
    if (p.shots) {
        std::string joined;
        for (std::size_t i = 0; i < p.shots->size(); ++i) {
            if (i) joined += ',';
            joined += (*p.shots)[i];
        }
        ZEMT_TRY(o.shots.presets, parse_shot_presets(joined));
    }
    if (p.shots_pose) {
        const auto& v = *p.shots_pose;
        const std::string text = fmt::format("{},{},{},{},{},{}", plain_float(v[0]), plain_float(v[1]),
                                             plain_float(v[2]), plain_float(v[3]), plain_float(v[4]),
                                             plain_float(v[5]));
        ZEMT_TRY(Pose pose, parse_shots_pose(text));
        o.shots.pose = pose;
    }
    return {};
}

TextureCaps texture_caps(const proto::OptionsPatch& p) {
    TextureCaps c;
    if (p.textures_max) c.set_caps.emplace_back("textures");
    if (p.normal_max) c.set_caps.emplace_back("normal");
    if (p.orm_max) c.set_caps.emplace_back("orm");
    if (p.emissive_max) c.set_caps.emplace_back("emissive");
    c.ground_cover_set = p.ground_cover.has_value();
    return c;
}

platform::Result<std::vector<ShotPreset>> parse_shot_presets(std::string_view text) {
    const std::string_view t = trim_unicode_space(text);
    std::vector<ShotPreset> out;
    if (t.empty() || t == "0" || t == "none") return out;
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t comma = t.find(',', start);
        if (comma == std::string_view::npos) comma = t.size();
        const std::string_view piece = trim_unicode_space(t.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        ShotPreset p;
        if (piece == "thumb") p = ShotPreset::Thumb;
        else if (piece == "wide") p = ShotPreset::Wide;
        else if (piece == "uhd") p = ShotPreset::Uhd;
        else
            return platform::failf("--shots {} is not one of thumb, wide, uhd or none",
                                   debug_quoted(piece));
        bool seen = false;
        for (ShotPreset q : out) seen = seen || q == p;
        if (!seen) out.push_back(p);
    }
    return out;
}

platform::Result<Pose> parse_shots_pose(std::string_view text) {
    std::vector<float> values;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        const bool last = comma == std::string_view::npos;
        if (last) comma = text.size();
        const std::string_view piece = trim_unicode_space(text.substr(start, comma - start));
        if (piece.empty())
            return std::unexpected(
                platform::Error("cannot parse float from empty string").context(fmt::format("--shots-pose {}", text)));
        const auto v = parse_decimal_f32(piece);
        if (!v)
            return std::unexpected(
                platform::Error("invalid float literal").context(fmt::format("--shots-pose {}", text)));
        values.push_back(*v);
        if (last) break;
        start = comma + 1;
    }
    if (values.size() != 5 && values.size() != 6)
        return platform::fail("--shots-pose takes x,y,z,yaw,pitch[,fov]");
    const float fov = values.size() == 6 ? values[5] : 100.0f;
    bool ok = fov >= 1.0f && fov <= 179.0f;
    for (float v : values) ok = ok && std::isfinite(v);
    if (!ok) return platform::failf("--shots-pose {} is out of range", debug_quoted(text));
    Pose p;
    p.pos = {values[0], values[1], values[2]};
    p.yaw = values[3];
    p.pitch = values[4];
    p.roll = 0.0f;
    p.fov_x = fov;
    p.camera = -1;
    p.purpose = CameraPurpose::Other;
    return p;
}

std::string options_text(const Options& o) {
    std::string out;
    out.reserve(1024);
    RecordText r(out, "Options");
    r.field("map") += debug_quoted(o.map);
    {
        RecordText m(r.field("minimap"), "Options");
        m.field("resolution") += std::to_string(o.minimap.resolution);
        m.field("supersample") += std::to_string(o.minimap.supersample);
        m.close();
    }
    {
        RecordText s(r.field("shots"), "Options");
        std::string& pr = s.field("presets");
        pr += '[';
        for (std::size_t i = 0; i < o.shots.presets.size(); ++i) {
            if (i) pr += ", ";
            pr += preset_variant(o.shots.presets[i]);
        }
        pr += ']';
        optional_text(s.field("pose"), o.shots.pose, pose_text);
        optional_text(s.field("out_dir"), o.shots.out_dir, kQuoted);
        s.field("timeout") += std::to_string(o.shots.timeout.count()) + "s";
        s.close();
    }
    optional_text(r.field("overbright"), o.overbright, kU32);
    optional_text(r.field("game"), o.game,
                  [](std::string& s, GameKey g) { s += game_key_variant(g); });
    r.field("textures_max") += std::to_string(o.textures_max);
    r.field("sky_max") += std::to_string(o.sky_max);
    optional_text(r.field("sky_out"), o.sky_out, kQuoted);
    r.field("source_exposure") += debug_float(o.source_exposure);
    optional_text(r.field("prop_lod"), o.prop_lod, kU32);
    r.field("prop_budget") += std::to_string(o.prop_budget);
    r.field("lightmap_max") += std::to_string(o.lightmap_max);
    r.field("valorant_scale") += debug_float(o.valorant_scale);
    r.field("no_valorant_greybox") += o.no_valorant_greybox ? "true" : "false";
    r.field("ow2_scale") += debug_float(o.ow2_scale);
    r.field("ow2_light_scale") += debug_float(o.ow2_light_scale);
    r.field("halo2_scale") += debug_float(o.halo2_scale);
    r.field("swbf2_scale") += debug_float(o.swbf2_scale);
    r.field("swbf2_mode") += debug_quoted(o.swbf2_mode);
    r.field("reflex_props") += o.reflex_props ? "true" : "false";
    r.field("reflex_prop_tris") += std::to_string(o.reflex_prop_tris);
    r.field("ground_cover") += o.ground_cover ? "true" : "false";
    r.field("no_post") += o.no_post ? "true" : "false";
    optional_text(r.field("region"), o.region, [](std::string& s, const std::array<double, 3>& v) {
        s += '(';
        for (std::size_t i = 0; i < 3; ++i) {
            if (i) s += ", ";
            s += debug_double(v[i]);
        }
        s += ')';
    });
    r.field("lightmap_atlas") += std::to_string(o.lightmap_atlas);
    r.field("probe_size") += std::to_string(o.probe_size);
    r.field("probe_samples") += std::to_string(o.probe_samples);
    r.field("textures_legacy") += o.textures_legacy ? "true" : "false";
    r.field("normal_max") += std::to_string(o.normal_max);
    r.field("orm_max") += std::to_string(o.orm_max);
    r.field("emissive_max") += std::to_string(o.emissive_max);
    optional_text(r.field("probe"), o.probe, [](std::string& s, const std::array<float, 3>& v) {
        float_list(s, v, '[', ']');
    });
    float_list(r.field("player_half"), o.player_half, '[', ']');
    r.field("player_eye") += debug_float(o.player_eye);
    r.field("skin") += debug_float(o.skin);
    r.field("gravity") += debug_float(o.gravity);
    optional_text(r.field("collision_merge_angle"), o.collision_merge_angle, kF32);
    optional_text(r.field("collision_spread"), o.collision_spread, kF32);
    r.field("no_common") += o.no_common ? "true" : "false";
    r.close();
    return out;
}

std::uint64_t options_hash(std::string_view text) {
    return blake3_u64(std::span<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size()));
}

}  // namespace zemt::bake
