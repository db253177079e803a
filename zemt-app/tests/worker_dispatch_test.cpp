// The dispatcher in this process over scripted services: the messages of
// every op in order, bake jobs through their staging folder (moves, the
// symbols file, a level replaced only on success), failures and internal
// faults of single jobs that never stop the run, job options, per-job
// mounts and the store command table.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt-app/tests/fake_services.hpp"
#include "zemt-app/worker/dispatch.hpp"
#include "zemt-proto/protocol.hpp"

namespace {

namespace fs = std::filesystem;
namespace zp = zemt::proto;
namespace w = zemt::app::worker;
using zemt::app::testing::FakeServices;

struct Captured {
    std::vector<zp::Wire> wires;
    std::vector<std::string> printed;
    std::string text;
    w::Output output() {
        return {[this](const zp::Wire& m) { wires.push_back(m); },
                [this](std::string_view l) { printed.emplace_back(l); },
                [this](std::string_view t) { text += t; }};
    }
    std::vector<std::string> tags() const {
        std::vector<std::string> t;
        for (const auto& m : wires) {
            std::string tag(zp::wire_tag(m));
            if (auto* b = std::get_if<zp::wire::Bake>(&m)) tag += ":" + std::string(zp::event_tag(b->event));
            t.push_back(tag);
        }
        return t;
    }
    template <typename T>
    std::vector<T> all() const {
        std::vector<T> out;
        for (const auto& m : wires)
            if (auto* v = std::get_if<T>(&m)) out.push_back(*v);
        return out;
    }
};

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string staging_name() { return ".zemt-partial-" + std::to_string(platform::process_id()); }

zp::BakeJob job(std::string map, const fs::path& out) {
    zp::BakeJob j;
    j.map = std::move(map);
    j.out = out.string();
    return j;
}

zp::Request bake(std::vector<zp::BakeJob> jobs, zp::Source source = zp::source::Pk3{{"/games/baseoa"}}) {
    return zp::request::Bake{std::move(source), std::move(jobs)};
}

TEST(WorkerDispatch, ListWritesMountedThenTheList) {
    FakeServices s;
    s.maps = {"aggressor", "dm1", "q3dm17"};
    Captured c;
    ASSERT_TRUE(w::dispatch_request(zp::request::List{zp::source::Pk3{{"/games"}}}, s, c.output()));
    EXPECT_EQ(c.tags(), (std::vector<std::string>{"mounted", "list"}));
    EXPECT_EQ(c.all<zp::wire::Mounted>()[0].maps, 3u);
    EXPECT_GE(c.all<zp::wire::Mounted>()[0].secs, 0.0f);
    EXPECT_EQ(c.all<zp::wire::List>()[0].maps, s.maps);
    ASSERT_EQ(s.mounts, 1);
    EXPECT_EQ(s.mount_options[0], zemt::bake::options_default());
    EXPECT_EQ(s.mount_caps[0], zemt::bake::TextureCaps{});
}

TEST(WorkerDispatch, MountFailureFailsTheRequestBeforeAnyJob) {
    FakeServices s;
    s.mount_error = "no such file or directory: /nowhere";
    for (const zp::Request& r : {zp::Request{zp::request::List{zp::source::Pk3{{"/nowhere"}}}},
                                 bake({job("dm1", "/tmp/x/dm1.zemt")})}) {
        Captured c;
        auto result = w::dispatch_request(r, s, c.output());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), "--pk3 /nowhere: no such file or directory: /nowhere");
        EXPECT_TRUE(c.wires.empty());
    }
}

TEST(WorkerDispatch, BakeWithoutJobs) {
    {
        FakeServices s;  // pk3: mounted once, so `mounted` even without jobs
        Captured c;
        ASSERT_TRUE(w::dispatch_request(bake({}), s, c.output()));
        EXPECT_EQ(c.tags(), (std::vector<std::string>{"mounted"}));
        EXPECT_EQ(c.all<zp::wire::Mounted>()[0].maps, 2u);
    }
    for (const zp::Source& per_job : {zp::Source{zp::source::Source1{{"/cs"}}}, zp::Source{zp::source::Source2{{"/cs2"}, true}},
                                      zp::Source{zp::source::Apex{"/apex"}}}) {
        FakeServices s;
        Captured c;
        ASSERT_TRUE(w::dispatch_request(bake({}, per_job), s, c.output()));
        EXPECT_TRUE(c.wires.empty());
        EXPECT_EQ(s.mounts, 0);
    }
}

