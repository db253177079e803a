// Reads arbitrary bytes as a Modern Warfare 2 fastfile and as a Black Ops
// one, each inflated to at most 64 MiB. A zone either returns holds what
// its reader promises: the Modern Warfare 2 zone its header and exactly the
// bytes its count names; the signed body's stream exactly the bytes outside
// the skip blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "zemt-bake/bo1/fastfile.hpp"
#include "zemt-bake/mw2/fastfile.hpp"

namespace {

namespace mw2 = zemt::bake::mw2;
constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;

// The bytes of a signed body of `body` bytes that lie outside its skip blocks.
std::size_t kept_bytes(std::size_t body) {
    const std::size_t rest = body % mw2::kSignedPeriod;
    return body / mw2::kSignedPeriod * (mw2::kSignedPeriod - mw2::kSignedBlock) +
           (rest > mw2::kSignedBlock ? rest - mw2::kSignedBlock : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    if (auto zone = mw2::read_mw2_fastfile(file, kLimit)) {
        if (zone->size() < mw2::kZoneHeaderBytes || zone->size() > kLimit) __builtin_trap();
        std::uint32_t count = 0;
        std::memcpy(&count, zone->data(), 4);
        if (count != zone->size() - mw2::kZoneHeaderBytes) __builtin_trap();
    }
    if (size > mw2::kSignedBodyStart &&
        mw2::gather_signed_stream(file).size() != kept_bytes(size - mw2::kSignedBodyStart))
        __builtin_trap();
    if (auto zone = zemt::bake::bo1::read_bo1_fastfile(file, kLimit))
        if (zone->size() > kLimit) __builtin_trap();
    return 0;
}
