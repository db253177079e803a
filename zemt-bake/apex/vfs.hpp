#pragma once
// The file system of one Apex bake: the map's own paks, the two shared paks
// of the same folder (common.rpak, then common_mp.rpak, each opened at the
// first lookup that misses everywhere before it), the streaming files, and
// the map's wrapped files ('wrap' assets), which carry its rBSP header, lump
// and entity files. Every operation may be called from many threads at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/starpak.hpp"

namespace zemt::bake::apex {

inline constexpr std::uint32_t kWrapType = asset_type_code("wrap");

// The two shared paks, each cell filled at most once: with the pak, or with
// none when it cannot be opened.
class CommonPaks {
public:
    CommonPaks() = default;
    CommonPaks(const CommonPaks&) = delete;
    CommonPaks& operator=(const CommonPaks&) = delete;

    // The pak of cell `which` (0 common.rpak, 1 common_mp.rpak), opened on
    // the first call; other callers wait for that opening.
    const Rpak* get(int which, const StarpakSet& folder, std::uint64_t memory_limit) const;
    // Whether cell `which` has been filled (with a pak or with none).
    bool filled(int which) const { return filled_[which].load(std::memory_order_acquire); }

private:
    mutable std::once_flag once_[2];
    mutable std::optional<Rpak> pak_[2];
    mutable std::atomic<bool> filled_[2]{false, false};
};

struct ApexVfs {
    std::filesystem::path paks_folder;
    std::string map_name;
    std::vector<Rpak> rpaks;  // the map's paks; an asset's pak index is its place here
    StarpakSet starpaks;
    CommonPaks common;
    // What this bake may hold in memory (the worker budget's bytes): sizes a
    // file declares are checked against it before anything is allocated.
    std::uint64_t memory_limit = 0;

    ApexVfs(std::filesystem::path folder, std::string map, std::vector<Rpak> paks, std::uint64_t limit)
        : paks_folder(folder), map_name(std::move(map)), rpaks(std::move(paks)), starpaks(std::move(folder)),
          memory_limit(limit) {}
};

struct FoundAsset {
    const Rpak* pak = nullptr;
    const RpakAsset* asset = nullptr;
};

// The asset of that GUID: the map's paks in order, then common.rpak, then
// common_mp.rpak; in each a binary search of the (sorted) asset list, then a
// scan from the start. Adds the table entries the searches compared to
// `looked` (for measurements).
std::optional<FoundAsset> find_asset(const ApexVfs& vfs, std::uint64_t guid, std::uint64_t* looked = nullptr);

// Opens one shared pak (0 common.rpak, 1 common_mp.rpak) of the set's
// folder (its name resolved as the set resolves streaming files); a failure
// is logged as a warning and answers none.
std::optional<Rpak> load_common_rpak(const StarpakSet& folder, int which, std::uint64_t memory_limit);

// `length` streamed bytes of an asset of `pak`: the low 12 bits of `offset`
// pick one of the pak's streaming files, the bits above are the position.
platform::Result<std::vector<std::byte>> read_streamed(ApexVfs& vfs, const Rpak& pak, std::int64_t offset,
                                                       std::uint64_t length);

struct WrapAsset {
    std::string name;
    PagePointer data;
    std::int64_t starpak_offset = -1;
    std::int64_t optional_starpak_offset = -1;
    std::uint64_t pak_index = 0;
    std::uint32_t stored_size = 0;
    std::uint32_t size = 0;
    std::uint16_t flags = 0;  // 0x1 compressed, 0x4 with 0x1: a 2-byte prefix, 0x10 streamed
    bool operator==(const WrapAsset&) const = default;
};

// The wrapped files of the map's paks, in pak order, then asset table order.
platform::Result<std::vector<WrapAsset>> list_wrap_assets(const ApexVfs& vfs);
// How many bytes reading the wrapped file allocates (its unpacked size).
std::uint64_t wrap_asset_unpacked_size(const WrapAsset& w);
// The wrapped file's content.
platform::Result<std::vector<std::byte>> read_wrap_asset(ApexVfs& vfs, const WrapAsset& w);

}  // namespace zemt::bake::apex
