#pragma once
// The window's one lower-casing of user text: the filters of the Outliner,
// the Problems tab, the library and the maps list all compare texts lowered
// by this function. Full Unicode lower case (ICU's root locale): "Ä" gives
// "ä", "İ" gives "i" and a combining dot above, a capital sigma at the end of
// a word gives "ς" and elsewhere "σ". Bytes that are not well-formed UTF-8
// are kept as they are.

#include <string>
#include <string_view>

namespace zemt::app::ui {

std::string lower_case(std::string_view text);

}  // namespace zemt::app::ui
