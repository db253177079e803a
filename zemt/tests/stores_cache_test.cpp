// Caches: layout, index halves taking turns, indexes behind the payloads,
// reloads, compaction, and other processes writing or dying meanwhile.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "zemt/embed.hpp"
#include "zemt/tests/stores_util.hpp"
#include "zemt/vusk/cache.hpp"

using namespace stores_test;

namespace {

TestBlob child_blob(std::uint64_t seed, std::size_t i) { return make_blob(noise(40 + i % 50, seed * 100000 + i)); }

// Adds blobs [from, from + count) of a seed under an open write.
void add_blobs(CacheWrite& w, std::uint64_t seed, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        TestBlob b = child_blob(seed, i);
        auto r = w.add_blob(b.key, b.stored, b.bytes.size(), kBlobKindImage, BlobMeta{});
        ASSERT_TRUE(r) << error_text(r);
    }
}

// ---------------------------------------------------------------------------
// The cache child: this test binary started again with ZEMT_CACHE_CHILD set.
// "add": rounds of begin_write, add, close. "stop": adds one batch and commits;
// at the index-write step ZEMT_CACHE_CHILD_STOP it writes one byte to its
// standard output and waits for its standard input (or the parent's SIGKILL).

int g_stop = 0;

void child_stop(zemt::vusk::detail::CacheStep step) {
    if (static_cast<int>(step) != g_stop) return;
    char c = 's';
    if (::write(1, &c, 1) != 1) ::_exit(3);
    if (::read(0, &c, 1) < 0) ::_exit(4);
}

int cache_child(const std::string& mode) {
    const char* path = std::getenv("ZEMT_CACHE_CHILD_PATH");
    const std::uint64_t seed = std::strtoull(std::getenv("ZEMT_CACHE_CHILD_SEED"), nullptr, 10);
    const std::size_t rounds = std::strtoull(std::getenv("ZEMT_CACHE_CHILD_ROUNDS"), nullptr, 10);
    const std::size_t per_round = std::strtoull(std::getenv("ZEMT_CACHE_CHILD_COUNT"), nullptr, 10);
    g_stop = std::atoi(std::getenv("ZEMT_CACHE_CHILD_STOP"));
    auto cache = BlobCache::open(path);
    if (!cache) {
        std::fprintf(stderr, "%s\n", cache.error().to_string().c_str());
        return 1;
    }
    if (mode == "stop") zemt::vusk::detail::set_cache_stop_hook(child_stop);
    for (std::size_t r = 0; r < rounds; ++r) {
        auto w = (*cache)->begin_write();
        if (!w) {
            std::fprintf(stderr, "%s\n", w.error().to_string().c_str());
            return 1;
        }
        for (std::size_t i = r * per_round; i < (r + 1) * per_round; ++i) {
            TestBlob b = child_blob(seed, i);
            auto added = w->add_blob(b.key, b.stored, b.bytes.size(), kBlobKindImage, BlobMeta{});
            if (!added || !*added) return 1;
        }
        if (auto st = w->commit(); !st) {
            std::fprintf(stderr, "%s\n", st.error().to_string().c_str());
            return 1;
        }
        w->close();
    }
    return 0;
}

struct CacheChildEntry {
    CacheChildEntry() {
        if (const char* mode = std::getenv("ZEMT_CACHE_CHILD")) ::_exit(cache_child(mode));
    }
} cache_child_entry;

platform::Child start_child(const std::string& mode, const std::filesystem::path& cache, std::uint64_t seed,
                            std::size_t rounds, std::size_t count, int stop = 0) {
    auto exe = platform::current_executable();
    EXPECT_TRUE(exe);
    platform::SpawnOptions opt;
    opt.env = {{"ZEMT_CACHE_CHILD", mode},
               {"ZEMT_CACHE_CHILD_PATH", cache.string()},
               {"ZEMT_CACHE_CHILD_SEED", std::to_string(seed)},
               {"ZEMT_CACHE_CHILD_ROUNDS", std::to_string(rounds)},
               {"ZEMT_CACHE_CHILD_COUNT", std::to_string(count)},
               {"ZEMT_CACHE_CHILD_STOP", std::to_string(stop)}};
    opt.pipe_stdin = true;
    opt.pipe_stdout = true;
    auto child = platform::spawn(*exe, opt);
    EXPECT_TRUE(child) << error_text(child);
    return std::move(*child);
}

