#include "zemt-bake/games/command_line.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "platform/float_text.hpp"
#include "zemt-proto/protocol.hpp"

namespace zemt::bake::games {

namespace {

bool is_shell_safe_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_./:,=+@%").find(c) != std::string_view::npos;
}

// The words of the command line, before quoting.
class CliWords {
public:
    void add(std::string_view word) { words_.emplace_back(word); }
    void add(std::string_view flag, std::string_view value) {
        add(flag);
        add(value);
    }
    template <typename T>
    void number(std::string_view flag, const std::optional<T>& v) {
        if (v) add(flag, fmt::format("{}", *v));
    }
    void real(std::string_view flag, const std::optional<float>& v) {
        if (v) add(flag, plain_single(*v));
    }
    std::string joined() const {
        std::string out;
        for (const std::string& w : words_) {
            if (!out.empty()) out += ' ';
            out += shell_quote(w);
        }
        return out;
    }

private:
    std::vector<std::string> words_;
};

void add_cli_source(CliWords& w, const proto::Source& source) {
    namespace src = proto::source;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, src::Pk3>) {
                for (const auto& p : s.paths) w.add("--pk3", p);
            } else if constexpr (std::is_same_v<S, src::Source1>) {
                for (const auto& p : s.paths) w.add("--source", p);
            } else if constexpr (std::is_same_v<S, src::Source2>) {
                for (const auto& p : s.paths) w.add("--source2", p);
                if (s.steam) w.add("--steam");
            } else if constexpr (std::is_same_v<S, src::Valorant>) {
                w.add("--valorant", s.path);
                if (s.usmap) w.add("--usmap", *s.usmap);
            } else if constexpr (std::is_same_v<S, src::Reflex>) {
                for (const auto& p : s.paths) w.add("--reflex", p);
            } else {
                w.add(proto::source_cli_option(source), s.path);
            }
        },
        source);
}

}  // namespace

std::string shell_quote(std::string_view word) {
    bool bare = !word.empty();
    for (const char c : word) bare = bare && is_shell_safe_char(c);
    if (bare) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

namespace {

// The shortest digits laid out without an exponent: zeros pad a large
// number's integer part and a small number's fraction ("1e20" is written
// 100000000000000000000, not with the value's exact digits).
template <typename F>
std::string plain_number(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == F(0)) return out + "0";
    const platform::ShortestDigits sd = platform::shortest_digits(v);
    const std::string_view d(sd.digits, sd.count);
    const int exp = sd.exponent;
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += d;
        return out;
    }
    const auto int_len = static_cast<std::size_t>(exp) + 1;
    if (d.size() <= int_len) {
        out += d;
        out.append(int_len - d.size(), '0');
    } else {
        out += d.substr(0, int_len);
        out += '.';
        out += d.substr(int_len);
    }
    return out;
}

}  // namespace

std::string plain_double(double v) { return plain_number(v); }
std::string plain_single(float v) { return plain_number(v); }

std::string cli_command_line(const proto::Source& source, std::string_view map, std::string_view out,
                             proto::BakePreset preset, const proto::OptionsPatch& o) {
    CliWords w;
    w.add("zemt");
    w.add("bake");
    add_cli_source(w, source);
    w.add("--map", map);
    w.add("--out", out);
    if (preset == proto::BakePreset::Fast) w.add("--fast");
    if (o.game) w.add("--game", *o.game);

    w.number("--overbright", o.overbright);
    w.number("--textures-max", o.textures_max);
    w.number("--normal-max", o.normal_max);
    w.number("--orm-max", o.orm_max);
    w.number("--emissive-max", o.emissive_max);
    w.number("--sky-max", o.sky_max);
    w.number("--lightmap-max", o.lightmap_max);
    w.number("--lightmap-atlas", o.lightmap_atlas);
    w.number("--probe-size", o.probe_size);
    w.number("--probe-samples", o.probe_samples);
    w.number("--minimap", o.minimap);
    w.number("--prop-lod", o.prop_lod);
    w.number("--prop-budget", o.prop_budget);
    w.number("--reflex-prop-tris", o.reflex_prop_tris);

    w.real("--source-exposure", o.source_exposure);
    w.real("--halo2-scale", o.halo2_scale);
    w.real("--swbf2-scale", o.swbf2_scale);
    w.real("--player-eye", o.player_eye);
    w.real("--skin", o.skin);
    w.real("--gravity", o.gravity);
    w.real("--collision-merge-angle", o.collision_merge_angle);
    w.real("--collision-spread", o.collision_spread);

    if (o.sky_out) w.add("--sky-out", *o.sky_out);
    if (o.swbf2_mode) w.add("--swbf2-mode", *o.swbf2_mode);

    if (o.textures_legacy == true) w.add("--textures-legacy");
    if (o.reflex_props == false) w.add("--no-reflex-props");
    if (o.ground_cover) w.add(*o.ground_cover ? "--ground-cover" : "--no-ground-cover");
    // Both values are written: the fast preset skips the post passes, so a
    // fast job that keeps them would bake otherwise without the word.
    if (o.no_post) w.add(*o.no_post ? "--no-post" : "--post");
    if (o.no_common == true) w.add("--no-common");

    if (o.region) {
        const auto& r = *o.region;
        w.add("--region", fmt::format("{},{},{}", plain_double(r[0]), plain_double(r[1]), plain_double(r[2])));
    }
    if (o.player_half) {
        const auto& h = *o.player_half;
        w.add("--player-half",
              fmt::format("{},{},{}", plain_double(static_cast<double>(h[0])), plain_double(static_cast<double>(h[1])),
                          plain_double(static_cast<double>(h[2]))));
    }
    if (o.shots) {
        std::string names;
        for (const std::string& n : *o.shots) {
            if (!names.empty()) names += ',';
            names += n;
        }
        w.add("--shots", o.shots->empty() ? std::string("none") : names);
    }
    if (o.shots_pose) {
        const auto& p = *o.shots_pose;
        std::string pose;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i) pose += ',';
            pose += plain_single(p[i]);
        }
        w.add("--shots-pose", pose);
    }
    return w.joined();
}

}  // namespace zemt::bake::games
