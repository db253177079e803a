#pragma once
// One row per section of an opened level's table: stored and wanted version,
// packed and raw sizes, whether this build reads it, and for the textures and
// skies sections the counts of the blobs their images name.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zemt-diag/lib.hpp"
#include "zemt/file.hpp"

namespace zemt::diag {

// The version written and the versions accepted for a core section name, or
// false when the name is not one of the fifteen core sections.
struct CoreVersions {
    std::uint16_t want = 0;
    std::span<const std::uint16_t> read;
};
bool core_section_versions(std::string_view name, CoreVersions& out);

// Rows in table order, then one Absent row per expected extension section the
// table lacks. Reports no error: a failure leaves the affected counts absent,
// 0 or missing.
std::vector<SectionSummary> summarize_sections(const LevelFile& level,
                                               std::span<const std::pair<std::string, std::uint16_t>> expected);

}  // namespace zemt::diag
