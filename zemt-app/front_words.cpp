#include "zemt-app/front_words.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::app {

namespace {

using platform::Result;
using Patch = proto::OptionsPatch;

// ------------------------------------------------------------------ the words

// The source words, by the position of their kind in `proto::Source`.
struct SourceWord {
    std::string_view word;
    std::size_t kind;
    bool several;  // the word may be given again, each time with one more path
    std::string_view help;
};
constexpr std::array<SourceWord, 13> kSourceWords = {{
    {"--pk3", 0, true, "a Quake III game folder or .pk3 archive; again for more, each over the ones before"},
    {"--source", 1, true, "a Source game folder, _dir.vpk file or .bsp map; again for more"},
    {"--source2", 2, true, "a Source 2 game folder or .vpk file; again for more"},
    {"--valorant", 3, false, "a Valorant install"},
    {"--ow2", 4, false, "an Overwatch 2 install"},
    {"--apex", 5, false, "an Apex Legends install, or steam to find it"},
    {"--cod4", 6, false, "a Call of Duty 4 install, or steam to find it"},
    {"--bo1", 7, false, "a Call of Duty Black Ops install, or steam to find it"},
    {"--bo3", 8, false, "a Call of Duty Black Ops III install, or steam to find it"},
    {"--halo2", 9, false, "Halo 2's maps folder (or one that leads to it), or steam to find it"},
    {"--mw2", 10, false, "a Call of Duty Modern Warfare 2 install, or steam to find it"},
    {"--reflex", 11, true, "a Reflex Arena install or .map file, or steam to find it; again for more"},
    {"--swbf2", 12, false, "a Star Wars Battlefront II install, or steam to find it"},
}};
constexpr std::string_view kSteamHelp = "with --source2: also look for the games in the Steam libraries";
constexpr std::string_view kUsmapHelp = "with --valorant: the .usmap made for the game's current patch";

struct Whole32 {
    std::optional<std::uint32_t> Patch::*field;
};
struct Whole64 {
    std::optional<std::uint64_t> Patch::*field;
};
struct Real {
    std::optional<float> Patch::*field;
};
struct Text {
    std::optional<std::string> Patch::*field;
};
struct Switch {
    std::optional<bool> Patch::*field;
    bool value;
};
enum class Special { Game, Region, PlayerHalf, Shots, ShotsPose };
using Setter = std::variant<Whole32, Whole64, Real, Text, Switch, Special>;

struct OptionWord {
    std::string_view word;
    std::string_view takes;  // what its value is; empty for a switch
    std::string_view help;
    Setter set;
};

// In the order the window writes them.
const std::array<OptionWord, 36> kOptionWords = {{
    {"--game", "KEY", "the game whose rules apply: q3, urt, css, csgo, tf2 or hl2", Special::Game},
    {"--overbright", "N", "lighting scaled up by 2 to the power N", Whole32{&Patch::overbright}},
    {"--textures-max", "N", "longest side in pixels of a colour texture", Whole32{&Patch::textures_max}},
    {"--normal-max", "N", "longest side in pixels of a normal map", Whole32{&Patch::normal_max}},
    {"--orm-max", "N", "longest side in pixels of an occlusion, roughness and metal map",
     Whole32{&Patch::orm_max}},
    {"--emissive-max", "N", "longest side in pixels of an emissive map", Whole32{&Patch::emissive_max}},
    {"--sky-max", "N", "longest side in pixels of a sky face", Whole32{&Patch::sky_max}},
    {"--lightmap-max", "N", "longest side in pixels of a lightmap page", Whole32{&Patch::lightmap_max}},
    {"--lightmap-atlas", "N", "side in pixels a lightmap atlas may grow to", Whole32{&Patch::lightmap_atlas}},
    {"--probe-size", "N", "pixels on a side of a reflection probe's face", Whole32{&Patch::probe_size}},
    {"--probe-samples", "N", "samples of a reflection probe", Whole32{&Patch::probe_samples}},
    {"--minimap", "N", "pixels on a side of the minimap; 0 for none", Whole32{&Patch::minimap}},
    {"--prop-lod", "N", "the level of detail props are taken at", Whole64{&Patch::prop_lod}},
    {"--prop-budget", "N", "vertices props may add in all; 0 for every prop", Whole64{&Patch::prop_budget}},
    {"--reflex-prop-tris", "N", "triangles Reflex props may add in all", Whole64{&Patch::reflex_prop_tris}},
    {"--source-exposure", "X", "scale of Source HDR lightmaps", Real{&Patch::source_exposure}},
    {"--halo2-scale", "X", "Halo 2 world scale, units per metre", Real{&Patch::halo2_scale}},
    {"--swbf2-scale", "X", "Star Wars Battlefront II world scale", Real{&Patch::swbf2_scale}},
    {"--player-eye", "X", "eye height above the player's feet", Real{&Patch::player_eye}},
    {"--skin", "X", "how far a trace stops short of a surface", Real{&Patch::skin}},
    {"--gravity", "X", "gravity with which spawns are dropped, units per second squared", Real{&Patch::gravity}},
    {"--collision-merge-angle", "X", "degrees by which merged physics triangles' normals may differ",
     Real{&Patch::collision_merge_angle}},
    {"--collision-spread", "X", "how far a merged polygon's corners may sit off its plane",
     Real{&Patch::collision_spread}},
    {"--sky-out", "FILE", "also write the sky box as one PNG strip of its six faces", Text{&Patch::sky_out}},
    {"--swbf2-mode", "MODE", "the Star Wars Battlefront II game mode baked", Text{&Patch::swbf2_mode}},
    {"--textures-legacy", "", "store textures as PNG and JPEG, not block-compressed",
     Switch{&Patch::textures_legacy, true}},
    {"--no-reflex-props", "", "leave out Reflex prop meshes", Switch{&Patch::reflex_props, false}},
    {"--no-ground-cover", "", "leave out grass and debris", Switch{&Patch::ground_cover, false}},
    {"--ground-cover", "", "bake grass and debris", Switch{&Patch::ground_cover, true}},
    {"--no-post", "", "skip the post passes (lights, spawns, visibility, acoustics, minimap)",
     Switch{&Patch::no_post, true}},
    {"--post", "", "run the post passes (with --fast, which skips them)", Switch{&Patch::no_post, false}},
    {"--no-common", "", "leave out Call of Duty's shared common fastfile", Switch{&Patch::no_common, true}},
    {"--region", "X,Z,R", "with --source2 or --valorant: keep placements within R of the point (X, Z)",
     Special::Region},
    {"--player-half", "X,Y,Z", "half extents of the player box", Special::PlayerHalf},
    {"--shots", "LIST", "the stills: thumb, wide and uhd joined by commas, or none", Special::Shots},
    {"--shots-pose", "X,Y,Z,YAW,PITCH[,FOV]", "the camera of the stills (FOV 1 to 179 degrees, 100 when left out)",
     Special::ShotsPose},
}};

const SourceWord* find_source_word(std::string_view w) {
    for (const SourceWord& s : kSourceWords)
        if (s.word == w) return &s;
    return nullptr;
}

const OptionWord* find_option_word(std::string_view w) {
    for (const OptionWord& o : kOptionWords)
        if (o.word == w) return &o;
    return nullptr;
}

// ----------------------------------------------------------------- the values

// The next word as the value of words[i], which must be UTF-8 (a path handed
// to a worker as lossy text would name another file).
Result<std::string> value_of(std::span<const std::string> words, std::size_t& i) {
    const std::string& option = words[i];
    if (i + 1 >= words.size()) return platform::failf("{} needs a value", option);
    const std::string& value = words[++i];
    if (!platform::is_valid_utf8(value))
        return platform::failf("the {} value {} is not valid UTF-8, so it cannot be sent to a worker", option,
                               platform::utf8_lossy(value));
    return value;
}

template <typename T>
Result<T> whole_number(std::string_view word, const std::string& text) {
    T v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, 10);
    if (text.empty() || ec != std::errc() || ptr != end)
        return platform::failf("{} expects a whole number from 0 to {}, not {}", word,
                               std::numeric_limits<T>::max(), text);
    return v;
}