TEST(WorkerDispatch, MountedPerJobOnlyForSource1Source2AndApex) {
    const std::vector<std::pair<zp::Source, bool>> cases = {
        {zp::source::Pk3{}, false},    {zp::source::Source1{}, true}, {zp::source::Source2{}, true},
        {zp::source::Valorant{}, false}, {zp::source::Ow2{}, false},  {zp::source::Apex{}, true},
        {zp::source::Cod4{}, false},   {zp::source::Bo1{}, false},    {zp::source::Bo3{}, false},
        {zp::source::Halo2{}, false},  {zp::source::Mw2{}, false},    {zp::source::Reflex{}, false},
        {zp::source::Swbf2{}, false}};
    for (const auto& [source, per_job] : cases)
        EXPECT_EQ(w::mounted_per_job(source), per_job) << zp::source_tag(source);
}

// The events of a normal job, with the level's final path in `wrote`, and
// the level in the output folder afterwards with no staging folder left.
TEST(WorkerDispatch, AJobBakesThroughItsStagingFolder) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "maps" / "dm1.zemt";
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("dm1", out)}), s, c.output()));
    EXPECT_EQ(c.tags(), (std::vector<std::string>{"mounted", "job_start", "bake:stage", "bake:progress", "bake:stage",
                                                  "bake:report", "bake:timings", "bake:wrote", "job_done"}));
    const auto start = c.all<zp::wire::JobStart>()[0];
    EXPECT_EQ(start, (zp::wire::JobStart{0, 1, "dm1", out.string()}));
    // The job baked into the staging folder under the file name of out.
    ASSERT_EQ(s.job_records.size(), 1u);
    EXPECT_EQ(s.job_records[0].out, (dir / "maps" / staging_name() / "dm1.zemt").string());
    const auto bakes = c.all<zp::wire::Bake>();
    const auto& wrote = std::get<zp::event::Wrote>(bakes.back().event);
    EXPECT_EQ(wrote.path, out.string());
    EXPECT_EQ(wrote.identity, 0x0123456789abcdefull);
    EXPECT_EQ(c.all<zp::wire::JobDone>()[0], (zp::wire::JobDone{0, std::nullopt}));
    EXPECT_EQ(read_text(out), "level dm1");
    EXPECT_FALSE(fs::exists(dir / "maps" / staging_name()));
}

TEST(WorkerDispatch, SymbolsEventCarriesTheFinalPathAndBothFilesMove) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "dm2.zemt";
    auto j = job("dm2", out);
    j.symbols = true;
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({j}), s, c.output()));
    ASSERT_TRUE(s.job_records[0].symbols);
    std::optional<zp::event::Symbols> sym;
    for (const auto& b : c.all<zp::wire::Bake>())
        if (auto* e = std::get_if<zp::event::Symbols>(&b.event)) sym = *e;
    ASSERT_TRUE(sym);
    EXPECT_EQ(sym->path, (dir / "dm2.qelt").string());
    EXPECT_EQ(c.all<zp::wire::JobDone>()[0].failure, std::nullopt);
    EXPECT_EQ(read_text(dir / "dm2.zemt"), "level dm2");
    EXPECT_EQ(read_text(dir / "dm2.qelt"), "symbols dm2");
    EXPECT_FALSE(fs::exists(dir / staging_name()));
}

// A run of three jobs whose middle one faults: that job reports a panic
// with the fault's place, the others bake, and the run goes on.
TEST(WorkerDispatch, AFaultingJobEndsOnlyItself) {
    platform::testutil::TempDir dir;
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(
        bake({job("dm1", dir / "dm1.zemt"), job("fault", dir / "fault.zemt"), job("dm3", dir / "dm3.zemt")}), s,
        c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].failure, std::nullopt);
    EXPECT_EQ(done[2].failure, std::nullopt);
    ASSERT_TRUE(done[1].failure);
    const zp::Failure& f = *done[1].failure;
    EXPECT_EQ(f.kind, zp::FailureKind::Panic);
    EXPECT_TRUE(f.message.starts_with("the fake importer broke at ")) << f.message;
    EXPECT_NE(f.message.find("fake_services.cpp:"), std::string::npos) << f.message;
    EXPECT_EQ(f.chain, std::vector<std::string>{f.message});
    EXPECT_TRUE(fs::exists(dir / "dm1.zemt"));
    EXPECT_TRUE(fs::exists(dir / "dm3.zemt"));
    EXPECT_FALSE(fs::exists(dir / "fault.zemt"));
    EXPECT_FALSE(fs::exists(dir / staging_name()));
}

