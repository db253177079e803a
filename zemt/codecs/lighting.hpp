#pragma once
// The lighting section ("lighting", written as version 2, read at 0 to 2 by
// the same decoder): lighting profiles, the light list, the light grid and
// sky visibility volume, reflection probes, punctual lights, fog volumes and
// light style patterns. Every image carries its bytes.
//
// The decoder verifies the whole buffer first, then converts the root's
// fields in id order (profiles, lights, light_grid, sky_vis, probes,
// punctual_lights, fog_volumes, light_styles); the first failure ends the
// decode and nothing of the partial record is returned. The encoder never
// forces defaults; equal records give identical bytes. The codec never
// invents a profile: a decoded level without one gets default_lighting_profile()
// from the whole-level reader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/lighting.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

platform::Result<Lighting> decode_lighting_section(std::span<const std::byte> payload);

std::vector<std::byte> encode_lighting_section(const Lighting& lighting);

// Adds one profile's children (name, sky ambient, post-processing table) and
// its table to the builder encode_lighting_section is filling; returns the
// table's offset. The encoder calls it once per profile, in list order,
// before anything else is added.
flatbuffers::Offset<fb::LightingProfile> encode_lighting_part(flatbuffers::FlatBufferBuilder& builder,
                                                              const LightingProfile& profile);

// A stored byte: 0 to 2, else "unknown light grid kind {}".
platform::Result<LightGridKind> light_grid_kind_from_u8(std::uint8_t byte);
// A stored byte: 0 or 1, else "unknown lightmap encoding {}".
platform::Result<LightmapEncoding> lightmap_encoding_from_u8(std::uint8_t byte);

// At least the size of encode_lighting_section's bytes, for the level
// writer's check against the 2 GiB a FlatBuffer addresses.
std::uint64_t lighting_section_bound(const Lighting& lighting);

}  // namespace zemt::codecs