Result<float> real_number(std::string_view word, std::string_view text) {
    const auto v = bake::parse_decimal_f32(text);
    if (!v) return platform::failf("{} expects a number, not {}", word, text);
    if (!std::isfinite(*v)) return platform::failf("{} expects a finite number, not {}", word, text);
    return *v;
}

// Three numbers joined by commas, no blanks.
template <typename F>
Result<std::array<F, 3>> three_numbers(std::string_view word, std::string_view takes, std::string_view text) {
    std::array<F, 3> out{};
    std::size_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t comma = k < 2 ? text.find(',', start) : text.size();
        std::optional<F> v;
        if (comma != std::string_view::npos) {
            const std::string_view piece = text.substr(start, comma - start);
            if constexpr (std::is_same_v<F, float>)
                v = bake::parse_decimal_f32(piece);
            else
                v = bake::parse_decimal_f64(piece);
        }
        if (!v || !std::isfinite(*v) || (k == 2 && text.find(',', start) != std::string_view::npos))
            return platform::failf("{} expects three finite numbers {}, not {}", word, takes, text);
        out[k] = *v;
        start = comma + 1;
    }
    return out;
}

Result<std::string> game_key(std::string_view word, const std::string& text) {
    if (bake::game_key_index(text)) return text;
    std::string keys;
    for (std::uint8_t i = 0; i < bake::kGameKeyCount; ++i) {
        if (i) keys += i + 1 == bake::kGameKeyCount ? " or " : ", ";
        keys += bake::game_key_text(static_cast<bake::GameKey>(i));
    }
    return platform::failf("{} expects one of {}, not {}", word, keys, text);
}

