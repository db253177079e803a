// Source 2 buffer decoding against the general-purpose decoders in the same
// run: parse_kv3 of a 64 MiB physics-like document (200,000 objects, most of
// the bytes in blobs) against LZ4_decompress_safe / ZSTD_decompress of the
// same stored buffers, and the meshopt decoders against ZSTD_decompress
// (level 3) of the same decoded bytes. Rates are bytes of output.

#include <benchmark/benchmark.h>

#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/meshopt.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"
#include "zemt-bake/tests/source2_meshopt_writer.hpp"

namespace {

namespace s2 = zemt::bake::source2;

std::uint32_t u32_at(const std::vector<std::byte>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A physics block's shape: 200,000 hull records with indices, flags and a
// blob of vertex bytes each.
const s2::Kv3Tree& physics_tree() {
    static const s2::Kv3Tree tree = [] {
        s2::Kv3TreeArray parts;
        parts.reserve(200'000);
        for (std::uint32_t i = 0; i < 200'000; ++i) {
            s2::Kv3TreeBlob verts(320);
            for (std::size_t k = 0; k < verts.size(); k += 4) {
                const float f = std::sin(static_cast<float>(i + k)) * 512.0f;
                std::memcpy(verts.data() + k, &f, 4);
            }
            s2::Kv3TreeObject o;
            o.push_back({"m_nCollisionAttributeIndex", std::int64_t(i % 7)});
            o.push_back({"m_nSurfacePropertyIndex", std::int64_t(i % 300)});
            o.push_back({"m_UserFriendlyName", std::string(i % 2 ? "hull" : "")});
            o.push_back({"m_Hull", std::move(verts)});
            parts.emplace_back(std::move(o));
        }
        s2::Kv3TreeObject root;
        root.push_back({"m_parts", std::move(parts)});
        return s2::Kv3Tree(std::move(root));
    }();
    return tree;
}

const std::vector<std::byte>& lz4_doc() {
    static const auto d = s2::test::write_kv3(physics_tree(), {.version = 4, .compression = 1, .blob_frame = 16384});
    return d;
}
const std::vector<std::byte>& zstd_doc() {
    static const auto d = s2::test::write_kv3(physics_tree(), {.version = 5, .compression = 2});
    return d;
}
std::uint64_t decoded_size(const std::vector<std::byte>& d) {
    const std::uint32_t version = u32_at(d, 0) - 0x4B563300;
    return version == 5 ? std::uint64_t{u32_at(d, 72)} + u32_at(d, 80) + u32_at(d, 60)
                        : std::uint64_t{u32_at(d, 48)} + u32_at(d, 60);
}

// The most one parse held, as a multiple of the bytes the document decodes to.
void count_peak(benchmark::State& state, const std::vector<std::byte>& d) {
    auto r = s2::parse_kv3(d);
    if (!r) return;
    state.counters["peak/decoded"] =
        static_cast<double>(r->parse_peak_bytes()) / static_cast<double>(decoded_size(d));
    state.counters["held/decoded"] = static_cast<double>(r->bytes_held()) / static_cast<double>(decoded_size(d));
}

void BM_Kv3ParseLz4(benchmark::State& state) {
    const auto& d = lz4_doc();
    for (auto _ : state) {
        auto r = s2::parse_kv3(d);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size(d)));
    count_peak(state, d);
}

// The same stored bytes through LZ4 alone: the main block, then the blob
// frames with the output before them as dictionary.
void BM_Kv3ReferenceLz4(benchmark::State& state) {
    const auto& d = lz4_doc();
    const std::uint32_t buffer = u32_at(d, 48), stored = u32_at(d, 52), blob_bytes = u32_at(d, 60);
    const char* in = reinterpret_cast<const char*>(d.data()) + 72;
    std::vector<char> main(buffer), blobs(blob_bytes);
    LZ4_decompress_safe(in, main.data(), static_cast<int>(stored), static_cast<int>(buffer));
    // The frame sizes end the main buffer: one per blob here (each blob is below the frame size).
    const std::uint32_t frames = u32_at(d, 56);
    std::vector<std::uint16_t> sizes(frames);
    std::memcpy(sizes.data(), main.data() + buffer - 2 * frames, 2 * frames);
    std::vector<int> lens(frames);
    {
        // The decoded length of each frame, from a first pass.
        std::size_t at = 0, out = 0;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::size_t dict = std::min<std::size_t>(out, 65536);
            lens[f] = LZ4_decompress_safe_usingDict(in + stored + at, blobs.data() + out, sizes[f],
                                                    static_cast<int>(blob_bytes - out), blobs.data() + out - dict,
                                                    static_cast<int>(dict));
            at += sizes[f];
            out += static_cast<std::size_t>(lens[f]);
        }
    }
    for (auto _ : state) {
        LZ4_decompress_safe(in, main.data(), static_cast<int>(stored), static_cast<int>(buffer));
        std::size_t at = 0, out = 0;
        for (std::uint32_t f = 0; f < frames; ++f) {
            const std::size_t dict = std::min<std::size_t>(out, 65536);
            LZ4_decompress_safe_usingDict(in + stored + at, blobs.data() + out, sizes[f], lens[f],
                                          blobs.data() + out - dict, static_cast<int>(dict));
            at += sizes[f];
            out += static_cast<std::size_t>(lens[f]);
        }
        benchmark::DoNotOptimize(blobs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size(d)));
}

void BM_Kv3ParseZstd(benchmark::State& state) {
    const auto& d = zstd_doc();
    for (auto _ : state) {
        auto r = s2::parse_kv3(d);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size(d)));
    count_peak(state, d);
}

