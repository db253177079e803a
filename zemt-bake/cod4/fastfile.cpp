#include "zemt-bake/cod4/fastfile.hpp"

namespace zemt::bake::cod4 {

platform::Result<std::vector<std::uint8_t>> read_iw3_fastfile(std::span<const std::uint8_t> file,
                                                              std::uint64_t limit) {
    return iw::read_unsigned_fastfile(file, {.game = "IW3", .version = 5, .reserve_per_byte = 4, .zone_header = 44},
                                      limit);
}

}  // namespace zemt::bake::cod4
