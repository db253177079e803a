#pragma once
// Materials of the geometry section: one Material table per material, with
// its Pbr, MaterialMaps, Shading (and Anim, TcMod, Deform, Wave), Water,
// MaterialFalloff and MaterialMask tables.
//
// decode_material reads a table of a buffer verified as a whole by the
// geometry codec and range-checks the enumerations the verifier does not
// know, in this order: blend mode, alpha test, environment mask, mask height.
// encode_material creates every child before its parent and adds each table's
// fields in a fixed order, so equal materials give identical bytes.

#include <cstdint>
#include <optional>

#include <flatbuffers/flatbuffers.h>

#include "platform/error.hpp"
#include "zemt/level/material.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

platform::Result<Material> decode_material(const fb::Material* table);
// The value of a mask the decoder refuses: a height past kMaskHeightMax
// ("mask height {}").
platform::Status check_material_mask(const MaterialMask& mask);
// The raw values of a material the decoder refuses, in its order: the
// shading's environment mask ("unknown environment mask {}"), the mask's
// height. The level writer tests every material with it.
platform::Status check_material(const Material& material);
flatbuffers::Offset<fb::Material> encode_material(flatbuffers::FlatBufferBuilder& builder,
                                                  const Material& material);

Wave decode_wave(const fb::Wave* table);
flatbuffers::Offset<fb::Wave> encode_wave(flatbuffers::FlatBufferBuilder& builder, const Wave& wave);

// A cursor over a verified vector of TcMod tables; next_tc_mod gives the next
// one decoded, or none at the end.
struct TcModCursor {
    const flatbuffers::Vector<flatbuffers::Offset<fb::TcMod>>* vector = nullptr;
    flatbuffers::uoffset_t next = 0;
};
std::optional<TcMod> next_tc_mod(TcModCursor& cursor);

// The size bound of the tables encode_material adds (see
// "zemt/codecs/section_bound.hpp").
std::uint64_t material_bound(const Material& material);

}  // namespace zemt::codecs
