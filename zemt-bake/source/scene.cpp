#include "zemt-bake/source/scene.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/source/vmt_load.hpp"

namespace zemt::bake::source {

using platform::Result;

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// ---- Texture data ----

std::string source_texdata_name(const Vbsp& map, std::size_t record) {
    if (record >= map.texdata.size()) return {};
    const std::int32_t slot = map.texdata[record].name_index;
    if (slot < 0 || static_cast<std::size_t>(slot) >= map.texdata_string_table.size()) return {};
    const std::int32_t offset = map.texdata_string_table[static_cast<std::size_t>(slot)];
    const std::size_t size = map.texdata_string_data.size();
    if (offset < 0 || static_cast<std::size_t>(offset) > size) return {};
    const auto* begin = reinterpret_cast<const char*>(map.texdata_string_data.data()) + offset;
    const std::size_t left = size - static_cast<std::size_t>(offset);
    // Records may all name one long run of bytes, each at another offset:
    // every distinct name is kept (material and shader lists, their caches),
    // so a name longer than any path the game can open is left unresolved,
    // and is looked for no further than that.
    const std::size_t look = std::min(left, kTexdataNameMax + 1);
    const void* nul = look ? std::memchr(begin, 0, look) : nullptr;
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : look;
    if (n > kTexdataNameMax) return {};
    const std::string_view name(begin, n);
    if (name.empty() || !platform::is_valid_utf8(name)) return {};
    return lower_ascii(name);
}

SourceTexdataTable build_source_texdata(const Vbsp& map, const SourceVfs& vfs, SourceMaterials& materials,
                                        SourceTextures& textures, BakeStats& report, StageProgress& progress) {
    SourceTexdataTable t;
    const std::size_t n = map.texdata.size();
    for (auto* column : {&t.ladder, &t.blend, &t.water}) column->reserve(n);
    t.material.reserve(n);
    t.surface_bits.reserve(n);
    t.shader.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        progress.report("textures", static_cast<float>(i) / static_cast<float>(n));
        const std::string name = source_texdata_name(map, i);
        const SourceMaterialInfo* info = convert_vmt_material(materials, vfs, name, textures, report);
        if (info) {
            t.material.push_back(info->material);
            t.surface_bits.push_back(info->collider_flags);
            t.ladder.push_back(info->ladder ? 1 : 0);
            t.blend.push_back(info->blend ? 1 : 0);
            t.water.push_back(info->water == 1 ? 1 : 0);
        } else {
            t.material.push_back(std::nullopt);
            t.surface_bits.push_back(0);
            t.ladder.push_back(name.find("ladder") != std::string::npos ? 1 : 0);
            t.blend.push_back(0);
            t.water.push_back(0);
        }
        t.shader.push_back(register_source_shader(materials, vfs, name, t.material.back()));
    }
    return t;
}

// ---- World bounds ----

void shrink_world_bounds(IrModel& world) {
    constexpr float kBig = std::numeric_limits<float>::max();
    std::array<float, 3> lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    for (const IrFace& face : world.faces)
        for (const IrVertex& v : face.vertices)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], v.position[a]);
                hi[a] = std::max(hi[a], v.position[a]);
            }
    if (!(lo[0] <= hi[0])) return;
    for (int a = 0; a < 3; ++a) {
        world.bounds[a] = std::max(world.bounds[a], lo[a]);
        world.bounds[3 + a] = std::min(world.bounds[3 + a], hi[a]);
    }
}

// ---- Game choice ----

