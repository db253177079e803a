#include "zemt-bake/source/vmt.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "platform/float_text.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first pair of `pairs` whose key is `key`, ASCII case ignored.
const KvPair* first_named(const std::vector<KvPair>& pairs, std::string_view key) {
    for (const KvPair& p : pairs)
        if (ascii_iequal(p.key, key)) return &p;
    return nullptr;
}

// A float as a plain decimal with the fewest digits that read back to it and
// no exponent ("1", "0.5", "0.00001").
std::string plain_float(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out = std::signbit(v) ? "-" : "";
    if (v == 0.0f) return out + "0";
    const platform::ShortestDigits sd = platform::shortest_digits(v);
    const std::string d(sd.digits, sd.count);
    if (sd.exponent >= 0) {
        const auto int_len = static_cast<std::size_t>(sd.exponent) + 1;
        if (d.size() <= int_len) {
            out += d;
            out.append(int_len - d.size(), '0');
        } else {
            out.append(d, 0, int_len);
            out += '.';
            out.append(d, int_len);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-sd.exponent - 1), '0');
        out += d;
    }
    return out;
}

// A proxy number: the child's text trimmed and read, else the fallback.
float proxy_number(const std::vector<KvPair>& pairs, std::string_view key, float fallback) {
    const KvPair* p = first_named(pairs, key);
    if (!p || !p->value.text()) return fallback;
    return parse_decimal_f32(trim_unicode_space(*p->value.text())).value_or(fallback);
}

// The value of the texture-scroll entry, when the block has that proxy.
std::optional<std::string> texture_scroll(const std::vector<KvPair>& shader_block) {
    const KvPair* proxies = first_named(shader_block, "proxies");
    if (!proxies || !proxies->value.block()) return std::nullopt;
    const KvPair* scroll = first_named(*proxies->value.block(), "texturescroll");
    if (!scroll || !scroll->value.block()) return std::nullopt;
    const std::vector<KvPair>& fields = *scroll->value.block();
    const KvPair* var = first_named(fields, "texturescrollvar");
    if (!var || !var->value.text()) return std::nullopt;
    const float rate = proxy_number(fields, "texturescrollrate", 1.0f);
    const float angle = proxy_number(fields, "texturescrollangle", 0.0f);
    return lower(*var->value.text()) + " " + plain_float(rate) + " " + plain_float(angle);
}

// A merged platform block: "dx" then digits once the comparison marks are off.
bool is_dx_block(std::string_view lowered) {
    while (!lowered.empty() && (lowered.front() == '<' || lowered.front() == '>' || lowered.front() == '='))
        lowered.remove_prefix(1);
    if (!lowered.starts_with("dx")) return false;
    return std::all_of(lowered.begin() + 2, lowered.end(), is_ascii_digit);
}

bool is_trim_mark(char c) { return c == '[' || c == ']' || c == '{' || c == '}' || c == ' '; }

// The numbers of a colour or vector text, and whether it was written in the
// "{...}" notation.
struct NumberList {
    std::vector<float> values;
    bool braces = false;
};
NumberList vector_numbers(std::string_view text) {
    NumberList out;
    std::string_view t = trim_unicode_space(text);
    out.braces = !t.empty() && t.front() == '{';
    while (!t.empty() && is_trim_mark(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_trim_mark(t.back())) t.remove_suffix(1);
    for (std::string_view piece : split_unicode_space(t))
        if (auto v = parse_decimal_f32(piece)) out.values.push_back(*v);
    return out;
}

}  // namespace

namespace {

void lower_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Flattening over pairs the caller may give up (`Pairs` not const: keys and
// values are moved out) or keep.
template <typename Pairs>
void flatten_into(Pairs& pairs, VmtParams& params) {
    // Merged blocks are walked with a stack of their own: a text may nest
    // them as deep as the KeyValues parser allows.
    struct Level {
        Pairs* pairs;
        std::size_t next;
    };
    std::vector<Level> stack{{&pairs, 0}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.pairs->size()) {
            stack.pop_back();
            continue;
        }
        auto& p = (*top.pairs)[top.next++];
        auto* text = std::get_if<KvValue::Text>(&p.value.value);
        if constexpr (std::is_const_v<Pairs>) {
            std::string key = lower(p.key);
            if (text) params.insert_or_assign(std::move(key), text->text);
            else if (is_dx_block(key)) stack.push_back({&std::get<KvValue::Block>(p.value.value).pairs, 0});
        } else {
            lower_in_place(p.key);
            if (text) params.insert_or_assign(std::move(p.key), std::move(text->text));
            else if (is_dx_block(p.key)) stack.push_back({&std::get<KvValue::Block>(p.value.value).pairs, 0});
        }
    }
}

}  // namespace