void BM_Kv3ReferenceZstd(benchmark::State& state) {
    const auto& d = zstd_doc();
    const std::uint32_t a = u32_at(d, 72), a_stored = u32_at(d, 76), b = u32_at(d, 80), blob_bytes = u32_at(d, 60);
    const std::byte* in = d.data() + 120;
    std::vector<std::byte> out_a(a), out_b(std::size_t{b} + blob_bytes);
    for (auto _ : state) {
        ZSTD_decompress(out_a.data(), out_a.size(), in, a_stored);
        ZSTD_decompress(out_b.data(), out_b.size(), in + a_stored, d.size() - 120 - a_stored);
        benchmark::DoNotOptimize(out_b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size(d)));
}

// 1,000,000 vertices of 48 bytes: position, normal, tangent and two UV
// sets as floats over a smooth surface.
const std::vector<std::byte>& vertices() {
    static const std::vector<std::byte> v = [] {
        std::vector<std::byte> out(1'000'000 * 48);
        for (std::size_t i = 0; i < 1'000'000; ++i) {
            const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
            const float f[12] = {x * 8, y * 8, std::sin(x * 0.05f) * 40, 0, 0, 1, 1, 0, 0, x / 1000, y / 1000, 0.5f};
            std::memcpy(out.data() + i * 48, f, 48);
        }
        return out;
    }();
    return v;
}
const std::vector<std::uint32_t>& indices() {
    static const std::vector<std::uint32_t> v = [] {
        std::vector<std::uint32_t> out;
        out.reserve(3'000'000);
        for (std::uint32_t y = 0; out.size() < 3'000'000; ++y)
            for (std::uint32_t x = 0; x < 999 && out.size() < 3'000'000; ++x) {
                const std::uint32_t a = y * 1000 + x, c = a + 1000;
                out.insert(out.end(), {a, a + 1, c});
                if (out.size() < 3'000'000) out.insert(out.end(), {c, a + 1, c + 1});
            }
        return out;
    }();
    return v;
}

const std::vector<std::byte>& encoded_vertices() {
    static const auto enc =
        s2::test::encode_meshopt_vertices(vertices(), 48, {.version = 1, .channels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    return enc;
}

// A fresh output vector per decode (its pages faulted in every time at this
// size), on the path the decoder picks.
void BM_MeshoptVertices(benchmark::State& state) {
    const auto& enc = encoded_vertices();
    for (auto _ : state) {
        auto r = s2::meshopt_decode_vertex_buffer(enc, 1'000'000, 48);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vertices().size()));
    state.counters["stored"] = static_cast<double>(enc.size());
}

// Into one output buffer kept across decodes, as the zstd reference
// decodes, on each path this processor runs (0 scalar, 1 SSSE3, 2 AVX2).
void BM_MeshoptVerticesInto(benchmark::State& state) {
    const auto& enc = encoded_vertices();
    const auto path = static_cast<s2::MeshoptVertexPath>(state.range(0));
    const auto paths = s2::meshopt_vertex_paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    state.SetLabel(std::string(s2::meshopt_vertex_path_name(path)));
    std::vector<std::byte> out(vertices().size());
    for (auto _ : state) {
        auto r = s2::meshopt_decode_vertex_buffer_into(enc, 1'000'000, 48, out, path);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vertices().size()));
    state.counters["stored"] = static_cast<double>(enc.size());
}

void BM_MeshoptIndices(benchmark::State& state) {
    static const auto enc = s2::test::encode_meshopt_indices(indices(), {.version = 1});
    for (auto _ : state) {
        auto r = s2::meshopt_decode_index_buffer(enc, indices().size());
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * indices().size() * 4));
    state.counters["stored"] = static_cast<double>(enc.size());
}

void zstd_reference(benchmark::State& state, const void* data, std::size_t size) {
    std::vector<std::byte> z(ZSTD_compressBound(size));
    z.resize(ZSTD_compress(z.data(), z.size(), data, size, 3));
    std::vector<std::byte> out(size);
    for (auto _ : state) {
        ZSTD_decompress(out.data(), out.size(), z.data(), z.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["stored"] = static_cast<double>(z.size());
}
void BM_ZstdVertices(benchmark::State& state) { zstd_reference(state, vertices().data(), vertices().size()); }
void BM_ZstdIndices(benchmark::State& state) { zstd_reference(state, indices().data(), indices().size() * 4); }

BENCHMARK(BM_Kv3ParseLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv3ReferenceLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv3ParseZstd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kv3ReferenceZstd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptVerticesInto)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdIndices)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
