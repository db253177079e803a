// Writing whole levels: the section plan, the streamed payloads, the table
// and header written last, and reading the file back.

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

#include <zstd.h>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/pool.hpp"
#include "platform/publish.hpp"
#include "platform/testing.hpp"
#include "platform/testing_deadline.hpp"
#include "platform/testing_skip.hpp"
#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/embed.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/tests/level_fixture.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt {
namespace {

using leveltest::error_text;
using leveltest::full_level;
using leveltest::minimal_level;
using platform::testutil::TempDir;

// The folder holds exactly `path`, an empty file: what a write refused
// after its first step leaves.
void expect_only_an_empty_file(const std::filesystem::path& dir, const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{path.filename().string()});
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

std::vector<std::string> tags_of(const LevelFile& f) {
    std::vector<std::string> out;
    for (const SectionEntry& e : f.entries()) out.push_back(e.tag_str());
    return out;
}

TEST(LevelWrite, MinimalLevelHasThreeSectionsBackToBack) {
    TempDir dir;
    const auto path = dir.path() / "tiny.zemt";
    ASSERT_TRUE(write_level_file(path, minimal_level()));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(tags_of(*f), (std::vector<std::string>{"meta", "sim", "geometry"}));
    // Read back, it holds the default lighting profile, so a second write
    // gives the file a lighting section.
    auto back = load_level(*f);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(back->lighting.profiles, std::vector<LightingProfile>{default_lighting_profile()});
    EXPECT_EQ(tags_of(*f).size(), 3u);
    EXPECT_EQ(core_sections(*back).size(), 4u);
    EXPECT_EQ(f->header().payload_floor, 4096u);
    EXPECT_EQ(f->header().table_offset, 64u);
    std::uint64_t at = 4096;
    const std::uint16_t versions[] = {0, 8, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        const SectionEntry& e = f->entries()[i];
        EXPECT_EQ(e.offset, at) << e.tag_str();
        EXPECT_EQ(e.version, versions[i]);
        EXPECT_EQ(e.flags, 1);
        at += e.stored;
    }
    EXPECT_EQ(f->file_len(), at);
}

TEST(LevelWrite, FullLevelReopensWithItsDigestsAndLoadsBackEqual) {
    TempDir dir;
    const auto path = dir.path() / "full.zemt";
    const Level level = full_level();
    ASSERT_TRUE(write_level_file(path, level));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();

    EXPECT_EQ(tags_of(*f),
              (std::vector<std::string>{"meta", "variants", "sim", "geometry", "textures", "lightmaps", "skies",
                                        "minimap", "lighting", "entities", "cubemaps", "acoustics", "props", "cameras", "sites",
                                        "game.notes", "zemt.assets", "zemt.shots"}));

    // Every digest is BLAKE3 of the stored bytes; the table digest and the
    // identity are those of the file as it lies on disk.
    auto whole = platform::read_file(path, 1 << 26);
    ASSERT_TRUE(whole);
    for (const SectionEntry& e : f->entries()) {
        std::span<const std::byte> stored(whole->data() + e.offset, e.stored);
        EXPECT_EQ(e.digest, section_digest(stored)) << e.tag_str();
    }
    const std::uint64_t floor = f->header().payload_floor;
    EXPECT_EQ(f->header().table_digest,
              table_digest(std::span<const std::byte>(*whole).subspan(64, floor - 64), f->header().section_count));
    EXPECT_EQ(f->header().identity, level_identity(f->entries()));

    // "zemt.assets" is stored raw, chunk by chunk.
    const SectionEntry* assets = f->find("zemt.assets");
    ASSERT_NE(assets, nullptr);
    auto table = parse_chunk_table(std::span<const std::byte>(whole->data() + assets->offset, assets->stored),
                                   assets->unpacked);
    ASSERT_TRUE(table);
    for (const ChunkEntry& c : table->chunks) EXPECT_EQ(c.codec, 0);
    EXPECT_EQ(f->find("zemt.shots")->flags, 0);
    EXPECT_EQ(f->find("game.notes")->flags, 1);
    EXPECT_EQ(f->find("game.notes")->version, 4);
    EXPECT_TRUE(level_is_thin(*f));

    // Identical textures became one blob; the sky and cubemap are separate.
    auto entries = asset_entries(*f);
    ASSERT_TRUE(entries) << entries.error().to_string();
    EXPECT_EQ(entries->size(), 3u);  // bc1(1), png(2), the sky cube

    auto back = load_level(*f);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->name(), level.name());
    EXPECT_EQ(back->meta(), level.meta());
    EXPECT_EQ(back->variants, level.variants);
    EXPECT_EQ(back->sim, level.sim);
    leveltest::expect_same_geometry(back->geometry, level.geometry);
    EXPECT_EQ(back->textures, level.textures);
    EXPECT_EQ(back->lightmaps, level.lightmaps);
    EXPECT_EQ(back->skies, level.skies);
    EXPECT_EQ(back->minimap, level.minimap);
    EXPECT_EQ(back->entities, level.entities);
    EXPECT_EQ(back->cubemaps, level.cubemaps);
    EXPECT_EQ(back->acoustics, level.acoustics);
    EXPECT_EQ(back->lighting, level.lighting);
    EXPECT_EQ(back->props, level.props);
    EXPECT_EQ(back->cameras, level.cameras);
    EXPECT_EQ(back->sites, level.sites);
    // Extension sections come back in table order, "zemt.shots" last.
    ASSERT_EQ(back->extensions.size(), 2u);
    EXPECT_EQ(back->extensions[0], level.extensions[1]);
    EXPECT_EQ(back->extensions[1], level.extensions[0]);
    EXPECT_TRUE(back->blobs.empty());

    // Writing what was read gives the same sections again.
    const auto again = dir.path() / "again.zemt";
    ASSERT_TRUE(write_level_file(again, *back));
    auto g = LevelFile::open(again);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->identity(), f->identity());
}