void flatten_vmt_params(const std::vector<KvPair>& pairs, VmtParams& params) { flatten_into(pairs, params); }

platform::Result<Vmt> parse_vmt(std::string_view text) {
    ZEMT_TRY(KeyValues kv, parse_keyvalues(text));
    KvPair* shader_pair = nullptr;
    for (KvPair& p : kv)
        if (p.value.block()) {
            shader_pair = &p;
            break;
        }
    if (!shader_pair) return platform::fail("vmt has no shader block");
    Vmt vmt;
    vmt.shader = lower(shader_pair->key);
    if (vmt.shader != "patch") {
        // The proxy is read before the pairs are moved into the map, and
        // stored after them.
        std::optional<std::string> scroll = texture_scroll(*shader_pair->value.block());
        flatten_into(std::get<KvValue::Block>(shader_pair->value.value).pairs, vmt.params);
        if (scroll) vmt.params.insert_or_assign(std::string(kVmtTextureScrollKey), std::move(*scroll));
        return vmt;
    }
    const std::vector<KvPair>& block = *shader_pair->value.block();
    if (const KvPair* inc = first_named(block, "include"); inc && inc->value.text())
        vmt.params.insert_or_assign("include", *inc->value.text());
    for (auto [name, key] : {std::pair{std::string_view("insert"), kVmtInsertKey}, std::pair{std::string_view("replace"), kVmtReplaceKey}}) {
        VmtParams list;
        if (const KvPair* b = first_named(block, name); b && b->value.block()) flatten_vmt_params(*b->value.block(), list);
        vmt.params.insert_or_assign(std::string(key), encode_vmt_patch_list(list));
    }
    return vmt;
}

