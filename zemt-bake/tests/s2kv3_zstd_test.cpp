// One zstd frame decoded whole, under the output cap.

#include <gtest/gtest.h>

#include <zstd.h>

#include "zemt-bake/source2/zstd.hpp"
#include "zemt-bake/tests/source2_bytes.hpp"

namespace zemt::bake::source2 {
namespace {

std::vector<std::byte> compress(const std::vector<std::byte>& in, bool declare_size) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
    std::vector<std::byte> out(ZSTD_compressBound(in.size()));
    ZSTD_outBuffer ob{out.data(), out.size(), 0};
    ZSTD_inBuffer ib{in.data(), in.size(), 0};
    if (declare_size) ZSTD_CCtx_setPledgedSrcSize(c, in.size());
    while (ZSTD_compressStream2(c, &ob, &ib, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(c);
    out.resize(ob.pos);
    return out;
}

TEST(ZstdDecodeAll, OneFrameToItsEnd) {
    std::vector<std::byte> data(300'000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte((i * 7) % 251);
    for (const bool declared : {true, false}) {
        auto frame = compress(data, declared);
        // Bytes after the frame are not read.
        frame.push_back(std::byte{0x55});
        const auto r = zstd_decode_all(frame);
        ASSERT_TRUE(r) << r.error().to_string();
        EXPECT_EQ(*r, data);
    }
    // A raw block laid by hand: magic, one-segment header with a 1-byte size, block header.
    const auto raw = zstd_decode_all(test::hex_bytes("28 B5 2F FD 20 03 19 00 00 61 62 63"));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->size(), 3u);
    EXPECT_TRUE(zstd_decode_all(compress({}, true))->empty());
}

TEST(ZstdDecodeAll, FaultsAndTheCap) {
    const std::vector<std::byte> zeros(3 << 20);
    const auto declared = compress(zeros, true);
    const auto undeclared = compress(zeros, false);
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::uint64_t cap;
        std::string want;
    } cases[] = {
        {"declared past the cap", declared, 1 << 20, "zstd: frame decodes to more than 1048576 bytes"},
        {"delivered past the cap", undeclared, 1 << 20, "zstd: frame decodes to more than 1048576 bytes"},
        {"exactly the cap", undeclared, 3 << 20, "ok"},
        {"one byte under", undeclared, (3 << 20) - 1, "zstd: frame decodes to more than 3145727 bytes"},
        {"not a frame", test::hex_bytes("01 02 03 04 05 06"), 1 << 20, "zstd: Unknown frame descriptor"},
        {"empty", {}, 1 << 20, "zstd: the frame is cut short"},
        {"cut short", std::vector<std::byte>(declared.begin(), declared.end() - 3), 4 << 20,
         "zstd: the frame is cut short"},
        // A frame header claiming 2^40 bytes, with the default cap.
        {"claims a terabyte", test::hex_bytes("28 B5 2F FD E0 00 00 00 00 00 01 00 00 01 00 00"),
         kZstdDefaultMaxBytes, "zstd: frame decodes to more than 1073741824 bytes"},
    };
    for (const auto& c : cases) {
        const auto r = zstd_decode_all(c.bytes, c.cap);
        EXPECT_EQ(r ? std::string("ok") : r.error().to_string(), c.want) << c.name;
    }
}

}  // namespace
}  // namespace zemt::bake::source2