TEST(LevelWrite, ListedBlobsAreIndexedAndStoredOnce) {
    TempDir dir;
    Level level = minimal_level();
    level.textures = {leveltest::bc1(1)};
    const Bytes same = level.textures[0].bytes;
    const Bytes other = leveltest::pattern(5000, 9);
    level.blobs.push_back(ListedBlob{std::nullopt, blob_key_of(leveltest::pattern(3, 3)), 3, 2});  // held elsewhere
    level.blobs.push_back(ListedBlob{same, blob_key_of(same), same.size(), 1});                     // an image's
    level.blobs.push_back(ListedBlob{other, blob_key_of(other), other.size(), 3});
    const auto path = dir.path() / "blobs.zemt";
    ASSERT_TRUE(write_level_file(path, level)) ;
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f);
    EXPECT_EQ(tags_of(*f), (std::vector<std::string>{"meta", "sim", "geometry", "textures", "zemt.blobs",
                                                    "zemt.assets"}));
    auto listed = read_blob_index_section(*f);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*listed)[i].key, level.blobs[i].key);
        EXPECT_EQ((*listed)[i].size, level.blobs[i].size);
        EXPECT_EQ((*listed)[i].kind, level.blobs[i].kind);
        EXPECT_FALSE((*listed)[i].bytes);
    }
    auto entries = asset_entries(*f);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);

    // A listed blob whose bytes are not its key fails the write.
    level.blobs[2].size += 1;
    EXPECT_EQ(error_text(write_level_file(dir.path() / "bad.zemt", level)),
              "blob 2 does not match the key and size the level gives it");
}

struct RefusedCase {
    std::string tag;
    std::string message;
};

TEST(LevelWrite, ExtensionTagsAreTested) {
    const std::vector<RefusedCase> cases = {
        {"Game.x", "section tag \"Game.x\" may only hold a-z, 0-9, '.', '_' and '-'"},
        {"game/x", "section tag \"game/x\" may only hold a-z, 0-9, '.', '_' and '-'"},
        {"say\"x\".y", "section tag \"say\\\"x\\\".y\" may only hold a-z, 0-9, '.', '_' and '-'"},
        {"letters", "extension section \"letters\" needs a dotted name like game.name"},
        {"zemt.assets", "extension section \"zemt.assets\" is written by the level writer itself"},
        {"zemt.packs", "extension section \"zemt.packs\" is written by the level writer itself"},
        {"abcdefgh.ijklmnop", "section tag \"abcdefgh.ijklmnop\" must be 1 to 16 bytes"},
        {"", "section tag \"\" must be 1 to 16 bytes"},
        {"game.twice", "extension section \"game.twice\" is given twice"},
    };
    TempDir dir;
    for (const RefusedCase& c : cases) {
        Level level = minimal_level();
        if (c.tag == "game.twice") level.extensions.push_back(ExtensionSection{c.tag, {}, 0, true});
        level.extensions.push_back(ExtensionSection{c.tag, {}, 0, true});
        const auto path = dir.path() / "x.zemt";
        EXPECT_EQ(error_text(write_level_file(path, level)), c.message) << c.tag;
        // Refused after the file was created: the path holds an empty file
        // and nothing else was written beside it.
        expect_only_an_empty_file(dir.path(), path);
    }
}

TEST(LevelWrite, SectionCountLimits) {
    auto level_with = [](std::size_t sections) {
        Level level = minimal_level();
        for (std::size_t i = 3; i < sections; ++i)
            level.extensions.push_back(ExtensionSection{fmt::format("x.{}", i), {}, 0, false});
        return level;
    };
    TempDir dir;
    const auto path = dir.path() / "many.zemt";
    ASSERT_TRUE(write_level_file(path, level_with(1015)));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->entries().size(), 1015u);
    EXPECT_EQ(f->header().payload_floor, 131'072u);
    EXPECT_EQ(f->entries().back().stored, 4u);  // empty contents: the chunk count alone
    EXPECT_EQ(f->entries().back().unpacked, 0u);

    EXPECT_EQ(error_text(write_level_file(path, level_with(1016))),
              "1016 sections need more table than the format reserves");
    EXPECT_EQ(error_text(write_level_file(path, level_with(1025))), "1025 sections where the format carries 1024");
}

TEST(LevelWrite, SizeBoundsOfGeometryAndSim) {
    EXPECT_EQ(geometry_size_bound(41'297'762, 0), 2'147'483'624u);
    EXPECT_TRUE(codecs::check_section_bound("geometry", geometry_size_bound(41'297'762, 0)));
    EXPECT_EQ(error_text(codecs::check_section_bound("geometry", geometry_size_bound(41'297'763, 0))),
              "geometry section would be at least 2147483676 B, past the 2147483647 B a FlatBuffer addresses");
    EXPECT_EQ(geometry_size_bound(UINT64_MAX / 8, 0), UINT64_MAX);  // no wrap-around

    Sim sim;
    Collider c;
    c.shape = Planes{{Plane{}, Plane{}}};
    sim.colliders.push_back(c);
    c.shape = Hull{{Vec3{}, Vec3{}, Vec3{}}, {0, 1, 2}, {3}};
    sim.colliders.push_back(c);
    c.shape = Mesh{{Vec3{}}, {0, 0, 0}};
    sim.colliders.push_back(c);
    c.shape = Instance{};
    sim.colliders.push_back(c);
    sim.collision_models.push_back(CollisionModel{"m", Mesh{{Vec3{}, Vec3{}}, {0}}, {}, {}});
    EXPECT_EQ(sim_size_bound(sim), 2u * 16 + (3u * 12 + 4 * 2) + (12u + 12) + 0 + (24u + 4));

}

TEST(LevelWrite, ChunkBoundariesOfLargeSections) {
    TempDir dir;
    Level level = minimal_level();
    level.extensions.push_back(ExtensionSection{"x.four", leveltest::pattern(kChunkSize, 1), 0, false});
    level.extensions.push_back(ExtensionSection{"x.more", leveltest::pattern(kChunkSize + 1, 2), 0, false});
    const auto path = dir.path() / "big.zemt";
    ASSERT_TRUE(write_level_file(path, level));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f);
    auto whole = platform::read_file(path, 1 << 26);
    ASSERT_TRUE(whole);
    auto chunks_of = [&](const char* tag) {
        const SectionEntry* e = f->find(tag);
        auto t = parse_chunk_table(std::span<const std::byte>(whole->data() + e->offset, e->stored), e->unpacked);
        EXPECT_TRUE(t);
        std::vector<std::uint32_t> raw;
        for (const ChunkEntry& c : t->chunks) raw.push_back(c.raw);
        return raw;
    };
    EXPECT_EQ(chunks_of("x.four"), std::vector<std::uint32_t>{kChunkSize});
    EXPECT_EQ(chunks_of("x.more"), (std::vector<std::uint32_t>{kChunkSize, 1}));
    auto back = read_extension_section(*f, "x.more");
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, level.extensions[1].bytes);
}

