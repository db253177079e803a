// Sealed stores written blob by blob, in memory or as a head, read back
// through the store reader and the blob source interface.

#include <atomic>

#include "platform/pool.hpp"
#include "zemt/embed.hpp"
#include "zemt/tests/stores_util.hpp"

using namespace stores_test;

namespace {

std::vector<TestBlob> mixed_blobs() {
    std::vector<TestBlob> blobs;
    blobs.push_back(make_blob({}));                          // empty blob: a 4-byte payload
    blobs.push_back(make_blob(noise(1, 1)));
    blobs.push_back(make_blob(noise(5000, 2)));              // raw chunk
    blobs.push_back(make_blob(pattern(100000, 3)));          // zstd chunk
    blobs.push_back(make_blob(noise(4 * 1024 * 1024 + 17, 4)));  // two chunks
    return blobs;
}

bool file_exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

std::size_t files_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

}  // namespace

TEST(StoreWriter, StoreReopensAndEveryBlobRoundTrips) {
    platform::testutil::TempDir dir;
    const auto blobs = mixed_blobs();
    const auto path = dir / "sub" / "a.vusk";
    StoreWritten w = write_store(path, blobs);
    EXPECT_EQ(w.path, path);
    EXPECT_EQ(w.blobs, blobs.size());
    std::uint64_t total = 0;
    for (auto& b : blobs) total += b.stored.size();
    EXPECT_EQ(w.bytes, sealed_floor(blobs.size()) + total);
    EXPECT_EQ(std::filesystem::file_size(path), w.bytes);
    EXPECT_EQ(files_in(path.parent_path()), 1u);  // no temporary file left

    auto store = open_store_file(path);
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ((*store)->header().content_id, w.content_id);
    EXPECT_EQ((*store)->header().flags, 0u);
    BlobSourcePtr source = *store;
    EXPECT_EQ(source->name(), path.string());
    for (const auto& b : blobs) {
        SCOPED_TRACE(b.bytes.size());
        auto info = source->blob_info(b.key);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->unpacked, b.bytes.size());
        EXPECT_EQ(info->stored, b.stored.size());
        EXPECT_EQ(info->kind, kBlobKindImage);
        EXPECT_EQ(info->meta, b.plan().meta);
        EXPECT_TRUE(source->contains(b.key));
        auto stored = source->read_stored(b.key);
        ASSERT_TRUE(stored && *stored) << error_text(stored);
        EXPECT_EQ((*stored)->bytes, b.stored);
        auto bytes = source->read_blob(b.key);
        ASSERT_TRUE(bytes && *bytes) << error_text(bytes);
        EXPECT_EQ(**bytes, b.bytes);
    }
    const BlobKey other = key_of(0x42, 0x42);
    EXPECT_FALSE(source->blob_info(other));
    EXPECT_FALSE(source->contains(other));
    auto none = source->read_blob(other);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto none_stored = source->read_stored(other);
    ASSERT_TRUE(none_stored);
    EXPECT_FALSE(*none_stored);
    EXPECT_TRUE(verify_store_blobs(**store));
}

TEST(StoreWriter, FlippedBytesAreCaught) {
    platform::testutil::TempDir dir;
    const auto blobs = mixed_blobs();
    const auto path = dir / "a.vusk";
    write_store(path, blobs);
    auto store = open_store_file(path);
    ASSERT_TRUE(store);
    const TestBlob& raw = blobs[2];
    const StoreEntry& e = (*store)->entries()[*(*store)->find(raw.key)];

    // A payload byte of a raw chunk: the bytes decode but do not match the key.
    const auto flipped = dir / "payload.vusk";
    std::filesystem::copy_file(path, flipped);
    flip_byte(flipped, e.offset + 10);
    auto s2 = open_store_file(flipped);
    ASSERT_TRUE(s2) << error_text(s2);
    auto bad = (*s2)->read_blob(raw.key);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), fmt::format("blob {} does not match its key", raw.key));
    EXPECT_EQ(bad.error().to_string(), fmt::format("{}: blob {} does not match its key", flipped.string(), raw.key));
    auto verified = verify_store_blobs(**s2);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().to_string(), bad.error().to_string());

    // An index byte: the store does not open.
    const auto index_flip = dir / "index.vusk";
    std::filesystem::copy_file(path, index_flip);
    flip_byte(index_flip, 64 + 1024 + 64 + 30);
    EXPECT_EQ(error_text(open_store_file(index_flip)),
              index_flip.string() + ": `.vusk` index does not match its digest");
}

