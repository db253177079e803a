// Writes the seed corpora of the fuzz targets: small valid files made by the
// project's own writers, one folder per target below the given folder. Every
// seed is read back with the reader it seeds; a seed that does not pass is an
// error, so the corpora stay valid as the formats grow.
//
//   zemt_fuzz_seeds <folder>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/sections.hpp"
#include "fuzz/seeds_apex.hpp"
#include "fuzz/seeds_bo1.hpp"
#include "fuzz/seeds_cod4.hpp"
#include "fuzz/seeds_iw_fastfile.hpp"
#include "fuzz/seeds_mw2.hpp"
#include "fuzz/seeds_swbf2.hpp"
#include "fuzz/seeds_halo2.hpp"
#include "fuzz/seeds_q3.hpp"
#include "platform/file.hpp"
#include "zemt-bake/assemble/sky_cache_entry.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/mesh.hpp"
#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/zstd.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_meshopt_writer.hpp"
#include "zemt-bake/tests/source2_resource_writer.hpp"
#include "zemt-bake/tests/source2_model_writer.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/prop_data.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/tests/source2_vtex_writer.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/bc/image.hpp"
#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"
#include "zemt/level_write.hpp"
#include "zemt/payload.hpp"
#include "zemt/symbols/sidecar.hpp"
#include "zemt/tests/sim_fixtures.hpp"
#include "zemt/vusk/read.hpp"
#include "zemt/vusk/shared.hpp"
#include "zemt/vusk/write.hpp"
#include "zemt-bake/source/keyvalues.hpp"
#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source/vtf.hpp"
#include "zemt-bake/source/vpk.hpp"
#include "zemt-bake/tests/iw_walk_readers.hpp"
#include "zemt-bake/tests/iw_iwi_writer.hpp"
#include "zemt-bake/iw/iwi.hpp"
#include "zemt-bake/iw/light_grid.hpp"
#include "zemt-bake/tests/iw_light_grid_writer.hpp"
#include "zemt-bake/tests/source_vpk_writer.hpp"
#include "zemt-bake/tests/source_vtf_writer.hpp"
#include "zemt-bake/source/vbsp.hpp"
#include "zemt-bake/tests/source_install_writer.hpp"
#include "zemt-bake/tests/source_scene_writer.hpp"
#include "zemt-bake/tests/source_vbsp_writer.hpp"
#include "zemt-bake/source/mdl.hpp"
#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"
#include "zemt-bake/source/map_text.hpp"
#include "zemt-bake/reflex/effect.hpp"
#include "zemt-bake/reflex/light.hpp"
#include "zemt-bake/reflex/map.hpp"
#include "zemt-bake/reflex/material.hpp"
#include "zemt-bake/reflex/mesh.hpp"
#include "zemt-bake/reflex/textureset.hpp"
#include "zemt-bake/tests/reflex_install_writer.hpp"
#include "zemt-bake/tests/reflex_maps.hpp"
#include "zemt-bake/source/places.hpp"
#include "zemt-bake/tests/source_nav_writer.hpp"
#include "fuzz/source2_map_bundle.hpp"
#include "zemt-bake/tests/source2_map_writer.hpp"

namespace fs = std::filesystem;
using zemt::Bytes;

namespace {

int failures = 0;

void fail(const std::string& what) {
    std::fprintf(stderr, "seed: %s\n", what.c_str());
    ++failures;
}

Bytes text_bytes(std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}

Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out[i] = std::byte(i % 7 < 4 ? x & 0xFF : i & 0x0F);
    }
    return out;
}

void put(const fs::path& dir, const std::string& name, std::span<const std::byte> bytes) {
    if (auto s = platform::write_file_atomic(dir / name, bytes); !s) fail(s.error().to_string());
}

struct SectionSeed {
    std::string tag;
    std::uint16_t version = 0;
    Bytes contents;
    bool raw = false;  // chunks kept raw (an embedded store)
};

// The sections of a small level as the writers make them.
std::vector<SectionSeed> level_sections() {
    using namespace zemt;
    using namespace zemt::codecs;
    std::vector<SectionSeed> s;
    LevelMeta meta;
    s.push_back({"meta", 0, encode_meta_section("seed", meta)});
    std::vector<Entity> ents = {{"worldspawn", {{"message", "seed"}, {"music", "x.ogg"}}},
                                {"info_player_start", {{"origin", "0 0 24"}, {"angle", "90"}}}};
    s.push_back({"entities", 0, encode_entities_section(ents)});
    s.push_back({"sim", 8, encode_sim_section(sim_test::rich_sim())});
    s.push_back({"geometry", 0, encode_geometry_section(Geometry{})});
    s.push_back({"lighting", 2, encode_lighting_section(Lighting{})});
    s.push_back({"props", 3, encode_props_section(Props{})});
    s.push_back({"variants", 0, encode_variants_section(Variants{})});
    s.push_back({"cameras", 0, encode_cameras_section(std::vector<BakedCamera>{})});
    s.push_back({"sites", 2, encode_sites_section(std::vector<Site>{})});
    s.push_back({"acoustics", 0, encode_acoustics_section(Acoustics{})});
    s.push_back({"minimap", 1, encode_minimap_section(Minimap{})});
    s.push_back({"lightmaps", 0, encode_lightmaps_section(std::vector<Lightmap>{})});
    s.push_back({"skies", 1, encode_skies_section(std::vector<KeyedSky>{})});
    s.push_back({"textures", 1, encode_textures_section(std::vector<KeyedImage>{})});
    s.push_back({"cubemaps", 0, encode_cubemaps_section(std::vector<Image>{})});
    s.push_back({"zemt.shots", 0, encode_shots_section(std::vector<Shot>{})});
    return s;
}

std::vector<zemt::vusk::StoreBlob> store_blobs(int count) {
    std::vector<zemt::vusk::StoreBlob> blobs;
    for (int i = 0; i < count; ++i) {
        Bytes b = pattern(40 + 700 * i, i + 1);
        zemt::vusk::StoreBlob sb;
        sb.key = zemt::blob_key_of(b);
        sb.size = b.size();
        sb.kind = std::uint16_t(i % 2);
        sb.stored = zemt::encode_payload(b);
        blobs.push_back(std::move(sb));
    }
    std::sort(blobs.begin(), blobs.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return blobs;
}

// A payload whose chunks are all stored raw.
Bytes raw_payload(std::span<const std::byte> contents) {
    Bytes out(contents.begin(), contents.end());
    std::vector<zemt::ChunkEntry> chunks;
    for (std::size_t at = 0; at < contents.size(); at += zemt::kChunkSize) {
        const auto n = std::uint32_t(std::min<std::size_t>(zemt::kChunkSize, contents.size() - at));
        chunks.push_back({n, n, std::uint8_t(zemt::ChunkCodec::Raw)});
    }
    zemt::encode_chunk_table(chunks, out);
    return out;
}

// A level laid out as a full write does: the table at 64, payloads from the floor.
Bytes level_file(const std::vector<SectionSeed>& sections) {
    using namespace zemt;
    const std::uint64_t floor = payload_floor_for(sections.size());
    Bytes file(floor, std::byte{0});
    std::vector<SectionEntry> entries;
    for (const SectionSeed& s : sections) {
        Bytes stored = s.raw ? raw_payload(s.contents) : encode_payload(s.contents);
        SectionEntry e;
        e.tag = *make_section_tag(s.tag);
        e.version = s.version;
        e.flags = is_extension_tag(s.tag) ? 0 : kSectionInIdentity;
        e.offset = file.size();
        e.stored = stored.size();
        e.unpacked = s.contents.size();
        e.digest = section_digest(stored);
        file.insert(file.end(), stored.begin(), stored.end());
        entries.push_back(e);
    }
    Bytes table;
    for (const SectionEntry& e : entries) encode_section_entry(e, table);
    std::memcpy(file.data() + 64, table.data(), table.size());
    LevelHeader h;
    h.identity = level_identity(entries);
    h.section_count = std::uint32_t(entries.size());
    h.payload_floor = floor;
    h.table_digest = table_digest(std::span(file).subspan(64, floor - 64), h.section_count);
    Bytes head;
    encode_level_header(h, head);
    std::memcpy(file.data(), head.data(), 64);
    return file;
}

void level_seeds(const fs::path& dir) {
    using namespace zemt;
    auto sections = level_sections();
    for (const auto& s : sections) {
        if (!fuzz::decode_section(s.tag, s.version, s.contents)) fail("no codec for " + s.tag);
    }
    auto blobs = store_blobs(2);
    auto store = vusk::build_sealed_store(blobs);
    if (!store) return fail(store.error().to_string());
    std::vector<ListedBlob> listed;
    for (const auto& b : blobs) listed.push_back({std::nullopt, b.key, b.size, b.kind});

    std::vector<std::vector<SectionSeed>> levels;
    levels.push_back(sections);
    levels.push_back({sections[0], sections[1]});
    auto with_assets = std::vector<SectionSeed>{sections[0]};
    with_assets.push_back({"zemt.blobs", 0, encode_blob_index_section(listed)});
    with_assets.push_back({"zemt.assets", 0, *store, true});
    levels.push_back(with_assets);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        Bytes file = level_file(levels[i]);
        const fs::path p = dir / ("level" + std::to_string(i));
        put(dir, "level" + std::to_string(i), file);
        auto lf = LevelFile::open(p);
        if (!lf) {
            fail(lf.error().to_string());
            continue;
        }
        for (const auto& e : lf->entries()) {
            auto bytes = fetch_section_payload(*lf, e);
            if (!bytes) fail(bytes.error().to_string());
        }
        if (auto a = asset_entries(*lf); !a) fail(a.error().to_string());
    }
    // A level as the level writer makes it (the simulation fixture's
    // positions past its lists kept: the reader is what the seeds are for).
    Level level;
    level.sim = sim_test::rich_sim();
    level.entities = {{"worldspawn", {{"message", "written"}}}};
    const fs::path written = dir / "level_written";
    if (auto s = detail::write_level_file_unchecked(written, level); !s) return fail(s.error().to_string());
    auto lf = LevelFile::open(written);
    if (!lf) return fail(lf.error().to_string());
    if (auto l = load_level(*lf); !l) fail(l.error().to_string());
}

