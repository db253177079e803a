#pragma once
// The worker's services over the bake library: sources mounted with
// mount_source, maps listed with list_mount_maps, jobs run with
// run_bake_job, the store commands of the store-check tool, metadata edits
// with save_edited_level. What this build does not carry yet answers
// "<op> is not in this build yet"; stills fail
// the way a machine without a GPU adapter does, so a bake that asks for
// them notes "no shots: no GPU adapter" and still writes its level.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/worker/services.hpp"
#include "zemt/level/level.hpp"

namespace zemt::app::worker {

class RealServices final : public Services {
public:
    Budget budget() override;
    std::vector<std::string> engines() override;
    platform::Result<MountPtr> mount(const proto::Source& source, bake::Options& options,
                                     const bake::TextureCaps& caps) override;
    std::vector<std::string> list_maps(MountedGame& mount) override;
    platform::Status bake_job(MountedGame& mount, const bake::Options& options, const JobRecord& record,
                              const EventSink& events, const StillsCallback& stills) override;
    platform::Result<RenderedStills> render_stills(const StillsAsk& ask) override;
    platform::Status verify_stores(const std::vector<std::filesystem::path>& stores, const PrintLine& print) override;
    platform::Result<std::string> gc_store(const std::filesystem::path& store,
                                           const std::vector<std::filesystem::path>& level_folders,
                                           bool dry_run) override;
    platform::Result<std::string> compact_store(const std::filesystem::path& store) override;
    platform::Result<bake::BundleReport> bundle(const std::vector<std::filesystem::path>& levels,
                                                const proto::BundleOptions& options) override;
    platform::Result<proto::Edited> edit_level(const proto::request::Edit& edit) override;
};

// The process's GPU for stills, opened on first use; the outcome is kept,
// so every later call answers the same. This build has no renderer: it
// answers "no GPU adapter".
platform::Status stills_gpu();

// The pose stills of a just-baked level are taken from: the shots options'
// pose when they give one, else the level's first Thumbnail camera, else its
// first Overview camera (with its index, and a field of view of 100 unless
// its own is above 0); none when the level has neither.
std::optional<bake::Pose> stills_pose(const Level& level, const bake::ShotOptions& shots);

}  // namespace zemt::app::worker
