#pragma once
// KeyValues text, the syntax of nested quoted or bare key/value pairs that
// game configuration files, materials and the text part of collision files
// share. The tokeniser drops comments and bracketed conditionals; the folding
// step builds the tree with an explicit stack, so the depth of a text never
// reaches the call stack. Keys keep their case and every repeated key stays:
// the readers of each format decide how to look keys up.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace zemt::bake::source {

struct KvPair;

struct KvValue {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Block {
        std::vector<KvPair> pairs;
        bool operator==(const Block&) const;
    };
    std::variant<Text, Block> value;

    // Defined where KvPair is complete.
    KvValue();
    KvValue(Text t);
    KvValue(Block b);
    KvValue(const KvValue&);
    KvValue(KvValue&&) noexcept;
    KvValue& operator=(const KvValue&);
    KvValue& operator=(KvValue&&) noexcept;
    // Takes nested blocks apart level by level, so a deep tree is freed
    // without one call per level.
    ~KvValue();

    const std::string* text() const { return std::get_if<Text>(&value) ? &std::get<Text>(value).text : nullptr; }
    const std::vector<KvPair>* block() const {
        return std::get_if<Block>(&value) ? &std::get<Block>(value).pairs : nullptr;
    }
    bool operator==(const KvValue&) const;
};

struct KvPair {
    std::string key;
    KvValue value;
    bool operator==(const KvPair&) const = default;
};

// The top level of a text, in file order.
using KeyValues = std::vector<KvPair>;

enum class KvTokenKind : std::uint8_t { Str, Open, Close, Cond };

struct KvToken {
    KvTokenKind kind = KvTokenKind::Str;
    std::uint32_t line = 1;  // where the token begins, from 1
    std::string text;        // Str only
};

// The tokens of a text: white space is the Unicode White_Space set, lines are
// counted by line feeds alone, a leading byte-order mark is skipped. Errors:
// "unterminated string starting on line {}", "unterminated conditional
// starting on line {}".
platform::Result<std::vector<KvToken>> tokenize_keyvalues(std::string_view text);

// Folds tokens from `pos` into the pairs of one level: the top level when
// `inside_block` is false (it ends with the tokens), else the block opened
// on `open_line`, ended by its closing brace (consumed). `pos` moves past
// what was used.
platform::Result<std::vector<KvPair>> parse_kv_block(std::span<const KvToken> tokens, std::size_t& pos,
                                                     bool inside_block, std::uint32_t open_line);

// tokenize_keyvalues, then parse_kv_block over the whole text.
platform::Result<KeyValues> parse_keyvalues(std::string_view text);

}  // namespace zemt::bake::source
