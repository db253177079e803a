#include "zemt-bake/source2/zstd.hpp"

#include <algorithm>
#include <memory>

#include <zstd.h>

#include "zemt-bake/ir/bytes.hpp"

namespace zemt::bake::source2 {

namespace {

struct FrameStreamFree {
    void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

platform::Error too_big(std::uint64_t max_bytes) {
    return platform::Error::format("zstd: frame decodes to more than {} bytes", max_bytes);
}

}  // namespace

platform::Result<std::vector<std::byte>> zstd_decode_all(std::span<const std::byte> bytes, std::uint64_t max_bytes) {
    const unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    const bool known = declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
    if (known && declared > max_bytes) return std::unexpected(too_big(max_bytes));
    std::unique_ptr<ZSTD_DStream, FrameStreamFree> ds(ZSTD_createDStream());
    if (!ds) return std::unexpected(zstd_io_error("no memory for a stream decoder"));

    // The output may hold one byte past the cap: a frame that fills it has
    // passed the cap. It starts at the declared size, as far as the input
    // could plausibly hold it (honest frames are allocated once, a small
    // frame claiming much is not believed up front), and doubles as the
    // frame delivers.
    const std::uint64_t limit = max_bytes == UINT64_MAX ? max_bytes : max_bytes + 1;
    std::vector<std::byte> out;
    const std::uint64_t plausible = (std::uint64_t{1} << 20) + std::uint64_t{64} * bytes.size();
    std::uint64_t room = known ? std::min<std::uint64_t>(declared, plausible) : std::uint64_t{64} * 1024;
    room = std::max<std::uint64_t>(room, 1);
    out.resize(static_cast<std::size_t>(std::min(room, limit)));
    std::size_t produced = 0;
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= limit) return std::unexpected(too_big(max_bytes));
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.size()} * 2, limit)));
        }
        ZSTD_outBuffer ob{out.data(), out.size(), produced};
        const std::size_t r = ZSTD_decompressStream(ds.get(), &ob, &in);
        if (ZSTD_isError(r)) return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
        produced = ob.pos;
        if (produced > max_bytes) return std::unexpected(too_big(max_bytes));
        if (r == 0) break;
        if (in.pos == in.size && ob.pos < ob.size)
            return std::unexpected(zstd_io_error("the frame is cut short"));
    }
    out.resize(produced);
    return out;
}

}  // namespace zemt::bake::source2
