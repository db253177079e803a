#include "zemt-app/ui/problems_tab.hpp"

#include <string>

#include "zemt-app/ui/lower_case.hpp"

namespace zemt::app::ui {

std::optional<std::size_t> filtered_findings_next(FindingsFilter& s) {
    if (!s.shown[0] && !s.shown[1] && !s.shown[2]) {
        s.next = s.findings.size();
        return std::nullopt;
    }
    while (s.next < s.findings.size()) {
        const std::size_t at = s.next++;
        const diag::Finding& f = s.findings[at];
        const auto sev = static_cast<std::size_t>(f.severity);
        if (sev >= s.shown.size() || !s.shown[sev]) continue;
        if (!s.filter.empty() && f.id.find(s.filter) == std::string_view::npos &&
            lower_case(f.message).find(s.filter) == std::string::npos)
            continue;
        if (s.selected_only) {
            bool hit = false;
            for (const diag::ElementRef& e : f.elements) {
                for (const diag::ElementRef& sel : s.selected)
                    if (e == sel) {
                        hit = true;
                        break;
                    }
                if (hit) break;
            }
            if (!hit) continue;
        }
        return at;
    }
    return std::nullopt;
}

}  // namespace zemt::app::ui
