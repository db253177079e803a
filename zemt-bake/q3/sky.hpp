#pragma once
// Quake III skies: the sky boxes of a mounted game (six face images named
// <base>_ft, _bk, _up, _dn, _rt, _lf under env/), ranked by the mean
// luminance of their front face, and the day or night counterpart of a
// map's sky chosen among them; a sky box loaded from its six faces; the
// mounted file set as the sky source of a bake.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/q3/images.hpp"

namespace zemt::bake::q3 {

// The mean Rec. 709 luminance of the texels in 0..1, alpha ignored.
float mean_luminance(const RgbaImage& image);

// Every base under env/ with six or more face files whose front face is
// found and decodes, in ascending byte order of the base.
std::vector<SkyCandidate> list_sky_boxes(const Pk3Vfs& vfs);
// The brightest sky box of the day band (bright) or the darkest of the
// night band, other than the current sky.
std::optional<SkyCandidate> counterpart_sky_q3(const Pk3Vfs& vfs, bool bright, std::string_view current);

// The faces <name>_ft, _bk, _up, _dn, _rt, _lf found by image name, each
// halved to the limit (0: none), made into one cube no larger than the
// limit. A missing face fails with "no <face> for sky <name>", one that does
// not decode with the context "sky face <key>".
platform::Result<CubeFaces> load_sky_q3(const Pk3Vfs& vfs, std::string_view name, std::uint32_t limit);

// The file set a Quake III map was read from, as the source of its skies.
class Pk3SkySource final : public SkySource {
public:
    explicit Pk3SkySource(Pk3Vfs vfs) : vfs_(std::move(vfs)) {}
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override {
        return counterpart_sky_q3(vfs_, want_day, current);
    }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        return load_sky_q3(vfs_, name, max_face);
    }

private:
    Pk3Vfs vfs_;
};

}  // namespace zemt::bake::q3
