#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt/digest.hpp"

namespace {

std::vector<std::byte> pattern(std::size_t n) {
    std::vector<std::byte> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::byte>((i * 31 + (i >> 10)) & 0xff);
    return v;
}

std::string b3sum_of(const std::filesystem::path& p) {
    std::string cmd = "b3sum --no-names " + p.string();
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return {};
    char buf[128] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

TEST(Blake3, MatchesB3sumAcrossChunkBoundaries) {
    if (std::system("command -v b3sum >/dev/null 2>&1") != 0)
        ZEMT_NEEDS_INSTALL("b3sum is not installed (Debian package b3sum)");
    platform::testutil::TempDir dir;
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                          std::size_t{1025}, std::size_t{(1 << 20) - 1}, std::size_t{1 << 20},
                          std::size_t{(1 << 20) + 1}}) {
        auto data = pattern(n);
        auto path = dir / ("in" + std::to_string(n));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    static_cast<std::streamsize>(data.size()));
        zemt::Hasher h;
        h.update(data);
        std::array<std::uint8_t, 32> full{};
        h.finalize(full);
        EXPECT_EQ(zemt::hex(full), b3sum_of(path)) << "length " << n;
        auto d16 = zemt::blake3_16(data);
        EXPECT_EQ(zemt::hex(d16), zemt::hex(std::span(full).first(16)));
    }
}

TEST(Blake3, U64IsFirstEightBytesLittleEndian) {
    auto data = pattern(100);
    auto d = zemt::blake3_16(data);
    std::uint64_t expect = 0;
    for (int i = 7; i >= 0; --i) expect = (expect << 8) | d[static_cast<std::size_t>(i)];
    EXPECT_EQ(zemt::blake3_u64(data), expect);
}
