// The store header and index: every test a reader makes, in its order, with its message.

#include <functional>

#include "zemt/digest.hpp"
#include "zemt/tests/stores_util.hpp"

using namespace stores_test;

namespace {

Bytes header_bytes(const StoreHeader& h) {
    auto a = encode_store_header(h);
    Bytes b(a.begin(), a.end());
    if (h.version != 1) {
        put_u32(b.data() + 8, h.version);
        put_u32(b.data() + 36, h.catalog_raw);
        put_u64(b.data() + 40, h.catalog_packed);
    }
    return b;
}

StoreHeader sealed(std::uint32_t n) {
    StoreHeader h;
    h.blob_count = n;
    h.index_offset = 64;
    h.payload_floor = sealed_floor(n);
    return h;
}

StoreHeader cache_header(std::uint64_t floor, std::uint64_t index_offset) {
    StoreHeader h;
    h.flags = kCacheFlag;
    h.payload_floor = floor;
    h.index_offset = index_offset;
    h.instance_id = 7;
    return h;
}

}  // namespace

TEST(StoreHeader, ParseRefusesEachFaultInOrder) {
    struct Case {
        const char* what;
        std::function<Bytes()> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"short", [] { return Bytes(10); }, "not a .vusk: 10 bytes"},
        {"magic", [] { return Bytes(64, std::byte{'x'}); }, "not a .vusk: bad magic"},
        {"magic tail", [] { Bytes b = header_bytes(sealed(0)); b[5] = std::byte{1}; return b; }, "not a .vusk: bad magic"},
        {"count before version",
         [] { StoreHeader h = sealed(0); h.version = 9; h.blob_count = 1048577; return header_bytes(h); },
         "`.vusk` claims 1048577 blobs where a file holds at most 1048576"},
        {"v0 catalog half zero",
         [] { StoreHeader h = sealed(0); h.version = 0; h.catalog_raw = 5; return header_bytes(h); },
         "`.vusk` catalog claims 0 B packed of 5 B"},
        {"v0 catalog too large",
         [] { StoreHeader h = sealed(0); h.version = 0; h.catalog_raw = 67108865; h.catalog_packed = 10; return header_bytes(h); },
         "`.vusk` catalog claims 10 B packed of 67108865 B"},
        {"v0 floor",
         [] { StoreHeader h = sealed(0); h.version = 0; h.payload_floor = 8192; return header_bytes(h); },
         "`.vusk` payload floor 8192 does not follow from its index and catalog"},
        {"v1 floor not a page", [] { StoreHeader h = sealed(0); h.payload_floor = 4100; return header_bytes(h); },
         "`.vusk` payload floor 4100 is not a page boundary it may have"},
        {"v1 floor zero", [] { StoreHeader h = sealed(0); h.payload_floor = 0; return header_bytes(h); },
         "`.vusk` payload floor 0 is not a page boundary it may have"},
        {"v1 floor too high", [] { return header_bytes(cache_header(134221824 + 4096, 64)); },
         "`.vusk` payload floor 134225920 is not a page boundary it may have"},
        {"index over header", [] { return header_bytes(cache_header(4096, 32)); }, "`.vusk` index at 32 overlaps the header"},
        {"index past address space",
         [] { return header_bytes(cache_header(4096, UINT64_MAX - 100)); },
         fmt::format("`.vusk` index at {} for 0 entries runs past the end of the address space", UINT64_MAX - 100)},
        {"cache index across floor", [] { return header_bytes(cache_header(4096, 4000)); },
         "`.vusk` index at 4000 runs across the payload floor"},
        {"sealed index elsewhere", [] { StoreHeader h = sealed(0); h.index_offset = 128; return header_bytes(h); },
         "`.vusk` sealed file keeps its index at 128 and its payloads from 4096, not behind its header"},
        {"sealed floor too high", [] { StoreHeader h = sealed(1); h.payload_floor = 8192; return header_bytes(h); },
         "`.vusk` sealed file keeps its index at 64 and its payloads from 8192, not behind its header"},
        {"version 2", [] { StoreHeader h = sealed(0); h.version = 2; return header_bytes(h); },
         "`.vusk` version 2, this build reads 1 and 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_text(parse_store_header(c.bytes())), c.message);
    }
}

