// The table walks, layout, packing, batching and read runs of a sharing run,
// and the payloads of a batch.

#include <gtest/gtest.h>

#include "zemt-bake/share/parts.hpp"
#include "zemt-bake/tests/share_fixture.hpp"

namespace zemt::bake {
namespace {

using namespace sharetest;

BlobKey key_n(std::uint8_t n) {
    BlobKey k;
    k.bytes[0] = n;
    return k;
}

BlobTable table_of(const std::vector<std::pair<std::uint8_t, std::uint64_t>>& sizes) {
    BlobTable t;
    for (auto [n, size] : sizes) t[key_n(n)] = vusk::PlannedBlob{key_n(n), {}, size, kBlobKindImage};
    return t;
}

TEST(ShareTables, KeysNotInSetKeepRepeatsAndAnEmptySetKeepsAll) {
    struct Rec {
        BlobKey key;
    };
    const std::vector<Rec> recs = {{key_n(1)}, {key_n(2)}, {key_n(1)}, {key_n(3)}};
    const KeySet set = {key_n(2)};
    EXPECT_EQ(keys_not_in_set(std::span<const Rec>(recs), set),
              (std::vector<BlobKey>{key_n(1), key_n(1), key_n(3)}));
    EXPECT_EQ(keys_not_in_set(std::span<const Rec>(recs), KeySet{}).size(), 4u);

    const std::unordered_map<BlobKey, BlobKey> map = {{key_n(1), key_n(9)}};
    const std::vector<BlobKey> keys = {key_n(2), key_n(1), key_n(3), key_n(1)};
    EXPECT_EQ(replacement_keys(keys, map), (std::vector<BlobKey>{key_n(9), key_n(9)}));
    EXPECT_TRUE(replacement_keys(std::vector<BlobKey>{key_n(2)}, map).empty());
}

TEST(ShareTables, NumberedPartStoresAndLevelLines) {
    TempDir dir;
    const auto w = write_store_of(dir.path() / "s.vusk", {share_image(1)});
    auto store = vusk::open_store_file(w.path);
    ASSERT_TRUE(store) << error_text(store);
    std::vector<ShareStoreEntry> entries;
    for (const char* name : {"shared.003.vusk", "shared.vusk", "shared.000.vusk", "shared.1000.vusk", "x/shared.007.vusk", "shared.7.vusk",
                             "shared.4294967296.vusk"})
        entries.push_back(ShareStoreEntry{dir.path() / name, *store});
    const auto kept = numbered_part_stores(entries);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].path.filename(), "shared.003.vusk");
    EXPECT_EQ(kept[1].path.filename(), "shared.1000.vusk");
    EXPECT_EQ(kept[2].path.filename(), "shared.007.vusk");

    EXPECT_EQ(share_level_lines({{"a", {3, 4096}}}), std::vector<std::string>{"a: 3 images (4096 B)"});
}

TEST(ShareTables, OwnersAndLayoutOrder) {
    // Level 0 names 5 then 3; level 1 names 3, 7 and 4; level 2 names 7; key 1 is carried.
    const std::unordered_map<BlobKey, std::vector<std::uint64_t>> naming = {
        {key_n(5), {0}}, {key_n(3), {0, 1}}, {key_n(7), {1, 2}}, {key_n(4), {1}}};
    std::vector<std::unordered_map<BlobKey, std::uint64_t>> entries(3);
    entries[0] = {{key_n(5), 0}, {key_n(3), 1}};
    entries[1] = {{key_n(3), 0}, {key_n(7), 1}, {key_n(4), 2}};
    entries[2] = {{key_n(7), 0}};
    const std::vector<BlobKey> keys = {key_n(1), key_n(7), key_n(4), key_n(3), key_n(5), key_n(2)};
    auto owners = shared_blob_owners(keys, naming, entries);
    ASSERT_EQ(owners.size(), keys.size());
    EXPECT_TRUE(owners[0].levels.empty());
    EXPECT_FALSE(owners[0].first);
    EXPECT_EQ(owners[0].entry, 0u);
    EXPECT_EQ(owners[1].levels, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(owners[1].first, 1u);
    EXPECT_EQ(owners[1].entry, 1u);

    layout_order(owners);
    std::vector<std::uint8_t> order;
    for (const auto& o : owners) order.push_back(o.key.bytes[0]);
    // Level 0's group: [0] before [0, 1]; then level 1: [1] before [1, 2];
    // carried keys last by key.
    EXPECT_EQ(order, (std::vector<std::uint8_t>{5, 3, 4, 7, 1, 2}));
}

TEST(ShareTables, PackParts) {
    const BlobTable t = table_of({{1, 10}, {2, 10}, {3, 100}, {4, 10}, {5, 5}});
    const std::vector<BlobKey> keys = {key_n(1), key_n(2), key_n(3), key_n(4), key_n(5)};
    struct Case {
        std::uint64_t part_bytes;
        std::vector<std::size_t> sizes;
    };
    for (const Case& c : std::vector<Case>{{0, {1, 1, 1, 1, 1}},
                                           {20, {2, 1, 2}},  // the large blob alone, neighbours around it
                                           {25, {2, 1, 2}},
                                           {1000, {5}}}) {
        const auto parts = pack_parts(keys, t, c.part_bytes);
        std::vector<std::size_t> sizes;
        for (const auto& p : parts) sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.sizes) << c.part_bytes;
    }
    EXPECT_TRUE(pack_parts({}, t, 10).empty());
}

