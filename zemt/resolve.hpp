#pragma once
// Finding a level's blobs: which blobs a level names, which of them it
// cannot reach yet, where `.vusk` stores are looked for (the level's folder
// with its "shared.vusk", folders a caller gives, and the folders of
// ZEMT_VUSK_DIRS), attaching the stores found as the level's fallback
// source, and turning the images of a keyed textures or skies section into
// images with their bytes, the blobs read in parallel.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level/image.hpp"
#include "zemt/vusk/write.hpp"

namespace zemt {

// The environment variable whose folders serve as blob stores for levels
// that lack blobs; split like the platform's search-path list (":" here).
inline constexpr const char* kVuskDirsVariable = "ZEMT_VUSK_DIRS";

// Blobs a level needs that neither it nor any store at hand holds.
struct MissingBlobs {
    std::string section;          // what needed them: "textures", "skies", ...
    std::vector<BlobRef> missing;  // sorted by key, then size

    // The sum of the sizes the level names (wrapping addition).
    std::uint64_t total_bytes() const;
    // "`.zemt` <section> section needs <n> blobs (<b> B) that neither its
    // zemt.assets nor any blob file at hand holds"
    std::string message() const;
    // MissingBlobs { section: "textures", missing: [BlobRef { key: ..., size: ... }, ...] }
    std::string debug() const;
    // The error carrying message() as its root.
    platform::Error to_error() const;
};

// The first text of every MissingBlobs message, for callers that tell this
// failure from others: an error's root message starts with it and contains
// kMissingBlobsMarker.
inline constexpr std::string_view kMissingBlobsMarker =
    "that neither its zemt.assets nor any blob file at hand holds";
bool is_missing_blobs(const platform::Error& error);

// ---- What a level names ----

// The image blobs of the level's version-1 textures and skies sections,
// sorted by key then size, without exact duplicates.
platform::Result<std::vector<BlobRef>> image_blob_refs(const LevelFile& level);
// The image blobs and the listed blobs ("zemt.blobs"), sorted by key then
// size, without exact duplicates (a key named with two sizes stays twice).
platform::Result<std::vector<BlobRef>> blobs_needed(const LevelFile& level);
// The references the level cannot reach with the right size (not found, or
// found with another unpacked length), in the given order.
platform::Result<std::vector<BlobRef>> blobs_not_at_hand(const LevelFile& level, std::span<const BlobRef> refs);

// ---- Where stores are looked for ----

// The entries of a search-path list: split on ":"; empty entries are kept.
std::vector<std::string> split_search_path(std::string_view list);
// The folders of ZEMT_VUSK_DIRS; none when it is unset.
std::vector<std::filesystem::path> vusk_dirs_from_env();

// The store files at hand for a level: "shared.vusk" of its folder first,
// then the ".vusk" files of its folder by name, of each given folder and of
// each ZEMT_VUSK_DIRS folder; a given path that is a file is taken itself.
// Each file once (by canonical path), in the form it was found in. Paths
// that do not exist or cannot be listed are left out. Never fails.
std::vector<std::filesystem::path> stores_at_hand(const std::filesystem::path& level_path,
                                                  std::span<const std::filesystem::path> folders);

// A store that did not open.
struct StoreOpenFailure {
    std::filesystem::path path;
    platform::Error error;
};

// Opens every path as a store (a folder: its ".vusk" files) and appends the
// ones that open to `list`; returns the failures in order. Never stops early.
std::vector<StoreOpenFailure> open_stores(BlobSourceList& list, std::span<const std::filesystem::path> paths);
// The same for the ".vusk" files of one folder, by name; a folder that
// cannot be listed adds nothing and fails nothing.
std::vector<StoreOpenFailure> open_store_folder(BlobSourceList& list, const std::filesystem::path& folder);

// Opens a level for reading; when it names blobs that it cannot reach, the
// stores at hand (see stores_at_hand) become its fallback source. Fails only
// when the level itself cannot be opened.
platform::Result<LevelFile> open_level_with_stores(const std::filesystem::path& level_path,
                                                   std::span<const std::filesystem::path> folders = {});

// ---- Reading blobs ----

// The images of a keyed list with their bytes, in the same order. Every
// distinct blob is looked up first; when some are missing (not found, or
// found with another size) and `allow_missing` is false, the result is
// MissingBlobs for `label`. The blobs at hand are read and tested against
// their keys in parallel, each once; images whose blob is missing (or that
// name none) get empty bytes.
platform::Result<std::vector<Image>> resolve_image_blobs(const LevelFile& level, std::string_view label,
                                                        const std::vector<KeyedImage>& images,
                                                        bool allow_missing);

// One blob a level names, with the metadata of the first image that names
// it (zero for a blob only the "zemt.blobs" list names).
struct LevelBlobRef {
    BlobKey key;
    std::uint64_t size = 0;
    BlobMeta meta;
    bool operator==(const LevelBlobRef&) const = default;
};

// The stored form of every selected blob for a new embedded store, in the
// selected order: a key in `new_blobs` is encoded from those bytes; any
// other is read from the level (its store, then its fallback), verified
// against its key and kept in its stored form. A kind comes from `kinds`,
// else 1 (image). The first failure is returned; once one is known, blobs
// not yet started are skipped.
platform::Result<std::vector<vusk::StoreBlob>> gather_store_blobs(
    const LevelFile& level, std::span<const LevelBlobRef> selected,
    const std::unordered_map<BlobKey, std::uint16_t>& kinds,
    const std::unordered_map<BlobKey, Bytes>& new_blobs);

}  // namespace zemt
