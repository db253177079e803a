#include "zemt-bake/job/job.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string_view>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/memory.hpp"
#include "platform/publish.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/apex/mount.hpp"
#include "zemt-bake/assemble/assemble_mend.hpp"
#include "zemt-bake/iw/install.hpp"
#include "zemt-bake/halo2/discovery.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/job/report.hpp"
#include "zemt-bake/source/map_list.hpp"
#include "zemt-bake/source2/mount.hpp"
#include "zemt-bake/stills/cameras_file.hpp"
#include "zemt-bake/stills/shots_external.hpp"
#include "zemt-bake/ir/map_names.hpp"
#include "zemt-bake/swbf2/mount.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/codecs/cameras.hpp"
#include "zemt/level_write.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;

namespace {

// The size of a written file, 0 when its metadata cannot be read.
std::uint64_t file_size_or_zero(const fs::path& path) {
    auto meta = platform::stat(path);
    return meta ? meta->size : 0;
}

platform::Error below(platform::Error e, std::string line) {
    e.context(std::move(line));
    return e;
}

// A map name that would make the minimap file's name leave its folder or
// end early.
bool names_a_file(std::string_view map) {
    return map.find('/') == std::string_view::npos && map.find('\0') == std::string_view::npos;
}

platform::Status write_minimap_image(const fs::path& folder, const std::string& map, const Minimap& minimap,
                                     const EventSink& sink) {
    const std::string folder_line = "--minimap-out " + folder.string();
    if (!names_a_file(map))
        return platform::fail(below(
            platform::Error::format("the map name {} holds a \"/\" or a NUL, so it cannot name the minimap file",
                                    platform::debug_quoted(map)),
            folder_line));
    if (auto st = platform::create_dirs(folder); !st) return platform::fail(below(std::move(st).error(), folder_line));
    const std::string file_text = fmt::format("{}/{}.minimap.png", folder.string(), map);
    const fs::path file(file_text);
    const auto& bytes = minimap.image.bytes;
    platform::PublishOptions publish;
    publish.rename_context = file_text;
    auto st = platform::publish_file(
        file,
        [&](const fs::path& temp) -> platform::Status {
            auto write = [&]() -> platform::Status {
                ZEMT_TRY(platform::File f, platform::File::open(temp, platform::Access::Truncate));
                return f.write_all_at(0, bytes);
            };
            auto w = write();
            // The system's error under the file's own name.
            if (!w) return platform::fail(below(platform::Error(w.error().message()), file_text));
            return w;
        },
        publish);
    if (!st) return st;
    const Rect& b = minimap.bounds;
    if (sink)
        sink(proto::event::Plan{file_text,
                                {f32_to_i32_saturating(b.lo_x), f32_to_i32_saturating(b.lo_z),
                                 f32_to_i32_saturating(b.hi_x), f32_to_i32_saturating(b.hi_z)}});
    return {};
}

}  // namespace

JobSeams JobSeams::system() {
    JobSeams s;
    s.clock = JobClock::system();
    s.peak_bytes = [] { return platform::peak_memory_bytes(); };
    s.pid = platform::process_id();
    return s;
}

platform::Result<BakedLevel> bake_mount(const Mount& mount, const Options& options, StageProgress& progress) {
    // Black Ops III installs are found and listed, never baked.
    if (std::holds_alternative<mount::Bo3>(mount)) return platform::fail(iw::bo3_bake_refusal(options.map));
    if (const auto* bo1 = std::get_if<mount::Bo1>(&mount)) return bake_bo1(bo1->install, options, progress);
    if (const auto* mw2 = std::get_if<mount::Mw2>(&mount)) return bake_mw2(mw2->install, options, progress);
    if (const auto* s1 = std::get_if<mount::Source1>(&mount)) return bake_source(s1->vfs, options, progress);
    if (const auto* s2 = std::get_if<mount::Source2>(&mount)) return bake_source2(s2->vfs, options, progress);
    if (const auto* cod4 = std::get_if<mount::Cod4>(&mount)) return bake_cod4(cod4->vfs, options, progress);
    if (const auto* reflex = std::get_if<mount::Reflex>(&mount)) return bake_reflex(reflex->install, options, progress);
    if (const auto* swbf2 = std::get_if<mount::Swbf2>(&mount)) return bake_swbf2(swbf2->install, options, progress);
    if (const auto* apex = std::get_if<mount::Apex>(&mount)) return bake_apex(apex->paks, options, progress);
    if (const auto* halo2 = std::get_if<mount::Halo2>(&mount)) return bake_halo2(halo2->maps, options, progress);
    return bake_q3(std::get<mount::Pk3>(mount).vfs, options, progress);
}

platform::Result<BakedMap> run_bake_job(const Mount& mount, const Options& options, const BakeTarget& target,
                                        const EventSink& sink, const StillsRenderer& renderer) {
    const BakeFn bake = [&mount](const Options& o, StageProgress& progress) { return bake_mount(mount, o, progress); };
    return run_bake_job_with(bake, options, target, sink, renderer, JobSeams::system());
}

