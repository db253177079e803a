// The level's listed blobs and the store embedded in its "zemt.assets"
// section, read in place, with the fallback behind it.

#include <atomic>

#include "platform/pool.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/tests/stores_util.hpp"

using namespace stores_test;

namespace {

// Contents in the payload form with every chunk raw.
Bytes raw_payload(const Bytes& contents) {
    std::vector<ChunkEntry> chunks;
    for (std::size_t at = 0; at < contents.size(); at += kChunkSize) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSize, contents.size() - at));
        chunks.push_back(ChunkEntry{n, n, 0});
    }
    Bytes out = contents;
    encode_chunk_table(chunks, out);
    return out;
}

struct Section {
    std::string tag;
    Bytes stored;
    std::uint64_t unpacked = 0;
    std::uint16_t flags = 0;
};

Section section(std::string tag, const Bytes& contents, bool raw = false) {
    const bool core = tag.find('.') == std::string::npos;
    return Section{std::move(tag), raw ? raw_payload(contents) : encode_payload(contents), contents.size(),
                   static_cast<std::uint16_t>(core ? kSectionInIdentity : 0)};
}

// A level file laid out as a full write lays it out: table at 64, sections
// back to back from the floor.
void write_level(const std::filesystem::path& path, const std::vector<Section>& sections) {
    const std::uint64_t floor = payload_floor_for(sections.size());
    std::vector<SectionEntry> entries;
    std::uint64_t at = floor;
    for (const Section& s : sections) {
        SectionEntry e;
        e.tag = *make_section_tag(s.tag);
        e.flags = s.flags;
        e.offset = at;
        e.stored = s.stored.size();
        e.unpacked = s.unpacked;
        e.digest = section_digest(s.stored);
        at += s.stored.size();
        entries.push_back(e);
    }
    Bytes table;
    for (const auto& e : entries) encode_section_entry(e, table);
    Bytes reserved(static_cast<std::size_t>(floor - 64));
    std::copy(table.begin(), table.end(), reserved.begin());
    LevelHeader h;
    h.identity = level_identity(entries);
    h.table_digest = table_digest(reserved, static_cast<std::uint32_t>(entries.size()));
    h.section_count = static_cast<std::uint32_t>(entries.size());
    h.table_offset = 64;
    h.payload_floor = floor;
    Bytes file;
    encode_level_header(h, file);
    file.insert(file.end(), reserved.begin(), reserved.end());
    for (const Section& s : sections) file.insert(file.end(), s.stored.begin(), s.stored.end());
    write_bytes(path, file);
}

Bytes store_of(const std::vector<TestBlob>& blobs) {
    std::vector<StoreBlob> sb;
    for (const auto& b : blobs) sb.push_back(b.store_blob());
    auto built = build_sealed_store(sb);
    EXPECT_TRUE(built) << error_text(built);
    return built ? *built : Bytes{};
}

// A fallback that claims every key and counts how often it is asked.
class EverythingSource final : public BlobSource {
public:
    std::optional<BlobInfo> blob_info(const BlobKey&) const override {
        ++infos;
        return BlobInfo{{}, 1, 5, 2};
    }
    Lookup<StoredBlob> read_stored(const BlobKey&) const override {
        ++reads;
        return std::optional<StoredBlob>(StoredBlob{Bytes(5), BlobInfo{{}, 1, 5, 2}});
    }
    std::string name() const override { return "everything"; }
    mutable std::atomic<int> infos{0}, reads{0};
};

}  // namespace

