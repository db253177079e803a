// Protocol JSON reading: the strict grammar, number classes, the nesting
// budget, and every refusal compared whole, position included.

#include <gtest/gtest.h>

#include <string>

#include "zemt-proto/protocol.hpp"

namespace zp = zemt::proto;

namespace {

std::string request_error(std::string_view text) {
    auto r = zp::read_request_json(text);
    return r ? std::string("(read)") : r.error().to_string();
}

std::string wire_error(std::string_view text) {
    auto r = zp::read_wire_json(text);
    return r ? std::string("(read)") : r.error().to_string();
}

std::string parse_error(std::string_view text) {
    auto r = zp::parse_content(text);
    return r ? std::string("(read)") : r.error().to_string();
}

zp::Content parse(std::string_view text) {
    auto r = zp::parse_content(text);
    EXPECT_TRUE(r) << text << ": " << r.error().to_string();
    return r ? std::move(*r) : zp::Content{};
}

// A bake request whose one job is `job`.
std::string bake_with_job(std::string_view job) {
    return "{\"op\":\"bake\",\"source\":{\"kind\":\"pk3\",\"paths\":[]},\"jobs\":[" + std::string(job) + "]}";
}

// n nulls separated by commas.
std::string nulls(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += i ? ",null" : "null";
    return t;
}

std::string nested(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

}  // namespace

TEST(ProtoRead, SyntaxRefusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\xFF\"", "invalid UTF-8 in a string at line 1 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nan", "expected ident at line 1 column 2"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"[1] [2]", "trailing characters at line 1 column 5"},
        {"1 x", "trailing characters at line 1 column 3"},
        {"// c\n1", "expected value at line 1 column 1"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(ProtoRead, NumberClasses) {
    using C = zp::Content;
    struct Case {
        const char* text;
        C::Data value;
    };
    const Case cases[] = {
        {"0", std::uint64_t{0}},
        {"18446744073709551615", std::uint64_t{18446744073709551615ull}},
        {"18446744073709551616", 18446744073709551616.0},
        {"-1", std::int64_t{-1}},
        {"-9223372036854775808", std::int64_t{-9223372036854775807 - 1}},
        {"-9223372036854775809", -9223372036854775809.0},
        {"-0", -0.0},
        {"1.0", 1.0},
        {"1e2", 100.0},
        {"1E+2", 100.0},
        {"2.5e-3", 0.0025},
        {"1e-400", 0.0},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e-300",
         0.0},
        {"1e308", 1e308},
        {"4.9e-324", 4.9e-324},
        {"\t 7 \r\n", std::uint64_t{7}},
    };
    for (const auto& c : cases) {
        const C v = parse(c.text);
        EXPECT_EQ(v.data.index(), c.value.index()) << c.text;
        EXPECT_EQ(v, C{c.value}) << c.text;
    }
    // -0 and underflow keep their sign.
    EXPECT_TRUE(std::signbit(std::get<double>(parse("-0").data)));
    EXPECT_TRUE(std::signbit(std::get<double>(parse("-1e-400").data)));
}

TEST(ProtoRead, StringsDecode) {
    EXPECT_EQ(parse("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u20ac\\ud83d\\ude00\""),
              zp::Content{std::string("a\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")});
    EXPECT_EQ(parse("\"\xC3\xA9\xF0\x9F\x98\x80\x7f\""), zp::Content{std::string("\xC3\xA9\xF0\x9F\x98\x80\x7f")});
    EXPECT_EQ(parse("\"\\u0000\""), zp::Content{std::string(1, '\0')});
}

TEST(ProtoRead, ObjectsKeepEntriesInOrderWithRepeats) {
    const zp::Content v = parse("{\"b\":1,\"a\":2,\"b\":3}");
    const auto& o = std::get<zp::ContentObject>(v.data);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].key, "b");
    EXPECT_EQ(o[1].key, "a");
    EXPECT_EQ(o[2].key, "b");
    // The tree keeps the last value of a repeated key, keys in byte order.
    zp::Content c = v;
    zp::JsonOut out;
    zp::write_json_value(out, zp::value_from_content(c));
    EXPECT_EQ(out.text, "{\"a\":2,\"b\":3}");
}

