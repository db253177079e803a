#pragma once
// What the worker's dispatcher asks of the bake library, behind one
// interface: mounting a game, listing its maps, baking one job, rendering
// stills, the store commands and metadata edits. The worker program uses the
// real library (real_services.hpp); tests hand in their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt/level/level.hpp"
#include "zemt-bake/bundle/bundle.hpp"
#include "zemt-bake/ir/job_options.hpp"
#include "zemt-proto/records.hpp"
#include "zemt/level/shots.hpp"

namespace zemt::app::worker {

// The worker's thread count and memory plan in bytes.
struct Budget {
    std::uint64_t threads = 1;
    std::uint64_t memory = 0;
    bool operator==(const Budget&) const = default;
};

// An opened game source, released when dropped.
class MountedGame {
public:
    virtual ~MountedGame() = default;
};
using MountPtr = std::unique_ptr<MountedGame>;

// What one bake job writes: the level (its staged path), the cameras that
// replace the importer's, the metadata values it sets and whether a symbols
// file goes beside it.
struct JobRecord {
    std::string out;
    std::optional<std::vector<BakedCamera>> cameras;
    proto::MetaPatch meta;
    bool symbols = false;
};

// Takes every event of a job, by value, from whichever thread reports it.
using EventSink = std::function<void(proto::Event)>;

// One encoded still as the bake reports it.
struct StillSummary {
    std::uint64_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ShotPreset preset = ShotPreset::Other;
};

struct RenderedStills {
    std::vector<Shot> stills;
    std::vector<StillSummary> summaries;
};

// Stills of a level from a pose; images the level does not carry are looked
// for in `store_folders` too.
struct StillsAsk {
    std::filesystem::path level;
    // The level model itself, when the stills are drawn from it rather than
    // from the file (a bake's stills, made while its file is written).
    const Level* model = nullptr;
    std::vector<std::filesystem::path> store_folders;
    std::string level_name;
    bake::Pose pose;
    bake::ShotOptions shots;
    // Told the fraction of the stills drawn (by pixels), from the drawing
    // thread; empty for none.
    std::function<void(float)> progress;
};
using StillsCallback = std::function<platform::Result<RenderedStills>(const StillsAsk&)>;

// A report line on standard output.
using PrintLine = std::function<void(std::string_view)>;
// Report text on standard output as it stands (its lines end in their own
// line feeds).
using PrintText = std::function<void(std::string_view)>;

class Services {
public:
    virtual ~Services() = default;

    // Worked out once per process.
    virtual Budget budget() = 0;
    // The ids of the importers this build carries, in the table's order.
    virtual std::vector<std::string> engines() = 0;

    // Opens a game source; the options may be changed by the mount.
    virtual platform::Result<MountPtr> mount(const proto::Source& source, bake::Options& options,
                                             const bake::TextureCaps& caps) = 0;
    virtual std::vector<std::string> list_maps(MountedGame& mount) = 0;
    // Bakes options.map into record.out, sending the job's events.
    virtual platform::Status bake_job(MountedGame& mount, const bake::Options& options, const JobRecord& record,
                                      const EventSink& events, const StillsCallback& stills) = 0;
    // Stills with the renderer built into this program.
    virtual platform::Result<RenderedStills> render_stills(const StillsAsk& ask) = 0;

    // Store commands: verify prints one line per store; gc and compact give
    // their report line.
    virtual platform::Status verify_stores(const std::vector<std::filesystem::path>& stores,
                                           const PrintLine& print) = 0;
    virtual platform::Result<std::string> gc_store(const std::filesystem::path& store,
                                                   const std::vector<std::filesystem::path>& level_folders,
                                                   bool dry_run) = 0;
    virtual platform::Result<std::string> compact_store(const std::filesystem::path& store) = 0;

    // Writes a bundle folder of the levels.
    virtual platform::Result<bake::BundleReport> bundle(const std::vector<std::filesystem::path>& levels,
                                                        const proto::BundleOptions& options) = 0;

    // Writes an edited copy of a level.
    virtual platform::Result<proto::Edited> edit_level(const proto::request::Edit& edit) = 0;

    // Probes a level with the default settings (`problems` adds the problems
    // dump): true when a team spawn falls or starts inside solid.
    virtual platform::Result<bool> probe(const std::filesystem::path& level, bool problems, const PrintText& out) = 0;
};

}  // namespace zemt::app::worker
