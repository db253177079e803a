// The Apex file system: asset lookups across the map's paks and the shared
// paks, streaming files (reads, missing files, case-blind names), and the
// wrapped files' listing and reading, with the sizes a pak claims checked
// against the bake's memory before anything is allocated.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <latch>
#include <mutex>
#include <thread>

#include "platform/cpu_time.hpp"
#include "platform/log.hpp"
#include "platform/testing.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"
#include "zemt-bake/tests/apex_support/test_common.hpp"

namespace zemt::bake::apex {
namespace {

using fixture::Bytes;
using namespace testing;

Rpak open_or_die(const std::filesystem::path& p) {
    auto r = open_rpak(p, kLimit);
    if (!r) ADD_FAILURE() << r.error().to_string();
    return std::move(r).value();
}

// A pak of assets with the given GUIDs (type "txtr"), each with a one-byte
// header page of its own marker.
Bytes pak_of(std::vector<std::uint64_t> guids, std::uint8_t marker) {
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page({});
    for (std::uint64_t g : guids) {
        fixture::AssetSpec a;
        a.guid = g;
        a.header = spec.append(page, Bytes{std::byte{marker}});
        a.type = asset_type_code("txtr");
        spec.assets.push_back(a);
    }
    return fixture::rpak_file(spec);
}

std::vector<Rpak> paks(std::initializer_list<std::filesystem::path> paths) {
    std::vector<Rpak> out;
    for (const auto& p : paths) out.push_back(open_or_die(p));
    return out;
}

// Captures the warnings of one log target while alive.
class LogCapture {
public:
    explicit LogCapture(std::string target) : target_(std::move(target)) {
        platform::log::set_sink([this](platform::log::Level level, std::string_view target, std::string_view text) {
            if (level != platform::log::Level::Warn || target != target_) return;
            std::lock_guard lock(mu_);
            lines_.emplace_back(text);
        });
    }
    ~LogCapture() { platform::log::set_sink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }

private:
    std::string target_;
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// ---- Lookups ----------------------------------------------------------------

TEST(ApexVfsAssets, MapPaksWinAndSharedPaksOpenOnlyOnAMiss) {
    platform::testutil::TempDir dir;
    fixture::write_file(dir / "map.rpak", pak_of({5, 10, 20, 30}, 1));
    fixture::write_file(dir / "map2.rpak", pak_of({30, 7, 3}, 2));  // unsorted: found by the scan
    fixture::write_file(dir / "common.rpak", pak_of({10, 40}, 3));
    fixture::write_file(dir / "common_mp.rpak", pak_of({40, 50}, 4));
    ApexVfs vfs(dir.path(), "m", paks({dir / "map.rpak", dir / "map2.rpak"}), kLimit);

    auto marker = [&](std::uint64_t guid) -> int {
        auto f = find_asset(vfs, guid);
        if (!f) return -1;
        auto b = rpak_read_at(*f->pak, f->asset->header, 1);
        return b ? int(b->bytes()[0]) : -2;
    };
    EXPECT_EQ(marker(10), 1);
    EXPECT_EQ(marker(30), 1);
    EXPECT_EQ(marker(3), 2);
    EXPECT_EQ(marker(7), 2);
    EXPECT_FALSE(vfs.common.filled(0));
    EXPECT_FALSE(vfs.common.filled(1));
    EXPECT_EQ(marker(40), 3);
    EXPECT_TRUE(vfs.common.filled(0));
    EXPECT_FALSE(vfs.common.filled(1));
    EXPECT_EQ(marker(50), 4);
    EXPECT_EQ(marker(99), -1);
}

TEST(ApexVfsAssets, AMissingSharedPakWarnsOnceForManyMisses) {
    platform::testutil::TempDir dir;
    fixture::write_file(dir / "map.rpak", pak_of({1}, 1));
    fixture::write_file(dir / "common.rpak", pak_of({2}, 2));
    ApexVfs vfs(dir.path(), "m", paks({dir / "map.rpak"}), kLimit);
    LogCapture log("zemt_bake::apex::vfs");
    std::atomic<int> found{0};
    std::latch start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 125; ++i)
                if (find_asset(vfs, 1000 + std::uint64_t(t) * 125 + std::uint64_t(i))) ++found;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string path = (dir / "common_mp.rpak").string();
    EXPECT_EQ(lines[0], "common_mp.rpak: read " + path + ": open " + path + ": No such file or directory");
    EXPECT_TRUE(find_asset(vfs, 2));  // common.rpak still serves
    EXPECT_EQ(log.lines().size(), 1u);

