#pragma once
// The PostProcess table a lighting profile may hold in its `post` field. The
// codec carries every value and judges none: every tonemap byte and every
// float passes.

#include <cstdint>

#include <flatbuffers/flatbuffers.h>

#include "zemt/level/post.hpp"
#include "zemt/schema/level_generated.h"

namespace zemt::codecs {

// A PostProcess table of a verified buffer; an absent field reads as its
// default (the record's member defaults).
PostProcess decode_post_process(const fb::PostProcess& table);

// Adds the table: floats and the tonemap byte left out at their defaults
// (-0.0 counts as 0.0, a NaN is always written), the three optional members
// exactly when present, the seven Vec3 members always.
flatbuffers::Offset<fb::PostProcess> encode_post_process(flatbuffers::FlatBufferBuilder& builder,
                                                         const PostProcess& post);

// At least the size of what encode_post_process adds.
std::uint64_t post_process_bound();

}  // namespace zemt::codecs
