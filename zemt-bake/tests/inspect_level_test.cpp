// The level and store summaries over files written here: metadata from the
// meta or the sim section, a damaged stills section, where a thin level's
// images are, collider kinds, section rows, the stores' totals and rows; a
// FIFO named like a level is refused at once; every level of
// ZEMT_TEST_LEVELS summarises.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing_skip.hpp"
#include "zemt-bake/job/summary.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/codecs/shots.hpp"
#include "zemt/level_read.hpp"
#include "zemt/tests/blobs_fixture.hpp"
#include "zemt/vusk/cache.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt::bake {
namespace {

namespace fs = std::filesystem;
using blobstest::error_text;
using blobstest::image_level;
using blobstest::NoVuskDirs;
using blobstest::TempDir;
using blobstest::write_ok;

LevelSummary inspect_ok(const fs::path& p) {
    auto s = inspect_level(p);
    EXPECT_TRUE(s) << error_text(s);
    return s ? std::move(*s) : LevelSummary{};
}

Shot small_shot(ShotPreset preset, Image image) {
    Shot s;
    s.name = "shot";
    s.preset = preset;
    s.pos = {1, 2, 3};
    s.yaw = 45;
    s.fov_x = 90;
    s.image = std::move(image);
    return s;
}

TEST(InspectLevel, SummaryOfAWrittenLevel) {
    NoVuskDirs no_env;
    TempDir dir;
    Level l = leveltest::minimal_level();
    l.sim.meta.version = 7;
    l.sim.meta.tags = {{"mode", "ffa"}};
    l.sim.bounds = {{-10, -20, -30}, {10, 20, 30}};
    Collider c = l.sim.colliders[0];
    c.kind = ColliderKind::Volume;
    l.sim.colliders.push_back(l.sim.colliders[0]);  // kinds 0, 0, 5
    l.sim.colliders.push_back(c);
    l.sim.spawns.resize(4);
    l.cameras.push_back(BakedCamera{"intro", CameraPurpose::Menu, {1, 2, 3}, 10, 20, 0, 90});
    Site site;
    site.name = "A";
    site.hi = {1, 1, 1};
    l.sites.push_back(site);
    const Shot shot = small_shot(ShotPreset::Wide, leveltest::png(3));
    const auto shots = codecs::encode_shots_section(std::span(&shot, 1));
    l.extensions.push_back(ExtensionSection{"zemt.shots", Bytes(shots.begin(), shots.end()), 0, false});
    const fs::path path = dir.path() / "dm.zemt";
    write_ok(path, l);

    const LevelSummary s = inspect_ok(path);
    EXPECT_EQ(s.path_text, path.string());
    EXPECT_EQ(s.name, "tiny");
    EXPECT_EQ(s.meta.title, "Tiny");
    EXPECT_EQ(s.meta.author, "someone");
    EXPECT_EQ(s.meta.version, 7u);
    EXPECT_EQ(s.meta.tags, l.sim.meta.tags);
    EXPECT_EQ(s.collider_kinds, (std::vector<std::pair<std::string, std::uint64_t>>{{"brush", 2}, {"volume", 1}}));
    EXPECT_EQ(s.colliders, 3u);
    EXPECT_EQ(s.spawns, 4u);
    EXPECT_EQ(s.kill_y, -100.0f);
    EXPECT_EQ(s.bounds_lo, (Vec3{-10, -20, -30}));
    EXPECT_EQ(s.cameras, l.cameras);
    ASSERT_EQ(s.sites.size(), 1u);
    EXPECT_EQ(s.sites[0].name, "A");
    ASSERT_EQ(s.shots.size(), 1u);
    EXPECT_EQ(s.shots[0], (ShotSummary{"wide", shot.image.bytes.size(), 2, 2, {1, 2, 3}, 45, 0, 90, -1}));
    EXPECT_FALSE(s.shots_error);
    EXPECT_FALSE(s.symbols_match);
    EXPECT_EQ(s.symbols_status_text, "missing");
    EXPECT_EQ(s.symbols_path_text, (dir.path() / "dm.qelt").string());
    EXPECT_TRUE(std::holds_alternative<NoImages>(s.images));

    // The container facts and one row per table entry, in table order.
    auto file = LevelFile::open(path);
    ASSERT_TRUE(file) << error_text(file);
    EXPECT_EQ(s.identity, file->identity());
    EXPECT_EQ(s.table_digest, file->header().table_digest);
    EXPECT_EQ(s.file_bytes, fs::file_size(path));
    ASSERT_EQ(s.sections.size(), file->entries().size());
    for (std::size_t i = 0; i < s.sections.size(); ++i) {
        const SectionEntry& e = file->entries()[i];
        EXPECT_EQ(s.sections[i].name, e.tag_str());
        EXPECT_EQ(s.sections[i].packed, e.stored);
        EXPECT_EQ(s.sections[i].raw, e.unpacked);
        EXPECT_EQ(s.sections[i].in_identity, e.in_identity());
        EXPECT_EQ(s.sections[i].digest.size(), 32u);
        if (e.tag_str() == "sim") {
            EXPECT_EQ(s.sim_version, e.version);
        }
    }
    EXPECT_NE(s.sim_version, 0u);
    EXPECT_EQ(describe_level(s)[0].substr(0, path.string().size() + 7), path.string() + ": tiny ");
}

TEST(InspectLevel, WithoutAMetaSectionTheSimSectionsMetadataShows) {
    TempDir dir;
    Level l = leveltest::minimal_level();
    l.sim.meta.description = "from the sim";
    write_ok(dir.path() / "full.zemt", l);
    auto full = LevelFile::open(dir.path() / "full.zemt");
    ASSERT_TRUE(full);
    RewriteEdits edits;
    edits.drops = {"meta"};
    ASSERT_TRUE(rewrite_level(*full, dir.path() / "nometa.zemt", edits));
    const LevelSummary s = inspect_ok(dir.path() / "nometa.zemt");
    EXPECT_EQ(s.name, "tiny");
    EXPECT_EQ(s.meta.author, "someone");
    EXPECT_EQ(s.meta.description, "from the sim");
    EXPECT_EQ(s.meta.title, "");  // only the meta section carries it
    for (const auto& row : s.sections) EXPECT_NE(row.name, "meta");
}

// A level with `tag` replaced by bytes no decoder takes.
fs::path level_with_broken(const TempDir& dir, const std::string& tag, bool in_identity) {
    Level l = leveltest::minimal_level();
    l.cameras.push_back(BakedCamera{"intro", CameraPurpose::Other, {}, 0, 0, 0, 90});
    const Shot shot = small_shot(ShotPreset::Thumb, leveltest::png(1));
    const auto shots = codecs::encode_shots_section(std::span(&shot, 1));
    l.extensions.push_back(ExtensionSection{"zemt.shots", Bytes(shots.begin(), shots.end()), 0, false});
    write_ok(dir.path() / "good.zemt", l);
    auto good = LevelFile::open(dir.path() / "good.zemt");
    EXPECT_TRUE(good);
    RewriteEdits edits;
    edits.replacements.push_back({leveltest::pattern(64, 9), tag, 0, in_identity, false});
    const fs::path out = dir.path() / ("broken-" + tag + ".zemt");
    EXPECT_TRUE(rewrite_level(*good, out, edits));
    return out;
}

TEST(InspectLevel, ADamagedStillsSectionOnlyFillsTheShotsError) {
    TempDir dir;
    const LevelSummary s = inspect_ok(level_with_broken(dir, "zemt.shots", false));
    ASSERT_TRUE(s.shots_error);
    EXPECT_FALSE(s.shots_error->empty());
    EXPECT_TRUE(s.shots.empty());
    EXPECT_EQ(s.cameras.size(), 1u);
    const auto lines = describe_level(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  shots unreadable: " + *s.shots_error), lines.end());
}

TEST(InspectLevel, ADamagedCamerasSectionFailsWithItsCauses) {
    TempDir dir;
    auto s = inspect_level(level_with_broken(dir, "cameras", true));
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().to_string().find("cameras"), std::string::npos) << s.error().to_string();
}

TEST(InspectLevel, ALevelWithoutASimSectionFails) {
    TempDir dir;
    write_ok(dir.path() / "full.zemt", leveltest::minimal_level());
    auto full = LevelFile::open(dir.path() / "full.zemt");
    ASSERT_TRUE(full);
    RewriteEdits edits;
    edits.drops = {"sim"};
    ASSERT_TRUE(rewrite_level(*full, dir.path() / "nosim.zemt", edits));
    auto s = inspect_level(dir.path() / "nosim.zemt");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "`.zemt` has no sim section");
}

