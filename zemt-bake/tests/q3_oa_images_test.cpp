// Every image file of the OpenArena archives Debian installs decodes, and
// the baseoa folder holds nine complete sky boxes. Skipped with a message
// when the packages are absent.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>

#include "platform/pool.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/q3/images.hpp"
#include "zemt-bake/q3/sky.hpp"
#include "zemt-bake/tests/openarena_maps.hpp"

namespace q3 = zemt::bake::q3;
namespace zb = zemt::bake;
namespace fs = std::filesystem;

namespace {

struct ImageEntry {
    zb::Pk3ArchivePtr archive;
    std::string key;
};

}  // namespace

TEST(Q3OpenArenaImages, EveryImageDecodes) {
    const auto archives = zb::testing::openarena_archives();
    if (archives.empty())
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << zb::testing::openarena_folder().string()
                     << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)");
    std::vector<ImageEntry> images;
    for (const auto& path : archives) {
        auto a = zb::open_zip(path);
        ASSERT_TRUE(a) << a.error().to_string();
        for (const auto& [key, e] : (*a)->entries)
            if (key.ends_with(".tga") || key.ends_with(".jpg") || key.ends_with(".jpeg") || key.ends_with(".png"))
                images.push_back({*a, key});
    }
    ASSERT_FALSE(images.empty());
    std::atomic<std::uint64_t> texels{0};
    auto decoded = platform::pool::try_map<int>(images.size(), [&](std::size_t i) -> platform::Result<int> {
        const auto& e = images[i];
        ZEMT_TRY(zb::Bytes bytes, zb::pk3_read_entry(*e.archive, e.key));
        auto im = zemt::bake::decode_named_image(e.key, bytes);
        if (!im) return std::unexpected(std::move(im.error()).context(e.archive->label));
        if (im->width == 0 || im->height == 0 || im->pixels.size() != std::size_t{im->width} * im->height * 4)
            return platform::failf("{}: {}: {}x{} with {} bytes", e.archive->label, e.key, im->width, im->height,
                                   im->pixels.size());
        texels += std::uint64_t{im->width} * im->height;
        return 0;
    });
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    std::printf("OpenArena images: %zu files, %llu texels decoded\n", images.size(),
                static_cast<unsigned long long>(texels.load()));
}

TEST(Q3OpenArenaImages, SkyBoxesOfBaseoa) {
    const fs::path baseoa = zb::testing::openarena_folder() / "baseoa";
    if (zb::testing::openarena_archives(baseoa).empty())
        ZEMT_NEEDS_INSTALL("no OpenArena archives under " << baseoa.string());
    const fs::path paths[] = {baseoa};
    auto vfs = zb::pk3_vfs_mount(paths);
    ASSERT_TRUE(vfs) << vfs.error().to_string();
    // The six-face bases of the whole mount, wherever they lie.
    std::map<std::string, int> faces;
    for (const auto& key : zb::pk3_vfs_list(*vfs, [](std::string_view) { return true; })) {
        const auto dot = key.rfind('.');
        const std::string stem = key.substr(0, dot);
        for (const char* s : {"_ft", "_bk", "_up", "_dn", "_rt", "_lf"})
            if (stem.ends_with(s)) ++faces[stem.substr(0, stem.size() - 3)];
    }
    std::size_t outside = 0, inside = 0;
    for (const auto& [base, n] : faces)
        if (n >= 6) ++(base.starts_with("env/") ? inside : outside);
    const auto boxes = q3::list_sky_boxes(*vfs);
    for (const auto& b : boxes) {
        std::printf("  %s %.4f\n", b.name.c_str(), b.luminance);
        EXPECT_TRUE(b.name.starts_with("env/")) << b.name;
        EXPECT_GE(b.luminance, 0.0f);
        EXPECT_LE(b.luminance, 1.0f);
    }
    std::printf("baseoa: %zu sky boxes under env/, %zu six-face bases elsewhere (never candidates)\n", boxes.size(),
                outside);
    // The archives hold complete sky boxes outside env/ only; none of them is a candidate.
    EXPECT_GT(outside, 0u);
    EXPECT_EQ(boxes.size(), inside);
    // The base game's texture archive holds the nine sky boxes under env/.
    if (fs::exists(baseoa / "pak4-textures.pk3")) {
        EXPECT_EQ(boxes.size(), 9u);
    }
    EXPECT_TRUE(std::is_sorted(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));
}
