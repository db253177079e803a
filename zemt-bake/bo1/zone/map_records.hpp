#pragma once
// The Black Ops map records: the model, the world draw record and the
// collision map. Their types (xmodel 5, clipmap 11 and clipmap_pvs 12,
// gfxworld 17) have no reader in the table yet, so a zone that holds one
// inline fails as unsupported; the records hold their names so far.

#include <string>

namespace zemt::bake::bo1::zone::raw {

struct XModel {
    std::string name;
    bool operator==(const XModel&) const = default;
};

struct GfxWorld {
    std::string name;
    bool operator==(const GfxWorld&) const = default;
};

struct ClipMap {
    std::string name;
    bool operator==(const ClipMap&) const = default;
};

}  // namespace zemt::bake::bo1::zone::raw