    // A shared pak that is not a pak at all: the same warning, with the reader's message.
    platform::testutil::TempDir other;
    fixture::write_file(other / "common.rpak", fixture::text("short"));
    fixture::write_file(other / "map.rpak", pak_of({1}, 1));
    ApexVfs second(other.path(), "m", paks({other / "map.rpak"}), kLimit);
    LogCapture log2("zemt_bake::apex::vfs");
    EXPECT_FALSE(find_asset(second, 9));
    ASSERT_GE(log2.lines().size(), 1u);
    EXPECT_EQ(log2.lines()[0], "common.rpak: read " + (other / "common.rpak").string() + ": not an rpak: 5 bytes");
}

// A pak of assets with the given GUIDs (type "txtr"), each with a one-byte
// header page holding its place in the table.
Bytes pak_of_places(const std::vector<std::uint64_t>& guids) {
    fixture::PakSpec spec;
    const std::uint32_t page = spec.add_page({});
    for (std::size_t i = 0; i < guids.size(); ++i) {
        fixture::AssetSpec a;
        a.guid = guids[i];
        a.header = spec.append(page, Bytes{std::byte(i)});
        a.type = asset_type_code("txtr");
        spec.assets.push_back(a);
    }
    return fixture::rpak_file(spec);
}

TEST(ApexVfsAssets, AnUnsortedTableAnswersAsItsSearchThenItsScan) {
    // A binary search of the table first, which in an unsorted table may land
    // on a later asset of the GUID; when it misses, the first asset of the
    // GUID in table order.
    struct Case {
        std::vector<std::uint64_t> guids;
        std::uint64_t guid;
        int place;  // -1: none
    };
    const Case cases[] = {
        {{30, 7, 3, 7, 30}, 7, 3},   // the search lands on the second 7
        {{30, 7, 3, 7, 30}, 30, 4},  // and on the second 30
        {{30, 7, 3, 7, 30}, 3, 2},   // the search misses 3: the scan finds it
        {{30, 7, 3, 7, 30}, 5, -1},
        {{30, 7, 3, 7, 30}, 99, -1},
        {{50, 9, 9, 1}, 9, 1},       // the search misses: the first of the two
        {{50, 9, 9, 1}, 1, 3},
        {{50, 9, 9, 1}, 50, 0},
        {{1, 9, 9, 50}, 9, 1},       // sorted: the first of the two
        {{1, 9, 9, 50}, 8, -1},
    };
    for (const Case& c : cases) {
        platform::testutil::TempDir dir;
        fixture::write_file(dir / "map.rpak", pak_of_places(c.guids));
        ApexVfs vfs(dir.path(), "m", paks({dir / "map.rpak"}), kLimit);
        const auto f = find_asset(vfs, c.guid);
        int place = -1;
        if (f) {
            auto b = rpak_read_at(*f->pak, f->asset->header, 1);
            ASSERT_TRUE(b);
            place = int(b->bytes()[0]);
        }
        EXPECT_EQ(place, c.place) << "GUID " << c.guid << " in a table of " << c.guids.size();
    }
}

TEST(ApexVfsAssets, MissesInLargeTablesCostASearchEach) {
    // Two paks of 125,000 assets each, one sorted and one in falling GUID
    // order, asked for 250,000 GUIDs neither holds and for some they hold: a
    // scan of the tables for every miss costs the product of their sizes.
    constexpr std::uint64_t kAssets = 125000;
    std::vector<std::uint64_t> rising(kAssets), falling(kAssets);
    for (std::uint64_t i = 0; i < kAssets; ++i) {
        rising[i] = 2 * i + 2;                    // 2, 4, ..., 250000
        falling[i] = 2 * (2 * kAssets - i);       // 500000, ..., 250002
    }
    platform::testutil::TempDir dir;
    fixture::write_file(dir / "map.rpak", pak_of_places(rising));
    fixture::write_file(dir / "map2.rpak", pak_of_places(falling));
    fixture::write_file(dir / "common.rpak", pak_of_places({}));
    fixture::write_file(dir / "common_mp.rpak", pak_of_places({}));
    ApexVfs vfs(dir.path(), "m", paks({dir / "map.rpak", dir / "map2.rpak"}), kLimit);
    std::uint64_t found = 0, missed = 0, looked = 0;
    const double cpu0 = platform::process_cpu_seconds().value();  // every thread's, whatever the machine's load
    for (std::uint64_t g = 1; g <= 4 * kAssets + 1; g += 2) (find_asset(vfs, g, &looked) ? found : missed) += 1;
    for (std::uint64_t g : {std::uint64_t{2}, std::uint64_t{250000}, std::uint64_t{250002}, std::uint64_t{377778},
                            std::uint64_t{500000}})
        if (const auto f = find_asset(vfs, g, &looked)) {
            ++found;
            EXPECT_EQ(f->pak, &vfs.rpaks[g <= 250000 ? 0 : 1]) << g;
            EXPECT_EQ(f->asset->guid, g);
        }
    // A search each: a fraction of a second (a scan of the falling table for
    // every miss took 22 s of processor time).
    EXPECT_LT(platform::process_cpu_seconds().value() - cpu0, 5.0);
    EXPECT_EQ(missed, 2 * kAssets + 1);
    EXPECT_EQ(found, 5u);
    // One binary search a look-up at least, three at most (the sorted table,
    // the falling table and its GUID order; the shared paks are empty),
    // where a scan compares every entry of the falling table for each miss.
    EXPECT_GE(looked, missed + found);
    EXPECT_LE(looked, (missed + found) * 3 * std::bit_width(kAssets));
}

// ---- Streaming files ----------------------------------------------------------

TEST(ApexVfsStarpak, ReadsAndTheirBounds) {
    platform::testutil::TempDir dir;
    const Bytes data = fixture::pattern(0x5000, 8);
    fixture::write_file(dir / "a.starpak", data);
    StarpakSet set(dir.path());
    const std::string path = (dir / "a.starpak").string();

    auto r = read_starpak(set, "a.starpak", 0x1234, 100);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, Bytes(data.begin() + 0x1234, data.begin() + 0x1234 + 100));
    auto empty = read_starpak(set, "a.starpak", 0x5000, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto last = read_starpak(set, "a.starpak", 0x4FFF, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(read_starpak(set, "a.starpak", 0x4FFF, 2).error().to_string(),
              path + " holds 20480 B, a streamed read wants 20481");
    EXPECT_EQ(read_starpak(set, "a.starpak", INT64_MAX, UINT64_MAX).error().to_string(),
              fmt::format("a streamed read of {} B at {} overflows", UINT64_MAX, INT64_MAX));
    // A negative offset fails before any file is opened.
    EXPECT_EQ(read_starpak(set, "nowhere.starpak", -1, 4).error().to_string(),
              "a streamed asset has no offset in nowhere.starpak");
    EXPECT_EQ(set.lookup("nowhere.starpak"), nullptr);
    // A 4 GiB read of a small file fails on its size, before any buffer.
    EXPECT_EQ(read_starpak(set, "a.starpak", 0, 1ull << 32).error().to_string(),
              path + " holds 20480 B, a streamed read wants 4294967296");
}

TEST(ApexVfsStarpak, AMissingFileIsTriedAgainAndNamesAreCaseBlind) {
    platform::testutil::TempDir dir;
    StarpakSet set(dir.path());
    const std::string path = (dir / "late.starpak").string();
    auto missing = read_starpak(set, "late.starpak", 0, 4);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "the map streams data this install does not have: open " + path + ": No such file or directory");
    EXPECT_EQ(missing.error().chain().at(1), "open " + path);
    fixture::write_file(dir / "late.starpak", fixture::text("data"));
    auto later = read_starpak(set, "late.starpak", 0, 4);
    ASSERT_TRUE(later) << later.error().to_string();
    EXPECT_EQ(*later, fixture::text("data"));

    // The folder is listed once: a file that appears under another case after
    // the listing is not seen, the exact name always is.
    fixture::write_file(dir / "MP_X.STARPAK", fixture::text("upper"));
    platform::testutil::TempDir fresh;
    fixture::write_file(fresh / "MP_X.STARPAK", fixture::text("upper"));
    fixture::write_file(fresh / "Both.starpak", fixture::text("mixed"));
    fixture::write_file(fresh / "both.starpak", fixture::text("exact"));
    StarpakSet blind(fresh.path());
    auto folded = read_starpak(blind, "mp_x.starpak", 0, 5);
    ASSERT_TRUE(folded) << folded.error().to_string();
    EXPECT_EQ(*folded, fixture::text("upper"));
    auto exact = read_starpak(blind, "both.starpak", 0, 5);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, fixture::text("exact"));
    auto first = read_starpak(blind, "BOTH.starpak", 0, 5);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, fixture::text("mixed"));  // of two folded matches, the first in byte order
}