void verify_seeds(const fs::path& dir) {
    auto sections = level_sections();
    int n = 0;
    for (const auto& s : sections) {
        for (std::size_t r = 0; r < std::size(zemt::fuzz::kRoots); ++r) {
            const auto& root = zemt::fuzz::kRoots[r];
            if (root.tag != s.tag || root.version != s.version) continue;
            if (auto v = zemt::schema::verify_buffer(s.contents, *root.desc); !v) fail(s.tag + ": " + v.error().to_string());
            Bytes seed{std::byte(r)};
            seed.insert(seed.end(), s.contents.begin(), s.contents.end());
            put(dir, "verify" + std::to_string(n++), seed);
        }
    }
}

void payload_seeds(const fs::path& dir) {
    std::vector<Bytes> contents = {Bytes{}, text_bytes("a short text"), pattern(9000, 3), Bytes(20000, std::byte{7})};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::uint64_t len = contents[i].size();
        for (int raw = 0; raw < 2; ++raw) {
            Bytes stored = raw ? raw_payload(contents[i]) : zemt::encode_payload(contents[i]);
            if (auto d = zemt::decode_payload(stored, len); !d || *d != contents[i]) fail("payload seed does not decode");
            Bytes seed = {std::byte(len & 0xFF), std::byte(len >> 8 & 0xFF), std::byte(len >> 16 & 0xFF)};
            seed.insert(seed.end(), stored.begin(), stored.end());
            put(dir, "payload" + std::to_string(i) + (raw ? "r" : "z"), seed);
        }
    }
}

void store_seeds(const fs::path& dir) {
    for (int count : {0, 1, 3}) {
        auto store = zemt::vusk::build_sealed_store(store_blobs(count));
        if (!store) {
            fail(store.error().to_string());
            continue;
        }
        const std::string name = "store" + std::to_string(count);
        put(dir, name, *store);
        if (auto s = zemt::vusk::open_store_file(dir / name); !s) fail(s.error().to_string());
    }
}

void qelt_seeds(const fs::path& dir) {
    zemt::symbols::Symbols plain;
    zemt::symbols::Symbols named;
    named.strings = {"textures/base/floor", "models/crate"};
    named.identity = 0x0123456789abcdef;
    int n = 0;
    for (const auto* s : {&plain, &named}) {
        auto bytes = zemt::symbols::serialize_symbols(*s);
        if (!bytes) {
            fail(bytes.error().to_string());
            continue;
        }
        if (auto back = zemt::symbols::parse_symbols_file(*bytes); !back) fail(back.error().to_string());
        put(dir, "qelt" + std::to_string(n++), *bytes);
    }
}

void shared_seeds(const fs::path& dir) {
    using namespace zemt::vusk;
    Manifest empty;
    Manifest two;
    two.parts.push_back(make_manifest_part(part_file_name(1), 4096, 3, 0x00000000deadbeef));
    two.parts.push_back(make_manifest_part(part_file_name(2), 123456789, 70000, 0xfedcba9876543210));
    int n = 0;
    for (const auto* m : {&empty, &two}) {
        const std::string text = format_manifest(*m);
        if (auto back = parse_manifest(text); !back || !(*back == *m)) fail("manifest seed does not parse back");
        put(dir, "shared" + std::to_string(n++), text_bytes(text));
    }
}

void bc_seeds(const fs::path& dir) {
    for (int f = 0; f < 7; ++f) {
        const std::size_t bb = zemt::bc::bc_block_bytes(static_cast<zemt::bc::BcFormat>(f));
        for (int shape = 0; shape < 2; ++shape) {
            const int w = shape ? 8 : 4, h = shape ? 12 : 4;  // stored as size - 1
            Bytes seed = {std::byte(f), std::byte(w - 1), std::byte(h - 1)};
            Bytes blocks = pattern(bb * std::size_t(w / 4) * std::size_t(h / 4), f * 10 + shape);
            seed.insert(seed.end(), blocks.begin(), blocks.end());
            put(dir, "bc" + std::to_string(f) + "_" + std::to_string(shape), seed);
        }
    }
}

// Request and message lines as the writers make them, one of each kind.
void protocol_seeds(const fs::path& dir) {
    namespace zp = zemt::proto;
    zp::BakeJob job;
    job.map = "oa_dm1";
    job.out = "/levels/oa_dm1.zemt";
    job.preset = zp::BakePreset::Fast;
    job.options.textures_max = 2048;
    job.options.region = std::array<double, 3>{1, 2, 3};
    job.options.shots = std::vector<std::string>{"thumb"};
    job.meta.tags = std::vector<zp::TagPair>{{"k", "v"}};
    job.cameras = std::vector<zemt::BakedCamera>{{"c", zemt::CameraPurpose::Thumbnail, {1, 2, 3}, 90, -5, 0, 100}};
    const std::vector<zp::Request> requests = {
        zp::request::List{zp::source::Source2{{"/g"}, true}},
        zp::request::Bake{zp::source::Pk3{{"/g/baseoa"}}, {job, zp::BakeJob{}}},
        zp::request::Probe{"a.zemt", true},
        zp::request::Shots{"a.zemt", {"thumb", "uhd"}, std::array<float, 6>{0, 64, 0, 90, 0, 100}},
        zp::request::Bundle{{"a.zemt", "b.zemt"}, {}},
        zp::request::Vusk{"gc", {"c.vusk"}, {"/levels"}, true},
        zp::request::Edit{"a.zemt", "b.zemt", job.meta, true}};
    int n = 0;
    for (const auto& r : requests) {
        auto text = zp::write_request_json(r);
        if (!text) {
            fail(text.error().to_string());
            continue;
        }
        if (auto back = zp::read_request_json(*text); !back || !(*back == r)) fail("request seed does not read back");
        put(dir, "request" + std::to_string(n++), text_bytes(*text));
    }
    zp::JsonObject report;
    zp::value_put_str(report, "out", "/b");
    zp::value_put(report, "files", zp::JsonValue(zp::JsonArray{zp::JsonValue(1.5), zp::JsonValue(std::int64_t{-1})}));
    const std::vector<zp::Wire> wires = {
        zp::wire::Hello{1, "0.12.0", {"q3"}, 6, 1u << 30},
        zp::wire::Log{"info", "text\twith \"quotes\""},
        zp::wire::Mounted{42, 1.5f},
        zp::wire::JobStart{0, 1, "oa_dm1", "/o.zemt"},
        zp::wire::Bake{0, zp::event::Progress{"textures", 0.5f, 2.25f}},
        zp::wire::Bake{0, zp::event::Shots{{1, 2, 3}, 90, 0, 100, -1, {{"thumb", 512, 288, 100}}}},
        zp::wire::Bake{0, zp::event::Sections{{{"zemt.meta", 1, 2, 3, "000102030405060708090a0b0c0d0e0f", true}}}},
        zp::wire::Bake{0, zp::Timings{{{"write", 1.0f, 0.5f}}, 2.0f, 1000}},
        zp::wire::Bake{0, zp::event::Wrote{"/o.zemt", 10, 3.0f, 18446744073709551615ull}},
        zp::wire::JobDone{0, zp::Failure{zp::FailureKind::Panic, "p", {"p"}}},
        zp::wire::Bundled{zp::JsonValue(std::move(report))},
        zp::Edited{"/o.zemt", 1, 2},
        zp::wire::Bye{}};
    for (const auto& w : wires) {
        const std::string text = zp::write_wire_json(w);
        if (auto back = zp::read_wire_json(text); !back || !(*back == w)) fail("message seed does not read back");
        put(dir, "wire" + std::to_string(n++), text_bytes(text));
    }
}

// A KV3 object of the members given, in their order.
zemt::bake::source2::Kv3Tree kv3_object_of(std::vector<std::pair<std::string, zemt::bake::source2::Kv3Tree>> members) {
    zemt::bake::source2::Kv3TreeObject o;
    for (auto& [k, v] : members) o.push_back({k, std::move(v)});
    return zemt::bake::source2::Kv3Tree(std::move(o));
}

// A physics block: two attributes, a cube hull of 24 half-edges and a mesh
// of two triangles with materials.
zemt::bake::source2::Kv3Tree source2_physics_tree() {
    namespace s2 = zemt::bake::source2;
    const auto obj = kv3_object_of;
    const auto floats = [](std::vector<float> f) {
        s2::Kv3TreeBlob b(f.size() * 4);
        std::memcpy(b.data(), f.data(), b.size());
        return b;
    };
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) cube.push_back(static_cast<float>(((i >> a) & 1) * 32));
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    s2::Kv3TreeBlob edges, face_starts;
    for (int f = 0; f < 6; ++f) {
        face_starts.push_back(std::byte(4 * f));
        for (int i = 0; i < 4; ++i)
            edges.insert(edges.end(), {std::byte(4 * f + (i + 1) % 4), std::byte{0}, std::byte(faces[f][i]), std::byte(f)});
    }
    s2::Kv3TreeBlob tris(24);
    const std::int32_t t[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(tris.data(), t, sizeof t);
    return obj({{"m_collisionAttributes",
                 s2::Kv3TreeArray{obj({{"m_CollisionGroupString", std::string("Default")},
                                   {"m_InteractAsStrings", s2::Kv3TreeArray{std::string("solid")}}}),
                              obj({{"m_CollisionGroup", std::uint64_t{0x75DE364E}},
                                   {"m_InteractAs", s2::Kv3TreeArray{std::uint64_t{0xCC9643E1}, std::uint64_t{5}}}})}},
                {"m_surfacePropertyHashes", s2::Kv3TreeArray{std::uint64_t{0x1234}, std::int64_t{9}}},
                {"m_parts",
                 s2::Kv3TreeArray{obj({{"m_rnShape",
                                    obj({{"m_hulls", s2::Kv3TreeArray{obj({{"m_nCollisionAttributeIndex", std::int64_t{1}},
                                                                       {"m_Hull", obj({{"m_VertexPositions", floats(cube)},
                                                                                       {"m_Edges", edges},
                                                                                       {"m_Faces", face_starts}})}})}},
                                         {"m_meshes",
                                          s2::Kv3TreeArray{obj({{"m_Mesh", obj({{"m_Vertices", floats({0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 64, 0})},
                                                                            {"m_Triangles", tris},
                                                                            {"m_Materials", s2::Kv3TreeArray{std::int64_t{0}, std::int64_t{1}}}})}})}}})}})}}});
}

