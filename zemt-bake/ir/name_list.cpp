#include "zemt-bake/ir/name_list.hpp"

#include <algorithm>

#include "platform/utf8.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

std::optional<std::string> ucfb_name_list(std::span<const std::byte> payload, std::size_t limit,
                                          NameListCursor& cursor) {
    // `at` runs one past the size once the piece after the last zero is taken.
    while (cursor.answered < limit && cursor.at <= payload.size()) {
        const auto begin = payload.begin() + std::ptrdiff_t(cursor.at);
        const auto end = std::find(begin, payload.end(), std::byte{0});
        const std::size_t length = std::size_t(end - begin);
        cursor.at += length + 1;
        if (length == 0) continue;
        ++cursor.answered;
        return ascii_lower(platform::utf8_lossy(payload.subspan(std::size_t(begin - payload.begin()), length)));
    }
    return std::nullopt;
}

}  // namespace zemt::bake
