#include "zemt-bake/source2/prop_data.hpp"

#include <charconv>
#include <vector>

#include "platform/utf8.hpp"

namespace zemt::bake::source2 {

namespace {

// Unicode white space at either end (the ASCII ones, U+0085, U+00A0 and the
// spaces of U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::size_t prop_space_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && i + 1 < s.size()) {
        const auto d = static_cast<unsigned char>(s[i + 1]);
        return d == 0x85 || d == 0xA0 ? 2 : 0;
    }
    if (c == 0xE1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9A &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    if (c == 0xE2 && i + 2 < s.size()) {
        const auto d = static_cast<unsigned char>(s[i + 1]), e = static_cast<unsigned char>(s[i + 2]);
        if (d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) return 3;
        if (d == 0x81 && e == 0x9F) return 3;
    }
    if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80)
        return 3;
    return 0;
}

std::string_view prop_trim(std::string_view s) {
    std::size_t a = 0;
    while (a < s.size()) {
        const std::size_t n = prop_space_at(s, a);
        if (n == 0) break;
        a += n;
    }
    s.remove_prefix(a);
    // From the end: a space is one ASCII byte, or a sequence that ends here.
    for (;;) {
        if (s.empty()) break;
        std::size_t cut = 0;
        for (const std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
            if (len <= s.size() && prop_space_at(s, s.size() - len) == len) cut = len;
        if (cut == 0) break;
        s.remove_suffix(cut);
    }
    return s;
}

std::string_view prop_strip(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<ModelPropData> parse_prop_data_text(std::string_view text) {
    ModelPropData out;
    bool found = false;
    std::vector<std::string> blocks;
    std::optional<std::string> pending;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = prop_trim(line);
        if (line.empty() || line.starts_with("<!--")) {
            if (last) break;
            continue;
        }
        if (line == "{" || line == "[") {
            blocks.push_back(pending.value_or(std::string()));
            pending.reset();
        } else if (line == "}" || line == "]" || line == "}," || line == "],") {
            if (!blocks.empty()) blocks.pop_back();
            pending.reset();
        } else if (const std::size_t eq = line.find('='); eq == std::string_view::npos) {
            pending.reset();
        } else {
            const std::string_view key = prop_strip(prop_trim(line.substr(0, eq)), '"');
            std::string_view value = prop_trim(line.substr(eq + 1));
            while (!value.empty() && value.back() == ',') value.remove_suffix(1);
            if (value.empty()) {
                pending = std::string(key);
            } else if (value == "{" || value == "[") {
                blocks.emplace_back(key);
            } else if (blocks.size() >= 2) {
                const std::string& second = blocks[1];
                if (key == "base" && blocks.size() == 2 && second == "prop_data") {
                    out.base = std::string(prop_strip(value, '"'));
                    found = true;
                } else if (key == "health" && blocks.size() == 2 && second == "prop_data") {
                    // A number as a float reads it: an optional sign, digits or
                    // inf and nan; quotes make it no number.
                    std::string_view digits = value;
                    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
                    float h = 0;
                    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), h);
                    out.health = r.ec == std::errc() && r.ptr == digits.data() + digits.size() ? h : -1.0f;
                    found = true;
                } else if (key == "model" && second == "break_list") {
                    found = true;
                }
            }
        }
        if (last) break;
    }
    if (!found) return std::nullopt;
    return out;
}

std::optional<ModelPropData> read_model_prop_data(const Resource& resource) {
    auto data = resource_block_kv3(resource, "DATA");
    if (!data || !data->root().is<Kv3Object>()) return std::nullopt;
    const Kv3Value* info = data->root().find("m_modelInfo");
    if (info == nullptr) return std::nullopt;
    const Kv3Value* text = info->find("m_keyValueText");
    const auto* s = text != nullptr ? text->get_if<std::string_view>() : nullptr;
    return parse_prop_data_text(s != nullptr ? std::string_view(*s) : std::string_view());
}

}  // namespace zemt::bake::source2
