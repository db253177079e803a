#include "zemt-app/front_words.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/games/command_line.hpp"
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

// N numbers joined by commas, no blanks, each finite.
template <typename F, std::size_t N = 3>
Result<std::array<F, N>> finite_numbers(std::string_view word, std::string_view takes, std::string_view text) {
    static_assert(N == 3 || N == 5);
    std::array<F, N> out{};
    std::size_t start = 0;
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t comma = text.find(',', start);
        const bool last = k + 1 == N;
        std::optional<F> v;
        if ((comma == std::string_view::npos) == last) {
            const std::string_view piece = text.substr(start, last ? std::string_view::npos : comma - start);
            if constexpr (std::is_same_v<F, float>)
                v = bake::parse_decimal_f32(piece);
            else
                v = bake::parse_decimal_f64(piece);
        }
        if (!v || !std::isfinite(*v))
            return platform::failf("{} expects {} finite numbers {}, not {}", word, N == 3 ? "three" : "five", takes,
                                   text);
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
                ZEMT_TRY(p.region, finite_numbers<double>(w, o.takes, v));
                break;
            }
            case Special::PlayerHalf: {
                ZEMT_TRY(p.player_half, finite_numbers<float>(w, o.takes, v));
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

// ------------------------------------------------------------ the map's identity

// The words of the map's identity values, in the order the line writes them.
struct MetaWord {
    std::string_view word, takes, help;
};
constexpr std::array<MetaWord, 5> kMetaWords = {{
    {"--title", "TEXT", "the map's title"},
    {"--author", "TEXT", "the map's author"},
    {"--description", "TEXT", "the map's description"},
    {"--version", "N", "the map's version, a whole number"},
    {"--tag", "KEY=VALUE", "one tag of the map; again for more, in order"},
}};
constexpr std::string_view kSymbolsHelp = "also write the .qelt symbols file beside the level";

bool meta_word(std::string_view w) {
    for (const MetaWord& m : kMetaWords)
        if (m.word == w) return true;
    return false;
}

platform::Status read_meta_word(std::span<const std::string> words, std::size_t& i, proto::MetaPatch& meta,
                                Given& given) {
    const std::string w = words[i];
    if (w != "--tag") ZEMT_TRY_VOID(given.once(w));
    ZEMT_TRY(std::string v, value_of(words, i));
    if (w == "--title") {
        meta.title = std::move(v);
    } else if (w == "--author") {
        meta.author = std::move(v);
    } else if (w == "--description") {
        meta.description = std::move(v);
    } else if (w == "--version") {
        ZEMT_TRY(meta.version, whole_number<std::uint32_t>(w, v));
    } else {
        const std::size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0)
            return platform::failf("--tag expects KEY=VALUE with a key before the =, not {}", v);
        if (!meta.tags) meta.tags.emplace();
        meta.tags->emplace_back(v.substr(0, eq), v.substr(eq + 1));
    }
    return {};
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
        } else if (w == "--symbols") {
            b.symbols = true;
        } else if (meta_word(w)) {
            ZEMT_TRY_VOID(read_meta_word(words, i, b.meta, given));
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
        if (w == "--map" || w == "--out" || w == "--fast" || w == "--symbols" || meta_word(w) || find_option_word(w))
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
    out += "\nThe map's identity (part of the level's identity) and what is written beside it:";
    for (const MetaWord& m : kMetaWords) usage_line(out, m.word, m.takes, m.help);
    usage_line(out, "--symbols", "", kSymbolsHelp);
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

namespace {

// ------------------------------------------------------- the commands on files

// A value as it is: paths and texts for this process, not for a worker.
Result<std::string> raw_value(std::span<const std::string> words, std::size_t& i) {
    if (i + 1 >= words.size()) return platform::failf("{} needs a value", words[i]);
    return words[++i];
}

std::string lossy(const std::string& w) { return platform::utf8_lossy(w); }

// The texts of a comma list, empty pieces left out.
std::vector<std::string> comma_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// The player box and skin of the checks, words of both the probe and the dump.
Result<bool> check_box_word(std::span<const std::string> words, std::size_t& i, bake::ProbeOptions& o, Given& given) {
    const std::string& w = words[i];
    if (w != "--player-half" && w != "--skin") return false;
    ZEMT_TRY_VOID(given.once(w));
    ZEMT_TRY(const std::string v, raw_value(words, i));
    if (w == "--skin") {
        ZEMT_TRY(o.skin, real_number(w, v));
    } else {
        ZEMT_TRY(const auto h, finite_numbers<float>(w, "X,Y,Z", v));
        o.player_half = {h[0], h[1], h[2]};
    }
    return true;
}

Result<bake::ProbeLook> look_words(std::string_view word, std::string_view text) {
    ZEMT_TRY(const auto v, (finite_numbers<float, 5>(word, "X,Y,Z,YAW,PITCH", text)));
    return bake::ProbeLook{{v[0], v[1], v[2]}, v[3], v[4]};
}

Result<Vec3> point_words(std::string_view word, std::string_view text) {
    ZEMT_TRY(const auto v, finite_numbers<float>(word, "X,Y,Z", text));
    return Vec3{v[0], v[1], v[2]};
}

constexpr std::string_view kScopes = "map, problems, near or selection";

struct ToolWord {
    std::string_view word, takes, help;
};
constexpr std::array<ToolWord, 2> kCheckBoxWords = {{
    {"--player-half", "X,Y,Z", "half extents of the standing player box of the checks (15,28,15)"},
    {"--skin", "X", "how far a trace of the checks stops short of a surface (0.125)"},
}};
constexpr std::array<ToolWord, 17> kProbeWords = {{
    {"--region", "X,Z,R", "report only the spawns within R of the point (X, Z)"},
    {"--region-scale", "F", "multiply the region's X, Z and R by F (1 when left out)"},
    {"--materials", "", "list the materials drawn: most triangles, most ground, furthest below, flat"},
    {"--material", "TEXT", "list the drawn materials whose name holds TEXT; picks the one --texture-out writes"},
    {"--texture-out", "FILE", "with --material: write that material's texture to FILE (.png, .jpg, .tga, .bmp)"},
    {"--texture-slot", "SLOT", "which texture: albedo (left out), normal, orm, emissive, albedo_b, normal_b, orm_b, "
                               "specular or detail"},
    {"--lightmap-out", "FILE", "write the first lightmap page to FILE"},
    {"--lightmap-band", "N", "with --lightmap-out: its L1 band 0, 1 or 2 instead of the colour page"},
    {"--problems", "", "write the problems dump"},
    {"--breakables", "", "write a selection dump of every breakable"},
    {"--dump", "SCOPE", "write the dump of a scope: map, problems, near (with --at) or selection (with --select)"},
    {"--at", "X,Y,Z", "a near dump around this point"},
    {"--look", "X,Y,Z,YAW,PITCH", "a near dump from this camera pose (degrees)"},
    {"--select", "C12,S3,...", "the elements of the selection dump, joined by commas"},
    {"--collider", "N", "where collider N came from (the .qelt symbols file)"},
    {"--triangle", "N", "where triangle N came from (the .qelt symbols file)"},
    {"--help", "", "print this and do nothing else"},
}};
constexpr std::array<ToolWord, 4> kDumpWords = {{
    {"--at", "X,Y,Z", "near: the centre point"},
    {"--look", "X,Y,Z,YAW,PITCH", "near: from this camera pose (degrees), which also says where the camera looks"},
    {"--select", "C12,S3,...", "selection: the elements, joined by commas, in the order given"},
    {"--help", "", "print this and do nothing else"},
}};
constexpr std::array<ToolWord, 5> kEmbedWords = {{
    {"--out", "FILE", "write the one level given to FILE (the level itself is left as it is)"},
    {"--out-dir", "DIR", "write each level into DIR under its own file name"},
    {"--stores", "DIR", "the .vusk stores in DIR serve every level's images; again for more"},
    {"--shared", "DIR", "images a .vusk store in DIR holds stay outside the levels; again for more"},
    {"--help", "", "print this and do nothing else"},
}};

template <std::size_t N>
void tool_usage(std::string& out, const std::array<ToolWord, N>& words) {
    for (const ToolWord& w : words) usage_line(out, w.word, w.takes, w.help);
}

template <std::size_t N>
bool is_tool_word(const std::array<ToolWord, N>& words, std::string_view w) {
    for (const ToolWord& t : words)
        if (t.word == w) return true;
    return false;
}

bool is_word(std::string_view w) { return w.starts_with("-") && w.size() > 1; }

}  // namespace

Result<ProbeWords> parse_probe_words(std::span<const std::string> words) {
    ProbeWords p;
    bake::ProbeOptions& o = p.options;
    Given given;
    bool level = false, scale_given = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_help(w)) {
            p.help = true;
            return p;
        }
        ZEMT_TRY(const bool box, check_box_word(words, i, o, given));
        if (box) continue;
        if (w == "--materials") {
            o.list_materials = true;
        } else if (w == "--problems") {
            o.show_problems = true;
        } else if (w == "--breakables") {
            o.dump_breakables = true;
        } else if (is_tool_word(kProbeWords, w)) {
            ZEMT_TRY_VOID(given.once(w));
            ZEMT_TRY(const std::string v, raw_value(words, i));
            if (w == "--region") {
                ZEMT_TRY(const auto r, finite_numbers<double>(w, "X,Z,R", v));
                o.region = bake::ProbeRegion{r[0], r[1], r[2]};
            } else if (w == "--region-scale") {
                ZEMT_TRY(o.region_scale, real_number(w, v));
                scale_given = true;
            } else if (w == "--material") {
                o.material = v;
            } else if (w == "--texture-out") {
                o.texture_out = v;
            } else if (w == "--texture-slot") {
                o.texture_slot = v;
            } else if (w == "--lightmap-out") {
                o.lightmap_out = v;
            } else if (w == "--lightmap-band") {
                ZEMT_TRY(o.lightmap_band, whole_number<std::uint32_t>(w, v));
            } else if (w == "--dump") {
                o.dump = v;
            } else if (w == "--at") {
                ZEMT_TRY(o.at, point_words(w, v));
            } else if (w == "--look") {
                ZEMT_TRY(o.look, look_words(w, v));
            } else if (w == "--select") {
                o.select = comma_list(v);
            } else if (w == "--collider") {
                ZEMT_TRY(o.collider, whole_number<std::uint32_t>(w, v));
            } else {
                ZEMT_TRY(o.triangle, whole_number<std::uint32_t>(w, v));
            }
        } else if (!is_word(w) && !level) {
            p.level = w;
            level = true;
        } else {
            return platform::failf("{} is not a word of zemt probe", lossy(w));
        }
    }
    if (!level) return platform::fail("probe needs a level file: zemt probe LEVEL");
    if (o.texture_out && !o.material) return platform::fail("--texture-out goes with --material TEXT");
    if (o.lightmap_band && !o.lightmap_out) return platform::fail("--lightmap-band goes with --lightmap-out FILE");
    if (scale_given && !o.region) return platform::fail("--region-scale goes with --region X,Z,R");
    if (o.region && !scale_given) o.region_scale = 1.0f;  // the region's numbers in level units
    return p;
}