std::vector<std::string> list_mount_maps(const Mount& mount) {
    if (const auto* s1 = std::get_if<mount::Source1>(&mount)) return source::list_source_maps(s1->vfs);
    if (const auto* cod4 = std::get_if<mount::Cod4>(&mount)) return cod4::list_cod4_maps(cod4->vfs);
    if (const auto* bo3 = std::get_if<mount::Bo3>(&mount)) return iw::list_bo3_maps(bo3->install);
    if (const auto* mw2 = std::get_if<mount::Mw2>(&mount)) return mw2::list_mw2_maps(mw2->install);
    if (const auto* bo1 = std::get_if<mount::Bo1>(&mount)) return bo1::list_bo1_maps(bo1->install);
    if (const auto* s2 = std::get_if<mount::Source2>(&mount)) return source2::list_source2_maps(s2->vfs);
    if (const auto* halo2 = std::get_if<mount::Halo2>(&mount)) return halo2::list_halo2_maps(halo2->maps);
    if (const auto* reflex = std::get_if<mount::Reflex>(&mount)) return map_names(reflex->install.maps);
    if (const auto* swbf2 = std::get_if<mount::Swbf2>(&mount)) return swbf2::list_swbf2_maps(swbf2->install);
    if (const auto* apex = std::get_if<mount::Apex>(&mount)) {
        auto maps = apex::list_apex_maps(apex->paks);
        return maps ? std::move(*maps) : std::vector<std::string>{};
    }
    return list_q3_maps(std::get<mount::Pk3>(mount).vfs);
}

platform::Status write_level_through_temp(const fs::path& path, const Level& level) {
    return write_level_through_temp(path, level, platform::process_id());
}

platform::Status write_level_through_temp(const fs::path& path, const Level& level, std::uint32_t pid) {
    const std::string name = platform::utf8_lossy(path.filename().native());
    const fs::path temp = path.parent_path() / fmt::format("{}.{}.tmp", name, pid);
    const fs::path parent = path.parent_path();
    if (!parent.empty()) ZEMT_TRY_VOID(platform::create_dirs(parent));

    const std::string create_line = "create " + temp.string();
    platform::PublishOptions publish;
    publish.temp = temp;
    publish.keep_after_failed_rename = true;
    publish.rename_context = "move " + path.string() + " into place";
    return platform::publish_file(
        path,
        [&](const fs::path& t) -> platform::Status {
            auto st = write_verified_level_file(t, level);
            if (st) return st;
            // The writer names a file it cannot create itself; every other
            // failure gets the temporary file's name above it.
            const auto chain = st.error().chain();
            if (!chain.empty() && chain.front() == create_line) return st;
            return platform::fail(below(std::move(st).error(), create_line));
        },
        publish);
}

void apply_meta_overrides(const proto::MetaPatch& meta, Level& level) {
    if (meta.name) level.name() = *meta.name;
    if (meta.title) level.meta().title = *meta.title;
    if (meta.author) level.meta().author = *meta.author;
    if (meta.description) level.meta().description = *meta.description;
    if (meta.version) level.meta().version = *meta.version;
    if (meta.tags) {
        level.meta().tags.clear();
        for (const auto& [key, value] : *meta.tags) level.meta().tags.push_back(KeyValue{key, value});
    }
}

platform::Result<std::vector<proto::SectionRow>> level_section_rows(const fs::path& path) {
    ZEMT_TRY(LevelFile file, open_file(path));
    std::vector<proto::SectionRow> rows;
    rows.reserve(file.entries().size());
    for (const SectionEntry& e : file.entries()) rows.push_back(proto::section_row(e));
    return rows;
}

platform::Status check_job_cameras(std::span<const BakedCamera> cameras) {
    // The reader's own test of the stored cameras, on the cameras as they
    // would be stored.
    auto decoded = codecs::decode_cameras_section(codecs::encode_cameras_section(cameras));
    if (!decoded) return std::unexpected(std::move(decoded).error());
    return {};
}

void sort_phases(std::vector<proto::Phase>& phases) {
    std::stable_sort(phases.begin(), phases.end(),
                     [](const proto::Phase& a, const proto::Phase& b) { return a.wall > b.wall; });
}

