// Source models: read_source_mdl of a 60,000-vertex model of 3 levels and 50
// bones whose first sequence poses every bone, and read_vphy of a 64-solid
// collision file, each beside a floor that only copies the chosen level's
// VVD records (or the .phy points) out of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>

#include "zemt-bake/source/mdl.hpp"
#include "zemt-bake/source/props.hpp"
#include "zemt-bake/tests/source_model_writer.hpp"

namespace {

namespace src = zemt::bake::source;

constexpr int kVertices = 60000;
constexpr int kBones = 50;

const mdltest::ModelFixture& big_model() {
    static const mdltest::ModelFixture f = [] {
        mdltest::ModelFixture f;
        f.mdl.textures = {"models/big/skin"};
        f.mdl.skin_refs = 1;
        f.mdl.skins = {{0}};
        mdltest::Bytes record;
        for (int b = 0; b < kBones; ++b) {
            mdltest::BoneSpec bone;
            bone.name = "bone" + std::to_string(b);
            bone.parent = b - 1;
            bone.pos = {1, 0, 0};
            bone.pose_to_bone = {1, 0, 0, -float(b), 0, 1, 0, 0, 0, 0, 1, 0};
            f.mdl.bones.push_back(bone);
        }
        std::vector<mdltest::AnimRecord> records;
        for (int b = 0; b < kBones; ++b) {
            mdltest::Bytes data;
            for (std::uint16_t h : {32768, 32768, 16384, 0x3C00, 0, 0}) mdltest::put16(data, h);
            records.push_back({static_cast<std::uint8_t>(b), 0x03, data});
        }
        f.mdl.animations = {mdltest::AnimSpec{0, 0, records}};
        mdltest::ModelSpec model;
        model.meshes = {mdltest::MeshSpec{0, {kVertices, kVertices / 4, kVertices / 16, 0, 0, 0, 0, 0}}};
        for (int level = 0; level < 3; ++level) {
            const int n = kVertices >> (2 * level);
            mdltest::VtxGroup group;
            for (int v = 0; v < n; ++v) group.vertices.push_back(static_cast<std::uint16_t>(v));
            mdltest::VtxStrip strip;
            for (int v = 0; v + 2 < n; ++v)
                for (int k : {0, 1, 2}) strip.indices.push_back(static_cast<std::uint16_t>(v + k));
            group.strips = {strip};
            model.lods.push_back(mdltest::VtxLevel{float(level) * 100, {mdltest::VtxMesh{{group}}}});
        }
        f.mdl.parts = {mdltest::BodyPartSpec{{model}}};
        f.vvd.lod_count = 3;
        f.vvd.lod_vertices = {kVertices, kVertices / 4, kVertices / 16, 0, 0, 0, 0, 0};
        for (int v = 0; v < kVertices; ++v) {
            mdltest::VvdVertexSpec s;
            s.position = {float(v % 100), float(v / 100), 1};
            s.bones = {static_cast<std::uint8_t>(v % kBones), static_cast<std::uint8_t>((v + 1) % kBones), 0};
            s.weights = {0.5f, 0.5f, 0};
            s.bone_count = 2;
            f.vvd.vertices.push_back(s);
        }
        f.write();
        return f;
    }();
    return f;
}

const mdltest::Bytes& big_phy() {
    static const mdltest::Bytes b = [] {
        mdltest::PhySpec spec;
        spec.solids.resize(64);
        for (int s = 0; s < 64; ++s) {
            spec.solids[s].root.children.resize(2);
            spec.solids[s].root.children[0].ledge = mdltest::cube_ledge(0.5f, {float(s), 0, 0});
            spec.solids[s].root.children[1].ledge = mdltest::cube_ledge(0.25f, {float(s), 1, 0});
        }
        spec.text = "solid { \"index\" \"0\" \"mass\" \"3\" }";
        return mdltest::write_phy(spec);
    }();
    return b;
}

void BM_ReadSourceMdl(benchmark::State& state) {
    const auto& f = big_model();
    for (auto _ : state) {
        auto m = src::read_source_mdl(f.mdl_bytes, f.vvd_bytes, f.vtx_bytes);
        if (!m || m->meshes[0].positions.size() != kVertices) state.SkipWithError("model does not read");
        benchmark::DoNotOptimize(m);
    }
}

// The floor: the level's VVD records copied into vertices, nothing else.
void BM_ReadSourceMdlFloor(benchmark::State& state) {
    const auto& f = big_model();
    for (auto _ : state) {
        std::vector<src::VvdVertex> out;
        out.reserve(kVertices);
        const std::byte* p = f.vvd_bytes.data() + mdltest::kVvdHeaderSize;
        for (int i = 0; i < kVertices; ++i, p += 48) {
            src::VvdVertex v;
            std::memcpy(v.weights.data(), p, 12);
            std::memcpy(v.bones.data(), p + 12, 3);
            v.bone_count = static_cast<std::uint8_t>(p[15]);
            std::memcpy(v.position.data(), p + 16, 12);
            std::memcpy(v.normal.data(), p + 28, 12);
            std::memcpy(v.uv.data(), p + 40, 8);
            out.push_back(v);
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_ReadVphy(benchmark::State& state) {
    const auto& b = big_phy();
    for (auto _ : state) {
        auto phy = src::read_vphy(b);
        if (!phy || phy->pieces.size() != 128) state.SkipWithError("phy does not read");
        benchmark::DoNotOptimize(phy);
    }
}

// The floor: every solid's 16 points (8 per ledge) copied out where they lie.
void BM_ReadVphyFloor(benchmark::State& state) {
    const auto& b = big_phy();
    for (auto _ : state) {
        std::vector<std::vector<std::array<float, 3>>> pieces;
        std::size_t at = 16;
        for (int s = 0; s < 64; ++s) {
            std::int32_t size;
            std::memcpy(&size, b.data() + at, 4);
            // Two ledges per solid, each 16 + 12 * 16 bytes then 8 points.
            const std::size_t surface = at + 32;
            std::size_t ledge = surface + 48 + 28 * 3;
            for (int l = 0; l < 2; ++l) {
                std::vector<std::array<float, 3>> pts(8);
                const std::size_t points = ledge + 16 + 12 * 16;
                for (int i = 0; i < 8; ++i) std::memcpy(pts[i].data(), b.data() + points + 16 * i, 12);
                pieces.push_back(std::move(pts));
                ledge = points + 8 * 16 + 28;
            }
            at += 4 + static_cast<std::size_t>(size);
        }
        benchmark::DoNotOptimize(pieces);
    }
}

}  // namespace

BENCHMARK(BM_ReadSourceMdl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSourceMdlFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVphy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadVphyFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
