// The rBSP map: base names, the lump-file names, the header file's checks,
// gathering a map from its paks' wrapped files (lump files in parallel, a
// later index replacing an earlier one, entity files sorted) and the record
// view of lumps.

#include <gtest/gtest.h>

#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/ir/lump_files.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using namespace testing;

TEST(ApexRbspNames, BaseNames) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"maps/b.ui", "b"},
        {"maps\\b.ui", "b"},
        {"x.ui.client", "x.ui"},
        {".ui", ""},
        {"ui", "ui"},
        {"a.client", "a"},
        {".client", ""},
        {"m.bsp.0050.bsp_lump.server", "m.bsp.0050.bsp_lump"},
        {"m_script.ent.server", "m_script.ent"},
        {"a/b\\c.Client", "c.Client"},  // case-sensitive
        {"dir/", ""},
        {"plain", "plain"},
    };
    for (auto [path, base] : cases) {
        std::string_view got = apex_base_name(path);
        EXPECT_EQ(got, base) << path;
        // A view into the path, never a copy.
        EXPECT_TRUE(got.empty() || (got.data() >= path.data() && got.data() + got.size() <= path.data() + path.size()));
    }
}

TEST(ApexRbspNames, LumpFileNames) {
    const std::vector<std::pair<std::string_view, int>> cases = {
        {"m.bsp.0000.bsp_lump", 0},
        {"m.bsp.7F.bsp_lump", 127},
        {"m.bsp.+0a.bsp_lump", 10},
        {"maps/m.bsp.0050.bsp_lump.client", 80},
        {"m.bsp.000000ff.bsp_lump", 255},
        {"m.bsp.0100.bsp_lump", -1},  // 256
        {"m.bsp..bsp_lump", -1},
        {"m.bsp.0000.bsp_lumpx", -1},
        {"m.bsp.-1.bsp_lump", -1},
        {"m.bsp.+.bsp_lump", -1},
        {"m.bsp.++1.bsp_lump", -1},
        {"m.bsp.1g.bsp_lump", -1},
        {"m.bsp.1.BSP_LUMP", -1},
        {"m.bsp.1.bsp_lump.bak", -1},
        {"n.bsp.1.bsp_lump", -1},
        {"M.bsp.1.bsp_lump", -1},
        {"m.bsp", -1},
    };
    std::vector<std::string_view> paths;
    std::vector<LumpFile> expected;
    for (auto [path, lump] : cases) {
        auto got = apex_lump_number(path, "m.bsp.");
        if (lump < 0) {
            EXPECT_FALSE(got) << path;
        } else {
            ASSERT_TRUE(got) << path;
            EXPECT_EQ(*got, lump) << path;
            expected.push_back({paths.size(), std::uint8_t(lump)});
        }
        paths.push_back(path);
    }
    // The step over the listing answers them in order, then none for good.
    std::vector<LumpFile> stepped;
    std::size_t next = 0;
    while (auto f = apex_lump_files(paths, next, "m.bsp.")) stepped.push_back(*f);
    EXPECT_EQ(stepped, expected);
    EXPECT_EQ(next, paths.size());
    EXPECT_FALSE(apex_lump_files(paths, next, "m.bsp."));
}

TEST(ApexRbspHeader, ChecksAndFields) {
    // Laid out from the table: magic, version 47, minor 1, revision, and
    // entry 35's first word.
    Bytes b = fixture::from_rows(2064, {{0, {0x72, 0x42, 0x53, 0x50}},
                                        {4, {0x2F, 0x00}},
                                        {6, {0x01, 0x00}},
                                        {8, {0x78, 0x56, 0x34, 0x12}},
                                        {16 + 35 * 16, {0x44, 0x33, 0x22, 0x11}},
                                        {16 + 127 * 16 + 15, {0x99}}});
    auto h = read_rbsp_header("m", b);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->map_name, "m");
    EXPECT_EQ(h->version, 47);
    EXPECT_EQ(h->minor_version, 1);
    EXPECT_EQ(h->map_revision, 0x12345678u);
    EXPECT_EQ(h->lump_entries[35][0], std::byte{0x44});
    EXPECT_EQ(h->lump_entries[35][3], std::byte{0x11});
    EXPECT_EQ(h->lump_entries[127][15], std::byte{0x99});
    EXPECT_TRUE(h->lumps.empty());

    struct Case {
        Bytes bytes;
        std::string expected;
    };
    Bytes bad_magic = fixture::rbsp_header_file(47, 0, 1);
    bad_magic[0] = std::byte{'R'};
    const std::vector<Case> cases = {
        {fixture::rbsp_header_file(47, 0, 1, 2063), "an rBSP header is 2064 B, this one is 2063"},
        {Bytes{}, "an rBSP header is 2064 B, this one is 0"},
        {bad_magic, "not an rBSP: bad magic"},
        {fixture::rbsp_header_file(46, 1, 1), "rBSP v46.1, this build reads v47 to v52"},
        {fixture::rbsp_header_file(53, 0, 1), "rBSP v53.0, this build reads v47 to v52"},
        {fixture::rbsp_header_file(52, 9, 1, 5000), ""},
        {fixture::rbsp_header_file(47, 0, 1), ""},
    };
    for (const Case& c : cases) {
        auto r = read_rbsp_header("m", c.bytes);
        EXPECT_EQ(r ? std::string() : r.error().to_string(), c.expected);
    }
}

