#pragma once
// Skies of the IW games. A sky named N is stored either as one cube image
// N_ft (six faces in the game's cube order and orientation) or as six
// images N_ft, N_bk, N_up, N_dn, N_rt, N_lf. Cube images are resampled into
// the level's face order and axes; the install's sky images are ranked by
// brightness for the counterpart sky of the other time of day.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/iw/image_source.hpp"

namespace zemt::bake::iw {

// The largest face side an IW sky or probe cube is built from; the faces
// are resampled to the largest side before the cube is halved, so a face
// past this is refused first ("a sky face of {}x{} makes a cube larger than
// 4096 a side").
inline constexpr std::uint32_t kIwSkyFaceCap = 4096;

platform::Status check_iw_sky_face(std::uint32_t width, std::uint32_t height);

// The six faces of a cube image in stored order as a cube in the level's
// face order (+x, -x, +y, -y, +z, -z), halved while larger than a non-zero
// cap.
platform::Result<CubeFaces> sky_cubemap_from_iwi_faces(std::span<const RgbaImage> faces, std::uint32_t cap);

// Bases of the images whose name ends in "_" and a face suffix, in byte
// order, when all six faces are listed or the "_ft" image is a cube image,
// with the mean luminance of that image (its first face). Images that do
// not load or decode are left out.
std::vector<SkyCandidate> rank_sky_candidates(IwImageSource& images);

// The sky from its cube image, else from its six face images.
platform::Result<CubeFaces> load_sky_iw(IwImageSource& images, std::string_view name, std::uint32_t max_face);

std::optional<SkyCandidate> counterpart_sky_iw(IwImageSource& images, bool want_day, std::string_view current);

// The sky source the IW bake drivers hand to level assembly.
class IwSkySource final : public SkySource {
public:
    explicit IwSkySource(IwImageSource& images) : images_(&images) {}
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override {
        return counterpart_sky_iw(*images_, want_day, current);
    }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        return load_sky_iw(*images_, name, max_face);
    }

private:
    IwImageSource* images_;
};

}  // namespace zemt::bake::iw
