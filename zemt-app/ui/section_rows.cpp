#include "zemt-app/ui/section_rows.hpp"

#include <fmt/format.h>

#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

std::string mb_text(std::uint64_t bytes) {
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

void section_rows(const std::vector<proto::SectionRow>& rows) {
    for (const char* h : {"section", "version", "packed", "raw", "digest"}) {
        next_cell();
        weak_text(h);
    }
    for (const proto::SectionRow& r : rows) {
        next_cell();
        text(r.name);
        hover_text(r.in_identity ? "part of the map's identity" : "outside the map's identity");
        next_cell();
        text(fmt::format("v{}", r.version));
        next_cell();
        text(mb_text(r.packed));
        next_cell();
        text(mb_text(r.raw));
        next_cell();
        mono_text(r.digest.size() > 16 ? std::string_view(r.digest).substr(0, 16) : std::string_view(r.digest));
    }
}

void section_rows_table(const std::vector<proto::SectionRow>& rows) {
    if (!begin_grid("sections", 5)) return;
    section_rows(rows);
    end_grid();
}

}  // namespace zemt::app::ui