// ---------------------------------------------------------------------------
// Images that cannot be their pixels

TEST(LevelWrite, ImagesWhoseBytesDoNotFitAreRefused) {
    TempDir dir;
    Level level = minimal_level();
    level.textures = {leveltest::bc1(1), leveltest::bc1(2)};
    level.textures[1].bytes.clear();  // as a level read with its blob missing
    const auto path = dir.path() / "x.zemt";
    EXPECT_EQ(error_text(write_level_file(path, level)),
              "texture 1 holds 0 B where its 4x4 BC1 image with 1 mips and 1 layers needs 8 B");
    level.textures[1] = leveltest::png(3);
    level.textures[1].bytes.clear();
    EXPECT_EQ(error_text(write_level_file(path, level)), "texture 1 holds no bytes for its 2x2 PNG image");
    level.textures.clear();
    level.skies.push_back(Sky{"night", leveltest::bc1(4, 6), 0});
    level.skies[0].cube.bytes.pop_back();
    EXPECT_EQ(error_text(write_level_file(path, level)),
              "the cube of sky 0 (\"night\") holds 47 B where its 4x4 BC1 image with 1 mips and 6 layers needs 48 B");
    expect_only_an_empty_file(dir.path(), path);
}

// ---------------------------------------------------------------------------
// The serializer on its own

struct Received {
    std::vector<std::size_t> sizes;  // buffer sizes; 0 stands for an end marker
};

Received drain(ChunkChannel& chunks, BufferChannel& free_buffers) {
    Received r;
    while (auto m = chunks.recv()) {
        r.sizes.push_back(m->buffer ? m->buffer->size() : 0);
        if (m->buffer) free_buffers.send(std::move(*m->buffer));
    }
    return r;
}

std::vector<SectionPlanEntry> plan_for(const Level& level, const AssetsPlan& assets) {
    auto plan = plan_level_sections(level, assets);
    EXPECT_TRUE(plan) << error_text(plan);
    return *plan;
}

TEST(LevelSerializer, MessagesFollowTheFourMebibyteRule) {
    Level level = minimal_level();
    level.extensions.push_back(ExtensionSection{"x.eight", leveltest::pattern(2 * kChunkSize, 5), 0, false});
    level.extensions.push_back(ExtensionSection{"x.empty", {}, 0, false});
    AssetsPlan assets;
    std::vector<SectionPlanEntry> plan = plan_for(level, assets);
    const SectionPlanEntry meta_only[] = {plan[0]};

    BufferChannel free_buffers;
    ChunkChannel chunks(2);
    for (int i = 0; i < 4; ++i) free_buffers.send(Bytes{});
    Received r;
    std::thread reader([&] { r = drain(chunks, free_buffers); });
    ASSERT_TRUE(serialize_sections(free_buffers, chunks, meta_only, level, assets));
    reader.join();
    const std::size_t meta_len = codecs::encode_meta_section(level.name(), level.meta()).size();
    EXPECT_EQ(r.sizes, (std::vector<std::size_t>{meta_len, 0}));

    // The whole plan: a section of exactly 8 MiB is two full buffers and a
    // marker; an empty one is a marker alone.
    BufferChannel free2;
    ChunkChannel chunks2(2);
    for (int i = 0; i < 4; ++i) free2.send(Bytes{});
    std::thread reader2([&] { r = drain(chunks2, free2); });
    ASSERT_TRUE(serialize_sections(free2, chunks2, plan, level, assets));
    reader2.join();
    ASSERT_EQ(r.sizes.size(), 3u * 2 + 3 + 1);
    EXPECT_EQ(std::vector<std::size_t>(r.sizes.begin() + 6, r.sizes.end()),
              (std::vector<std::size_t>{kChunkSize, kChunkSize, 0, 0}));
}

TEST(LevelSerializer, AWriterThatStopsGivesWentAwayUnderTheSectionTag) {
    Level level = minimal_level();
    level.extensions.push_back(ExtensionSection{"x.big", leveltest::pattern(3 * kChunkSize, 5), 0, false});
    AssetsPlan assets;
    std::vector<SectionPlanEntry> plan = plan_for(level, assets);

    BufferChannel free_buffers;
    ChunkChannel chunks(1);
    free_buffers.send(Bytes{});
    free_buffers.send(Bytes{});
    std::thread writer([&] {
        // The writer takes the first chunk of "x.big", then stops.
        while (auto m = chunks.recv()) {
            if (m->buffer && m->buffer->size() == kChunkSize) break;
            if (m->buffer) free_buffers.send(std::move(*m->buffer));
        }
        chunks.close();
        free_buffers.close();
    });
    auto st = serialize_sections(free_buffers, chunks, plan, level, assets);
    writer.join();
    EXPECT_EQ(error_text(st), "write x.big: the level writer went away");

    // With no buffer to start from, there is no section context.
    BufferChannel none;
    none.close();
    ChunkChannel c2(1);
    EXPECT_EQ(error_text(serialize_sections(none, c2, plan, level, assets)), "the level writer went away");
}

TEST(LevelSerializer, APlannedBlobWithoutBytesFailsWithItsKey) {
    Level level = minimal_level();
    level.textures = {leveltest::bc1(1)};
    auto assets = plan_level_assets(level);
    ASSERT_TRUE(assets);
    std::vector<SectionPlanEntry> plan = plan_for(level, *assets);
    const BlobKey key = assets->textures[0].blob->key;
    level.textures[0].bytes.clear();  // the source has gone empty since the plan

    BufferChannel free_buffers;
    ChunkChannel chunks(4);
    for (int i = 0; i < 8; ++i) free_buffers.send(Bytes{});
    Received r;
    std::thread reader([&] { r = drain(chunks, free_buffers); });
    auto st = serialize_sections(free_buffers, chunks, plan, level, *assets);
    reader.join();
    EXPECT_EQ(error_text(st), fmt::format("write zemt.assets: blob {} (Image(0)) has no bytes to store", blob_key_hex(key)));

    // A changed source that packs to another length is caught as well.
    level.textures[0].bytes = leveltest::pattern(100, 1);
    BufferChannel f2;
    ChunkChannel c2(4);
    for (int i = 0; i < 8; ++i) f2.send(Bytes{});
    std::thread reader2([&] { r = drain(c2, f2); });
    st = serialize_sections(f2, c2, plan, level, *assets);
    reader2.join();
    EXPECT_EQ(error_text(st),
              fmt::format("write zemt.assets: Image(0) packed to {} B where the blob index says {}: the compressor is "
                          "not reproducible on this build",
                          encode_payload(level.textures[0].bytes).size(), assets->payloads[0].stored));
}

