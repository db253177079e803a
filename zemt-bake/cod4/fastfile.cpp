#include "zemt-bake/cod4/fastfile.hpp"

#include <cstring>
#include <string_view>

#include "platform/saturating.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::cod4 {

platform::Result<std::vector<std::uint8_t>> read_iw3_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit) {
    if (file.size() < 12) return platform::failf("{} bytes is too short for a fastfile", file.size());
    if (std::memcmp(file.data(), "IWffu100", 8) != 0)
        return platform::failf("not an unsigned IW3 fastfile (magic {})", platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(file.data()), 8)));
    std::uint32_t version = 0;
    std::memcpy(&version, file.data() + 8, 4);
    if (version != 5) return platform::failf("fastfile version {}, expected {}", version, 5);
    return platform::with_context(
        inflate_zlib(file.subspan(12), limit, platform::sat_mul(std::uint64_t{file.size()}, 4)), "inflate");
}

}  // namespace zemt::bake::cod4