TEST(BlobKeys, HexAndRefs) {
    BlobKey k;
    for (std::uint8_t i = 0; i < 16; ++i) k.bytes[i] = i;
    EXPECT_EQ(blob_key_hex(k), "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(fmt::format("[{:>40}]", k), "[000102030405060708090a0b0c0d0e0f]");
    EXPECT_EQ(blob_key_from_hex("000102030405060708090A0B0C0D0E0F"), k);
    EXPECT_FALSE(blob_key_from_hex("0001"));

    BlobKey hi = k;
    hi.bytes[0] = 0x80;  // compared as unsigned bytes
    EXPECT_LT(k, hi);
    EXPECT_LT((BlobRef{k, 5}), (BlobRef{k, 6}));
    EXPECT_LT((BlobRef{k, 99}), (BlobRef{hi, 1}));
    EXPECT_NE((BlobRef{k, 5}), (BlobRef{k, 6}));
    EXPECT_EQ(blob_ref_debug(BlobRef{k, 42}), "BlobRef { key: 000102030405060708090a0b0c0d0e0f, size: 42 }");
    EXPECT_EQ((BlobOrigin{BlobOrigin::Kind::Image, 3}).debug(), "Image(3)");
    EXPECT_EQ((BlobOrigin{BlobOrigin::Kind::Blob, 0}).debug(), "Blob(0)");

    const BlobMeta m = BlobMeta::image(640, 480, 7, 1, 10, 6);
    EXPECT_EQ(m.width(), 640u);
    EXPECT_EQ(m.height(), 480u);
    EXPECT_EQ(m.bytes[0], 0x80);
    EXPECT_EQ(m.bytes[1], 0x02);
    EXPECT_EQ(m.encoding(), 7);
    EXPECT_EQ(m.layers(), 6);
    EXPECT_EQ(m.bytes[12] | m.bytes[13] | m.bytes[14] | m.bytes[15], 0);
}

TEST(ListedBlobs, SectionCodec) {
    auto empty = decode_blob_index_section(Bytes(4));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(error_text(decode_blob_index_section(Bytes(3))), "`.zemt` zemt.blobs section ends early");
    Bytes two(36);
    put_u32(two.data(), 2);
    EXPECT_EQ(error_text(decode_blob_index_section(two)), "`.zemt` zemt.blobs section is 36 B for 2 blobs");
    Bytes huge(4);
    put_u32(huge.data(), 0xffffffff);
    EXPECT_EQ(error_text(decode_blob_index_section(huge)), "`.zemt` zemt.blobs section is 4 B for 4294967295 blobs");

    ListedBlob b;
    b.key = key_of(0xab, 0xcd);
    b.size = 0x0102030405;
    b.kind = kBlobKindAudio;
    b.bytes = Bytes(9);  // never written
    Bytes one = encode_blob_index_section(std::vector<ListedBlob>{b});
    ASSERT_EQ(one.size(), 36u);
    EXPECT_EQ(get_u32(one.data()), 1u);
    EXPECT_EQ(std::memcmp(one.data() + 4, b.key.bytes.data(), 16), 0);
    EXPECT_EQ(get_u64(one.data() + 20), b.size);
    EXPECT_EQ(get_u16(one.data() + 28), kBlobKindAudio);
    EXPECT_TRUE(std::all_of(one.begin() + 30, one.end(), [](std::byte x) { return x == std::byte{0}; }));
    // Duplicates and order are kept.
    ListedBlob c = b;
    c.bytes.reset();
    c.kind = kBlobKindMesh;
    auto back = decode_blob_index_section(encode_blob_index_section(std::vector<ListedBlob>{c, b, c}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].kind, kBlobKindMesh);
    EXPECT_EQ((*back)[1].kind, kBlobKindAudio);
    EXPECT_EQ((*back)[1].size, b.size);
    EXPECT_FALSE((*back)[1].bytes);
}

TEST(EmbeddedStore, BlobsAreReadInPlaceAndTheFallbackComesSecond) {
    platform::testutil::TempDir dir;
    std::vector<TestBlob> blobs = make_blobs(100, 700, 11);  // an index larger than the first read
    blobs.push_back(make_blob(pattern(200000, 5)));
    const Bytes store = store_of(blobs);
    std::vector<ListedBlob> listed(2);
    listed[0].key = blobs[0].key;
    listed[0].size = blobs[0].bytes.size();
    listed[0].kind = kBlobKindImage;
    listed[1] = listed[0];
    const auto path = dir / "level.zemt";
    write_level(path, {section("meta", pattern(300, 1)), section("zemt.assets", store, true),
                       section("zemt.blobs", encode_blob_index_section(listed))});
    auto level = LevelFile::open(path);
    ASSERT_TRUE(level) << error_text(level);

    auto list = read_blob_index_section(*level);
    ASSERT_TRUE(list) << error_text(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].key, blobs[0].key);

    auto fallback = std::make_shared<EverythingSource>();
    level->fallback = fallback;
    auto index = assets_store(*level);
    ASSERT_TRUE(index && *index) << error_text(index);
    auto again = assets_store(*level);
    EXPECT_EQ(again->get(), index->get());  // opened once, shared
    auto entries = asset_entries(*level);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), blobs.size());

    for (const TestBlob& b : blobs) {
        auto info = level_blob_info(*level, b.key);
        ASSERT_TRUE(info && *info);
        EXPECT_EQ((*info)->stored, b.stored.size());
        auto stored = read_stored_blob(*level, b.key);
        ASSERT_TRUE(stored && *stored) << error_text(stored);
        EXPECT_EQ((*stored)->bytes, b.stored);
        auto bytes = decode_blob((*stored)->bytes, (*stored)->info.unpacked, b.key);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, b.bytes);
    }
    EXPECT_EQ(fallback->infos.load(), 0);
    EXPECT_EQ(fallback->reads.load(), 0);
    // A key the embedded store lacks goes to the fallback.
    auto other = read_stored_blob(*level, key_of(1, 2));
    ASSERT_TRUE(other && *other);
    EXPECT_EQ((*other)->bytes.size(), 5u);
    EXPECT_EQ(fallback->reads.load(), 1);
    EXPECT_TRUE(level_blob_info(*level, key_of(1, 2))->has_value());
    EXPECT_EQ(fallback->infos.load(), 1);

    // Many readers at once.
    std::atomic<int> good{0};
    platform::pool::with_threads(8, [&] {
        platform::pool::for_each(blobs.size() * 4, [&](std::size_t i) {
            const TestBlob& b = blobs[i % blobs.size()];
            auto s = read_stored_blob(*level, b.key);
            if (s && *s && (*s)->bytes == b.stored) ++good;
        });
    });
    EXPECT_EQ(good.load(), static_cast<int>(blobs.size() * 4));
}

