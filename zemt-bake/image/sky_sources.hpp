#pragma once
// Sky sources of the importers whose scene builder hands its one sky over
// ready: the cube Halo 2 and Reflex render while the scene is built, the
// named cube a Star Wars Battlefront II level carries, and the empty source
// of Apex Legends, which reads no skies. None of them offers a counterpart.
// Each load answers a copy of the held cube, halved while it is larger than
// a non-zero face limit; the source keeps its own cube unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "zemt-bake/ir/ir_sky.hpp"

namespace zemt::bake {

// A copy of the cube, halved (render_cube to size / 2) while its size is
// above max_face; max_face 0 keeps the full size.
CubeFaces limited_sky_copy(const CubeFaces& cube, std::uint32_t max_face);

// The rendered cube of a Halo 2 or Reflex map under any name; without one
// "{name}: no sky was rendered for this map".
platform::Result<CubeFaces> load_rendered_sky(const std::optional<CubeFaces>& rendered, std::string_view name,
                                              std::uint32_t max_face);

// The level's one sky when name equals its name ignoring ASCII letter case;
// else "{name}: this map has only the sky `{sky_name}`".
platform::Result<CubeFaces> load_sky_swbf2(std::string_view sky_name, const CubeFaces& cube, std::string_view name,
                                           std::uint32_t max_face);

// Always "{name}: this build reads no Apex skies yet".
platform::Result<CubeFaces> load_sky_apex(std::string_view name);

// Halo 2 and Reflex: the cube the scene builder rendered, or none.
class RenderedSkySource final : public SkySource {
public:
    explicit RenderedSkySource(std::optional<CubeFaces> cube) : cube_(std::move(cube)) {}
    std::optional<SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        return load_rendered_sky(cube_, name, max_face);
    }

private:
    std::optional<CubeFaces> cube_;
};

// Star Wars Battlefront II: the name of the level's one sky and its cube.
class Swbf2SkySource final : public SkySource {
public:
    Swbf2SkySource(std::string name, CubeFaces cube) : name_(std::move(name)), cube_(std::move(cube)) {}
    std::optional<SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t max_face) override {
        return load_sky_swbf2(name_, cube_, name, max_face);
    }

private:
    std::string name_;
    CubeFaces cube_;
};

// Apex Legends: holds nothing and loads nothing.
class ApexSkySource final : public SkySource {
public:
    std::optional<SkyCandidate> counterpart_sky(bool, std::string_view) override { return std::nullopt; }
    platform::Result<CubeFaces> load_sky(std::string_view name, std::uint32_t) override { return load_sky_apex(name); }
};

}  // namespace zemt::bake