// Trees the Source 2 readers of worlds, world nodes, post-processing
// resources, entity lumps, physics blocks and surface properties take.
std::vector<zemt::bake::source2::Kv3Tree> source2_reader_trees() {
    namespace s2 = zemt::bake::source2;
    using V = s2::Kv3Tree;
    const auto obj = kv3_object_of;
    const V xf(s2::Kv3TreeArray{1.0, 0.0, 0.0, 5.0, 0.0, 1.0, 0.0, 6.0, 0.0, 0.0, 1.0, 7.0});
    std::vector<V> trees;
    trees.push_back(obj({{"m_worldLightingInfo",
                          obj({{"m_vLightmapUvScale", s2::Kv3TreeArray{0.5, 0.5}},
                               {"m_lightMaps", s2::Kv3TreeArray{std::string("maps\\m\\irradiance.vtex")}},
                               {"m_nLightmapGameVersionNumber", std::int64_t{1}},
                               {"m_bSHLightmaps", true}})},
                         {"m_entityLumps", s2::Kv3TreeArray{std::string("maps/m/entities/default_ents.vents")}},
                         {"m_worldNodes", s2::Kv3TreeArray{obj({{"m_worldNodePrefix", std::string("maps/m/node0")}})}}}));
    trees.push_back(obj(
        {{"m_sceneObjects", s2::Kv3TreeArray{obj({{"m_renderableModel", std::string("models/a.vmdl")},
                                              {"m_nObjectTypeFlags", std::int64_t{8192}},
                                              {"m_vTransform", xf},
                                              {"m_vTintColor", s2::Kv3TreeArray{255.0, 128.0, 0.0}}})}},
         {"m_aggregateSceneObjects",
          s2::Kv3TreeArray{obj({{"m_renderableModel", std::string("models/b.vmdl")},
                            {"m_fragmentTransforms", s2::Kv3TreeArray{xf, xf}},
                            {"m_aggregateMeshes",
                             s2::Kv3TreeArray{obj({{"m_bHasTransform", true}, {"m_nDrawCallIndex", std::int64_t{2}},
                                               {"m_nLODGroupMask", std::int64_t{3}}})}}})}}}));
    trees.push_back(obj({{"m_bHasTonemapParams", true},
                         {"m_toneMapParams", obj({{"m_flWhitePoint", 3.0}, {"m_flToeNum", 0.02}})},
                         {"m_bHasBloomParams", true},
                         {"m_bloomParams", obj({{"m_flBloomStrength", 0.5}})},
                         {"m_bHasVignetteParams", true},
                         {"m_vignetteParams", obj({{"m_flVignetteStrength", 0.25}})},
                         {"m_bHasColorCorrection", true},
                         {"m_nColorCorrectionVolumeDim", std::int64_t{2}},
                         {"m_colorCorrectionVolumeData", s2::Kv3TreeBlob(pattern(32, 5))}}));
    const auto nested = s2::test::write_kv3(
        obj({{"values", obj({{"classname", std::string("light_omni")}, {"origin", s2::Kv3TreeArray{1.0, 2.0, 3.0}}})}}));
    trees.push_back(obj(
        {{"m_entityKeyValues",
          s2::Kv3TreeArray{obj({{"keyValues3Data", obj({{"values", obj({{"ClassName", std::string("worldspawn")},
                                                                     {"skyname", std::string("sky_day")}})}})}}),
                       obj({{"m_keyValuesData", s2::Kv3TreeBlob(nested.begin(), nested.end())}})}},
         {"m_childLumps", s2::Kv3TreeArray{std::string("maps\\m\\entities\\child.vents")}}}));
    // The gameplay entities: a door, a mover, a breakable, a hurt trigger and a rope.
    const auto ent = [&](std::vector<std::pair<std::string, std::string>> keys) {
        s2::Kv3TreeObject values;
        for (auto& [k, v] : keys) values.push_back({k, std::move(v)});
        return obj({{"keyValues3Data", obj({{"values", V(std::move(values))}})}});
    };
    trees.push_back(obj({{"m_entityKeyValues",
                          s2::Kv3TreeArray{ent({{"classname", "func_door"}, {"movedir", "0 90 0"}, {"lip", "4"},
                                            {"spawnflags", "256"}, {"speed", "80"}}),
                                       ent({{"classname", "func_movelinear"}, {"movedistance", "64"}, {"angles", "0 45 10"}}),
                                       ent({{"classname", "func_breakable"}, {"material", "0"}, {"health", "1e12"},
                                            {"damagefilter", "f"}}),
                                       ent({{"classname", "trigger_hurt"}, {"damage", "20"}, {"spawnflags", "1"}}),
                                       ent({{"classname", "path_particle_rope_clientside"}, {"slack", "2"},
                                            {"pathNodes", "0 0 0 1 1 1 2 2 2 64 0 0 3 3 3 4 4 4"},
                                            {"color_tint", "255 128 0"}})}}}));
    trees.push_back(source2_physics_tree());
    trees.push_back(obj({{"SurfacePropertiesList",
                          s2::Kv3TreeArray{obj({{"surfacePropertyName", std::string("Metal_Floor")},
                                            {"m_baseNameHash", std::uint64_t{0x12345678}}}),
                                       obj({{"surfacePropertyName", std::string("wood")}, {"m_nameHash", std::int64_t{7}}})}}}));
    return trees;
}

// KV3 documents of every version and compression: a resource-like tree
// with blobs, typed arrays and (version 5) secondary-section arrays.
void kv3_seeds(const fs::path& dir) {
    namespace s2 = zemt::bake::source2;
    s2::Kv3TreeObject mat;
    mat.push_back({"m_hMaterial", std::string("materials\\dev\\floor.vmat")});
    mat.push_back({"m_vTransform", s2::Kv3TreeArray(12, s2::Kv3Tree(0.5))});
    s2::Kv3TreeObject root;
    root.push_back({"m_name", std::string("seed")});
    root.push_back({"m_nCount", std::int64_t{-70000}});
    root.push_back({"m_flags", std::uint64_t{65535}});
    root.push_back({"m_draws", s2::Kv3TreeArray(3, s2::Kv3Tree(mat))});
    root.push_back({"m_blob", s2::Kv3TreeBlob(pattern(300, 7))});
    root.push_back({"m_mixed", s2::Kv3TreeArray{s2::Kv3Null{}, true, 1.25, std::string(), s2::Kv3TreeBlob(pattern(20, 3))}});
    const s2::Kv3Tree tree(std::move(root));
    int n = 0;
    for (std::uint32_t version = 2; version <= 5; ++version)
        for (std::uint32_t compression = 0; compression <= 2; ++compression)
            for (const bool list : {false, true}) {
                s2::test::Kv3WriteOptions o{.version = version, .compression = compression, .blob_list = list};
                o.blob_frame = 64;
                o.secondary_arrays = version == 5 && list;
                o.flag_bytes = !list;
                o.zstd_frames = list ? 2 : 1;
                const auto bytes = s2::test::write_kv3(tree, o);
                if (auto back = s2::parse_kv3(bytes); !back || !(s2::kv3_to_tree(back->root()) == tree)) fail("kv3 seed does not read back");
                put(dir, "kv3_" + std::to_string(n++), bytes);
            }
    for (const s2::Kv3Tree& reader_tree : source2_reader_trees())
        put(dir, "kv3_" + std::to_string(n++), s2::test::write_kv3(reader_tree));
}

void source2_lead_reader_seeds(const fs::path& dir);

// Whole resources for the readers that take them: entity lumps with keys in
// both forms and child lump names; then the inputs of the readers a leading
// byte picks.
void source2_readers_seeds(const fs::path& dir) {
    namespace s2 = zemt::bake::source2;
    int n = 0;
    for (const s2::Kv3Tree& tree : source2_reader_trees())
        for (const std::uint32_t compression : {0u, 2u})
            put(dir, "resource_" + std::to_string(n++),
                s2::test::write_resource({{"DATA", s2::test::write_kv3(tree, {.compression = compression})}}));
    put(dir, "resource_phys", s2::test::write_resource({{"PHYS", s2::test::write_kv3(source2_physics_tree())}}));
    source2_lead_reader_seeds(dir);
}