// ---- Maps from wrapped files ---------------------------------------------------

struct MapPak {
    fixture::PakSpec spec;
    std::uint32_t headers = 0;
    std::uint32_t data = 0;
    MapPak() {
        headers = spec.add_page({});
        data = spec.add_page({});
    }
    void add(std::string name, Bytes content) {
        fixture::add_wrap(spec, headers, data, fixture::plain_wrap(name, std::move(content)), asset_guid(name));
    }
    void add(const fixture::WrapSpec& w) { fixture::add_wrap(spec, headers, data, w, asset_guid(w.name)); }
};

struct MapFiles {
    platform::testutil::TempDir dir;
    std::vector<std::filesystem::path> paks;
    void write(const std::string& name, const MapPak& p, fixture::BodyForm form = fixture::BodyForm::Raw) {
        paks.push_back(dir / name);
        fixture::write_file(paks.back(), fixture::rpak_file(p.spec, {form}));
    }
    std::unique_ptr<ApexVfs> vfs(std::uint64_t limit = kLimit) const {
        std::vector<Rpak> opened;
        for (const auto& p : paks) opened.push_back(open_rpak(p, limit).value());
        return std::make_unique<ApexVfs>(dir.path(), "m", std::move(opened), limit);
    }
};

TEST(ApexRbspLoad, GathersLumpsAndEntityFiles) {
    MapFiles files;
    MapPak a;
    a.add("maps/m.bsp.0003.bsp_lump", fixture::text("first lump 3"));
    a.add("maps/other.bsp", fixture::rbsp_header_file(50, 0, 7));
    a.add("maps/m.bsp", fixture::rbsp_header_file(51, 2, 99));
    a.add("maps/m.bsp.7F.bsp_lump", fixture::text("lump 127"));
    a.add("maps/m.bsp.+0a.bsp_lump", fixture::text("lump 10"));
    a.add("maps/m.bsp.0100.bsp_lump", fixture::text("not a lump"));
    a.add("maps/m.bsp..bsp_lump", fixture::text("not a lump"));
    a.add("maps/m.bsp.0000.bsp_lumpx", fixture::text("not a lump"));
    a.add("maps/m.bsp.-1.bsp_lump", fixture::text("not a lump"));
    a.add("maps/m_script.ent.server", fixture::text("script"));
    a.add("maps/m_fx.ent", fixture::text("fx"));
    files.write("a.rpak", a);
    MapPak b;
    b.add("maps/m.bsp.0050.bsp_lump.client", Bytes(24, std::byte{0x50}));
    b.add("maps/m.bsp.3.bsp_lump", fixture::text("later lump 3"));
    b.add(".ent", fixture::text("bare"));
    b.add("maps/m_fx.ent.client", fixture::text("fx again"));
    b.add("maps/m.bsp.0.bsp_lump", fixture::text("{ \"classname\" \"worldspawn\" }"));
    files.write("b.rpak", b, fixture::BodyForm::Kraken);

    for (unsigned threads : {1u, 8u}) {
        auto vfs = files.vfs();
        platform::Result<RbspMap> map;
        platform::pool::with_threads(threads, [&] { map = load_rbsp(*vfs); });
        ASSERT_TRUE(map) << map.error().to_string();
        const RbspHeader& h = map->header;
        EXPECT_EQ(h.version, 51);
        EXPECT_EQ(h.minor_version, 2);
        EXPECT_EQ(h.map_revision, 99u);
        EXPECT_EQ(h.map_name, "m");
        std::vector<int> present;
        for (const auto& [index, bytes] : h.lumps) present.push_back(index);
        EXPECT_EQ(present, (std::vector<int>{0, 3, 10, 80, 127}));
        EXPECT_EQ(to_bytes(*rbsp_lump(h, 3)), fixture::text("later lump 3"));
        EXPECT_EQ(to_bytes(*rbsp_lump(h, 10)), fixture::text("lump 10"));
        EXPECT_EQ(to_bytes(*rbsp_lump(h, 127)), fixture::text("lump 127"));
        EXPECT_FALSE(rbsp_lump(h, 1));
        std::vector<std::string> ents;
        for (const EntityFile& e : map->entity_files) ents.push_back(e.base_name);
        // Sorted by name, stable: the two m_fx.ent keep their listing order.
        EXPECT_EQ(ents, (std::vector<std::string>{".ent", "m_fx.ent", "m_fx.ent", "m_script.ent"}));
        EXPECT_EQ(map->entity_files[1].bytes, fixture::text("fx"));
        EXPECT_EQ(map->entity_files[2].bytes, fixture::text("fx again"));
        EXPECT_EQ(map->entity_files[3].bytes, fixture::text("script"));

        auto records = lump_records(h, 80, 12);
        ASSERT_TRUE(records);
        EXPECT_EQ(records->size(), 2u);
        EXPECT_EQ(records->get<std::uint32_t>(1, 8), 0x50505050u);
        auto absent = lump_records(h, 1, 12);
        ASSERT_TRUE(absent);
        EXPECT_TRUE(absent->empty());
        EXPECT_EQ(lump_records(h, 127, 3).error().to_string(), "lump 127 is 8 B, not a whole number of 3 B records");
    }
}