TEST(ApexVfsStarpak, StreamedOffsetsPickAFileAndAPosition) {
    platform::testutil::TempDir dir;
    fixture::PakSpec spec;
    spec.starpak_names = {"paks\\Win64\\one.starpak", "two.starpak", "three.starpak"};
    spec.optional_starpak_names = {"opt.starpak"};
    fixture::write_file(dir / "p.rpak", fixture::rpak_file(spec));
    const Bytes third = fixture::pattern(0x4000, 3);
    fixture::write_file(dir / "three.starpak", third);
    ApexVfs vfs(dir.path(), "m", paks({dir / "p.rpak"}), kLimit);
    const Rpak& pak = vfs.rpaks[0];
    auto r = read_streamed(vfs, pak, 0x3002, 16);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, Bytes(third.begin() + 0x3000, third.begin() + 0x3010));
    EXPECT_EQ(read_streamed(vfs, pak, -5, 4).error().to_string(), "an asset with no streamed data was asked for 4 B of it");
    EXPECT_EQ(read_streamed(vfs, pak, 0x3003, 4).error().to_string(), "p.rpak names streaming file 3 of 3");
}

// ---- Wrapped files -------------------------------------------------------------

struct WrapPak {
    fixture::PakSpec spec;
    std::uint32_t headers = 0;
    std::uint32_t data = 0;
    WrapPak() {
        headers = spec.add_page({});
        data = spec.add_page({});
    }
    void add(const fixture::WrapSpec& w) { fixture::add_wrap(spec, headers, data, w, asset_guid(w.name)); }
};