TEST(InspectLevel, AFileThatIsNotALevelFailsInTheSummary) {
    TempDir dir;
    const fs::path p = dir.path() / "notes.zemt";
    blobstest::write_bytes(p, leveltest::pattern(200, 1));
    EXPECT_FALSE(inspect_level(p));
    EXPECT_FALSE(inspect_level(dir.path() / "missing.zemt"));
}

TEST(InspectLevel, WhereTheImagesAre) {
    NoVuskDirs no_env;
    TempDir dir;
    const Level level = image_level();  // three distinct blobs
    std::uint64_t named_bytes = 0;
    for (const Image* i : {&level.textures[0], &level.textures[1], &level.skies[0].cube}) named_bytes += i->bytes.size();

    // Keyed, with its own store holding everything: no blob file opened.
    write_ok(dir.path() / "keyed.zemt", level);
    {
        const LevelSummary s = inspect_ok(dir.path() / "keyed.zemt");
        const auto* k = std::get_if<KeyedImages>(&s.images);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(*k, (KeyedImages{std::nullopt, 3, named_bytes, 3, k->inside_bytes, 0, 0, 0}));
        EXPECT_GT(k->inside_bytes, 0u);
    }
    // Thin, with nothing beside it: every blob missing, none at hand.
    TempDir bare;
    blobstest::write_thin_level(bare.path(), level);
    {
        const LevelSummary s = inspect_ok(bare.path() / "level.zemt");
        const auto* k = std::get_if<KeyedImages>(&s.images);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(*k, (KeyedImages{std::nullopt, 3, named_bytes, 0, 0, 0, 3, named_bytes}));
    }
    // Thin, with a shared store beside it that holds them.
    TempDir shared;
    blobstest::write_thin_level(shared.path(), level, shared.path() / "shared.vusk");
    {
        const LevelSummary s = inspect_ok(shared.path() / "level.zemt");
        const auto* k = std::get_if<KeyedImages>(&s.images);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(*k, (KeyedImages{(shared.path() / "shared.vusk").string(), 3, named_bytes, 0, 0, 3, 0, 0}));
    }
    // Images inline, as before keys; and a level with neither section.
    blobstest::write_inline_level(dir.path() / "inline.zemt", level);
    EXPECT_TRUE(std::holds_alternative<InlineImages>(inspect_ok(dir.path() / "inline.zemt").images));
    write_ok(dir.path() / "plain.zemt", leveltest::minimal_level());
    EXPECT_TRUE(std::holds_alternative<NoImages>(inspect_ok(dir.path() / "plain.zemt").images));
}