TEST(StoreHeader, AcceptsEdgeLayouts) {
    // A cache index right below the floor, at the floor, and far behind it.
    for (std::uint64_t at : {std::uint64_t{4096 - 1024}, std::uint64_t{4096}, std::uint64_t{1} << 40}) {
        auto h = parse_store_header(header_bytes(cache_header(4096, at)));
        ASSERT_TRUE(h) << error_text(h);
        EXPECT_EQ(h->index_offset, at);
        EXPECT_TRUE(h->is_cache());
    }
    auto h = parse_store_header(header_bytes(cache_header(134221824, 64)));
    EXPECT_TRUE(h) << error_text(h);
    // Version 0 reads its catalog sizes, index offset 64 and flags 0.
    StoreHeader v0 = sealed(3);
    v0.version = 0;
    v0.flags = 1;
    v0.catalog_raw = 900;
    v0.catalog_packed = 300;
    v0.payload_floor = sealed_floor(3, 300);
    auto p = parse_store_header(header_bytes(v0));
    ASSERT_TRUE(p) << error_text(p);
    EXPECT_EQ(p->flags, 0u);
    EXPECT_EQ(p->catalog_packed, 300u);
    EXPECT_EQ(p->index_offset, 64u);
    EXPECT_FALSE(p->is_cache());
}

TEST(StoreHeader, EncodesTheFieldsAtTheirOffsets) {
    StoreHeader h = cache_header(8192, 4160);
    h.content_id = 0x1122334455667788;
    h.index_digest = 0x99aabbccddeeff00;
    h.blob_count = 3;
    auto b = encode_store_header(h);
    EXPECT_EQ(std::memcmp(b.data(), "VUSK\0\0\0\0", 8), 0);
    EXPECT_EQ(get_u32(b.data() + 8), 1u);
    EXPECT_EQ(get_u32(b.data() + 12), 1u);
    EXPECT_EQ(get_u64(b.data() + 16), h.content_id);
    EXPECT_EQ(get_u64(b.data() + 24), h.index_digest);
    EXPECT_EQ(get_u32(b.data() + 32), 3u);
    EXPECT_EQ(get_u32(b.data() + 36), 0u);
    EXPECT_EQ(get_u64(b.data() + 40), 4160u);
    EXPECT_EQ(get_u64(b.data() + 48), 8192u);
    EXPECT_EQ(get_u64(b.data() + 56), 7u);
    auto back = parse_store_header(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, h);
}

TEST(StoreFormat, FloorsAndContentId) {
    EXPECT_EQ(sealed_floor(0), 4096u);
    EXPECT_EQ(sealed_floor(47), 4096u);  // 64 + 1024 + 64 * 47 = 4096
    EXPECT_EQ(sealed_floor(48), 8192u);
    EXPECT_EQ(cache_floor(16384), 2101248u);
    EXPECT_EQ(cache_floor(20000), 2564096u);
    EXPECT_EQ(cache_floor(1048576), 134221824u);

    // The content id depends on keys and unpacked lengths only.
    StoreEntry a = entry(key_of(1), 4096, 10, 100);
    StoreEntry b = entry(key_of(2), 4106, 20, 200);
    std::vector<StoreEntry> e1{a, b};
    StoreEntry a2 = a, b2 = b;
    a2.offset = 9000;
    a2.kind = 3;
    a2.meta = BlobMeta::image(1, 2, 3, 4, 5, 6);
    b2.stored = 99;
    std::vector<StoreEntry> e2{a2, b2};
    EXPECT_EQ(store_content_id(e1), store_content_id(e2));
    b2.unpacked = 201;
    EXPECT_NE(store_content_id(e1), store_content_id(std::vector<StoreEntry>{a2, b2}));
    // BLAKE3 over "VUSK\0\0\0\0", u32 0, u32 n, then key and unpacked of each entry.
    Bytes in(16 + 24);
    put_u64(in.data(), kStoreMagic);
    put_u32(in.data() + 12, 1);
    std::memcpy(in.data() + 16, a.key.bytes.data(), 16);
    put_u64(in.data() + 32, a.unpacked);
    EXPECT_EQ(store_content_id(std::vector<StoreEntry>{a}), blake3_u64(in));
}