TEST(ApexVfsWraps, ListingNamesAndVersions) {
    platform::testutil::TempDir dir;
    WrapPak p;
    p.add(fixture::plain_wrap("maps/m.bsp", fixture::text("x")));
    auto skip = [](std::string name, std::uint16_t n) {
        fixture::WrapSpec w = fixture::plain_wrap(std::move(name), fixture::text("y"));
        w.name_skip = n;
        return w;
    };
    p.add(skip("maps/m.ent", 5));              // inside the name: dropped
    p.add(skip("abc", 3));                     // at its end: all dropped
    p.add(skip("abc", 4));                     // past its end: kept whole
    p.add(skip("\xC3\xA9t\xC3\xA9", 1));       // inside a character: kept whole
    p.add(skip("\xC3\xA9t\xC3\xA9", 2));       // at a character boundary
    fixture::WrapSpec unnamed = fixture::plain_wrap("", fixture::text("z"));
    unnamed.null_name = true;
    p.add(unnamed);
    fixture::AssetSpec other;  // not a wrap: passed over
    other.type = asset_type_code("txtr");
    other.version = 3;
    p.spec.assets.push_back(other);
    fixture::write_file(dir / "a.rpak", fixture::rpak_file(p.spec));
    WrapPak q;
    fixture::WrapSpec streamed = fixture::plain_wrap("second", {});
    streamed.flags = 0x10;
    streamed.starpak_offset = 0x2000;
    streamed.optional_starpak_offset = 0x5000;
    q.add(streamed);
    fixture::write_file(dir / "b.rpak", fixture::rpak_file(q.spec));

    ApexVfs vfs(dir.path(), "m", paks({dir / "a.rpak", dir / "b.rpak"}), kLimit);
    auto list = list_wrap_assets(vfs);
    ASSERT_TRUE(list) << list.error().to_string();
    std::vector<std::string> names;
    for (const WrapAsset& w : *list) names.push_back(w.name);
    EXPECT_EQ(names, (std::vector<std::string>{"maps/m.bsp", "m.ent", "", "abc", "\xC3\xA9t\xC3\xA9", "t\xC3\xA9", "",
                                               "second"}));
    const WrapAsset& s = list->back();
    EXPECT_EQ(s.pak_index, 1u);
    EXPECT_EQ(s.flags, 0x10);
    EXPECT_EQ(s.starpak_offset, 0x2000);
    EXPECT_EQ(s.optional_starpak_offset, 0x5000);
    EXPECT_EQ(list->front().data, (PagePointer{1, 0}));
    EXPECT_EQ(list->front().size, 1u);

    WrapPak bad;
    fixture::WrapSpec v6 = fixture::plain_wrap("old", fixture::text("o"));
    v6.version = 6;
    bad.add(v6);
    fixture::write_file(dir / "c.rpak", fixture::rpak_file(bad.spec));
    ApexVfs old(dir.path(), "m", paks({dir / "a.rpak", dir / "c.rpak"}), kLimit);
    EXPECT_EQ(list_wrap_assets(old).error().to_string(), "wrap asset v6, this build reads v7");
}

