#include "platform/saturating.hpp"
#include "zemt-bake/q3/shader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zemt::bake::q3 {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

static_assert(kShaderNewline == "\n");

// Whether the token is the one character c.
bool is_char(std::string_view t, char c) { return t.size() == 1 && t[0] == c; }

bool is_break(std::string_view t) { return t.size() == 1 && (t[0] == '\n' || t[0] == '{' || t[0] == '}'); }

// Length of the white-space character at s[i] (Unicode White_Space), or 0.
std::size_t space_len(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0x80) return 0;
    auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(1) == 0x80) {
        const unsigned d = at(2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// What an ASCII byte is to the tokenizer; a byte from 0x80 on is left to
// space_len.
enum ByteClass : std::uint8_t { kWordByte, kSpaceByte, kBraceByte, kHighByte };

constexpr std::array<std::uint8_t, 256> kByteClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) {
        if (c >= 0x80)
            t[c] = kHighByte;
        else if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            t[c] = kSpaceByte;
        else if (c == '{' || c == '}')
            t[c] = kBraceByte;
        else
            t[c] = kWordByte;
    }
    return t;
}();

std::uint8_t byte_class(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

// The words and braces of s: white space (space_len) separates words, and
// each brace is a token of its own.
void split_tokens(std::string_view s, std::vector<std::string_view>& out) {
    std::size_t i = 0;
    std::size_t word = std::string_view::npos;
    auto flush = [&](std::size_t end) {
        if (word != std::string_view::npos) out.emplace_back(s.substr(word, end - word));
        word = std::string_view::npos;
    };
    const std::size_t n = s.size();
    while (i < n) {
        const std::uint8_t k = byte_class(s[i]);
        if (k == kWordByte) {
            if (word == std::string_view::npos) word = i;
            ++i;
            while (i < n && byte_class(s[i]) == kWordByte) ++i;
            continue;
        }
        if (k == kSpaceByte) {
            flush(i);
            ++i;
            continue;
        }
        if (k == kBraceByte) {
            flush(i);
            out.push_back(s.substr(i, 1));
            ++i;
            continue;
        }
        if (std::size_t m = space_len(s, i)) {
            flush(i);
            i += m;
            continue;
        }
        if (word == std::string_view::npos) word = i;
        ++i;
    }
    flush(n);
}

float number_or(std::string_view w, float fallback) {
    auto v = parse_shader_number(w);
    return v ? *v : fallback;
}

// The arguments from index k on (empty when there are fewer).
std::span<const std::string_view> from(const std::vector<std::string_view>& args, std::size_t k) {
    if (k >= args.size()) return {};
    return std::span<const std::string_view>(args).subspan(k);
}

std::optional<std::string> first_lower(const std::vector<std::string_view>& args) {
    if (args.empty()) return std::nullopt;
    return lower(args[0]);
}

void shader_keyword(Q3Shader& sh, const ShaderLine& line) {
    const auto& k = line.keyword;
    const auto& args = line.args;
    const std::string a0 = args.empty() ? std::string() : lower(args[0]);
    if (k == "cull") {
        if (a0 == "none" || a0 == "twosided" || a0 == "disable")
            sh.cull = 1;
        else if (a0 == "front" || a0 == "backsided")
            sh.cull = 2;
        else
            sh.cull = 0;
    } else if (k == "sort") {
        static constexpr std::pair<std::string_view, std::uint8_t> kSorts[] = {
            {"portal", 1}, {"sky", 2},        {"opaque", 3},    {"decal", 4},    {"seethrough", 5},
            {"banner", 6}, {"underwater", 8}, {"additive", 9}, {"nearest", 16}};
        sh.sort.reset();
        if (args.empty()) return;
        for (auto [word, value] : kSorts)
            if (a0 == word) {
                sh.sort = value;
                return;
            }
        if (auto v = parse_shader_number(args[0])) {
            sh.sort = platform::saturating_cast<std::uint8_t>(*v);
        }
    } else if (k == "fogparms") {
        auto n = parse_numbers(args);
        if (n.size() >= 4) sh.fog = std::array<float, 4>{n[0], n[1], n[2], n[3]};
    } else if (k == "skyparms") {
        sh.sky = true;
        if (args.empty() || args[0] == "-")
            sh.sky_box.reset();
        else
            sh.sky_box = a0;
        sh.cloud_height = args.size() >= 2 ? number_or(args[1], 128) : 128;
    } else if (k == "nopicmip" || k == "nomipmaps") {
        sh.no_mip = true;
    } else if (k == "q3map_sun" || k == "q3map_sunext") {
        std::vector<float> n;
        for (auto a : args)
            if (auto v = parse_shader_number(a)) n.push_back(*v);
        if (n.size() >= 6) sh.sun = std::array<float, 6>{n[0], n[1], n[2], n[3], n[4], n[5]};
    } else if (k == "surfaceparm") {
        if (!args.empty()) sh.surface_parms.insert(a0);
    } else if (k == "polygonoffset") {
        sh.polygon_offset = true;
    } else if (k == "deformvertexes") {
        sh.deforms = true;
        ++sh.deform_lines;
        if (a0.size() >= 10 && a0.starts_with("autosprite")) sh.autosprite = true;
        if (sh.deform || args.empty()) return;
        const auto n = parse_numbers(from(args, 1));
        Deform d;
        if (a0 == "wave") {
            if (n.empty()) return;
            d.spread = n[0] == 0.0f ? 100.0f : 1.0f / n[0];
            d.wave = parse_wave(from(args, 2));
            if (!d.wave) return;
            d.kind = DeformKind::Wave;
        } else if (a0 == "normal") {
            if (n.size() < 2) return;
            d.kind = DeformKind::Normal;
            d.wave = Wave{WaveFunc::Noise, 0, n[0], 0, n[1]};
        } else if (a0 == "bulge") {
            if (n.size() < 3) return;
            d.kind = DeformKind::Bulge;
            d.bulge = {n[0], n[1], n[2]};
        } else if (a0 == "move") {
            if (n.size() < 3 || args.size() < 4) return;
            d.kind = DeformKind::Move;
            d.vector = {n[0], n[1], n[2]};
            d.wave = parse_wave(from(args, 4));
            if (!d.wave) return;
        } else if (a0 == "autosprite") {
            d.kind = DeformKind::Autosprite;
        } else if (a0 == "autosprite2") {
            d.kind = DeformKind::Autosprite2;
        } else {
            return;
        }
        sh.deform = d;
    } else if (k == "qer_editorimage") {
        sh.editor_image = first_lower(args);
    } else if (k == "q3map_lightimage") {
        sh.light_image = first_lower(args);
    } else if (k == "q3map_surfacelight") {
        sh.surface_light = args.empty() ? 0.0f : number_or(args[0], 0.0f);
    }
}

ShaderBlend blend_class(const std::vector<std::string_view>& args) {
    if (args.empty()) return ShaderBlend::Opaque;
    const std::string a = lower(args[0]);
    if (args.size() == 1) {
        if (a == "add") return ShaderBlend::Add;
        if (a == "filter") return ShaderBlend::Filter;
        return ShaderBlend::Blend;
    }
    const std::string b = lower(args[1]);
    if (a == "gl_one" && b == "gl_one") return ShaderBlend::Add;
    if (a == "gl_one" && b == "gl_zero") return ShaderBlend::Opaque;
    if (a == "gl_zero" && b == "gl_src_color") return ShaderBlend::Filter;
    if (a == "gl_dst_color" && (b == "gl_zero" || b == "gl_one_minus_dst_alpha")) return ShaderBlend::Filter;
    return ShaderBlend::Blend;
}

void stage_keyword(Q3ShaderStage& st, const ShaderLine& line) {
    const auto& k = line.keyword;
    const auto& args = line.args;
    const std::string a0 = args.empty() ? std::string() : lower(args[0]);
    if (k == "map" || k == "clampmap") {
        st.map = first_lower(args);
    } else if (k == "animmap") {
        st.anim_fps = args.empty() ? 0.0f : number_or(args[0], 0.0f);
        st.anim_frames.clear();
        for (std::size_t i = 1; i < args.size() && st.anim_frames.size() < 8; ++i) st.anim_frames.push_back(lower(args[i]));
        if (st.anim_frames.empty())
            st.map.reset();
        else
            st.map = st.anim_frames.front();
    } else if (k == "tcgen") {
        if (a0 == "environment") st.env_map = true;
    } else if (k == "tcmod") {
        if (args.empty()) return;
        const auto n = parse_numbers(from(args, 1));
        TcMod m;
        if (a0 == "scroll" || a0 == "scale") {
            if (n.size() < 2) return;
            m.kind = a0 == "scroll" ? TcModKind::Scroll : TcModKind::Scale;
            m.a = n[0];
            m.b = n[1];
        } else if (a0 == "rotate") {
            if (n.empty()) return;
            m.kind = TcModKind::Rotate;
            m.a = n[0];
        } else if (a0 == "turb") {
            if (n.size() < 4) return;
            m.kind = TcModKind::Turb;
            m.wave = Wave{WaveFunc::Sine, n[0], n[1], n[2], n[3]};
        } else if (a0 == "stretch") {
            m.kind = TcModKind::Stretch;
            m.wave = parse_wave(from(args, 1));
            if (!m.wave) return;
        } else if (a0 == "transform") {
            if (n.size() < 6) return;
            m.kind = TcModKind::Transform;
            m.a = n[0];
            m.b = n[1];
            m.c = n[2];
            m.d = n[3];
            m.wave = Wave{WaveFunc::Sine, n[4], n[5], 0, 0};
        } else {
            return;
        }
        st.tc_mods.push_back(m);
    } else if (k == "rgbgen") {
        if (a0 == "identity" || a0 == "identitylighting") {
            st.rgb_identity = true;
            st.rgb_wave.reset();
        } else if (a0 == "wave") {
            st.rgb_identity = false;
            st.rgb_wave = parse_wave(from(args, 1));
        } else {
            st.rgb_identity = false;
            st.rgb_wave.reset();
        }
    } else if (k == "alphagen") {
        if (a0 == "wave")
            st.alpha_wave = parse_wave(from(args, 1));
        else
            st.alpha_wave.reset();
    } else if (k == "blendfunc") {
        st.blend = blend_class(args);
    } else if (k == "alphafunc") {
        if (a0 == "gt0")
            st.alpha_func = ShaderAlphaFunc::Gt0;
        else if (a0 == "lt128")
            st.alpha_func = ShaderAlphaFunc::Lt128;
        else if (a0 == "ge128")
            st.alpha_func = ShaderAlphaFunc::Ge128;
        else
            st.alpha_func = ShaderAlphaFunc::None;
    } else if (k == "depthfunc") {
        st.depth_equal = a0 == "equal";
    } else if (k == "depthwrite") {
        st.depth_write = true;
    }
}

template <typename Tokens>
ShaderLine line_of(const Tokens& tokens, std::size_t index) {
    ShaderLine line;
    if (index >= tokens.size()) {
        line.end = tokens.size();
        return line;
    }
    line.keyword = lower(tokens[index]);
    std::size_t i = index + 1;
    while (i < tokens.size() && !is_break(tokens[i])) line.args.push_back(tokens[i++]);
    line.end = i;
    return line;
}

// The tokens as views: of the text itself on lines without comments, else
// of `kept`, which holds what is left of each commented line back to back.
// It is reserved to the text's size first and never holds more, so it is
// never moved and its views stay valid.
std::vector<std::string_view> shader_token_views(std::string_view text, std::vector<char>& kept) {
    kept.clear();
    kept.reserve(text.size());
    std::vector<std::string_view> tokens;
    tokens.reserve(text.size() / 6 + 1);
    bool in_block = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!in_block && line.find('/') == std::string_view::npos) {
            split_tokens(line, tokens);  // no comment can start on this line
            tokens.emplace_back(kShaderNewline);
            continue;
        }
        const std::size_t start = kept.size();
        const auto keep = [&](std::string_view piece) { kept.insert(kept.end(), piece.begin(), piece.end()); };
        while (!line.empty()) {
            if (in_block) {
                std::size_t close = line.find("*/");
                if (close == std::string_view::npos) break;
                line.remove_prefix(close + 2);
                in_block = false;
                continue;
            }
            const std::size_t sl = line.find("//");
            const std::size_t bl = line.find("/*");
            if (sl != std::string_view::npos && (bl == std::string_view::npos || sl < bl)) {
                keep(line.substr(0, sl));
                break;
            }
            if (bl != std::string_view::npos) {
                keep(line.substr(0, bl));
                line.remove_prefix(bl + 2);
                in_block = true;
                continue;
            }
            keep(line);
            break;
        }
        split_tokens(std::string_view(kept.data() + start, kept.size() - start), tokens);
        tokens.emplace_back(kShaderNewline);
    }
    return tokens;
}

}  // namespace

