#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "platform/file.hpp"
#include "platform/testing.hpp"
#include "zemt/file.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace {

using namespace zemt::symbols;
using platform::testutil::TempDir;
using Bytes = std::vector<std::byte>;

// A level file whose header names `identity` (nothing but the header is read).
void write_level(const fs::path& p, std::uint64_t identity) {
    zemt::LevelHeader h;
    h.identity = identity;
    Bytes out;
    zemt::encode_level_header(h, out);
    out.resize(4096);
    ASSERT_TRUE(platform::write_file_atomic(p, out).has_value());
}

void write_raw(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes read_raw(const fs::path& p) { return *platform::read_file(p, 1 << 30); }

Symbols sample() {
    Symbols s;
    s.level = {"dust", 2, 3, 1, 1};
    s.bake.generator = "zemt";
    s.strings = {"worldspawn"};
    s.materials.resize(1);
    s.materials[0].name = "floor";
    s.materials[0].baked = 0;
    s.sources = {SymbolSource{.kind = SourceKind::Brush, .index = 4, .name = 0}};
    s.colliders = {{0, 0}, {0, 1}};
    s.tri_runs = {{0, 3, 0}};
    s.report.notes = {"ok"};
    return s;
}

Bytes header(const char magic[8], std::uint32_t version, std::uint64_t identity, std::uint32_t raw) {
    Bytes b(24);
    std::memcpy(b.data(), magic, 8);
    for (int i = 0; i < 4; ++i) b[8 + i] = std::byte(version >> (8 * i));
    for (int i = 0; i < 8; ++i) b[12 + i] = std::byte(identity >> (8 * i));
    for (int i = 0; i < 4; ++i) b[20 + i] = std::byte(raw >> (8 * i));
    return b;
}
const char kMagic[8] = {'Q', 'E', 'L', 'T', 0, 0, 0, 0};

std::string err(const platform::Result<Symbols>& r) { return r ? std::string("parsed") : r.error().to_string(); }

TEST(SymbolsSidecar, Naming) {
    EXPECT_EQ(symbols_sidecar_path("maps/dust.zemt"), fs::path("maps/dust.qelt"));
    EXPECT_EQ(symbols_sidecar_path("maps/dust"), fs::path("maps/dust.qelt"));
    EXPECT_EQ(symbols_sidecar_path("dust.zemt"), fs::path("dust.qelt"));
    EXPECT_EQ(symbols_sidecar_path("a.b.zemt"), fs::path("a.b.qelt"));
    EXPECT_EQ(symbols_sidecar_path("maps.d/.hidden"), fs::path("maps.d/.hidden.qelt"));
    EXPECT_EQ(symbols_sidecar_path("x/name."), fs::path("x/name.qelt"));
}

TEST(SymbolsSidecar, WriteThenStatusThroughARebake) {
    TempDir dir;
    const fs::path level = dir / "dust.zemt";
    write_level(level, 0x1);
    EXPECT_TRUE(std::holds_alternative<Missing>(symbols_status(level).status));
    EXPECT_EQ(fmt_symbols_status(symbols_status(level).status), "missing");

    Symbols s = sample();
    s.identity = 0x77;  // replaced by the level's identity
    auto written = write_symbols_file(level, s);
    ASSERT_TRUE(written.has_value()) << written.error().to_string();
    EXPECT_EQ(*written, dir / "dust.qelt");
    EXPECT_EQ(s.identity, 0x1u);
    EXPECT_FALSE(fs::exists(dir / "dust.qelt.tmp"));
    Bytes file = read_raw(*written);
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(std::memcmp(file.data(), kMagic, 8), 0);
    EXPECT_EQ(std::to_integer<int>(file[12]), 1);
    EXPECT_EQ(std::to_integer<int>(file[13]), 0);

    SymbolsSidecar side = symbols_status(level);
    EXPECT_EQ(side.path, dir / "dust.qelt");
    ASSERT_TRUE(std::holds_alternative<Matches>(side.status)) << fmt_symbols_status(side.status);
    EXPECT_EQ(fmt_symbols_status(side.status), "matches");
    ASSERT_TRUE(side.symbols.has_value());
    EXPECT_EQ(*side.symbols, s);

    // The level is baked again and gets another identity.
    write_level(level, 0xab);
    side = symbols_status(level);
    EXPECT_EQ(side.status, SymbolsStatus(Stale{0x1, 0xab}));
    EXPECT_FALSE(side.symbols.has_value());
    EXPECT_EQ(fmt_symbols_status(side.status), "stale: sidecar is for 0000000000000001, the level is 00000000000000ab");
}

TEST(SymbolsSidecar, HeaderStatuses) {
    TempDir dir;
    const fs::path level = dir / "m.zemt";
    const fs::path side = dir / "m.qelt";
    write_level(level, 9);

    fs::create_directory(side);
    auto st = symbols_status(level);
    ASSERT_TRUE(std::holds_alternative<Unreadable>(st.status));
    EXPECT_EQ(std::get<Unreadable>(st.status).message.rfind("open " + side.string() + ": ", 0), 0u)
        << fmt_symbols_status(st.status);
    fs::remove(side);

    write_raw(side, Bytes(10));
    st = symbols_status(level);
    ASSERT_TRUE(std::holds_alternative<Unreadable>(st.status));
    EXPECT_EQ(std::get<Unreadable>(st.status).message.rfind("read " + side.string() + ": ", 0), 0u)
        << fmt_symbols_status(st.status);

    Bytes bad = header(kMagic, 0, 9, 0);
    bad[4] = std::byte{1};
    write_raw(side, bad);
    EXPECT_EQ(symbols_status(level).status, SymbolsStatus(Unreadable{"not a .qelt: bad magic"}));
    EXPECT_EQ(fmt_symbols_status(symbols_status(level).status), "unreadable: not a .qelt: bad magic");

    write_raw(side, header(kMagic, 1, 9, 0));
    EXPECT_EQ(symbols_status(level).status, SymbolsStatus(Version{1, 0}));
    EXPECT_EQ(fmt_symbols_status(symbols_status(level).status), "version 1, this build reads 0");

    // A matching header over a body that does not decode.
    Bytes broken = header(kMagic, 0, 9, 100);
    broken.resize(60, std::byte{0x55});
    write_raw(side, broken);
    st = symbols_status(level);
    ASSERT_TRUE(std::holds_alternative<Unreadable>(st.status));
    EXPECT_EQ(std::get<Unreadable>(st.status).message.rfind(side.string() + ": zstd: ", 0), 0u)
        << fmt_symbols_status(st.status);
    EXPECT_EQ(sidecar_header_status(level, 9), SymbolsStatus(Matches{}));
}

TEST(SymbolsSidecar, LevelFaultsAreUnreadable) {
    TempDir dir;
    const fs::path missing = dir / "none.zemt";
    auto st = symbols_status(missing);
    EXPECT_EQ(st.path, dir / "none.qelt");
    ASSERT_TRUE(std::holds_alternative<Unreadable>(st.status));
    EXPECT_EQ(std::get<Unreadable>(st.status).message.rfind("open " + missing.string() + ": ", 0), 0u);

    const fs::path junk = dir / "junk.zemt";
    write_raw(junk, Bytes(64, std::byte{'j'}));
    st = symbols_status(junk);
    EXPECT_EQ(st.status, SymbolsStatus(Unreadable{junk.string() + ": not a .zemt: bad magic"}));

    Bytes v3;
    zemt::encode_level_header(zemt::LevelHeader{}, v3);
    v3[8] = std::byte{3};
    const fs::path newer = dir / "newer.zemt";
    write_raw(newer, v3);
    auto id = read_level_identity(newer);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().to_string(), newer.string() + ": `.zemt` version 3, this build reads 0: re-bake the map");

    const fs::path short_level = dir / "short.zemt";
    write_raw(short_level, Bytes(63));
    id = read_level_identity(short_level);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().to_string().rfind("read " + short_level.string() + ": ", 0), 0u);

    Symbols s = sample();
    auto w = write_symbols_file(missing, s);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().to_string().rfind("open " + missing.string(), 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "none.qelt.tmp"));
}