// The presets as the window writes them: the names joined by commas, or
// "none" for no stills. Checked by the presets' own rule; the names travel
// as they were written.
Result<std::vector<std::string>> shot_names(const std::string& text) {
    ZEMT_TRY(const auto presets, bake::parse_shot_presets(text));
    std::vector<std::string> names;
    if (presets.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

Result<std::array<float, 6>> shots_pose(const std::string& text) {
    ZEMT_TRY(const bake::Pose pose, bake::parse_shots_pose(text));
    return std::array<float, 6>{pose.pos[0], pose.pos[1], pose.pos[2], pose.yaw, pose.pitch, pose.fov_x};
}

// -------------------------------------------------------------- the source

struct SourceState {
    const SourceWord* kind = nullptr;  // the first source word given
    std::vector<std::string> paths;
    bool steam = false;
    std::optional<std::string> usmap;
};

// Reads words[i] when it is a source word; false when it is not one.
Result<bool> source_word(std::span<const std::string> words, std::size_t& i, SourceState& s) {
    const std::string& w = words[i];
    if (w == "--steam") {
        s.steam = true;
        return true;
    }
    if (w == "--usmap") {
        if (s.usmap) return platform::fail("--usmap is given twice");
        ZEMT_TRY(s.usmap, value_of(words, i));
        return true;
    }
    const SourceWord* word = find_source_word(w);
    if (!word) return false;
    if (s.kind && s.kind->kind != word->kind)
        return platform::failf("{} and {} cannot be given together: a run reads the files of one game", s.kind->word,
                               word->word);
    if (s.kind && !word->several) return platform::failf("{} is given twice", word->word);
    s.kind = word;
    ZEMT_TRY(std::string path, value_of(words, i));
    s.paths.push_back(std::move(path));
    return true;
}

Result<proto::Source> make_source(std::string_view command, SourceState s) {
    namespace src = proto::source;
    if (s.steam && !s.kind) s.kind = &kSourceWords[2];  // the Steam libraries' Source 2 games alone
    if (!s.kind)
        return platform::failf("{} needs a source: --pk3 PATH, or another game's source word (zemt {} --help)",
                               command, command);
    if (s.steam && s.kind->kind != 2) return platform::fail("--steam goes with --source2");
    if (s.usmap && s.kind->kind != 3) return platform::fail("--usmap goes with --valorant");
    std::vector<std::string>& p = s.paths;
    std::string one = p.empty() ? std::string() : p.front();
    switch (s.kind->kind) {
        case 0: return src::Pk3{std::move(p)};
        case 1: return src::Source1{std::move(p)};
        case 2: return src::Source2{std::move(p), s.steam};
        case 3: return src::Valorant{std::move(one), std::move(s.usmap)};
        case 4: return src::Ow2{std::move(one)};
        case 5: return src::Apex{std::move(one)};
        case 6: return src::Cod4{std::move(one)};
        case 7: return src::Bo1{std::move(one)};
        case 8: return src::Bo3{std::move(one)};
        case 9: return src::Halo2{std::move(one)};
        case 10: return src::Mw2{std::move(one)};
        case 11: return src::Reflex{std::move(p)};
        default: return src::Swbf2{std::move(one)};
    }
}

bool is_help(std::string_view w) { return w == "--help" || w == "-h"; }

// ---------------------------------------------------------------- options

struct Given {
    std::vector<std::string_view> words;  // the words that count once, as given
    platform::Status once(std::string_view w) {
        for (std::string_view g : words)
            if (g == w) return platform::failf("{} is given twice", w);
        words.push_back(w);
        return {};
    }
};

platform::Status option_word(const OptionWord& o, std::span<const std::string> words, std::size_t& i, Patch& p,
                         Given& given) {
    const std::string_view w = o.word;
    if (const auto* s = std::get_if<Switch>(&o.set)) {
        const std::optional<bool>& now = p.*(s->field);
        if (now && *now != s->value) {
            // The word that set the field the other way.
            std::string_view other;
            for (const OptionWord& x : kOptionWords)
                if (const auto* xs = std::get_if<Switch>(&x.set); xs && xs->field == s->field && xs->value == *now)
                    other = x.word;
            return platform::failf("{} and {} cannot be given together", other, o.word);
        }
        p.*(s->field) = s->value;
        return {};
    }
    ZEMT_TRY_VOID(given.once(w));
    ZEMT_TRY(const std::string v, value_of(words, i));
    if (const auto* n = std::get_if<Whole32>(&o.set)) {
        ZEMT_TRY(p.*(n->field), whole_number<std::uint32_t>(w, v));
    } else if (const auto* n = std::get_if<Whole64>(&o.set)) {
        ZEMT_TRY(p.*(n->field), whole_number<std::uint64_t>(w, v));
    } else if (const auto* r = std::get_if<Real>(&o.set)) {
        ZEMT_TRY(p.*(r->field), real_number(w, v));
    } else if (const auto* t = std::get_if<Text>(&o.set)) {
        p.*(t->field) = v;
    } else {
        switch (std::get<Special>(o.set)) {
            case Special::Game: {
                ZEMT_TRY(p.game, game_key(w, v));
                break;
            }
            case Special::Region: {
                ZEMT_TRY(p.region, three_numbers<double>(w, o.takes, v));
                break;
            }
            case Special::PlayerHalf: {
                ZEMT_TRY(p.player_half, three_numbers<float>(w, o.takes, v));
                break;
            }
            case Special::Shots: {
                ZEMT_TRY(p.shots, shot_names(v));
                break;
            }
            case Special::ShotsPose: {
                ZEMT_TRY(p.shots_pose, shots_pose(v));
                break;
            }
        }
    }
    return {};
}

// ------------------------------------------------------------------- usage

void usage_line(std::string& out, std::string_view word, std::string_view takes, std::string_view help) {
    const std::string left = takes.empty() ? std::string(word) : fmt::format("{} {}", word, takes);
    out += fmt::format("\n  {:<36} {}", left, help);
}

void source_usage(std::string& out) {
    for (const SourceWord& s : kSourceWords) {
        usage_line(out, s.word, "PATH", s.help);
        if (s.kind == 2) usage_line(out, "--steam", "", kSteamHelp);
        if (s.kind == 3) usage_line(out, "--usmap", "FILE", kUsmapHelp);
    }
}

}  // namespace

Result<BakeWords> parse_bake_words(std::span<const std::string> words) {
    BakeWords b;
    SourceState source;
    Given given;
    bool map_given = false, out_given = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_help(w)) {
            b.help = true;
            return b;
        }
        ZEMT_TRY(const bool was_source, source_word(words, i, source));
        if (was_source) continue;
        if (w == "--map") {
            ZEMT_TRY_VOID(given.once(w));
            ZEMT_TRY(b.map, value_of(words, i));
            map_given = true;
        } else if (w == "--out") {
            ZEMT_TRY_VOID(given.once(w));
            ZEMT_TRY(b.out, value_of(words, i));
            out_given = true;
        } else if (w == "--fast") {
            b.preset = proto::BakePreset::Fast;
        } else if (const OptionWord* o = find_option_word(w)) {
            ZEMT_TRY_VOID(option_word(*o, words, i, b.options, given));
        } else {
            return platform::failf("{} is not a word of zemt bake", platform::utf8_lossy(w));
        }
    }
    ZEMT_TRY(b.source, make_source("bake", std::move(source)));
    if (!map_given) return platform::fail("bake needs --map NAME");
    if (!out_given) return platform::fail("bake needs --out FILE");
    return b;
}

