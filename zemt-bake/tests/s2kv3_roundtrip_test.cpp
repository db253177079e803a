// Trees written by the test writer in every version, compression and blob
// placement read back equal; hostile documents end in their errors.

#include <gtest/gtest.h>

#include <zstd.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/memory.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"
#include "zemt-bake/tests/source2_kv3_writer.hpp"

namespace zemt::bake::source2 {
namespace {

using test::Kv3WriteOptions;
using test::write_kv3;

struct TreeMaker {
    std::mt19937_64 rng;
    int blobs = 0;

    std::uint64_t pick(std::uint64_t n) { return rng() % n; }

    Kv3Tree scalar() {
        switch (pick(9)) {
        case 0: return Kv3Null{};
        case 1: return pick(2) == 0;
        case 2: {
            static constexpr std::int64_t ints[] = {0, 1, -1, 127, -128, 300, -32768, 32767, 70000, -70000,
                                                    std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max()};
            return pick(2) == 0 ? ints[pick(std::size(ints))] : static_cast<std::int64_t>(rng());
        }
        case 3: {
            static constexpr std::uint64_t uints[] = {0, 1, 65535, 65536, 4294967295u, 4294967296u,
                                                      std::numeric_limits<std::uint64_t>::max()};
            return pick(2) == 0 ? uints[pick(std::size(uints))] : rng();
        }
        case 4: {
            const double ds[] = {0.0, -0.0, 1.0, 1.5, -2.25, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 0.1};
            return pick(2) == 0 ? ds[pick(std::size(ds))] : std::bit_cast<double>(rng());
        }
        case 5:
        case 6: {
            static const char* texts[] = {"", "m_hMaterial", "a", "materials/dev/x.vmat", "caf\xc3\xa9", "k"};
            return std::string(texts[pick(std::size(texts))]);
        }
        default: {
            ++blobs;
            // Blobs up to 5,000 bytes, repetitive so later frames copy from earlier ones.
            const std::size_t n = pick(4) == 0 ? 0 : pick(4) == 0 ? 2000 + pick(3000) : pick(300);
            Kv3TreeBlob b(n);
            for (std::size_t i = 0; i < n; ++i) b[i] = std::byte((i % 97) ^ (blobs * 7));
            return b;
        }
        }
    }

