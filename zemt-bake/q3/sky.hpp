#pragma once
// Quake III skies: the sky boxes of a mounted game (six face images named
// <base>_ft, _bk, _up, _dn, _rt, _lf under env/), ranked by the mean
// luminance of their front face, and the day or night counterpart of a
// map's sky chosen among them.

#include <optional>
#include <string_view>
#include <vector>

#include "zemt-bake/ir_sky.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/vfs.hpp"

namespace zemt::bake::q3 {

// The mean Rec. 709 luminance of the texels in 0..1, alpha ignored.
float mean_luminance(const RgbaImage& image);

// Every base under env/ with six or more face files whose front face is
// found and decodes, in ascending byte order of the base.
std::vector<SkyCandidate> list_sky_boxes(const Pk3Vfs& vfs);
// The brightest sky box of the day band (bright) or the darkest of the
// night band, other than the current sky.
std::optional<SkyCandidate> counterpart_sky_q3(const Pk3Vfs& vfs, bool bright, std::string_view current);

}  // namespace zemt::bake::q3
