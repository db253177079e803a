#pragma once
// The worker's services over the bake library: sources mounted with
// mount_source, maps listed with list_mount_maps, jobs run with
// run_bake_job, the store commands of the store-check tool, metadata edits
// with save_edited_level, bundles with make_bundle. Stills come from the
// renderer the program hands in (its built-in GPU renderer); without one
// they fail with "no stills renderer", so a bake that asks for them notes
// "no shots: ..." and still writes its level.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt-app/worker/services.hpp"
#include "zemt/level/level.hpp"

namespace zemt::app::worker {

class RealServices final : public Services {
public:
    // `warm_up` readies what the renderer draws with (the windowless GPU);
    // a bake that makes stills runs it on a thread of its own while the map
    // bakes.
    explicit RealServices(StillsCallback renderer = {}, std::function<void(const bake::ShotOptions&)> warm_up = {})
        : renderer_(std::move(renderer)), warm_up_(std::move(warm_up)) {}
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
    platform::Result<bool> probe(const std::filesystem::path& level, bool problems, const PrintText& out) override;

private:
    StillsCallback renderer_;
    std::function<void(const bake::ShotOptions&)> warm_up_;
};

}  // namespace zemt::app::worker
