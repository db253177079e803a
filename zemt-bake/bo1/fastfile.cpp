#include "zemt-bake/bo1/fastfile.hpp"

namespace zemt::bake::bo1 {

platform::Result<std::vector<std::uint8_t>> read_bo1_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit) {
    return iw::read_unsigned_fastfile(
        file, {.game = "T5", .version = kFastfileVersion, .reserve_per_byte = 2, .zone_header = 36}, limit);
}

}  // namespace zemt::bake::bo1