Result<InfoWords> parse_info_words(std::span<const std::string> words) {
    InfoWords in;
    for (const std::string& w : words) {
        if (is_help(w)) {
            in.help = true;
            return in;
        }
        if (is_word(w)) return platform::failf("{} is not a word of zemt info", lossy(w));
        in.files.emplace_back(w);
    }
    if (in.files.empty()) return platform::fail("info needs a file: zemt info FILE...");
    return in;
}

Result<DumpWords> parse_dump_words(std::span<const std::string> words) {
    DumpWords d;
    Given given;
    std::vector<std::string> plain;
    std::optional<Vec3> at;
    std::optional<std::vector<std::string>> select;
    std::optional<std::string> bo3, map;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_help(w)) {
            d.help = true;
            return d;
        }
        ZEMT_TRY(const bool box, check_box_word(words, i, d.options, given));
        if (box) continue;
        if (w == "--at" || w == "--look" || w == "--select" || w == "--bo3" || w == "--map") {
            ZEMT_TRY_VOID(given.once(w));
            ZEMT_TRY(const std::string v, raw_value(words, i));
            if (w == "--at") {
                ZEMT_TRY(at, point_words(w, v));
            } else if (w == "--look") {
                ZEMT_TRY(d.look, look_words(w, v));
            } else if (w == "--select") {
                select = comma_list(v);
            } else if (w == "--bo3") {
                bo3 = v;
            } else {
                map = v;
            }
        } else if (!is_word(w)) {
            plain.push_back(w);
        } else {
            return platform::failf("{} is not a word of zemt dump", lossy(w));
        }
    }
    if (!plain.empty() && plain.front() == "zone") {
        if (plain.size() > 1) return platform::failf("{} is not a word of zemt dump zone", lossy(plain[1]));
        if (!bo3 || !map) return platform::fail("dump zone needs --bo3 PATH --map NAME");
        d.zone.emplace(*bo3, *map);
        return d;
    }
    if (bo3 || map) return platform::failf("{} goes with zemt dump zone", bo3 ? "--bo3" : "--map");
    if (plain.size() != 2) {
        if (plain.size() > 2) return platform::failf("{} is not a word of zemt dump", lossy(plain[2]));
        return platform::failf("dump needs a level file and a scope: zemt dump LEVEL SCOPE, the scope {}", kScopes);
    }
    d.level = plain[0];
    const std::string& scope = plain[1];
    const bool near = scope == "near", selection = scope == "selection";
    if (at && !near) return platform::fail("--at goes with the near scope");
    if (d.look && !near) return platform::fail("--look goes with the near scope");
    if (select && !selection) return platform::fail("--select goes with the selection scope");
    if (scope == "map") {
        d.scope = diag::DumpMap{};
    } else if (scope == "problems") {
        d.scope = diag::DumpProblems{};
    } else if (near) {
        if (at && d.look) return platform::fail("--at and --look cannot be given together: the near scope has one centre");
        if (!at && !d.look) return platform::fail("the near scope needs --at X,Y,Z or --look X,Y,Z,YAW,PITCH");
        d.scope = d.look ? diag::DumpNear{true, d.look->pos, std::nullopt} : diag::DumpNear{false, *at, std::nullopt};
    } else if (selection) {
        if (!select || select->empty()) return platform::fail("the selection scope needs --select C12,S3,...");
        diag::DumpSelection items;
        for (const std::string& text : *select) {
            const auto ref = diag::parse_element_ref(text);
            if (!ref) return platform::failf("--select: {} is not an element such as C12 or S3", lossy(text));
            items.items.push_back(*ref);
        }
        d.scope = std::move(items);
    } else {
        return platform::failf("no dump scope called {}; try {}", lossy(scope), kScopes);
    }
    return d;
}

