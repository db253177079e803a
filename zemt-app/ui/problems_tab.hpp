#pragma once
// The Problems list's filter, one step at a time: the position of the next
// finding that passes the shown severities, the (already lowered) filter
// text and the "Selected" flag.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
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

// The shown list of the Problems tab: the positions that pass the tab's
// filter fields (the filter lowered here) with the selection's element
// targets, in list order.
std::vector<std::size_t> shown_findings(const diag::Findings& findings, const InspectorTabs& tabs,
                                        const view::Selection& selection);

// The Problems tab body: counts, toggles, "Again", the filter row, skipped
// and dropped lines, the table; a clicked row selects its problem and
// frames it.
void problems_tab(App& app, Toolkit& tk);

}  // namespace zemt::app::ui