TEST(StoreWriter, EmptyPlanAndRepeatedBlobs) {
    platform::testutil::TempDir dir;
    auto w = StoreWriter::create(dir / "empty.vusk", {});
    ASSERT_TRUE(w);
    auto done = std::move(*w).finish();
    ASSERT_TRUE(done) << error_text(done);
    EXPECT_EQ(done->bytes, 4096u);
    const Bytes file = read_bytes(dir / "empty.vusk");
    ASSERT_EQ(file.size(), 4096u);
    EXPECT_TRUE(std::all_of(file.begin() + 64, file.end(), [](std::byte b) { return b == std::byte{0}; }));
    auto store = open_store_file(dir / "empty.vusk");
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_FALSE((*store)->find(key_of(0)));
    EXPECT_FALSE((*store)->find(key_of(0xff, 0xff)));
    EXPECT_TRUE(verify_store_blobs(**store));

    // The same key twice with one size is stored once; with two sizes the plan fails.
    const TestBlob a = make_blob(noise(100, 9));
    std::vector<PlannedBlob> twice{a.plan(), a.plan()};
    auto plan = plan_store_blobs(twice);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size(), 1u);
    twice[1].size = 101;
    EXPECT_EQ(error_text(plan_store_blobs(twice)), fmt::format("blob {} is planned at 100 B and 101 B", a.key));
    twice[1].size = kMaxBlobBytes + 1;
    EXPECT_EQ(error_text(plan_store_blobs(twice)),
              fmt::format("blob {} of 2147483648 B is past what a file carries", a.key));
}

TEST(StoreWriter, WritingTwiceKeepsTheFirstBytes) {
    platform::testutil::TempDir dir;
    const TestBlob a = make_blob(noise(100, 1));
    const TestBlob b = make_blob(noise(200, 2));
    auto w = StoreWriter::create(dir / "s.vusk", std::vector<PlannedBlob>{a.plan()});
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_blob(a.key, a.stored));
    ASSERT_TRUE(w->write_blob(a.key, b.stored));
    EXPECT_EQ(error_text(w->write_blob(b.key, b.stored)), fmt::format("blob {} is not planned for this file", b.key));
    auto done = std::move(*w).finish();
    ASSERT_TRUE(done);
    auto store = open_store_file(done->path);
    ASSERT_TRUE(store);
    auto back = (*store)->read_blob(a.key);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, a.bytes);

    auto w2 = StoreWriter::create(dir / "t.vusk", std::vector<PlannedBlob>{a.plan()});
    ASSERT_TRUE(w2);
    EXPECT_EQ(error_text(w2->write_blob(a.key, Bytes(3))), fmt::format("blob {} has a payload of 3 B", a.key));
}

TEST(StoreWriter, UnfinishedWritersLeaveNothing) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(3, 50, 1);
    std::vector<PlannedBlob> plan;
    for (auto& b : blobs) plan.push_back(b.plan());
    {
        auto w = StoreWriter::create(dir / "s.vusk", plan);
        ASSERT_TRUE(w);
        EXPECT_TRUE(file_exists(w->temp_path()));
        ASSERT_TRUE(w->write_blob(blobs[0].key, blobs[0].stored));
        ASSERT_TRUE(w->write_blob(blobs[2].key, blobs[2].stored));
        auto done = std::move(*w).finish();
        BlobKey missing = blobs[1].key;
        EXPECT_EQ(error_text(done), fmt::format("1 of 3 planned blobs were never written, the first {}", missing));
    }
    EXPECT_EQ(files_in(dir.path()), 0u);
    {
        auto w = StoreWriter::create(dir / "s.vusk", plan);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->write_blob(blobs[0].key, blobs[0].stored));
    }  // dropped
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(StoreWriter, AFailedPublishLeavesNoTemporaryFile) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(2, 50, 3);
    std::vector<PlannedBlob> plan;
    for (auto& b : blobs) plan.push_back(b.plan());
    // The final name is taken by a folder that is not empty, so the rename fails.
    std::filesystem::create_directories(dir / "s.vusk" / "inside");
    auto w = StoreWriter::create(dir / "s.vusk", plan);
    ASSERT_TRUE(w);
    const auto temp = w->temp_path();
    for (auto& b : blobs) ASSERT_TRUE(w->write_blob(b.key, b.stored));
    auto done = std::move(*w).finish();
    ASSERT_FALSE(done);
    EXPECT_NE(error_text(done).find("rename"), std::string::npos) << error_text(done);
    EXPECT_FALSE(file_exists(temp));
    EXPECT_EQ(files_in(dir.path()), 1u);  // only the folder in the way
}

