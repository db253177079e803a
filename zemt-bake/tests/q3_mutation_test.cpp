// Damaged inputs: archives, maps and scripts with bytes changed at random
// (a fixed seed) must give results or error values, never a crash.

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "platform/log.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/patch.hpp"
#include "zemt-bake/q3/shader.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
using q3test::Bytes;

namespace {

Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes out = in;
    std::uniform_int_distribution<int> count(1, 8);
    const int n = count(rng);
    for (int i = 0; i < n && !out.empty(); ++i) {
        std::uniform_int_distribution<std::size_t> at(0, out.size() - 1);
        std::uniform_int_distribution<int> kind(0, 9);
        std::size_t p = at(rng);
        switch (kind(rng)) {
            case 0: out.resize(p); break;                       // cut the file
            case 1: out[p] = std::byte{0xFF}; break;
            case 2: out[p] = std::byte{0x00}; break;
            default: out[p] = static_cast<std::byte>(rng() & 0xFF); break;
        }
    }
    return out;
}

// A map with every lump the reader uses, including a 3 x 3 patch.
Bytes sample_map() {
    Bytes lumps[17];
    auto puti = [](Bytes& o, std::int32_t v) { q3test::put32(o, static_cast<std::uint32_t>(v)); };
    auto putf = [](Bytes& o, float f) { q3test::put32(o, std::bit_cast<std::uint32_t>(f)); };
    lumps[0] = q3test::to_bytes("{ \"classname\" \"worldspawn\" }");
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 64; ++k) lumps[1].push_back(std::byte(k < 5 ? 'a' + k : 0));
        puti(lumps[1], 0);
        puti(lumps[1], 1);
    }
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 3; ++k) putf(lumps[2], k == i / 2 ? (i % 2 ? -1.f : 1.f) : 0.f);
        putf(lumps[2], 32);
    }
    for (int i = 0; i < 6; ++i) {
        puti(lumps[9], i);
        puti(lumps[9], 0);
    }
    for (std::int32_t v : {0, 6, 0}) puti(lumps[8], v);
    for (int i = 0; i < 9; ++i) {
        for (float f : {float(i % 3), float(i / 3), 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}) putf(lumps[10], f);
        for (int c = 0; c < 4; ++c) lumps[10].push_back(std::byte(200));
    }
    for (int i = 0; i < 3; ++i) puti(lumps[11], i);
    for (std::int32_t v : {1, -1, 2, 0, 9, 0, 3, 0}) puti(lumps[13], v);
    for (int i = 0; i < 13; ++i) puti(lumps[13], 0);
    for (int i = 0; i < 3; ++i) putf(lumps[13], 0);
    puti(lumps[13], 3);
    puti(lumps[13], 3);
    for (int i = 0; i < 6; ++i) putf(lumps[7], 0);
    for (std::int32_t v : {0, 1, 0, 1}) puti(lumps[7], v);
    lumps[14].assign(49152, std::byte{9});
    lumps[15].assign(24, std::byte{1});
    Bytes out = q3test::to_bytes("IBSP");
    puti(out, 46);
    std::int32_t at = 144;
    for (const auto& l : lumps) {
        puti(out, at);
        puti(out, static_cast<std::int32_t>(l.size()));
        at += static_cast<std::int32_t>(l.size());
    }
    for (const auto& l : lumps) out.insert(out.end(), l.begin(), l.end());
    return out;
}

}  // namespace

TEST(Q3Mutation, DamagedArchivesGiveErrorsNotCrashes) {
    platform::log::set_sink([](platform::log::Level, std::string_view, std::string_view) {});
    std::string text(3000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * i) % 23);
    const Bytes zip = q3test::make_zip({q3test::stored("a.txt", "stored text"), q3test::deflated("b.txt", text),
                                        q3test::lzma("c.txt", text)});
    std::mt19937 rng(1234);
    int opened = 0, read = 0;
    for (int round = 0; round < 3000; ++round) {
        auto a = zb::pk3_open("mem.zip", zb::Pk3BytesBacking{mutate(zip, rng)});
        if (!a) {
            EXPECT_FALSE(a.error().to_string().empty());
            continue;
        }
        ++opened;
        for (const auto& [key, entry] : (*a)->entries) {
            auto r = zb::pk3_read_entry(**a, key);
            if (r) {
                ++read;
                EXPECT_LE(r->size(), std::max<std::uint64_t>(entry.size, entry.compressed_size));
            }
        }
    }
    platform::log::set_sink(nullptr);
    EXPECT_GT(opened, 0);
    EXPECT_GT(read, 0);
}

TEST(Q3Mutation, DamagedMapsGiveErrorsNotCrashes) {
    const Bytes map = sample_map();
    auto clean = q3::read_ibsp(map);
    ASSERT_TRUE(clean) << clean.error().to_string();
    std::mt19937 rng(99);
    int good = 0;
    for (int round = 0; round < 3000; ++round) {
        auto r = q3::read_ibsp(mutate(map, rng));
        if (!r) continue;
        ++good;
        // What the reader accepts is safe to walk by its own indices.
        for (const auto& f : r->faces) {
            std::span<const q3::BspVertex> control(r->vertices.data() + f.first_vertex,
                                                   static_cast<std::size_t>(f.num_vertices));
            for (const auto& b : q3::tessellate_patch(control, f.patch_size[0], f.patch_size[1], 3))
                EXPECT_EQ(b.vertices.size(), 16u);
        }
        for (std::size_t b = 0; b < r->brushes.size(); ++b) (void)q3::brush_box(*r, static_cast<std::int64_t>(b));
    }
    EXPECT_GT(good, 0);
}

TEST(Q3Mutation, ArbitraryScriptTextParses) {
    const std::string script =
        "textures/base/wall\n{\n\tqer_editorimage textures/base/wall.tga\n\tsurfaceparm nomarks\n"
        "\tdeformVertexes wave 100 sin 0 1 0 1\n\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n"
        "\t{\n\t\tanimMap 5 a.tga b.tga\n\t\tblendFunc GL_DST_COLOR GL_ZERO /* c */\n"
        "\t\ttcMod turb 0 .1 0 1 // x\n\t}\n}\n";
    std::mt19937 rng(7);
    Bytes bytes = q3test::to_bytes(script);
    std::size_t total = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes m = mutate(bytes, rng);
        total += q3::parse_shader_script(zb::utf8_lossy(m)).size();
        total += q3::parse_shader_script(std::string_view(reinterpret_cast<const char*>(m.data()), m.size())).size();
    }
    EXPECT_GT(total, 0u);
}
