#pragma once
// The map's entities as plain text records: a class name and the keys and
// values in their stored order, duplicates kept. Nothing here is interpreted.

#include <string>
#include <vector>

#include "zemt/level/meta.hpp"

namespace zemt {

struct Entity {
    std::string classname;
    std::vector<KeyValue> keys;
    bool operator==(const Entity&) const = default;
};

}  // namespace zemt
