#include "zemt-bake/source/keyvalues.hpp"

#include <utility>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::source {

using platform::Result;

bool KvValue::Block::operator==(const Block& o) const { return pairs == o.pairs; }

KvValue::KvValue() = default;
KvValue::KvValue(Text t) : value(std::move(t)) {}
KvValue::KvValue(Block b) : value(std::move(b)) {}
KvValue::KvValue(const KvValue&) = default;
KvValue::KvValue(KvValue&&) noexcept = default;
KvValue& KvValue::operator=(const KvValue&) = default;
KvValue& KvValue::operator=(KvValue&&) noexcept = default;
bool KvValue::operator==(const KvValue& o) const { return value == o.value; }

KvValue::~KvValue() {
    auto* top = std::get_if<Block>(&value);
    if (!top || top->pairs.empty()) return;
    std::vector<std::vector<KvPair>> pending;
    pending.push_back(std::move(top->pairs));
    while (!pending.empty()) {
        std::vector<KvPair> pairs = std::move(pending.back());
        pending.pop_back();
        for (KvPair& p : pairs)
            if (auto* b = std::get_if<Block>(&p.value.value); b && !b->pairs.empty())
                pending.push_back(std::move(b->pairs));
        // `pairs` now holds no nested pairs and is freed flat here.
    }
}

namespace {

bool ends_bare_word(std::string_view text, std::size_t i) {
    const char c = text[i];
    if (c == '"' || c == '[' || c == '{' || c == '}') return true;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') return true;
    return unicode_space_at(text, i) != 0;
}

}  // namespace

Result<std::vector<KvToken>> tokenize_keyvalues(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<KvToken> tokens;
    std::uint32_t line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (const std::size_t space = unicode_space_at(text, i)) {
            if (c == '\n') ++line;
            i += space;
            continue;
        }
        if (c == '"') {
            const std::uint32_t start = line;
            std::string s;
            ++i;
            for (;;) {
                if (i >= n) return platform::failf("unterminated string starting on line {}", start);
                const char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < n && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                    s.push_back(text[i + 1]);
                    i += 2;
                    continue;
                }
                if (d == '\n') ++line;
                s.push_back(d);
                ++i;
            }
            tokens.push_back(KvToken{KvTokenKind::Str, start, std::move(s)});
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const std::size_t lf = text.find('\n', i);
            i = lf == std::string_view::npos ? n : lf;
            continue;
        }
        if (c == '[') {
            const std::uint32_t start = line;
            const std::size_t close = text.find(']', i);
            if (close == std::string_view::npos)
                return platform::failf("unterminated conditional starting on line {}", start);
            for (std::size_t j = i; j < close; ++j)
                if (text[j] == '\n') ++line;
            i = close + 1;
            tokens.push_back(KvToken{KvTokenKind::Cond, start, {}});
            continue;
        }
        if (c == '{' || c == '}') {
            tokens.push_back(KvToken{c == '{' ? KvTokenKind::Open : KvTokenKind::Close, line, {}});
            ++i;
            continue;
        }
        const std::size_t start = i;
        ++i;
        while (i < n && !ends_bare_word(text, i)) ++i;
        tokens.push_back(KvToken{KvTokenKind::Str, line, std::string(text.substr(start, i - start))});
    }
    return tokens;
}

Result<std::vector<KvPair>> parse_kv_block(std::span<const KvToken> tokens, std::size_t& pos, bool inside_block,
                                           std::uint32_t open_line) {
    // One frame per block still open: the key it will be stored under, the
    // line of its brace and its pairs so far. The bottom frame is the level
    // the caller asked for.
    struct Frame {
        std::string key;
        std::uint32_t open_line = 0;
        std::vector<KvPair> pairs;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{{}, open_line, {}});
    auto skip_conditions = [&] {
        while (pos < tokens.size() && tokens[pos].kind == KvTokenKind::Cond) ++pos;
    };
    for (;;) {
        skip_conditions();
        const bool in_block = stack.size() > 1 || inside_block;
        if (pos >= tokens.size()) {
            if (!in_block) return std::move(stack.back().pairs);
            return platform::failf("unterminated block opened on line {}", stack.back().open_line);
        }
        const KvToken& t = tokens[pos];
        if (t.kind == KvTokenKind::Open) return platform::failf("block without a key on line {}", t.line);
        if (t.kind == KvTokenKind::Close) {
            if (!in_block) return platform::failf("unexpected `}}` on line {}", t.line);
            ++pos;
            if (stack.size() == 1) return std::move(stack.back().pairs);
            Frame done = std::move(stack.back());
            stack.pop_back();
            stack.back().pairs.push_back(KvPair{std::move(done.key), KvValue::Block{std::move(done.pairs)}});
            continue;
        }
        const KvToken& key = t;
        ++pos;
        skip_conditions();
        if (pos >= tokens.size() || tokens[pos].kind == KvTokenKind::Close)
            return platform::failf("key `{}` on line {} has no value", key.text, key.line);
        const KvToken& value = tokens[pos];
        ++pos;
        if (value.kind == KvTokenKind::Open) {
            stack.push_back(Frame{key.text, value.line, {}});
            continue;
        }
        stack.back().pairs.push_back(KvPair{key.text, KvValue::Text{value.text}});
    }
}

Result<KeyValues> parse_keyvalues(std::string_view text) {
    ZEMT_TRY(std::vector<KvToken> tokens, tokenize_keyvalues(text));
    std::size_t pos = 0;
    return parse_kv_block(tokens, pos, false, 0);
}

}  // namespace zemt::bake::source
