#pragma once
// Entities for the scene helper tests, built through the same setter the
// lump parser uses.

#include <string>
#include <utility>
#include <vector>

#include "zemt-bake/ir/ir.hpp"

namespace zemt::bake::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An entity given its keys in order; a repeated key keeps its earlier values.
inline IrEntity ent(const Pairs& pairs) {
    IrEntity e;
    for (const auto& [k, v] : pairs) e.set(k, v);
    return e;
}

}  // namespace zemt::bake::testing