TEST(StoreWriter, IdInTheFileNameIsTheContentId) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(2, 80, 5);
    StoreWritten w = write_store(dir / "part-{id}.vusk", blobs);
    auto store = open_store_file(w.path);
    ASSERT_TRUE(store) << error_text(store);
    const std::string id = fmt::format("{:016x}", (*store)->header().content_id);
    EXPECT_EQ(w.path, dir / ("part-" + id + ".vusk"));
    EXPECT_EQ(w.content_id, (*store)->header().content_id);
    EXPECT_EQ(error_text(StoreWriter::create(dir.path() / "", {})), fmt::format("{} has no file name", (dir.path() / "").string()));
    EXPECT_EQ(error_text(StoreWriter::create(dir / "bad\xff.vusk", {})),
              fmt::format("{} has no file name", (dir / "bad\xff.vusk").string()));
}

TEST(StoreWriter, RefusesStoresTheReaderWouldRefuse) {
    platform::testutil::TempDir dir;
    // Two blobs that claim 2 GiB each from 4-byte payloads: the reader would
    // refuse the unpacked total, so the writer must not finish.
    PlannedBlob a{key_of(1, 1), {}, kMaxBlobBytes, kBlobKindImage};
    PlannedBlob b{key_of(2, 2), {}, kMaxBlobBytes, kBlobKindImage};
    const Bytes tiny(4);
    auto w = StoreWriter::create(dir / "s.vusk", std::vector<PlannedBlob>{a, b});
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->write_blob(a.key, tiny));
    ASSERT_TRUE(w->write_blob(b.key, tiny));
    auto done = std::move(*w).finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "`.vusk` claims 4294967294 B unpacked from a 4104 B file");
    EXPECT_EQ(files_in(dir.path()), 0u);
    EXPECT_EQ(error_text(plan_sealed_store(std::vector<PlannedBlob>{a, b}, std::vector<std::uint64_t>{4, 4})),
              "a reader would refuse this store: `.vusk` claims 4294967294 B unpacked from a 4104 B file");

    // More blobs than a file may hold.
    std::vector<PlannedBlob> many(kMaxStoreBlobs + 1);
    for (std::size_t i = 0; i < many.size(); ++i) {
        std::memcpy(many[i].key.bytes.data(), &i, sizeof i);
        many[i].size = 1;
    }
    EXPECT_EQ(error_text(StoreWriter::create(dir / "many.vusk", many)), "1048577 blobs where a file holds at most 1048576");
    std::vector<std::uint64_t> lengths(many.size(), 4);
    EXPECT_EQ(error_text(plan_sealed_store(many, lengths)), "1048577 blobs where a file holds at most 1048576");
}

