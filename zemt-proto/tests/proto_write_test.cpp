// Protocol JSON writing: float forms, string escapes, null for absent and
// non-finite values, byte-exact lines, the tree form and the one failure
// (a bundle folder that is not UTF-8).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zemt-proto/protocol.hpp"

namespace zp = zemt::proto;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string f32_text(float v) {
    zp::JsonOut out;
    zp::json_f32(out, v);
    return out.text;
}

std::string f64_text(double v) {
    zp::JsonOut out;
    zp::json_f64(out, v);
    return out.text;
}

std::string string_text(std::string_view s) {
    zp::JsonOut out;
    zp::json_string(out, s);
    return out.text;
}

std::string line(const zp::Wire& w) { return zp::write_wire_json(w); }

}  // namespace

TEST(ProtoWrite, FloatForms) {
    struct F32 {
        float v;
        const char* text;
    };
    const F32 f32[] = {
        {1.0f, "1.0"},
        {100.0f, "100.0"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {3.4028235e38f, "3.4028235e+38"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {12.5f, "12.5"},
        {0.05f, "0.05"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {123456790.0f, "123456790.0"},
        {1.5e13f, "1.5e+13"},
        {1e-45f, "1e-45"},
        {0.39370078f, "0.39370078"},
        {-1e20f, "-1e+20"},
    };
    for (const auto& c : f32) EXPECT_EQ(f32_text(c.v), c.text) << c.text;
    struct F64 {
        double v;
        const char* text;
    };
    const F64 f64[] = {
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : f64) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
}

TEST(ProtoWrite, NonFiniteFloatsAreNullWhereTheyStand) {
    for (float bad : {kNan, kInf, -kInf}) {
        zp::JsonOut out;
        auto w = zp::ObjectWriter::open(out);
        zp::json_field_f32(w, "a", bad);
        zp::json_field_opt_f32(w, "b", bad);
        zp::json_field_opt_f32(w, "c", std::nullopt);
        zp::json_vec3(w.key("pos"), std::array<float, 3>{1.0f, bad, 3.0f});
        zp::json_field_pose(w, "pose", std::array<float, 6>{bad, 0, 0, 0, 0, 90});
        w.close();
        EXPECT_EQ(out.text, "{\"a\":null,\"b\":null,\"c\":null,\"pos\":[1.0,null,3.0],"
                            "\"pose\":[null,0.0,0.0,0.0,0.0,90.0]}");
        EXPECT_EQ(out.non_finite, 4u);
        EXPECT_EQ(f64_text(static_cast<double>(bad)), "null");
    }
    // The mounted line with a time that is not finite.
    EXPECT_EQ(line(zp::wire::Mounted{3, kInf}), "{\"ev\":\"mounted\",\"maps\":3,\"secs\":null}");
}

TEST(ProtoWrite, StringEscapes) {
    EXPECT_EQ(string_text("q\"b\\n\nt\t\x01/\xC3\xA9"),
              "\"q\\\"b\\\\n\\nt\\t\\u0001/\xC3\xA9\"");
    EXPECT_EQ(string_text(std::string("\x08\x0c\x0d\x1f\x00\x7f", 6)), "\"\\b\\f\\r\\u001f\\u0000\x7f\"");
    EXPECT_EQ(string_text("\xE2\x82\xAC \xF0\x9F\x98\x80"), "\"\xE2\x82\xAC \xF0\x9F\x98\x80\"");
    // Invalid UTF-8 becomes U+FFFD, one per maximal invalid prefix.
    EXPECT_EQ(string_text("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(string_text("\xE2\x82" "x"), "\"\xEF\xBF\xBD" "x\"");
    EXPECT_EQ(string_text("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(string_text("end\xC3"), "\"end\xEF\xBF\xBD\"");
}

TEST(ProtoWrite, LogLineWithInvalidUtf8ComesOutValidAndReadsBack) {
    const std::string text = line(zp::wire::Log{"warn", "skipped maps/d\xE9j\xE0.bsp\n"});
    EXPECT_EQ(text, "{\"ev\":\"log\",\"level\":\"warn\",\"message\":\"skipped maps/d\xEF\xBF\xBDj\xEF\xBF\xBD.bsp\\n\"}");
    auto back = zp::read_wire_json(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(std::get<zp::wire::Log>(*back).message, "skipped maps/d\xEF\xBF\xBDj\xEF\xBF\xBD.bsp\n");
}

TEST(ProtoWrite, ObjectWriterStates) {
    zp::JsonOut out;
    auto e = zp::ObjectWriter::empty(out);
    EXPECT_EQ(e.state(), zp::ObjectWriter::State::Empty);
    e.close();
    auto w = zp::ObjectWriter::open(out);
    EXPECT_EQ(w.state(), zp::ObjectWriter::State::First);
    zp::json_field_u32(w, "a", 4294967295u);
    EXPECT_EQ(w.state(), zp::ObjectWriter::State::Rest);
    zp::json_field_u64(w, "b", 18446744073709551615ull);
    zp::json_field_i32(w, "c", -2147483647 - 1);
    zp::json_field_opt_u32(w, "d", std::nullopt);
    zp::json_field_opt_u64(w, "e", 0);
    zp::json_field_bool(w, "f", false);
    zp::json_field_opt_bool(w, "g", std::nullopt);
    zp::json_field_opt_str(w, "h", std::string("x"));
    w.close();
    EXPECT_EQ(out.text, "{}{\"a\":4294967295,\"b\":18446744073709551615,\"c\":-2147483648,\"d\":null,"
                        "\"e\":0,\"f\":false,\"g\":null,\"h\":\"x\"}");
}

TEST(ProtoWrite, ByteExactLines) {
    struct Case {
        zp::Wire wire;
        const char* text;
    };
    zp::wire::Hello hello{1, "0.12.0", {"q3", "source"}, 6, 17179869184ull};
    zp::Failure refused{zp::FailureKind::Refused, "parse the request: bad", {"parse the request", "bad"}};
    const Case cases[] = {
        {zp::wire::Mounted{42, 1.5f}, "{\"ev\":\"mounted\",\"maps\":42,\"secs\":1.5}"},
        {zp::wire::JobDone{0, std::nullopt}, "{\"ev\":\"job_done\",\"index\":0,\"failure\":null}"},
        {zp::wire::Bye{}, "{\"ev\":\"bye\"}"},
        {zp::wire::Probed{false}, "{\"ev\":\"probed\",\"failed\":false}"},
        {hello, "{\"ev\":\"hello\",\"protocol\":1,\"version\":\"0.12.0\",\"engines\":[\"q3\",\"source\"],"
                "\"threads\":6,\"memory\":17179869184}"},
        {zp::wire::Failed{refused},
         "{\"ev\":\"failed\",\"failure\":{\"kind\":\"refused\",\"message\":\"parse the request: bad\","
         "\"chain\":[\"parse the request\",\"bad\"]}}"},
        {zp::Edited{"/o/a.zemt", 1, 18446744073709551615ull},
         "{\"ev\":\"edited\",\"out\":\"/o/a.zemt\",\"before\":1,\"identity\":18446744073709551615}"},
        {zp::wire::Bake{2, zp::event::Stage{"textures", 0.25f}},
         "{\"ev\":\"bake\",\"index\":2,\"event\":{\"ev\":\"stage\",\"name\":\"textures\",\"at\":0.25}}"},
        {zp::wire::Bake{0, zp::Timings{{{"write", 3.0f, std::nullopt}, {"a", 1.0f, 0.5f}}, 4.5f, std::nullopt}},
         "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"timings\",\"phases\":[{\"name\":\"write\",\"wall\":3.0,"
         "\"cpu\":null},{\"name\":\"a\",\"wall\":1.0,\"cpu\":0.5}],\"total\":4.5,\"peak_bytes\":null}}"},
        {zp::wire::Bake{1, zp::event::Plan{"m/x.minimap.png", {-5, 0, 2147483647, -2147483647 - 1}}},
         "{\"ev\":\"bake\",\"index\":1,\"event\":{\"ev\":\"plan\",\"path\":\"m/x.minimap.png\","
         "\"bounds\":[-5,0,2147483647,-2147483648]}}"},
        {zp::wire::Rendered{{{"thumb", 512, 288, 1000}}, -1, 7},
         "{\"ev\":\"rendered\",\"shots\":[{\"preset\":\"thumb\",\"width\":512,\"height\":288,\"bytes\":1000}],"
         "\"camera\":-1,\"identity\":7}"},
        {zp::wire::Bake{0, zp::event::Shots{{1, 2, 3}, 90, -10, 100, 2, {}}},
         "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"shots\",\"pos\":[1.0,2.0,3.0],\"yaw\":90.0,"
         "\"pitch\":-10.0,\"fov_x\":100.0,\"camera\":2,\"shots\":[]}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.wire), c.text);
}

TEST(ProtoWrite, RequestsCarryEveryKeyInOrder) {
    // A probe request is op, path, problems.
    EXPECT_EQ(*zp::write_request_json(zp::request::Probe{"a.zemt", true}),
              "{\"op\":\"probe\",\"path\":\"a.zemt\",\"problems\":true}");
    EXPECT_EQ(*zp::write_request_json(zp::request::Shots{"a.zemt", {}, std::nullopt}),
              "{\"op\":\"shots\",\"path\":\"a.zemt\",\"shots\":[],\"pose\":null}");
    // A job with nothing set: every key there, absent values null.
    zp::request::Bake bake{zp::source::Pk3{{"/g/baseoa"}}, {zp::BakeJob{}}};
    const std::string text = *zp::write_request_json(bake);
    EXPECT_EQ(text,
              "{\"op\":\"bake\",\"source\":{\"kind\":\"pk3\",\"paths\":[\"/g/baseoa\"]},\"jobs\":[{\"map\":\"\","
              "\"out\":\"\",\"preset\":\"default\",\"options\":{\"game\":null,\"overbright\":null,"
              "\"textures_max\":null,\"normal_max\":null,\"orm_max\":null,\"emissive_max\":null,"
              "\"textures_legacy\":null,\"sky_max\":null,\"sky_out\":null,\"lightmap_max\":null,"
              "\"lightmap_atlas\":null,\"probe_size\":null,\"probe_samples\":null,\"source_exposure\":null,"
              "\"prop_lod\":null,\"prop_budget\":null,\"halo2_scale\":null,\"swbf2_scale\":null,"
              "\"swbf2_mode\":null,\"reflex_props\":null,\"reflex_prop_tris\":null,\"ground_cover\":null,"
              "\"no_post\":null,\"no_common\":null,\"region\":null,\"player_half\":null,\"player_eye\":null,"
              "\"skin\":null,\"gravity\":null,\"collision_merge_angle\":null,\"collision_spread\":null,"
              "\"minimap\":null,\"shots\":null,\"shots_pose\":null},\"meta\":{\"name\":null,\"title\":null,"
              "\"author\":null,\"description\":null,\"version\":null,\"tags\":null},\"cameras\":null,"
              "\"symbols\":false}]}");
    // Present values by their kinds.
    zp::BakeJob job;
    job.map = "oa_dm1";
    job.preset = zp::BakePreset::Fast;
    job.options.region = std::array<double, 3>{1e16, 0.5, -2};
    job.options.player_half = std::array<float, 3>{15, 28, 15};
    job.options.shots = std::vector<std::string>{"thumb"};
    job.meta.tags = std::vector<zp::TagPair>{{"k", "v"}};
    job.meta.version = 3;
    job.cameras = std::vector<zemt::BakedCamera>{{"c", zemt::CameraPurpose::Thumbnail, {1, 2, 3}, 90, -5, 0, 100}};
    zp::JsonOut out;
    zp::write_bake_job(job, out);
    EXPECT_NE(out.text.find("\"region\":[1e+16,0.5,-2.0],\"player_half\":[15.0,28.0,15.0]"), std::string::npos);
    EXPECT_NE(out.text.find("\"shots\":[\"thumb\"],\"shots_pose\":null"), std::string::npos);
    EXPECT_NE(out.text.find("\"version\":3,\"tags\":[[\"k\",\"v\"]]"), std::string::npos);
    EXPECT_NE(out.text.find("\"cameras\":[{\"name\":\"c\",\"purpose\":\"Thumbnail\",\"pos\":[1.0,2.0,3.0],"
                            "\"yaw\":90.0,\"pitch\":-5.0,\"roll\":0.0,\"fov_x\":100.0}],\"symbols\":false}"),
              std::string::npos);
    EXPECT_TRUE(out.text.starts_with("{\"map\":\"oa_dm1\",\"out\":\"\",\"preset\":\"fast\","));
}

TEST(ProtoWrite, TreeFormKeepsKeyOrder) {
    zp::request::Bake bake{zp::source::Pk3{{"/g"}}, {}};
    auto v = zp::request_to_value(bake);
    ASSERT_TRUE(v);
    zp::JsonOut out;
    zp::write_json_value(out, *v);
    EXPECT_EQ(out.text, "{\"jobs\":[],\"op\":\"bake\",\"source\":{\"kind\":\"pk3\",\"paths\":[\"/g\"]}}");
    EXPECT_EQ(*v->object()->at("op").string(), "bake");

    // f32 values widened exactly, non-finite as null, a repeated key keeps
    // the second value.
    zp::JsonObject o;
    zp::value_put_f32(o, "f", 0.1f);
    zp::value_put_f32(o, "n", kNan);
    zp::value_put_str(o, "a", "first");
    zp::value_put_str(o, "a", "second");
    zp::value_put_i64(o, "i", -3);
    zp::value_put_opt_u32(o, "u", std::nullopt);
    zp::value_put_pose(o, "p", std::array<float, 6>{1, 2, 3, kInf, 0, 90});
    zp::value_put(o, "tags", zp::value_pair_list(std::vector<zp::TagPair>{{"k", "v"}}));
    zp::JsonOut t;
    zp::write_json_value(t, zp::JsonValue(std::move(o)));
    EXPECT_EQ(t.text, "{\"a\":\"second\",\"f\":0.10000000149011612,\"i\":-3,\"n\":null,"
                      "\"p\":[1.0,2.0,3.0,null,0.0,90.0],\"tags\":[[\"k\",\"v\"]],\"u\":null}");
}

TEST(ProtoWrite, BundleFolderThatIsNotUtf8FailsBothForms) {
    zp::request::Bundle bundle{{"a.zemt", "b.zemt"}, {}};
    bundle.options.out = std::filesystem::path(std::string("/out/bad\xFF" "dir"));
    zp::JsonOut out;
    out.text = "kept";
    const auto s = zp::write_request_json(bundle, out);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(out.text, "kept");  // nothing of the request stays
    const auto t = zp::request_to_value(bundle);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "path contains invalid UTF-8 characters");

    bundle.options.out = "/out/b\xC3\xBCndle";
    EXPECT_EQ(*zp::write_request_json(bundle),
              "{\"op\":\"bundle\",\"levels\":[\"a.zemt\",\"b.zemt\"],\"options\":{\"mode\":\"shared\","
              "\"out\":\"/out/b\xC3\xBCndle\",\"min_maps\":2,\"part_bytes\":268435456,\"fat\":[],\"dry_run\":false}}");
}
