#pragma once
// A layered floor for the tests and benchmarks of work on stacked geometry:
// the synthetic dm1 with its floor brush (the map's first brush, a box from
// (-512, -16, -512) to (512, 0, 512)) written `copies` times, each copy 0.01
// units above the last, so that no copy repeats another and every copy's top
// lies over the whole floor.

#include <string>

#include "zemt-bake/tests/reflex_install_writer.hpp"

namespace reflextest {

inline std::string layered_dm1(int copies) {
    const std::string text = synthetic_dm1();
    const std::size_t from = text.find("\tbrush\n");
    const std::size_t to = text.find("\tbrush\n", from + 1);
    std::string out = text.substr(0, from);
    for (int i = 0; i < copies; ++i) {
        const float up = static_cast<float>(i) * 0.01f;
        MapWriter w;
        w.box(-512, -16 + up, -512, 512, up, 512, "base/wall");
        out += w.text();
    }
    out += text.substr(to);
    return out;
}

}  // namespace reflextest