TEST(EmbeddedStore, LevelWithoutStoreOrFallbackAnswersAbsent) {
    platform::testutil::TempDir dir;
    write_level(dir / "l.zemt", {section("meta", pattern(10, 1))});
    auto level = LevelFile::open(dir / "l.zemt");
    ASSERT_TRUE(level) << error_text(level);
    auto info = level_blob_info(*level, key_of(3));
    ASSERT_TRUE(info);
    EXPECT_FALSE(*info);
    auto stored = read_stored_blob(*level, key_of(3));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(*stored);
    auto entries = asset_entries(*level);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
    auto list = read_blob_index_section(*level);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
    auto index = assets_store(*level);
    ASSERT_TRUE(index);
    EXPECT_FALSE(*index);
}

TEST(EmbeddedStore, SectionMustBeStoredRaw) {
    platform::testutil::TempDir dir;
    // One blob that makes a store of exactly 5,000,000 bytes: floor 4096, then a
    // payload of 4,995,876 bytes in two raw chunks.
    const TestBlob big = make_blob(noise(4'995'876, 3));
    const Bytes store = store_of({big});
    ASSERT_EQ(store.size(), 5'000'000u);
    Section raw = section("zemt.assets", store, true);
    EXPECT_EQ(raw.stored.size(), 5'000'028u);
    write_level(dir / "raw.zemt", {section("meta", pattern(64, 1)), raw});
    auto ok = LevelFile::open(dir / "raw.zemt");
    ASSERT_TRUE(ok) << error_text(ok);
    auto blob = read_stored_blob(*ok, big.key);
    ASSERT_TRUE(blob && *blob) << error_text(blob);
    EXPECT_EQ((*blob)->bytes, big.stored);

    // The same store compressed: refused on every call, other sections still read.
    Section packed = section("zemt.assets", store, false);
    ASSERT_NE(packed.stored.size(), 5'000'028u);
    write_level(dir / "packed.zemt", {section("meta", pattern(64, 1)), packed});
    auto level = LevelFile::open(dir / "packed.zemt");
    ASSERT_TRUE(level) << error_text(level);
    const std::string message =
        fmt::format("`.zemt` zemt.assets is not stored raw: {} B packed for 5000000 B", packed.stored.size());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(error_text(assets_store(*level)), message);
        EXPECT_EQ(error_text(read_stored_blob(*level, big.key)), message);
        EXPECT_EQ(error_text(level_blob_info(*level, big.key)), message);
        EXPECT_EQ(error_text(asset_entries(*level)), message);
    }
    auto meta = fetch_section_payload(*level, *level->find("meta"));
    ASSERT_TRUE(meta) << error_text(meta);
    EXPECT_EQ(*meta, pattern(64, 1));
}

TEST(EmbeddedStore, BrokenStoresAreReportedInsideTheSection) {
    platform::testutil::TempDir dir;
    const auto blobs = make_blobs(3, 500, 2);
    const Bytes store = store_of(blobs);
    const auto path = dir / "l.zemt";
    write_level(path, {section("zemt.assets", store, true)});
    {
        auto level = LevelFile::open(path);
        ASSERT_TRUE(level);
        const SectionEntry& e = *level->find("zemt.assets");
        flip_byte(path, e.offset + 64 + 1024 + 5);  // a key byte in the index
    }
    auto level = LevelFile::open(path);
    ASSERT_TRUE(level);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(error_text(read_stored_blob(*level, blobs[0].key)),
                  "`.zemt` zemt.assets section: `.vusk` index does not match its digest");

    // A store too short for its header.
    write_level(dir / "short.zemt", {section("zemt.assets", Bytes(20), true)});
    auto s = LevelFile::open(dir / "short.zemt");
    ASSERT_TRUE(s);
    EXPECT_EQ(error_text(assets_store(*s)), "`.zemt` zemt.assets section: not a .vusk: 20 bytes");
}