Result<ListWords> parse_list_words(std::span<const std::string> words) {
    ListWords l;
    SourceState source;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_help(w)) {
            l.help = true;
            return l;
        }
        ZEMT_TRY(const bool was_source, source_word(words, i, source));
        if (was_source) continue;
        if (w == "--map" || w == "--out" || w == "--fast" || find_option_word(w))
            return platform::failf("{} is a word of zemt bake: a list takes only the source", w);
        return platform::failf("{} is not a word of zemt list", platform::utf8_lossy(w));
    }
    ZEMT_TRY(l.source, make_source("list", std::move(source)));
    return l;
}

std::string bake_usage() {
    std::string out = "usage: zemt bake SOURCE --map NAME --out FILE [OPTION...]";
    out += "\nThe source: the game files, from one family (the window's \"Copy CLI command\" writes these words).";
    source_usage(out);
    out += "\nThe map:";
    usage_line(out, "--map", "NAME", "the map to bake, as zemt list names it");
    usage_line(out, "--out", "FILE", "the level file to write");
    usage_line(out, "--fast", "", "the fast preset: small textures and lightmaps, no post passes, minimap or stills");
    out += "\nOptions, each in place of the preset's value:";
    for (const OptionWord& o : kOptionWords) usage_line(out, o.word, o.takes, o.help);
    usage_line(out, "--help", "", "print this and do nothing else");
    out += "\nThe environment:";
    usage_line(out, "ZEMT_BAKE_MEMORY", "GIB",
               "the memory the bake plans with and refuses a map past, in GiB above 0 (default: two thirds of the "
               "available memory, at most the process's address-space limit)");
    usage_line(out, "ZEMT_BAKE_THREADS", "N", "the threads the bake works on (default: the processors less two)");
    return out;
}

std::string list_usage() {
    std::string out = "usage: zemt list SOURCE";
    out += "\nPrints the names of the maps the source holds, one a line. The source:";
    source_usage(out);
    usage_line(out, "--help", "", "print this and do nothing else");
    return out;
}

std::string program_usage() {
    return "zemt bakes game maps into .zemt levels.\n"
           "  zemt                  opens the window\n"
           "  zemt bake ...         bakes one map from a shell, as the window would\n"
           "  zemt list ...         prints the maps of a game\n\n" +
           bake_usage() + "\n\n" + list_usage();
}

}  // namespace zemt::app
