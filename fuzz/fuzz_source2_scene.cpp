// The whole Source 2 scene builder over the files of a map made of arbitrary
// bytes: the input is a bundle of named files (fuzz/source2_map_bundle.hpp)
// written into a loose folder of this process's own and mounted, then the
// map built with the fast preset's options: the world and its nodes, the
// entity lumps, the lightmap, probe volumes, reflection probes and lights,
// the models, materials and textures of the world geometry, world physics
// and collision, the light grid, spawns and sites, sun, sky, post and fog,
// and the texture stage (each texture kept as its size, without encoding).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/quiet_logs.hpp"
#include "fuzz/scratch_file.hpp"
#include "fuzz/source2_map_bundle.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/scene.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    namespace s2 = zemt::bake::source2;
    namespace zb = zemt::bake;
    // Quiet, and KV3 documents capped as the KV3 fuzz programs cap them.
    zemt::fuzz::quiet_logs();
    static const bool capped = [] {
        s2::set_kv3_process_max_bytes(32u << 20);
        return true;
    }();
    (void)capped;
    // The folder and the folders of every bundle name are made once, in this
    // program's scratch folder (removed when it exits; the test command's
    // temporary folder holds it, should the program crash); each input then
    // writes the files it holds (the last record of a name) and removes
    // those of the names it does not hold, so the mount finds this input's
    // files alone. A folder holding no file adds no name.
    static const fs::path root = [] {
        const fs::path made = zemt::fuzz::scratch_subfolder("source2_scene");
        std::error_code ec;
        if (made.empty()) return fs::path();
        for (std::string_view name : zemt::fuzz::kSource2BundleNames)
            fs::create_directories((made / fs::path(name)).parent_path(), ec);
        return made;
    }();
    if (root.empty()) return 0;
    static const std::vector<fs::path> paths = [] {
        std::vector<fs::path> out;
        for (std::string_view name : zemt::fuzz::kSource2BundleNames) out.push_back(root / fs::path(name));
        return out;
    }();
    std::array<std::span<const std::uint8_t>, zemt::fuzz::kSource2BundleNames.size()> files{};
    std::array<bool, zemt::fuzz::kSource2BundleNames.size()> held{};
    for (const auto& [name, bytes] : zemt::fuzz::unpack_source2_bundle(std::span(data, size))) {
        const std::size_t i = *zemt::fuzz::source2_bundle_index(name);
        files[i] = bytes;
        held[i] = true;
    }
    // The names whose file the last inputs may have left.
    static std::array<bool, zemt::fuzz::kSource2BundleNames.size()> on_disk{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!held[i]) {
            std::error_code ec;
            if (on_disk[i]) fs::remove(paths[i], ec);
            on_disk[i] = static_cast<bool>(ec);
            continue;
        }
        on_disk[i] = true;
        auto file = platform::File::open(paths[i], platform::Access::Truncate);
        if (!file || !file->write_all_at(0, std::as_bytes(files[i]))) return 0;
    }
    const s2::Source2Vfs vfs{{s2::source2_dir_mount(root)}};
    zb::Options options = zb::options_default();
    zb::apply_preset(options, zb::BakePreset::Fast);
    options.map = std::string(zemt::fuzz::kSource2BundleMap);
    zb::BakeStats report{options.map};
    zb::NoProgress progress;
    (void)s2::build_source2_scene(vfs, options, report, progress, zb::testing::sizes_only_fit());
    return 0;
}