TEST(InspectLevel, AFifoNamedLikeALevelIsRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir.path() / "x.zemt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Run on a thread of its own: a blocking open would hold it for good,
    // and the test would then fail on the timeout instead of hanging.
    auto done = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    auto result = done->get_future();
    std::thread([done, fifo] {
        auto level = LevelFile::open(fifo);
        auto summary = inspect_level(fifo);
        done->set_value({level ? std::string("opened") : level.error().to_string(),
                         summary ? std::string("summarised") : summary.error().to_string()});
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the open waited on the FIFO";
    const auto [open_text, summary_text] = result.get();
    EXPECT_EQ(open_text, fifo.string() + " is not a regular file");
    EXPECT_EQ(summary_text, fifo.string() + " is not a regular file");
}

// ---- stores ----

vusk::StoreBlob blob(std::uint8_t seed, std::uint16_t kind, std::uint64_t size, BlobMeta meta) {
    vusk::StoreBlob b;
    Bytes raw = leveltest::pattern(size, seed);
    b.key = blob_key_of(raw);
    b.size = size;
    b.kind = kind;
    b.meta = meta;
    b.stored = encode_payload(raw);
    return b;
}

TEST(InspectStore, SealedStoreTotalsKindsAndLargest) {
    TempDir dir;
    std::vector<vusk::StoreBlob> blobs = {
        blob(1, 1, 3000, BlobMeta::image(64, 32, 8, 0, 1, 1)),  // image Bc7
        blob(2, 1, 5000, BlobMeta::image(16, 16, 7, 0, 1, 6)),  // image Bc6h cube
        blob(3, 1, 3000, BlobMeta::image(8, 8, 8, 0, 1, 1)),    // image Bc7, as large as the first
        blob(4, 0, 100, BlobMeta{}),                            // other
        blob(5, 2, 200, BlobMeta{}),                            // mesh
        blob(6, 3, 300, BlobMeta{}),                            // audio
        blob(7, 1, 50, BlobMeta::image(1, 1, 0, 0, 1, 1)),      // image Png
    };
    auto bytes = vusk::build_sealed_store(blobs);
    ASSERT_TRUE(bytes) << error_text(bytes);
    const fs::path p = dir.path() / "s.vusk";
    blobstest::write_bytes(p, *bytes);
    auto s = inspect_store_file(p);
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(s->path_text, p.string());
    EXPECT_FALSE(s->appendable);
    EXPECT_EQ(s->index_place, IndexPlace::NotCache);
    EXPECT_EQ(s->blobs, 7u);
    EXPECT_EQ(s->raw_bytes, 11650u);
    std::uint64_t packed = 0;
    for (const auto& b : blobs) packed += b.stored.size();
    EXPECT_EQ(s->packed_bytes, packed);
    EXPECT_EQ(s->file_bytes, bytes->size());
    EXPECT_EQ(s->unreferenced_bytes, 0u);
    std::vector<std::string> labels;
    for (const auto& r : s->kind_rows) labels.push_back(r.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"audio", "image Bc6h cube", "image Bc7", "image Png", "mesh", "other"}));
    EXPECT_EQ(s->kind_rows[2].blobs, 2u);
    ASSERT_EQ(s->largest.size(), 5u);
    EXPECT_EQ(s->largest[0].raw_bytes, 5000u);
    EXPECT_EQ(s->largest[0].width, 16u);
    // The two of 3000 bytes keep index order (rising keys).
    EXPECT_EQ(s->largest[1].raw_bytes, 3000u);
    EXPECT_EQ(s->largest[2].raw_bytes, 3000u);
    EXPECT_LT(s->largest[1].key_hex, s->largest[2].key_hex);
    EXPECT_EQ(s->largest[1].key_hex.size(), 32u);
    EXPECT_EQ(s->largest[4].raw_bytes, 200u);
    EXPECT_EQ(describe_store_file(*s).size(), 1u + 6u + 5u);

    // Bytes past what the index references count as unreferenced.
    Bytes longer = *bytes;
    longer.resize(longer.size() + 4096);
    blobstest::write_bytes(p, longer);
    auto grown = inspect_store_file(p);
    ASSERT_TRUE(grown) << error_text(grown);
    EXPECT_EQ(grown->unreferenced_bytes, 4096u);
}