TEST(ApexVfsWraps, ReadingInThePakAndStreamed) {
    platform::testutil::TempDir dir;
    const Bytes content = fixture::text_like(100, 4);
    WrapPak p;
    // flags 0x5, size = stored size 100: 100 bytes two bytes after the pointer.
    Bytes prefixed = fixture::text("##");
    prefixed.insert(prefixed.end(), content.begin(), content.end());
    fixture::WrapSpec w1 = fixture::plain_wrap("prefixed", prefixed);
    w1.flags = 0x5;
    w1.size = w1.stored_size = 100;
    p.add(w1);
    // flags 0x5 with a smaller stored size: the stored bytes are an Oodle stream.
    const Bytes big = fixture::text_like(0x50000, 6);
    const Bytes packed = fixture::kraken_spans(big, 0x40000);
    fixture::WrapSpec w2 = fixture::plain_wrap("packed", packed);
    w2.flags = 0x5;
    w2.size = std::uint32_t(big.size());
    w2.stored_size = std::uint32_t(packed.size());
    p.add(w2);
    // Streamed: the first streaming file at the whole offset, after stored - size bytes.
    fixture::WrapSpec w3 = fixture::plain_wrap("streamed", {});
    w3.flags = 0x10;
    w3.size = 8;
    w3.stored_size = 12;
    w3.starpak_offset = 0x1001;
    p.add(w3);
    fixture::WrapSpec w4 = w3;  // no first offset: the optional list
    w4.name = "optional";
    w4.starpak_offset = -1;
    w4.optional_starpak_offset = 0x10;
    p.add(w4);
    fixture::WrapSpec w5 = w4;
    w5.name = "nowhere";
    w5.optional_starpak_offset = -1;
    p.add(w5);
    fixture::WrapSpec w6 = fixture::plain_wrap("huge", fixture::text("tiny"));
    w6.size = 0xFFFFFFFF;
    w6.stored_size = 4;
    w6.flags = 0x1;
    p.add(w6);
    fixture::WrapSpec w7 = fixture::plain_wrap("garbage", fixture::text("not a stream"));
    w7.size = 500;
    w7.stored_size = 12;
    w7.flags = 0x1;
    p.add(w7);
    p.spec.starpak_names = {"s1.starpak", "s2.starpak"};
    p.spec.optional_starpak_names = {"o.starpak"};
    fixture::write_file(dir / "w.rpak", fixture::rpak_file(p.spec, {fixture::BodyForm::Kraken}));
    const Bytes s1 = fixture::pattern(0x2000, 1);
    const Bytes o = fixture::pattern(0x100, 2);
    fixture::write_file(dir / "s1.starpak", s1);
    fixture::write_file(dir / "o.starpak", o);

    ApexVfs vfs(dir.path(), "m", paks({dir / "w.rpak"}), kLimit);
    auto list = list_wrap_assets(vfs);
    ASSERT_TRUE(list) << list.error().to_string();
    ASSERT_EQ(list->size(), 7u);
    auto read = [&](std::size_t i) { return read_wrap_asset(vfs, (*list)[i]); };
    auto r1 = read(0);
    ASSERT_TRUE(r1) << r1.error().to_string();
    EXPECT_EQ(*r1, content);
    auto r2 = read(1);
    ASSERT_TRUE(r2) << r2.error().to_string();
    EXPECT_EQ(*r2, big);
    auto r3 = read(2);
    ASSERT_TRUE(r3) << r3.error().to_string();
    EXPECT_EQ(*r3, Bytes(s1.begin() + 0x1005, s1.begin() + 0x1005 + 8));
    auto r4 = read(3);
    ASSERT_TRUE(r4) << r4.error().to_string();
    EXPECT_EQ(*r4, Bytes(o.begin() + 0x14, o.begin() + 0x14 + 8));
    EXPECT_EQ(read(4).error().to_string(), "nowhere is streamed and names no streaming file");
    EXPECT_EQ(read(5).error().to_string(),
              fmt::format("huge unpacks to 4294967295 B, more than the {} B this bake may use", kLimit));
    auto r7 = read(6);
    ASSERT_FALSE(r7);
    EXPECT_EQ(r7.error().chain().at(0), "decompress garbage");

    WrapAsset lost = (*list)[0];
    lost.pak_index = 5;
    EXPECT_EQ(read_wrap_asset(vfs, lost).error().to_string(), "prefixed: no pak 5");
    WrapAsset off = (*list)[0];
    off.data.page = 9;
    EXPECT_EQ(read_wrap_asset(vfs, off).error().to_string(), "prefixed at page 9 + 2: page pointer names page 9 of 2");
    WrapAsset end = (*list)[0];
    end.data.offset = 0xFFFFFFFE;
    EXPECT_EQ(read_wrap_asset(vfs, end).error().to_string(),
              fmt::format("prefixed at page 1 + 2: page pointer reaches 4294967296 into a {} B page",
                          vfs.rpaks[0].pages[1].size));
}

}  // namespace
}  // namespace zemt::bake::apex
