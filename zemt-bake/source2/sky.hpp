#pragma once
// Source 2 skies: a sky material's cube texture read as linear RGB, made
// square, scaled by a tint and the material's exposure, put in the level's
// face order and shrunk to a limit; optionally each face turned and
// mirrored so that the colours along the cube's twelve edges agree. Also
// the game's sky materials with their brightness, from which a day or
// night counterpart is chosen, and the Source 2 sky source of level assembly.

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source2/texture.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

// vtex face k goes to cube slot kSkySlotOfFace[k].
inline constexpr std::array<std::uint32_t, 6> kSkySlotOfFace = {0, 1, 5, 4, 2, 3};

// Face edges: 0 the top row, 1 the bottom row, 2 the left column, 3 the
// right column, each in rising x or y.
struct CubeEdgePair {
    std::uint64_t face_a = 0, edge_a = 0, face_b = 0, edge_b = 0;
    bool reversed = false;
    bool operator==(const CubeEdgePair&) const = default;
};

// The twelve edges of a cube, found from the faces' direction grids.
const std::vector<CubeEdgePair>& cube_edge_pairs();

// Face orientation codes 0 to 7: texel (x, y) of the changed face is texel
// (sx, sy) of the face before (0 unchanged, 1 to 3 turns of 90, 180 and 270
// degrees clockwise, 4 to 7 the same then mirrored left to right).
RgbaImage orient_face(const RgbaImage& face, std::uint8_t code);
std::array<std::uint32_t, 2> orient_source_texel(std::uint8_t code, std::uint32_t x, std::uint32_t y, std::uint32_t n);

struct CubeOrientation {
    std::array<std::uint8_t, 6> codes{};
    float error = 0;
};

// The R, G, B bytes along an edge as floats 0 to 255 (square images).
std::vector<std::array<float, 3>> face_edge_rgb(const RgbaImage& face, std::uint32_t edge);
float cube_seam_error(const std::array<RgbaImage, 6>& faces, std::span<const CubeEdgePair> pairs);
// The codes that make six square faces' seams agree best, searched on
// 32 x 32 copies: at most four passes, a trial kept when it gains more than
// 0.001.
CubeOrientation orient_cube_faces(const std::array<RgbaImage, 6>& faces);

// Each channel max(v, 0)^(1/2.2) x 255, rounded and clamped (NaN as 0);
// alpha 255.
std::array<RgbaImage, 6> cube_faces_to_rgba8(const CubeFaces& cube);

// The six faces of one level of a cube texture in stored order: the first
// level at most limit a side (0: level 0).
platform::Result<std::array<RgbF32Image, 6>> read_vtex_cube(const Resource& resource, std::uint32_t limit);

// A sky material as a cube of the level's face order.
platform::Result<CubeFaces> load_source2_sky(const Source2Vfs& vfs, std::string_view material, std::uint32_t limit,
                                             const std::array<float, 3>& tint, bool orient);

// Over the side slots 0, 1, 4 and 5: per channel (c / (c + 1))^(1/2.2) of
// c = max(v, 0), Rec. 709 weights, the mean.
float sky_side_luminance(const CubeFaces& cube);

// Every compiled material under materials/skybox/ that loads as a sky (at
// 32 texels, tint (x, x, x) of the exposure), by its .vmat path.
std::vector<SkyCandidate> list_source2_sky_candidates(const Source2Vfs& vfs, float exposure);

// The process-wide tint of the Source 2 sky: (1, 1, 1) until the scene
// builder stores the map's; read even after a holder of the lock failed.
std::array<float, 3> source2_sky_tint();
void set_source2_sky_tint(const std::array<float, 3>& tint);

// The sky source of Source 2 bakes: skies loaded with the tint the slot
// holds and orientation fixing, counterparts chosen among the candidates
// at the bake's source_exposure.
class Source2SkySource final : public SkySource {
public:
    Source2SkySource(const Source2Vfs& vfs, float exposure) : vfs_(&vfs), exposure_(exposure) {}
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override;
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override;

private:
    const Source2Vfs* vfs_;
    float exposure_;
};

}  // namespace zemt::bake::source2