TEST(SealedStore, PlannedHeadPlacesPayloadsInTheGivenOrder) {
    platform::testutil::TempDir dir;
    TestBlob a = make_blob(noise(10, 1)), b = make_blob(noise(20, 2));
    if (b.key < a.key) std::swap(a, b);  // a's key sorts first
    // Payload order B, A: B's bytes lie first, the index still lists A first.
    auto built = build_sealed_store(std::vector<StoreBlob>{b.store_blob(), a.store_blob()});
    ASSERT_TRUE(built) << error_text(built);
    EXPECT_EQ(built->size(), 4096 + a.stored.size() + b.stored.size());
    auto head = plan_sealed_store(std::vector<PlannedBlob>{b.plan(), a.plan()},
                                  std::vector<std::uint64_t>{b.stored.size(), a.stored.size()});
    ASSERT_TRUE(head);
    EXPECT_TRUE(std::equal(head->begin(), head->end(), built->begin()));
    write_bytes(dir / "m.vusk", *built);
    auto store = open_store_file(dir / "m.vusk");
    ASSERT_TRUE(store) << error_text(store);
    const auto& es = (*store)->entries();
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].key, a.key);
    EXPECT_EQ(es[1].offset, 4096u);
    EXPECT_EQ(es[0].offset, 4096u + b.stored.size());
    for (auto* t : {&a, &b}) {
        auto back = (*store)->read_blob(t->key);
        ASSERT_TRUE(back && *back);
        EXPECT_EQ(**back, t->bytes);
    }
    EXPECT_EQ(error_text(plan_sealed_store(std::vector<PlannedBlob>{a.plan()}, std::vector<std::uint64_t>{})),
              "1 blobs planned against 0 payload sizes");
    EXPECT_EQ(error_text(plan_sealed_store(std::vector<PlannedBlob>{a.plan(), a.plan()}, std::vector<std::uint64_t>{4, 4})),
              fmt::format("blob {} is given twice", a.key));
    EXPECT_EQ(error_text(plan_sealed_store(std::vector<PlannedBlob>{a.plan()}, std::vector<std::uint64_t>{3})),
              fmt::format("blob {} has a payload of 3 B", a.key));
    StoreEntry low = entry(a.key, 4000, 4);
    EXPECT_EQ(error_text(sealed_store_head(std::vector<StoreEntry>{low})),
              fmt::format("blob {} is placed below the payload floor", a.key));
}

TEST(StoreLookup, FindUsesTheFanoutBuckets) {
    platform::testutil::TempDir dir;
    std::vector<StoreBlob> blobs;
    std::vector<BlobKey> keys;
    // Hand-made keys at the edges of the key space; find does not look at payloads.
    for (std::uint8_t first : {0x00, 0x00, 0x01, 0x7f, 0xfe, 0xff, 0xff}) {
        BlobKey k = key_of(first, static_cast<std::uint8_t>(keys.size()));
        keys.push_back(k);
        blobs.push_back(StoreBlob{k, {}, 4, kBlobKindMesh, Bytes(8)});
    }
    auto built = build_sealed_store(blobs);
    ASSERT_TRUE(built) << error_text(built);
    write_bytes(dir / "k.vusk", *built);
    auto store = open_store_file(dir / "k.vusk");
    ASSERT_TRUE(store) << error_text(store);
    const auto& idx = (*store)->index();
    for (const BlobKey& k : keys) {
        auto at = (*store)->find(k);
        ASSERT_TRUE(at);
        EXPECT_EQ(idx.entries[*at].key, k);
    }
    EXPECT_EQ(idx.fanout[254], 5u);
    EXPECT_EQ(*(*store)->find(keys[5]), 5u);
    EXPECT_EQ(*(*store)->find(keys[6]), 6u);
    EXPECT_FALSE((*store)->find(key_of(0xff, 0xee)));
    EXPECT_FALSE((*store)->find(key_of(0x80)));
}

TEST(DecodeBlob, LimitsAndKeyTest) {
    const TestBlob raw = make_blob(noise(1000, 1));
    const TestBlob packed = make_blob(pattern(50000, 2));
    auto ok = decode_blob(packed.stored, packed.bytes.size(), packed.key);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, packed.bytes);
    EXPECT_EQ(error_text(decode_blob(raw.stored, kMaxBlobBytes + 1, raw.key)),
              fmt::format("blob {} claims 2147483648 B", raw.key));
    EXPECT_EQ(error_text(decode_blob(Bytes(4), 268435456 + 65, raw.key)),
              fmt::format("blob {} claims 268435521 B unpacked from 4 B stored", raw.key));
    EXPECT_EQ(error_text(decode_blob(raw.stored, 999, raw.key)),
              fmt::format("blob {}: chunks hold 1000 B where the section claims 999 B", raw.key));
    EXPECT_EQ(error_text(decode_blob(raw.stored, 1000, packed.key)),
              fmt::format("blob {} does not match its key", packed.key));

    // A payload of raw chunks comes back in its own buffer.
    Bytes owned = raw.stored;
    const std::byte* at = owned.data();
    auto back = decode_blob_owned(std::move(owned), 1000, raw.key);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data(), at);
    EXPECT_EQ(*back, raw.bytes);
    auto back2 = decode_blob_owned(packed.stored, packed.bytes.size(), packed.key);
    ASSERT_TRUE(back2);
    EXPECT_EQ(*back2, packed.bytes);
    EXPECT_EQ(error_text(decode_blob_owned(Bytes(3), 0, raw.key)),
              fmt::format("blob {}: section is too short to hold a chunk count", raw.key));
    EXPECT_EQ(error_text(decode_blob_owned(raw.stored, 1000, packed.key)),
              fmt::format("blob {} does not match its key", packed.key));
    EXPECT_EQ(error_text(decode_blob_owned(raw.stored, kMaxBlobBytes + 1, raw.key)),
              fmt::format("blob {} claims 2147483648 B", raw.key));
}

