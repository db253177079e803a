#include "zemt-bake/iw/zone.hpp"

namespace zemt::bake::iw {

platform::Error no_gfxworld_error(std::string_view map_name) {
    return platform::Error::format("{}: the zone holds no gfxworld; is it a map?", map_name);
}

}  // namespace zemt::bake::iw
