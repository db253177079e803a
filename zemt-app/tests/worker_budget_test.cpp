// Hostile maps against the worker's memory budget: a real OpenArena map
// made over into one with 300,000 spawn points, and into one whose lightmap
// lump is hundreds of megabytes of zeros in a small archive. Each is baked
// by the real `zemt bake` with ZEMT_BAKE_MEMORY set; the bake succeeds or
// fails with the stage's message, and the most memory its worker held
// (measured through the child's resource use) stays within the budget and
// the worker's fixed overhead, which the unchanged map's bake measures.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/testing.hpp"
#include "zemt-app/tests/worker_program.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace zb = zemt::bake;
using zemt::app::testing::read_all_lines;
using zemt::app::testing::zemt_program;

constexpr const char* kMap = "oa_ctf2";
constexpr std::uint64_t kBudgetGib = 1;

std::uint32_t le32(const zb::Bytes& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put_le32(zb::Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

zb::Bytes real_map() {
    auto pak = zb::open_zip(zemt::bake::testing::baseoa_folder() / "pak1-maps.pk3");
    EXPECT_TRUE(pak);
    if (!pak) return {};
    auto bsp = zb::pk3_read_entry(**pak, std::string("maps/") + kMap + ".bsp");
    EXPECT_TRUE(bsp);
    return bsp ? std::move(*bsp) : zb::Bytes{};
}

// The map with lump `lump` replaced by `bytes` placed at its end (the
// header's offset and length set to it).
zb::Bytes with_lump(zb::Bytes map, int lump, const zb::Bytes& bytes) {
    while (map.size() % 4) map.push_back(std::byte{0});
    const std::size_t dir = 8 + 8 * static_cast<std::size_t>(lump);
    put_le32(map, dir, static_cast<std::uint32_t>(map.size()));
    put_le32(map, dir + 4, static_cast<std::uint32_t>(bytes.size()));
    map.insert(map.end(), bytes.begin(), bytes.end());
    return map;
}

// An entry of `head`, `piece` repeated `times` times and then `tail`,
// deflated piece by piece, so that a huge entry never sits in this process
// whole.
q3test::ZipEntry repeated_entry(const std::string& name, const zb::Bytes& head, std::string_view piece,
                                std::uint64_t times, std::string_view tail) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    zb::Bytes packed;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    auto feed = [&](const void* data, std::size_t n, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<void*>(data));
        zs.avail_in = static_cast<uInt>(n);
        // (zlib takes a null buffer as asking for the first value.)
        if (n > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
        size += n;
        do {
            std::byte out[1 << 16];
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof out;
            deflate(&zs, flush);
            packed.insert(packed.end(), out, out + (sizeof out - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    // The piece fed a few MiB at a time.
    const std::uint64_t per_chunk = std::max<std::uint64_t>(1, (std::size_t{4} << 20) / std::max<std::size_t>(1, piece.size()));
    std::string chunk;
    for (std::uint64_t i = 0; i < std::min(per_chunk, times); ++i) chunk += piece;
    for (std::uint64_t left = times; left > 0;) {
        const std::uint64_t n = std::min(left, per_chunk);
        left -= n;
        feed(chunk.data(), static_cast<std::size_t>(n * piece.size()), Z_NO_FLUSH);
    }
    feed(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&zs);
    EXPECT_LE(size, 0xFFFFFFFFu);
    q3test::ZipEntry e{name, std::move(packed), 8, static_cast<std::uint32_t>(size)};
    e.crc = static_cast<std::uint32_t>(crc);
    return e;
}

// An entry of `head` and then `zeros` zero bytes, deflated piece by piece,
// so that a huge entry never sits in this process whole.
q3test::ZipEntry streamed_entry(const std::string& name, const zb::Bytes& head, std::uint64_t zeros) {
    return repeated_entry(name, head, std::string_view("\0", 1), zeros, {});
}

// A one-map archive; the map, then `zeros` zero bytes after it.
zb::Bytes one_map_archive(const std::string& name, const zb::Bytes& map, std::uint64_t zeros) {
    return q3test::make_zip({streamed_entry("maps/" + name + ".bsp", map, zeros)});
}

struct Bake {
    int code = -1;
    std::uint64_t peak = 0;
    std::vector<std::string> out, err;
};

Bake bake(const std::vector<std::string>& extra_pk3, const std::string& map, const fs::path& out,
          const std::string& memory = std::to_string(kBudgetGib), const std::string& threads = {}) {
    platform::SpawnOptions o;
    o.args = {"bake", "--pk3", zemt::bake::testing::baseoa_folder().string()};
    for (const auto& p : extra_pk3) o.args.insert(o.args.end(), {"--pk3", p});
    o.args.insert(o.args.end(), {"--map", map, "--out", out.string()});
    o.env = {{"ZEMT_BAKE_MEMORY", memory}};
    if (!threads.empty()) o.env.emplace_back("ZEMT_BAKE_THREADS", threads);
    o.pipe_stdout = o.pipe_stderr = true;
    Bake b;
    auto child = platform::spawn(zemt_program(), o);
    EXPECT_TRUE(child);
    if (!child) return b;
    auto so = child->take_stdout();
    auto se = child->take_stderr();
    std::thread errors([&] { b.err = read_all_lines(std::move(*se)); });
    b.out = read_all_lines(std::move(*so));
    errors.join();
    auto waited = child->wait_with_peak();
    EXPECT_TRUE(waited);
    if (waited) std::tie(b.code, b.peak) = *waited;
    return b;
}

bool has_line_with(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The front's line of a failed map ("failed: ..."), empty when there is none.
std::string failed_line(const std::vector<std::string>& lines) {
    for (const auto& l : lines)
        if (l.starts_with("failed: ")) return l;
    return {};
}

TEST(WorkerBudget, HostileMapsStayWithinTheBudget) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const zb::Bytes map = real_map();
    ASSERT_GT(map.size(), 1000u);
    ASSERT_EQ(std::memcmp(map.data(), "IBSP", 4), 0);

    // The unchanged map: what a worker holds for it is its fixed overhead.
    const Bake plain = bake({}, kMap, tmp / "plain.zemt");
    ASSERT_EQ(plain.code, 0) << ::testing::PrintToString(plain.err);
    const std::uint64_t limit = (kBudgetGib << 30) + plain.peak;

    // 300,000 spawn points where the map's first one stands.
    {
        const std::size_t ents_at = le32(map, 8), ents_len = le32(map, 12);
        std::string ents(reinterpret_cast<const char*>(map.data() + ents_at), ents_len);
        while (!ents.empty() && ents.back() == '\0') ents.pop_back();
        const auto spawn = ents.find("info_player_deathmatch");
        ASSERT_NE(spawn, std::string::npos);
        const auto origin = ents.find("\"origin\" \"", ents.rfind('{', spawn));
        ASSERT_NE(origin, std::string::npos);
        const std::string where = ents.substr(origin + 10, ents.find('"', origin + 10) - origin - 10);
        std::string crowd;
        for (int i = 0; i < 300000; ++i)
            crowd += "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"" + where + "\"\n}\n";
        ents += crowd;
        ents.push_back('\0');
        zb::Bytes lump(ents.size());
        std::memcpy(lump.data(), ents.data(), ents.size());
        const fs::path pk3 = tmp / "crowd.pk3";
        ASSERT_TRUE(platform::write_file_atomic(pk3, one_map_archive("crowd", with_lump(map, 0, lump), 0)));
        const Bake crowd_bake = bake({pk3.string()}, "crowd", tmp / "crowd.zemt");
        SCOPED_TRACE(::testing::PrintToString(crowd_bake.err));
        if (crowd_bake.code == 0) {
            EXPECT_TRUE(has_line_with(crowd_bake.out, "acoustics: 300")) << "no report line for the capped seeds";
        } else {
            EXPECT_EQ(crowd_bake.code, 1);
            EXPECT_TRUE(has_line_with(crowd_bake.err, "more than the 1 GiB this bake may use"));
        }
        EXPECT_LE(crowd_bake.peak, limit) << "peak " << crowd_bake.peak << ", plain " << plain.peak;
        std::printf("crowd: exit %d, peak %llu MiB (plain %llu MiB)\n", crowd_bake.code,
                    static_cast<unsigned long long>(crowd_bake.peak >> 20), static_cast<unsigned long long>(plain.peak >> 20));
    }

    // A lightmap lump of 10240 pages of zeros (480 MiB): the pages it makes
    // would need more than the budget, which the bake says before it makes
    // them.
    {
        const std::uint64_t zeros = std::uint64_t{10240} * 128 * 128 * 3;
        zb::Bytes head = map;
        while (head.size() % 4) head.push_back(std::byte{0});
        put_le32(head, 8 + 8 * 14, static_cast<std::uint32_t>(head.size()));
        put_le32(head, 8 + 8 * 14 + 4, static_cast<std::uint32_t>(zeros));
        const fs::path pk3 = tmp / "bomb.pk3";
        const zb::Bytes archive = one_map_archive("bomb", head, zeros);
        EXPECT_LT(archive.size(), 2u << 20);
        ASSERT_TRUE(platform::write_file_atomic(pk3, archive));
        const Bake bomb = bake({pk3.string()}, "bomb", tmp / "bomb.zemt");
        EXPECT_EQ(bomb.code, 1);
        EXPECT_TRUE(
            has_line_with(bomb.err, "failed: maps/bomb.bsp: lightmap pages: 10240 pages need 2.3 GiB beside the "))
            << ::testing::PrintToString(bomb.err);
        EXPECT_TRUE(has_line_with(bomb.err, "the bake ran out of memory (it plans with 1 GiB)"))
            << ::testing::PrintToString(bomb.err);
        EXPECT_LE(bomb.peak, limit) << "peak " << bomb.peak << ", plain " << plain.peak;
        std::printf("bomb: exit %d, peak %llu MiB\n", bomb.code, static_cast<unsigned long long>(bomb.peak >> 20));
        EXPECT_FALSE(fs::exists(tmp / "bomb.zemt"));
    }
}

// A map whose entity lump holds 20 million entities (859 MiB of text, a
// megabyte or two once deflated) under a plan of 1 GiB: the bake refuses it
// when the lump's lists would join the bytes read, and the worker's peak
// stays under 1.25 GiB. The bytes read are counted for as long as each copy
// of them lives: an entry inflated into room that doubled as it grew held
// the old room and the new one at once and peaked at about 1.57 GiB here.
TEST(WorkerBudget, APlanOfOneGibRefusesAHugeEntityLumpBeforeOneAndAQuarter) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const zb::Bytes map = real_map();
    ASSERT_GT(map.size(), 1000u);
    const std::size_t ents_at = le32(map, 8), ents_len = le32(map, 12);
    std::string ents(reinterpret_cast<const char*>(map.data() + ents_at), ents_len);
    while (!ents.empty() && ents.back() == '\0') ents.pop_back();
    const std::string crowd = "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    constexpr std::uint64_t kEntities = 20000000;
    const std::uint64_t lump_len = ents.size() + crowd.size() * kEntities + 1;
    // The map with its entity lump moved to its end: the header, then the
    // lump streamed after it.
    zb::Bytes head = map;
    while (head.size() % 4) head.push_back(std::byte{0});
    put_le32(head, 8, static_cast<std::uint32_t>(head.size()));
    put_le32(head, 12, static_cast<std::uint32_t>(lump_len));
    head.insert(head.end(), reinterpret_cast<const std::byte*>(ents.data()),
                reinterpret_cast<const std::byte*>(ents.data() + ents.size()));
    const zb::Bytes archive =
        q3test::make_zip({repeated_entry("maps/many.bsp", head, crowd, kEntities, std::string_view("\0", 1))});
    EXPECT_LT(archive.size(), 16u << 20);
    const fs::path pk3 = tmp / "many.pk3";
    ASSERT_TRUE(platform::write_file_atomic(pk3, archive));

    const Bake b = bake({pk3.string()}, "many", tmp / "many.zemt", "1");
    std::printf("20 million entities: exit %d, peak %.3f GiB: %s\n", b.code, static_cast<double>(b.peak) / (1 << 30),
                failed_line(b.err).c_str());
    EXPECT_EQ(b.code, 1) << ::testing::PrintToString(b.err);
    EXPECT_EQ(failed_line(b.err),
              "failed: maps/many.bsp: bsp: its lumps need 859 MiB beside the bytes already held: "
              "the bake ran out of memory (it plans with 1 GiB)")
        << ::testing::PrintToString(b.err);
    EXPECT_LT(b.peak, (std::uint64_t{5} << 30) / 4) << "peak " << b.peak;
    EXPECT_FALSE(fs::exists(tmp / "many.zemt"));
}

// Maps read beside a shader script of 48 MiB, which holds about 224 MiB of
// the plan once tokenized and about 272 MiB while it is, end alike on 1 and
// 8 threads. One thread reads the map first (its file, its lumps, its light
// grid and entities), gives the file back, then reads the scripts beside
// what the map keeps; more threads read the scripts while the map is read.
// - "beside": a map of 420 MiB (the real map and zeros after it) under a plan
//   of 1 GiB. One thread passes (840 MiB for the file and lumps, then 420 MiB
//   beside the scripts); beside the scripts the map's lumps were refused.
// - "grid": a map whose light grid lump is 150 MiB of zeros (450 MiB of grid
//   levels held from the plan) under 860 MiB. One thread refuses the script
//   read beside the map's lumps and grid; beside the map's read, when it held
//   only its file, the script passed and so did the bake.
TEST(WorkerBudget, MapsReadBesideTheScriptsEndAsOnOneThread) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const zb::Bytes map = real_map();
    ASSERT_GT(map.size(), 1000u);
    std::string script;
    const std::string line = "z/" + std::string(4000, 'a') + "\n{\n}\n";
    script.reserve((std::size_t{48} << 20) + line.size());
    while (script.size() < (std::size_t{48} << 20)) script += line;
    const q3test::ZipEntry big_script = q3test::deflated("scripts/zemt_big.shader", script);
    script = {};
    // The map with its light grid lump moved to its end and `grid` zero bytes long.
    const std::uint64_t grid = std::uint64_t{150} << 20;
    zb::Bytes gridded = map;
    while (gridded.size() % 4) gridded.push_back(std::byte{0});
    put_le32(gridded, 8 + 8 * 15, static_cast<std::uint32_t>(gridded.size()));
    put_le32(gridded, 8 + 8 * 15 + 4, static_cast<std::uint32_t>(grid));
    struct Case {
        std::string what;
        zb::Bytes archive;
        std::string plan;
        std::string line;  // the refusal on every thread count, empty when the bake passes
    };
    const std::vector<Case> cases = {
        {"beside",
         q3test::make_zip({streamed_entry("maps/beside.bsp", map, (std::uint64_t{420} << 20) - map.size()), big_script}),
         "1", ""},
        {"grid", q3test::make_zip({streamed_entry("maps/grid.bsp", gridded, grid), big_script}), "0.84",
         "failed: shader scripts: scripts/zemt_big.shader need 224 MiB beside the bytes already held: "
         "the bake ran out of memory (it plans with 860.2 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pk3 = tmp / (c.what + ".pk3");
        ASSERT_TRUE(platform::write_file_atomic(pk3, c.archive));
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            const Bake b = bake({pk3.string()}, c.what, tmp / (c.what + ".zemt"), c.plan, threads);
            std::printf("%s, %s threads: exit %d, peak %llu MiB: %s\n", c.what.c_str(), threads, b.code,
                        static_cast<unsigned long long>(b.peak >> 20), failed_line(b.err).c_str());
            EXPECT_EQ(b.code, c.line.empty() ? 0 : 1) << ::testing::PrintToString(b.err);
            EXPECT_EQ(failed_line(b.err), c.line);
        }
    }
}

// A PNG (RGBA, 8 bits) of `w` x `h` zero texels, its rows deflated as they
// are made.
zb::Bytes zero_png(std::uint32_t w, std::uint32_t h) {
    zb::Bytes out = q3test::to_bytes("\x89PNG\r\n\x1a\n");
    auto chunk = [&](std::string_view type, const zb::Bytes& data) {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        for (int i = 3; i >= 0; --i) out.push_back(std::byte((n >> (8 * i)) & 0xFF));
        zb::Bytes body = q3test::to_bytes(type);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        const std::uint32_t crc = q3test::crc_of(body);
        for (int i = 3; i >= 0; --i) out.push_back(std::byte((crc >> (8 * i)) & 0xFF));
    };
    zb::Bytes ihdr;
    for (std::uint32_t v : {w, h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(std::byte((v >> (8 * i)) & 0xFF));
    for (int v : {8, 6, 0, 0, 0}) ihdr.push_back(std::byte(v));
    chunk("IHDR", ihdr);
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    const std::vector<std::byte> row(std::size_t{w} * 4 + 1);  // filter 0, then the texels
    zb::Bytes packed;
    for (std::uint32_t y = 0; y < h; ++y) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(row.data()));
        zs.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            std::byte buf[1 << 16];
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            packed.insert(packed.end(), buf, buf + (sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && zs.avail_in > 0));
    }
    deflateEnd(&zs);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// The archive's one entry named `count` times in its directory, every name
// reading the one stored stream: a small file that unpacks to `count` times
// the entry.
zb::Bytes shared_stream_bomb(const q3test::ZipEntry& entry, int count, const std::string& stem) {
    const zb::Bytes one = q3test::make_zip({entry});
    const std::size_t dir_at = le32(one, one.size() - 6);
    zb::Bytes out(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(dir_at));
    const zb::Bytes record(one.begin() + static_cast<std::ptrdiff_t>(dir_at), one.end() - 22);
    for (int i = 0; i < count; ++i) {
        const std::string name = fmt::format("{}{:05}.shader", stem, i);
        zb::Bytes r(record.begin(), record.begin() + 46);
        r[28] = std::byte(name.size() & 0xFF);
        r[29] = std::byte(name.size() >> 8);
        r[30] = r[31] = r[32] = r[33] = std::byte{0};  // no extra field, no comment
        const zb::Bytes nb = q3test::to_bytes(name);
        r.insert(r.end(), nb.begin(), nb.end());
        out.insert(out.end(), r.begin(), r.end());
    }
    const std::size_t dir_size = out.size() - dir_at;
    q3test::put32(out, 0x06054B50);
    q3test::put16(out, 0);
    q3test::put16(out, 0);
    q3test::put16(out, static_cast<std::uint32_t>(count));
    q3test::put16(out, static_cast<std::uint32_t>(count));
    q3test::put32(out, static_cast<std::uint32_t>(dir_size));
    q3test::put32(out, static_cast<std::uint32_t>(dir_at));
    q3test::put16(out, 0);
    return out;
}

// Under a plan of 128 MiB, inputs that grow memory by their counts: a map
// of a million entities, 2,000 shader scripts that all read one stored
// stream of 64 MiB, a texture of 576 MiB, a shader script of 48 MiB
// defining three million shaders and a map of a million brushes that all
// name the sides of its first (12 MB of brush records, each a collider of
// six planes in the scene and again in the level). Each is refused with the one message of a
// bake out of memory under the line of the stage that counted, and the
// worker's peak stays within the plan and what the unchanged map's bake
// holds under it.
TEST(WorkerBudget, StagesReserveFromThePlanBeforeTheyGrow) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const std::string plan = "0.125";
    const std::uint64_t plan_bytes = std::uint64_t{1} << 27;
    zb::Bytes map = real_map();
    ASSERT_GT(map.size(), 1000u);
    ASSERT_EQ(std::memcmp(map.data(), "IBSP", 4), 0);
    const Bake plain = bake({}, kMap, tmp / "plain.zemt", plan);
    ASSERT_EQ(plain.code, 0) << ::testing::PrintToString(plain.err);
    const std::uint64_t limit = plan_bytes + plain.peak;
    std::printf("plain: peak %llu MiB\n", static_cast<unsigned long long>(plain.peak >> 20));

    // The map's first shader renamed to a texture the archive brings.
    zb::Bytes renamed = map;
    {
        const std::size_t at = le32(map, 8 + 8 * 1);
        const std::string name = "textures/zemt/big";
        std::memset(renamed.data() + at, 0, 64);
        std::memcpy(renamed.data() + at, name.data(), name.size());
    }
    // A PNG of 12288 x 12288 transparent texels (576 MiB once decoded) in
    // well under a megabyte.
    const zb::Bytes png = zero_png(12288, 12288);

    std::string crowd;
    crowd.reserve(100 << 20);
    for (int i = 0; i < 1000000; ++i) crowd += "{\n\"classname\" \"info_null\"\n\"origin\" \"0 0 0\"\n}\n";
    std::string script;
    script.reserve(50 << 20);
    for (int i = 0; script.size() < (std::size_t{48} << 20); ++i) script += fmt::format("z/s{}\n{{\n}}\n", i);

    struct Case {
        std::string what;
        zb::Bytes archive;
        std::string map;
        std::string stage;  // the start of the line the refusal names its stage on
    };
    std::vector<Case> cases;
    {
        const std::size_t ents_at = le32(map, 8), ents_len = le32(map, 12);
        std::string ents(reinterpret_cast<const char*>(map.data() + ents_at), ents_len);
        while (!ents.empty() && ents.back() == '\0') ents.pop_back();
        ents += crowd;
        ents.push_back('\0');
        zb::Bytes lump(ents.size());
        std::memcpy(lump.data(), ents.data(), ents.size());
        cases.push_back(
            {"entities", one_map_archive("many", with_lump(map, 0, lump), 0), "many", "maps/many.bsp: entities: "});
    }
    {
        const std::size_t models_at = le32(map, 8 + 8 * 7);
        const std::size_t brushes_at = le32(map, 8 + 8 * 8), brushes_len = le32(map, 8 + 8 * 8 + 4);
        zb::Bytes lump(map.begin() + static_cast<std::ptrdiff_t>(brushes_at),
                       map.begin() + static_cast<std::ptrdiff_t>(brushes_at + brushes_len));
        const zb::Bytes first(lump.begin(), lump.begin() + 12);
        lump.reserve(lump.size() + 12 * 1000000);
        for (int i = 0; i < 1000000; ++i) lump.insert(lump.end(), first.begin(), first.end());
        zb::Bytes brushy = with_lump(map, 8, lump);
        // The world model (the first) takes every brush.
        put_le32(brushy, models_at + 32, 0);
        put_le32(brushy, models_at + 36, static_cast<std::uint32_t>(lump.size() / 12));
        cases.push_back({"brushes", one_map_archive("brushy", brushy, 0), "brushy", "maps/brushy.bsp: brushes: "});
    }
    cases.push_back({"bomb",
                     shared_stream_bomb(streamed_entry("scripts/bomb.shader", {}, 64 << 20), 2000, "scripts/bomb"),
                     kMap, "scripts/bomb0"});
    cases.push_back({"texture",
                     q3test::make_zip({streamed_entry("maps/painted.bsp", renamed, 0),
                                       q3test::ZipEntry{"textures/zemt/big.png", png, 0,
                                                        static_cast<std::uint32_t>(png.size()), 0, {},
                                                        q3test::crc_of(png)}}),
                     "painted", "textures: textures/zemt/big.png"});
    cases.push_back({"script", q3test::make_zip({q3test::deflated("scripts/zemt_big.shader", script)}), kMap,
                     "shader scripts: scripts/zemt_big.shader"});
    crowd = {};
    script = {};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pk3 = tmp / (c.what + ".pk3");
        EXPECT_LT(c.archive.size(), 8u << 20);
        ASSERT_TRUE(platform::write_file_atomic(pk3, c.archive));
        const Bake b = bake({pk3.string()}, c.map, tmp / (c.what + ".zemt"), plan);
        std::printf("%s: exit %d, peak %llu MiB: %s\n", c.what.c_str(), b.code,
                    static_cast<unsigned long long>(b.peak >> 20), b.err.empty() ? "" : b.err.back().c_str());
        EXPECT_EQ(b.code, 1) << ::testing::PrintToString(b.err);
        EXPECT_TRUE(has_line_with(b.err, "the bake ran out of memory (it plans with 128 MiB)"))
            << ::testing::PrintToString(b.err);
        EXPECT_TRUE(has_line_with(b.err, c.stage)) << ::testing::PrintToString(b.err);
        EXPECT_LE(b.peak, limit) << "peak " << b.peak << ", plain " << plain.peak;
        EXPECT_FALSE(fs::exists(tmp / (c.what + ".zemt")));
    }
}

// Refusals of inputs far over the plan read the same on 1, 4 and 16 threads:
// 2,000 shader scripts that all read one stored stream of 64 MiB (read in
// parallel, each read beside the others, so which one the plan refused and
// at which step varied with the timing), and a texture of 576 MiB (its line
// named what the other threads held at that moment).
TEST(WorkerBudget, ARefusalReadsTheSameOnEveryThreadCount) {
    ZEMT_REQUIRE_BASEOA_FOLDER();
    platform::testutil::TempDir tmp;
    const std::string plan = "0.125";
    zb::Bytes renamed = real_map();
    ASSERT_GT(renamed.size(), 1000u);
    {
        const std::size_t at = le32(renamed, 8 + 8 * 1);
        const std::string name = "textures/zemt/big";
        std::memset(renamed.data() + at, 0, 64);
        std::memcpy(renamed.data() + at, name.data(), name.size());
    }
    const zb::Bytes png = zero_png(12288, 12288);
    struct Case {
        std::string what;
        zb::Bytes archive;
        std::string map;
        std::string line;  // the refusal, the same on every thread count
    };
    const std::vector<Case> cases = {
        {"bomb", shared_stream_bomb(streamed_entry("scripts/bomb.shader", {}, 64 << 20), 2000, "scripts/bomb"), kMap,
         "failed: shader scripts: scripts/bomb00000.shader need 298.7 MiB beside the bytes already held: "
         "the bake ran out of memory (it plans with 128 MiB)"},
        {"texture",
         q3test::make_zip({streamed_entry("maps/painted.bsp", renamed, 0),
                           q3test::ZipEntry{"textures/zemt/big.png", png, 0, static_cast<std::uint32_t>(png.size()), 0,
                                            {}, q3test::crc_of(png)}}),
         "painted",
         "failed: textures: textures/zemt/big.png need 576 MiB beside the bytes already held: "
         "the bake ran out of memory (it plans with 128 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path pk3 = tmp / (c.what + ".pk3");
        ASSERT_TRUE(platform::write_file_atomic(pk3, c.archive));
        for (const char* threads : {"1", "4", "16"}) {
            SCOPED_TRACE(threads);
            const Bake b = bake({pk3.string()}, c.map, tmp / (c.what + ".zemt"), plan, threads);
            EXPECT_EQ(b.code, 1) << ::testing::PrintToString(b.err);
            EXPECT_EQ(failed_line(b.err), c.line) << ::testing::PrintToString(b.err);
        }
    }
}

}  // namespace
