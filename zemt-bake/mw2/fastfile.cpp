#include "zemt-bake/mw2/fastfile.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::mw2 {

namespace {

std::uint32_t zone_count(std::span<const std::uint8_t> zone) {
    std::uint32_t v = 0;
    std::memcpy(&v, zone.data(), 4);
    return v;
}

}  // namespace

std::vector<std::uint8_t> gather_signed_stream(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> out;
    const std::size_t n = file.size();
    if (n <= kSignedBodyStart) return out;
    constexpr std::size_t kKept = kSignedPeriod - kSignedBlock;
    const std::size_t body = n - kSignedBodyStart, rest = body % kSignedPeriod;
    out.reserve(body / kSignedPeriod * kKept + (rest > kSignedBlock ? rest - kSignedBlock : 0));
    // The 256 blocks after each skipped one lie side by side: one copy a period.
    for (std::size_t p = kSignedBodyStart; p < n;) {
        p += std::min(kSignedBlock, n - p);
        const std::size_t take = std::min(kKept, n - p);
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(p),
                   file.begin() + static_cast<std::ptrdiff_t>(p + take));
        p += take;
    }
    return out;
}

platform::Result<std::vector<std::uint8_t>> read_mw2_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit) {
    const std::size_t n = file.size();
    if (n < kFastfileHeaderBytes) return platform::failf("{} bytes is too short for a fastfile", n);
    const std::string_view magic(reinterpret_cast<const char*>(file.data()), 8);
    const bool is_signed = magic == "IWff0100";
    if (!is_signed && magic != "IWffu100")
        return platform::failf("not an IW4 fastfile (magic {})", platform::utf8_lossy(magic));
    std::uint32_t version = 0;
    std::memcpy(&version, file.data() + 8, 4);
    if (version != kFastfileVersion)
        return platform::failf("fastfile version {}, expected {}", version, kFastfileVersion);

    std::vector<std::uint8_t> gathered;
    std::span<const std::uint8_t> stream = file.subspan(kFastfileHeaderBytes);
    std::uint64_t reserve = 0;
    if (is_signed) {
        if (n <= kSignedBodyStart) return platform::failf("a signed fastfile of {} bytes holds no zone", n);
        gathered = gather_signed_stream(file);
        stream = gathered;
        reserve = platform::sat_mul(std::uint64_t{gathered.size()}, 4);
    }

    // The header's count bounds the inflate: one byte past header and count
    // is enough to know the stream holds more than the zone it names.
    const InflateStop stop{kZoneHeaderBytes, [](std::span<const std::uint8_t> head) {
                               return std::uint64_t{kZoneHeaderBytes} + zone_count(head) + 1;
                           }};
    ZEMT_TRY(std::vector<std::uint8_t> zone,
             platform::with_context(inflate_zlib(stream, limit, reserve, stop), "inflate"));
    if (zone.size() < kZoneHeaderBytes)
        return platform::failf("the zone inflated to {} bytes, too short for its header", zone.size());
    const std::uint32_t count = zone_count(zone);
    const std::uint64_t after = zone.size() - kZoneHeaderBytes;
    if (after > count)
        return platform::failf(
            "the zone says it holds {} bytes after its header but inflates to more; the stream was not put back "
            "together right",
            count);
    if (after != count)
        return platform::failf(
            "the zone says it holds {} bytes after its header but {} inflated; the stream was not put back together "
            "right",
            count, after);
    return zone;
}

}  // namespace zemt::bake::mw2