TEST(WorkerDispatch, FailuresOfJobsByKind) {
    struct Case {
        std::string map;
        zp::FailureKind kind;
        std::string message;  // whole, or the start when `prefix`
        bool prefix;
        std::vector<std::string> chain;
    };
    const std::vector<Case> cases = {
        {"refuse", zp::FailureKind::Refused, "maps/refuse.bsp: not an IBSP file", false,
         {"maps/refuse.bsp", "not an IBSP file"}},
        {"fault", zp::FailureKind::Panic, "the fake importer broke at ", true, {}},
        {"write-fault", zp::FailureKind::Panic, "the fake writer broke at ", true, {}},
        {"throw", zp::FailureKind::Panic, "a runtime error of the importer", false,
         {"a runtime error of the importer"}},
        {"throw-int", zp::FailureKind::Panic, "the importer panicked", false, {"the importer panicked"}},
        // Running out of memory is no importer bug.
        {"bad-alloc", zp::FailureKind::Refused, "the bake ran out of memory (it plans with 5 GiB)", false,
         {"the bake ran out of memory (it plans with 5 GiB)"}},
    };
    for (const Case& k : cases) {
        platform::testutil::TempDir dir;
        // An older level of the same name stays untouched.
        const fs::path out = dir / (k.map + ".zemt");
        { std::ofstream(out) << "older"; }
        FakeServices s;
        Captured c;
        ASSERT_TRUE(w::dispatch_request(bake({job(k.map, out)}), s, c.output()));
        const auto done = c.all<zp::wire::JobDone>();
        ASSERT_EQ(done.size(), 1u);
        ASSERT_TRUE(done[0].failure) << k.map;
        EXPECT_EQ(done[0].failure->kind, k.kind) << k.map;
        if (k.prefix) {
            EXPECT_TRUE(done[0].failure->message.starts_with(k.message)) << done[0].failure->message;
        } else {
            EXPECT_EQ(done[0].failure->message, k.message);
            EXPECT_EQ(done[0].failure->chain, k.chain);
        }
        EXPECT_EQ(read_text(out), "older") << k.map;
        EXPECT_FALSE(fs::exists(dir / staging_name())) << k.map;
    }
}

TEST(WorkerDispatch, ASuccessfulJobReplacesAnOlderLevel) {
    platform::testutil::TempDir dir;
    const fs::path out = dir / "dm1.zemt";
    { std::ofstream(out) << "older"; }
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("dm1", out)}), s, c.output()));
    EXPECT_EQ(read_text(out), "level dm1");
}

TEST(WorkerDispatch, OutThatNamesNoFile) {
    for (const std::string out : {"", "levels/..", "levels/.", "/"}) {
        platform::testutil::TempDir dir;
        FakeServices s;
        Captured c;
        zp::BakeJob j;
        j.map = "dm1";
        j.out = out;
        ASSERT_TRUE(w::dispatch_request(bake({j}), s, c.output()));
        const auto done = c.all<zp::wire::JobDone>();
        ASSERT_TRUE(done[0].failure) << out;
        EXPECT_EQ(done[0].failure->message, out + " names no file");
        EXPECT_EQ(done[0].failure->kind, zp::FailureKind::Refused);
        EXPECT_TRUE(s.job_records.empty());
        EXPECT_FALSE(fs::exists(fs::path(".") / staging_name()));
    }
}

