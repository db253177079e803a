#include "zemt-bake/iw/fastfile.hpp"

#include <cstring>
#include <string_view>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::iw {

platform::Result<std::vector<std::uint8_t>> read_unsigned_fastfile(std::span<const std::uint8_t> file,
                                                                   const UnsignedFastfile& form, std::uint64_t limit) {
    if (file.size() < 12) return platform::failf("{} bytes is too short for a fastfile", file.size());
    if (std::memcmp(file.data(), "IWffu100", 8) != 0)
        return platform::failf("not an unsigned {} fastfile (magic {})", form.game,
                               platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(file.data()), 8)));
    std::uint32_t version = 0;
    std::memcpy(&version, file.data() + 8, 4);
    if (version != form.version) return platform::failf("fastfile version {}, expected {}", version, form.version);
    const InflateStop sized{form.zone_header, {}, [&form](std::span<const std::uint8_t> head) {
                                std::uint32_t size = 0;
                                std::memcpy(&size, head.data(), 4);
                                return std::uint64_t{size} + form.zone_header;
                            }};
    return platform::with_context(inflate_zlib(file.subspan(12), limit,
                                               platform::sat_mul(std::uint64_t{file.size()}, form.reserve_per_byte),
                                               form.zone_header >= 4 ? sized : InflateStop{}),
                                  "inflate");
}

}  // namespace zemt::bake::iw
