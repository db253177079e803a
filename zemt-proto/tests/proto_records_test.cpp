// The records: every request, message and event variant written and read
// back, the readers' defaults, absent values and accepted forms, and the
// rows made from sections, stills and errors.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zemt-proto/protocol.hpp"

namespace zp = zemt::proto;

namespace {

zp::Request read_request(std::string_view text) {
    auto r = zp::read_request_json(text);
    EXPECT_TRUE(r) << text << ": " << r.error().to_string();
    return r ? std::move(*r) : zp::Request{};
}

zp::Wire read_wire(std::string_view text) {
    auto r = zp::read_wire_json(text);
    EXPECT_TRUE(r) << text << ": " << r.error().to_string();
    return r ? std::move(*r) : zp::Wire{};
}

// A request written, read back equal, and written again to the same bytes.
void expect_round_trip(const zp::Request& r) {
    auto text = zp::write_request_json(r);
    ASSERT_TRUE(text);
    auto back = zp::read_request_json(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().to_string();
    EXPECT_EQ(*back, r) << *text;
    EXPECT_EQ(*zp::write_request_json(*back), *text);
}

void expect_round_trip(const zp::Wire& w) {
    const std::string text = zp::write_wire_json(w);
    auto back = zp::read_wire_json(text);
    ASSERT_TRUE(back) << text << ": " << back.error().to_string();
    EXPECT_EQ(*back, w) << text;
    EXPECT_EQ(zp::write_wire_json(*back), text);
}

zp::OptionsPatch full_patch() {
    zp::OptionsPatch p;
    p.game = "urt";
    p.overbright = 2;
    p.textures_max = 0;
    p.normal_max = 512;
    p.orm_max = 4294967295u;
    p.emissive_max = 1;
    p.textures_legacy = false;
    p.sky_max = 256;
    p.sky_out = "/tmp/sky.png";
    p.lightmap_max = 1024;
    p.lightmap_atlas = 8192;
    p.probe_size = 64;
    p.probe_samples = 16;
    p.source_exposure = 0.75f;
    p.prop_lod = 18446744073709551615ull;
    p.prop_budget = 0;
    p.halo2_scale = 97.536f;
    p.swbf2_scale = 1e-7f;
    p.swbf2_mode = "ctf";
    p.reflex_props = true;
    p.reflex_prop_tris = 3000000;
    p.ground_cover = false;
    p.no_post = true;
    p.no_common = false;
    p.region = std::array<double, 3>{1e16, -0.0, 0.1};
    p.player_half = std::array<float, 3>{15, 28, 15};
    p.player_eye = 50;
    p.skin = 0.125f;
    p.gravity = -800;
    p.collision_merge_angle = 3.4028235e38f;
    p.collision_spread = 1e-45f;
    p.minimap = 512;
    p.shots = std::vector<std::string>{"thumb", "thumb", "uhd"};
    p.shots_pose = std::array<float, 6>{0, 64, -1.5f, 90, -10, 179};
    return p;
}

}  // namespace

TEST(ProtoRecords, EveryRequestRoundTrips) {
    zp::BakeJob job;
    job.map = "oa_dm1";
    job.out = "/levels/oa_dm1.zemt";
    job.preset = zp::BakePreset::Fast;
    job.options = full_patch();
    job.meta = zp::MetaPatch{"n", "t", "a", "d\n\"x\"", 4294967295u, std::vector<zp::TagPair>{{"k", "v"}, {"", ""}}};
    job.cameras = std::vector<zemt::BakedCamera>{
        {"one", zemt::CameraPurpose::Menu, {1, -2, 3e10f}, 359.5f, -89, 0.5f, 100},
        {"", zemt::CameraPurpose::Other, {}, 0, 0, 0, 0}};
    job.symbols = true;
    zp::BakeJob empty_cameras;
    empty_cameras.cameras = std::vector<zemt::BakedCamera>{};

    const std::vector<zp::Source> sources = {
        zp::source::Pk3{{"/a", "/b/c.pk3"}}, zp::source::Source1{{}}, zp::source::Source2{{"/x"}, true},
        zp::source::Valorant{"/v", std::nullopt}, zp::source::Valorant{"/v", "/v/game.usmap"},
        zp::source::Ow2{"/o"}, zp::source::Apex{"steam"}, zp::source::Cod4{"/c"}, zp::source::Bo1{"/b"},
        zp::source::Bo3{"/b3"}, zp::source::Halo2{"/h"}, zp::source::Mw2{"/m"}, zp::source::Reflex{{"steam"}},
        zp::source::Swbf2{"/s"}};
    for (const auto& s : sources) {
        expect_round_trip(zp::request::List{s});
        expect_round_trip(zp::request::Bake{s, {job, zp::BakeJob{}, empty_cameras}});
    }
    expect_round_trip(zp::request::Probe{"/l/a.zemt", false});
    expect_round_trip(zp::request::Shots{"/l/a.zemt", {"thumb", "wide"}, std::nullopt});
    expect_round_trip(zp::request::Shots{"/l/a.zemt", {}, std::array<float, 6>{1, 2, 3, 4, 5, 6}});
    zp::request::Bundle bundle{{"a.zemt", "b.zemt"},
                               zp::BundleOptions{zp::BundleMode::Thin, "/out", 3, 1, {"a.zemt"}, true}};
    expect_round_trip(bundle);
    expect_round_trip(zp::request::Bundle{});
    expect_round_trip(zp::request::Vusk{"gc", {"cache.vusk"}, {"/levels"}, true});
    expect_round_trip(zp::request::Edit{"a.zemt", "b.zemt", job.meta, true});
    expect_round_trip(zp::request::Edit{"a.zemt", "b.zemt", {}, false});
}

TEST(ProtoRecords, EveryMessageAndEventRoundTrips) {
    zp::Failure refused{zp::FailureKind::Refused, "a: b", {"a", "b"}};
    zp::Failure panic{zp::FailureKind::Panic, "the importer panicked", {"the importer panicked"}};
    zp::JsonObject report;
    zp::value_put_str(report, "out", "/b");
    zp::value_put_bool(report, "dry_run", false);
    zp::value_put_u64(report, "bytes", 18446744073709551615ull);
    zp::value_put_i64(report, "neg", -4);
    zp::value_put(report, "d", zp::JsonValue(0.5));
    zp::value_put(report, "share", zp::JsonValue());
    zp::value_put(report, "list", zp::JsonValue(zp::JsonArray{zp::JsonValue(1.0e300), zp::JsonValue(std::string("x"))}));
    const std::vector<zp::Event> events = {
        zp::event::Stage{"textures", 0.2f},
        zp::event::Progress{"textures", 1.5f, 0.35f},
        zp::event::Progress{"t", -1.0f, 0.0f},
        zp::event::Cameras{3, "second"},
        zp::event::Cameras{0, std::nullopt},
        zp::event::Symbols{"/o/a.qelt", 1, 2, 3},
        zp::event::Shots{{1, 2, 3}, 90, -10, 100, -1, {{"thumb", 512, 288, 9}, {"uhd", 3840, 2160, 10}}},
        zp::event::Report{{"line one", "", "\ttabbed"}},
        zp::event::Plan{"/m/a.minimap.png", {-2147483647 - 1, -1, 0, 2147483647}},
        zp::event::Sections{{{"zemt.meta", 65535, 1, 2, "000102030405060708090a0b0c0d0e0f", true}}},
        zp::Timings{{{"textures", 3.0f, 2.5f}, {"write", 1.0f, std::nullopt}}, 4.25f, 123456789012ull},
        zp::Timings{{}, 1.0f, std::nullopt},
        zp::event::Wrote{"/o/a.zemt", 1000, 12.5f, 18446744073709551615ull},
    };
    for (const auto& e : events) expect_round_trip(zp::wire::Bake{7, e});
    const std::vector<zp::Wire> wires = {
        zp::wire::Hello{1, "0.12.0", {"q3", "source", "source2"}, 6, 17179869184ull},
        zp::wire::Log{"info", "zemt: \"quoted\" \\ and \x01"},
        zp::wire::Mounted{42, 1.5f},
        zp::wire::List{{"oa_dm1", "oa_dm2"}},
        zp::wire::List{{}},
        zp::wire::JobStart{0, 2, "oa_dm1", "/o/a.zemt"},
        zp::wire::JobDone{1, std::nullopt},
        zp::wire::JobDone{1, refused},
        zp::wire::Failed{panic},
        zp::wire::Probed{true},
        zp::wire::Bundled{zp::JsonValue(std::move(report))},
        zp::wire::Bundled{zp::JsonValue()},
        zp::Edited{"/o/b.zemt", 0, 18446744073709551615ull},
        zp::wire::Rendered{{{"wide", 1920, 816, 5}}, 3, 9},
        zp::wire::Bye{},
    };
    for (const auto& w : wires) expect_round_trip(w);
}

TEST(ProtoRecords, RequestReadingForms) {
    // The tag anywhere; unknown keys dropped at every level.
    EXPECT_EQ(read_request("{\"path\":\"a\",\"problems\":true,\"op\":\"probe\"}"),
              zp::Request(zp::request::Probe{"a", true}));
    EXPECT_EQ(read_request(" {\"x\":[1,{\"y\":null}],\"op\":\"probe\",\"path\":\"a\",\"problems\":false} \r\n"),
              zp::Request(zp::request::Probe{"a", false}));
    EXPECT_EQ(read_request("[\"probe\",\"a\",true]"), zp::Request(zp::request::Probe{"a", true}));
    // pose: missing and null both absent; the array form needs it, null allowed.
    const zp::Request no_pose = zp::request::Shots{"a", {"thumb"}, std::nullopt};
    EXPECT_EQ(read_request("{\"op\":\"shots\",\"path\":\"a\",\"shots\":[\"thumb\"]}"), no_pose);
    EXPECT_EQ(read_request("{\"op\":\"shots\",\"path\":\"a\",\"shots\":[\"thumb\"],\"pose\":null}"), no_pose);
    EXPECT_EQ(read_request("[\"shots\",\"a\",[\"thumb\"],null]"), no_pose);
    EXPECT_EQ(read_request("{\"op\":\"shots\",\"path\":\"a\",\"shots\":[],\"pose\":[1,2,3,4,5,6]}"),
              zp::Request(zp::request::Shots{"a", {}, std::array<float, 6>{1, 2, 3, 4, 5, 6}}));
    // Bundle options: an empty object is every default.
    const auto b = read_request("{\"op\":\"bundle\",\"levels\":[],\"options\":{}}");
    EXPECT_EQ(std::get<zp::request::Bundle>(b).options,
              (zp::BundleOptions{zp::BundleMode::Shared, "", 2, 268435456, {}, false}));
    const auto b2 = read_request("{\"op\":\"bundle\",\"levels\":[\"a\"],\"options\":[{\"thin\":{}},\"/o\"]}");
    EXPECT_EQ(std::get<zp::request::Bundle>(b2).options,
              (zp::BundleOptions{zp::BundleMode::Thin, "/o", 2, 268435456, {}, false}));
    // The source of a list in the array form of the request.
    EXPECT_EQ(read_request("[\"list\",[1,[\"/a\"]]]"), zp::Request(zp::request::List{zp::source::Source1{{"/a"}}}));
}

TEST(ProtoRecords, JobDefaultsAndAcceptedForms) {
    const auto job_of = [](std::string_view job) {
        auto r = read_request("{\"op\":\"bake\",\"source\":{\"kind\":\"pk3\",\"paths\":[]},\"jobs\":[" +
                              std::string(job) + "]}");
        const auto& jobs = std::get<zp::request::Bake>(r).jobs;
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? zp::BakeJob{} : jobs[0];
    };
    EXPECT_EQ(job_of("{}"), zp::BakeJob{});
    EXPECT_EQ(job_of("[]"), zp::BakeJob{});
    EXPECT_EQ(job_of("{\"cameras\":null,\"unknown\":1}"), zp::BakeJob{});
    EXPECT_TRUE(job_of("{\"cameras\":[]}").cameras.has_value());
    EXPECT_TRUE(job_of("{\"cameras\":[]}").cameras->empty());
    zp::BakeJob two;
    two.map = "m";
    two.out = "o";
    EXPECT_EQ(job_of("[\"m\",\"o\"]"), two);
    for (const char* fast : {"\"fast\"", "{\"fast\":null}", "{\"fast\":{}}"})
        EXPECT_EQ(job_of(std::string("{\"preset\":") + fast + "}").preset, zp::BakePreset::Fast) << fast;

    // A camera by name or by position; integers read as floats.
    const zemt::BakedCamera cam{"c", zemt::CameraPurpose::Thumbnail, {1, 2, 3}, 90, 0, 0, 100};
    const auto cams = job_of("{\"cameras\":[{\"fov_x\":100,\"roll\":0,\"pitch\":0,\"yaw\":90,\"pos\":[1,2,3],"
                             "\"purpose\":\"Thumbnail\",\"name\":\"c\",\"extra\":true},"
                             "[\"c\",{\"Thumbnail\":null},[1.0,2.0,3.0],90.0,0,0,1e2]]}")
                          .cameras;
    ASSERT_TRUE(cams);
    ASSERT_EQ(cams->size(), 2u);
    EXPECT_EQ((*cams)[0], cam);
    EXPECT_EQ((*cams)[1], cam);

    // Option patches: every key null is the empty patch; a short array
    // leaves the rest absent; floats take any number class.
    zp::Content all_null = *zp::parse_content(
        "{\"game\":null,\"overbright\":null,\"textures_max\":null,\"normal_max\":null,\"orm_max\":null,"
        "\"emissive_max\":null,\"textures_legacy\":null,\"sky_max\":null,\"sky_out\":null,\"lightmap_max\":null,"
        "\"lightmap_atlas\":null,\"probe_size\":null,\"probe_samples\":null,\"source_exposure\":null,"
        "\"prop_lod\":null,\"prop_budget\":null,\"halo2_scale\":null,\"swbf2_scale\":null,\"swbf2_mode\":null,"
        "\"reflex_props\":null,\"reflex_prop_tris\":null,\"ground_cover\":null,\"no_post\":null,"
        "\"no_common\":null,\"region\":null,\"player_half\":null,\"player_eye\":null,\"skin\":null,"
        "\"gravity\":null,\"collision_merge_angle\":null,\"collision_spread\":null,\"minimap\":null,"
        "\"shots\":null,\"shots_pose\":null}");
    EXPECT_EQ(*zp::read_options_patch(all_null), zp::OptionsPatch{});
    zp::Content short_form = *zp::parse_content("[\"q3\",null,4294967295]");
    zp::OptionsPatch expect;
    expect.game = "q3";
    expect.textures_max = 4294967295u;
    EXPECT_EQ(*zp::read_options_patch(short_form), expect);
    zp::Content floats = *zp::parse_content("{\"skin\":3,\"gravity\":1e39,\"player_eye\":-1e39,\"source_exposure\":-7}");
    const auto f = *zp::read_options_patch(floats);
    EXPECT_EQ(f.skin, 3.0f);
    EXPECT_EQ(f.gravity, std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.player_eye, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(f.source_exposure, -7.0f);
    zp::Content unknown = *zp::parse_content("{\"zzz\":[1,2],\"skin\":0.5,\"zzz\":{}}");
    zp::OptionsPatch skin;
    skin.skin = 0.5f;
    EXPECT_EQ(*zp::read_options_patch(unknown), skin);
    zp::Content zero = *zp::parse_content("{\"textures_max\":0}");
    EXPECT_EQ(zp::read_options_patch(zero)->textures_max, 0u);

    // Metadata: an array of two sets name and title.
    zp::Content meta = *zp::parse_content("[\"n\",\"t\"]");
    EXPECT_EQ(*zp::read_meta_patch(meta), (zp::MetaPatch{"n", "t", {}, {}, {}, {}}));
    zp::Content tags = *zp::parse_content("{\"tags\":[]}");
    EXPECT_EQ(zp::read_meta_patch(tags)->tags, std::vector<zp::TagPair>{});
}

TEST(ProtoRecords, SourceReadingForms) {
    const auto source_of = [](std::string_view s) {
        zp::Content c = *zp::parse_content(s);
        auto r = zp::read_source_json(c);
        EXPECT_TRUE(r) << s << ": " << r.error().to_string();
        return r ? *r : zp::Source{};
    };
    EXPECT_EQ(source_of("{\"kind\":\"valorant\",\"path\":\"p\"}"), zp::Source(zp::source::Valorant{"p", {}}));
    EXPECT_EQ(source_of("[\"valorant\",\"p\",null]"), zp::Source(zp::source::Valorant{"p", {}}));
    EXPECT_EQ(source_of("{\"kind\":12,\"path\":\"p\"}"), zp::Source(zp::source::Swbf2{"p"}));
    EXPECT_EQ(source_of("{\"kind\":0,\"paths\":[]}"), zp::Source(zp::source::Pk3{}));
    EXPECT_EQ(source_of("{\"path\":\"p\",\"paths\":[\"x\"],\"kind\":\"apex\"}"), zp::Source(zp::source::Apex{"p"}));
    EXPECT_EQ(source_of("{\"paths\":[\"a\",\"b\"],\"steam\":false,\"kind\":\"source2\"}"),
              zp::Source(zp::source::Source2{{"a", "b"}, false}));
    // Written with usmap null.
    EXPECT_EQ(*zp::write_request_json(zp::request::List{zp::source::Valorant{"p", {}}}),
              "{\"op\":\"list\",\"source\":{\"kind\":\"valorant\",\"path\":\"p\",\"usmap\":null}}");
    struct Ids {
        zp::Source s;
        const char* id;
        const char* option;
    };
    const Ids ids[] = {{zp::source::Pk3{}, "q3", "--pk3"},         {zp::source::Source1{}, "source", "--source"},
                       {zp::source::Source2{}, "source2", "--source2"}, {zp::source::Valorant{}, "valorant", "--valorant"},
                       {zp::source::Ow2{}, "ow2", "--ow2"},         {zp::source::Apex{}, "apex", "--apex"},
                       {zp::source::Cod4{}, "cod4", "--cod4"},      {zp::source::Bo1{}, "bo1", "--bo1"},
                       {zp::source::Bo3{}, "bo3", "--bo3"},         {zp::source::Halo2{}, "halo2", "--halo2"},
                       {zp::source::Mw2{}, "mw2", "--mw2"},         {zp::source::Reflex{}, "reflex", "--reflex"},
                       {zp::source::Swbf2{}, "swbf2", "--swbf2"}};
    for (const auto& c : ids) {
        EXPECT_EQ(zp::source_importer_id(c.s), c.id);
        EXPECT_EQ(zp::source_cli_option(c.s), c.option);
    }
}

TEST(ProtoRecords, WireReadingForms) {
    EXPECT_EQ(read_wire("{\"ev\":\"bye\"}"), zp::Wire(zp::wire::Bye{}));
    EXPECT_EQ(read_wire("{\"ev\":\"bye\",\"extra\":[1,2]}"), zp::Wire(zp::wire::Bye{}));
    EXPECT_EQ(read_wire("[\"bye\"]"), zp::Wire(zp::wire::Bye{}));
    EXPECT_EQ(read_wire("{\"index\":3,\"ev\":\"job_done\"}"), zp::Wire(zp::wire::JobDone{3, {}}));
    EXPECT_EQ(read_wire("{\"index\":3,\"ev\":\"job_done\",\"failure\":null}"), zp::Wire(zp::wire::JobDone{3, {}}));
    EXPECT_EQ(read_wire("{\"maps\":3,\"ev\":\"mounted\",\"secs\":2}"), zp::Wire(zp::wire::Mounted{3, 2.0f}));
    EXPECT_EQ(read_wire("[\"log\",\"warn\",\"text\"]"), zp::Wire(zp::wire::Log{"warn", "text"}));
    EXPECT_EQ(read_wire("{\"ev\":\"rendered\",\"shots\":[],\"camera\":-1,\"identity\":0}"),
              zp::Wire(zp::wire::Rendered{{}, -1, 0}));
    EXPECT_EQ(read_wire("{\"ev\":\"bundled\",\"report\":null}"), zp::Wire(zp::wire::Bundled{}));
    for (const char* kind : {"{\"panic\":null}", "{\"panic\":{}}", "\"panic\""}) {
        const auto w = read_wire(std::string("{\"ev\":\"failed\",\"failure\":{\"kind\":") + kind +
                                 ",\"message\":\"m\",\"chain\":[\"m\"]}}");
        EXPECT_EQ(std::get<zp::wire::Failed>(w).failure.kind, zp::FailureKind::Panic) << kind;
    }
    EXPECT_EQ(std::get<zp::wire::Failed>(read_wire("{\"ev\":\"failed\",\"failure\":[\"refused\",\"m\",[\"m\"]]}")).failure,
              (zp::Failure{zp::FailureKind::Refused, "m", {"m"}}));
    // A bundle report as a tree: keys sorted, the last of a repeated key.
    const auto w = read_wire("{\"ev\":\"bundled\",\"report\":{\"z\":1,\"a\":[true,-2,0.5,\"s\"],\"z\":2}}");
    EXPECT_EQ(zp::write_wire_json(w), "{\"ev\":\"bundled\",\"report\":{\"a\":[true,-2,0.5,\"s\"],\"z\":2}}");
}

TEST(ProtoRecords, EventReadingForms) {
    const auto event_of = [](std::string_view e) {
        auto w = read_wire("{\"ev\":\"bake\",\"index\":0,\"event\":" + std::string(e) + "}");
        return std::get<zp::wire::Bake>(w).event;
    };
    EXPECT_EQ(event_of("{\"name\":\"textures\",\"at\":1.5,\"ev\":\"stage\"}"), zp::Event(zp::event::Stage{"textures", 1.5f}));
    EXPECT_EQ(event_of("{\"ev\":1,\"name\":\"textures\",\"f\":0.5,\"at\":2}"),
              zp::Event(zp::event::Progress{"textures", 0.5f, 2.0f}));
    EXPECT_EQ(event_of("[\"cameras\",2,null]"), zp::Event(zp::event::Cameras{2, {}}));
    EXPECT_EQ(event_of("{\"ev\":\"timings\",\"phases\":[],\"total\":1.0}"), zp::Event(zp::Timings{{}, 1.0f, {}}));
    EXPECT_EQ(event_of("{\"ev\":\"timings\",\"phases\":[{\"name\":\"a\",\"wall\":1}],\"total\":1.0,\"peak_bytes\":5}"),
              zp::Event(zp::Timings{{{"a", 1.0f, {}}}, 1.0f, 5}));
    EXPECT_EQ(event_of("{\"ev\":\"timings\",\"phases\":[[\"a\",1,null]],\"total\":1.0,\"peak_bytes\":null}"),
              zp::Event(zp::Timings{{{"a", 1.0f, {}}}, 1.0f, {}}));
    EXPECT_EQ(event_of("{\"ev\":9,\"path\":\"p\",\"bytes\":0,\"secs\":0,\"identity\":18446744073709551615,\"x\":{}}"),
              zp::Event(zp::event::Wrote{"p", 0, 0.0f, 18446744073709551615ull}));
    // A stage whose time is not finite is written with null and refused.
    const std::string text = zp::write_wire_json(zp::wire::Bake{0, zp::event::Stage{"a", NAN}});
    EXPECT_EQ(text, "{\"ev\":\"bake\",\"index\":0,\"event\":{\"ev\":\"stage\",\"name\":\"a\",\"at\":null}}");
    EXPECT_FALSE(zp::read_wire_json(text));
    EXPECT_EQ(*zp::event_variant_id("wrote"), 9u);
    EXPECT_EQ(zp::event_variant_id("Wrote").error().to_string(),
              "unknown variant `Wrote`, expected one of `stage`, `progress`, `cameras`, `symbols`, `shots`, `report`, "
              "`plan`, `sections`, `timings`, `wrote`");
}

TEST(ProtoRecords, Rows) {
    zemt::SectionEntry e;
    const char tag[] = "zemt.shots";
    std::copy(tag, tag + 10, e.tag.begin());
    e.version = 3;
    e.flags = 0x0003;
    e.stored = 100;
    e.unpacked = 250;
    for (std::uint8_t i = 0; i < 16; ++i) e.digest[i] = i;
    EXPECT_EQ(zp::section_row(e), (zp::SectionRow{"zemt.shots", 3, 100, 250, "000102030405060708090a0b0c0d0e0f", true}));
    e.flags = 2;
    e.tag.fill(0);
    e.tag[0] = 'a';
    e.tag[2] = 'b';  // past the first NUL
    e.digest.fill(0xab);
    EXPECT_EQ(zp::section_row(e), (zp::SectionRow{"a", 3, 100, 250, "abababababababababababababababab", false}));

    struct Still {
        zemt::ShotPreset preset;
        std::uint32_t width;
        std::uint32_t height;
        std::uint64_t bytes;
    };
    const std::vector<Still> stills = {{zemt::ShotPreset::Uhd, 3840, 2160, 9},
                                       {zemt::ShotPreset::Thumb, 512, 288, 8},
                                       {zemt::ShotPreset::Other, 1, 2, 3},
                                       {static_cast<zemt::ShotPreset>(7), 4, 5, 6}};
    EXPECT_EQ(zp::shot_rows(stills), (std::vector<zp::ShotRow>{{"uhd", 3840, 2160, 9},
                                                              {"thumb", 512, 288, 8},
                                                              {"other", 1, 2, 3},
                                                              {"other", 4, 5, 6}}));

    platform::Error err("not an IBSP file");
    err.context("read maps/a.bsp").context("--pk3 /g");
    const zp::Failure f = zp::error_chain_strings(err);
    EXPECT_EQ(f.kind, zp::FailureKind::Refused);
    EXPECT_EQ(f.message, "--pk3 /g: read maps/a.bsp: not an IBSP file");
    EXPECT_EQ(f.chain, (std::vector<std::string>{"--pk3 /g", "read maps/a.bsp", "not an IBSP file"}));
    EXPECT_EQ(zp::error_chain_strings(platform::Error("plain")).chain, std::vector<std::string>{"plain"});
}