// Index and vertex buffers in both codec versions, and a zstd frame, behind
// the fuzz target's leading bytes.
void meshopt_seeds(const fs::path& dir) {
    namespace s2 = zemt::bake::source2;
    const auto lead = [](std::uint8_t mode, std::uint32_t count, std::uint8_t size_byte) {
        Bytes b = {std::byte(mode)};
        for (int i = 0; i < 4; ++i) b.push_back(std::byte(count >> (8 * i)));
        b.push_back(std::byte(size_byte));
        return b;
    };
    std::vector<std::uint32_t> idx;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            const std::uint32_t a = y * 7 + x, c = a + 7;
            idx.insert(idx.end(), {a, a + 1, c, c, a + 1, c + 1});
        }
    int n = 0;
    for (const unsigned version : {0u, 1u})
        for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{5}}) {
            const auto enc = s2::test::encode_meshopt_indices(idx, {.version = version, .seed = seed});
            if (auto back = s2::meshopt_decode_index_buffer(enc, idx.size()); !back || *back != idx)
                fail("meshopt index seed does not read back");
            Bytes b = lead(0, static_cast<std::uint32_t>(idx.size() / 3), 0);
            b.insert(b.end(), enc.begin(), enc.end());
            put(dir, "index" + std::to_string(n++), b);
        }
    for (const std::size_t size : {std::size_t{12}, std::size_t{32}})
        for (const unsigned version : {0u, 1u}) {
            const Bytes verts = pattern(size * 40, static_cast<std::uint32_t>(size + version));
            const auto enc = s2::test::encode_meshopt_vertices(verts, size, {.version = version, .seed = version + 1});
            if (auto back = s2::meshopt_decode_vertex_buffer(enc, 40, size); !back || *back != verts)
                fail("meshopt vertex seed does not read back");
            Bytes b = lead(1, 40, static_cast<std::uint8_t>(size / 4 - 1));
            b.insert(b.end(), enc.begin(), enc.end());
            put(dir, "vertex" + std::to_string(n++), b);
        }
    const Bytes plain = pattern(5000, 9);
    Bytes z(ZSTD_compressBound(plain.size()));
    z.resize(ZSTD_compress(z.data(), z.size(), plain.data(), plain.size(), 3));
    if (auto back = s2::zstd_decode_all(z); !back || *back != plain) fail("zstd seed does not read back");
    Bytes b = lead(2, 0, 0);
    b.insert(b.end(), z.begin(), z.end());
    put(dir, "zstd", b);
}

// VPK directory files of both versions: root, preload-only, in-directory
// and numbered-archive entries, repeated keys and mixed case.
void vpk_seeds(const fs::path& dir) {
    namespace src = zemt::bake::source;
    for (std::uint32_t version : {1u, 2u}) {
        sourcetest::VpkSetWriter w;
        w.add("readme.txt", "hello", sourcetest::preload_only());
        w.add("materials/brick/wall.vmt", "\"LightmappedGeneric\" { \"$basetexture\" \"brick/wall\" }",
              sourcetest::in_directory(4));
        w.add("Materials\\Brick\\Floor.VMT", "floor", sourcetest::in_directory());
        w.add("maps/de_x.bsp", "VBSP", sourcetest::in_archive(0, 2));
        w.add("models/a.mdl", "IDST", sourcetest::in_archive(5));
        w.add("materials/brick/wall.vmt", "later", sourcetest::in_directory(1));
        const std::string name = "set_v" + std::to_string(version) + "_dir.vpk";
        put(dir, name, w.directory_bytes(version));
        auto back = src::open_vpk_dir(dir / name);
        if (!back || (*back)->entries.size() != 5) fail("vpk seed does not read back");
    }
}

// Maps with a few lumps and both prop game lumps, stored plain and with
// every lump (and the game lumps) LZMA-compressed.
void vbsp_seeds(const fs::path& dir) {
    namespace src = zemt::bake::source;
    vbsptest::Bytes planes, verts, leafs(56 * 2, std::byte{0}), sprp, dprp;
    for (int i = 0; i < 4; ++i) {
        for (float f : {1.0f, 0.0f, 0.0f, 64.0f * i}) vbsptest::putf(planes, f);
        vbsptest::put32(planes, 0);
        for (float f : {float(i), 2.0f * i, -8.0f}) vbsptest::putf(verts, f);
    }
    // One node splitting two leafs, a triangle face, a model, a brush in
    // leaf 0 and one ambient sample per leaf: enough for the queries.
    vbsptest::Bytes nodes, faces, edges, surfedges, models, leaf_brushes, brushes, amb_index, amb_light;
    for (std::uint32_t v : {0u, 0xFFFFFFFFu, 0xFFFFFFFEu}) vbsptest::put32(nodes, v);
    nodes.resize(32, std::byte{0});
    vbsptest::put16(faces, 0);
    vbsptest::put16(faces, 0);
    vbsptest::put32(faces, 0);  // first edge
    vbsptest::put16(faces, 3);  // edge count
    faces.resize(56, std::byte{0});
    for (std::uint32_t v : {0u, 1u, 1u, 2u, 2u, 0u}) vbsptest::put16(edges, v);
    for (std::uint32_t v : {0u, 1u, 0xFFFFFFFEu}) vbsptest::put32(surfedges, v);
    for (float f : {-64.0f, -64.0f, -64.0f, 64.0f, 64.0f, 64.0f, 0.0f, 0.0f, 0.0f}) vbsptest::putf(models, f);
    for (std::uint32_t v : {0u, 0u, 1u}) vbsptest::put32(models, v);
    vbsptest::put16(leaf_brushes, 0);
    for (std::uint32_t v : {0u, 1u, 1u}) vbsptest::put32(brushes, v);
    leafs[24] = std::byte{0}, leafs[26] = std::byte{1};  // leaf 0: leaf brush 0, one of them
    for (std::uint32_t v : {1u, 0u, 1u, 1u}) vbsptest::put16(amb_index, v);
    for (int k = 0; k < 2; ++k) {
        for (int d = 0; d < 6; ++d)
            for (std::uint8_t b : {std::uint8_t(40 * d), std::uint8_t(20 + k), std::uint8_t(7), std::uint8_t(0xFE)})
                amb_light.push_back(std::byte{b});
        for (std::uint8_t b : {128, 128, 128, 0}) amb_light.push_back(std::byte{b});
    }
    vbsptest::put32(sprp, 1);
    vbsptest::Bytes name(128, std::byte{0});
    std::memcpy(name.data(), "models/props/crate.mdl", 22);
    sprp.insert(sprp.end(), name.begin(), name.end());
    vbsptest::put32(sprp, 0);
    vbsptest::put32(sprp, 1);
    sprp.resize(sprp.size() + 60, std::byte{0});
    for (int v : {0, 0, 1}) vbsptest::put32(dprp, static_cast<std::uint32_t>(v));
    dprp.resize(dprp.size() + 52, std::byte{0});
    const std::map<int, vbsptest::LumpSpec> lumps = {
        {0, {text_bytes("{\n\"classname\" \"worldspawn\"\n}\n")}}, {1, {planes}}, {3, {verts}}, {5, {nodes}}, {7, {faces}},
        {10, {leafs}}, {12, {edges}}, {13, {surfedges}}, {14, {models}}, {17, {leaf_brushes}}, {18, {brushes}},
        {52, {amb_index}}, {56, {amb_light}}};
    int n = 0;
    for (bool compress : {false, true}) {
        const std::uint16_t flags = compress ? 1 : 0;
        const std::vector<vbsptest::GameLumpSpec> game = {
            {src::kGameLumpStaticProps, 10, flags, compress ? vbsptest::lzma_lump(sprp) : sprp},
            {src::kGameLumpDetailProps, 4, flags, compress ? vbsptest::lzma_lump(dprp) : dprp},
            {0, 0, 0, {}}};
        for (std::int32_t version : {19, 21}) {
            const vbsptest::Bytes map = vbsptest::vbsp_file_with_game_lumps(lumps, game, version, compress);
            auto back = src::read_vbsp(map);
            if (!back || back->vertexes.size() != 4 || back->models.size() != 1 ||
                back->leaf_ambient_lighting.size() != 2 || !src::read_vbsp_static_props(*back) ||
                !src::read_vbsp_detail_props(*back))
                fail("vbsp seed does not read back");
            put(dir, "map" + std::to_string(n++), map);
        }
    }
}

// Models: the box at versions 48 and 49 with a two-cube collision file, and
// a boned model whose first sequence moves a bone; each input is the four
// lengths and the files one after another.
void source_model_seeds(const fs::path& dir) {
    namespace src = zemt::bake::source;
    mdltest::PhySpec phy;
    phy.solids.resize(2);
    phy.solids[0].root.ledge = mdltest::cube_ledge();
    phy.solids[1].root.children.resize(2);
    phy.solids[1].root.children[0].ledge = mdltest::cube_ledge(0.25f);
    phy.solids[1].root.children[1].ledge = mdltest::cube_ledge(0.5f, {1, 0, 0});
    phy.text = "solid { \"index\" \"0\" \"name\" \"Root\" \"mass\" \"3\" \"surfaceprop\" \"metal\" }\n"
               "editparams { \"totalmass\" \"40\" }";
    const mdltest::Bytes phy_bytes = mdltest::write_phy(phy);
    if (!src::read_vphy(phy_bytes)) fail("phy seed does not read back");
    std::vector<mdltest::ModelFixture> models = {mdltest::box_model(48), mdltest::box_model(49)};
    {
        auto f = mdltest::box_model();
        f.mdl.bones.resize(2);
        f.mdl.bones[0].name = "root";
        f.mdl.bones[1].name = "hips";
        f.mdl.bones[1].parent = 0;
        mdltest::Bytes data;
        for (std::uint16_t h : {0, 0, 0x4B80}) mdltest::put16(data, h);
        f.mdl.animations = {mdltest::AnimSpec{0, 0, {{1, 0x01, data}, {0, 0x02, data}}}};
        for (auto& v : f.vvd.vertices)
            if (v.position[2] > 0) v.bones = {1, 0, 0};
        f.write();
        models.push_back(f);
    }
    int n = 0;
    for (const auto& f : models) {
        if (!src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes)) fail("model seed does not read back");
        mdltest::Bytes input;
        for (const mdltest::Bytes* b : {&f.mdl_bytes, &f.vvd_bytes, &f.vtx_bytes, &phy_bytes})
            mdltest::put32(input, static_cast<std::uint32_t>(b->size()));
        for (const mdltest::Bytes* b : {&f.mdl_bytes, &f.vvd_bytes, &f.vtx_bytes, &phy_bytes})
            input.insert(input.end(), b->begin(), b->end());
        // The first byte is the mdl length's low byte: the level it names is
        // taken modulo 10, so the box's 684 reads at level 4 (and falls to 0).
        put(dir, "model" + std::to_string(n++), input);
    }
}

