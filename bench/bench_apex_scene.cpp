// The Apex scene builder against its reads done by hand in the same run.
//
// apex_scene: build_apex_scene with a pass-through texture fit over a
// generated map: 1.5 M world triangles in 25,000 meshes over 2,000
// materials, 2,000 BC1 textures of 256 x 256 whose two largest mips are
// streamed, 1,500 prop models (vertex groups Oodle-packed in a streaming
// file), 100,000 static props and 4,000 entities, the three paks' bodies in
// 256 KiB Kraken spans.
//
// reads_by_hand: oodle_decompress_parallel_to_vec of every pak body, pread
// of every streaming-file range the scene reads (texture mips, vertex
// groups), oodle_decompress_to_vec of each vertex group and dds_to_rgba of
// the mip each texture pictures (target: at most 1.5x).
//
// The setup also builds the scene on one thread and on every thread and
// refuses to run when the two differ.

#include <benchmark/benchmark.h>

#include <bit>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "zemt-bake/tests/sizes_only_fit.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/apex/scene.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/tests/apex_support/install_fixtures.hpp"

namespace {

using namespace zemt::bake;
using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

constexpr const char* kMap = "mp_rr_bench";
constexpr std::uint32_t kMeshes = 25000;
constexpr std::uint16_t kMeshTriangles = 60;
constexpr std::uint32_t kMaterials = 2000;
constexpr std::uint32_t kModels = 1500;
constexpr std::uint32_t kProps = 100000;
constexpr std::uint32_t kEntities = 4000;
constexpr std::uint64_t kLimit = 1ull << 34;

std::string bench_material(std::uint32_t i) { return "world/bench/surface_" + std::to_string(i); }
std::string bench_model(std::uint32_t i) { return "mdl/bench/prop_" + std::to_string(i) + ".rmdl"; }
std::uint64_t bench_texture_guid(std::uint32_t i) { return 0x7B000000ull + i; }

// A pak whose body is stored as Kraken spans; the body and its stream are
// kept for the reference.
struct PakFile {
    std::filesystem::path path;
    fx::Bytes body, stream;
};

PakFile write_kraken_pak(const std::filesystem::path& path, fx::PakSpec spec) {
    std::sort(spec.assets.begin(), spec.assets.end(),
              [](const fx::AssetSpec& a, const fx::AssetSpec& b) { return a.guid < b.guid; });
    PakFile f;
    f.path = path;
    f.body = fx::pak_body(spec);
    f.stream = fx::kraken_spans(f.body, 0x40000);
    fx::write_file(path, fx::rpak_file_with_stream(spec, f.stream, f.body.size()));
    return f;
}

// The map's lumps: the world in strips over a collision grid's corners,
// every mesh on its own sort, materials in turn; the static props.
RbspHeader bench_lumps() {
    fx::WorldSpec w;
    for (std::uint32_t i = 0; i < kMaterials; ++i) w.texdata.push_back({bench_material(i), 0});
    const fx::CollisionHeaderSpec grid = fx::grid_collision(200, 250, 64.0f);
    for (std::size_t v = 0; v < grid.vertices.size() / 12; ++v) {
        std::array<float, 3> p{};
        for (std::size_t k = 0; k < 3; ++k) {
            std::uint32_t u = 0;
            for (std::size_t b = 0; b < 4; ++b) u |= std::uint32_t(grid.vertices[12 * v + 4 * k + b]) << (8 * b);
            p[k] = std::bit_cast<float>(u);
        }
        w.positions.push_back(p);
    }
    w.normals.push_back({0, 0, 1});
    const std::uint32_t positions = std::uint32_t(w.positions.size());
    const std::uint32_t per_mesh = std::uint32_t(kMeshTriangles) + 2;
    for (std::uint32_t m = 0; m < kMeshes; ++m) {
        w.sorts.push_back({std::int16_t(m % kMaterials), -1, std::uint32_t(w.vertices[1].size())});
        for (std::uint32_t v = 0; v < per_mesh; ++v)
            w.vertices[1].push_back(fx::WorldVertex{(m * 37 + v) % positions, 0, {float(v), float(v & 1)},
                                                    {float(v) / 64.0f, 0.5f}, {255, 255, 255, 255}});
        const std::uint32_t first = std::uint32_t(w.indices.size());
        for (std::uint16_t t = 0; t < kMeshTriangles; ++t)
            for (std::uint16_t c : {std::uint16_t(t), std::uint16_t(t + 1), std::uint16_t(t + 2)}) w.indices.push_back(c);
        w.meshes.push_back({first, kMeshTriangles, std::uint16_t(m), 1u << 9});
    }
    w.models.push_back({{0, 0, -10}, {12800, 16000, 10}, 0, kMeshes});
    RbspHeader h = w.header();
    for (std::size_t at = 32; at < 64; at += 4) fx::put_u32(h.lumps[14], at, at == 60 ? std::bit_cast<std::uint32_t>(1.0f) : 0u);
    h.lumps[18] = grid.nodes;
    h.lumps[19] = grid.leaves;
    h.lumps[16] = fx::words_bytes({0x1});

    fx::Bytes sprp(4 + 128 * kModels + 12, std::byte{0});
    fx::put_u32(sprp, 0, kModels);
    for (std::uint32_t i = 0; i < kModels; ++i) {
        const std::string n = bench_model(i);
        for (std::size_t c = 0; c < n.size(); ++c) sprp[4 + 128 * i + c] = std::byte(n[c]);
    }
    fx::put_u32(sprp, 4 + 128 * kModels, kProps);
    for (std::uint32_t p = 0; p < kProps; ++p) {
        fx::Bytes r(64, std::byte{0});
        fx::put_u32(r, 0, std::bit_cast<std::uint32_t>(float(p % 400) * 32.0f));
        fx::put_u32(r, 4, std::bit_cast<std::uint32_t>(float(p / 400) * 64.0f));
        fx::put_u32(r, 16, std::bit_cast<std::uint32_t>(float(p % 360)));
        fx::put_u32(r, 24, std::bit_cast<std::uint32_t>(1.0f));
        fx::put_u16(r, 28, std::uint16_t(p % kModels));
        r[30] = std::byte{1};
        sprp.insert(sprp.end(), r.begin(), r.end());
    }
    fx::Bytes game(20, std::byte{0});
    fx::put_u32(game, 0, 1);
    fx::put_u32(game, 4, 0x73707270);
    fx::put_u16(game, 10, 13);
    fx::put_u32(game, 12, 4096 + 20);
    fx::put_u32(game, 16, std::uint32_t(sprp.size()));
    game.insert(game.end(), sprp.begin(), sprp.end());
    h.lumps[35] = std::move(game);
    return h;
}

fx::ModelAssetSpec bench_prop_model(std::uint32_t i) {
    fx::ModelAssetSpec m;
    m.name = bench_model(i);
    m.guid = asset_guid(m.name);
    m.studio.materials = {0x9000 + i % 300, 0xA000 + i % 50};
    m.studio.body_parts = {{{{0, 0}, {1, 1}}}};
    m.studio.lods = {0.0f, 500.0f};
    m.studio.surface = "metal";
    m.studio.collision = fx::collision_model({0x1}, {fx::box_header({0, 0, 0}, {float(i % 7 + 1), 2, 3})});
    fx::MeshDataSpec a;
    for (std::uint32_t v = 0; v < 100; ++v) {
        fx::VertexSpec x;
        x.position = {float(v % 11), float(i), float(v / 11)};
        x.normal = v * 2654435761u;
        x.uv = {float(v) / 100.0f, 0.5f};
        a.vertices.push_back(x);
    }
    for (std::uint16_t v = 0; v + 2 < 100; ++v) a.indices.insert(a.indices.end(), {v, std::uint16_t(v + 1), std::uint16_t(v + 2)});
    fx::GroupSpec g;
    g.bytes = fx::vertex_group({{a, a}, {a, a}}, 0x3);
    g.packed = true;
    m.groups = {g};
    return m;
}

struct Setup {
    platform::testutil::TempDir dir;
    std::filesystem::path paks;
    std::vector<PakFile> pak_files;
    // Streaming-file reads by hand: texture mips and vertex groups.
    struct Range {
        int file = 0;  // 0 the textures' streaming file, 1 the models'
        std::uint64_t offset = 0, stored = 0, size = 0;
        bool packed = false;
    };
    struct Texture {
        std::vector<Range> streamed;  // the mips outside the pak
        std::uint32_t width = 0, height = 0, pictured_level = 0;
    };
    std::vector<Texture> textures;
    std::vector<Range> groups;
    std::string failure;
};

std::vector<Rpak> open_bench_paks(const Setup& s) {
    std::vector<Rpak> out;
    for (const PakFile& f : s.pak_files) out.push_back(open_rpak(f.path, kLimit).value());
    return out;
}

Options bench_options() {
    Options options;
    apply_preset(options, BakePreset::Default);
    options.map = kMap;
    return options;
}

platform::Result<IrScene> build_once(const Setup& s, BakeStats& stats) {
    ApexVfs vfs(s.paks, kMap, open_bench_paks(s), kLimit);
    NoProgress progress;
    return build_apex_scene(vfs, bench_options(), stats, progress, zemt::bake::testing::sizes_only_fit());
}

Setup& setup() {
    static Setup* made = [] {
        auto* s = new Setup;
        s->paks = s->dir.path() / "paks" / "Win64";
        std::filesystem::create_directories(s->paks);
        // The map's pak: the header, the lump files and the entity file.
        {
            fx::PakSpec spec;
            const std::uint32_t headers = spec.add_page({});
            const std::uint32_t data = spec.add_page({});
            auto add = [&](const std::string& name, fx::Bytes content) {
                fx::add_wrap(spec, headers, data, fx::plain_wrap(name, std::move(content)), asset_guid(name));
            };
            fx::Bytes header = fx::rbsp_header_file(51, 1, 7);
            fx::put_u32(header, 16 + 16 * 35, 4096);
            add(fmt::format("maps/{}.bsp", kMap), header);
            for (const auto& [index, bytes] : bench_lumps().lumps)
                if (!bytes.empty()) add(fmt::format("maps/{}.bsp.{:04x}.bsp_lump", kMap, index), bytes);
            std::vector<std::vector<std::pair<std::string, std::string>>> entities = {
                {{"classname", "worldspawn"}},
                {{"classname", "light_environment"}, {"_light", "255 240 220 300"}, {"angles", "45 30 0"}}};
            for (std::uint32_t e = 0; e < kEntities; ++e)
                entities.push_back({{"classname", "info_target"}, {"targetname", "target_" + std::to_string(e)},
                                    {"origin", fmt::format("{} {} 10", e % 100 * 64, e / 100 * 64)}});
            add(fmt::format("maps/{}_script.ent", kMap), fx::entity_text(entities));
            s->pak_files.push_back(write_kraken_pak(s->paks / fmt::format("{}.rpak", kMap), spec));
        }
        // _client_perm: a BC1 texture and a material per surface.
        {
            fx::TexturePak perm;
            perm.spec.starpak_names = {"mp_rr_bench.starpak"};
            perm.spec.optional_starpak_names = {};
            for (std::uint32_t i = 0; i < kMaterials; ++i) {
                fx::TxtrSpec t;
                t.name = "texture/world/bench/surface_" + std::to_string(i) + "_col";
                t.format = 0;
                t.width = t.height = 256;
                t.permanent = 7;
                t.streamed = 2;
                t.usage = 4;
                perm.add(bench_texture_guid(i), t);
            }
            const std::uint32_t page = perm.spec.add_page({});
            for (std::uint32_t i = 0; i < kMaterials; ++i) {
                fx::MatlSpec m;
                m.name = bench_material(i);
                m.textures = {bench_texture_guid(i)};
                fx::add_matl(perm.spec, page, asset_guid("material/" + bench_material(i) + "_wldc.rpak"), m);
            }
            s->pak_files.push_back(write_kraken_pak(s->paks / fmt::format("{}_client_perm.rpak", kMap), perm.spec));
            fx::write_file(s->paks / "mp_rr_bench.starpak", perm.starpak);
        }
        // _client_temp: the prop models, their vertex groups streamed.
        {
            fx::ModelPak temp;
            temp.spec.starpak_names = {"mp_rr_bench_models.starpak"};
            for (std::uint32_t i = 0; i < kModels; ++i) {
                const fx::ModelAssetSpec m = bench_prop_model(i);
                const std::uint64_t at = temp.starpak.size();
                temp.add(m);
                const fx::Bytes stored = fx::kraken_spans(m.groups[0].bytes, 0x40000);
                s->groups.push_back({1, at, stored.size(), m.groups[0].bytes.size(), true});
            }
            s->pak_files.push_back(write_kraken_pak(s->paks / fmt::format("{}_client_temp.rpak", kMap), temp.spec));
            fx::write_file(s->paks / "mp_rr_bench_models.starpak", temp.starpak);
        }
        // The texture reads: the streamed mips the default cap keeps.
        {
            ApexVfs vfs(s->paks, kMap, open_bench_paks(*s), kLimit);
            const Options options = bench_options();
            for (std::uint32_t i = 0; i < kMaterials; ++i) {
                auto found = find_asset(vfs, bench_texture_guid(i));
                const TxtrHeader h = read_txtr_header(*found->pak, *found->asset).value();
                const auto chosen =
                    choose_mips(plan_mips(h, *found->asset).value(), h, texture_cap_of_slot(options, 0)).value();
                Setup::Texture t;
                t.width = chosen.front().width;
                t.height = chosen.front().height;
                for (const MipInfo& m : chosen)
                    if (m.kind == MipKind::Streamed) t.streamed.push_back({0, m.offset, m.stored_size, m.size, false});
                s->textures.push_back(t);
            }
        }
        // The scene is the same on one thread and on all.
        BakeStats one_stats(kMap), all_stats(kMap);
        std::optional<platform::Result<IrScene>> one;
        platform::pool::with_threads(1, [&] { one = build_once(*s, one_stats); });
        auto all = build_once(*s, all_stats);
        if (!*one || !all) {
            s->failure = !*one ? (*one).error().to_string() : all.error().to_string();
        } else if (one_stats.notes != all_stats.notes || (*one)->props != all->props ||
                   (*one)->prop_models.size() != all->prop_models.size() || (*one)->materials != all->materials ||
                   (*one)->models[0].faces != all->models[0].faces ||
                   (*one)->models[0].mesh_colliders != all->models[0].mesh_colliders) {
            s->failure = "the scene differs between one thread and all";
        }
        return s;
    }();
    return *made;
}

void apex_scene(benchmark::State& state) {
    Setup& s = setup();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    for (auto _ : state) {
        BakeStats stats(kMap);
        auto scene = build_once(s, stats);
        if (!scene) {
            state.SkipWithError(scene.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(scene->props.data());
    }
}

void reads_by_hand(benchmark::State& state) {
    Setup& s = setup();
    const std::filesystem::path files[2] = {s.paks / "mp_rr_bench.starpak", s.paks / "mp_rr_bench_models.starpak"};
    int fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
    auto read_range = [&](const Setup::Range& r) -> std::optional<std::vector<std::byte>> {
        std::vector<std::byte> stored(r.stored);
        if (::pread(fds[r.file], stored.data(), r.stored, off_t(r.offset)) != ssize_t(r.stored)) return std::nullopt;
        if (!r.packed) return stored;
        auto out = oodle_decompress_to_vec(stored, r.size);
        if (!out) return std::nullopt;
        return std::move(*out);
    };
    for (auto _ : state) {
        bool ok = true;
        std::vector<std::vector<std::byte>> bodies;
        for (const PakFile& f : s.pak_files) {
            auto body = oodle_decompress_parallel_to_vec(f.stream, f.body.size());
            ok = ok && body.has_value();
            if (body) bodies.push_back(std::move(*body));
        }
        auto groups = platform::pool::map<std::optional<std::vector<std::byte>>>(
            s.groups.size(), [&](std::size_t i) { return read_range(s.groups[i]); });
        auto pictures = platform::pool::map<std::optional<RgbaImage>>(s.textures.size(), [&](std::size_t i) -> std::optional<RgbaImage> {
            const Setup::Texture& t = s.textures[i];
            std::vector<std::vector<std::byte>> mips;
            for (const Setup::Range& r : t.streamed) {
                auto m = read_range(r);
                if (!m) return std::nullopt;
                mips.push_back(std::move(*m));
            }
            // The pictured mip: the first at most 256 on a side, here the
            // largest (read above).
            if (mips.empty()) return std::nullopt;
            DdsImage one;
            one.levels.push_back(std::move(mips.front()));
            one.width = t.width;
            one.height = t.height;
            one.kind = DdsKind::Block;
            one.format = 0;
            auto rgba = dds_to_rgba(one);
            if (!rgba) return std::nullopt;
            return std::move(*rgba);
        });
        for (const auto& g : groups) ok = ok && g.has_value();
        for (const auto& p : pictures) ok = ok && p.has_value();
        if (!ok) {
            state.SkipWithError("a read by hand failed");
            break;
        }
        benchmark::DoNotOptimize(bodies.data());
        benchmark::DoNotOptimize(pictures.data());
    }
    for (int fd : fds) ::close(fd);
}

}  // namespace

BENCHMARK(apex_scene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(reads_by_hand)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
