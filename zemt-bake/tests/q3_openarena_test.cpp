// The readers against the real OpenArena archives Debian installs
// (openarena-081-maps, openarena-085-data, openarena-088-data,
// openarena-oacmp1). Skipped with a message when they are absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "platform/testing.hpp"
#include "platform/testing_skip.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/patch.hpp"
#include "zemt-bake/q3/shader.hpp"

namespace zb = zemt::bake;
namespace q3 = zemt::bake::q3;
namespace fs = std::filesystem;

namespace {

const fs::path kOpenArena = "/usr/share/games/openarena";
const fs::path kBaseoa = kOpenArena / "baseoa";
const fs::path kCampaign = kOpenArena / "oacmp-mod";

std::vector<fs::path> openarena_archives() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(kOpenArena, ec), end; !ec && it != end; it.increment(ec)) {
        auto ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".pk3" && it->is_regular_file()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

#define REQUIRE_OPENARENA()                                                                                  \
    auto archives = openarena_archives();                                                                    \
    if (archives.empty())                                                                                    \
    ZEMT_NEEDS_INSTALL("no OpenArena archives under " << kOpenArena.string()                                   \
                 << " (install openarena-081-maps, openarena-085-data, openarena-088-data, openarena-oacmp1)")

struct Entry {
    zb::Pk3ArchivePtr archive;
    std::string key;
};

}  // namespace

TEST(Q3OpenArena, EveryMapReadsAndEveryShaderParses) {
    REQUIRE_OPENARENA();
    std::vector<Entry> maps, scripts;
    for (const auto& path : archives) {
        auto a = zb::open_zip(path);
        ASSERT_TRUE(a) << a.error().to_string();
        for (const auto& [key, e] : (*a)->entries) {
            if (key.ends_with(".bsp")) maps.push_back({*a, key});
            if (key.starts_with("scripts/") && key.ends_with(".shader")) scripts.push_back({*a, key});
        }
    }
    ASSERT_FALSE(maps.empty());
    ASSERT_FALSE(scripts.empty());

    struct MapCounts {
        std::size_t faces = 0, patches = 0, patch_vertices = 0, brushes = 0, boxes = 0;
    };
    auto counts = platform::pool::try_map<MapCounts>(maps.size(), [&](std::size_t i) -> platform::Result<MapCounts> {
        const auto& m = maps[i];
        ZEMT_TRY(zb::Bytes bytes, zb::pk3_read_entry(*m.archive, m.key));
        auto map = q3::read_ibsp(bytes);
        if (!map) return std::unexpected(std::move(map.error()).context(m.archive->label + ": " + m.key));
        MapCounts c;
        c.faces = map->faces.size();
        c.brushes = map->brushes.size();
        for (const auto& f : map->faces) {
            if (f.kind != 2) continue;
            std::span<const q3::BspVertex> control(map->vertices.data() + f.first_vertex,
                                                   static_cast<std::size_t>(f.num_vertices));
            auto blocks = q3::tessellate_patch(control, f.patch_size[0], f.patch_size[1], 6);
            ++c.patches;
            for (const auto& b : blocks) c.patch_vertices += b.vertices.size();
        }
        for (std::size_t b = 0; b < map->brushes.size(); ++b)
            if (q3::brush_box(*map, static_cast<std::int64_t>(b))) ++c.boxes;
        EXPECT_FALSE(map->entities.empty()) << m.key;
        return c;
    });
    ASSERT_TRUE(counts) << counts.error().to_string();
    MapCounts total;
    for (const auto& c : *counts) {
        total.faces += c.faces;
        total.patches += c.patches;
        total.patch_vertices += c.patch_vertices;
        total.brushes += c.brushes;
        total.boxes += c.boxes;
    }
    EXPECT_GT(total.faces, 0u);
    EXPECT_GT(total.patch_vertices, 0u);
    EXPECT_GT(total.boxes, 0u);

    std::size_t shaders = 0, stages = 0;
    for (const auto& s : scripts) {
        auto bytes = zb::pk3_read_entry(*s.archive, s.key);
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        auto parsed = q3::parse_shader_script(zb::utf8_lossy(*bytes));
        for (const auto& sh : parsed) {
            EXPECT_FALSE(sh.name.empty()) << s.key;
            stages += sh.stages.size();
        }
        shaders += parsed.size();
    }
    EXPECT_GT(shaders, 0u);
    std::printf("OpenArena: %zu archives, %zu maps, %zu faces (%zu patches, %zu tessellated vertices), %zu brushes "
                "(%zu boxes), %zu shader scripts, %zu shaders, %zu stages\n",
                archives.size(), maps.size(), total.faces, total.patches, total.patch_vertices, total.brushes,
                total.boxes, scripts.size(), shaders, stages);
}

TEST(Q3OpenArena, LayeredDataFoldersFindNamesInAnyCaseAndTheLaterLayerWins) {
    REQUIRE_OPENARENA();
    if (!fs::is_directory(kBaseoa) || !fs::is_directory(kCampaign))
        ZEMT_NEEDS_INSTALL("need both " << kBaseoa.string() << " and " << kCampaign.string()
                     << " (openarena-088-data and openarena-oacmp1)");
    // Both folders hold scripts/oacmpv1.arena: the base game in one of its
    // archives, the campaign mod in its own.
    std::vector<fs::path> base_then_mod{kBaseoa, kCampaign};
    std::vector<fs::path> mod_then_base{kCampaign, kBaseoa};
    auto forward = zb::pk3_vfs_mount(base_then_mod);
    auto backward = zb::pk3_vfs_mount(mod_then_base);
    ASSERT_TRUE(forward) << forward.error().to_string();
    ASSERT_TRUE(backward) << backward.error().to_string();

    auto campaign = zb::open_zip(kCampaign / "z_oacmpcampaign.pk3");
    auto volume = zb::open_zip(kBaseoa / "z_oacmp-volume1-v3.pk3");
    ASSERT_TRUE(campaign && volume);
    auto mod_copy = zb::pk3_read_entry(**campaign, "scripts/oacmpv1.arena");
    auto base_copy = zb::pk3_read_entry(**volume, "scripts/oacmpv1.arena");
    ASSERT_TRUE(mod_copy && base_copy);
    ASSERT_NE(*mod_copy, *base_copy);

    auto a = zb::pk3_vfs_read(*forward, "SCRIPTS\\OACMPv1.Arena");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, *mod_copy);
    auto b = zb::pk3_vfs_read(*backward, "Scripts/oacmpV1.ARENA");
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, *base_copy);

    // A loose copy in a folder layered after both wins over every archive.
    platform::testutil::TempDir extra;
    fs::create_directories(extra / "Scripts");
    ASSERT_TRUE(platform::write_file_atomic(extra / "Scripts/OACMPV1.arena", platform::testutil::as_bytes("loose")));
    std::vector<fs::path> three{kBaseoa, kCampaign, extra.path()};
    auto layered = zb::pk3_vfs_mount(three);
    ASSERT_TRUE(layered);
    auto c = zb::pk3_vfs_read(*layered, "scripts/oacmpv1.arena");
    ASSERT_TRUE(c);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->data()), c->size()), "loose");

    auto arenas = zb::pk3_vfs_list(*layered, [](std::string_view k) { return k.ends_with(".arena"); });
    EXPECT_EQ(std::count(arenas.begin(), arenas.end(), "scripts/oacmpv1.arena"), 1);
}