std::size_t files_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(CacheFile, NewCacheLayout) {
    platform::testutil::TempDir dir;
    const auto path = dir / "sub" / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache) << error_text(cache);
    EXPECT_EQ(std::filesystem::file_size(path), 2'101'248u);
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "cache.vusk.lock"));
    EXPECT_EQ(files_in(dir / "sub"), 2u);
    const Bytes file = read_bytes(path);
    EXPECT_TRUE(std::all_of(file.begin() + 64, file.end(), [](std::byte b) { return b == std::byte{0}; }));
    const StoreHeader h = (*cache)->header();
    EXPECT_EQ(h.flags, kCacheFlag);
    EXPECT_EQ(h.index_offset, 64u);
    EXPECT_EQ(h.payload_floor, 2'101'248u);
    EXPECT_NE(h.instance_id, 0u);
    EXPECT_EQ(h.blob_count, 0u);
    // A cache is a store any reader opens.
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_TRUE((*store)->header().is_cache());

    ASSERT_TRUE(create_cache_file(dir / "small.vusk", 0));
    EXPECT_EQ(std::filesystem::file_size(dir / "small.vusk"), 4096u);
    EXPECT_EQ(error_text(create_cache_file(dir / "huge.vusk", 1'048'577)),
              "1048577 blobs where a cache holds at most 1048576");
    EXPECT_NE(new_cache_instance_id(path), new_cache_instance_id(path));

    // A sealed store is not a cache.
    write_store(dir / "sealed.vusk", make_blobs(1, 10, 1));
    const std::string sealed = (dir / "sealed.vusk").string();
    EXPECT_EQ(error_text(open_cache_file(dir / "sealed.vusk")), sealed + " is a sealed blob file, not a cache");
    EXPECT_EQ(error_text(BlobCache::open(dir / "sealed.vusk")), sealed + " is a sealed blob file, not a cache");
    // Its refusal leaves nothing beside it: no lock file.
    EXPECT_FALSE(std::filesystem::exists(dir / "sealed.vusk.lock"));
    // A malformed one is refused with the store's messages.
    write_bytes(dir / "bad.vusk", Bytes(100));
    EXPECT_EQ(error_text(BlobCache::open(dir / "bad.vusk")), (dir / "bad.vusk").string() + ": not a .vusk: bad magic");
}

TEST(CacheIndex, HalvesTakeTurns) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache);
    BlobCache& c = **cache;
    const std::uint64_t instance = c.header().instance_id;
    {
        auto w = c.begin_write();
        ASSERT_TRUE(w) << error_text(w);
        add_blobs(*w, 1, 0, 1);
        EXPECT_EQ(c.pending_count(), 1u);
        ASSERT_TRUE(w->commit());
        EXPECT_EQ(c.pending_count(), 0u);
        EXPECT_EQ(c.header().index_offset, 1'050'656u);
        add_blobs(*w, 1, 1, 1);
        ASSERT_TRUE(w->commit());
        EXPECT_EQ(c.header().index_offset, 64u);
        // Nothing pending: nothing written.
        const Bytes before = read_bytes(path);
        ASSERT_TRUE(w->commit());
        EXPECT_EQ(read_bytes(path), before);
        // A blob already there is not added again.
        TestBlob again = child_blob(1, 0);
        auto added = w->add_blob(again.key, again.stored, again.bytes.size(), kBlobKindImage, BlobMeta{});
        ASSERT_TRUE(added);
        EXPECT_FALSE(*added);
        add_blobs(*w, 1, 2, 1);
    }  // closing commits the third blob
    EXPECT_EQ(c.header().index_offset, 1'050'656u);
    EXPECT_EQ(c.header().instance_id, instance);
    EXPECT_EQ(c.entries().size(), 3u);
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    for (std::size_t i = 0; i < 3; ++i) {
        TestBlob b = child_blob(1, i);
        auto back = (*store)->read_blob(b.key);
        ASSERT_TRUE(back && *back) << error_text(back);
        EXPECT_EQ(**back, b.bytes);
        EXPECT_GT((*store)->entries()[*(*store)->find(b.key)].arrival, 0u);
    }
    EXPECT_TRUE(verify_store_blobs(**store));
    EXPECT_TRUE(std::filesystem::exists(dir / "cache.vusk.lock"));
}