// World readers: nav files of several versions after 16 bytes of lightmap
// fields, and a map description.
void source_world_seeds(const fs::path& dir) {
    namespace src = zemt::bake::source;
    int n = 0;
    for (std::uint32_t version : {5u, 9u, 12u, 15u, 16u}) {
        navtest::NavSpec spec;
        spec.version = version;
        spec.places = {"BombsiteA", std::string("Mid\0\0", 5)};
        for (int i = 0; i < 4; ++i) {
            navtest::NavAreaSpec a;
            a.nw = {64.0f * i, 0, 0};
            a.se = {64.0f * i + 64, 64, 8};
            a.place = static_cast<std::uint16_t>(i % 3);
            a.connections = {1, 0, 2, 0};
            a.hiding = 1;
            a.approach = 1;
            a.encounter_spots = {2};
            a.ladders = {1, 0};
            a.visible = 1;
            spec.areas.push_back(a);
        }
        const navtest::Bytes nav = navtest::write_nav(spec);
        auto areas = src::read_nav(nav);
        if (!areas || areas->size() != 2 || src::place_boxes_from_nav(*areas).boxes.empty())
            fail("nav seed does not read back");
        navtest::Bytes input;
        for (std::int32_t v : {0, 3, 1, 0}) navtest::put32(input, static_cast<std::uint32_t>(v));
        input.insert(input.end(), nav.begin(), nav.end());
        put(dir, "nav" + std::to_string(n++), input);
    }
    const std::string text = "\xEF\xBB\xBF" "Dust - Bomb defusal\r\n\r\nPlant the bomb.\r\n";
    if (!src::parse_map_description(text).description) fail("description seed does not read back");
    navtest::Bytes input(16, std::byte{0xFF});
    for (char c : text) input.push_back(std::byte(static_cast<std::uint8_t>(c)));
    put(dir, "text", input);
}

void keyvalues_seeds(const fs::path& dir) {
    const std::string_view texts[] = {
        "\"LightmappedGeneric\"\n{\n\t\"$basetexture\" \"brick/wall01\" [$WIN32]\n\t\"$surfaceprop\" brick\n"
        "\t\"Proxies\" { \"TextureScroll\" { texturescrollvar $baseTextureTransform texturescrollrate .5 } }\n"
        "\t>=dx90 { $alpha 1 }\n}\n",
        "\xEF\xBB\xBF\"GameInfo\"\n{\n game \"Counter-Strike: Source\" // the title\n FileSystem\n {\n"
        "  SearchPaths\n  {\n   Game |gameinfo_path|.\n   Game cstrike\n   Game hl2\n  }\n }\n}\n",
        "solid { \"index\" \"0\" \"mass\" \"25.5\" \"surfaceprop\" \"C:\\temp\\new \\\"quoted\\\"\" }\r\n"
        "editparams { \"totalmass\" \"25.5\" } /a b a]b c",
    };
    int n = 0;
    for (std::string_view t : texts) {
        if (!zemt::bake::source::parse_keyvalues(t)) fail("keyvalues seed does not parse");
        put(dir, "kv" + std::to_string(n++), text_bytes(t));
    }
}

// The Reflex test maps: the crate map (also with carriage returns), prefabs
// four wide and three deep, boxes under a WorldSpawn, and the synthetic
// install's deathmatch and flag maps.
void reflex_map_seeds(const fs::path& dir) {
    std::string crlf;
    for (char c : reflextest::kCrateMap) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    reflextest::MapWriter boxes;
    boxes.version(8).global().entity("WorldSpawn").prop("ColourXRGB32", "skyTopColor", "ff6495ed");
    for (int i = 0; i < 4; ++i) boxes.box(64.0f * i, 0, 0, 64.0f * i + 32, 16, 32);
    const std::pair<const char*, std::string> maps[] = {{"crate", std::string(reflextest::kCrateMap)},
                                                         {"crate_crlf", crlf},
                                                         {"fanned", reflextest::fanned_prefab_map(3, 4)},
                                                         {"boxes", boxes.text()},
                                                         {"dm1", reflextest::synthetic_dm1()},
                                                         {"ctf1", reflextest::synthetic_ctf1()}};
    for (const auto& [name, text] : maps) {
        if (!zemt::bake::reflex::parse_reflex_map(text)) fail(std::string("reflex map seed ") + name + " does not parse");
        put(dir, name, text_bytes(text));
    }
}