Result<EmbedWords> parse_embed_words(std::span<const std::string> words) {
    EmbedWords e;
    Given given;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (is_help(w)) {
            e.help = true;
            return e;
        }
        if (w == "--out" || w == "--out-dir") {
            ZEMT_TRY_VOID(given.once(w));
            ZEMT_TRY(const std::string v, raw_value(words, i));
            (w == "--out" ? e.out : e.out_dir) = std::filesystem::path(v);
        } else if (w == "--stores" || w == "--shared") {
            ZEMT_TRY(const std::string v, raw_value(words, i));
            (w == "--stores" ? e.stores : e.shared).emplace_back(v);
        } else if (is_word(w)) {
            return platform::failf("{} is not a word of zemt embed", lossy(w));
        } else {
            e.levels.emplace_back(w);
        }
    }
    if (e.levels.empty()) return platform::fail("embed needs a level file: zemt embed LEVEL...");
    if (e.out && e.out_dir) return platform::fail("--out and --out-dir cannot be given together");
    if (e.out && e.levels.size() != 1) return platform::fail("--out names one file; give --out-dir for several levels");
    return e;
}

std::string meta_words_text(const proto::MetaPatch& meta, bool symbols) {
    std::vector<std::string> w;
    auto add = [&](std::string_view word, const std::optional<std::string>& v) {
        if (!v) return;
        w.emplace_back(word);
        w.push_back(*v);
    };
    add("--title", meta.title);
    add("--author", meta.author);
    add("--description", meta.description);
    if (meta.version) add("--version", std::to_string(*meta.version));
    if (meta.tags)
        for (const auto& [key, value] : *meta.tags) add("--tag", key + "=" + value);
    if (symbols) w.emplace_back("--symbols");
    std::string out;
    for (const std::string& word : w) {
        if (!out.empty()) out += ' ';
        out += bake::games::shell_quote(word);
    }
    return out;
}

