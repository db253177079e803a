#pragma once
// Source skies: six face materials "materials/skybox/<name><suffix>.vmt",
// each naming a VTF texture, made into a sky cube; and the list of every
// complete sky of the installed game with the brightness of its front face,
// from which a counterpart sky for the other time of day is picked.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"
#include "zemt-bake/ir/ir_texture.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

// The face suffixes in cube face order.
inline constexpr std::array<std::string_view, 6> kSourceSkySuffixes = {"ft", "bk", "up", "dn", "rt", "lf"};

// One face: its material's base texture (the face name when the material is
// missing or names none), decoded. "no {}.vtf for sky face {}" when the
// texture is missing; parse and decode errors carry the file's path.
platform::Result<RgbaImage> load_source_sky_face(const SourceVfs& vfs, std::string_view sky, std::string_view suffix);

// The six faces, each halved until it fits `limit` (0: no limit), as a cube.
platform::Result<CubeFaces> load_source_sky_cube(const SourceVfs& vfs, std::string_view sky, std::uint32_t limit);

// Every sky with all six face materials directly under materials/skybox/
// and a readable front face, in name order, with the front face's mean
// Rec. 709 luminance of its stored bytes (measured at most 64 a side).
std::vector<SkyCandidate> list_source_skies(const SourceVfs& vfs);

// The counterpart rule over list_source_skies.
std::optional<SkyCandidate> counterpart_sky_source(const SourceVfs& vfs, bool want_day, std::string_view current);

// The skies of a Source bake, read through the game's search path.
class SourceSkySource final : public SkySource {
public:
    explicit SourceSkySource(const SourceVfs& vfs) : vfs_(vfs) {}
    std::optional<SkyCandidate> counterpart_sky(bool want_day, std::string_view current) override {
        return counterpart_sky_source(vfs_, want_day, current);
    }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        return load_source_sky_cube(vfs_, name, max_face);
    }

private:
    const SourceVfs& vfs_;
};

}  // namespace zemt::bake::source