// The Reflex asset files, each behind the byte that picks its reader: an
// effect of every node type, a material of every parameter kind, a mesh of
// three levels and two bones with an animation, a light file with probes,
// and a texture set of BC1, BC3 and RGBA8 images, one record without data.
void reflex_files_seeds(const fs::path& dir) {
    namespace rx = zemt::bake::reflex;
    namespace rt = reflextest;
    const auto with_lead = [](std::uint8_t lead, const Bytes& bytes) {
        Bytes out{std::byte{lead}};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    std::vector<Bytes> nodes;
    rx::EffectMeshNode mesh;
    mesh.mesh = "models/crate";
    mesh.materials[0] = "models/crate/wood";
    mesh.tints[0] = {1, 0.5f, 0.25f, 1};
    nodes.push_back(rt::effect_node(mesh));
    nodes.push_back(rt::effect_node(rx::EffectPointLight{"bone_lamp", {1, 1, 1}, 2, 8, 128}));
    nodes.push_back(rt::effect_node(rx::EffectSpotLight{"bone_spot", {1, 0, 0}, 1, 8, 256, 30, 45, true}));
    for (std::uint8_t t : {0, 2, 5, 9}) nodes.push_back(rt::effect_skipped_node(t));
    const Bytes effect = rt::effect_file(nodes);
    if (!rx::parse_reflex_effect(effect)) fail("reflex effect seed does not parse");
    put(dir, "effect", with_lead(0, effect));

    const Bytes material = rt::material_file(
        "lit_alphakeyed_doublesided", 0xFFFFFFFF,
        {rt::float_param("roughness", 0.4f), {"uv", rx::Float2{1, 2}}, rt::colour_param("albedo", 0.2f, 0.3f, 0.4f),
         {"tintcolor", rx::Float4{1, 0, 0, 1}}, rt::text_param("textureAlbedoSpec", "wall_d"), {"other", rx::MaterialParamOther{}}});
    if (!rx::parse_reflex_material(material)) fail("reflex material seed does not parse");
    put(dir, "material", with_lead(1, material));

    rt::MeshSpec spec;
    spec.slots = {"wall", "models/crate/wood"};
    spec.mask = 0xF;
    rx::ReflexMeshVertex v;
    v.position = {1, 2, 3};
    v.extra = std::array<float, 4>{1, 2, 3, 4};
    for (std::size_t s = 0; s < 2; ++s) {
        spec.blocks.emplace_back();
        for (std::uint32_t format : {0x0Du, 0x3Fu, 0x00u, 0x21u}) spec.blocks.back().push_back({format, {v, v, v}, {0, 1, 2}});
    }
    spec.bones = {{"root", -1, rt::bone_translation(0, 8, 0)}, {"lamp", 0, rt::bone_translation(0, 0, 4)}};
    spec.anims = {{"idle", 2}};
    const Bytes mesh_file = rt::mesh_file(spec);
    if (!rx::read_reflex_mesh(mesh_file)) fail("reflex mesh seed does not read");
    put(dir, "mesh", with_lead(2, mesh_file));

    rt::LightSpec light;
    light.nx = 2;
    light.ny = 2;
    for (std::uint16_t i = 0; i < 4 * 28; ++i) light.halves.push_back(static_cast<std::uint16_t>(0x3000 + i * 37));
    light.probe_section = true;
    light.face_size = 8;
    light.mips = 2;
    rt::LightProbeSpec probe{{1, 2, 3}, 0, {}};
    for (auto& face : probe.faces) face = rt::bc1_solid(8, 8, 0x07E0);
    light.probes = {probe, probe};
    const Bytes light_file = rt::light_file(light);
    if (!rx::read_light_file(light_file)) fail("reflex light seed does not read");
    put(dir, "light", with_lead(3, light_file));

    Bytes bc3;
    for (int i = 0; i < 16; ++i) bc3.push_back(std::byte(i * 17));
    Bytes rgba(4 * 2 * 2, std::byte{0x80});
    const Bytes set = rt::texture_set_file(
        "textures/base/wall", {{"textures/base/wall_d", rt::SetImageSpec{4, 4, 71, rt::bc1_chain(4, 4, 3, 0xF800)}, 0},
                               {"textures/base/wall_n", std::nullopt},
                               {"textures/base/wall_m", rt::SetImageSpec{4, 4, 77, {bc3}}, 1},
                               {"textures/base/wall_s", rt::SetImageSpec{2, 2, 28, {rgba, Bytes(4, std::byte{1})}}, 2}});
    if (!rx::parse_texture_set(set)) fail("reflex texture set seed does not parse");
    put(dir, "textureset", with_lead(4, set));
}

// Materials, each followed (after a 0xFF byte) by the files its includes read.
void vmt_seeds(const fs::path& dir) {
    const std::string_view texts[] = {
        "LightmappedGeneric\n{\n $basetexture \"Brick\\Wall01\" $surfaceprop metal_box $translucent 1\n"
        " $alphatest 1 $alphatestreference 0.3 $envmapmask m $selfillumtint \"{255 128 0}\"\n"
        " >=dx90 { $detail two } dx90_20b { $detail three }\n"
        " Proxies { TextureScroll { texturescrollvar $BaseTextureTransform texturescrollrate .05 } }\n}\n",
        "Water\n{\n $normalmap water/n $fogenable 1 $fogcolor \"{51 76 89}\" $fogend 300\n"
        " $bumptransform \"center .5 .5 scale 1 1 rotate 0 translate 0 0\" $scroll1 \"[0.1 0.2]\"\n"
        " $reflecttint \"[1 0.5 5]\" $refractamount 0.4\n"
        " Proxies { TextureScroll { texturescrollvar $bumptransform texturescrollrate 0.05 texturescrollangle 90 } }\n}\n",
        "patch { include materials/mid.vmt insert { $a 1 } replace { $b 2 } }\xFF"
        "patch { include materials/base.vmt replace { $c 3 } }\xFF"
        "VertexLitGeneric { $basetexture base %compilesky 1 $decal 1 }",
        "patch { include materials/self.vmt }\xFFpatch { include materials/self.vmt }",
    };
    int n = 0;
    for (std::string_view t : texts) {
        const std::string first(t.substr(0, t.find('\xFF')));
        if (!zemt::bake::source::parse_vmt(first)) fail("vmt seed does not parse");
        put(dir, "vmt" + std::to_string(n++), text_bytes(t));
    }
}

// Textures: a DXT1 texture with mips and a low-res image, a 7.4 cube map of
// half floats, a 7.5 BGRA cube map and a 7.3 RGB565 frame set.
void source_material_seeds(const fs::path& dir) {
    using sourcetest::VtfSpec;
    const struct {
        VtfSpec spec;
        std::size_t low_res, data;
    } files[] = {
        {VtfSpec{.minor = 2, .width = 16, .height = 8, .format = 13, .mips = 5, .low_res_format = 13,
                 .low_res_width = 4, .low_res_height = 2},
         8, 64 + 16 + 8 + 8 + 8},
        {VtfSpec{.minor = 4, .width = 4, .height = 4, .flags = 0x4000, .format = 24, .mips = 3}, 0, 7 * 8 * (16 + 4 + 1)},
        {VtfSpec{.minor = 5, .width = 2, .height = 2, .flags = 0x4000, .format = 12, .mips = 2}, 0, 6 * 4 * (4 + 1)},
        {VtfSpec{.minor = 3, .width = 3, .height = 2, .frames = 2, .format = 4}, 0, 2 * 2 * 6},
    };
    int n = 0;
    for (const auto& f : files) {
        Bytes low(f.low_res, std::byte{0x21}), data(f.data);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte(i * 37 + 11);
        const Bytes file = sourcetest::vtf_file(f.spec, low, data);
        if (!zemt::bake::source::decode_vtf(file)) fail("vtf seed does not decode");
        put(dir, "vtf" + std::to_string(n), file);
        // The same texture behind a material naming it: a 16-bit length,
        // the material text, the texture.
        const std::string_view materials[] = {
            "LightmappedGeneric { $basetexture fuzz/t $basetexture2 fuzz/t2 $surfaceprop metal $envmap env_cubemap "
            "$basealphaenvmapmask 1 $detail fuzz/t $detailblendmode 20 $phong 1 $selfillum 1 }",
            "Water { $normalmap fuzz/t $fogcolor \"{51 76 89}\" $bumptransform \"center .5 .5 scale 1 1 rotate 0 "
            "translate 0 0\" Proxies { TextureScroll { texturescrollvar $bumptransform texturescrollrate .05 } } }",
            "VertexLitGeneric { $basetexture fuzz/t $bumpmap fuzz/t $envmap e $normalmapalphaenvmapmask 1 "
            "$lightwarptexture fuzz/t $rimlight 1 %compileladder 1 }",
            "patch { include materials/fuzz/a.vmt }",
        };
        const std::string_view m = materials[static_cast<std::size_t>(n) % 4];
        Bytes both{std::byte(m.size() & 0xFF), std::byte(m.size() >> 8)};
        const Bytes text = text_bytes(m);
        both.insert(both.end(), text.begin(), text.end());
        both.insert(both.end(), file.begin(), file.end());
        put(dir, "material" + std::to_string(n++), both);
    }
}

// Resources with a KV3 DATA block and a VBIB block holding plain, zstd and
// meshopt buffers of both kinds.
void source2_resource_seeds(const fs::path& dir) {
    namespace s2 = zemt::bake::source2;
    const s2::Kv3Tree data(s2::Kv3TreeObject{{"m_name", std::string("seed")}, {"m_nVBIBBlock", std::int64_t{1}}});
    // Vertices that change a little from one to the next, as meshes do.
    Bytes verts(24 * 20);
    for (std::size_t i = 0; i < verts.size(); ++i) verts[i] = std::byte(i / 24 + (i % 24) * 3);
    Bytes zverts(ZSTD_compressBound(verts.size()));
    zverts.resize(ZSTD_compress(zverts.data(), zverts.size(), verts.data(), verts.size(), 3));
    // Stored no shorter than the buffer (bytes after the frame are not read),
    // so only zstd applies.
    zverts.resize(zverts.size() + verts.size());
    std::vector<std::uint32_t> idx;
    for (std::uint32_t i = 0; i < 30; ++i) idx.push_back(i / 3 + i % 3);
    const std::vector<s2::test::VbibBufferIn::Field> layout = {{"POSITION", 0, 6, 0}, {"texcoord", 1, 34, 12}};
    const std::vector<s2::test::VbibBufferIn> vertex = {
        {20, 24, layout, verts},
        {20, 24 | 3u << 26, layout, zverts},
        {20, 24, layout, s2::test::encode_meshopt_vertices(verts, 24, {.version = 1})}};
    Bytes plain_idx;
    for (const std::uint32_t i : idx)
        for (int k = 0; k < 2; ++k) plain_idx.push_back(std::byte(i >> (8 * k)));
    const std::vector<s2::test::VbibBufferIn> index = {{30, 2, {}, plain_idx},
                                                       {30, 2, {}, s2::test::encode_meshopt_indices(idx)}};
    const auto vbib = s2::test::write_vbib_block(vertex, index);
    const auto bytes = s2::test::write_resource({{"DATA", s2::test::write_kv3(data)}, {"VBIB", vbib}});
    auto res = s2::parse_resource(bytes);
    if (!res || res->blocks.size() != 2) {
        fail("source2 resource seed does not parse");
        return;
    }
    const auto block = res->block_bytes(res->blocks[1]);
    auto v = s2::read_vbib_buffers(block, 16, 3, s2::VbibKind::Vertex);
    auto i = s2::read_vbib_buffers(block, 16 + 72, 2, s2::VbibKind::Index);
    if (!v || !i || (*v)[2].bytes != verts || (*v)[1].bytes != verts || (*i)[1].element_size != 4)
        fail(fmt::format("source2 vbib seed does not read back ({} {} {} {})", v ? "" : v.error().to_string(),
                         i ? "" : i.error().to_string(), v ? (*v)[2].bytes.size() : 0, v ? (*v)[1].bytes.size() : 0));
    put(dir, "resource0", bytes);
    put(dir, "resource1",
        s2::test::write_resource({{"VBIB", vbib}, {"DATA", s2::test::write_kv3(data, {.version = 5})}}));
}

// Model resources behind the leading byte 0 (KV3 descriptions over MBUF
// blocks plain and packed both ways, and a VBIB block, with a DATA block of
// LOD masks, groups, a skeleton and prop data), prop-data texts behind 1.
void source2_lead_reader_seeds(const fs::path& dir) {
    namespace s2 = zemt::bake::source2;
    namespace t = s2::test;
    const auto with_lead = [](std::uint8_t lead, std::span<const std::byte> bytes) {
        Bytes b{std::byte(lead)};
        b.insert(b.end(), bytes.begin(), bytes.end());
        return b;
    };
    put(dir, "lead_rope", with_lead(1, std::as_bytes(std::span(std::string_view("[0,0,0, 1,1,1, 2,2,2] [64 0 -8 +3e1 3 3 4 4 4]")))));
    const std::string props = "<!-- kv3 -->\n{\n\tprop_data =\n\t{\n\t\tbase = \"Wooden.Small\"\n\t\thealth = 50\n\t}\n"
                              "\tbreak_list =\n\t[\n\t\t{\n\t\t\tmodel = \"models/a.vmdl\"\n\t\t},\n\t]\n}\n";
    s2::Kv3TreeObject skel{{"m_nParent", s2::Kv3Tree(s2::Kv3TreeArray{std::int64_t{-1}})},
                       {"m_bonePosParent", s2::Kv3Tree(s2::Kv3TreeArray{t::kv_f3(1, 2, 3)})},
                       {"m_boneRotParent", s2::Kv3Tree(s2::Kv3TreeArray{s2::Kv3Tree(s2::Kv3TreeArray{1.0, 0.0, 0.0, 0.0})})},
                       {"m_boneScaleParent", s2::Kv3Tree(s2::Kv3TreeArray{2.0})}};
    const s2::Kv3Tree data(s2::Kv3TreeObject{
        {"m_refLODGroupMasks", s2::Kv3Tree(s2::Kv3TreeArray{std::int64_t{1}, std::int64_t{2}})},
        {"m_materialGroups", s2::Kv3Tree(s2::Kv3TreeArray{s2::Kv3Tree(s2::Kv3TreeObject{
                                 {"m_name", std::string("default")},
                                 {"m_materials", s2::Kv3Tree(s2::Kv3TreeArray{std::string("materials\\a.vmat")})}})})},
        {"m_modelSkeleton", s2::Kv3Tree(std::move(skel))},
        {"m_modelInfo", s2::Kv3Tree(s2::Kv3TreeObject{{"m_keyValueText", props}})}});
    std::vector<std::uint32_t> fan;
    for (std::uint32_t i = 0; i < 8; ++i) fan.insert(fan.end(), {i, i + 1, i + 2});
    int n = 0;
    for (const t::Packing p : {t::Packing::Plain, t::Packing::Both})
        for (const bool vbib : {false, true}) {
            t::ModelIn m;
            m.packing = p;
            m.vbib = vbib;
            m.data = data;
            m.meshes.push_back({{t::grid_vertices(10)},
                                {{fan, 2}},
                                {{{0, 0, 0}, {1, 1, 1}, {{.vertex_count = 10, .index_count = 24}}}}});
            m.meshes.push_back({{t::grid_vertices(10)}, {{fan, 4}}, {{{-1, 0, 0}, {1, 2, 1}, {{.vertex_count = 10, .index_count = 12}}}}});
            const auto bytes = t::write_model(m);
            auto res = s2::parse_resource(bytes);
            auto model = res ? s2::load_model_resource(*res) : std::unexpected(res.error());
            if (!model || model->draw_calls.size() != 1 || !s2::read_model_prop_data(*res))
                fail("source2 model seed does not read back" + (model ? std::string() : ": " + model.error().to_string()));
            put(dir, "model" + std::to_string(n++), with_lead(0, bytes));
        }
    if (!s2::parse_prop_data_text(props)) fail("source2 prop data seed does not read back");
    put(dir, "props", with_lead(1, std::as_bytes(std::span(props.data(), props.size()))));

    // Textures behind 2: RGBA levels with LZ4 and two size entries, a grey
    // volume, a cube of floats, probe and shadow slices.
    t::VtexIn rgba{.width = 16, .height = 8, .format = 4};
    for (std::uint32_t k = 0; k < 5; ++k) rgba.levels.push_back(t::rgba_level(s2::vtex_side(16, k), s2::vtex_side(8, k), 3));
    rgba.lz4 = {true, false, true};
    rgba.split = {2};
    t::VtexIn volume{.width = 4, .height = 4, .depth = 4, .format = 3, .flags = s2::kVtexVolume,
                     .levels = {Bytes(64, std::byte{9}), Bytes(8, std::byte{7}), Bytes(1, std::byte{5})}};
    std::vector<std::byte> floats;
    for (int i = 0; i < 6 * 4; ++i) {
        const float rgb[3] = {0.25f * i, 1, 2};
        const auto* p = reinterpret_cast<const std::byte*>(rgb);
        floats.insert(floats.end(), p, p + 12);
    }
    t::VtexIn cube{.width = 2, .height = 2, .format = 13, .flags = s2::kVtexCube, .levels = {floats}, .lz4 = {true}};
    // A probe texture of 6 slices of 2 x 2 floats and its shadow texture of
    // 6 RGBA slices, both arrays of layers.
    t::VtexIn probe{.width = 2, .height = 2, .depth = 6, .format = 13, .flags = s2::kVtexArray, .levels = {floats}};
    t::VtexIn shadow{.width = 2, .height = 2, .depth = 6, .format = 4, .flags = s2::kVtexArray,
                     .levels = {t::rgba_level(2, 2 * 6, 1)}, .lz4 = {true}};
    n = 0;
    for (const t::VtexIn* v : {&rgba, &volume, &cube, &probe, &shadow}) {
        const auto bytes = t::write_vtex(*v);
        auto res = s2::parse_resource(bytes);
        if (!res || !s2::load_vtex_rgb_f32(*res, 0)) fail("source2 vtex seed does not read back");
        put(dir, "vtex" + std::to_string(n++), with_lead(2, bytes));
    }
}

// Zones of the three games for the walk-only readers: script strings, an
// inline, an inserted and a null entry, a nested asset, inline and inserted
// arrays with strings, and an entry naming an earlier entry's slot; Black
// Ops and Modern Warfare 2 end with a maps-only stop type.
void iw_zone_seeds(const fs::path& dir) {
    struct GameSeed {
        iwtest::Game game;
        const char* name;
        std::uint8_t pick;
        std::uint32_t stop_type;
    };
    const GameSeed games[] = {{iwtest::Game::Iw3, "iw3", 0, 0}, {iwtest::Game::Iw4, "iw4", 1 | 4, 23},
                              {iwtest::Game::T5, "t5", 2 | 4, 19}};
    for (const GameSeed& g : games) {
        iwtest::ZoneWriter w(g.game);
        const std::uint64_t inl = w.inline_marker();
        // The first entry's pointer field lies at the list's start + pointer offset; the
        // asset list begins after the script string pointers and texts, aligned to 4.
        iwtest::ZoneWriter probe(g.game);
        const auto slots = probe.asset_list({"a", "bb"}, {{4, inl}, {4, 0}, {4, 0}, {4, 0}, {g.stop_type, 0}});
        w.asset_list({"a", "bb"}, {{4, inl}, {6, w.insert_marker()}, {6, 0}, {4, w.pointer_to_key(slots[0])},
                                   {g.stop_type, inl}});
        iwtest::write_walk(w, {.name = "first",
                               .array = inl,
                               .elements = {"x", "yy"},
                               .child = inl,
                               .child_type = 6,
                               .write_child = [](iwtest::ZoneWriter& c) { iwtest::write_walk(c, {.name = "inner"}); },
                               .text = "t"});
        iwtest::write_walk(w, {.name = "second", .array = w.insert_marker(), .elements = {"z"}}, true);
        iwtest::write_walk(w, {.name = "stop"});
        std::vector<std::uint8_t> z = w.finish();
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(z);
        const auto none = [](std::uint64_t, const auto&) {};
        const bool ok = g.game == iwtest::Game::Iw3
                            ? zemt::bake::iw::load_zone<iwtest::WalkIw3>(bytes, std::nullopt, false, none).has_value()
                        : g.game == iwtest::Game::Iw4
                            ? zemt::bake::iw::load_zone<iwtest::WalkIw4>(bytes, std::nullopt, true, none).has_value()
                            : zemt::bake::iw::load_zone<iwtest::WalkT5>(bytes, std::nullopt, true, none).has_value();
        if (!ok) fail(std::string("iw zone seed ") + g.name + " does not load");
        z.insert(z.begin(), g.pick);
        put(dir, std::string(g.name) + "_zone", std::as_bytes(std::span<const std::uint8_t>(z)));
    }
}

// IWI images of the three header versions: block formats with full and cut
// chains, the plain formats, and cube images.
void iwi_seeds(const fs::path& dir) {
    const auto byte_at = [](unsigned level, unsigned face, std::uint64_t i) {
        return static_cast<std::uint8_t>(level * 31 + face * 7 + i);
    };
    struct IwiSeed {
        const char* name;
        iwtest::IwiSpec spec;
        unsigned faces;
    };
    const IwiSeed seeds[] = {
        {"v6_dxt1", {6, 11, 0, 16, 8, 1}, 1},       {"v8_dxt5", {8, 13, 0, 8, 8, 1}, 1},
        {"v13_dxt3", {13, 12, 0, 5, 3, 1}, 1},      {"v6_argb8", {6, 1, 0, 4, 2, 1}, 1},
        {"v6_rgb8", {6, 2, 0, 3, 3, 1}, 1},         {"v8_ga8", {8, 3, 0, 2, 4, 1}, 1},
        {"v13_a8", {13, 4, 0, 4, 4, 1}, 1},         {"v6_cube_dxt1", {6, 11, 4, 4, 4, 1}, 6},
        {"v8_cube_argb8", {8, 1, 1u << 16, 2, 2, 1}, 6},
    };
    for (const IwiSeed& s : seeds) {
        const auto data = iwtest::iwi_chain(s.spec.format, s.spec.width, s.spec.height, s.faces, byte_at);
        const auto file = iwtest::iwi_file(s.spec, data);
        if (!zemt::bake::iw::read_iwi_rgba(file)) fail(std::string("iwi seed ") + s.name + " does not read");
        put(dir, s.name, file);
    }
    // Only the largest level of a 32 x 32 DXT1 image.
    iwtest::IwiSpec top{6, 11, 0, 32, 32, 1};
    put(dir, "v6_dxt1_top", iwtest::iwi_file(top, std::vector<std::uint8_t>(8 * 8 * 8, 0x5A)));
}

// Light grids for the light grid target: a 2 x 2 x 2 grid of RGB8 sets, the
// same packed, and one with a run without data and a short row, each with
// a cube image of A8R8G8B8 or DXT1 faces behind it.
void iw_light_grid_seeds(const fs::path& dir) {
    iwtest::GridBytes g;
    g.row(0, 4096, 2, 2048, 0, {2, 2, 0, 0});
    g.row(1, 4096, 2, 2048, 4, {2, 2, 0, 0});
    for (std::uint8_t e = 0; e < 8; ++e) g.entry(e, e == 7 ? 255 : e), g.flat_set(static_cast<std::uint8_t>(20 * e));
    iwtest::LightGridFuzzInput in{0, 1, 2, 0, {4096, 4096, 2048}, {1, 1, 1}, 3, 2, 2};
    const std::vector<std::uint8_t> argb(6 * 2 * 2 * 4, 0x80);
    if (!zemt::bake::iw::light_grid_volume(g.view(in.mins, {4097, 4097, 2049}), 3, false, 1.0f))
        fail("iw light grid seed has no volume");
    put(dir, "rgb8_argb_cube", std::as_bytes(std::span<const std::uint8_t>(iwtest::light_grid_fuzz_input(in, g, argb))));
    in.flags = 3, in.format = 2;
    const std::vector<std::uint8_t> dxt(6 * 8, 0x3C);
    put(dir, "packed_dxt1_cube", std::as_bytes(std::span<const std::uint8_t>(iwtest::light_grid_fuzz_input(in, g, dxt))));
    iwtest::GridBytes h;
    h.row(0, 4096, 3, 2048, 0, {1, 0, 1, 2, 1, 1, 3, 0});
    h.row(2, 4095, 1, 2047, 2, {1, 1});
    h.entry(0, 1), h.entry(1, 0), h.entry(0, 255);
    h.flat_set(90);
    iwtest::LightGridFuzzInput hin{1, 0, 0, 1, {4096, 4096, 2048}, {2, 3, 2}, 1, 1, 1};
    put(dir, "runs_and_short_rows", std::as_bytes(std::span<const std::uint8_t>(iwtest::light_grid_fuzz_input(hin, h, argb))));
}

}  // namespace