std::string probe_usage() {
    std::string out = "usage: zemt probe LEVEL [OPTION...]";
    out += "\nRuns the checks over a level and reports its counts, its symbols file and how its spawns stand;"
           "\nexits with 1 when a team spawn falls or starts inside solid. The options:";
    tool_usage(out, kProbeWords);
    tool_usage(out, kCheckBoxWords);
    return out;
}

std::string info_usage() {
    std::string out = "usage: zemt info FILE...";
    out += "\nPrints what a level (.zemt) or a blob store (.vusk) holds, as the window's Level tab shows it.";
    usage_line(out, "--help", "", "print this and do nothing else");
    return out;
}

std::string dump_usage() {
    std::string out = "usage: zemt dump LEVEL SCOPE [OPTION...]";
    out += "\nWrites the text dump of a level for one scope: map, problems, near or selection. The options:";
    tool_usage(out, kDumpWords);
    tool_usage(out, kCheckBoxWords);
    out += "\n       zemt dump zone --bo3 PATH --map NAME";
    out += "\nWould list what a Black Ops III zone holds; this build has no reader of a zone's asset index yet.";
    return out;
}

std::string embed_usage() {
    std::string out = "usage: zemt embed LEVEL... [--out FILE | --out-dir DIR] [--stores DIR]... [--shared DIR]...";
    out += "\nWrites each level again carrying every image it names in its own store, its images keyed;"
           "\nwithout --out or --out-dir each level is written over itself. The options:";
    tool_usage(out, kEmbedWords);
    return out;
}