TEST(WorkerDispatch, OutWithoutAFolderStagesInTheCurrentFolder) {
    platform::testutil::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    FakeServices s;
    Captured c;
    zp::BakeJob j;
    j.map = "dm1";
    j.out = "dm1.zemt";
    auto r = w::dispatch_request(bake({j}), s, c.output());
    fs::current_path(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(s.job_records[0].out, (fs::path(".") / staging_name() / "dm1.zemt").string());
    EXPECT_EQ(std::get<zp::event::Wrote>(c.all<zp::wire::Bake>().back().event).path, "./dm1.zemt");
    EXPECT_EQ(read_text(dir / "dm1.zemt"), "level dm1");
    EXPECT_FALSE(fs::exists(dir / staging_name()));
}

TEST(WorkerDispatch, AMoveThatFailsEndsTheJob) {
    platform::testutil::TempDir dir;
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("no-file", dir / "lost.zemt")}), s, c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->message, "move " + (dir / "lost.zemt").string() + " into place: No such file or directory");
    EXPECT_FALSE(fs::exists(dir / staging_name()));
}

// A job's error names the output as the request named it: the staged
// level's path and the staging folder are the worker's own business.
TEST(WorkerDispatch, ErrorsNameTheOutputNotTheStagingFolder) {
    platform::testutil::TempDir dir;
    FakeServices s;
    Captured c;
    const fs::path out = dir / "maps" / "dm1.zemt";
    ASSERT_TRUE(w::dispatch_request(bake({job("write-error", out), job("write-error", "dm2.zemt")}), s, c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_EQ(done.size(), 2u);
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->message,
              "write " + out.string() + ": " + (dir / "maps").string() + "/level.tmp: No space left on device");
    EXPECT_EQ(done[0].failure->chain,
              (std::vector<std::string>{"write " + out.string(),
                                        (dir / "maps").string() + "/level.tmp: No space left on device"}));
    ASSERT_TRUE(done[1].failure);
    EXPECT_EQ(done[1].failure->message, "write dm2.zemt: level.tmp: No space left on device");
    EXPECT_FALSE(fs::exists(dir / "maps" / staging_name()));
}

// An output that names a folder is refused before anything is baked.
TEST(WorkerDispatch, AnOutputThatIsAFolderIsRefused) {
    platform::testutil::TempDir dir;
    fs::create_directories(dir / "maps" / "dm1.zemt");
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("dm1", dir / "maps" / "dm1.zemt")}), s, c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->message, (dir / "maps" / "dm1.zemt").string() + " is a folder, not a level file");
    EXPECT_TRUE(s.job_records.empty());
    EXPECT_TRUE(fs::is_directory(dir / "maps" / "dm1.zemt"));
}

// A bake removes the staging folders beside its output that workers no
// longer running left; those of running processes, names that are not a
// worker's, and what is not a folder stay.
TEST(WorkerDispatch, ABakeRemovesStaleStagingFolders) {
    platform::testutil::TempDir dir;
    auto gone = platform::spawn("/bin/true", {});
    ASSERT_TRUE(gone);
    const int dead = gone->pid();
    ASSERT_TRUE(gone->wait());
    ASSERT_FALSE(platform::process_exists(static_cast<std::uint32_t>(dead)));
    const std::string stale = ".zemt-partial-" + std::to_string(dead);
    const std::string live = ".zemt-partial-" + std::to_string(::getppid());
    fs::create_directories(dir / stale / "sub");
    std::ofstream(dir / stale / "sub" / "dm1.zemt.tmp") << "half a level";
    fs::create_directories(dir / live);
    fs::create_directories(dir / ".zemt-partial-0099999999");
    fs::create_directories(dir / ".zemt-partial-x");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / ".zemt-partial-4194305");
    std::ofstream(dir / ".zemt-partial-4194306") << "a file";

    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("dm1", dir / "dm1.zemt")}), s, c.output()));
    EXPECT_FALSE(c.all<zp::wire::JobDone>()[0].failure);
    EXPECT_FALSE(fs::exists(dir / stale));
    for (const char* kept : {".zemt-partial-0099999999", ".zemt-partial-x", ".zemt-partial-4194305",
                             ".zemt-partial-4194306"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
    EXPECT_TRUE(fs::is_directory(dir / live));
    EXPECT_TRUE(fs::is_directory(dir / "elsewhere"));
    EXPECT_EQ(read_text(dir / "dm1.zemt"), "level dm1");
}

TEST(WorkerDispatch, AStagingFolderThatCannotBeMadeEndsTheJob) {
    platform::testutil::TempDir dir;
    { std::ofstream(dir / "file") << "x"; }  // a file where the output folder should be
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("dm1", dir / "file" / "dm1.zemt")}), s, c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->chain[0], "make " + (dir / "file" / staging_name()).string());
    EXPECT_TRUE(s.job_records.empty());
}

