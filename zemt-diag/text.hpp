#pragma once
// Names under which the diagnostics print the level model's enumerations, the
// size-capped line sink of a dump, and the findings that name one element.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-diag/findings.hpp"
#include "zemt-diag/lib.hpp"

namespace zemt::diag {

// The variant names, exactly as printed; "" for a value outside the list.
std::string_view prop_motion_text(PropMotion v);
std::string_view blend_mode_text(BlendMode v);
std::string_view lightmap_encoding_text(LightmapEncoding v);
std::string_view light_grid_kind_text(LightGridKind v);
std::string_view sun_units_text(SunUnits v);
std::string_view fog_mode_text(FogMode v);
std::string_view breakable_kind_text(BreakableKind v);
std::string_view spawn_kind_text(SpawnKind v);
std::string_view image_encoding_text(ImageEncoding v);

// A dump's text under construction with its byte budget.
struct CappedText {
    std::string text;
    std::uint64_t limit = 0;
    std::uint64_t lines_dropped = 0;
};

// Cuts the piece into lines (LF or CR LF ends a line; a last line without
// one counts, an empty remainder does not) and appends each line and a line
// feed when it fits in the limit, else counts it as dropped.
void write_capped_lines(CappedText& out, std::string_view piece);

// Copies, in list order, of every finding whose element list names `ref`.
std::vector<Finding> findings_naming(ElementRef ref, const std::vector<Finding>& findings);

}  // namespace zemt::diag
