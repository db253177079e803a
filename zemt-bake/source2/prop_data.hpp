#pragma once
// A Source 2 model's gameplay key-values: the "prop_data" block (its
// breakable class in "base", its hit points in "health") and whether a
// "break_list" names pieces, read out of the KV3 text the model's DATA
// block keeps under m_modelInfo.m_keyValueText by a line scanner that
// tracks block nesting.

#include <optional>
#include <string>
#include <string_view>

#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

struct ModelPropData {
    std::string base;     // without its quotes; empty when none
    float health = -1.0f;  // -1 when none or not a number
    bool operator==(const ModelPropData&) const = default;
};

// None when nothing of either block was found.
std::optional<ModelPropData> parse_prop_data_text(std::string_view text);
// The text of a model resource's DATA block; none when the block does not
// parse or holds no m_modelInfo.
std::optional<ModelPropData> read_model_prop_data(const Resource& resource);

}  // namespace zemt::bake::source2