// ---------------------------------------------------------------------------
// Failing devices

// The writer compresses chunks as they come, on any pool thread, and writes
// them in order: every section's stored bytes are still the payload form of
// its contents chunk after chunk (the embedded store's chunks raw), and the
// file is the same with one, two and eight threads.
TEST(LevelWrite, StreamedSectionsAreThePayloadFormWithAnyThreadCount) {
    Level level = full_level();
    // Several chunks in the sim, the geometry and an extension, compressible
    // and incompressible chunks mixed, and a short last chunk.
    Mesh mesh;
    mesh.vertices.resize(450'000);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
        mesh.vertices[i] = {static_cast<float>(i % 300), static_cast<float>(i / 300), static_cast<float>((i * 7919) % 13)};
    mesh.indices.resize(300'000);
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<std::uint32_t>((i * 31) % 450'000);
    Collider c;
    c.shape = std::move(mesh);
    level.sim.colliders.push_back(std::move(c));
    level.geometry.vertices.resize(200'000);
    for (std::size_t i = 0; i < level.geometry.vertices.size(); ++i)
        level.geometry.vertices[i].pos = {static_cast<float>(i), 0, static_cast<float>(i % 5)};
    Bytes mixed;
    for (int k = 0; k < 5; ++k) {
        Bytes part = k % 2 ? Bytes(kChunkSize, std::byte{7}) : leveltest::pattern(kChunkSize, 10 + k);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    mixed.resize(mixed.size() + 100, std::byte{1});
    level.extensions.push_back(ExtensionSection{"x.mixed", std::move(mixed), 0, false});

    TempDir dir;
    std::vector<Bytes> files;
    for (unsigned threads : {1u, 2u, 8u}) {
        const auto path = dir.path() / fmt::format("t{}.zemt", threads);
        platform::pool::with_threads(threads, [&] { ASSERT_TRUE(write_level_file(path, level)); });
        auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
        ASSERT_TRUE(bytes) << error_text(bytes);
        files.push_back(std::move(*bytes));
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(files[0] == files[2]);
    // The plain serializer, which encodes the sim section in its turn, gives
    // the same file as the writer's own, which encodes it ahead.
    {
        const auto path = dir.path() / "plain.zemt";
        ASSERT_TRUE(detail::write_level_file_with(path, level, serialize_sections));
        auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
        ASSERT_TRUE(bytes) << error_text(bytes);
        EXPECT_TRUE(*bytes == files[0]);
    }

    auto f = LevelFile::open(dir.path() / "t1.zemt");
    ASSERT_TRUE(f) << f.error().to_string();
    std::size_t multi_chunk = 0;
    for (const SectionEntry& e : f->entries()) {
        auto contents = fetch_section_payload(*f, e);
        ASSERT_TRUE(contents) << error_text(contents);
        const std::span<const std::byte> stored =
            std::span<const std::byte>(files[0]).subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.stored));
        Bytes expected;
        if (e.tag_str() == "zemt.assets") {
            std::vector<ChunkEntry> chunks;
            for (std::size_t at = 0; at < contents->size(); at += kChunkSize) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSize, contents->size() - at));
                chunks.push_back(ChunkEntry{n, n, 0});
            }
            expected = *contents;
            encode_chunk_table(chunks, expected);
        } else {
            expected = encode_payload(*contents);
        }
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin(), expected.end())) << e.tag_str();
        if (contents->size() > kChunkSize) ++multi_chunk;
    }
    EXPECT_EQ(multi_chunk, 3u);  // sim, geometry, x.mixed
}

// A level whose store holds several payloads: small images, a texture of
// three chunks (one of them compressible), a listed blob and one more image.
Level level_with_payloads() {
    Level level = full_level();
    Image big;
    big.width = 2048;
    big.height = 1024;
    big.encoding = ImageEncoding::Rgba8;
    big.mips = 1;
    big.layers = 1;
    big.bytes = leveltest::pattern(2 * kChunkSize + 1000, 77);
    for (std::size_t i = kChunkSize; i < 2 * kChunkSize; ++i) big.bytes[i] = std::byte{3};  // a compressible chunk
    level.textures.push_back(std::move(big));
    Bytes listed = leveltest::pattern(5000, 9);
    level.blobs.push_back(ListedBlob{listed, blob_key_of(listed), listed.size(), kBlobKindMesh});
    level.textures.push_back(leveltest::bc1(7));
    return level;
}

