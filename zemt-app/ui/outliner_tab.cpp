#include "zemt-app/ui/outliner_tab.hpp"

namespace zemt::app::ui {

bool refresh_outliner_entries(InspectorTabs& tabs, const view::LevelIndex* index, const diag::Findings* findings) {
    if (!index) return false;
    OutlinerKey key{tabs.outliner_filter, index->serial, tabs.outliner_kind, findings != nullptr};
    if (tabs.outliner_key && *tabs.outliner_key == key) return false;
    const auto kind = static_cast<OutlinerKind>(tabs.outliner_kind < kOutlinerKindCount ? tabs.outliner_kind
                                                                                       : kOutlinerKindCount - 1);
    std::vector<OutlinerRow> rows = build_outliner_rows(*index, findings, kind);
    const std::vector<std::string> words = outliner_filter_words(tabs.outliner_filter);
    std::vector<OutlinerEntry> entries;
    for (OutlinerRow& r : rows)
        if (outliner_row_matches(r, words)) entries.push_back({std::move(r.name), std::move(r.detail), r.target});
    tabs.outliner_entries = std::move(entries);
    tabs.outliner_key = std::move(key);
    return true;
}

void outliner_tab(App&, Toolkit&) {}

}  // namespace zemt::app::ui