// Options: the defaults, then the fast preset, then the job's overrides,
// and the map last.
TEST(WorkerDispatch, JobOptionsFromPresetAndOverrides) {
    zp::BakeJob fast;
    fast.map = "dm1";
    fast.preset = zp::BakePreset::Fast;
    fast.options.textures_max = 1024;
    auto o = w::job_options(fast);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->map, "dm1");
    EXPECT_EQ(o->textures_max, 1024u);
    EXPECT_EQ(o->sky_max, 256u);
    EXPECT_EQ(o->normal_max, 256u);
    EXPECT_EQ(o->orm_max, 256u);
    EXPECT_EQ(o->emissive_max, 256u);
    EXPECT_EQ(o->lightmap_max, 512u);
    EXPECT_EQ(o->lightmap_atlas, 2048u);
    EXPECT_EQ(o->probe_size, 32u);
    EXPECT_EQ(o->probe_samples, 8u);
    EXPECT_EQ(o->minimap.resolution, 0u);
    EXPECT_TRUE(o->shots.presets.empty());
    EXPECT_TRUE(o->no_post);

    zp::BakeJob plain;
    plain.map = "dm2";
    auto d = w::job_options(plain);
    ASSERT_TRUE(d);
    auto expected = zemt::bake::options_default();
    expected.map = "dm2";
    EXPECT_EQ(*d, expected);

    zp::BakeJob bad = plain;
    bad.options.game = "quake";
    auto e = w::job_options(bad);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "no game called quake");
}

TEST(WorkerDispatch, AJobWhoseOverridesAreRefusedFailsAlone) {
    platform::testutil::TempDir dir;
    auto bad = job("dm1", dir / "dm1.zemt");
    bad.options.shots = std::vector<std::string>{"huge"};
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({bad, job("dm2", dir / "dm2.zemt")}), s, c.output()));
    const auto done = c.all<zp::wire::JobDone>();
    ASSERT_TRUE(done[0].failure);
    EXPECT_EQ(done[0].failure->message, "--shots \"huge\" is not one of thumb, wide, uhd or none");
    EXPECT_EQ(done[1].failure, std::nullopt);
}

TEST(WorkerDispatch, PerJobMountsTakeTheJobsOptionsAndCaps) {
    platform::testutil::TempDir dir;
    auto a = job("de_dust2", dir / "a.zemt");
    a.preset = zp::BakePreset::Fast;
    a.options.normal_max = 2048;
    a.options.ground_cover = false;
    auto b = job("de_inferno", dir / "b.zemt");
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({a, b}, zp::source::Source1{{"/cs"}}), s, c.output()));
    EXPECT_EQ(c.tags().front(), "job_start");  // no `mounted` for these mounts
    ASSERT_EQ(s.mounts, 2);
    EXPECT_EQ(s.mount_options[0].map, "de_dust2");
    EXPECT_EQ(s.mount_options[0].normal_max, 2048u);
    EXPECT_EQ(s.mount_options[0].textures_max, 256u);
    EXPECT_EQ(s.mount_caps[0], (zemt::bake::TextureCaps{{"normal"}, true}));
    EXPECT_EQ(s.mount_options[1].map, "de_inferno");
    EXPECT_EQ(s.mount_caps[1], zemt::bake::TextureCaps{});
}

TEST(WorkerDispatch, TheStillsCallbackLooksInTheOutputFolder) {
    platform::testutil::TempDir dir;
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(bake({job("stills", dir / "maps" / "stills.zemt")}), s, c.output()));
    ASSERT_EQ(s.stills_asks.size(), 1u);
    EXPECT_EQ(s.stills_asks[0].store_folders, std::vector<fs::path>{dir / "maps"});
    const auto bakes = c.all<zp::wire::Bake>();
    bool noted = false;
    for (const auto& b : bakes)
        if (auto* r = std::get_if<zp::event::Report>(&b.event))
            for (const auto& l : r->lines) noted = noted || l == "no shots: no GPU adapter";
    EXPECT_TRUE(noted);
    EXPECT_EQ(c.all<zp::wire::JobDone>()[0].failure, std::nullopt);
}