TEST(CacheIndex, LargeIndexGoesBehindThePayloads) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache);
    BlobCache& c = **cache;
    auto w = c.begin_write();
    ASSERT_TRUE(w);
    add_blobs(*w, 2, 0, 16'400);
    const std::uint64_t end = std::filesystem::file_size(path);
    ASSERT_TRUE(w->commit());
    EXPECT_EQ(c.header().index_offset, end);
    EXPECT_EQ(std::filesystem::file_size(path), end + 1'050'624u);
    auto stats = c.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->blobs, 16'400u);
    EXPECT_EQ(stats->file_bytes, end + 1'050'624u);
    EXPECT_EQ(stats->unreferenced_bytes, 0u);
    EXPECT_EQ(stats->stored_bytes, end - 2'101'248u);
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ((*store)->entries().size(), 16'400u);

    // Letting most blobs go: the next index fits a half and goes to half A;
    // what was let go, and the old index, count as unreferenced.
    std::vector<StoreEntry> kept = c.entries();
    kept.resize(100);
    std::uint64_t kept_stored = 0;
    for (auto& e : kept) kept_stored += e.stored;
    {
        auto state = c.lock_write();
        ASSERT_TRUE(w->write_index(state, kept));
    }
    EXPECT_EQ(c.header().index_offset, 64u);
    stats = c.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->blobs, 100u);
    EXPECT_EQ(stats->unreferenced_bytes, stats->file_bytes - 2'101'248u - kept_stored);
    w->close();
    auto reopened = open_store_file(path);
    ASSERT_TRUE(reopened) << error_text(reopened);
    EXPECT_EQ((*reopened)->entries().size(), 100u);
}

TEST(CacheIndex, RefusedIndexesLeaveFileAndStateAsTheyWere) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache);
    BlobCache& c = **cache;
    auto w = c.begin_write();
    ASSERT_TRUE(w);
    add_blobs(*w, 3, 0, 5);
    ASSERT_TRUE(w->commit());
    const Bytes before = read_bytes(path);
    const StoreHeader header = c.header();

    std::vector<StoreEntry> many(1'048'577);
    {
        auto state = c.lock_write();
        EXPECT_EQ(error_text(w->write_index(state, std::move(many))), "1048577 blobs where a cache holds at most 1048576");
    }
    // Entries the reader would refuse: a payload past the end of the file, two that overlap.
    std::vector<StoreEntry> past = c.entries();
    past[2].offset = std::filesystem::file_size(path);
    std::vector<StoreEntry> overlap = c.entries();
    overlap[1].offset = overlap[0].offset;
    std::vector<StoreEntry> unsorted = c.entries();
    std::swap(unsorted[0], unsorted[1]);
    {
        auto state = c.lock_write();
        EXPECT_EQ(error_text(w->write_index(state, past)),
                  fmt::format("a reader would refuse this index: `.vusk` blob {} runs outside the file", past[2].key));
        auto st = w->write_index(state, overlap);
        ASSERT_FALSE(st);
        EXPECT_NE(st.error().message().find("overlaps blob"), std::string::npos) << st.error().to_string();
        EXPECT_EQ(error_text(w->write_index(state, unsorted)), "blob entries are not sorted by key");
    }
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(c.header(), header);
    EXPECT_EQ(c.entries().size(), 5u);
}