TEST(SymbolsSidecar, ParseTests) {
    auto body = encode_symbols(sample());
    ASSERT_TRUE(body);
    const std::size_t raw = body->size();
    std::vector<std::byte> packed(ZSTD_compressBound(raw));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), body->data(), raw, 3));
    auto file = [&](std::uint32_t claimed) {
        Bytes f = header(kMagic, 0, 42, claimed);
        f.insert(f.end(), packed.begin(), packed.end());
        return f;
    };

    auto ok = parse_symbols_file(file(static_cast<std::uint32_t>(raw)));
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_EQ(ok->identity, 42u);
    Symbols expect = sample();
    expect.identity = 42;
    EXPECT_EQ(*ok, expect);

    // A frame that yields fewer bytes than claimed decodes from what it yields.
    EXPECT_EQ(err(parse_symbols_file(file(static_cast<std::uint32_t>(raw + 100)))), "parsed");
    // One that needs more room fails in the library.
    EXPECT_EQ(err(parse_symbols_file(file(static_cast<std::uint32_t>(raw - 1)))).rfind("zstd: ", 0), 0u);

    EXPECT_EQ(err(parse_symbols_file(Bytes(23))), "not a .qelt: 23 bytes");
    EXPECT_NE(err(parse_symbols_file(header(kMagic, 0, 1, 0))), "parsed");  // 24 bytes, no FlatBuffer
    Bytes magic = header(kMagic, 0, 1, 0);
    magic[7] = std::byte{1};
    EXPECT_EQ(err(parse_symbols_file(magic)), "not a .qelt: bad magic");
    EXPECT_EQ(err(parse_symbols_file(header(kMagic, 1, 1, 0))), "`.qelt` version 1, this build reads 0");

    Bytes huge = header(kMagic, 0, 1, 1073741825u);
    huge.resize(24 + 20000000);
    EXPECT_EQ(err(parse_symbols_file(huge)), "`.qelt` claims 1073741825 B raw for 20000000 B packed");
    Bytes k = header(kMagic, 0, 1, 64 * 1000 + 67108864 + 1);
    k.resize(24 + 1000);
    EXPECT_EQ(err(parse_symbols_file(k)), "`.qelt` claims 67172865 B raw for 1000 B packed");
    Bytes at_limit = header(kMagic, 0, 1, 64 * 1000 + 67108864);
    at_limit.resize(24 + 1000);
    EXPECT_EQ(err(parse_symbols_file(at_limit)).rfind("zstd: ", 0), 0u);
}

