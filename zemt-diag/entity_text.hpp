#pragma once
// Three judgements the checks and the text dump share, so that both read
// entity classes, entity positions and material parameter bits alike.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zemt/level/meta.hpp"
#include "zemt/level/types.hpp"

namespace zemt::diag {

// True when the class name, A to Z lower-cased, starts with one of the
// thirty-six handled class names.
bool is_handled_class(std::string_view classname);
// The value of the first key named exactly "origin" read as three numbers
// (a, b, c) in entity axes, as (a, c, -b) in level axes; none when there is
// no such key or it does not hold exactly three numbers.
std::optional<Vec3> entity_origin(std::span<const KeyValue> keys);
// The names of the set bits of a material's parms in bit order, joined by a
// blank; "-" when none of the nine named bits is set.
std::string material_parm_names(std::uint16_t parms);

}  // namespace zemt::diag