platform::Result<BakedMap> run_bake_job_with(const BakeFn& bake, const Options& options, const BakeTarget& target,
                                             const EventSink& sink, const StillsRenderer& renderer,
                                             const JobSeams& seams) {
    auto send = [&](proto::Event e) {
        if (sink) sink(std::move(e));
    };
    const fs::path& level_path = target.level_path;

    // 1-3: the bake, its stages turned into events and phases.
    JobProgress progress(seams.clock, sink);
    ZEMT_TRY(BakedLevel baked, bake(options, progress));
    progress.end_stage();
    Level& level = baked.level;
    BakeStats& stats = baked.stats;

    // 4: the cameras of a cameras file, then those the job brings, replace
    // the baked ones.
    if (target.cameras_file) {
        const std::string line = "--cameras " + target.cameras_file->string();
        auto read = read_cameras_file(*target.cameras_file);
        if (!read) return platform::fail(below(std::move(read).error(), line));
        // A camera the level reader would refuse (a name too long) is not stored.
        if (auto st = check_job_cameras(*read); !st) return platform::fail(below(std::move(st).error(), line));
        level.cameras = std::move(*read);
    }
    if (target.cameras) {
        ZEMT_TRY_VOID(check_job_cameras(*target.cameras));
        level.cameras = *target.cameras;
    }
    if (target.cameras_file || target.cameras) {
        proto::event::Cameras ev;
        ev.count = level.cameras.size();
        for (const BakedCamera& c : level.cameras) {
            if (c.purpose == CameraPurpose::Thumbnail) {
                ev.thumbnail = c.name;
                break;
            }
        }
        send(std::move(ev));
    }

    // 5-7: metadata, the level file, the symbols file. A renderer that draws
    // the level model starts on the stills thread now, beside the write; the
    // stills are stored once both are done, into the level as written.
    apply_meta_overrides(target.meta, level);
    const bool stills_wanted = !options.shots.presets.empty();
    // The fraction of the stills drawn so far, set from the stills thread.
    std::atomic<float> stills_done{0.0f};
    const StillsRenderer::Progress stills_progress = [&stills_done](float f) {
        stills_done.store(f, std::memory_order_relaxed);
    };
    auto render = [&]() -> platform::Result<std::vector<Shot>> {
        return renderer ? renderer(level_path, level, options.shots, options.player_eye, stills_progress)
                        : render_stills(level_path, level, options.shots, options.player_eye);
    };
    std::future<platform::Result<std::vector<Shot>>> beside;
    if (stills_wanted && renderer && renderer.from_model) beside = std::async(std::launch::async, render);
    // Every way out of the write and symbols steps waits for the stills thread
    // first: it reads the level.
    auto written = [&]() -> platform::Status {
        if (auto st = write_level_through_temp(level_path, level, seams.pid); !st)
            return platform::fail(below(std::move(st).error(), "--out " + level_path.string()));
        if (target.symbols) {
            auto sidecar = symbols::write_symbols_file(level_path, stats.symbols);
            if (!sidecar)
                return platform::fail(below(std::move(sidecar).error(), "symbols beside " + level_path.string()));
            send(proto::event::Symbols{sidecar->string(), stats.symbols.sources.size(),
                                       stats.symbols.tri_runs.size(), file_size_or_zero(*sidecar)});
        }
        return {};
    }();
    if (!written) {
        if (beside.valid()) beside.wait();
        return platform::fail(std::move(written).error());
    }
    progress.close("write");

    // 9: stills, when the options name a size preset.
    if (stills_wanted) {
        // Stills still being drawn beside the write are shown as the stage
        // "shots" with the renderer's fractions until they are done.
        bool shown = false;
        if (beside.valid())
            while (beside.wait_for(std::chrono::milliseconds(shown ? 50 : 0)) != std::future_status::ready) {
                progress.report("shots", stills_done.load(std::memory_order_relaxed));
                shown = true;
            }
        auto stills = beside.valid() ? beside.get() : render();
        if (stills) mend_stills(*stills, stats);
        if (!stills) {
            stats.notes.push_back("no shots: " + stills.error().to_string());
        } else if (!stills->empty()) {
            ZEMT_TRY(StillsPose pose, store_shots_section(level_path, *stills));
            proto::event::Shots ev;
            ev.pos = pose.pos;
            ev.yaw = pose.yaw;
            ev.pitch = pose.pitch;
            ev.fov_x = pose.fov_x;
            ev.camera = pose.camera;
            stats.shots.clear();
            for (const Shot& s : *stills) {
                stats.shots.push_back(ShotStat{s.preset, s.image.width, s.image.height, s.image.bytes.size()});
                ev.shots.push_back(proto::shot_row(s.preset, s.image.width, s.image.height, s.image.bytes.size()));
            }
            send(std::move(ev));
        }
        // The stage shown closes as the same phase.
        if (shown) progress.end_stage();
        else progress.close("shots");
    }

    // 10-12: the report, the minimap image, the section rows.
    send(proto::event::Report{bake_report(stats)});
    if (target.minimap_dir && level.minimap)
        ZEMT_TRY_VOID(write_minimap_image(*target.minimap_dir, options.map, *level.minimap, sink));
    if (auto rows = level_section_rows(level_path)) send(proto::event::Sections{std::move(*rows)});

    // 13-16: timings, then what was written.
    proto::Timings timings;
    timings.phases = progress.finish();
    sort_phases(timings.phases);
    timings.total = progress.seconds_since_start();
    if (seams.peak_bytes) timings.peak_bytes = seams.peak_bytes();
    send(timings);
    const std::uint64_t bytes = file_size_or_zero(level_path);
    ZEMT_TRY(std::uint64_t identity, open_level_header(level_path));
    send(proto::event::Wrote{level_path.string(), bytes, progress.seconds_since_start(), identity});

    return BakedMap{std::move(stats), std::move(timings), identity, bytes};
}

}  // namespace zemt::bake