void apex_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::apex_seeds(dir.string(), problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("apex " + p);
}

void cod4_zone_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::cod4_zone_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("cod4 " + p);
}

void mw2_zone_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::mw2_zone_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("mw2 " + p);
}

void mw2_scene_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::mw2_scene_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("mw2 scene " + p);
}

void bo1_zone_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::bo1_zone_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("bo1 " + p);
}

void bo1_scene_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::bo1_scene_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("bo1 scene " + p);
}

void halo2_cache_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::halo2_cache_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("halo2 " + p);
}

void q3_map_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::q3_map_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail(p);
}

void halo2_textures_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::halo2_textures_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("halo2 textures " + p);
}

void iw_fastfile_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::iw_fastfile_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("iw fastfile " + p);
}

void cod4_scene_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::cod4_scene_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("cod4 scene " + p);
}

void swbf2_seeds(const fs::path& dir) {
    std::vector<std::string> problems;
    for (const zemt::fuzz::Seed& seed : zemt::fuzz::swbf2_seeds(problems)) put(dir, seed.name, seed.bytes);
    for (const std::string& p : problems) fail("swbf2 " + p);
}

// Scene maps: a box world with brush entities, a lit and bump-lit face with
// styles, a displacement, and the synthetic installs' map (props, overlays,
// infodecals, a sun, fog and a pakfile).
void source_scene_seeds(const fs::path& dir) {
    namespace src = zemt::bake::source;
    scenetest::SceneMapSpec boxes;
    boxes.texdata = {{"dev/floor"}, {"tools/toolsnodraw"}};
    boxes.texinfo = {{}, {{}, {}, 0x80, 1}};
    boxes.models.resize(5);
    scenetest::add_box(boxes.models[0], {-512, -512, -16}, {512, 512, 0});
    for (std::size_t k = 1; k < 5; ++k) {
        const float x = 128.0f * static_cast<float>(k);
        scenetest::add_box(boxes.models[k], {x, 0, 0}, {x + 64, 64, 64}, k == 4 ? 1 : 0, k == 2 ? 0x20 : 1);
        boxes.models[k].mins = {x, 0, 0};
        boxes.models[k].maxs = {x + 64, 64, 64};
    }
    boxes.entities =
        "{ \"classname\" \"worldspawn\" }\n"
        "{ \"classname\" \"logic_auto\" \"OnMapSpawn\" \"gate,Open\" }\n"
        "{ \"classname\" \"func_door\" \"model\" \"*1\" \"targetname\" \"gate\" \"movedir\" \"0 90 0\" }\n"
        "{ \"classname\" \"func_brush\" \"model\" \"*2\" \"parentname\" \"gate\" }\n"
        "{ \"classname\" \"trigger_hurt\" \"model\" \"*3\" \"damage\" \"20\" }\n"
        "{ \"classname\" \"func_breakable\" \"model\" \"*4\" \"targetname\" \"crate\" }\n"
        "{ \"classname\" \"func_bomb_target\" \"model\" \"*3\" \"BombExplode\" \"crate,Break\" }\n";
    scenetest::SceneMapSpec lit;
    lit.texdata = {{"dev/a"}};
    lit.texinfo = {{{}, {}, 0x800}};
    lit.models.resize(1);
    scenetest::FaceSpec face{{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}, 0};
    face.light_offset = 0;
    face.lightmap_size = {1, 1};
    face.styles = {0, 3, 255, 255};
    lit.models[0].faces = {face};
    for (int k = 0; k < 4 * 8; ++k) scenetest::put_rgbe(lit.lighting, 200, 100, 50, static_cast<std::int8_t>(k % 3 - 1));
    scenetest::SceneMapSpec disp = lit;
    disp.models[0].faces[0].dispinfo = 0;
    disp.dispinfo = {{{0, 0, 0}, 0, 2}};
    disp.disp_verts.resize(25, {{0, 0, 1}, 4, 100});
    int n = 0;
    scenetest::SceneMapSpec install = sourceinstall::fixture_map(true);
    for (const auto* spec : {&boxes, &lit, &disp, &install}) {
        const vbsptest::Bytes map = scenetest::scene_map(*spec);
        if (!src::read_vbsp(map)) fail("scene seed does not read back");
        put(dir, "scene" + std::to_string(n++), map);
    }
}

