// KeyValues text: the tokeniser's rules (escapes, comments, conditionals,
// bare words, Unicode white space, line counting) and the folding into
// nested pairs with its four messages, as one table of texts; and nesting
// far deeper than any real file.

#include <gtest/gtest.h>

#include "platform/utf8.hpp"
#include "zemt-bake/source/keyvalues.hpp"

namespace {

namespace src = zemt::bake::source;

// key=value pairs in a compact form: "k"="v" and "k"{...}, separated by blanks.
std::string render(const std::vector<src::KvPair>& pairs) {
    std::string out;
    for (const auto& p : pairs) {
        if (!out.empty()) out += ' ';
        out += platform::debug_quoted(p.key);
        if (const auto* t = p.value.text()) {
            out += '=' + platform::debug_quoted(*t);
        } else {
            out += '{' + render(*p.value.block()) + '}';
        }
    }
    return out;
}

std::string parse(std::string_view text) {
    auto kv = src::parse_keyvalues(text);
    return kv ? render(*kv) : "error: " + kv.error().to_string();
}

TEST(SourceKeyValues, Texts) {
    struct Case {
        std::string_view text, want;
    };
    const Case cases[] = {
        {"", ""},
        {"// only a comment", ""},
        {"\"a\" \"b\"", R"("a"="b")"},
        {"\xEF\xBB\xBF\"a\" \"b\"", R"("a"="b")"},
        // The two escapes; every other backslash stays with the character after it.
        {R"("k" "brick\\wall")", R"("k"="brick\\wall")"},
        {R"("k" "a\"b")", R"("k"="a\"b")"},
        {R"("k" "C:\temp\new")", R"("k"="C:\\temp\\new")"},
        {R"("k" "end\\")", R"("k"="end\\")"},
        // Bare words end at white space, quotes, brackets, braces and comments.
        {"key{ sub 1 }", R"("key"{"sub"="1"})"},
        {"a\"b\"", R"("a"="b")"},
        {"a//comment\nb", R"("a"="b")"},
        {"a/b c", R"("a/b"="c")"},
        {"x:// comment\ny", R"("x:"="y")"},
        {"/a b", R"("/a"="b")"},
        {"a] b]", R"("a]"="b]")"},
        {"a[$X]b", R"("a"="b")"},
        // Conditionals are dropped wherever they stand.
        {R"("$alpha" "1" [$X360])", R"("$alpha"="1")"},
        {R"([$WIN32] "k" [$X] "v" [$Y])", R"("k"="v")"},
        {"m { [$A] k [$B] { [$C] } [$D] }", R"("m"{"k"{}})"},
        // Repeated keys and keys of another case all stay, in order.
        {"b { Game a Game b LayoutObject x layoutobject y }",
         R"("b"{"Game"="a" "Game"="b" "LayoutObject"="x" "layoutobject"="y"})"},
        // Unicode White_Space separates; other characters are word characters.
        {"a\xC2\xA0" "b c\xE3\x80\x80" "d e\xE2\x80\x8B" "f g", "\"a\"=\"b\" \"c\"=\"d\" \"e\xE2\x80\x8B" "f\"=\"g\""},
        {"\xE2\x80\xA8k\xE2\x80\xA9v\xC2\x85", R"("k"="v")"},
        // A line feed inside a string stays in the text.
        {"\"k\" \"one\ntwo\"", R"("k"="one\ntwo")"},
        // Errors name the line where the construct began.
        {"\"k\" \"one\ntwo\"\n}", "error: unexpected `}` on line 3"},
        {"a b\r\nc d\r\n}", "error: unexpected `}` on line 3"},
        {"a b\n\n\"open", "error: unterminated string starting on line 3"},
        {"a b\n\n\"open\nand on", "error: unterminated string starting on line 3"},
        {"a [$X", "error: unterminated conditional starting on line 1"},
        {"[a\nb] }", "error: unexpected `}` on line 2"},
        {"}", "error: unexpected `}` on line 1"},
        {"a {\n b c\n", "error: unterminated block opened on line 1"},
        {"a {\n b {\n } \n", "error: unterminated block opened on line 1"},
        {"a {\n b {\n", "error: unterminated block opened on line 2"},
        {"{ }", "error: block without a key on line 1"},
        {"a { {", "error: block without a key on line 1"},
        {"k", "error: key `k` on line 1 has no value"},
        {"k [$X]", "error: key `k` on line 1 has no value"},
        {"a {\n k\n}", "error: key `k` on line 2 has no value"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << platform::debug_quoted(c.text);
}

TEST(SourceKeyValues, BlockInsideAStream) {
    // Folding a nested level from the middle of the tokens: it ends at its
    // closing brace, which it consumes, and leaves the rest.
    auto tokens = src::tokenize_keyvalues("x y [$C] }\n z w");
    ASSERT_TRUE(tokens);
    std::size_t pos = 0;
    auto block = src::parse_kv_block(*tokens, pos, true, 7);
    ASSERT_TRUE(block);
    EXPECT_EQ(render(*block), R"("x"="y")");
    EXPECT_EQ(pos, 4u);
    auto open = src::tokenize_keyvalues("x y");
    pos = 0;
    auto unterminated = src::parse_kv_block(*open, pos, true, 7);
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error().to_string(), "unterminated block opened on line 7");
}

TEST(SourceKeyValues, DeepNesting) {
    constexpr int kDepth = 100000;
    std::string open;
    for (int i = 0; i < kDepth; ++i) open += "k{";
    EXPECT_EQ(parse(open), "error: unterminated block opened on line 1");
    EXPECT_EQ(parse("\n" + open), "error: unterminated block opened on line 2");
    std::string deep = open + "leaf 1" + std::string(kDepth, '}');
    auto kv = src::parse_keyvalues(deep);
    ASSERT_TRUE(kv) << kv.error().to_string();
    // Walk down without recursion, then let the tree go (also without).
    const std::vector<src::KvPair>* level = &*kv;
    int depth = 0;
    while (level->size() == 1 && level->front().value.block()) {
        level = level->front().value.block();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    ASSERT_EQ(level->size(), 1u);
    EXPECT_EQ(render(*level), R"("leaf"="1")");
    EXPECT_EQ(parse(deep + "}"), "error: unexpected `}` on line 1");
}

}  // namespace
