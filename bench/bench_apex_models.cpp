// Apex models and the world's collision tree.
//
// models_read: read_model_asset of 500 models (2,000 vertices each in two
// Oodle-packed vertex groups in a streaming file, a collision model of
// 2,000 triangles) on the pool, against models_by_hand in the same run:
// oodle_decompress_to_vec of the same groups and a plain loop reading the
// same vertex fields (target: at most 1.5x).
//
// world_collision: read_world_collision of a tree of 1 M triangles (16-face
// leaves under one bundle) against world_leaves_by_hand, a plain pass that
// reads the same leaves into a flat triangle list (target: at most 2x).

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>

#include "platform/pool.hpp"
#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/tests/apex_support/collision_fixtures.hpp"
#include "zemt-bake/tests/apex_support/model_fixtures.hpp"

namespace {

using namespace zemt::bake;
using namespace zemt::bake::apex;
namespace fx = zemt::bake::apex::fixture;

constexpr std::size_t kModels = 500;

struct ModelSet {
    fx::ModelPak pak;
    std::unique_ptr<ApexVfs> vfs;
    std::vector<std::vector<fx::Bytes>> packed;  // per model, per group: the stored stream
    std::vector<std::vector<std::size_t>> sizes;  // unpacked sizes
};

fx::ModelAssetSpec big_model(std::uint64_t guid, std::uint32_t seed) {
    fx::ModelAssetSpec m;
    m.guid = guid;
    m.name = "mdl/bench/" + std::to_string(seed) + ".rmdl";
    m.studio.materials = {seed, seed + 1u};
    m.studio.body_parts = {{{{0, 0}, {1, 1}}}};
    m.studio.lods = {0.0f, 800.0f};
    m.studio.collision = fx::collision_model({0x1}, {fx::grid_collision(50, 20, 4.0f)});
    auto mesh = [&](std::uint32_t n, std::uint32_t salt) {
        fx::MeshDataSpec d;
        for (std::uint32_t i = 0; i < n; ++i) {
            fx::VertexSpec v;
            v.position = {float(i % 97), float(salt + seed), float(i / 97)};
            v.normal = i * 2654435761u;
            v.uv = {float(i) / float(n), 0.5f};
            v.color[3] = std::uint8_t(i);
            d.vertices.push_back(v);
        }
        for (std::uint32_t i = 0; i + 2 < n; ++i) d.indices.insert(d.indices.end(), {std::uint16_t(i), std::uint16_t(i + 1), std::uint16_t(i + 2)});
        return d;
    };
    // 2,000 vertices in all: two meshes of 500 at each of two levels.
    fx::GroupSpec g0, g1;
    g0.bytes = fx::vertex_group({{mesh(500, 0), mesh(500, 1)}}, 0x1);
    g1.bytes = fx::vertex_group({{mesh(500, 2), mesh(500, 3)}}, 0x2);
    g0.packed = g1.packed = true;
    m.groups = {g0, g1};
    return m;
}

ModelSet& models() {
    static ModelSet* set = [] {
        auto* s = new ModelSet;
        s->pak.form = fx::BodyForm::Kraken;
        for (std::uint32_t i = 0; i < kModels; ++i) {
            fx::ModelAssetSpec m = big_model(1000 + i, i);
            std::vector<fx::Bytes> groups;
            std::vector<std::size_t> sizes;
            for (const fx::GroupSpec& g : m.groups) {
                groups.push_back(fx::kraken_spans(g.bytes, 0x40000));
                sizes.push_back(g.bytes.size());
            }
            s->packed.push_back(std::move(groups));
            s->sizes.push_back(std::move(sizes));
            s->pak.add(m);
        }
        s->vfs = s->pak.open(512ull << 20);
        return s;
    }();
    return *set;
}

void models_read(benchmark::State& state) {
    ModelSet& s = models();
    const Rpak& pak = s.vfs->rpaks[0];
    for (auto _ : state) {
        auto read = platform::pool::try_map<ApexModel>(
            pak.assets.size(), [&](std::size_t i) { return read_model_asset(*s.vfs, pak, pak.assets[i]); });
        if (!read || read->size() != kModels) {
            state.SkipWithError(read ? "models missing" : read.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(read->data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kModels));
}

void models_by_hand(benchmark::State& state) {
    ModelSet& s = models();
    for (auto _ : state) {
        auto sums = platform::pool::map<float>(kModels, [&](std::size_t i) {
            float sum = 0.0f;
            for (std::size_t g = 0; g < s.packed[i].size(); ++g) {
                auto bytes = oodle_decompress_to_vec(s.packed[i][g], s.sizes[i][g]);
                if (!bytes) return -1.0f;
                // The two mesh headers after the one level entry; each
                // vertex: position, normal, colour, uv (36 B).
                const std::byte* p = bytes->data();
                const std::size_t n = bytes->size();
                for (std::size_t h = 16; h < 16 + 2 * 48 && h + 48 <= n; h += 48) {
                    std::uint32_t count, offset;
                    std::memcpy(&count, p + h + 8, 4);
                    std::memcpy(&offset, p + h + 24, 4);
                    for (std::size_t v = 0, at = h + 24 + offset; v < count && at + 36 <= n; ++v, at += 36) {
                        float f[3], uv[2];
                        std::uint32_t normal;
                        std::memcpy(f, p + at, 12);
                        std::memcpy(&normal, p + at + 12, 4);
                        std::memcpy(uv, p + at + 20, 8);
                        const Vec3f nrm = unpack_normal(normal);
                        sum += f[0] + f[1] + f[2] + nrm[0] + uv[0] + float(std::uint8_t(p[at + 19]));
                    }
                }
            }
            return sum;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kModels));
}

const RbspHeader& world_tree() {
    static const RbspHeader h = [] {
        const fx::CollisionHeaderSpec grid = fx::grid_collision(500, 1000, 16.0f);
        RbspHeader r;
        r.lumps[14] = fx::Bytes(64, std::byte{0});
        r.lumps[18] = grid.nodes;
        r.lumps[3] = grid.vertices;
        r.lumps[19] = grid.leaves;
        r.lumps[16] = fx::words_bytes({0x1});
        return r;
    }();
    return h;
}

void world_collision(benchmark::State& state) {
    const RbspHeader& h = world_tree();
    for (auto _ : state) {
        std::vector<std::string> notes;
        auto parts = read_world_collision(h, 0, notes);
        if (!parts || parts->empty()) {
            state.SkipWithError("no collision");
            break;
        }
        benchmark::DoNotOptimize(parts->data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}

void world_leaves_by_hand(benchmark::State& state) {
    const RbspHeader& h = world_tree();
    const auto& leaves = h.lumps.at(19);
    const auto& verts = h.lumps.at(3);
    auto word = [&](std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, leaves.data() + 4 * i, 4);
        return w;
    };
    auto vertex = [&](std::size_t v) {
        Vec3f p{};
        if (12 * v + 12 <= verts.size()) std::memcpy(p.data(), verts.data() + 12 * v, 12);
        return p;
    };
    for (auto _ : state) {
        std::vector<std::array<Vec3f, 3>> out;
        const std::uint32_t n = word(0);
        std::size_t at = n + 1;
        for (std::uint32_t l = 0; l < n; ++l) {
            const std::uint32_t header = word(at);
            const std::uint32_t faces = ((header >> 12) & 0xF) + 1;
            std::size_t running = std::size_t(header >> 16) << 10;
            for (std::uint32_t f = 1; f <= faces; ++f) {
                const std::uint32_t w = word(at + f);
                running += w & 0x7FF;
                out.push_back({vertex(running), vertex(running + ((w >> 11) & 0x1FF) + 1),
                               vertex(running + ((w >> 20) & 0x1FF) + 1)});
            }
            at += faces + 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}

}  // namespace

BENCHMARK(models_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(models_by_hand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(world_collision)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(world_leaves_by_hand)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