SourceGameRow source_game_row(const std::optional<GameKey>& game, const SourceVfs& vfs) {
    if (game) {
        switch (*game) {
            case GameKey::Q3: return {"q3", MapKind::Q3, 1.0f};
            case GameKey::Urt: return {"urt", MapKind::Urt, 1.0f};
            case GameKey::Css: return {"css", MapKind::Css, 1.0f};
            case GameKey::Csgo: return {"csgo", MapKind::Csgo, 2.5f};
            case GameKey::Tf2: return {"tf2", MapKind::Tf2, 1.0f};
            case GameKey::Hl2: return {"hl2", MapKind::Hl2, 1.0f};
        }
    }
    const std::vector<std::string> folders = source_game_folder_names(vfs);
    const auto has = [&](std::string_view name) { return std::find(folders.begin(), folders.end(), name) != folders.end(); };
    if (has("csgo")) return {"csgo", MapKind::Csgo, 2.5f};
    if (has("cstrike")) return {"css", MapKind::Css, 1.0f};
    if (has("tf")) return {"tf2", MapKind::Tf2, 1.0f};
    if (has("hl2")) return {"hl2", MapKind::Hl2, 1.0f};
    return {"source", MapKind::Source, 1.0f};
}

// ---- The scene ----

Result<SourceSceneWork> build_source_scene_world(const SourceVfs& vfs, const Options& options, BakeStats& report,
                                                 StageProgress& progress) {
    // 1: the map.
    progress.report("bsp", 0.0f);
    const std::string path = fmt::format("maps/{}.bsp", options.map);
    std::optional<Bytes> file = source_vfs_read(vfs, path);
    if (!file) return platform::failf("{} is not in the search path", path);
    Result<Vbsp> read = read_vbsp(*file);
    if (!read) return std::unexpected(std::move(read).error().context(path));
    file.reset();
    SourceSceneWork w;
    w.map = std::move(*read);
    const Vbsp& map = w.map;
    progress.report("bsp", 1.0f);

    // 2: the pakfile on a copy of the search path.
    w.files = &vfs;
    if (map.pakfile.size() >= 23) {
        auto copy = std::make_unique<SourceVfs>(vfs);
        if (auto mounted = mount_pakfile(*copy, map.pakfile)) {
            w.with_pakfile = std::move(copy);
            w.files = w.with_pakfile.get();
        } else {
            platform::log::warn(kSourceSceneLogTarget, "{}: pakfile: {}", options.map, mounted.error().to_string());
        }
    }

    // 3: counters and the lighting variant.
    const bool hdr = source_map_is_hdr(map);
    const std::vector<BspFace>& faces = source_face_list(map);
    report.source_shaders = map.texdata.size();
    report.source_faces = faces.size();
    report.source_brushes = map.brushes.size();
    report.source_lightmaps = static_cast<std::uint64_t>(
        std::count_if(faces.begin(), faces.end(), [](const BspFace& f) { return f.light_offset >= 0; }));
    report.notes.emplace_back(hdr ? "lit from the HDR lightmaps"
                                  : "lit from the LDR lightmaps, through the 8-bit page the game builds");
    w.scene.name = options.map;

    // 4: texture data.
    w.textures.vfs = w.files;
    w.textures.max_size = options.textures_max;
    w.table = build_source_texdata(map, *w.files, w.materials, w.textures, report, progress);

    // 5 and 6: entities and brush entities.
    w.prep = prepare_source_entities(map, report);
    w.pass = run_source_brush_pass(map, w.prep, report);

    // 7 and 8: geometry and colliders.
    const SkyboxRoom* room = w.prep.room ? &*w.prep.room : nullptr;
    w.geometry = build_source_geometry(map, w.pass, w.table, room, w.scene, report, progress);

    // 9 and 10: ladder volumes, the end of the geometry stage.
    if (!w.scene.models.empty()) add_ladder_colliders(w.pass.ladder_boxes, w.scene.models[0], w.scene.symbols);
    w.pass.ladder_boxes.clear();
    progress.report("geometry", 1.0f);

    // 11 to 13: the sun, static, dynamic, door and physics props.
    place_source_scene_props(w, options, report, progress);
    // 14: overlays.
    bake_source_overlays(w, report);
    // 15: detail props and ropes.
    place_source_scene_details(w, options, report);
    // 16: infodecals.
    bake_source_infodecals(w, report);

    // 17: the world's bounds without the culled skybox room.
    if (room && !w.scene.models.empty()) shrink_world_bounds(w.scene.models[0]);
    return w;
}

}  // namespace zemt::bake::source