std::string encode_vmt_patch_list(const VmtParams& params) {
    // The map is ordered by key bytes and its keys are unique, so key order
    // is the list's order.
    std::string out;
    bool first = true;
    for (const auto& [k, v] : params) {
        if (!first) out += '\x02';
        first = false;
        out += k;
        out += '\x01';
        out += v;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> vmt_block_pairs(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\x02', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (const std::size_t sep = piece.find('\x01'); !piece.empty() && sep != std::string_view::npos)
            out.emplace_back(std::string(piece.substr(0, sep)), std::string(piece.substr(sep + 1)));
        start = end + 1;
    }
    return out;
}

platform::Result<Vmt> resolve_vmt_patch(Vmt vmt, const VmtFileReader& read, std::uint32_t depth,
                                        std::vector<std::string>& visited) {
    if (vmt.shader != "patch") return vmt;
    const auto inc = vmt.params.find("include");
    if (inc == vmt.params.end()) return platform::fail("patch material has no include");
    std::string path = inc->second;
    std::replace(path.begin(), path.end(), '\\', '/');
    path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
    std::string key = lower(path);
    if (std::find(visited.begin(), visited.end(), key) != visited.end())
        return platform::failf("patch include cycle through `{}`", path);
    if (depth > kVmtPatchDepthMax)
        return platform::failf("patch include `{}` nests deeper than {} levels", path, kVmtPatchDepthMax + 1);
    visited.push_back(std::move(key));
    std::optional<std::string> text = read(path);
    if (!text) return platform::failf("patch include `{}` not found", path);
    ZEMT_TRY(Vmt parsed, parse_vmt(*text));
    ZEMT_TRY(Vmt base, resolve_vmt_patch(std::move(parsed), read, depth + 1, visited));
    if (auto it = vmt.params.find(kVmtInsertKey); it != vmt.params.end())
        for (auto& [k, v] : vmt_block_pairs(it->second)) base.params.try_emplace(std::move(k), std::move(v));
    if (auto it = vmt.params.find(kVmtReplaceKey); it != vmt.params.end())
        for (auto& [k, v] : vmt_block_pairs(it->second)) base.params.insert_or_assign(std::move(k), std::move(v));
    return base;
}

std::optional<Rgb8> parse_vmt_vec3(std::string_view text) {
    const NumberList n = vector_numbers(text);
    if (n.values.size() != 3) return std::nullopt;
    const bool integers = n.braces || std::any_of(n.values.begin(), n.values.end(), [](float v) { return v > 1.0f; });
    const float scale = integers ? 1.0f : 255.0f;
    Rgb8 out{};
    // std::round keeps halves away from zero; the conversion clamps to the
    // byte and takes NaN to 0.
    for (std::size_t i = 0; i < 3; ++i) out[i] = platform::saturating_cast<std::uint8_t>(std::round(n.values[i] * scale));
    return out;
}

std::optional<std::array<float, 3>> vmt_param_floats(const Vmt& vmt, std::string_view name) {
    const auto it = vmt.params.find(name);
    if (it == vmt.params.end()) return std::nullopt;
    const NumberList n = vector_numbers(it->second);
    if (n.values.size() == 1) return std::array<float, 3>{n.values[0], n.values[0], n.values[0]};
    if (n.values.size() != 3) return std::nullopt;
    const float scale = n.braces ? 1.0f / 255.0f : 1.0f;
    return std::array<float, 3>{n.values[0] * scale, n.values[1] * scale, n.values[2] * scale};
}

std::string normalize_material_path(std::string_view text) {
    std::string s = lower(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    s.erase(0, std::min(s.find_first_not_of('/'), s.size()));
    if (s.starts_with("materials/")) s.erase(0, 10);
    if (s.ends_with(".vtf")) s.resize(s.size() - 4);
    return s;
}

std::optional<std::uint32_t> surface_flags_for_name(std::string_view name) {
    struct Row {
        std::uint32_t value;
        std::vector<std::string_view> names;
    };
    // Surface classes 1 to 14, searched in this order.
    static const Row kClasses[] = {
        {1, {"dirt"}},
        {2, {"sand", "wet_sand", "quicksand"}},
        {3, {"grass", "slowgrass", "sugarcane"}},
        {4, {"gravel"}},
        {5, {"mud", "wet_mud", "slipperyslime"}},
        {6, {"snow", "ice"}},
        {7, {"water", "wet", "puddle", "wade", "slime"}},
        {8, {"glass", "glassfloor", "glassbottle"}},
        {9, {"tile", "ceramic", "porcelain", "pottery", "potterylarge", "ceiling_tile"}},
        {10, {"carpet", "upholstery", "cloth"}},
        {11, {"plastic", "plastic_barrel", "plastic_box", "plastic_solid", "plasticbottle", "plastic_dumpster",
              "plastic_milkcrate"}},
        {12, {"rubber", "rubbertire", "jeeptire"}},
        {13, {"metalgrate", "grate"}},
        {14, {"chainlink", "chain"}},
    };
    // Footstep kinds of the names in no class: metal, wood, and known names
    // without bits.
    static const Row kFootsteps[] = {
        {2, {"metal", "weapon", "roller", "popcan", "canister", "computer", "paintcan", "metalvent", "metal_box",
             "metalpanel", "solidmetal", "metalvehicle", "metal_barrel", "slipperymetal", "floating_metal_barrel"}},
        {4, {"wood", "paper", "wood_box", "cardboard", "wood_crate", "wood_plank", "wood_panel", "wood_solid",
             "wood_furniture", "wood_lowdensity"}},
        {0, {"rock", "brick", "stone", "asphalt", "plaster", "default", "boulder", "concrete"}},
    };
    const std::string key = lower(trim_unicode_space(name));
    for (const Row& row : kClasses)
        for (std::string_view n : row.names)
            if (key == n) return ((row.value & 15u) << 9) + (row.value == 13 || row.value == 14 ? 2u : 0u);
    for (const Row& row : kFootsteps)
        for (std::string_view n : row.names)
            if (key == n) return row.value;
    return std::nullopt;
}

}  // namespace zemt::bake::source