// The asset plan keeps the payloads it encoded to measure them, within its
// budget: the plan is the plain one, and a kept payload is exactly the
// encoding of its origin's bytes, with any thread count and any budget.
TEST(AssetsPlan, KeptPayloadsAreThePlainEncodingWithinTheBudget) {
    const Level level = level_with_payloads();
    auto plain = plan_level_assets(level);
    ASSERT_TRUE(plain) << error_text(plain);
    ASSERT_GE(plain->payloads.size(), 6u);
    std::uint64_t all = 0, largest = 0;
    for (const PlannedPayload& p : plain->payloads) {
        all += p.stored;
        largest = std::max(largest, p.stored);
    }
    // The draft, the first step, has the keyed lists and the payloads in
    // plan order, and an empty head exactly when there are payloads.
    {
        auto draft = draft_level_assets(level);
        ASSERT_TRUE(draft) << error_text(draft);
        EXPECT_EQ(draft->plan.textures, plain->textures);
        EXPECT_EQ(draft->plan.skies, plain->skies);
        ASSERT_TRUE(draft->plan.head);
        EXPECT_TRUE(draft->plan.head->empty());
        ASSERT_EQ(draft->payloads.size(), plain->payloads.size());
        for (std::size_t i = 0; i < draft->payloads.size(); ++i) {
            EXPECT_EQ(draft->payloads[i].origin, plain->payloads[i].origin);
            EXPECT_EQ(draft->payloads[i].blob.key, plain->payloads[i].key);
        }
        // Stopped, the second step encodes nothing and gives no plan.
        std::atomic<bool> stop{true};
        EXPECT_EQ(error_text(pack_level_assets(*draft, 1 << 30, &stop)), "the asset plan was stopped");
        auto none = draft_level_assets(minimal_level());
        ASSERT_TRUE(none) << error_text(none);
        EXPECT_FALSE(none->plan.head);
        EXPECT_TRUE(none->payloads.empty());
    }
    for (unsigned threads : {1u, 2u, 8u}) {
        for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1}, largest, all - 1, all, 4 * all}) {
            SCOPED_TRACE(fmt::format("{} threads, budget {} B", threads, budget));
            platform::pool::with_threads(threads, [&] {
                auto packed = plan_level_assets_packed(level, budget);
                ASSERT_TRUE(packed) << error_text(packed);
                const AssetsPlan& p = packed->plan;
                EXPECT_EQ(p.textures, plain->textures);
                EXPECT_EQ(p.skies, plain->skies);
                EXPECT_EQ(p.head, plain->head);
                EXPECT_EQ(p.total, plain->total);
                ASSERT_EQ(p.payloads.size(), plain->payloads.size());
                ASSERT_EQ(packed->packed.size(), p.payloads.size());
                std::uint64_t kept = 0;
                std::size_t kept_count = 0;
                for (std::size_t i = 0; i < p.payloads.size(); ++i) {
                    EXPECT_EQ(p.payloads[i].origin, plain->payloads[i].origin);
                    EXPECT_EQ(p.payloads[i].key, plain->payloads[i].key);
                    EXPECT_EQ(p.payloads[i].stored, plain->payloads[i].stored);
                    const Bytes& b = packed->packed[i];
                    if (b.empty()) continue;
                    EXPECT_TRUE(b == encode_payload(origin_bytes(level, p.payloads[i].origin))) << i;
                    kept += b.size();
                    ++kept_count;
                }
                EXPECT_LE(kept, budget);
                if (budget >= all) {
                    EXPECT_EQ(kept_count, p.payloads.size());
                }
                if (budget <= 1) {
                    EXPECT_EQ(kept_count, 0u);  // every payload holds at least its chunk count
                }
            });
        }
    }
}

// The writer's own serializer stores the payloads the plan kept, the plain
// serializer encodes every payload again: the files are the same, with one,
// two and eight threads.
TEST(LevelWrite, KeptPayloadsGiveTheFileOfEncodingThemAgain) {
    const Level level = level_with_payloads();
    TempDir dir;
    const auto plain_path = dir.path() / "plain.zemt";
    ASSERT_TRUE(detail::write_level_file_with(plain_path, level, serialize_sections));
    auto plain = platform::read_file(plain_path, std::uint64_t{1} << 30);
    ASSERT_TRUE(plain) << error_text(plain);
    // Every payload kept (the writer's budget), some of them (the small
    // images but not the big texture), and none: the store is then hashed
    // chunk by chunk as it is written, and its payloads encoded again.
    struct Restore {
        ~Restore() { detail::set_kept_payload_bytes(std::uint64_t{256} << 20); }
    } restore;
    for (const std::uint64_t kept : {std::uint64_t{256} << 20, std::uint64_t{4096}, std::uint64_t{0}}) {
        detail::set_kept_payload_bytes(kept);
        for (unsigned threads : {1u, 2u, 8u}) {
            const auto path = dir.path() / fmt::format("t{}.zemt", threads);
            platform::pool::with_threads(threads, [&] { ASSERT_TRUE(write_level_file(path, level)); });
            auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
            ASSERT_TRUE(bytes) << error_text(bytes);
            EXPECT_TRUE(*bytes == *plain) << threads << " threads, " << kept << " bytes kept";
        }
    }
    auto f = LevelFile::open(plain_path);
    ASSERT_TRUE(f) << f.error().to_string();
    auto back = load_level(*f);
    ASSERT_TRUE(back) << error_text(back);
    ASSERT_EQ(back->textures.size(), level.textures.size());
    EXPECT_TRUE(back->textures[3].bytes == level.textures[3].bytes);
}

// Every place of the pool is taken while the serializer makes its way to the
// store: a thread from outside parks in the one free place, and of the two
// workers the one packing the assets waits, inside the packing, for work the
// other holds until the serializer has reached the store. The writer hands
// its chunks to the pool without waiting for a place (it compresses them
// itself meanwhile) and the serializer waits for the packing on its own
// thread, so the store is reached, the write ends, and the file is the
// plain serializer's.
TEST(LevelWrite, TheStoreIsReachedWithEveryPlaceOfThePoolTaken) {
    const Level level = level_with_payloads();
    TempDir dir;
    const auto plain_path = dir.path() / "plain.zemt";
    ASSERT_TRUE(detail::write_level_file_with(plain_path, level, serialize_sections));
    auto plain = platform::read_file(plain_path, std::uint64_t{1} << 30);
    ASSERT_TRUE(plain) << error_text(plain);

    using namespace std::chrono_literals;
    // Polls `flag` for up to `limit`; whether it was set.
    auto until = [](const std::atomic<bool>& flag, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; !flag.load();) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    std::atomic<bool> helped{false}, at_store{false}, released{false};
    std::atomic<bool> seen_helped{false}, seen_store{false}, packer_took{false};
    std::thread::id packer;
    detail::WriteSeams seams;
    seams.packing = [&] {
        packer = std::this_thread::get_id();
        // Which threads take the two items is the pool's choice: the packer
        // may take one (and waits there for the other to be taken) or leave
        // both to the others (and waits for them in the loop).
        platform::pool::for_each(2, [&](std::size_t) {
            if (std::this_thread::get_id() == packer) {
                packer_took.store(true);
                seen_helped.store(until(helped, 10s));
                return;
            }
            helped.store(true);
            seen_store.store(until(at_store, 10s));
        });
    };
    seams.store_wait = [&] { at_store.store(true); };
    struct Restore {
        ~Restore() {
            detail::set_write_seams({});
            platform::pool::set_threads(0);
        }
    } restore;
    platform::pool::set_threads(3);  // one place for a thread from outside, two workers
    detail::set_write_seams(seams);

    std::atomic<bool> parked{false};
    std::thread::id parked_on;
    std::thread outsider([&] {
        platform::pool::detail::execute([&] {
            parked_on = std::this_thread::get_id();
            parked.store(true);
            until(released, 30s);
        });
    });
    struct Release {
        std::atomic<bool>& released;
        std::thread& outsider;
        ~Release() {
            released.store(true);
            outsider.join();
        }
    } release{released, outsider};
    ASSERT_TRUE(until(parked, 10s));
    ASSERT_EQ(parked_on, outsider.get_id());  // in the free place, not on a worker

    const auto path = dir.path() / "busy.zemt";
    platform::testutil::finish_within(60s, "the write with every place of the pool taken",
                                      [&] { ASSERT_TRUE(write_level_file(path, level)); });
    // Another thread held part of the packing while the serializer reached
    // the store, and when the packer took a part itself it saw the other taken.
    EXPECT_TRUE(seen_store.load());
    EXPECT_TRUE(!packer_took.load() || seen_helped.load());
    auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
    ASSERT_TRUE(bytes) << error_text(bytes);
    EXPECT_TRUE(*bytes == *plain);
}