TEST(CacheCompaction, RebuildsTheCreatedShape) {
    EXPECT_EQ(compaction_capacity(0), 16'384u);
    EXPECT_EQ(compaction_capacity(10'000), 20'000u);
    EXPECT_EQ(compaction_capacity(600'000), 1'048'576u);
    EXPECT_EQ(cache_floor(compaction_capacity(600'000)), 134'221'824u);

    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache);
    BlobCache& c = **cache;
    auto empty = compact_cache(c);
    ASSERT_TRUE(empty) << error_text(empty);
    EXPECT_EQ(empty->bytes_after, 2'101'248u);
    EXPECT_EQ(std::filesystem::file_size(path), 2'101'248u);

    {
        auto w = c.begin_write();
        ASSERT_TRUE(w);
        add_blobs(*w, 4, 0, 10'000);
    }
    // Let a few go so there is something to reclaim.
    std::vector<StoreEntry> all = c.entries();
    {
        auto w = c.begin_write();
        ASSERT_TRUE(w);
        std::vector<StoreEntry> kept;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i % 100 != 7) kept.push_back(all[i]);
        auto state = c.lock_write();
        ASSERT_TRUE(w->write_index(state, kept));
    }
    const std::vector<StoreEntry> before = c.entries();
    const std::uint64_t old_instance = c.header().instance_id;
    const std::uint64_t size_before = std::filesystem::file_size(path);
    auto report = compact_cache(c);
    ASSERT_TRUE(report) << error_text(report);
    EXPECT_EQ(report->blobs, 9'900u);
    EXPECT_EQ(report->bytes_before, size_before);
    std::uint64_t stored = 0;
    for (auto& e : before) stored += e.stored;
    const std::uint64_t floor = cache_floor(19'800);
    EXPECT_EQ(report->bytes_after, floor + stored);
    EXPECT_EQ(std::filesystem::file_size(path), floor + stored);

    const StoreHeader h = c.header();
    EXPECT_EQ(h.payload_floor, floor);
    EXPECT_EQ(h.index_offset, 64u);
    EXPECT_NE(h.instance_id, old_instance);
    EXPECT_EQ(h.flags, kCacheFlag);
    const std::vector<StoreEntry> after = c.entries();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].key, before[i].key);
        EXPECT_EQ(after[i].stored, before[i].stored);
        EXPECT_EQ(after[i].unpacked, before[i].unpacked);
        EXPECT_EQ(after[i].arrival, before[i].arrival);
    }
    // Payloads keep the order of their old offsets.
    for (std::size_t i = 0; i < after.size(); ++i)
        for (std::size_t j : {i + 1, i + 37}) {
            if (j < after.size()) {
                EXPECT_EQ(before[i].offset < before[j].offset, after[i].offset < after[j].offset);
            }
        }
    auto stats = c.stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->unreferenced_bytes, 0u);
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_TRUE(verify_store_blobs(**store));
    EXPECT_EQ(files_in(dir.path()), 2u);  // the cache and its lock file

    // 10,000 blobs give capacity 20,000.
    {
        auto w = c.begin_write();
        ASSERT_TRUE(w);
        add_blobs(*w, 4, 0, 10'000);
    }
    ASSERT_EQ(c.entries().size(), 10'000u);
    auto again = compact_cache(c);
    ASSERT_TRUE(again) << error_text(again);
    EXPECT_EQ(c.header().payload_floor, 2'564'096u);
}

TEST(CacheReload, BeginWriteSeesOtherWriters) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto a = BlobCache::open(path);
    auto b = BlobCache::open(path);
    ASSERT_TRUE(a && b);
    {
        auto w = (*a)->begin_write();
        ASSERT_TRUE(w);
        add_blobs(*w, 5, 0, 3);
    }
    EXPECT_EQ((*b)->entries().size(), 0u);
    auto rb = (*b)->reload_if_changed();
    ASSERT_TRUE(rb);
    EXPECT_TRUE(*rb);
    EXPECT_EQ((*b)->entries().size(), 3u);
    auto none = (*b)->reload_if_changed();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // B adds behind A's payloads: begin_write has learnt the file's length.
    {
        auto w = (*b)->begin_write();
        ASSERT_TRUE(w);
        add_blobs(*w, 5, 3, 2);
    }
    // A compacts; B's next begin_write meets another instance and reloads whole.
    ASSERT_TRUE(compact_cache(**a));
    const std::uint64_t instance = (*a)->header().instance_id;
    {
        auto w = (*b)->begin_write();
        ASSERT_TRUE(w);
        EXPECT_EQ((*b)->header().instance_id, instance);
        EXPECT_EQ((*b)->entries().size(), 5u);
        add_blobs(*w, 5, 5, 1);
    }
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ((*store)->entries().size(), 6u);
    EXPECT_TRUE(verify_store_blobs(**store));
}

TEST(CacheProcesses, TwoWritersAtOnceBothLand) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    ASSERT_TRUE(BlobCache::open(path));
    constexpr std::size_t rounds = 20, per_round = 15;
    platform::Child one = start_child("add", path, 11, rounds, per_round);
    platform::Child two = start_child("add", path, 22, rounds, per_round);
    auto r1 = one.wait();
    auto r2 = two.wait();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(*r1, 0);
    EXPECT_EQ(*r2, 0);
    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ((*store)->entries().size(), 2 * rounds * per_round);
    for (std::uint64_t seed : {11, 22}) {
        for (std::size_t i = 0; i < rounds * per_round; ++i) {
            TestBlob b = child_blob(seed, i);
            auto back = (*store)->read_blob(b.key);
            ASSERT_TRUE(back && *back) << "seed " << seed << " blob " << i << ": " << error_text(back);
            EXPECT_EQ(**back, b.bytes);
        }
    }
}

// Readers opening the cache while another process commits round after round always get a
// whole index: never a digest mismatch or an index that runs outside the file, and never fewer
// blobs than they saw before.
TEST(CacheProcesses, OpeningWhileAnotherProcessCommits) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    ASSERT_TRUE(BlobCache::open(path));
    constexpr std::size_t rounds = 300, per_round = 1;
    platform::Child writer = start_child("add", path, 33, rounds, per_round);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> opens{0};
    std::mutex mu;
    std::vector<std::string> failures;
    auto reader = [&] {
        std::size_t last = 0;
        while (!done.load()) {
            auto cache = BlobCache::open(path);
            opens.fetch_add(1);
            if (!cache) {
                std::lock_guard g(mu);
                failures.push_back(error_text(cache));
                return;
            }
            const std::size_t n = (*cache)->entries().size();
            if (n < last) {
                std::lock_guard g(mu);
                failures.push_back(fmt::format("{} blobs after {}", n, last));
                return;
            }
            last = n;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back(reader);
    auto code = writer.wait();
    done.store(true);
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(failures.empty()) << failures.size() << " readers failed, the first with: " << failures.front();
    EXPECT_GT(opens.load(), 0u);
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache) << error_text(cache);
    EXPECT_EQ((*cache)->entries().size(), rounds * per_round);
}

TEST(CacheProcesses, KilledInTheMiddleOfACommit) {
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        platform::testutil::TempDir dir;
        const auto path = dir / "cache.vusk";
        {
            auto cache = BlobCache::open(path);
            ASSERT_TRUE(cache);
            auto w = (*cache)->begin_write();
            ASSERT_TRUE(w);
            add_blobs(*w, 7, 0, 10);
        }
        platform::Child child = start_child("stop", path, 8, 1, 10, step);
        std::byte b{};
        auto n = child.read_stdout(std::span(&b, 1));
        ASSERT_TRUE(n && *n == 1) << "the child ended before its stop";
        ASSERT_TRUE(child.kill());
        auto code = child.wait();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, -9);

        auto store = open_store_file(path);
        ASSERT_TRUE(store) << error_text(store);
        for (std::size_t i = 0; i < 10; ++i) {
            TestBlob t = child_blob(7, i);
            auto back = (*store)->read_blob(t.key);
            ASSERT_TRUE(back && *back) << error_text(back);
            EXPECT_EQ(**back, t.bytes);
        }
        // The child's batch is there whole once its header write was made, else not at all.
        std::size_t found = 0;
        for (std::size_t i = 0; i < 10; ++i) found += (*store)->contains(child_blob(8, i).key);
        EXPECT_EQ(found, step == 3 ? 10u : 0u);

        // The dead child's lock is gone and the cache takes new blobs.
        auto cache = BlobCache::open(path);
        ASSERT_TRUE(cache) << error_text(cache);
        {
            auto w = (*cache)->begin_write();
            ASSERT_TRUE(w);
            add_blobs(*w, 9, 0, 3);
        }
        auto after = open_store_file(path);
        ASSERT_TRUE(after) << error_text(after);
        EXPECT_TRUE(verify_store_blobs(**after));
        EXPECT_EQ((*after)->entries().size(), 10u + found + 3u);
    }
}

TEST(CacheCompaction, ShortReadFailsAndKeepsTheCache) {
    platform::testutil::TempDir dir;
    const auto path = dir / "cache.vusk";
    auto cache = BlobCache::open(path);
    ASSERT_TRUE(cache);
    {
        auto w = (*cache)->begin_write();
        ASSERT_TRUE(w);
        add_blobs(*w, 6, 0, 20);
    }
    // Cut the file inside the last payload: copying must not carry a short blob over.
    const std::uint64_t size = std::filesystem::file_size(path);
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(size - 5));
    }
    const Bytes before = read_bytes(path);
    auto report = compact_cache(**cache);
    ASSERT_FALSE(report);
    EXPECT_TRUE(report.error().to_string().starts_with("read " + path.string() + ": unexpected end of file"))
        << report.error().to_string();
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(files_in(dir.path()), 2u);  // no temporary file left
}
