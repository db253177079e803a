#pragma once
// The Outliner's rows: every element of one kind of the open level as a
// name, a detail and the tag words its filter asks for with "is:", and the
// filter itself (words cut at Unicode white space and lowered; "-" negates,
// "is:" asks for a tag; short names match whole).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-app/view/level_index.hpp"
#include "zemt-app/view/target.hpp"
#include "zemt-diag/findings.hpp"

namespace zemt::app::ui {

enum class OutlinerKind : std::uint8_t {
    Colliders = 0,
    Surfaces = 1,
    Materials = 2,
    Spawns = 3,
    Triggers = 4,
    Doors = 5,
    Breakables = 6,
    Entities = 7,
    Lights = 8,
    Props = 9,
    Sites = 10,
};
inline constexpr std::size_t kOutlinerKindCount = 11;

struct OutlinerKindRow {
    OutlinerKind kind;
    std::string_view label;
};
// The one table of kinds and their labels, in the combo box's order.
inline constexpr std::array<OutlinerKindRow, kOutlinerKindCount> kOutlinerKinds = {{
    {OutlinerKind::Colliders, "Colliders"},
    {OutlinerKind::Surfaces, "Surfaces"},
    {OutlinerKind::Materials, "Materials"},
    {OutlinerKind::Spawns, "Spawns"},
    {OutlinerKind::Triggers, "Triggers"},
    {OutlinerKind::Doors, "Doors"},
    {OutlinerKind::Breakables, "Breakables"},
    {OutlinerKind::Entities, "Entities"},
    {OutlinerKind::Lights, "Lights"},
    {OutlinerKind::Props, "Props"},
    {OutlinerKind::Sites, "Sites"},
}};
// A value above 10 is labelled "Sites".
std::string_view outliner_kind_label(std::uint8_t kind);
// The filter edit's hover text for the kind: the tags its rows can carry.
std::string_view outliner_filter_hover(std::uint8_t kind);

// The tag words, in the order rows carry them.
enum class OutlinerTag : std::uint8_t {
    Ladder, Water, Sky, Clip, Breakable, Door, Mesh, Lit, Unlit, Blended, Problem,
};
std::string_view outliner_tag_word(OutlinerTag tag);

// A row's tags in order, held in the row (at most 8: a collider's seven and
// "problem").
class OutlinerTags {
public:
    OutlinerTags() = default;
    OutlinerTags(std::initializer_list<OutlinerTag> tags) {
        for (OutlinerTag t : tags) push_back(t);
    }
    void push_back(OutlinerTag t) {
        if (n_ < items_.size()) items_[n_++] = t;
    }
    const OutlinerTag* begin() const { return items_.data(); }
    const OutlinerTag* end() const { return items_.data() + n_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

private:
    std::array<OutlinerTag, 8> items_{};
    std::uint8_t n_ = 0;
};

struct OutlinerRow {
    std::string name;
    std::string detail;
    view::Target target;
    OutlinerTags tags;
};

// One row per element of the kind's table, in table order. A value above 10
// lists the sites.
std::vector<OutlinerRow> build_outliner_rows(const view::LevelIndex& index, const diag::Findings* findings,
                                             OutlinerKind kind);

// The filter text cut at runs of Unicode white space, each word lowered.
std::vector<std::string> outliner_filter_words(std::string_view text);
// Every word holds for the row; no words: every row passes.
bool outliner_row_matches(const OutlinerRow& row, const std::vector<std::string>& words);

}  // namespace zemt::app::ui