TEST(StoreFormat, EncodesIndexWithFanout) {
    auto empty = encode_store_index({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Bytes(1024));
    std::vector<StoreEntry> es{entry(key_of(0x00), 4096, 4), entry(key_of(0x05), 4100, 4), entry(key_of(0x05, 9), 4104, 4),
                               entry(key_of(0xff), 4108, 4)};
    es[1].arrival = 77;
    auto idx = encode_store_index(es);
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->size(), 1024u + 4 * 64);
    EXPECT_EQ(get_u32(idx->data() + 0), 1u);
    EXPECT_EQ(get_u32(idx->data() + 4 * 4), 1u);
    EXPECT_EQ(get_u32(idx->data() + 4 * 5), 3u);
    EXPECT_EQ(get_u32(idx->data() + 4 * 254), 3u);
    EXPECT_EQ(get_u32(idx->data() + 4 * 255), 4u);
    const std::byte* e1 = idx->data() + 1024 + 64;
    EXPECT_EQ(get_u16(e1 + 16), kBlobKindImage);
    EXPECT_EQ(get_u16(e1 + 18), 0u);
    EXPECT_EQ(get_u32(e1 + 20), 77u);
    EXPECT_EQ(get_u64(e1 + 24), 4100u);
    EXPECT_EQ(get_u64(e1 + 32), 4u);
    EXPECT_EQ(get_u64(e1 + 40), 16u);

    std::swap(es[1], es[2]);
    EXPECT_EQ(error_text(encode_store_index(es)), "blob entries are not sorted by key");
    es[1] = es[2];
    EXPECT_EQ(error_text(encode_store_index(es)), "blob entries are not sorted by key");
}

