#pragma once
// The baseoa folder of the OpenArena packages Debian installs, mounted as a
// Quake III file set, with the maps the real-data tests bake (all of them,
// or a fixed few under the sanitizers) and a texture fit that stores the
// texels as they are, for tests that look at scenes rather than at encoded
// textures.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/assemble/textures_encode.hpp"
#include "zemt-bake/job/drivers.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"

namespace zemt::bake::testing {

inline std::filesystem::path baseoa_folder() { return openarena_folder() / "baseoa"; }

// The folder mounted as the shell would mount it (its archives in path
// order, then the folder itself); none when it holds no archives.
inline std::optional<Pk3Vfs> mount_baseoa() {
    if (openarena_archives(baseoa_folder()).empty()) return std::nullopt;
    const std::filesystem::path paths[] = {baseoa_folder()};
    auto vfs = pk3_vfs_mount(paths);
    if (!vfs) return std::nullopt;
    return std::move(*vfs);
}

// The maps a sanitizer build bakes: small ones of different kinds.
inline const std::vector<std::string>& sanitized_baseoa_maps() {
    static const std::vector<std::string> maps = {"oa_dm1", "oa_ctf4ish"};
    return maps;
}

// The maps of that subset that a sanitizer build also bakes on one thread, to
// compare with the bake on all threads: the one-thread run goes through the
// same passes, so one map of the subset gives the sanitizers the pool's
// one-thread paths. Every other build repeats every map on one thread.
inline bool sanitized_one_thread_map(const std::string& map) {
    return !platform::testutil::kSanitizedBuild || map == sanitized_baseoa_maps().front();
}

// Every map of the file set, or the sanitizer subset.
inline std::vector<std::string> baseoa_test_maps(const Pk3Vfs& vfs) {
    std::vector<std::string> maps = list_q3_maps(vfs);
    if (!platform::testutil::kSanitizedBuild) return maps;
    std::vector<std::string> kept;
    for (const auto& m : sanitized_baseoa_maps())
        if (std::find(maps.begin(), maps.end(), m) != maps.end()) kept.push_back(m);
    return kept;
}

// Each texture stored as its RGBA8 texels, for its use, without mips.
inline TextureFit plain_texture_fit() {
    return [](IrTexture texture, TextureUse use, bool alpha, bool alpha_mask, bool, const Options&)
               -> platform::Result<EncodedTexture> {
        EncodedTexture e;
        e.image.width = texture.pixels.width;
        e.image.height = texture.pixels.height;
        e.image.encoding = ImageEncoding::Rgba8;
        e.image.mips = 1;
        e.image.layers = 1;
        e.image.bytes.resize(texture.pixels.pixels.size());
        std::memcpy(e.image.bytes.data(), texture.pixels.pixels.data(), texture.pixels.pixels.size());
        e.use = use;
        e.alpha = alpha;
        e.alpha_mask = alpha_mask;
        return e;
    };
}

}  // namespace zemt::bake::testing

#define ZEMT_REQUIRE_BASEOA(vfs)                                                                   \
    const auto vfs##_mounted = ::zemt::bake::testing::mount_baseoa();                              \
    if (!vfs##_mounted)                                                                            \
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << ::zemt::bake::testing::baseoa_folder().string() \
                     << " (install openarena-088-data)");                                          \
    const ::zemt::bake::Pk3Vfs& vfs = *vfs##_mounted