TEST(ApexRbspLoad, RecordFieldsAreCopiedOut) {
    // Records one byte into a buffer: every field sits at an odd address.
    Bytes buf = fixture::from_rows(25, {{1, {0, 0, 0x80, 0x3F}}, {17, {0, 0, 0x20, 0xC1}}, {21, {1, 2, 3, 4}}});
    LumpRecords r(std::span<const std::byte>(buf).subspan(1), 12);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r.get<float>(0, 0), 1.0f);
    EXPECT_EQ(r.get<float>(1, 4), -10.0f);
    EXPECT_EQ(r.get<std::uint32_t>(1, 8), 0x04030201u);
    EXPECT_EQ(r.record(1).size(), 12u);
}

TEST(ApexRbspLoad, FailuresOfTheLoad) {
    {
        MapFiles files;
        MapPak a;
        a.add("maps/mm.bsp", fixture::rbsp_header_file(47, 0, 1));
        a.add("maps/m.bsp.0.bsp_lump", fixture::text("x"));
        files.write("a.rpak", a);
        EXPECT_EQ(load_rbsp(*files.vfs()).error().to_string(), "the map's paks carry no m.bsp");
    }
    {
        MapFiles files;
        MapPak a;
        a.add("maps/m.bsp", fixture::rbsp_header_file(46, 1, 1));
        files.write("a.rpak", a);
        EXPECT_EQ(load_rbsp(*files.vfs()).error().to_string(), "rBSP v46.1, this build reads v47 to v52");
    }
    {
        // A header file and no lump files: every lump is absent.
        MapFiles files;
        MapPak a;
        a.add("m.bsp", fixture::rbsp_header_file(52, 0, 1));
        files.write("a.rpak", a);
        auto map = load_rbsp(*files.vfs());
        ASSERT_TRUE(map) << map.error().to_string();
        EXPECT_TRUE(map->header.lumps.empty());
        EXPECT_TRUE(map->entity_files.empty());
    }
    {
        // Two lump files whose streaming files are missing: the first in
        // listing order is reported, whatever the thread count.
        MapFiles files;
        MapPak a;
        a.add("m.bsp", fixture::rbsp_header_file(47, 0, 1));
        a.add("m.bsp.1.bsp_lump", fixture::text("fine"));
        for (const char* name : {"m.bsp.2.bsp_lump", "m.bsp.3.bsp_lump"}) {
            fixture::WrapSpec w = fixture::plain_wrap(name, {});
            w.flags = 0x10;
            w.size = w.stored_size = 16;
            w.starpak_offset = 0;
            a.add(w);
        }
        a.spec.starpak_names = {"gone.starpak"};
        files.write("a.rpak", a);
        for (unsigned threads : {1u, 8u}) {
            platform::Status s;
            platform::pool::with_threads(threads, [&] {
                auto r = load_rbsp(*files.vfs());
                s = r ? platform::Status{} : platform::Status(std::unexpected(r.error()));
            });
            ASSERT_FALSE(s);
            EXPECT_EQ(s.error().chain().at(0), "the map streams data this install does not have");
        }
    }
    {
        // Lump files that each fit the limit but not together.
        MapFiles files;
        MapPak a;
        a.add("m.bsp", fixture::rbsp_header_file(47, 0, 1));
        for (const char* name : {"m.bsp.1.bsp_lump", "m.bsp.2.bsp_lump"}) {
            fixture::WrapSpec w = fixture::plain_wrap(name, fixture::text("tiny"));
            w.flags = 0x1;
            w.size = 40000;
            w.stored_size = 4;
            a.add(w);
        }
        files.write("a.rpak", a);
        EXPECT_EQ(load_rbsp(*files.vfs(50000)).error().to_string(),
                  "the lump files of m.bsp unpack to 80000 B, more than the 50000 B this bake may use");
    }
    {
        // Entity files that fit one by one, but not with each other and the lumps.
        MapFiles files;
        MapPak a;
        a.add("m.bsp", fixture::rbsp_header_file(47, 0, 1));
        a.add("m.bsp.1.bsp_lump", fixture::text("tiny"));
        for (const char* name : {"a.ent", "b.ent", "c.ent"}) {
            fixture::WrapSpec w = fixture::plain_wrap(name, fixture::text("tiny"));
            w.flags = 0x1;
            w.size = 20000;
            w.stored_size = 4;
            a.add(w);
        }
        files.write("a.rpak", a);
        EXPECT_EQ(load_rbsp(*files.vfs(50000)).error().to_string(),
                  "the lump and entity files of m.bsp unpack to 60004 B, more than the 50000 B this bake may use");
    }
}

}  // namespace
}  // namespace zemt::bake::apex