// Each index test of a reader, on a store file built to fail exactly there.
TEST(StoreIndexChecks, EachFaultHasItsMessage) {
    platform::testutil::TempDir dir;
    const BlobKey ka = key_of(0x10, 1), kb = key_of(0x20, 2);
    auto two = [&] {
        HandStore s;
        s.header = sealed(2);
        s.entries = {entry(ka, 4096, 100), entry(kb, 4196, 100)};
        return s;
    };
    struct Case {
        const char* what;
        std::function<HandStore()> store;
        std::string message;
    };
    const Case cases[] = {
        {"index longer than the file",
         [] { HandStore s; s.header = sealed(100); s.header.blob_count = 100; s.length = 5000; return s; },
         "`.vusk` index does not fit in the file"},
        {"floor beyond the file",
         [] { HandStore s; s.header = cache_header(2101248, 64); s.length = 4096; return s; },
         "`.vusk` index does not fit in the file"},
        {"digest", [&] { HandStore s = two(); s.keep_digest = true; s.header.index_digest = 12345; return s; },
         "`.vusk` index does not match its digest"},
        {"fanout falls",
         [&] {
             HandStore s = two();
             std::array<std::uint32_t, 256> f{};
             for (std::size_t b = 0x10; b < 256; ++b) f[b] = 1;
             f[0x30] = 0;
             for (std::size_t b = 0x31; b < 256; ++b) f[b] = 2;
             s.fanout = f;
             return s;
         },
         "`.vusk` fanout falls at byte 48"},
        {"fanout total",
         [&] { HandStore s = two(); s.fanout = std::array<std::uint32_t, 256>{}; return s; },
         "`.vusk` fanout counts 0 blobs of 2"},
        {"same key twice", [&] { HandStore s = two(); s.entries[1].key = ka; return s; },
         "`.vusk` keys are out of order at blob 1"},
        {"keys falling in one bucket",
         [&] { HandStore s = two(); s.entries[0].key = key_of(0x20, 5); s.entries[1].key = key_of(0x20, 3); return s; },
         "`.vusk` keys are out of order at blob 1"},
        {"outside its bucket",
         [&] {
             HandStore s = two();
             s.entries[0].key = key_of(0x00, 1);
             std::array<std::uint32_t, 256> f{};
             for (std::size_t b = 1; b < 256; ++b) f[b] = b < 0x20 ? 1 : 2;
             s.fanout = f;
             return s;
         },
         "`.vusk` blob 0 sits outside its fanout bucket"},
        {"unpacked", [&] { HandStore s = two(); s.entries[1].unpacked = 2147483648; return s; },
         fmt::format("`.vusk` blob {} claims 2147483648 B", kb)},
        {"below the floor", [&] { HandStore s = two(); s.entries[0].offset = 4095; return s; },
         fmt::format("`.vusk` blob {} runs outside the file", ka)},
        {"stored under 4", [&] { HandStore s = two(); s.entries[0].stored = 3; return s; },
         fmt::format("`.vusk` blob {} runs outside the file", ka)},
        {"past the end", [&] { HandStore s = two(); s.length = 4295; return s; },
         fmt::format("`.vusk` blob {} runs outside the file", kb)},
        {"wrapping",
         [&] { HandStore s = two(); s.entries[1].offset = UINT64_MAX - 1; s.entries[1].stored = 8; s.length = 4296; return s; },
         fmt::format("`.vusk` blob {} runs outside the file", kb)},
        {"overlap", [&] { HandStore s = two(); s.entries[1].offset = 4150; return s; },
         fmt::format("`.vusk` blob {} overlaps blob {}", kb, ka)},
        {"overlap by offset order",
         [&] { HandStore s = two(); s.entries[0].offset = 4196; s.entries[1].offset = 4096; s.entries[1].stored = 101; return s; },
         fmt::format("`.vusk` blob {} overlaps blob {}", ka, kb)},
        {"index behind payloads overlaps one",
         [&] {
             HandStore s = two();
             s.header = cache_header(4096, 4100);
             s.length = 4196 + 100 + 1024 + 128;
             return s;
         },
         "`.vusk` index at 4100 overlaps a payload"},
        {"unpacked past the ratio",
         [&] { HandStore s = two(); s.entries[0].unpacked = 2147483647; s.entries[1].unpacked = 2147483647; return s; },
         "`.vusk` claims 4294967294 B unpacked from a 4296 B file"},
        {"unreferenced tail",
         [] { HandStore s; s.header = sealed(0); s.length = 4096 + 1048577; return s; },
         "`.vusk` carries 1048577 B no blob refers to"},
        {"content id", [&] { HandStore s = two(); s.keep_content_id = true; s.header.content_id = 1; return s; },
         "`.vusk` content id does not match its index"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandStore s = c.store();
        const auto path = dir / fmt::format("case{}.vusk", i++);
        write_bytes(path, s.build());
        auto store = open_store_file(path);
        EXPECT_EQ(error_text(store), path.string() + ": " + c.message);
    }
}

TEST(StoreIndexChecks, IndexLengthMustMatchTheHeader) {
    HandStore s;
    s.header = sealed(0);
    Bytes file = s.build();
    Bytes span(file.begin() + 64, file.begin() + 64 + 1000);
    EXPECT_EQ(error_text(verify_store_index(std::span(file).first(64), span, file.size())),
              "`.vusk` index is 1000 B where its header places 1024 B");
}

TEST(StoreIndexChecks, TailLimitsOnlySealedStores) {
    platform::testutil::TempDir dir;
    // One byte inside the allowance opens.
    HandStore ok;
    ok.header = sealed(0);
    ok.length = 4096 + 1048576;
    write_bytes(dir / "ok.vusk", ok.build());
    EXPECT_TRUE(open_store_file(dir / "ok.vusk"));
    // A cache with the refused tail opens.
    HandStore c;
    c.header = cache_header(4096, 64);
    c.length = 4096 + 1048577;
    write_bytes(dir / "cache.vusk", c.build());
    auto store = open_store_file(dir / "cache.vusk");
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_TRUE((*store)->header().is_cache());
}

TEST(StoreIndexChecks, VersionZeroStoresOpenWithTheirCatalog) {
    platform::testutil::TempDir dir;
    const TestBlob blob = make_blob(noise(300, 1));
    HandStore s;
    s.header.version = 0;
    s.header.catalog_raw = 500;
    s.header.catalog_packed = 200;
    s.catalog = noise(200, 2);
    s.header.payload_floor = sealed_floor(1, 200);
    StoreEntry e = entry(blob.key, s.header.payload_floor, blob.stored.size(), blob.bytes.size());
    e.arrival = 99;  // not read from a version 0 entry
    s.entries = {e};
    Bytes file = s.build();
    std::memcpy(file.data() + s.header.payload_floor, blob.stored.data(), blob.stored.size());
    write_bytes(dir / "v0.vusk", file);
    auto store = open_store_file(dir / "v0.vusk");
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ((*store)->header().version, 0u);
    EXPECT_EQ((*store)->entries()[0].arrival, 0u);
    auto back = (*store)->read_blob(blob.key);
    ASSERT_TRUE(back && *back) << error_text(back);
    EXPECT_EQ(**back, blob.bytes);
}

TEST(StoreIndexChecks, VersionZeroSpanPastTheLimitIsRefused) {
    platform::testutil::TempDir dir;
    StoreHeader h;
    h.version = 0;
    h.blob_count = 1048576;
    h.catalog_raw = 67108864;
    h.catalog_packed = 134217728;
    h.payload_floor = sealed_floor(1048576, 134217728);
    auto hb = header_bytes(h);
    ASSERT_TRUE(parse_store_header(hb));
    // A sparse file as long as the floor: the span fits, but is too long to read.
    const auto path = dir / "big.vusk";
    write_bytes(path, hb);
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(h.payload_floor));
    }
    EXPECT_EQ(error_text(open_store_file(path)),
              fmt::format("{}: `.vusk` index of {} B", path.string(), h.payload_floor - 64));
}

// Damaged stores are refused with an error or read with every blob either
// verified or refused; nothing crashes and nothing wrong is handed out.
TEST(StoreIndexChecks, RandomDamageNeverGetsPast) {
    platform::testutil::TempDir dir;
    std::vector<TestBlob> blobs = make_blobs(6, 300, 3);
    blobs.push_back(make_blob(pattern(20000, 1)));
    const auto good = dir / "good.vusk";
    write_store(good, blobs);
    const Bytes original = read_bytes(good);
    std::mt19937_64 rng(1234);
    const auto path = dir / "bad.vusk";
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        Bytes b = original;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header and index, sometimes the payloads.
            const std::size_t limit = (rng() % 4 == 0) ? b.size() : 64 + 1024 + 64 * blobs.size();
            b[rng() % limit] ^= std::byte(1u << (rng() % 8));
        }
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        write_bytes(path, b);
        auto store = open_store_file(path);
        if (!store) continue;
        ++opened;
        for (const auto& t : blobs) {
            auto r = (*store)->read_blob(t.key);
            if (r && *r) {
                EXPECT_EQ(**r, t.bytes);
            }
        }
    }
    EXPECT_GT(opened, 0);
}
