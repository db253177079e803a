#pragma once
// One job of a bake request: one map of one mounted source. The runner bakes
// the map and writes what belongs to it in a fixed order (the level file
// through a temporary file moved into place, the job's metadata, the symbols
// file, the stills, the report, the minimap image, the section rows and the
// timings), turning every stage's progress into events on the way. The
// events of a job come in this order: stage and progress while the map
// bakes, then cameras, symbols, shots, report, plan, sections, timings and
// wrote, each only when its step applies.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-bake/ir/job_progress.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/job/job_stills.hpp"
#include "zemt-bake/job/mount.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/level/level.hpp"

namespace zemt::bake {

// What a job writes and stamps.
struct BakeTarget {
    std::filesystem::path level_path;  // the symbols file goes beside it
    // A folder that also gets a copy of the minimap image; none: no image.
    std::optional<std::filesystem::path> minimap_dir;
    // Cameras that replace the baked ones.
    std::optional<std::vector<BakedCamera>> cameras;
    proto::MetaPatch meta;  // metadata values the job sets on the level
    bool symbols = false;   // write the symbols file
    // A cameras file whose cameras replace the baked ones (before the job's
    // own cameras apply); the worker never names one.
    std::optional<std::filesystem::path> cameras_file;
};

// A baked level and the statistics of its bake.
struct BakedLevel {
    Level level;
    BakeStats stats;
};

// What the caller keeps of a job: the statistics with the still rows, the
// timings as the timings event carried them, the level's identity and the
// size of its file.
struct BakedMap {
    BakeStats stats;
    proto::Timings timings;
    std::uint64_t identity = 0;
    std::uint64_t bytes = 0;
};

// Takes each event of the job, in order.
using EventSink = std::function<void(proto::Event)>;

// The bake of one map with the job's options, reporting to the progress.
using BakeFn = std::function<platform::Result<BakedLevel>(const Options& options, StageProgress& progress)>;

// Where a job reads time and memory; tests bring their own.
struct JobSeams {
    JobClock clock = JobClock::system();
    // The process's peak memory in bytes, none when unknown.
    std::function<std::optional<std::uint64_t>()> peak_bytes;
    // The process id in the temporary file's name.
    std::uint32_t pid = 0;

    static JobSeams system();
};

// Runs one job with the bake given: the whole sequence above. A failure of
// the bake ends the job before anything is written; a failure of a later
// step ends it leaving what was written (the caller decides what to do with
// it). Without a renderer, render_stills is used.
platform::Result<BakedMap> run_bake_job_with(const BakeFn& bake, const Options& options, const BakeTarget& target,
                                             const EventSink& sink, const StillsRenderer& renderer,
                                             const JobSeams& seams);

// Runs one job on a mounted source: run_bake_job_with over bake_mount, with
// the system's clock, memory reading and process id.
platform::Result<BakedMap> run_bake_job(const Mount& mount, const Options& options, const BakeTarget& target,
                                        const EventSink& sink, const StillsRenderer& renderer);

// Bakes options.map of the mount with the driver of the mount's kind,
// passing its answer through.
platform::Result<BakedLevel> bake_mount(const Mount& mount, const Options& options, StageProgress& progress);

// The map names a mounted source offers, in its lister's order. Never fails.
std::vector<std::string> list_mount_maps(const Mount& mount);

// Writes the level to "<name>.<pid>.tmp" beside the path (making missing
// folders), flushes it and renames it over the path. A failed folder, write
// or flush removes the temporary file; a failed rename ("move {path} into
// place" over the system's error) leaves it where it is.
platform::Status write_level_through_temp(const std::filesystem::path& path, const Level& level, std::uint32_t pid);
platform::Status write_level_through_temp(const std::filesystem::path& path, const Level& level);

// Each value the overrides carry replaces the level's own (the tag list
// whole).
void apply_meta_overrides(const proto::MetaPatch& meta, Level& level);

// One row per section of the level file, in table order.
platform::Result<std::vector<proto::SectionRow>> level_section_rows(const std::filesystem::path& path);

// Refuses cameras the level reader would refuse: a name over 256 bytes, a
// value that is not finite (the reader's own messages).
platform::Status check_job_cameras(std::span<const BakedCamera> cameras);

// The phases longest first, keeping the order of first occurrence among
// equal times.
void sort_phases(std::vector<proto::Phase>& phases);

}  // namespace zemt::bake
