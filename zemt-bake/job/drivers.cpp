#include "zemt-bake/job/drivers.hpp"

#include <algorithm>

#include "platform/file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/apex/mount.hpp"
#include "zemt-bake/apex/scene.hpp"
#include "zemt-bake/assemble/assemble.hpp"
#include "zemt-bake/bo1/scene.hpp"
#include "zemt-bake/cod4/scene.hpp"
#include "zemt-bake/iw/sky.hpp"
#include "zemt-bake/mw2/scene.hpp"
#include "zemt-bake/image/sky_sources.hpp"
#include "zemt-bake/ir/budget.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/q3/sky.hpp"
#include "zemt-bake/source/scene.hpp"
#include "zemt-bake/source/skybox.hpp"
#include "zemt-bake/source2/scene.hpp"
#include "zemt-bake/source2/sky.hpp"
#include "zemt-bake/halo2/scene.hpp"
#include "zemt-bake/reflex/scene.hpp"
#include "zemt-bake/swbf2/scene.hpp"

namespace zemt::bake {

std::uint64_t unix_seconds(std::int64_t unix_ns) {
    if (unix_ns < 0) return 0;
    return static_cast<std::uint64_t>(unix_ns / 1'000'000'000);
}

void finish_level(BakeStats& stats, const Options& options, Level& level, symbols::Symbols symbols) {
    finish_level(stats, options, level, std::move(symbols), platform::now_unix_ns());
}

void finish_level(BakeStats& stats, const Options& options, Level& level, symbols::Symbols symbols,
                  std::int64_t unix_ns) {
    std::string text = options_text(options);
    const std::uint64_t created = unix_seconds(unix_ns);

    symbols.bake.generator = std::string(kBakeGenerator);
    symbols.bake.options_hash = options_hash(text);
    symbols.bake.options = std::move(text);
    symbols.bake.created_unix = created;
    symbols.bake.kind = level.meta().kind;

    symbols::SymbolsReport report;
    // The counts are u32 in the record; no bake counts four billion faces
    // under one name, and a larger count is held at the top.
    auto narrow = [](std::uint64_t n) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    };
    for (const auto& [name, count] : stats.skipped_faces) report.skipped_faces.emplace(name, narrow(count));
    report.skipped_shaders = stats.skipped_shaders;
    for (const auto& [name, count] : stats.dropped_entities) report.dropped_entities.emplace(name, narrow(count));
    report.unresolved = stats.unresolved;
    report.unresolved_models = stats.unresolved_models;
    report.notes = stats.notes;
    symbols.report = std::move(report);

    level.meta().generator = std::string(kBakeGenerator);
    level.meta().created_unix = created;

    stats.symbols = std::move(symbols);
}

namespace {

// What every driver does after its scene builder: assembly with the
// driver's sky source, then finish_level; assembly's error comes back
// unchanged.
platform::Result<BakedLevel> assemble_and_finish(IrScene scene, SkySource& sky, const Options& options,
                                                 BakeStats stats, StageProgress& progress) {
    ZEMT_TRY(AssembledLevel assembled, assemble(std::move(scene), sky, options, stats, progress));
    finish_level(stats, options, assembled.level, std::move(assembled.symbols));
    return BakedLevel{std::move(assembled.level), std::move(stats)};
}

}  // namespace

platform::Result<BakedLevel> bake_q3(const Pk3Vfs& vfs, const Options& options, StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, q3::build_q3_scene(vfs, options, stats, progress));
    q3::Pk3SkySource sky(vfs);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_source(const source::SourceVfs& vfs, const Options& options,
                                         StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, source::build_source_scene(vfs, options, stats, progress));
    source::SourceSkySource sky(vfs);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_cod4(const cod4::Cod4Vfs& vfs, const Options& options, StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, cod4::build_cod4_scene(vfs, options, stats, progress));
    cod4::Cod4ImageSource images(vfs);
    iw::IwSkySource sky(images);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_mw2(const mw2::Mw2Install& install, const Options& options, StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, mw2::build_mw2_scene(install, options, stats, progress));
    mw2::Mw2ImageSource images(install);
    iw::IwSkySource sky(images);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_bo1(const bo1::Bo1Install& install, const Options& options, StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, bo1::build_bo1_scene(install, options, stats, progress));
    bo1::Bo1ImageSource images(install);
    iw::IwSkySource sky(images);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_source2(const source2::Source2Vfs& vfs, const Options& options,
                                          StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(IrScene scene, source2::build_source2_scene(vfs, options, stats, progress));
    source2::Source2SkySource sky(vfs, options.source_exposure);
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_apex(const std::filesystem::path& path, const Options& options,
                                       StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(std::filesystem::path paks, apex::resolve_apex_paks(path));
    const std::uint64_t limit = worker_budget().memory;
    std::vector<apex::Rpak> archives;
    const std::string names[] = {options.map + ".rpak", options.map + "_client_perm.rpak",
                                 options.map + "_client_temp.rpak"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::filesystem::path file = paks / names[i];
        std::error_code ec;
        (void)std::filesystem::status(file, ec);
        if (ec || !std::filesystem::exists(file, ec)) {
            if (i == 0) return platform::failf("{} does not exist", file.string());
            continue;
        }
        auto pak = apex::open_rpak(file, limit);
        if (!pak) return std::unexpected(std::move(pak).error().context("read " + file.string()));
        archives.push_back(std::move(*pak));
    }
    apex::ApexVfs vfs(paks, options.map, std::move(archives), limit);
    ZEMT_TRY(IrScene scene, apex::build_apex_scene(vfs, options, stats, progress));
    ApexSkySource sky;
    return assemble_and_finish(std::move(scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_reflex(const reflex::ReflexInstall& install, const Options& options,
                                         StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(reflex::ReflexScene built, reflex::build_reflex_scene(install, options, stats, progress));
    RenderedSkySource sky(std::move(built.sky));
    return assemble_and_finish(std::move(built.scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_halo2(const std::filesystem::path& maps, const Options& options,
                                        StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(halo2::Halo2Scene built, halo2::build_halo2_scene(maps, options, stats, progress));
    RenderedSkySource sky(std::move(built.sky));
    return assemble_and_finish(std::move(built.scene), sky, options, std::move(stats), progress);
}

platform::Result<BakedLevel> bake_swbf2(const swbf2::Swbf2Install& install, const Options& options,
                                        StageProgress& progress) {
    BakeStats stats(options.map);
    ZEMT_TRY(swbf2::Swbf2Scene built, swbf2::build_swbf2_scene(install, options, stats, progress));
    return assemble_and_finish(std::move(built.scene), built.sky, options, std::move(stats), progress);
}

std::vector<std::string> list_q3_maps(const Pk3Vfs& vfs) {
    const auto keys = pk3_vfs_list(vfs, [](std::string_view key) { return key.size() >= 4 && key.ends_with(".bsp"); });
    std::vector<std::string> maps;
    for (const std::string& key : keys) {
        std::string_view k(key);
        if (k.starts_with("maps/") && k.size() > 9) {
            const std::string_view name = k.substr(5, k.size() - 9);
            if (name.find('/') == std::string_view::npos) {
                maps.emplace_back(name);
                continue;
            }
        }
        platform::log::warn("zemt_bake::bake", "{} is a .bsp outside maps/; not offered as a map", key);
    }
    return maps;
}

}  // namespace zemt::bake
