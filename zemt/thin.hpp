#pragma once
// Changing where the images of a level file on disk live: embedding writes
// the level again with keyed textures and skies and a "zemt.assets" store of
// the blobs a caller chooses; thinning writes a keyed level again without
// its "zemt.assets" and "zemt.packs", so that its blobs come from the stores
// beside it (zemt/resolve.hpp).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "zemt/blob.hpp"
#include "zemt/file.hpp"
#include "zemt/level/image.hpp"
#include "zemt/level/skies.hpp"
#include "zemt/resolve.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt {

// A level's images in keyed form and every blob it names.
struct CollectedImages {
    // Unique by key, first occurrence wins: texture images, then sky cubes,
    // then the entries of the "zemt.blobs" list.
    std::vector<LevelBlobRef> refs;
    // Absent when the level has no textures (skies) section.
    std::optional<std::vector<KeyedImage>> textures;
    std::optional<std::vector<KeyedSky>> skies;
    // The kind of each key the "zemt.blobs" list names (a later entry wins).
    std::unordered_map<BlobKey, std::uint16_t> kinds;
    // The bytes of images keyed during the collection.
    std::unordered_map<BlobKey, Bytes> new_blobs;
    // The identity in the level's header as it was opened.
    std::uint64_t identity = 0;
    // Whether the textures or skies carried their bytes and were keyed here.
    bool keyed = false;
};

struct EmbedReport {
    std::uint64_t identity = 0;      // of the written level
    std::uint64_t blobs = 0;         // in its "zemt.assets"; 0 without one
    std::uint64_t stored_bytes = 0;  // their stored lengths (header and index not counted)
};

// Whether a blob goes into the level's own "zemt.assets". Called on the
// calling thread, once per entry of CollectedImages::refs, in order.
using EmbedFilter = std::function<bool(const LevelBlobRef&)>;

// Reads the level's textures and skies, keys the images that carry their
// bytes, and lists every blob the level names. Writes nothing.
platform::Result<CollectedImages> collect_image_blobs(const LevelFile& level);

// The identity the level gets once its textures and skies are written keyed
// as collected (what embed_level returns). Writes nothing.
std::uint64_t identity_with_new_images(const LevelFile& level, const CollectedImages& collected);

// The stored form of the blobs the filter chooses, in refs order. Every
// chosen blob must be at hand at its size, else the MissingBlobs error for
// "textures, skies and blobs".
platform::Result<std::vector<vusk::StoreBlob>> gather_embed_blobs(const LevelFile& level,
                                                                 const CollectedImages& collected,
                                                                 const EmbedFilter& filter);

// Writes the level to `out` with keyed textures and skies and a fresh
// "zemt.assets" of the chosen blobs (none: no "zemt.assets"); "zemt.packs"
// is dropped and every other section copied. `collected` must come from
// this level and stays usable. `while_flushing`, when set, reads the written
// level while it is flushed (rewrite_level).
platform::Result<EmbedReport> embed_level(const LevelFile& level, const CollectedImages& collected,
                                          const EmbedFilter& filter, const std::filesystem::path& out,
                                          const platform::FlushSideTask& while_flushing = {});

// Writes a keyed level to `out` without its "zemt.assets" and "zemt.packs";
// returns the identity, which does not change. A level whose textures or
// skies carry their bytes is refused.
platform::Result<std::uint64_t> thin_level(const LevelFile& level, const std::filesystem::path& out);

}  // namespace zemt
