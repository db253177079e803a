#pragma once
// The names of a name-list chunk (Star Wars Battlefront II's terrain layer
// names): the payload split at every zero byte, the part after the last one
// a name too, empty names passed over, at most a given number answered,
// each decoded as UTF-8 (invalid sequences replaced by U+FFFD) and in ASCII
// lower case. A step over the list: each call goes on where the last one
// stopped.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace zemt::bake {

struct NameListCursor {
    std::size_t at = 0;        // where the next piece begins
    std::size_t answered = 0;  // names given so far
};

// The next name of `payload`; none once `limit` names were given or the
// payload is used up.
std::optional<std::string> ucfb_name_list(std::span<const std::byte> payload, std::size_t limit,
                                          NameListCursor& cursor);

}  // namespace zemt::bake