TEST(ProtoRead, DepthBudget) {
    EXPECT_TRUE(zp::parse_content(nested(127)));
    EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(parse_error(std::string(127, '[') + "{}" + std::string(127, ']')),
              "recursion limit exceeded at line 1 column 128");
    // Closing gives the unit back: two siblings of 126 each read.
    EXPECT_TRUE(zp::parse_content("[" + nested(126) + "," + nested(126) + "]"));

    // Inside a message the message's own object counts.
    const std::string ok = "{\"ev\":\"bundled\",\"report\":" + nested(126) + "}";
    EXPECT_TRUE(zp::read_wire_json(ok)) << wire_error(ok);
    const std::string deep = "{\"ev\":\"bundled\",\"report\":" + nested(127) + "}";
    EXPECT_EQ(wire_error(deep), "recursion limit exceeded at line 1 column 152");
    const std::string req = "{\"op\":\"probe\",\"path\":\"a\",\"problems\":true,\"x\":" + nested(127) + "}";
    EXPECT_EQ(request_error(req), "recursion limit exceeded at line 1 column 172");
}

// Every refusal the record readers give, compared whole.
TEST(ProtoRead, RefusalsComparedWhole) {
    struct Case {
        const char* what;
        std::string text;
        bool wire;
        const char* message;
    };
    const Case cases[] = {
        // Top-level tags: positions.
        {"op spelt with a capital", "{\"op\":\"Bake\"}", false,
         "unknown variant `Bake`, expected one of `list`, `bake`, `probe`, `shots`, `bundle`, `vusk`, `edit` at "
         "line 1 column 12"},
        {"op on the second line", "{\n\"op\":\"Bake\"}", false,
         "unknown variant `Bake`, expected one of `list`, `bake`, `probe`, `shots`, `bundle`, `vusk`, `edit` at "
         "line 2 column 11"},
        {"integer op", "{\"op\":0,\"path\":\"a\",\"problems\":true}", false,
         "invalid type: integer `0`, expected variant identifier at line 1 column 7"},
        {"array op", "{\"op\":[\"a\",\"b\",\"c\"]}", false,
         "invalid type: sequence, expected variant identifier at line 1 column 19"},
        {"no op", "{\"path\":\"a\"}", false, "missing field `op` at line 1 column 12"},
        {"key Op is not op", "{\"Op\":\"probe\",\"path\":\"a\",\"problems\":true}", false,
         "missing field `op` at line 1 column 41"},
        {"op twice", "{\"op\":\"probe\",\"op\":\"probe\"}", false, "duplicate field `op` at line 1 column 18"},
        {"empty array", "[]", false, "missing field `op` at line 1 column 2"},
        {"a string", "\"probe\"", false,
         "invalid type: string \"probe\", expected internally tagged enum Request at line 1 column 7"},
        {"null", "null", false, "invalid type: unit value, expected internally tagged enum Request at line 1 column 4"},
        {"trailing value", "{\"op\":\"probe\",\"path\":\"a\",\"problems\":true} {}", false,
         "trailing characters at line 1 column 43"},
        // Request fields: no position.
        {"probe without problems", "{\"op\":\"probe\",\"path\":\"a\"}", false, "missing field `problems`"},
        {"problems as a number", "{\"op\":\"probe\",\"path\":\"a\",\"problems\":1}", false,
         "invalid type: integer `1`, expected a boolean"},
        {"path twice", "{\"op\":\"probe\",\"path\":\"a\",\"path\":\"a\",\"problems\":true}", false,
         "duplicate field `path`"},
        {"path twice, the first null", "{\"op\":\"probe\",\"path\":null,\"path\":\"a\",\"problems\":true}", false,
         "invalid type: unit value, expected a string"},
        {"field error before trailing text", "{\"op\":\"probe\",\"path\":\"a\"} x", false, "missing field `problems`"},
        {"edit without origin", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{}}", false,
         "missing field `origin`"},
        {"short probe array", "[\"probe\",\"a\"]", false,
         "invalid length 1, expected struct variant Request::Probe with 2 elements"},
        {"long probe array", "[\"probe\",\"a\",true,1]", false, "invalid length 3, expected 2 elements in sequence"},
        {"shots array without pose", "[\"shots\",\"a\",[]]", false,
         "invalid length 2, expected struct variant Request::Shots with 3 elements"},
        {"short list", "[\"list\"]", false, "invalid length 0, expected struct variant Request::List with 1 element"},
        {"short vusk", "[\"vusk\",\"gc\",[],[]]", false,
         "invalid length 3, expected struct variant Request::Vusk with 4 elements"},
        {"pose of five", "{\"op\":\"shots\",\"path\":\"a\",\"shots\":[],\"pose\":[1,2,3,4,5]}", false,
         "invalid length 5, expected an array of length 6"},
        {"pose of seven", "{\"op\":\"shots\",\"path\":\"a\",\"shots\":[],\"pose\":[1,2,3,4,5,6,7]}", false,
         "invalid length 7, expected 6 elements in sequence"},
        // Bundle options.
        {"bundle options as a string", "{\"op\":\"bundle\",\"levels\":[],\"options\":\"x\"}", false,
         "invalid type: string \"x\", expected struct Options"},
        {"bundle mode capitalised", "{\"op\":\"bundle\",\"levels\":[],\"options\":{\"mode\":\"Shared\"}}", false,
         "unknown variant `Shared`, expected one of `shared`, `fat`, `thin`"},
        {"bundle options of seven", "{\"op\":\"bundle\",\"levels\":[],\"options\":[\"fat\",\"o\",2,3,[],false,1]}",
         false, "invalid length 7, expected 6 elements in sequence"},
        {"dry_run as a string", "{\"op\":\"bundle\",\"levels\":[],\"options\":{\"dry_run\":\"no\"}}", false,
         "invalid type: string \"no\", expected a boolean"},
        {"out as a number", "{\"op\":\"bundle\",\"levels\":[],\"options\":{\"out\":1}}", false,
         "invalid type: integer `1`, expected path string"},
        // Jobs, options, cameras, metadata.
        {"u32 given 7.0", bake_with_job("{\"options\":{\"textures_max\":7.0}}"), false,
         "invalid type: floating point `7.0`, expected u32"},
        {"u32 given 7e0", bake_with_job("{\"options\":{\"textures_max\":7e0}}"), false,
         "invalid type: floating point `7.0`, expected u32"},
        {"u32 given -0", bake_with_job("{\"options\":{\"textures_max\":-0}}"), false,
         "invalid type: floating point `-0.0`, expected u32"},
        {"u32 given 2^32", bake_with_job("{\"options\":{\"textures_max\":4294967296}}"), false,
         "invalid value: integer `4294967296`, expected u32"},
        {"u32 given -1", bake_with_job("{\"options\":{\"textures_max\":-1}}"), false,
         "invalid value: integer `-1`, expected u32"},
        {"usize given -1", bake_with_job("{\"options\":{\"prop_lod\":-1}}"), false,
         "invalid value: integer `-1`, expected usize"},
        {"usize past 64 bits", bake_with_job("{\"options\":{\"prop_budget\":18446744073709551616}}"), false,
         "invalid type: floating point `18446744073709552000.0`, expected usize"},
        {"three f32 given four", bake_with_job("{\"options\":{\"player_half\":[1,2,3,4]}}"), false,
         "invalid length 4, expected 3 elements in sequence"},
        {"region given two", bake_with_job("{\"options\":{\"region\":[1,2]}}"), false,
         "invalid length 2, expected an array of length 3"},
        {"region as a map", bake_with_job("{\"options\":{\"region\":{}}}"), false,
         "invalid type: map, expected an array of length 3"},
        {"shots as a string", bake_with_job("{\"options\":{\"shots\":\"thumb\"}}"), false,
         "invalid type: string \"thumb\", expected a sequence"},
        {"options twice", bake_with_job("{\"options\":{\"skin\":null,\"skin\":1}}"), false,
         "duplicate field `skin`"},
        {"options of 35", bake_with_job("{\"options\":[" + nulls(35) + "]}"),
         false, "invalid length 35, expected 34 elements in sequence"},
        {"options as a number", bake_with_job("{\"options\":5}"), false,
         "invalid type: integer `5`, expected struct OptionsPatch"},
        {"job as a string", bake_with_job("\"x\""), false, "invalid type: string \"x\", expected struct BakeJob"},
        {"job of eight", bake_with_job("[\"a\",\"b\",\"fast\",{},{},null,false,1]"), false,
         "invalid length 8, expected 7 elements in sequence"},
        {"jobs as a map", "{\"op\":\"bake\",\"source\":{\"kind\":\"pk3\",\"paths\":[]},\"jobs\":{}}", false,
         "invalid type: map, expected a sequence"},
        {"preset capitalised", bake_with_job("{\"preset\":\"Fast\"}"), false,
         "unknown variant `Fast`, expected `fast` or `default`"},
        {"preset as a number", bake_with_job("{\"preset\":1}"), false,
         "invalid type: integer `1`, expected string or map"},
        {"preset map with a number", bake_with_job("{\"preset\":{\"fast\":1}}"), false,
         "invalid type: integer `1`, expected unit"},
        {"preset map of two keys", bake_with_job("{\"preset\":{\"fast\":null,\"default\":null}}"), false,
         "invalid value: map, expected map with a single key"},
        {"preset empty map", bake_with_job("{\"preset\":{}}"), false,
         "invalid value: map, expected map with a single key"},
        {"preset map of an unknown name", bake_with_job("{\"preset\":{\"quick\":null}}"), false,
         "unknown variant `quick`, expected `fast` or `default`"},
        {"symbols as 1", bake_with_job("{\"symbols\":1}"), false, "invalid type: integer `1`, expected a boolean"},
        {"symbols null", bake_with_job("{\"symbols\":null}"), false, "invalid type: unit value, expected a boolean"},
        {"purpose in lower case",
         bake_with_job("{\"cameras\":[{\"name\":\"c\",\"purpose\":\"thumbnail\",\"pos\":[0,0,0],\"yaw\":0,"
                       "\"pitch\":0,\"roll\":0,\"fov_x\":90}]}"),
         false, "unknown variant `thumbnail`, expected one of `Other`, `Thumbnail`, `Overview`, `Menu`"},
        {"camera without roll",
         bake_with_job("{\"cameras\":[{\"name\":\"c\",\"purpose\":\"Other\",\"pos\":[0,0,0],\"yaw\":0,"
                       "\"pitch\":0,\"fov_x\":90}]}"),
         false, "missing field `roll`"},
        {"camera without pos and roll",
         bake_with_job("{\"cameras\":[{\"name\":\"c\",\"purpose\":\"Other\",\"yaw\":0,\"pitch\":0,\"fov_x\":90}]}"),
         false, "missing field `pos`"},
        {"camera of six", bake_with_job("{\"cameras\":[[\"c\",\"Other\",[0,0,0],0,0,0]]}"), false,
         "invalid length 6, expected struct BakedCamera with 7 elements"},
        {"camera of eight", bake_with_job("{\"cameras\":[[\"c\",\"Other\",[0,0,0],0,0,0,90,1]]}"), false,
         "invalid length 8, expected 7 elements in sequence"},
        {"yaw as a string",
         bake_with_job("{\"cameras\":[[\"c\",\"Other\",[0,0,0],\"90\",0,0,90]]}"), false,
         "invalid type: string \"90\", expected f32"},
        {"yaw null", bake_with_job("{\"cameras\":[[\"c\",\"Other\",[0,0,0],null,0,0,90]]}"), false,
         "invalid type: unit value, expected f32"},
        {"pos element null", bake_with_job("{\"cameras\":[[\"c\",\"Other\",[0,null,0],0,0,0,90]]}"), false,
         "invalid type: unit value, expected f32"},
        {"camera as a number", bake_with_job("{\"cameras\":[1]}"), false,
         "invalid type: integer `1`, expected struct BakedCamera"},
        {"meta as a string", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":\"x\",\"origin\":true}", false,
         "invalid type: string \"x\", expected struct MetaPatch"},
        {"meta version -1", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{\"version\":-1},\"origin\":true}",
         false, "invalid value: integer `-1`, expected u32"},
        {"meta tag of one", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{\"tags\":[[\"k\"]]},\"origin\":true}",
         false, "invalid length 1, expected a tuple of size 2"},
        {"meta tag of three",
         "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{\"tags\":[[\"k\",\"v\",\"w\"]]},\"origin\":true}",
         false, "invalid length 3, expected 2 elements in sequence"},
        {"meta tag as a string", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{\"tags\":[\"k\"]},\"origin\":true}",
         false, "invalid type: string \"k\", expected a tuple of size 2"},
        {"meta of seven",
         "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":[null,null,null,null,null,null,null],\"origin\":true}",
         false, "invalid length 7, expected 6 elements in sequence"},
        {"meta name twice", "{\"op\":\"edit\",\"path\":\"a\",\"out\":\"b\",\"meta\":{\"name\":\"x\",\"name\":\"x\"},"
                            "\"origin\":true}",
         false, "duplicate field `name`"},
        // Sources.
        {"source kind 13", "{\"op\":\"list\",\"source\":{\"kind\":13,\"path\":\"a\"}}", false,
         "invalid value: integer `13`, expected variant index 0 <= i < 13"},
        {"source kind -1", "{\"op\":\"list\",\"source\":{\"kind\":-1,\"path\":\"a\"}}", false,
         "invalid type: integer `-1`, expected variant identifier"},
        {"source kind 1.5", "{\"op\":\"list\",\"source\":{\"kind\":1.5,\"path\":\"a\"}}", false,
         "invalid type: floating point `1.5`, expected variant identifier"},
        {"source kind Pk3", "{\"op\":\"list\",\"source\":{\"kind\":\"Pk3\",\"paths\":[]}}", false,
         "unknown variant `Pk3`, expected one of `pk3`, `source1`, `source2`, `valorant`, `ow2`, `apex`, `cod4`, "
         "`bo1`, `bo3`, `halo2`, `mw2`, `reflex`, `swbf2`"},
        {"source kind is an importer id", "{\"op\":\"list\",\"source\":{\"kind\":\"source\",\"paths\":[]}}", false,
         "unknown variant `source`, expected one of `pk3`, `source1`, `source2`, `valorant`, `ow2`, `apex`, `cod4`, "
         "`bo1`, `bo3`, `halo2`, `mw2`, `reflex`, `swbf2`"},
        {"reflex with one path", "{\"op\":\"list\",\"source\":{\"kind\":\"reflex\",\"path\":\"a\"}}", false,
         "missing field `paths`"},
        {"pk3 with one path", "{\"op\":\"list\",\"source\":{\"kind\":\"pk3\",\"path\":\"a\"}}", false,
         "missing field `paths`"},
        {"paths as a string", "{\"op\":\"list\",\"source\":{\"kind\":\"pk3\",\"paths\":\"a\"}}", false,
         "invalid type: string \"a\", expected a sequence"},
        {"source2 without steam", "{\"op\":\"list\",\"source\":{\"kind\":\"source2\",\"paths\":[]}}", false,
         "missing field `steam`"},
        {"steam null", "{\"op\":\"list\",\"source\":{\"kind\":\"source2\",\"paths\":[],\"steam\":null}}", false,
         "invalid type: unit value, expected a boolean"},
        {"valorant array of one field", "{\"op\":\"list\",\"source\":[\"valorant\",\"p\"]}", false,
         "invalid length 1, expected struct variant Source::Valorant with 2 elements"},
        {"pk3 array without paths", "{\"op\":\"list\",\"source\":[\"pk3\"]}", false,
         "invalid length 0, expected struct variant Source::Pk3 with 1 element"},
        {"apex array of two fields", "{\"op\":\"list\",\"source\":[\"apex\",\"p\",\"q\"]}", false,
         "invalid length 2, expected 1 element in sequence"},
        {"empty source array", "{\"op\":\"list\",\"source\":[]}", false, "missing field `kind`"},
        {"source without kind", "{\"op\":\"list\",\"source\":{\"path\":\"a\"}}", false, "missing field `kind`"},
        {"kind twice", "{\"op\":\"list\",\"source\":{\"kind\":\"apex\",\"path\":\"a\",\"kind\":\"apex\"}}", false,
         "duplicate field `kind`"},
        {"source as a string", "{\"op\":\"list\",\"source\":\"pk3\"}", false,
         "invalid type: string \"pk3\", expected internally tagged enum Source"},
        // Messages.
        {"integer ev", "{\"ev\":0}", true, "invalid type: integer `0`, expected variant identifier at line 1 column 7"},
        {"ev Hello", "{\"ev\":\"Hello\"}", true,
         "unknown variant `Hello`, expected one of `hello`, `log`, `mounted`, `list`, `job_start`, `bake`, "
         "`job_done`, `failed`, `probed`, `bundled`, `edited`, `rendered`, `bye` at line 1 column 13"},
        {"ev twice", "{\"ev\":\"log\",\"level\":\"info\",\"ev\":\"log\",\"message\":\"m\"}", true,
         "duplicate field `ev` at line 1 column 31"},
        {"empty line", "", true, "EOF while parsing a value at line 1 column 0"},
        {"bare string", "\"bye\"", true,
         "invalid type: string \"bye\", expected internally tagged enum Wire at line 1 column 5"},
        {"text after the object", "{\"ev\":\"bye\"}x", true, "trailing characters at line 1 column 13"},
        {"job_start without out", "{\"ev\":\"job_start\",\"index\":0,\"of\":1,\"map\":\"m\"}", true,
         "missing field `out`"},
        {"index 1.0", "{\"ev\":\"job_done\",\"index\":1.0}", true, "invalid type: floating point `1.0`, expected u64"},
        {"index -1", "{\"ev\":\"job_done\",\"index\":-1}", true, "invalid value: integer `-1`, expected u64"},
        {"protocol 2^32",
         "{\"ev\":\"hello\",\"protocol\":4294967296,\"version\":\"v\",\"engines\":[],\"threads\":1,\"memory\":1}",
         true, "invalid value: integer `4294967296`, expected u32"},
        {"secs null", "{\"ev\":\"mounted\",\"maps\":3,\"secs\":null}", true, "invalid type: unit value, expected f32"},
        {"maps twice", "{\"ev\":\"list\",\"maps\":[],\"maps\":[]}", true, "duplicate field `maps`"},
        {"failed with null", "{\"ev\":\"failed\",\"failure\":null}", true,
         "invalid type: unit value, expected struct Failure"},
        {"failure kind with a number", "{\"ev\":\"failed\",\"failure\":{\"kind\":{\"panic\":1},\"message\":\"m\","
                                       "\"chain\":[]}}",
         true, "invalid type: integer `1`, expected unit"},
        {"failure kind unknown", "{\"ev\":\"failed\",\"failure\":{\"kind\":\"Panic\",\"message\":\"m\",\"chain\":[]}}",
         true, "unknown variant `Panic`, expected `refused` or `panic`"},
        {"failure of two", "{\"ev\":\"failed\",\"failure\":[\"panic\",\"m\"]}", true,
         "invalid length 2, expected struct Failure with 3 elements"},
        {"edited nested", "{\"ev\":\"edited\",\"edited\":{\"out\":\"o\",\"before\":1,\"identity\":2}}", true,
         "missing field `out`"},
        {"edited array short", "[\"edited\",\"o\",1]", true, "invalid length 2, expected struct Edited with 3 elements"},
        {"bye with a field", "[\"bye\",1]", true, "invalid length 1, expected 0 elements in sequence"},
        {"short log array", "[\"log\",\"warn\"]", true,
         "invalid length 1, expected struct variant Wire::Log with 2 elements"},
        {"camera past i32", "{\"ev\":\"rendered\",\"shots\":[],\"camera\":2147483648,\"identity\":0}", true,
         "invalid value: integer `2147483648`, expected i32"},
        {"rendered without shots", "{\"ev\":\"rendered\",\"camera\":0,\"identity\":0}", true, "missing field `shots`"},
        {"shot row width past u32",
         "{\"ev\":\"rendered\",\"shots\":[[\"thumb\",4294967296,1,1]],\"camera\":0,\"identity\":0}", true,
         "invalid value: integer `4294967296`, expected u32"},
        {"shot row of three", "{\"ev\":\"rendered\",\"shots\":[[\"thumb\",1,1]],\"camera\":0,\"identity\":0}", true,
         "invalid length 3, expected struct ShotRow with 4 elements"},
        // Events inside "bake".
        {"event ev 10", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":10}}", true,
         "invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {"event ev unknown", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"Stage\"}}", true,
         "unknown variant `Stage`, expected one of `stage`, `progress`, `cameras`, `symbols`, `shots`, `report`, "
         "`plan`, `sections`, `timings`, `wrote`"},
        {"event ev null", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":null}}", true,
         "invalid type: unit value, expected variant identifier"},
        {"event as a number", "{\"ev\":\"bake\",\"index\":0,\"event\":1}", true,
         "invalid type: integer `1`, expected internally tagged enum Event"},
        {"cameras event short", "{\"ev\":\"bake\",\"index\":0,\"event\":[\"cameras\",2]}", true,
         "invalid length 1, expected struct variant Event::Cameras with 2 elements"},
        {"stage at null", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"stage\",\"name\":\"t\",\"at\":null}}", true,
         "invalid type: unit value, expected f32"},
        {"section version 65536",
         "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"sections\",\"sections\":[{\"name\":\"zemt.meta\","
         "\"version\":65536,\"packed\":1,\"raw\":1,\"digest\":\"00\",\"in_identity\":true}]}}",
         true, "invalid value: integer `65536`, expected u16"},
        {"phase of two", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"timings\",\"phases\":[[\"a\",1.0]],"
                         "\"total\":1.0}}",
         true, "invalid length 2, expected struct Phase with 3 elements"},
        {"timings nested", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"timings\",\"timings\":{\"phases\":[],"
                           "\"total\":1.0}}}",
         true, "missing field `phases`"},
        {"timings array short", "{\"ev\":\"bake\",\"index\":0,\"event\":[\"timings\",[],1.0]}", true,
         "invalid length 2, expected struct Timings with 3 elements"},
        {"plan bounds of three", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"plan\",\"path\":\"p\","
                                 "\"bounds\":[1,2,3]}}",
         true, "invalid length 3, expected an array of length 4"},
        {"shots event short", "{\"ev\":\"bake\",\"index\":0,\"event\":[\"shots\",[0,0,0],0,0,0,-1]}", true,
         "invalid length 5, expected struct variant Event::Shots with 6 elements"},
        {"wrote identity past 64 bits",
         "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"wrote\",\"path\":\"p\",\"bytes\":1,\"secs\":1,"
         "\"identity\":18446744073709551616}}",
         true, "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"report lines of numbers", "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"report\",\"lines\":[1]}}", true,
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.wire ? wire_error(c.text) : request_error(c.text), c.message) << c.what << ": " << c.text;
    }
}
