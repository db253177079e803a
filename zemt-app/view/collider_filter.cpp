// The collider filter of the view.

#include "zemt-app/view/collider_filter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-app/view/siphash.hpp"
#include "zemt-diag/dump.hpp"

namespace zemt::app::view {

namespace {

// The length of the Unicode white-space character at the start of s (UTF-8),
// or 0 when s does not start with one.
std::size_t white_space_at(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned char c = b(0);
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
    if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3 && c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (s.size() >= 3 && c == 0xE2) {
        const unsigned char c1 = b(1), c2 = b(2);
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
        if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    }
    if (s.size() >= 3 && c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The text without white space at both ends.
std::string_view trimmed(std::string_view s) {
    for (std::size_t n; (n = white_space_at(s)) != 0;) s.remove_prefix(n);
    // From the end: test each possible start of a trailing character.
    for (bool cut = true; cut && !s.empty();) {
        cut = false;
        for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
            if (white_space_at(s.substr(s.size() - len)) == len) {
                s.remove_suffix(len);
                cut = true;
                break;
            }
    }
    return s;
}

std::string_view kind_word(ColliderKind k) {
    switch (k) {
        case ColliderKind::Brush: return "brush";
        case ColliderKind::Detail: return "detail";
        case ColliderKind::Patch: return "patch";
        case ColliderKind::Prop: return "prop";
        case ColliderKind::Mesh: return "mesh";
        case ColliderKind::Volume: return "volume";
    }
    return "";
}

bool text_has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

ColliderSet selected_collider_set(const Selection& selection) {
    ColliderSet out;
    for (const Target& t : selection)
        if (t.tag() == target_tag::kCollider) out.insert(t.index());
    return out;
}

std::string filter_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> filter_words(std::string_view filter) {
    std::vector<std::string> out;
    std::size_t start = 0, i = 0;
    while (i < filter.size()) {
        const std::size_t n = white_space_at(filter.substr(i));
        if (n == 0) {
            ++i;
            continue;
        }
        if (i > start) out.push_back(filter_lower(filter.substr(start, i - start)));
        i += n;
        start = i;
    }
    if (filter.size() > start) out.push_back(filter_lower(filter.substr(start)));
    return out;
}

std::uint64_t collider_settings_key(const DebugView& options, const ColliderSet& selected) {
    SipHasher h = sip13();
    h.write_u64(static_cast<std::uint64_t>(options.color_by));
    const bool edges = options.colliders == CollisionMode::Edges || options.colliders == CollisionMode::Both;
    const bool solids = options.colliders == CollisionMode::Solids || options.colliders == CollisionMode::Both;
    h.write_u8(edges);
    h.write_u8(solids);
    h.write_u8(options.hide_sky);
    h.write_u8(options.isolate);
    h.write(filter_lower(trimmed(options.filter)));
    h.write_u8(0xFF);
    if (options.isolate) {
        h.write_u64(selected.size());
        for (const std::uint32_t c : selected) h.write_u32(c);
    }
    return h.finish();
}

std::string collider_search_text(const LevelIndex& index, std::uint32_t i) {
    const Collider& c = index.diag.colliders[i];
    std::string_view source;
    if (c.source && *c.source < index.diag.collider_sources.size()) source = index.diag.collider_sources[*c.source];
    std::string text = fmt::format("{} {} {}", source, diag::collider_flag_names(c.flags), kind_word(c.kind));
    if (index.symbols) {
        text += ' ';
        text += symbols::describe_collider_part(*index.symbols, i);
    }
    return filter_lower(text);
}

std::vector<std::uint8_t> collider_shown_flags(const DebugView& options, const ColliderSet& selected,
                                               const std::vector<std::string>& words, const LevelIndex& index) {
    const auto& colliders = index.diag.colliders;
    return platform::pool::map<std::uint8_t>(
        colliders.size(),
        [&](std::size_t k) -> std::uint8_t {
            const auto i = static_cast<std::uint32_t>(k);
            if (options.hide_sky && (colliders[i].flags & collider_flag::sky) != 0) return 0;
            if (options.isolate && !selected.contains(i)) return 0;
            if (words.empty()) return 1;
            const std::string text = collider_search_text(index, i);
            for (const std::string& w : words) {
                const bool pass = !w.empty() && w[0] == '-' ? !text_has(text, std::string_view(w).substr(1))
                                                             : text_has(text, w);
                if (!pass) return 0;
            }
            return 1;
        },
        64);
}

std::uint64_t colliders_shown(const std::vector<std::uint8_t>& flags) {
    return static_cast<std::uint64_t>(std::count(flags.begin(), flags.end(), std::uint8_t{1}));
}

}  // namespace zemt::app::view