TEST(WorkerDispatch, StoreCommandTable) {
    struct Case {
        zp::request::Vusk req;
        std::string error;  // empty: success
        std::vector<std::string> printed;
    };
    const std::vector<Case> cases = {
        {{"gc", {"/c/cache.vusk"}, {"/levels", "/more"}, true}, "", {"/c/cache.vusk: gc over 2 folders, dry"}},
        {{"compact", {"/c/cache.vusk"}, {}, false}, "", {"/c/cache.vusk: compacted"}},
        {{"verify", {"/a.vusk", "/b.vusk"}, {}, false}, "", {"/a.vusk: 0 blobs match their keys", "/b.vusk: 0 blobs match their keys"}},
        {{"verify", {}, {}, false}, "verify needs blob files", {}},
        {{"gc", {"/a.vusk", "/b.vusk"}, {}, false}, "vusk gc with 2 files is not something it does", {}},
        {{"gc", {}, {}, false}, "vusk gc with 0 files is not something it does", {}},
        {{"compact", {"/a", "/b", "/c"}, {}, false}, "vusk compact with 3 files is not something it does", {}},
        {{"Verify", {"/a.vusk"}, {}, false}, "vusk Verify with 1 files is not something it does", {}},
    };
    for (const Case& k : cases) {
        FakeServices s;
        Captured c;
        auto r = w::dispatch_request(k.req, s, c.output());
        if (k.error.empty()) {
            EXPECT_TRUE(r) << k.req.verb << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << k.req.verb;
            EXPECT_EQ(r.error().to_string(), k.error);
        }
        EXPECT_EQ(c.printed, k.printed) << k.req.verb;
        EXPECT_TRUE(c.wires.empty());
    }
}

TEST(WorkerDispatch, ShotsRefusalsAndAnEdit) {
    struct Case {
        zp::Request req;
        std::string error;
    };
    const std::vector<Case> cases = {
        {zp::request::Shots{"/no/such.zemt", {}, std::nullopt}, "no stills were asked for"},
        {zp::request::Shots{"/no/such.zemt", {"none"}, std::nullopt}, "no stills were asked for"},
        {zp::request::Shots{"/no/such.zemt", {"big"}, std::nullopt},
         "--shots \"big\" is not one of thumb, wide, uhd or none"},
        {zp::request::Shots{"/no/such.zemt", {"thumb"}, std::nullopt}, "open /no/such.zemt: No such file or directory"},
    };
    for (const Case& k : cases) {
        FakeServices s;
        Captured c;
        auto r = w::dispatch_request(k.req, s, c.output());
        ASSERT_FALSE(r) << k.error;
        EXPECT_EQ(r.error().to_string(), k.error);
        EXPECT_TRUE(c.wires.empty());
    }
    FakeServices s;
    Captured c;
    ASSERT_TRUE(w::dispatch_request(zp::request::Edit{"/a.zemt", "/b.zemt", {}, true}, s, c.output()));
    ASSERT_EQ(c.wires.size(), 1u);
    EXPECT_EQ(std::get<zp::Edited>(c.wires[0]), (zp::Edited{"/b.zemt", 1, 2}));
}

TEST(WorkerDispatch, AProbePassesItsTextOnAndSendsTheVerdictOrFails) {
    for (const bool verdict : {true, false}) {
        FakeServices s;
        s.probe_text = "/l.zemt: 1 spawns, 0 colliders, 0 batches, 0 triangles\n  symbols /l.qelt (missing)\n";
        s.probe_failed = verdict;
        Captured c;
        ASSERT_TRUE(w::dispatch_request(zp::request::Probe{"/l.zemt", !verdict}, s, c.output()));
        ASSERT_EQ(s.probes.size(), 1u);
        EXPECT_EQ(s.probes[0], std::make_pair(fs::path("/l.zemt"), !verdict));
        EXPECT_EQ(c.text, s.probe_text);
        EXPECT_TRUE(c.printed.empty());
        ASSERT_EQ(c.wires.size(), 1u);
        EXPECT_EQ(std::get<zp::wire::Probed>(c.wires[0]), zp::wire::Probed{verdict});
    }
    FakeServices s;
    s.probe_error = "open /l.zemt: No such file or directory";
    Captured c;
    auto r = w::dispatch_request(zp::request::Probe{"/l.zemt", false}, s, c.output());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "open /l.zemt: No such file or directory");
    EXPECT_TRUE(c.wires.empty());
}