std::string command_list() {
    return "  zemt                  opens the window\n"
           "  zemt bake ...         bakes one map from a shell, as the window would\n"
           "  zemt list ...         prints the maps of a game\n"
           "  zemt probe LEVEL      runs the checks over a level and reports how its spawns stand\n"
           "  zemt info FILE...     prints what a level or a blob store holds\n"
           "  zemt dump LEVEL SCOPE writes the text dump of a level: map, problems, near or selection\n"
           "  zemt embed LEVEL...   writes a level again carrying every image it names\n"
           "  zemt COMMAND --help   lists the words of a command";
}

std::string program_usage() {
    return "zemt bakes game maps into .zemt levels.\n" + command_list() + "\n\n" + bake_usage() + "\n\n" +
           list_usage() + "\n\n" + probe_usage() + "\n\n" + info_usage() + "\n\n" + dump_usage() + "\n\n" +
           embed_usage();
}

bool looks_like_command(const std::string& word) {
    // A word that begins with "-" is an option (the window takes none but
    // --worker, and opens for any other); a path opens the window too.
    if (word.empty() || word.starts_with('-') || word.find_first_of("/\\.") != std::string::npos) return false;
    std::error_code ec;
    return !std::filesystem::exists(std::filesystem::path(word), ec) && !ec;
}

}  // namespace zemt::app