TEST(LevelWrite, AFullDeviceGivesAnErrorAndEveryThreadEnds) {
    if (!std::filesystem::exists("/dev/full")) ZEMT_SKIP_HERE("no /dev/full on this machine");
    Level level = full_level();
    level.extensions.push_back(ExtensionSection{"x.big", leveltest::pattern(6 * kChunkSize, 5), 0, false});
    for (unsigned threads : {1u, 4u}) {
        platform::pool::with_threads(threads, [&] {
            auto st = write_level_file("/dev/full", level);
            ASSERT_FALSE(st);
            // A failed write is the system's error alone, without a context line.
            EXPECT_EQ(st.error().to_string(), "No space left on device");
        });
    }
}

// A chunk whose compression fails (here: the machine gives no memory for
// it) ends the write with an error that names the chunk, whichever thread
// compressed it, a pool thread or the writer's own: no wait is left for a
// chunk that will never be done, and the publish leaves nothing behind. The
// chunks before it and after it compress as usual.
TEST(LevelWrite, AChunkWhoseCompressionFailsEndsTheWrite) {
    Level level = full_level();
    const Bytes big = leveltest::pattern(6 * kChunkSize, 5);
    level.extensions.push_back(ExtensionSection{"x.big", big, 0, false});
    const std::span<const std::byte> third = std::span<const std::byte>(big).subspan(2 * kChunkSize, kChunkSize);
    std::atomic<int> on_pool{0}, on_writer{0};
    std::atomic<std::thread::id> writer;
    detail::WriteSeams seams;
    seams.compress = [&](std::span<const std::byte> chunk) {
        if (chunk.size() != third.size() || std::memcmp(chunk.data(), third.data(), third.size()) != 0) return;
        (std::this_thread::get_id() == writer.load() ? on_writer : on_pool).fetch_add(1);
        throw std::bad_alloc();
    };
    struct Restore {
        ~Restore() { detail::set_write_seams({}); }
    } restore;
    detail::set_write_seams(seams);
    TempDir dir;
    using namespace std::chrono_literals;
    for (unsigned threads : {1u, 2u, 8u}) {
        for (int round = 0; round < 4; ++round) {
            platform::testutil::finish_within(60s, "a write whose chunk cannot be compressed", [&] {
                writer.store(std::this_thread::get_id());
                platform::pool::with_threads(threads, [&] {
                    auto st = platform::publish_file(dir.path() / "a.zemt", [&](const std::filesystem::path& temp) {
                        return write_level_file(temp, level);
                    });
                    ASSERT_FALSE(st) << threads << " threads";
                    EXPECT_EQ(st.error().to_string(), "compress chunk 2 of x.big: out of memory") << threads << " threads";
                });
            });
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << threads << " threads";
        }
    }
    // The fault came from a pool thread at least once: the case where the
    // writer would wait for the chunk.
    EXPECT_GT(on_pool.load(), 0) << on_writer.load() << " on the writer's thread";
}

// Chunks of a mebibyte or more are written by a thread of their own while
// the writer goes on: raw chunks of the pool's buffers (an incompressible
// extension, the store), compressed chunks of that size (a half-compressible
// extension) and small ones between them land where the table says. Every
// section reads back through its digest, the same file with one, two and
// eight threads; a full device gives the system's error from such a write.
TEST(LevelWrite, LargeChunksWrittenBehindLandWhereTheTableSays) {
    Level level = level_with_payloads();
    Bytes noise = leveltest::pattern(2 * kChunkSize + 77, 31);
    Bytes half = leveltest::pattern(3 * kChunkSize + 5, 32);
    for (std::size_t i = 0; i < half.size(); i += 2) half[i] = std::byte{0};  // compresses to about half
    level.extensions.push_back(ExtensionSection{"x.noise", noise, 0, false});
    level.extensions.push_back(ExtensionSection{"x.small", leveltest::pattern(1000, 33), 0, false});
    level.extensions.push_back(ExtensionSection{"x.half", half, 0, true});
    TempDir dir;
    std::optional<Bytes> first;
    for (unsigned threads : {1u, 2u, 8u}) {
        const auto path = dir.path() / fmt::format("t{}.zemt", threads);
        platform::pool::with_threads(threads, [&] { ASSERT_TRUE(write_level_file(path, level)); });
        auto f = LevelFile::open(path);
        ASSERT_TRUE(f) << f.error().to_string();
        bool big_compressed = false;
        for (const SectionEntry& e : f->entries()) {
            auto payload = fetch_section_payload(*f, e);
            ASSERT_TRUE(payload) << e.tag_str() << ": " << error_text(payload);
            if (e.tag_str() == "x.noise") {
                EXPECT_TRUE(*payload == noise);
            }
            if (e.tag_str() == "x.half") {
                EXPECT_TRUE(*payload == half);
                big_compressed = e.stored >= 3 * 1'048'576 && e.stored < half.size();
            }
        }
        EXPECT_TRUE(big_compressed) << "the half-compressible section's chunks are compressed and over a mebibyte";
        auto back = load_level(*f);
        ASSERT_TRUE(back) << error_text(back);
        EXPECT_TRUE(back->textures[level.textures.size() - 2].bytes == level.textures[level.textures.size() - 2].bytes);
        auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
        ASSERT_TRUE(bytes) << error_text(bytes);
        if (!first) first = std::move(*bytes);
        else EXPECT_TRUE(*bytes == *first) << threads << " threads";
    }
    if (std::filesystem::exists("/dev/full")) {
        for (unsigned threads : {1u, 4u}) {
            platform::pool::with_threads(threads, [&] {
                auto st = write_level_file("/dev/full", level);
                ASSERT_FALSE(st);
                EXPECT_EQ(st.error().to_string(), "No space left on device");
            });
        }
    }
}