TEST(InspectStore, EmptyCacheAndEmptySealedStore) {
    TempDir dir;
    const fs::path cache = dir.path() / "c.vusk";
    ASSERT_TRUE(vusk::create_cache_file(cache, 16));
    auto c = inspect_store_file(cache);
    ASSERT_TRUE(c) << error_text(c);
    EXPECT_TRUE(c->appendable);
    EXPECT_EQ(c->index_place, IndexPlace::InSlot);
    EXPECT_EQ(c->blobs, 0u);
    EXPECT_EQ(c->first_arrival, 0u);
    EXPECT_EQ(c->last_arrival, 0u);
    EXPECT_EQ(c->unreferenced_bytes, c->file_bytes - c->payload_floor);
    EXPECT_TRUE(c->kind_rows.empty());
    EXPECT_TRUE(c->largest.empty());
    const auto lines = describe_store_file(*c);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("arrivals 0..0 s after 2020")) << lines[1];

    auto empty = vusk::build_sealed_store({});
    ASSERT_TRUE(empty) << error_text(empty);
    blobstest::write_bytes(dir.path() / "e.vusk", *empty);
    auto e = inspect_store_file(dir.path() / "e.vusk");
    ASSERT_TRUE(e) << error_text(e);
    EXPECT_EQ(e->blobs, 0u);
    EXPECT_EQ(e->unreferenced_bytes, 0u);
    EXPECT_EQ(describe_store_file(*e).size(), 1u);
    EXPECT_FALSE(inspect_store_file(dir.path() / "missing.vusk"));
}

