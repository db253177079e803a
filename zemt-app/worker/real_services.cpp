#include "zemt-app/worker/real_services.hpp"

#include <future>
#include <mutex>

#include "platform/user_dirs.hpp"
#include "zemt-app/worker/stores.hpp"
#include "zemt-bake/assemble/sky_cache.hpp"
#include "zemt-bake/probe/probe.hpp"
#include "zemt-bake/stills/shots.hpp"
#include "zemt-bake/games/table.hpp"
#include "zemt-bake/ir/budget.hpp"
#include "zemt-bake/job/edit.hpp"
#include "zemt-bake/job/job.hpp"
#include "zemt-bake/job/mount.hpp"

namespace zemt::app::worker {

namespace fs = std::filesystem;

namespace {

// A mounted source as the dispatcher holds it.
class BakeMount final : public MountedGame {
public:
    explicit BakeMount(bake::Mount mount) : mount(std::move(mount)) {}
    bake::Mount mount;
};

const bake::Mount& mount_of(MountedGame& game) {
    // The dispatcher only hands back what mount() made.
    return dynamic_cast<BakeMount&>(game).mount;
}

}  // namespace

Budget RealServices::budget() {
    const bake::WorkerBudget& b = bake::worker_budget();
    return Budget{b.threads, b.memory};
}

std::vector<std::string> RealServices::engines() {
    const auto ids = bake::games::importer_ids();
    return {ids.begin(), ids.end()};
}

platform::Result<MountPtr> RealServices::mount(const proto::Source& source, bake::Options& options,
                                               const bake::TextureCaps& caps) {
    ZEMT_TRY(bake::Mount m, bake::mount_source(source, options, caps));
    return MountPtr(std::make_unique<BakeMount>(std::move(m)));
}

std::vector<std::string> RealServices::list_maps(MountedGame& mount) { return bake::list_mount_maps(mount_of(mount)); }

platform::Status RealServices::bake_job(MountedGame& mount, const bake::Options& options, const JobRecord& record,
                                        const EventSink& events, const StillsCallback& stills) {
    // The worker's bakes keep their sky cubes in the user's cache folder.
    static std::once_flag sky_cache_once;
    std::call_once(sky_cache_once,
                   [] { bake::set_sky_cache_folder(bake::user_sky_cache_folder(platform::process_env())); });
    bake::BakeTarget target;
    target.level_path = fs::path(record.out);
    target.cameras = record.cameras;
    target.meta = record.meta;
    target.symbols = record.symbols;

    // The stills are drawn from the level model, beside the level's write.
    const bake::StillsRenderer renderer(
        [&stills](const fs::path& level_path, const Level& level, const bake::ShotOptions& shots, float player_eye,
                  const bake::StillsRenderer::Progress& progress) -> platform::Result<std::vector<Shot>> {
            if (!stills) return platform::fail("no stills renderer");
            StillsAsk ask;
            ask.level = level_path;
            ask.model = &level;
            ask.level_name = level.name();
            ask.pose = bake::default_shot_camera(level, shots, player_eye);
            ask.shots = shots;
            ask.progress = progress;
            ZEMT_TRY(RenderedStills rendered, stills(ask));
            return std::move(rendered.stills);
        },
        true);
    // The GPU opens (its driver loaded and set up) while the map bakes; the
    // sky cache's keys are pinned first, before the driver's libraries load.
    std::future<void> warming;
    if (warm_up_ && stills && !options.shots.presets.empty())
        warming = std::async(std::launch::async, [this, &options] {
            bake::pin_sky_code_identity();
            warm_up_(options.shots);
        });
    ZEMT_TRY(bake::BakedMap baked, bake::run_bake_job(mount_of(mount), options, target, events, renderer));
    (void)baked;
    return {};
}

platform::Result<RenderedStills> RealServices::render_stills(const StillsAsk& ask) {
    if (!renderer_) return platform::fail("no stills renderer");
    return renderer_(ask);
}

platform::Status RealServices::verify_stores(const std::vector<fs::path>& stores, const PrintLine& print) {
    return verify_store_files(stores, print);
}

platform::Result<std::string> RealServices::gc_store(const fs::path& store, const std::vector<fs::path>& maps,
                                                    bool dry_run) {
    ZEMT_TRY(GcStats stats, gc_cache(store, maps, kGcWindowSeconds, 0, dry_run,
                                     platform::now_unix_ns() / 1'000'000'000));
    return format_gc_report(store, stats, dry_run);
}

platform::Result<std::string> RealServices::compact_store(const fs::path& store) {
    ZEMT_TRY(vusk::CompactReport report, compact_cache_at(store));
    return format_compact_report(store, report);
}

platform::Result<bake::BundleReport> RealServices::bundle(const std::vector<fs::path>& levels,
                                                         const proto::BundleOptions& options) {
    return bake::make_bundle(levels, options);
}

platform::Result<proto::Edited> RealServices::edit_level(const proto::request::Edit& edit) {
    return bake::games::save_edited_level(fs::path(edit.path), fs::path(edit.out), edit.meta, edit.origin);
}

platform::Result<bool> RealServices::probe(const fs::path& level, bool problems, const PrintText& out) {
    bake::ProbeOptions options = bake::default_probe_settings();
    options.problems = problems;
    return bake::run_probe(level, options, out);
}

}  // namespace zemt::app::worker