TEST(ShareTables, ReadRuns) {
    struct Case {
        std::vector<ShareSpan> spans;
        std::uint64_t runs;
    };
    for (const Case& c : std::vector<Case>{
             {{}, 0},
             {{{5, 1}}, 1},
             {{{0, 100}, {262'244, 10}}, 1},
             {{{0, 100}, {262'245, 10}}, 2},
             {{{0, 100}, {50, 10}}, 1},
             {{{1'000'000, 5}, {0, 100}, {262'245, 10}}, 3},
         })
        EXPECT_EQ(count_read_runs(c.spans), c.runs);

    // Over the planned layout: offsets are the raw sizes before each blob.
    const std::vector<vusk::PlannedBlob> planned = {
        {key_n(1), {}, 100, 1}, {key_n(2), {}, 300'000, 1}, {key_n(3), {}, 10, 1}};
    EXPECT_EQ(level_read_runs(std::vector<BlobKey>{key_n(1), key_n(3)}, {}, planned), 2u);
    EXPECT_EQ(level_read_runs(std::vector<BlobKey>{key_n(2), key_n(3)}, {}, planned), 1u);
    EXPECT_EQ(level_read_runs(std::vector<BlobKey>{}, {}, planned), 0u);
}

TEST(ShareTables, BatchesCloseAtTheBoundAndBetweenInlineLevels) {
    using K = ShareOrigin::Kind;
    // Inline blobs of levels 2, 2 and 5 in a row, far below the bound.
    {
        const BlobTable t = table_of({{1, 10}, {2, 10}, {3, 10}, {4, 10}});
        const std::unordered_map<BlobKey, ShareOrigin> o = {{key_n(1), {K::LevelInline, 2}},
                                                             {key_n(2), {K::LevelInline, 2}},
                                                             {key_n(3), {K::LevelInline, 5}},
                                                             {key_n(4), {K::SharedSources, 0}}};
        const auto b = share_batches(std::vector<BlobKey>{key_n(1), key_n(2), key_n(3), key_n(4)}, t, o, 1000);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0], (std::vector<BlobKey>{key_n(1), key_n(2)}));
        EXPECT_EQ(b[1], (std::vector<BlobKey>{key_n(3), key_n(4)}));
    }
    // Three blobs of 100 at a bound of 256: the third is still taken (200 is
    // below it) and closes the batch; the next starts a new one.
    {
        const BlobTable t = table_of({{1, 100}, {2, 100}, {3, 100}, {4, 100}});
        std::unordered_map<BlobKey, ShareOrigin> o;
        for (std::uint8_t n = 1; n <= 4; ++n) o[key_n(n)] = {K::LevelStored, 0};
        const auto b = share_batches(std::vector<BlobKey>{key_n(1), key_n(2), key_n(3), key_n(4)}, t, o, 256);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].size(), 3u);
        EXPECT_EQ(b[1], std::vector<BlobKey>{key_n(4)});
    }
}

TEST(ShareTables, LevelKeySetsAndEntries) {
    std::vector<ShareLevel> levels;
    TempDir dir;
    write_ok(dir.path() / "a.zemt", level_of({share_image(1), share_image(2)}));
    for (bool fat : {false, true}) {
        ShareLevel l{dir.path() / "a.zemt", "a", open_ok(dir.path() / "a.zemt"), {}, {}, {}, 0, 0, fat};
        auto images = collect_image_blobs(l.level);
        ASSERT_TRUE(images);
        l.images = std::move(*images);
        levels.push_back(std::move(l));
    }
    const KeySet selected = {key_of(share_image(1))};
    const auto sets = level_key_sets(levels, selected);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], KeySet{key_of(share_image(2))});
    EXPECT_EQ(sets[1], (KeySet{key_of(share_image(1)), key_of(share_image(2))}));

    const BlobTable t = table_of({{1, 10}});
    EXPECT_EQ(keys_with_entries(std::vector<BlobKey>{key_n(1)}, t)[0].size, 10u);
    EXPECT_THROW(keys_with_entries(std::vector<BlobKey>{key_n(2)}, t), std::logic_error);
}

TEST(SharePayloads, StoredBytesAreVerifiedAndRawImagesEncoded) {
    const Image a = share_image(1), b = share_image(2);
    BlobTable t;
    t[key_of(a)] = {key_of(a), {}, a.bytes.size(), 1};
    t[key_of(b)] = {key_of(b), {}, b.bytes.size(), 1};
    const std::unordered_map<BlobKey, Bytes> images = {{key_of(b), b.bytes}};

    std::vector<PayloadItem> batch;
    batch.push_back({key_of(a), encode_payload(a.bytes)});
    batch.push_back({key_of(b), std::nullopt});
    auto r = prepare_payloads(batch, t, &images);
    ASSERT_TRUE(r) << error_text(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].stored, encode_payload(a.bytes));  // passed on unchanged
    EXPECT_EQ((*r)[1].stored, encode_payload(b.bytes));

    // A raw item with no image table, or a key the table lacks.
    for (const auto* table : {static_cast<const std::unordered_map<BlobKey, Bytes>*>(nullptr),
                              static_cast<const std::unordered_map<BlobKey, Bytes>*>(&images)}) {
        std::vector<PayloadItem> one;
        one.push_back({key_of(a), std::nullopt});
        EXPECT_EQ(error_text(prepare_payloads(one, t, table)), fmt::format("blob {} went missing", key_of(a)));
    }
    // Stored bytes of another blob: the decoder's error.
    std::vector<PayloadItem> wrong;
    wrong.push_back({key_of(a), encode_payload(b.bytes)});
    auto bad = prepare_payloads(wrong, t, nullptr);
    ASSERT_FALSE(bad);
    EXPECT_NE(error_text(bad).find("does not match its key"), std::string::npos) << error_text(bad);
}

}  // namespace
}  // namespace zemt::bake