    Kv3Tree tree(int depth) {
        if (depth == 0 || pick(3) == 0) return scalar();
        if (pick(2) == 0) {
            Kv3TreeArray a;
            const std::size_t n = pick(6);
            // Half the arrays hold one kind of value, so they go as typed
            // arrays (past 255 values as type 10).
            if (pick(2) == 0) {
                const bool deep = depth > 1 && pick(3) == 0;
                const Kv3Tree proto = deep ? tree(depth - 1) : scalar();
                const std::size_t count = !deep && !proto.is<Kv3TreeBlob>() && pick(3) == 0 ? 300 : n + 1;
                for (std::size_t i = 0; i < count; ++i) a.push_back(proto);
            } else {
                for (std::size_t i = 0; i < n; ++i) a.push_back(tree(depth - 1));
            }
            return a;
        }
        Kv3TreeObject o;
        const std::size_t n = pick(6);
        static const char* names[] = {"m_name", "", "m_hMaterial", "k", "m_vTransform", "k"};
        for (std::size_t i = 0; i < n; ++i) o.push_back({names[pick(std::size(names))], tree(depth - 1)});
        return o;
    }
};

TEST(Kv3Writer, RandomTreesRoundTrip) {
    TreeMaker maker{std::mt19937_64(84)};
    int cases = 0;
    std::size_t total = 0;
    for (int seed = 0; seed < 24; ++seed) {
        // Roots are containers, so every document holds a tree.
        Kv3Tree root = maker.tree(5);
        while (root.kind() != Kv3Tree::Kind::Object && root.kind() != Kv3Tree::Kind::Array) root = maker.tree(5);
        for (std::uint32_t version = 2; version <= 5; ++version)
            for (std::uint32_t compression = 0; compression <= 2; ++compression)
                for (const bool blob_list : {false, true}) {
                    Kv3WriteOptions o;
                    o.version = version;
                    o.compression = compression;
                    o.blob_list = blob_list;
                    o.compact = (seed % 3) != 0;
                    o.typed_arrays = (seed % 4) != 1;
                    o.secondary_arrays = version == 5 && seed % 2 == 0;
                    o.flag_bytes = seed % 5 == 2;
                    o.blob_frame = std::array<std::uint16_t, 3>{0, 7, 16384}[seed % 3];
                    o.zstd_frames = 1 + seed % 3;
                    const auto bytes = write_kv3(root, o);
                    total += bytes.size();
                    auto r = parse_kv3(bytes);
                    ASSERT_TRUE(r) << "seed " << seed << " v" << version << " c" << compression << " list "
                                   << blob_list << ": " << r.error().to_string();
                    ASSERT_EQ(kv3_to_tree(r->root()), root) << "seed " << seed << " v" << version << " c" << compression;
                    ++cases;
                }
    }
    EXPECT_EQ(cases, 24 * 4 * 3 * 2);
    EXPECT_GT(total, 1'000'000u);
    EXPECT_GT(maker.blobs, 40);
}

// A version 2 document whose type stream and 4-byte section are given.
std::vector<std::byte> v2_doc(const std::vector<std::byte>& types, const std::vector<std::byte>& four) {
    std::vector<std::byte> m(four);
    m.resize((m.size() + 7) / 8 * 8);  // the empty 8-byte section moves to a multiple of 8
    m.insert(m.end(), types.begin(), types.end());
    const auto trailer = test::hex_bytes("00 DD EE FF");
    m.insert(m.end(), trailer.begin(), trailer.end());
    std::vector<std::byte> h(64);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = std::byte(v >> (8 * i));
    };
    put(0, 0x4B563302);
    put(32, static_cast<std::uint32_t>(four.size() / 4));
    put(40, static_cast<std::uint32_t>(types.size()));
    put(48, static_cast<std::uint32_t>(m.size()));
    h.insert(h.end(), m.begin(), m.end());
    return h;
}

// depth arrays, each holding the next, the innermost empty.
std::vector<std::byte> nested(std::size_t depth) {
    std::vector<std::byte> types(depth, std::byte{8});
    std::vector<std::byte> four = test::hex_bytes("00 00 00 00");  // no strings
    for (std::size_t i = 0; i < depth; ++i) {
        const auto n = test::hex_bytes(i + 1 == depth ? "00 00 00 00" : "01 00 00 00");
        four.insert(four.end(), n.begin(), n.end());
    }
    return v2_doc(types, four);
}

TEST(Kv3Hostile, DeepNestingEndsInAnError) {
    EXPECT_TRUE(parse_kv3(nested(512)));
    const auto deep = parse_kv3(nested(513));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().to_string(), "KV3 nesting deeper than 512");
    const auto very = parse_kv3(nested(100'000));
    ASSERT_FALSE(very);
    EXPECT_EQ(very.error().to_string(), "KV3 nesting deeper than 512");
}

TEST(Kv3Hostile, CountsAloneCannotBuildHugeTrees) {
    // 2^31 - 1 nulls from a type 10 array: elements that take no bytes are
    // held to 64 for each byte of the document, so these 78 bytes are
    // refused before any node is made, under any cap.
    const auto nulls = v2_doc(test::hex_bytes("0A 01"), test::hex_bytes("00 00 00 00 FF FF FF 7F"));
    EXPECT_LT(nulls.size(), 200u);
    for (const std::uint64_t cap : {std::uint64_t{64} << 20, kKv3DefaultMaxBytes}) {
        const auto r = parse_kv3(nulls, {.max_bytes = cap});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(),
                  fmt::format("KV3 array of 2147483647 elements of type 1, which take no bytes: the document's {} "
                              "decoded bytes leave room for {} more",
                              nulls.size(), nulls.size() * kKv3BareElementsPerByte));
    }
    // 400,000 nulls from a document of some 8,000 bytes (its 4-byte section
    // padded with values nothing reads): every node is charged to the cap.
    auto four = test::hex_bytes("00 00 00 00 80 1A 06 00");
    four.resize(8000);
    const auto padded = v2_doc(test::hex_bytes("0A 01"), four);
    const auto r = parse_kv3(padded, {.max_bytes = 8 << 20});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "KV3 document needs more than 8388608 bytes");
    const auto whole = parse_kv3(padded);
    ASSERT_TRUE(whole) << whole.error().to_string();
    EXPECT_EQ(whole->root().get_if<Kv3Array>()->size(), 400'000u);
    // Many copies of one long string are charged too.
    Kv3TreeArray many(2000, Kv3Tree(std::string(10000, 'x')));
    const auto strings = write_kv3(Kv3Tree(std::move(many)));
    EXPECT_TRUE(parse_kv3(strings, {.max_bytes = 64 << 20}));
    const auto r2 = parse_kv3(strings, {.max_bytes = 8 << 20});
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().to_string(), "KV3 document needs more than 8388608 bytes");
    // A process cap lowered for every parse given none, and raised again.
    EXPECT_EQ(kv3_process_max_bytes(), kKv3DefaultMaxBytes);
    set_kv3_process_max_bytes(8 << 20);
    const auto r3 = parse_kv3(strings);
    set_kv3_process_max_bytes(kKv3DefaultMaxBytes);
    ASSERT_FALSE(r3);
    EXPECT_EQ(r3.error().to_string(), "KV3 document needs more than 8388608 bytes");
    EXPECT_TRUE(parse_kv3(strings));
    // 7,000 copies of the one string are 70 MB from a document of some
    // 38 KB: past 64 MiB, refused under the default cap.
    Kv3TreeArray more(7000, Kv3Tree(std::string(10000, 'x')));
    const auto copies = write_kv3(Kv3Tree(std::move(more)));
    ASSERT_LT(copies.size(), 100'000u);
    const auto r4 = parse_kv3(copies);
    ASSERT_FALSE(r4);
    EXPECT_TRUE(r4.error().to_string().starts_with("KV3 document builds more than ")) << r4.error().to_string();
}

// A document holds a share of the bake's memory plan while it lives, for
// its buffers and its tree; past the plan, the parse ends in the one
// refusal of a bake out of memory, under the line of the KV3 stage.
TEST(Kv3Hostile, ParseHeldFromThePlanRefusesPastIt) {
    Kv3TreeArray numbers;
    for (std::int64_t i = 0; i < 300'000; ++i) numbers.push_back(Kv3Tree(i * 1'000'003));
    const auto doc = write_kv3(Kv3Tree(std::move(numbers)), {.version = 4, .compression = 0});
    struct Plan {
        explicit Plan(std::uint64_t bytes) { platform::set_memory_plan(bytes); }
        ~Plan() { platform::set_memory_plan(0); }
    };
    const std::uint64_t before = platform::memory_reserved();
    {
        Plan plan(std::uint64_t{64} << 20);
        auto held = parse_kv3(doc);
        ASSERT_TRUE(held) << held.error().to_string();
        ASSERT_EQ(held->root().get_if<Kv3Array>()->size(), 300'000u);
        // The 2.4 MB of stored numbers copied, and 7.2 MB of nodes.
        EXPECT_GE(platform::memory_reserved() - before, held->bytes_held());
        EXPECT_GE(held->bytes_held(), 300'000 * sizeof(Kv3Value) + 300'000 * 8);
        held = parse_kv3(write_kv3(Kv3Tree(Kv3TreeArray{})));
        EXPECT_LE(platform::memory_reserved() - before, std::uint64_t{64} << 10);
    }
    EXPECT_EQ(platform::memory_reserved(), before);
    Plan plan(std::uint64_t{4} << 20);
    const auto refused = parse_kv3(doc);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the bake ran out of memory (it plans with 4 MiB)");
    EXPECT_TRUE(refused.error().to_string().starts_with("KV3 document: ")) << refused.error().to_string();
    EXPECT_NE(refused.error().to_string().find(" bytes of decoded buffers and tree need "), std::string::npos);
    EXPECT_EQ(platform::memory_reserved(), before);
}

TEST(Kv3Hostile, HeaderSizesAreCheckedBeforeAllocating) {
    // Version 5 asking for 4 GiB in A, B and the blob data.
    const auto doc = [](std::string_view compression) {
        return test::laid(140, {{0, "05 33 56 4B"},
                                {20, compression},
                                {60, "FF FF FF FF"},
                                {72, "FF FF FF FF 10 00 00 00 FF FF FF FF 04 00 00 00"}});
    };
    const struct {
        const char* compression;
        const char* want;
    } cases[] = {
        {"00 00 00 00", "KV3 v5: truncated KV3"},
        {"01 00 00 00", "KV3 v5: lz4: a block of 16 bytes cannot decode to 4294967295 bytes"},
        {"02 00 00 00", "KV3 v5: KV3 document needs more than 1073741824 bytes"},
    };
    for (const auto& c : cases) {
        const auto r = parse_kv3(doc(c.compression));
        ASSERT_FALSE(r) << c.compression;
        EXPECT_EQ(r.error().to_string(), c.want);
    }
    // A 100 MB blob (1,600 frames of 65,535 bytes) in LZ4 frames of one stored byte each: more
    // than such frames can decode to, refused before the blob data is
    // allocated.
    std::vector<std::byte> m = test::hex_bytes("00 00 00 00 01 00 00 00 08 07 C0 F9 3F 06 00 DD EE FF");
    for (int i = 0; i < 1600; ++i) m = test::cat(m, test::hex_bytes("01 00"));
    std::vector<std::byte> block = test::hex_bytes("F0");
    for (std::size_t left = m.size() - 15; ; left -= 255) {
        block.push_back(std::byte(std::min<std::size_t>(left, 255)));
        if (left < 255) break;
    }
    block = test::cat(block, m);
    auto lz4 = test::laid(64, {{0, "02 33 56 4B"}, {20, "01 00 00 00"}, {26, "00 00"}, {32, "02 00 00 00"},
                               {40, "02 00 00 00"}, {56, "01 00 00 00"}});
    test::patch(lz4, 26, "FF FF");  // frames of 65,535 bytes
    test::patch(lz4, 48, fmt::format("{:02X} {:02X} 00 00", m.size() & 0xFF, m.size() >> 8));
    test::patch(lz4, 52, fmt::format("{:02X} {:02X} 00 00", block.size() & 0xFF, block.size() >> 8));
    lz4 = test::cat(test::cat(lz4, block), std::vector<std::byte>(1600, std::byte{0}));
    const auto r = parse_kv3(lz4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "lz4 blob frames of 1600 bytes cannot decode to 104856000 bytes");
}

TEST(Kv3Zstd, StopsOnceWantedBytesAreOut) {
    // 64 MiB of zeros in one small frame: only the wanted bytes are decoded.
    std::vector<std::byte> zeros(64 << 20);
    std::vector<std::byte> frame(ZSTD_compressBound(zeros.size()));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), zeros.data(), zeros.size(), 1));
    zeros = {};
    ASSERT_LT(frame.size(), 10'000u);
    const auto r = kv3_zstd_decode(frame, 100, {.max_bytes = 1 << 20});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->size(), 100u);
    EXPECT_EQ(kv3_zstd_decode(frame, 0)->size(), 0u);
    // The wanted size itself is charged.
    EXPECT_EQ(kv3_zstd_decode(frame, 2 << 20, {.max_bytes = 1 << 20}).error().to_string(),
              "KV3 document needs more than 1048576 bytes");
    // Frame after frame until the bytes are out; an input that ends first says so.
    std::vector<std::byte> two;
    for (const char* text : {"hello ", "world"}) {
        std::vector<std::byte> z(64);
        z.resize(ZSTD_compress(z.data(), z.size(), text, std::strlen(text), 3));
        two.insert(two.end(), z.begin(), z.end());
    }
    const auto both = kv3_zstd_decode(two, 11);
    ASSERT_TRUE(both);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(both->data()), both->size()), "hello world");
    EXPECT_EQ(kv3_zstd_decode(two, 12).error().to_string(), "zstd: stream ended at 11 of 12 bytes");
    EXPECT_EQ(kv3_lz4_decode(test::hex_bytes("50 01 02 03 04 05"), 5)->size(), 5u);
    EXPECT_EQ(kv3_lz4_decode(test::hex_bytes("50 01 02 03 04 05"), 4).error().to_string(),
              "lz4: the block is malformed or cut short");
}

}  // namespace
}  // namespace zemt::bake::source2
