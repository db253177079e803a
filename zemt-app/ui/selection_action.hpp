#pragma once
// What the Selection tab's rows and links ask of the properties panel after
// the tab was drawn; a later write in the frame replaces an earlier one.

#include <cstdint>

#include "zemt-app/view/target.hpp"

namespace zemt::app::ui {

struct SelectionAction {
    enum class Kind : std::uint8_t { Nothing, Select, Frame };
    Kind kind = Kind::Nothing;
    view::Target target;
    bool operator==(const SelectionAction&) const = default;
};

}  // namespace zemt::app::ui
