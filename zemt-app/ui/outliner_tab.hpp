#pragma once
// The Outliner tab: a kind combo box and the filter edit, the cached list of
// rows that passed the filter, and the table that selects and frames them.

#include "zemt-app/app.hpp"
#include "zemt-app/toolkit.hpp"
#include "zemt-app/ui/outliner_rows.hpp"

namespace zemt::app::ui {

// Builds the entries again when the key (filter text, the index's serial,
// kind, findings present) differs from the one they were built from; true
// when it built. Nothing without an index.
bool refresh_outliner_entries(InspectorTabs& tabs, const view::LevelIndex* index, const diag::Findings* findings);

// The tab body; draws nothing while the view has no level index.
void outliner_tab(App& app, Toolkit& tk);

}  // namespace zemt::app::ui
