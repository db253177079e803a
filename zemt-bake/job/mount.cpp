#include "zemt-bake/job/mount.hpp"

#include <algorithm>

#include <vector>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "zemt-bake/apex/mount.hpp"
#include "zemt-bake/games/listers.hpp"
#include "zemt-bake/source/mount.hpp"
#include "zemt-bake/source2/mount.hpp"
#include "zemt-bake/halo2/discovery.hpp"
#include "zemt-bake/ir/map_names.hpp"
#include "zemt-bake/swbf2/mount.hpp"
#include "platform/utf8.hpp"
#include "zemt-proto/protocol.hpp"
#include "zemt/symbols/sidecar.hpp"

namespace zemt::bake {

namespace fs = std::filesystem;

std::string_view source_flag(const proto::Source& source) { return proto::source_cli_option(source); }
std::string_view source_importer(const proto::Source& source) { return proto::source_importer_id(source); }

namespace {

bool region_allowed(const proto::Source& source) {
    return std::holds_alternative<proto::source::Source2>(source) ||
           std::holds_alternative<proto::source::Valorant>(source);
}

platform::Result<Mount> mount_pk3(const proto::source::Pk3& pk3) {
    std::vector<fs::path> paths(pk3.paths.begin(), pk3.paths.end());
    ZEMT_TRY(Pk3Vfs vfs, pk3_vfs_mount(paths));
    return Mount(mount::Pk3{std::move(vfs)});
}

// The request's paths in order, then a map option naming a .bsp file: what
// is mounted later wins, and the map is then looked up by the file's stem.
platform::Result<Mount> mount_source1(const proto::source::Source1& request, Options& options) {
    source::SourceVfs vfs;
    for (const std::string& path : request.paths)
        if (auto st = source::mount_source1_path(vfs.mounts, path); !st)
            return std::unexpected(std::move(st).error().context("--source " + path));
    const std::string& map = options.map;
    if (map.size() >= 4 && map.ends_with(".bsp") && games::is_file(map)) {
        ZEMT_TRY_VOID(with_map_option_context(source::mount_source1_path(vfs.mounts, map), map));
        options.map = file_stem_text(map);
    }
    return Mount(mount::Source1{std::move(vfs)});
}

// The Steam games first, then the request's paths, then the map's own
// package: what is mounted later wins.
platform::Result<Mount> mount_source2(const proto::source::Source2& request, Options& options) {
    constexpr std::string_view kTarget = "zemt_bake::job";
    source2::Source2Vfs vfs;
    std::vector<fs::path> roots;
    if (request.steam) {
        std::optional<fs::path> install;
        if (!options.map.empty()) install = source2::find_source2_install(vfs, options.map);
        if (install) {
            platform::log::info(kTarget, "mounted {}", install->string());
            roots.push_back(std::move(*install));
        } else {
            source2::SteamSource2Mounts steam = source2::mount_steam_source2_games(vfs);
            for (fs::path& folder : steam.found) {
                platform::log::info(kTarget, "mounted {}", folder.string());
                roots.push_back(std::move(folder));
            }
            for (const std::string& note : steam.notes) platform::log::warn(kTarget, "--steam: {}", note);
        }
    }
    for (const std::string& path : request.paths) {
        if (auto st = source2::mount_source2_path(vfs, path); !st)
            return std::unexpected(std::move(st).error().context("--source2 " + path));
        roots.emplace_back(path);
    }
    const std::string& map = options.map;
    if (map.size() >= 4 && map.ends_with(".vpk") && games::is_file(map)) {
        ZEMT_TRY_VOID(with_map_option_context(source2::mount_source2_path(vfs, map), map));
        options.map = file_stem_text(map);
    } else if (!map.empty() && source2::is_plain_map_name(map)) {
        const std::string package = fmt::format("maps/{}.vpk", map);
        const std::string world = fmt::format("maps/{}/world.vwrld_c", map);
        for (const fs::path& root : roots) {
            const fs::path candidate = root / package;
            if (!games::is_file(candidate) || source2::source2_vfs_exists(vfs, world)) continue;
            if (auto st = source2::mount_source2_path(vfs, candidate); !st)
                return std::unexpected(std::move(st).error().context(candidate.string()));
        }
    }
    return Mount(mount::Source2{std::move(vfs)});
}

platform::Result<Mount> mount_cod4(const proto::source::Cod4& cod4) {
    ZEMT_TRY(cod4::Cod4Vfs vfs, iw::mount_iw_install(cod4.path, "--cod4", "Call of Duty 4", cod4::mount_cod4_install,
                                                     cod4::list_cod4_maps));
    return Mount(mount::Cod4{std::move(vfs)});
}

platform::Result<Mount> mount_bo1(const proto::source::Bo1& bo1) {
    ZEMT_TRY(bo1::Bo1Install install, iw::mount_iw_install(bo1.path, "--bo1", "Call of Duty Black Ops",
                                                           bo1::mount_bo1_install, bo1::list_bo1_maps));
    return Mount(mount::Bo1{std::move(install)});
}

platform::Result<Mount> mount_mw2(const proto::source::Mw2& mw2) {
    ZEMT_TRY(mw2::Mw2Install install, iw::mount_iw_install(mw2.path, "--mw2", "Call of Duty Modern Warfare 2",
                                                           mw2::mount_mw2_install, mw2::list_mw2_maps));
    return Mount(mount::Mw2{std::move(install)});
}

platform::Result<Mount> mount_bo3(const proto::source::Bo3& bo3) {
    ZEMT_TRY(std::string install, iw::resolve_iw_install(bo3.path, "--bo3", "Call of Duty Black Ops III"));
    auto found = iw::resolve_bo3_install(install);
    if (!found) return std::unexpected(std::move(found).error().context("--bo3 " + install));
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info("zemt_bake::job", "{} maps under {}", iw::list_bo3_maps(*found).size(),
                            found->zone.string());
    return Mount(mount::Bo3{std::move(*found)});
}

platform::Result<Mount> mount_halo2(const proto::source::Halo2& halo2) {
    ZEMT_TRY(fs::path maps, halo2::resolve_halo2_maps(halo2.path));
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info("zemt_bake::job", "{} maps under {}", halo2::list_halo2_maps(maps).size(), maps.string());
    return Mount(mount::Halo2{std::move(maps)});
}

// Exactly one path "steam" searches the Steam libraries; anything else is
// resolved as paths.
platform::Result<Mount> mount_reflex(const proto::source::Reflex& request) {
    std::optional<reflex::ReflexInstall> install;
    if (request.paths.size() == 1 && request.paths.front() == "steam") {
        install = reflex::find_reflex_in_steam();
        if (!install)
            return platform::fail(
                "--reflex steam: no Reflex Arena install (steamapps/common/reflexfps) in the local Steam libraries");
    } else {
        ZEMT_TRY(reflex::ReflexInstall found, reflex::resolve_reflex_install(request.paths));
        install = std::move(found);
    }
    if (platform::log::enabled(platform::log::Level::Info)) {
        std::vector<std::string> roots;
        for (const fs::path& r : install->roots) roots.push_back(r.string());
        platform::log::info("zemt_bake::job", "{} maps under {}{}", map_names(install->maps).size(),
                            fmt::join(roots, ", "),
                            install->paks.layers.empty() ? " (no base/ paks: materials and props unavailable)" : "");
    }
    return Mount(mount::Reflex{std::move(*install)});
}

platform::Result<Mount> mount_swbf2(const proto::source::Swbf2& request) {
    ZEMT_TRY(swbf2::Swbf2Install install, swbf2::mount_swbf2_install(request.path));
    if (platform::log::enabled(platform::log::Level::Info))
        platform::log::info("zemt_bake::job", "{} maps under {}", install.maps.size(), install.folder.string());
    return Mount(mount::Swbf2{std::move(install)});
}

platform::Result<Mount> mount_apex(const proto::source::Apex& apex, Options& options, const TextureCaps& caps) {
    auto paks = apex::resolve_apex_paks(apex.path);
    if (!paks) return std::unexpected(std::move(paks).error().context("--apex " + apex.path));
    ZEMT_TRY(std::vector<std::string> maps, apex::list_apex_maps(*paks));
    platform::log::info("zemt_bake::job", "{} maps under {}", maps.size(), paks->string());
    auto named = [&](std::string_view kind) {
        return std::find(caps.set_caps.begin(), caps.set_caps.end(), kind) != caps.set_caps.end();
    };
    if (!named("textures")) options.textures_max = 2048;
    if (!named("normal")) options.normal_max = 1024;
    if (!named("orm")) options.orm_max = 1024;
    if (!named("emissive")) options.emissive_max = 1024;
    if (!caps.ground_cover_set) options.ground_cover = false;
    return Mount(mount::Apex{std::move(*paks)});
}

}  // namespace

platform::Result<Mount> mount_source(const proto::Source& source, Options& options, const TextureCaps& caps) {
    if (options.region && !region_allowed(source))
        return platform::fail(
            "--region only works with --valorant and --source2; this frontend would silently bake the whole map");
    if (const auto* pk3 = std::get_if<proto::source::Pk3>(&source)) return mount_pk3(*pk3);
    if (const auto* s1 = std::get_if<proto::source::Source1>(&source)) return mount_source1(*s1, options);
    if (const auto* s2 = std::get_if<proto::source::Source2>(&source)) return mount_source2(*s2, options);
    if (const auto* cod4 = std::get_if<proto::source::Cod4>(&source)) return mount_cod4(*cod4);
    if (const auto* bo1 = std::get_if<proto::source::Bo1>(&source)) return mount_bo1(*bo1);
    if (const auto* mw2 = std::get_if<proto::source::Mw2>(&source)) return mount_mw2(*mw2);
    if (const auto* bo3 = std::get_if<proto::source::Bo3>(&source)) return mount_bo3(*bo3);
    if (const auto* halo2 = std::get_if<proto::source::Halo2>(&source)) return mount_halo2(*halo2);
    if (const auto* reflex = std::get_if<proto::source::Reflex>(&source)) return mount_reflex(*reflex);
    if (const auto* swbf2 = std::get_if<proto::source::Swbf2>(&source)) return mount_swbf2(*swbf2);
    if (const auto* apex = std::get_if<proto::source::Apex>(&source)) return mount_apex(*apex, options, caps);
    // Valorant and Overwatch 2 have no importer in this system; every other
    // kind is refused the same way until its importer joins the build.
    return platform::fail(no_importer_error(source_importer(source), source_flag(source)));
}

platform::Error no_importer_error(std::string_view importer, std::string_view flag) {
    return platform::Error::format("this build has no {} importer, so it cannot read {}", importer, flag);
}

platform::Result<std::uint64_t> open_level_header(const fs::path& path) {
    auto id = symbols::read_level_identity(path);
    if (id) return id;
    // The header's own faults name the path alone as their context; an open
    // or a short read names the operation, and becomes "read {path}" over
    // the system's error.
    const auto chain = id.error().chain();
    if (!chain.empty() && chain.front() == path.string()) return id;
    platform::Error e(id.error().message());
    e.context("read " + path.string());
    return std::unexpected(std::move(e));
}

platform::Result<LevelFile> open_file(const fs::path& path) { return LevelFile::open(path); }

std::string file_stem_text(const fs::path& path) {
    std::string_view text(path.native());
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    const std::size_t slash = text.rfind('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return platform::utf8_lossy(name);
}

platform::Error with_map_option_context(platform::Error error, std::string_view map) {
    error.context(fmt::format("--map {}", map));
    return error;
}

}  // namespace zemt::bake
