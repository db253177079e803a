#pragma once
// Sharing images between levels: the images that at least `min_maps` of the
// given levels name move once into numbered shared parts "shared.NNN.vusk"
// listed by "shared.json", and every level is written again so that its
// images name blobs and its own "zemt.assets" holds only the images it keeps
// inside. The run reads and plans everything first and writes nothing when an
// image cannot be found; then the parts and the manifest, then the levels one
// by one, then the report file; the stores the manifest no longer lists are
// let go last, so a run that stops half way leaves every level loading.
//
// Also the level-side operations that the share step and the bundle writers
// share: opening a level with its stores at hand (each store once per run),
// the output and temporary paths, and carrying symbols over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/share/parts.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/vusk/read.hpp"

namespace zemt::bake {

struct ShareOptions {
    // The single shared store "shared.vusk"; its folder holds "shared.json" and the parts.
    std::filesystem::path shared_store;
    // Folders whose `.vusk` stores serve as shared sources.
    std::vector<std::filesystem::path> store_dirs;
    // Names (file stems) of the levels that keep all their images inside.
    std::vector<std::string> fat;
    // Where the levels are written; none: each in place.
    std::optional<std::filesystem::path> out_dir;
    // A file the report is also written to (TOML).
    std::optional<std::filesystem::path> report;
    std::uint64_t min_maps = 2;
    // Raw-size budget of one part file.
    std::uint64_t part_bytes = 268'435'456;
    bool repack = false;
    bool prune = false;
    bool dry_run = false;
    // Raw bytes after which a batch of blobs being written is closed.
    std::uint64_t batch_bytes = kShareBatchBytes;
};

struct SharedRow {
    std::string path;
    std::string id;
    std::uint64_t blobs = 0;
    std::uint64_t bytes = 0;
    std::uint64_t raw = 0;
    std::uint64_t carried = 0;
    bool rewritten = false;

    bool operator==(const SharedRow&) const = default;
};

struct LevelShareRow {
    std::string source;
    std::string out;
    std::string name;
    std::string source_identity;
    std::string identity;
    bool renamed = false;
    bool fat = false;
    std::uint64_t images = 0;
    std::uint64_t raw = 0;
    std::uint64_t embedded = 0;
    std::uint64_t embedded_raw = 0;
    std::uint64_t shared = 0;
    std::uint64_t shared_runs = 0;
    bool rewritten = false;

    bool operator==(const LevelShareRow&) const = default;
};

struct ShareReport {
    SharedRow shared;
    std::vector<LevelShareRow> levels;

    bool operator==(const ShareReport&) const = default;
};

// The report as the TOML file holds it: a table "shared", then one
// "[[levels]]" per level, the keys in field order.
std::string format_share_report_toml(const ShareReport& report);

platform::Result<ShareReport> share_images(const std::vector<std::filesystem::path>& levels,
                                           const ShareOptions& options);

// ---- Levels and stores for sharing ----

// canonical path text -> the store opened there, or null when it did not open.
using StoreCache = std::unordered_map<std::string, vusk::StorePtr>;
// Canonical path texts of stores a level does not open as its own.
using StoreSkipSet = std::unordered_set<std::string>;

// The level opened with its fallback: the shared sources, then its stores at
// hand (each opened once per run through the cache; one that fails is
// logged once, "{}: {:#}", and left out).
platform::Result<LevelFile> open_level_for_share(const std::filesystem::path& path,
                                                 const BlobSourceList& shared_sources, StoreCache& cache,
                                                 const StoreSkipSet& skip);

// The stores of the `.vusk` files of the folders; the first that does not
// open fails the call, under the context of its path.
platform::Result<std::vector<vusk::StorePtr>> open_store_dirs(const std::vector<std::filesystem::path>& dirs);

// The folder joined with the level's file name; the level path without one.
std::filesystem::path level_output_path(const std::filesystem::path& level,
                                        const std::optional<std::filesystem::path>& out_dir);
// "<file name>.<pid>.share.tmp" beside the output path.
std::filesystem::path share_temp_path(const std::filesystem::path& out);
// The canonical form of the path, or the path as given when it has none.
std::filesystem::path canonical_or_given(const std::filesystem::path& path);
// Copies the level's symbols file beside the output; a failure is a warning.
void carry_symbols(const std::filesystem::path& level, const std::filesystem::path& out);

namespace detail {
// Called with the level's index before each level is written (tests stop a
// run there); null for none.
void set_share_level_hook(std::function<void(std::size_t)> hook);
}  // namespace detail

}  // namespace zemt::bake
