#pragma once
// The Problems list's filter, one step at a time: the position of the next
// finding that passes the shown severities, the (already lowered) filter
// text and the "Selected" flag.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "zemt-diag/findings.hpp"

namespace zemt::app::ui {

struct FindingsFilter {
    std::span<const diag::Finding> findings;
    std::size_t next = 0;                      // the position reached
    std::array<bool, 3> shown{true, true, false};  // by severity: ERROR, WARN, INFO
    std::string_view filter;                   // lower case already
    bool selected_only = false;
    std::span<const diag::ElementRef> selected;
};

// The position of the next finding that passes, none when the list is used
// up; the state moves past every finding looked at.
std::optional<std::size_t> filtered_findings_next(FindingsFilter& state);

}  // namespace zemt::app::ui