std::optional<float> parse_shader_number(std::string_view w) {
    if (w.empty() || w.find('(') != std::string_view::npos) return std::nullopt;
    std::string_view body = w;
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    float v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: round as the C library does
        // (to infinity or towards zero).
        std::string copy(body);
        return std::strtof(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

std::vector<std::string> tokenize_shader_text(std::string_view text) {
    std::vector<char> kept;
    const std::vector<std::string_view> views = shader_token_views(text, kept);
    return std::vector<std::string>(views.begin(), views.end());
}

ShaderLine shader_line(const std::vector<std::string>& tokens, std::size_t index) { return line_of(tokens, index); }


std::vector<float> parse_numbers(std::span<const std::string_view> args) {
    std::vector<float> out;
    for (auto a : args) {
        std::size_t start = 0;
        while (start <= a.size()) {
            std::size_t cut = a.find_first_of("()", start);
            std::size_t end = cut == std::string_view::npos ? a.size() : cut;
            if (end > start) out.push_back(number_or(a.substr(start, end - start), 0.0f));
            if (cut == std::string_view::npos) break;
            start = cut + 1;
        }
    }
    return out;
}

std::optional<Wave> parse_wave(std::span<const std::string_view> args) {
    if (args.empty()) return std::nullopt;
    const std::string f = lower(args[0]);
    WaveFunc func = WaveFunc::Sine;
    if (f == "triangle")
        func = WaveFunc::Triangle;
    else if (f == "square")
        func = WaveFunc::Square;
    else if (f == "sawtooth")
        func = WaveFunc::Sawtooth;
    else if (f == "inversesawtooth")
        func = WaveFunc::InverseSawtooth;
    else if (f == "noise")
        func = WaveFunc::Noise;
    if (args.size() < 5) return std::nullopt;
    const auto n = parse_numbers(args.subspan(1, 4));
    if (n.size() < 4) return std::nullopt;
    return Wave{func, n[0], n[1], n[2], n[3]};
}

std::vector<Q3Shader> parse_shader_script(std::string_view text) {
    std::vector<std::string> others;
    return parse_shader_script_for(text, nullptr, others);
}

std::unique_ptr<ShaderTokens> tokenize_shader_script(std::string text) {
    auto script = std::make_unique<ShaderTokens>();
    script->text = std::move(text);
    script->tokens = shader_token_views(script->text, script->kept);
    return script;
}

std::vector<Q3Shader> parse_shader_script_for(std::string_view text, const ShaderWanted& want,
                                              std::vector<std::string>& others) {
    ShaderTokens script;
    script.tokens = shader_token_views(text, script.kept);
    return parse_shader_tokens_for(script, want, others);
}

std::vector<Q3Shader> parse_shader_tokens_for(const ShaderTokens& script, const ShaderWanted& want,
                                              std::vector<std::string>& others) {
    const std::vector<std::string_view>& tokens = script.tokens;
    std::vector<Q3Shader> shaders;
    // The end of the line starting at index (the next break token), as
    // shader_line finds it.
    const auto line_end = [&](std::size_t index) {
        std::size_t k = index + 1;
        while (k < tokens.size() && !is_break(tokens[k])) ++k;
        return k;
    };
    std::size_t i = 0;
    const std::size_t n = tokens.size();
    while (i < n) {
        if (is_break(tokens[i])) {
            ++i;
            continue;
        }
        std::string name = lower(tokens[i]);
        std::size_t j = i + 1;
        while (j < n && is_char(tokens[j], kShaderNewline[0])) ++j;
        if (j >= n || !is_char(tokens[j], '{')) {
            i = j;  // the candidate is dropped; the next token may be a name
            continue;
        }
        // A shader not wanted is walked past exactly as one is read, its
        // lines skipped rather than read.
        const bool keep = !want || want(name);
        Q3Shader sh;
        sh.name = std::move(name);
        i = j + 1;
        while (i < n) {
            const std::string_view t = tokens[i];
            if (is_char(t, '}')) {
                ++i;
                break;
            }
            if (is_char(t, kShaderNewline[0])) {
                ++i;
                continue;
            }
            if (is_char(t, '{')) {
                Q3ShaderStage st;
                int depth = 1;
                ++i;
                while (i < n && depth > 0) {
                    const std::string_view u = tokens[i];
                    if (is_char(u, '{')) {
                        ++depth;
                        ++i;
                    } else if (is_char(u, '}')) {
                        --depth;
                        ++i;
                    } else if (is_char(u, kShaderNewline[0])) {
                        ++i;
                    } else if (!keep) {
                        i = line_end(i);
                    } else {
                        ShaderLine line = line_of(tokens, i);
                        stage_keyword(st, line);
                        i = line.end;
                    }
                }
                if (keep) sh.stages.push_back(std::move(st));
                continue;
            }
            if (!keep) {
                i = line_end(i);
                continue;
            }
            ShaderLine line = line_of(tokens, i);
            shader_keyword(sh, line);
            i = line.end;
        }
        if (keep)
            shaders.push_back(std::move(sh));
        else
            others.push_back(std::move(sh.name));
    }
    return shaders;
}

}  // namespace zemt::bake::q3