TEST(SymbolsSidecar, ReadTestsTheLengthBeforeReading) {
    TempDir dir;
    const fs::path side = dir / "big.qelt";
    {
        auto f = platform::File::open(side, platform::Access::Truncate);
        ASSERT_TRUE(f.has_value());
        ASSERT_TRUE(f->write_all_at(0, header(kMagic, 0, 1, 16)).has_value());
        ASSERT_TRUE(f->set_len(24 + 268435457ull).has_value());  // sparse
    }
    auto r = read_symbols_file(side);
    EXPECT_EQ(err(r), side.string() + ": `.qelt` is 268435457 B packed, over 268435456");

    write_raw(side, Bytes(5));
    EXPECT_EQ(err(read_symbols_file(side)), side.string() + ": not a .qelt: 5 bytes");
    EXPECT_EQ(err(read_symbols_file(dir / "nothing.qelt")).rfind("read " + (dir / "nothing.qelt").string() + ": ", 0), 0u);
}

TEST(SymbolsSidecar, WriteRefusesBadValuesAndKeepsTheOldSidecar) {
    TempDir dir;
    const fs::path level = dir / "a.zemt";
    write_level(level, 3);
    Symbols good = sample();
    ASSERT_TRUE(write_symbols_file(level, good).has_value());
    Bytes before = read_raw(dir / "a.qelt");

    Symbols bad = sample();
    bad.tri_runs = {{0, 0, kNone}};
    auto w = write_symbols_file(level, bad);
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().to_string(), "serialize symbols: triangle run 0 is empty");
    EXPECT_EQ(read_raw(dir / "a.qelt"), before);
}