// The check that drops the unpacked bytes answers as the decoder does on good,
// cut, damaged and mislabelled payloads, raw and compressed, small and of many
// chunks: the same error text, or success exactly where the decoder succeeds.
TEST(DecodeBlob, VerifyingAnswersAsDecoding) {
    const TestBlob blobs[] = {make_blob(noise(1000, 1)), make_blob(pattern(50000, 2)),
                              make_blob(noise(600000, 3)), make_blob(pattern(700000, 4)), make_blob(Bytes{})};
    struct Case {
        Bytes stored;
        std::uint64_t unpacked;
        BlobKey key;
    };
    std::vector<Case> cases;
    for (const TestBlob& b : blobs) {
        const std::uint64_t n = b.bytes.size();
        cases.push_back({b.stored, n, b.key});
        cases.push_back({b.stored, n, blobs[0].key == b.key ? blobs[1].key : blobs[0].key});
        cases.push_back({b.stored, n + 1, b.key});
        if (n) cases.push_back({b.stored, n - 1, b.key});
        cases.push_back({b.stored, kMaxBlobBytes + 1, b.key});
        cases.push_back({Bytes(b.stored.begin(), b.stored.begin() + b.stored.size() / 2), n, b.key});
        cases.push_back({Bytes(b.stored.begin(), b.stored.end() - 1), n, b.key});
        for (std::size_t at : {std::size_t{0}, b.stored.size() / 3, b.stored.size() - 1, b.stored.size() - 8,
                               b.stored.size() - 9}) {
            if (at >= b.stored.size()) continue;
            Bytes bad = b.stored;
            bad[at] ^= std::byte{0x5a};
            cases.push_back({std::move(bad), n, b.key});
        }
    }
    cases.push_back({Bytes(3), 0, blobs[0].key});
    cases.push_back({Bytes(4), 268435456 + 65, blobs[0].key});
    std::size_t good = 0;
    for (const Case& c : cases) {
        const auto decoded = decode_blob(c.stored, c.unpacked, c.key);
        const auto verified = verify_blob(c.stored, c.unpacked, c.key);
        EXPECT_EQ(error_text(verified), error_text(decoded)) << c.stored.size() << " B for " << c.unpacked;
        good += decoded.has_value();
    }
    EXPECT_EQ(good, std::size(blobs));  // only the untouched payloads pass
}

// A source that counts the calls made to it.
class CountingSource final : public BlobSource {
public:
    explicit CountingSource(std::string name) : name_(std::move(name)) {}
    std::optional<BlobInfo> blob_info(const BlobKey&) const override { return std::nullopt; }
    Lookup<StoredBlob> read_stored(const BlobKey&) const override {
        ++calls;
        return std::optional<StoredBlob>{};
    }
    std::string name() const override { return name_; }
    mutable std::atomic<int> calls{0};

private:
    std::string name_;
};