// The writer's own serializer hands whole sections (core sections in their
// builder's buffer, extension sections in the level) to the chunks without
// copying them into the pool's buffers: the file is byte for byte the one of
// the plain serializer, which copies every byte, with one, two and eight
// threads. Sections of several chunks with a short last one, of exactly one
// chunk, empty, incompressible (raw chunks written behind from the section's
// own bytes) and half-compressible.
TEST(LevelWrite, SectionsLentWholeGiveThePlainSerializersFile) {
    Level level = level_with_payloads();
    Geometry& g = level.geometry;
    const std::size_t verts = 200'000;  // about 10 MB of vertices: three chunks
    g.vertices.resize(verts);
    for (std::size_t i = 0; i < verts; ++i) {
        Vertex& v = g.vertices[i];
        v.pos = {static_cast<float>(i % 512), static_cast<float>(i / 512), static_cast<float>((i * 7919) % 61)};
        v.normal = {0, 0, 1};
        v.uv = {v.pos.x / 64.0f, v.pos.y / 64.0f};
    }
    g.indices.resize(verts * 3);
    for (std::size_t i = 0; i < g.indices.size(); ++i) g.indices[i] = static_cast<std::uint32_t>((i / 3 + i % 3) % verts);
    g.materials.resize(1);
    g.batches.assign(1, Batch{});
    g.batches[0].index_count = static_cast<std::uint32_t>(g.indices.size());
    Bytes half = leveltest::pattern(3 * kChunkSize + 5, 32);
    for (std::size_t i = 0; i < half.size(); i += 2) half[i] = std::byte{0};
    level.extensions.push_back(ExtensionSection{"x.noise", leveltest::pattern(2 * kChunkSize + 77, 31), 0, false});
    level.extensions.push_back(ExtensionSection{"x.one", leveltest::pattern(kChunkSize, 34), 0, true});
    level.extensions.push_back(ExtensionSection{"x.empty", {}, 0, false});
    level.extensions.push_back(ExtensionSection{"x.half", half, 0, true});
    level.extensions.push_back(ExtensionSection{"x.small", leveltest::pattern(1000, 33), 0, false});

    TempDir dir;
    const auto plain_path = dir.path() / "plain.zemt";
    ASSERT_TRUE(detail::write_level_file_with(plain_path, level, serialize_sections));
    auto plain = platform::read_file(plain_path, std::uint64_t{1} << 30);
    ASSERT_TRUE(plain) << error_text(plain);
    for (unsigned threads : {1u, 2u, 8u}) {
        const auto path = dir.path() / fmt::format("t{}.zemt", threads);
        platform::pool::with_threads(threads, [&] { ASSERT_TRUE(write_level_file(path, level)); });
        auto bytes = platform::read_file(path, std::uint64_t{1} << 30);
        ASSERT_TRUE(bytes) << error_text(bytes);
        EXPECT_TRUE(*bytes == *plain) << threads << " threads";
    }
    auto f = LevelFile::open(plain_path);
    ASSERT_TRUE(f) << f.error().to_string();
    const SectionEntry* geo = f->find("geometry");
    ASSERT_NE(geo, nullptr);
    EXPECT_GT(geo->unpacked, 2 * std::uint64_t{kChunkSize});
    auto back = load_level(*f);
    ASSERT_TRUE(back) << error_text(back);
    ASSERT_EQ(back->geometry.vertices.size(), verts);
    EXPECT_EQ(std::memcmp(back->geometry.vertices.data(), level.geometry.vertices.data(), verts * sizeof(Vertex)), 0);
    EXPECT_TRUE(back->geometry.indices == level.geometry.indices);
    // Every extension section comes back ("zemt.shots" is written last).
    ASSERT_EQ(back->extensions.size(), level.extensions.size());
    for (const ExtensionSection& x : level.extensions) {
        auto it = std::find_if(back->extensions.begin(), back->extensions.end(),
                               [&](const ExtensionSection& b) { return b.tag == x.tag; });
        ASSERT_NE(it, back->extensions.end()) << x.tag;
        EXPECT_EQ(*it, x) << x.tag;
    }
}

TEST(LevelWrite, AFailedPublishLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir.path() / "taken";
    ASSERT_TRUE(platform::create_dirs(target / "inside"));  // a folder that cannot be replaced by a file
    auto st = platform::publish_file(
        target, [&](const std::filesystem::path& temp) { return write_level_file(temp, minimal_level()); });
    EXPECT_FALSE(st);
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);

    // A level published over an older one replaces it whole.
    const auto path = dir.path() / "a.zemt";
    ASSERT_TRUE(write_level_file(path, minimal_level()));
    ASSERT_TRUE(platform::publish_file(
        path, [&](const std::filesystem::path& temp) { return write_level_file(temp, full_level()); }));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(tags_of(*f).size(), 18u);
}

TEST(LevelWrite, WritesExactlyThePathItIsGiven) {
    TempDir dir;
    const auto path = dir.path() / "a.zemt";
    ASSERT_TRUE(write_level_file(path, minimal_level()));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.zemt"});

    // The file cannot be created: "create {}" over the system's error alone.
    const auto missing = dir.path() / "no" / "such" / "a.zemt";
    EXPECT_EQ(error_text(write_level_file(missing, minimal_level())),
              fmt::format("create {}: No such file or directory", missing.string()));
}