TEST(InspectStore, ACacheCountsTheBlobsItLetGoAsUnreferencedUntilCompacted) {
    TempDir dir;
    const fs::path p = dir.path() / "cache.vusk";
    auto cache = vusk::BlobCache::open(p);
    ASSERT_TRUE(cache) << error_text(cache);
    const vusk::StoreBlob a = blob(1, 1, 4000, BlobMeta::image(8, 8, 8, 0, 1, 1));
    const vusk::StoreBlob b = blob(2, 2, 6000, BlobMeta{});
    {
        auto w = (*cache)->begin_write();
        ASSERT_TRUE(w) << error_text(w);
        for (const auto* x : {&a, &b}) ASSERT_TRUE(w->add_blob(x->key, x->stored, x->size, x->kind, x->meta));
        ASSERT_TRUE(w->commit());
    }
    auto s = inspect_store_file(p);
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_TRUE(s->appendable);
    EXPECT_NE(s->index_place, IndexPlace::NotCache);
    EXPECT_EQ(s->blobs, 2u);
    EXPECT_EQ(s->packed_bytes, a.stored.size() + b.stored.size());
    EXPECT_EQ(s->unreferenced_bytes, 0u);
    EXPECT_NE(s->first_arrival, 0u);
    EXPECT_LE(s->first_arrival, s->last_arrival);
    EXPECT_EQ(s->payload_floor, (*cache)->header().payload_floor);

    // Letting the mesh go leaves its stored bytes in the file, unreferenced.
    {
        auto w = (*cache)->begin_write();
        ASSERT_TRUE(w) << error_text(w);
        std::vector<vusk::StoreEntry> kept;
        for (const auto& e : (*cache)->entries())
            if (e.kind != 2) kept.push_back(e);
        auto state = (*cache)->lock_write();
        ASSERT_TRUE(w->write_index(state, kept));
    }
    s = inspect_store_file(p);
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(s->blobs, 1u);
    EXPECT_EQ(s->unreferenced_bytes, b.stored.size());
    ASSERT_TRUE(vusk::compact_cache(**cache));
    s = inspect_store_file(p);
    ASSERT_TRUE(s) << error_text(s);
    EXPECT_EQ(s->blobs, 1u);
    EXPECT_EQ(s->unreferenced_bytes, 0u);
}

// ---- real levels ----

TEST(InspectRealLevels, EveryLevelSummarisesAndItsRowsAreItsTable) {
    const char* root = std::getenv("ZEMT_TEST_LEVELS");
    if (!root || !fs::is_directory(root)) ZEMT_NEEDS_INSTALL("ZEMT_TEST_LEVELS is not set or holds no levels");
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().extension() != ".zemt") continue;
        ++seen;
        auto s = inspect_level(entry.path());
        ASSERT_TRUE(s) << entry.path() << ": " << error_text(s);
        auto file = LevelFile::open(entry.path());
        ASSERT_TRUE(file) << error_text(file);
        std::vector<proto::SectionRow> rows;
        for (const SectionEntry& e : file->entries()) rows.push_back(proto::section_row(e));
        EXPECT_EQ(s->sections, rows) << entry.path();
        EXPECT_EQ(s->identity, file->identity());
        // The count read from the sim section alone is the loaded level's: a
        // synthetic install's level may have no colliders.
        auto level = load_level(*file);
        ASSERT_TRUE(level) << entry.path() << ": " << error_text(level);
        EXPECT_EQ(s->colliders, level->sim.colliders.size()) << entry.path();
        const auto lines = describe_level(*s);
        ASSERT_GE(lines.size(), 5u + rows.size());
        EXPECT_TRUE(lines[0].starts_with(entry.path().string() + ": ")) << lines[0];
    }
    if (seen == 0) ZEMT_NEEDS_INSTALL("no levels in " << root);
}

}  // namespace
}  // namespace zemt::bake
