// UTF-8 checks and lossy text: each maximal invalid prefix becomes one
// U+FFFD, valid sequences pass unchanged.

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.hpp"

TEST(ProtoUtf8, ValidityAndLossyText) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80\xE2\x82\xAC\x7F", true, "\xF0\x9F\x98\x80\xE2\x82\xAC\x7F"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"a\xFF" "b", false, "a" + r + "b"},
        {"\xE2\x82" "x", false, r + "x"},  // a cut sequence is one replacement
        {"\xC0\xAF", false, r + r},        // overlong lead bytes never start a sequence
        {"\xED\xA0\x80", false, r + r + r},  // surrogates are not text
        {"\xF4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
        {"\xE0\x9F\x80", false, r + r + r},  // overlong three-byte form
        {"end\xC3", false, "end" + r},
        {"\x80\x80", false, r + r},
        {"\xF0\x9F\x98", false, r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << c.lossy;
        EXPECT_EQ(platform::utf8_lossy(c.bytes), c.lossy);
        std::string out = "<";
        platform::append_utf8_lossy(out, c.bytes);
        EXPECT_EQ(out, "<" + c.lossy);
        EXPECT_TRUE(platform::is_valid_utf8(platform::utf8_lossy(c.bytes)));
    }
}

TEST(ProtoUtf8, DebugQuoted) {
    EXPECT_EQ(platform::debug_quoted("a\"b\\c\n\r\t"), "\"a\\\"b\\\\c\\n\\r\\t\"");
    EXPECT_EQ(platform::debug_quoted(std::string("\0\x01\x1f\x7f", 4)), "\"\\0\\u{1}\\u{1f}\\u{7f}\"");
    EXPECT_EQ(platform::debug_quoted("\xC2\x85\xC3\xA9"), "\"\\u{85}\xC3\xA9\"");
}

TEST(ProtoUtf8, CodePointsEncode) {
    struct Case {
        char32_t cp;
        const char* bytes;
    };
    const Case cases[] = {{U'A', "A"},           {0x7F, "\x7F"},         {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},   {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
                          {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        std::string out;
        platform::append_utf8(out, c.cp);
        EXPECT_EQ(out, c.bytes);
    }
}