TEST(WorkerDispatch, BundleSendsTheReportWithEveryMember) {
    FakeServices s;
    s.bundle_report.out = "/srv/x";
    s.bundle_report.strip = {{"/srv/x.partial/a.zemt", "00000000000000ab"}};
    s.bundle_report.files = {{"a.zemt", 10, "0cc175b9c0f1b6a831c399e269772661"}};
    s.bundle_report.bytes = 10;
    zp::BundleOptions options;
    options.mode = zp::BundleMode::Thin;
    options.out = "/srv/x";
    Captured c;
    ASSERT_TRUE(w::dispatch_request(zp::request::Bundle{{"/l/a.zemt"}, options}, s, c.output()));
    ASSERT_EQ(s.bundles.size(), 1u);
    EXPECT_EQ(s.bundles[0].first, std::vector<fs::path>{"/l/a.zemt"});
    EXPECT_EQ(s.bundles[0].second, options);
    ASSERT_EQ(c.tags(), std::vector<std::string>{"bundled"});
    const zp::JsonValue& report = std::get<zp::wire::Bundled>(c.wires[0]).report;
    zp::JsonOut text;
    zp::write_json_value(text, report);
    EXPECT_EQ(text.text,
              "{\"bytes\":10,\"dry_run\":false,\"embed\":[],\"files\":[{\"bytes\":10,\"etag\":"
              "\"0cc175b9c0f1b6a831c399e269772661\",\"name\":\"a.zemt\"}],\"out\":\"/srv/x\",\"share\":null,"
              "\"strip\":[[\"/srv/x.partial/a.zemt\",\"00000000000000ab\"]]}");

    // A share report: its rows under "shared" and "levels", keys ascending.
    zemt::bake::BundleReport shared;
    shared.share = zemt::bake::ShareReport{};
    shared.share->shared.id = "0123456789abcdef";
    shared.share->levels.resize(1);
    shared.share->levels[0].name = "a";
    zp::JsonOut t2;
    zp::write_json_value(t2, w::bundle_report_value(shared));
    EXPECT_NE(t2.text.find("\"share\":{\"levels\":[{\"embedded\":0,\"embedded_raw\":0,\"fat\":false,"
                           "\"identity\":\"\",\"images\":0,\"name\":\"a\","),
              std::string::npos)
        << t2.text;
    EXPECT_NE(t2.text.find("\"shared\":{\"blobs\":0,\"bytes\":0,\"carried\":0,\"id\":\"0123456789abcdef\","),
              std::string::npos)
        << t2.text;

    s.bundle_error = "a bundle needs at least one level";
    Captured failed;
    auto r = w::dispatch_request(zp::request::Bundle{{}, options}, s, failed.output());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "a bundle needs at least one level");
    EXPECT_TRUE(failed.wires.empty());
}

TEST(WorkerDispatch, OutputPathText) {
    EXPECT_EQ(w::output_path_text("maps", "maps/.zemt-partial-7/dm1.qelt"), "maps/dm1.qelt");
    EXPECT_EQ(w::output_path_text(".", "x/y.zemt"), "./y.zemt");
    EXPECT_EQ(w::output_path_text("maps", "x/"), "x/");
    EXPECT_EQ(w::output_path_text("maps", ""), "");
    EXPECT_EQ(w::output_path_text("m\xff", "a/b"), "m\xef\xbf\xbd/b");
    EXPECT_EQ(w::job_output_folder("a/b/c.zemt"), fs::path("a/b"));
    EXPECT_EQ(w::job_output_folder("c.zemt"), fs::path("."));
    EXPECT_EQ(w::job_output_folder("/c.zemt"), fs::path("/"));
    EXPECT_EQ(w::staging_folder("maps", 4242), fs::path("maps/.zemt-partial-4242"));
}

}  // namespace