TEST(BlobSourceList, AsksSourcesInOrder) {
    platform::testutil::TempDir dir;
    const auto a_blobs = make_blobs(2, 3000, 1);
    const auto b_blobs = make_blobs(2, 3000, 2);
    write_store(dir / "a.vusk", {a_blobs[0], a_blobs[1], b_blobs[0]});
    write_store(dir / "b.vusk", b_blobs);
    auto a = open_store_file(dir / "a.vusk");
    auto b = open_store_file(dir / "b.vusk");
    ASSERT_TRUE(a && b);
    auto counter = std::make_shared<CountingSource>("counter");

    BlobSourceList empty;
    EXPECT_EQ(empty.name(), "");
    EXPECT_FALSE(empty.contains(a_blobs[0].key));
    auto nothing = empty.read_stored(a_blobs[0].key);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    auto list = std::make_shared<BlobSourceList>();
    list->push(*a);
    list->push(*b);
    list->push(counter);
    EXPECT_EQ(list->name(), (dir / "a.vusk").string() + ", " + (dir / "b.vusk").string() + ", counter");
    // Held by B alone: B answers.
    auto got = list->read_blob(b_blobs[1].key);
    ASSERT_TRUE(got && *got) << error_text(got);
    EXPECT_EQ(**got, b_blobs[1].bytes);
    EXPECT_TRUE(list->contains(b_blobs[1].key));
    EXPECT_EQ(list->blob_info(b_blobs[1].key)->unpacked, b_blobs[1].bytes.size());
    // Held by nobody: every source is asked, the answer is absent.
    auto absent = list->read_blob(key_of(9, 9));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    EXPECT_EQ(counter->calls.load(), 1);

    // A holds the key but can no longer read it: A's error, and nobody after A is asked.
    {
        auto f = platform::File::open(dir / "a.vusk", platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(4096));
    }
    auto failed = list->read_stored(b_blobs[0].key);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().to_string().starts_with("read " + (dir / "a.vusk").string() + ": unexpected end of file"))
        << failed.error().to_string();
    EXPECT_EQ(counter->calls.load(), 1);
}

TEST(BlobSourceList, DecodingErrorsNameTheList) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(1, 3000, 3);
    write_store(dir / "a.vusk", blobs);
    const StoreEntry e = (*open_store_file(dir / "a.vusk"))->entries()[0];  // a copy: the store handle is a temporary
    flip_byte(dir / "a.vusk", e.offset + 1);
    auto a = open_store_file(dir / "a.vusk");
    ASSERT_TRUE(a);
    BlobSourceList list({*a, std::make_shared<CountingSource>("other")});
    auto r = list.read_blob(blobs[0].key);
    EXPECT_EQ(error_text(r), fmt::format("{}, other: blob {} does not match its key", (dir / "a.vusk").string(), blobs[0].key));
}

TEST(VerifyStoreBlobs, ReadsEveryBlobOnThePool) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(64, 2000, 4);
    write_store(dir / "v.vusk", blobs);
    platform::pool::with_threads(4, [&] {
        auto store = open_store_file(dir / "v.vusk");
        ASSERT_TRUE(store);
        EXPECT_TRUE(verify_store_blobs(**store));
        const auto& e = (*store)->entries()[37];
        flip_byte(dir / "v.vusk", e.offset + 100);
        auto again = open_store_file(dir / "v.vusk");
        ASSERT_TRUE(again);
        EXPECT_EQ(error_text(verify_store_blobs(**again)),
                  fmt::format("{}: blob {} does not match its key", (dir / "v.vusk").string(), e.key));
    });
}

TEST(StoreLookup, LargeRawBlobsAreVerifiedWhileTheyAreRead) {
    platform::testutil::TempDir dir;
    const TestBlob big = make_blob(noise(9 * 1024 * 1024 + 333, 77));  // three raw chunks, many pieces
    const auto path = dir / "big.vusk";
    write_store(path, {big});
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        platform::pool::with_threads(threads, [&] {
            auto store = open_store_file(path);
            ASSERT_TRUE(store);
            for (int i = 0; i < 3; ++i) {
                auto back = (*store)->read_blob(big.key);
                ASSERT_TRUE(back && *back) << error_text(back);
                EXPECT_TRUE(**back == big.bytes);
            }
        });
    }
    auto store = open_store_file(path);
    ASSERT_TRUE(store);
    const StoreEntry e = (*store)->entries()[0];
    flip_byte(path, e.offset + 6 * 1024 * 1024 + 1);
    EXPECT_EQ(error_text((*store)->read_blob(big.key)), fmt::format("{}: blob {} does not match its key", path.string(), big.key));
    // Cut inside the data: a read error, the blob never handed out.
    {
        auto f = platform::File::open(path, platform::Access::ReadWrite);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->set_len(e.offset + 5 * 1024 * 1024));
    }
    auto cut = (*store)->read_blob(big.key);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().to_string().starts_with("read " + path.string() + ": unexpected end of file")) << cut.error().to_string();
}