// The synthetic Counter-Strike 2 and Deadlock maps with the files they draw
// with, each as one bundle of named files; every file is one the bundle's
// name table holds.
void source2_scene_seeds(const fs::path& dir) {
    namespace s2t = zemt::bake::source2::test;
    struct Variant {
        const char* name;
        s2t::Source2MapIn map;
    };
    const Variant variants[] = {
        {"cs2", {}},
        {"deadlock", {.deadlock = true}},
        {"world_alone", {.vmap = false, .no_physics = true, .fog = false}},
        {"cubemap", {}},
        {"gameplay", {.gameplay = true}},
    };
    for (const Variant& v : variants) {
        s2t::Source2MapIn in = v.map;
        if (std::string_view(v.name) == "cubemap") {
            in.entities.push_back(s2t::s2map_entity({{"classname", "env_cubemap"}, {"origin", "256 192 128"},
                                                     {"cubemaptexture", "maps/de_zemt/cubemaps/cube.vtex"}}));
            in.files.emplace_back("maps/de_zemt/cubemaps/cube.vtex_c",
                                  s2t::s2map_hdr(4, 4, 1, {0.5f, 0.5f, 0.5f}, zemt::bake::source2::kVtexCube));
        }
        in.name = std::string(zemt::fuzz::kSource2BundleMap);
        s2t::Source2Files files = s2t::source2_shared_files();
        for (auto& f : s2t::source2_map_files(in)) files.push_back(std::move(f));
        Bytes bundle;
        for (const auto& [name, bytes] : files) {
            const auto index = zemt::fuzz::source2_bundle_index(name);
            if (!index) {
                fail("source2_scene seed file " + name + " is not in the bundle's name table");
                continue;
            }
            zemt::fuzz::pack_source2_bundle_record(bundle, *index, bytes);
        }
        put(dir, v.name, bundle);
    }
}

// Entries of the sky cube cache for cubes of 1 and 4 texels a side (their
// full mip chains of BC6H blocks of a pattern), each read back under its key.
void sky_cache_seeds(const fs::path& dir) {
    for (const std::uint32_t size : {1u, 4u}) {
        zemt::bake::SkyProducts p;
        p.cube.width = p.cube.height = size;
        p.cube.encoding = zemt::ImageEncoding::Bc6h;
        p.cube.color = zemt::ColorSpace::Linear;
        p.cube.mips = static_cast<std::uint8_t>(size == 1 ? 1 : 3);
        p.cube.layers = 6;
        p.cube.bytes = pattern(6 * 16 * p.cube.mips, size);
        p.ambient_color = {0.5f, 0.6f, 0.7f};
        for (std::size_t k = 0; k < p.ambient_light.size(); ++k) p.ambient_light[k] = {0.1f * static_cast<float>(k), 0.2f, -0.1f * static_cast<float>(k)};
        p.mean_luminance = 0.25f;
        zemt::bake::SkyCacheKey key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(size * 31 + i);
        const Bytes entry = zemt::bake::encode_sky_cache_entry(key, p);
        if (!zemt::bake::read_sky_cache_entry(entry, key, size)) fail("sky cache seed does not read back");
        put(dir, "cube" + std::to_string(size), entry);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zemt_fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    struct Target {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Target targets[] = {{"level", level_seeds},   {"verify", verify_seeds}, {"payload", payload_seeds},
                              {"store", store_seeds},   {"qelt", qelt_seeds},     {"shared", shared_seeds},
                              {"bc", bc_seeds},         {"protocol", protocol_seeds},
                              {"apex", apex_seeds},     {"kv3", kv3_seeds},       {"meshopt", meshopt_seeds},
                              {"vpk", vpk_seeds},       {"keyvalues", keyvalues_seeds}, {"vmt", vmt_seeds}, {"source_material", source_material_seeds},
                              {"vbsp", vbsp_seeds},       {"source2_resource", source2_resource_seeds},
                              {"source2_readers", source2_readers_seeds},
                              {"iw_zone", iw_zone_seeds},  {"iwi", iwi_seeds},
                              {"source_model", source_model_seeds}, {"source_world", source_world_seeds},
                              {"source_scene", source_scene_seeds},
                              {"source2_scene", source2_scene_seeds},
                              {"cod4_zone", cod4_zone_seeds},
                              {"cod4_scene", cod4_scene_seeds},
                              {"mw2_zone", mw2_zone_seeds},
                              {"mw2_scene", mw2_scene_seeds},
                              {"bo1_zone", bo1_zone_seeds},
                              {"bo1_scene", bo1_scene_seeds},
                              {"halo2_cache", halo2_cache_seeds},
                              {"halo2_textures", halo2_textures_seeds},
                              {"iw_fastfile", iw_fastfile_seeds},
                              {"iw_light_grid", iw_light_grid_seeds},
                              {"sky_cache", sky_cache_seeds},
                              {"swbf2", swbf2_seeds},
                              {"reflex_map", reflex_map_seeds},
                              {"reflex_files", reflex_files_seeds},
                              {"q3_map", q3_map_seeds}};
    for (const Target& t : targets) {
        const fs::path dir = root / t.name;
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (auto s = platform::create_dirs(dir); !s) {
            fail(s.error().to_string());
            continue;
        }
        t.make(dir);
    }
    return failures == 0 ? 0 : 1;
}