TEST(SymbolsSidecar, Copy) {
    TempDir dir;
    const fs::path src = dir / "src.zemt", dst = dir / "dst.zemt";
    write_level(src, 0x10);

    // No sidecar: nothing to copy, nothing written.
    auto c = copy_symbols_sidecar(src, dst);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->has_value());

    Symbols s = sample();
    ASSERT_TRUE(write_symbols_file(src, s).has_value());
    // The destination level does not exist yet.
    c = copy_symbols_sidecar(src, dst);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().to_string().rfind("open " + dst.string(), 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "dst.qelt"));
    EXPECT_FALSE(fs::exists(dir / "dst.qelt.tmp"));

    write_level(dst, 0x20);
    c = copy_symbols_sidecar(src, dst);
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    EXPECT_EQ(*c, std::optional<fs::path>(dir / "dst.qelt"));
    auto side = symbols_status(dst);
    ASSERT_TRUE(std::holds_alternative<Matches>(side.status));
    EXPECT_EQ(side.symbols->strings, s.strings);
    EXPECT_EQ(side.symbols->identity, 0x20u);

    // A stale source sidecar is not copied: it would match the destination
    // while holding the symbols of another state of the source level.
    const fs::path dst2 = dir / "dst2.zemt";
    write_level(dst2, 0x30);
    write_level(src, 0x11);  // re-baked; its sidecar is stale now
    c = copy_symbols_sidecar(src, dst2);
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    EXPECT_FALSE(c->has_value());
    EXPECT_FALSE(fs::exists(dir / "dst2.qelt"));

    // A folder where the sidecar would be is not a sidecar.
    const fs::path odd = dir / "odd.zemt";
    write_level(odd, 1);
    fs::create_directory(dir / "odd.qelt");
    c = copy_symbols_sidecar(odd, dst2);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->has_value());
}

TEST(SymbolsSidecar, CopyFromALevelThatIsGone) {
    // The source level was moved away or deleted; its sidecar stays. There is
    // nothing to test the sidecar against, so it is copied and stamped with
    // the destination's identity, whatever identity it carried.
    TempDir dir;
    const fs::path src = dir / "src.zemt", dst = dir / "dst.zemt";
    write_level(src, 0x10);
    Symbols s = sample();
    ASSERT_TRUE(write_symbols_file(src, s).has_value());
    write_level(src, 0x11);  // stale towards the level it was written for
    fs::remove(src);
    write_level(dst, 0x20);
    auto c = copy_symbols_sidecar(src, dst);
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    EXPECT_EQ(*c, std::optional<fs::path>(dir / "dst.qelt"));
    auto side = symbols_status(dst);
    ASSERT_TRUE(std::holds_alternative<Matches>(side.status)) << fmt_symbols_status(side.status);
    EXPECT_EQ(side.symbols->strings, s.strings);
    EXPECT_EQ(side.symbols->identity, 0x20u);

    // A sidecar that cannot be parsed is the parse error under its path.
    write_raw(dir / "src.qelt", header(kMagic, 0, 0x10, 0));
    c = copy_symbols_sidecar(src, dst);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().chain().front(), (dir / "src.qelt").string());

    // Nor does a gone level with no sidecar copy anything.
    fs::remove(dir / "src.qelt");
    c = copy_symbols_sidecar(src, dst);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->has_value());
}

}  // namespace
