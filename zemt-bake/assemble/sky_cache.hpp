#pragma once
// The sky cube cache: what the skies stage makes of a sky cube is kept in a
// folder of the user's cache, one file per cube, so that a later bake of the
// same sky (another map that uses it, the counterpart sky most maps share,
// the same map again) reads it instead of prefiltering and encoding the cube
// again. An entry is found by a key over everything that decides its
// contents (the cube's floats and size, the sample count, and the code of
// the running program with its libraries, so that no other build's entry is
// ever used); it is checked whole on every read and an entry that does not
// check out is made afresh and written over. Entries are published (a
// temporary file renamed into place), so two bakes at once never read a part
// of one. A folder that cannot be written costs only the time, with one
// warning per process. The cache is off unless a folder is set: the worker
// process sets the user's (user_sky_cache_folder).

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.hpp"
#include "platform/user_dirs.hpp"
#include "zemt-bake/assemble/sky_cache_entry.hpp"
#include "zemt-bake/ir/ir_sky.hpp"

namespace zemt::bake {

// The folder later calls of sky_products use; none turns the cache off.
void set_sky_cache_folder(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> sky_cache_folder();

// The folder of a user's bakes: "skies" in the user's cache folder; none
// when there is no cache folder or when ZEMT_SKY_CACHE is "off" or "0".
std::optional<std::filesystem::path> user_sky_cache_folder(const platform::EnvLookup& env);

// What the cache keeps at most: past it, the entries used longest ago go.
inline constexpr std::uint64_t kSkyCacheCapBytes = std::uint64_t{512} << 20;

// The products of a cube made afresh.
platform::Result<SkyProducts> make_sky_products(const CubeFaces& cube, std::uint32_t samples);

// The products of a cube: from the cache when a folder is set and it holds a
// whole entry for the cube's key, else made afresh (and then stored when a
// folder is set). Either way the same values, byte for byte.
platform::Result<SkyProducts> sky_products(const CubeFaces& cube, std::uint32_t samples);

// Reads the code identity the keys carry now, once per process (it is read
// on the first key otherwise): the shared objects loaded at that moment are
// part of it, so a caller that is about to load more (a GPU driver) while a
// bake runs pins it first and keeps the keys of every bake alike.
void pin_sky_code_identity();

// The key of a cube's entry; none when the program's own code cannot be read.
std::optional<SkyCacheKey> sky_cache_key(const CubeFaces& cube, std::uint32_t samples);
// The file of a key's entry in a folder.
std::filesystem::path sky_cache_entry_path(const std::filesystem::path& folder, const SkyCacheKey& key);

// Removes the entries used longest ago (and temporary files left for an hour
// or more) until the entries take at most cap bytes.
void trim_sky_cache(const std::filesystem::path& folder, std::uint64_t cap);

}  // namespace zemt::bake
