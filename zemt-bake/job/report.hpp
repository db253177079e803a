#pragma once
// The plain-text report that ends the bake of one map: a line naming the map,
// then indented rows counting what the bake found and made, and lists of
// what it skipped or left unresolved. Most rows carry a label padded to 13
// characters so that their values start in the fourteenth column; list rows
// are indented by four blanks.

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-bake/ir/job_stats.hpp"

namespace zemt::bake {

// The report's lines, without line breaks; rows whose condition fails are
// left out. Never fails.
std::vector<std::string> bake_report(const BakeStats& stats);

// An f32 as a signed 32-bit integer: truncated toward zero, saturating at
// the integer range, NaN as 0 (the report's points and the plan's bounds).
std::int32_t f32_to_i32_saturating(float v);

}  // namespace zemt::bake
