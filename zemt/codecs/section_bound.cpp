#include "zemt/codecs/section_bound.hpp"

namespace zemt::codecs {

platform::Status check_section_bound(std::string_view tag, std::uint64_t bound) {
    if (bound > kFlatBufferLimit) {
        return platform::failf("{} section would be at least {} B, past the {} B a FlatBuffer addresses",
                               tag, bound, kFlatBufferLimit);
    }
    return {};
}

}  // namespace zemt::codecs
