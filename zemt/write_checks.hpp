#pragma once
// What the level writer tests before it writes: every rule the section
// decoders and the cross-reference checks hold a stored value to, made on the
// level model, so that a level the writer accepts is never refused when it
// is opened or verified.

#include "platform/error.hpp"
#include "zemt/level/level.hpp"

namespace zemt {

// The first value of a section the level's file gets that its reader would
// refuse, with the reader's message under the reader's line for the section
// ("`.zemt` sites section"), the sections taken in the order load_level reads
// them (textures, skies, sim, geometry, lighting, meta, lightmaps, minimap,
// cameras, sites, variants, entities, cubemaps, acoustics, props): what
// every write tests. A stored text that is not UTF-8 is refused before the
// section's other rules, with the verifier's account of the fault and the
// record that holds the text ("Utf8 error for string `name` of site 2:
// invalid utf-8 sequence of 1 bytes from index 3").
platform::Status check_level_sections(const Level& level);
// check_level_sections, then the level's cross references
// (check_level_references, with its own messages): what the verifier would
// refuse besides, tested by the writes that publish a bake's level.
platform::Status check_level_for_writing(const Level& level);

}  // namespace zemt
