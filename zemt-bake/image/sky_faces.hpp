#pragma once
// A sky cube from six face images, the way the importers that store their
// skies as six pictures (Quake III, Source, the Call of Duty games) hand
// them over: already in the cube's face order, of any sizes.

#include <cstdint>
#include <span>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"

namespace zemt::bake {

// Face i of the list becomes cube face i (+x, -x, +y, -y, +z, -z; the
// callers pass ft, bk, up, dn, rt, lf). The cube's size is the largest side
// of any face; a face of another size is resampled to that square with the
// tent filter. The colours are decoded from sRGB. While `limit` is not 0 and
// the cube is larger, it is halved. Fails with "a sky needs six faces, got
// {}" unless there are six, and with "a sky face is empty" when every side
// is 0.
platform::Result<CubeFaces> sky_from_face_images(std::span<const RgbaImage> faces, std::uint32_t limit);

}  // namespace zemt::bake