TEST(LevelWrite, EverySectionKindIsWrittenAtItsVersion) {
    TempDir dir;
    const auto path = dir.path() / "full.zemt";
    ASSERT_TRUE(write_level_file(path, full_level()));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();
    const std::vector<std::pair<std::string, std::uint16_t>> expected = {
        {"meta", 0},     {"variants", 0}, {"sim", 8},      {"geometry", 3},  {"textures", 1},
        {"lightmaps", 0}, {"skies", 1},   {"minimap", 1},  {"lighting", 2},  {"entities", 0},
        {"cubemaps", 0}, {"acoustics", 0}, {"props", 3},   {"cameras", 0},   {"sites", 2},
        {"zemt.assets", 0},
    };
    for (const auto& [tag, version] : expected) {
        const SectionEntry* e = f->find(tag);
        ASSERT_NE(e, nullptr) << tag;
        EXPECT_EQ(e->version, version) << tag;
        EXPECT_EQ(e->flags, is_extension_tag(tag) ? 0 : 1) << tag;
    }
    // The written list of blobs is version 0 and outside the identity too.
    Level named = minimal_level();
    ListedBlob listed;
    listed.key.bytes[0] = 0x42;
    listed.size = 10;
    listed.kind = 2;
    named.blobs.push_back(listed);
    const auto thin = dir.path() / "thin.zemt";
    ASSERT_TRUE(write_level_file(thin, named));
    auto t = LevelFile::open(thin);
    ASSERT_TRUE(t) << t.error().to_string();
    const SectionEntry* blobs = t->find("zemt.blobs");
    ASSERT_NE(blobs, nullptr);
    EXPECT_EQ(blobs->version, 0);
    EXPECT_EQ(blobs->flags, 0);
}

TEST(LevelWrite, CompressedChunksArePlainZstdLevelThree) {
    TempDir dir;
    const auto path = dir.path() / "a.zemt";
    Level level = minimal_level();
    Bytes data(kChunkSize + 5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::byte>((i * i / 7) % 61);
    level.extensions.push_back(ExtensionSection{"x.data", data, 0, false});
    ASSERT_TRUE(write_level_file(path, level));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f);
    auto whole = platform::read_file(path, 1 << 26);
    ASSERT_TRUE(whole);
    const SectionEntry* e = f->find("x.data");
    ASSERT_NE(e, nullptr);
    const std::span<const std::byte> stored(whole->data() + e->offset, e->stored);
    auto table = parse_chunk_table(stored, e->unpacked);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->chunks.size(), 2u);
    std::size_t src = 0, raw = 0;
    for (const ChunkEntry& c : table->chunks) {
        ASSERT_EQ(c.codec, 1) << "the pattern compresses";
        const std::span<const std::byte> piece = std::span<const std::byte>(level.extensions[0].bytes).subspan(raw, c.raw);
        Bytes plain(ZSTD_compressBound(piece.size()));
        const std::size_t n = ZSTD_compress(plain.data(), plain.size(), piece.data(), piece.size(), 3);
        ASSERT_FALSE(ZSTD_isError(n));
        plain.resize(n);
        EXPECT_TRUE(Bytes(stored.begin() + static_cast<std::ptrdiff_t>(src),
                          stored.begin() + static_cast<std::ptrdiff_t>(src + c.stored)) == plain)
            << "chunk at " << raw;
        src += c.stored;
        raw += c.raw;
    }
}

#if !ZEMT_SANITIZED_BUILD
TEST(LevelWrite, AnOversizedSimIsRefusedBeforeAnythingIsWritten) {
    // 536,870,912 mesh indices bound the sim section at 2,147,483,648 B, one
    // byte past what a FlatBuffer addresses (2 GiB of memory for the test).
    TempDir dir;
    const auto path = dir.path() / "big.zemt";
    Level level = minimal_level();
    level.sim.colliders.clear();
    level.sim.collision_models.clear();
    Collider c;
    Mesh m;
    m.indices.resize(536'870'912);
    c.shape = std::move(m);
    level.sim.colliders.push_back(std::move(c));
    EXPECT_EQ(error_text(write_level_file(path, level)),
              "sim section would be at least 2147483648 B, past the 2147483647 B a FlatBuffer addresses");
    expect_only_an_empty_file(dir.path(), path);
}
#endif

// ---------------------------------------------------------------------------
// A serializer that breaks its side of the channel contract

namespace {

// Sends `ends` end markers and no bytes, then returns.
detail::SerializeFn ends_only(std::size_t ends) {
    return [ends](BufferChannel& free_buffers, ChunkChannel& chunks, std::span<const SectionPlanEntry>, const Level&,
                  const AssetsPlan&) -> platform::Status {
        for (std::size_t i = 0; i < ends; ++i)
            if (!chunks.send(ChunkMessage{})) break;
        chunks.close();
        free_buffers.close();
        return {};
    };
}

}  // namespace

TEST(LevelWrite, TheWritersAnswersToABrokenSerializer) {
    TempDir dir;
    const auto path = dir.path() / "a.zemt";
    const Level level = minimal_level();  // three planned sections
    EXPECT_EQ(error_text(detail::write_level_file_with(path, level, ends_only(4))),
              "more sections than the table holds");
    EXPECT_EQ(error_text(detail::write_level_file_with(path, level, ends_only(2))), "2 of 3 sections were written");
    EXPECT_EQ(error_text(detail::write_level_file_with(
                  path, level,
                  [](BufferChannel&, ChunkChannel& chunks, std::span<const SectionPlanEntry>, const Level&,
                     const AssetsPlan&) -> platform::Status {
                      chunks.send(ChunkMessage{});
                      throw std::runtime_error("broken");
                  })),
              "the level serializer panicked");
    // The same plan with every section empty but present is a level.
    ASSERT_TRUE(detail::write_level_file_with(path, level, ends_only(3)));
    auto f = LevelFile::open(path);
    ASSERT_TRUE(f) << f.error().to_string();
    for (const SectionEntry& e : f->entries()) EXPECT_EQ(e.stored, 4u) << e.tag_str();
}

}  // namespace
}  // namespace zemt
