#pragma once
// The sections of a level as a five-column grid ("sections"): name (with
// whether it is part of the map's identity as its hover text), version,
// packed and raw sizes in MB, the first 16 digits of its digest. The Level
// tab and the job detail show it.

#include <cstdint>
#include <string>
#include <vector>

#include "zemt-proto/records.hpp"

namespace zemt::app::ui {

// A byte count as "<MB with one decimal> MB".
std::string mb_text(std::uint64_t bytes);

// The grid's header row and one row per section, in order.
void section_rows(const std::vector<proto::SectionRow>& rows);
// Opens the grid "sections" with five columns and draws `section_rows` in it.
void section_rows_table(const std::vector<proto::SectionRow>& rows);

}  // namespace zemt::app::ui
