#include "zemt-bake/q3/scene.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/memory.hpp"
#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/assemble/assemble_colliders.hpp"
#include "zemt-bake/assemble/light_grid_encode.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/ir_lightmap.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/ir/sites.hpp"
#include "zemt-bake/q3/entities.hpp"
#include "zemt-bake/q3/fog.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/materials.hpp"
#include "zemt-bake/q3/model.hpp"
#include "zemt-bake/q3/shader_table.hpp"
#include "zemt/model.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::string_view kLogTarget = "zemt_bake::q3::scene";

std::string_view class_of(const IrEntity& e) { return entity_get(e, "classname").value_or(std::string_view{}); }

// What the entity pass collects besides the scene's own lists.
struct EntityPass {
    std::vector<IrInstance> uses;
    std::unordered_set<std::uint64_t> used;  // the models of `uses`, so a look-up does not walk them
    std::vector<ButtonEntity> buttons;
    UseNames names;
    std::uint64_t hurt_left_out = 0;  // trigger_hurt entities past kHurtVolumeLimit volumes

    void add(const IrInstance& use) {
        uses.push_back(use);
        used.insert(use.model);
    }
};

bool has_use(const EntityPass& pass, std::uint64_t model) { return pass.used.contains(model); }

void name_target(UseNames& names, const IrEntity& e, TargetKind kind, std::size_t index) {
    if (auto name = entity_get(e, "targetname"))
        names.try_emplace(std::string(*name), UseTarget{kind, static_cast<std::uint32_t>(index)});
}

// The hurt volumes of a trigger_hurt: one per brush of its model that
// encloses a volume, else one of the model box.
// True too when the volumes stop at kHurtVolumeLimit (counted in `left_out`).
bool hurt_volumes_of(const IrEntity& e, const Ibsp& map, const BspModel& model, std::vector<HurtVolume>& out,
                     std::uint64_t& left_out) {
    const std::uint32_t flags = entity_flags_u32(e, "spawnflags");
    // Absent: 5. A value that is not a number, or one outside [0, 100), kills.
    const std::optional<float> dmg = entity_get(e, "dmg") ? entity_f32(e, "dmg") : std::optional<float>(5.0f);
    HurtKind kind = Kill{};
    if (dmg && *dmg >= 0.0f && *dmg < 100.0f) kind = Damage{*dmg, (flags & 16) != 0 ? 1.0f : 0.1f};
    const std::string name = entity_label(e);
    bool any = false;
    const std::uint64_t first = model.first_brush < 0 ? 0 : static_cast<std::uint64_t>(model.first_brush);
    const std::uint64_t count = model.num_brushes < 0 ? 0 : static_cast<std::uint64_t>(model.num_brushes);
    const std::uint64_t end = first >= map.brushes.size() ? first : std::min<std::uint64_t>(first + count, map.brushes.size());
    for (std::uint64_t b = first; b < end; ++b) {
        if (out.size() >= kHurtVolumeLimit) {
            ++left_out;
            return true;
        }
        const BspBrush& brush = map.brushes[static_cast<std::size_t>(b)];
        std::vector<IrPlane> planes;
        const std::uint64_t s0 = brush.first_side < 0 ? 0 : static_cast<std::uint64_t>(brush.first_side);
        const std::uint64_t sn = brush.num_sides < 0 ? 0 : static_cast<std::uint64_t>(brush.num_sides);
        for (std::uint64_t s = s0; s < s0 + sn && s < map.brush_sides.size(); ++s) {
            const std::int32_t p = map.brush_sides[static_cast<std::size_t>(s)].plane;
            if (p < 0 || static_cast<std::size_t>(p) >= map.planes.size()) continue;
            const BspPlane& plane = map.planes[static_cast<std::size_t>(p)];
            planes.push_back(IrPlane{plane.normal, plane.dist});
        }
        if (auto v = hurt_volume_from_brush(name, kind, planes, Vec3f{0, 0, 0}, std::nullopt)) {
            out.push_back(std::move(*v));
            any = true;
        }
    }
    if (!any)
        if (auto v = hurt_volume_from_brush(name, kind, {}, Vec3f{0, 0, 0}, std::pair{model.mins, model.maxs})) {
            out.push_back(std::move(*v));
            any = true;
        }
    return any;
}

// One brush entity of the pass: its class's records and its model use.
void convert_brush_entity(const IrEntity& e, std::uint64_t model_index, const Ibsp& map, const TargetsIndex& targets,
                          const std::vector<IrEntity>& entities, const Options& options, EntityPass& pass,
                          IrScene& scene, BakeStats& stats) {
    const std::string cls(class_of(e));
    const BspModel& model = map.models[static_cast<std::size_t>(model_index)];
    const MapBox box{model.mins, model.maxs};
    const std::optional<GameTypes> types = entity_match_types(e);
    if (types) add_tally(stats.gametype_entities, game_type_names(*types));

    IrInstance use;
    use.model = model_index;
    use.links.gametypes = types;
    const auto keep = [&] { pass.add(use); };

    if (cls == "func_wall" || cls == "func_static") {
        if (has_use(pass, model_index)) return;
        keep();
    } else if (cls == "func_breakable") {
        if (has_use(pass, model_index)) return;
        Breakable b;
        b.model = static_cast<std::uint32_t>(std::min<std::uint64_t>(model_index, 0xFFFFFFFFu));
        const auto type = entity_get(e, "type");
        const bool flagged = type && !trim_unicode_space(*type).empty() && trim_unicode_space(*type) != "0";
        b.kind = flagged ? BreakableKind::Other : BreakableKind::Glass;
        b.health = entity_flags_u32(e, "health");
        const Aabb lb = level_box(box);
        b.lo = lb.lo;
        b.hi = lb.hi;
        b.gametypes = types;
        use.links.breakable = static_cast<std::uint32_t>(scene.breakables.size());
        scene.breakables.push_back(std::move(b));
        keep();
    } else if (cls == "func_door" || cls == "func_rotating_door") {
        if (has_use(pass, model_index)) return;
        auto door = q3_door(e, box);
        if (!door) {
            add_tally(stats.dropped_entities, cls + " (no hinge, left open)");
            return;
        }
        door->gametypes = entity_game_types(e);
        const std::size_t index = scene.doors.size();
        name_target(pass.names, e, TargetKind::Door, index);
        use.links.door = static_cast<std::uint32_t>(index);
        use.links.gametypes = door->gametypes;
        scene.doors.push_back(std::move(*door));
        keep();
    } else if (cls == "func_plat" || cls == "func_train" || cls == "func_bobbing" || cls == "func_rotating") {
        if (has_use(pass, model_index)) return;
        auto mover = q3_mover(e, box, targets, entities);
        if (!mover) {
            add_tally(stats.dropped_entities, cls + " (no path to walk)");
            return;
        }
        mover->gametypes = types;
        const std::size_t index = scene.movers.size();
        name_target(pass.names, e, TargetKind::Mover, index);
        use.links.mover = static_cast<std::uint32_t>(index);
        scene.movers.push_back(std::move(*mover));
        keep();
    } else if (cls == "trigger_push" || cls == "trigger_teleport") {
        auto trigger = q3_trigger(e, box, targets, entities, scene.teleport_dests, options.gravity);
        if (!trigger) {
            add_tally(stats.dropped_entities, cls + " (nothing to aim at)");
            return;
        }
        trigger->gametypes = types;
        scene.triggers.push_back(std::move(*trigger));
    } else if (cls == "trigger_hurt") {
        if ((entity_flags_u32(e, "spawnflags") & 1) != 0) {
            add_tally(stats.dropped_entities, "trigger_hurt (starts off)");
            return;
        }
        if (scene.hurt_volumes.size() >= kHurtVolumeLimit) {
            ++pass.hurt_left_out;
            return;
        }
        if (!hurt_volumes_of(e, map, model, scene.hurt_volumes, pass.hurt_left_out))
            add_tally(stats.dropped_entities, "trigger_hurt (no volume)");
    } else if (cls == "func_button") {
        if (has_use(pass, model_index)) return;
        pass.buttons.push_back(ButtonEntity{&e, box});
        keep();
    } else {
        add_tally(stats.dropped_entities, cls);
    }
}

}  // namespace

std::optional<std::uint64_t> model_reference(std::string_view value) {
    if (!value.starts_with('*')) return std::nullopt;
    value.remove_prefix(1);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

ModelOwners model_owners(const std::vector<IrEntity>& entities) {
    ModelOwners owners;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        std::optional<std::uint64_t> m;
        if (class_of(entities[i]) == "worldspawn")
            m = 0;
        else if (auto value = entity_get(entities[i], "model"))
            m = model_reference(*value);
        if (m) owners.try_emplace(*m, i);
    }
    return owners;
}

std::int64_t model_owner(const ModelOwners& owners, std::uint64_t m) {
    const auto it = owners.find(m);
    return it == owners.end() ? -1 : static_cast<std::int64_t>(it->second);
}

GameKey detect_q3_game(const Options& options, const std::vector<IrEntity>& entities) {
    if (options.game) return *options.game;
    const std::string_view name = options.map;
    for (std::string_view prefix : {"ut_", "ut4_", "ut42_", "ut43_"})
        if (name.starts_with(prefix)) return GameKey::Urt;
    for (const IrEntity& e : entities) {
        const std::string_view cls = class_of(e);
        if (cls == "info_ut_spawn" || cls.starts_with("ut_")) return GameKey::Urt;
    }
    return GameKey::Q3;
}

OverbrightChain overbright_chain(GameKey game, std::optional<std::uint32_t> overbright) {
    OverbrightChain c;
    c.game = game;
    const bool urt = game == GameKey::Urt;
    c.hardware_bits = urt ? 0 : 1;
    c.map_bits = overbright.value_or(urt ? 0 : 2);
    c.gamma = urt ? 1.2f : 1.0f;
    const std::uint32_t diff = c.map_bits > c.hardware_bits ? c.map_bits - c.hardware_bits : 0;
    c.lightmap_gain = std::ldexp(1.0f, static_cast<int>(std::min<std::uint32_t>(diff, 31)));
    c.post_exposure = std::ldexp(1.0f, static_cast<int>(c.hardware_bits));
    return c;
}

std::array<std::string, 2> overbright_notes(const OverbrightChain& c) {
    return {fmt::format("game: {}, overbright: {}", game_key_text(c.game), c.map_bits),
            fmt::format("idTech3 chain: map bits {} hardware bits {} gamma {}: 8-bit gamma lightmap and grid, "
                        "lightmap gain {}, post exposure {}",
                        c.map_bits, c.hardware_bits, c.gamma, c.lightmap_gain, c.post_exposure)};
}

MapKind game_map_kind(GameKey game) {
    switch (game) {
        case GameKey::Q3: return MapKind::Q3;
        case GameKey::Urt: return MapKind::Urt;
        case GameKey::Css: return MapKind::Css;
        case GameKey::Csgo: return MapKind::Csgo;
        case GameKey::Tf2: return MapKind::Tf2;
        case GameKey::Hl2: return MapKind::Hl2;
    }
    return MapKind::Q3;
}

Vec3 sun_direction(float azimuth, float elevation) {
    const float a = azimuth * 0.017453292f, e = elevation * 0.017453292f;
    const float x = std::cos(e) * std::cos(a), y = std::sin(e), z = -(std::cos(e) * std::sin(a));
    const float f = 1.0f / std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(f) || !(f > 0.0f)) return Vec3{0, 0, 0};
    return Vec3{x * f, y * f, z * f};
}

Vec3f q3_grid_size(const std::vector<IrEntity>& entities) {
    constexpr Vec3f kDefault{64, 64, 128};
    for (const IrEntity& e : entities) {
        if (class_of(e) != "worldspawn") continue;
        const auto g = entity_vec3(e, "gridsize");
        if (!g || !((*g)[0] > 0.0f) || !((*g)[1] > 0.0f) || !((*g)[2] > 0.0f)) return kDefault;
        return *g;
    }
    return kDefault;
}

platform::Result<IrScene> build_q3_scene(const Pk3Vfs& vfs, const Options& options, BakeStats& stats,
                                         StageProgress& progress, const TextureFit& fit) {
    progress.report("bsp", 0.0f);
    // The shader scripts do not depend on the map: with more than one pool
    // thread they are read and tokenized on a thread of their own while the
    // map is read, and parsed once the map's names are known.
    std::future<ShaderScripts> scripts_task;
    if (platform::pool::threads() > 1) {
        try {
            scripts_task = std::async(std::launch::async, [&vfs] { return read_shader_scripts(vfs); });
        } catch (const std::system_error&) {
            // No thread to spare: the scripts are read in their place below.
        }
    }
    const std::string path = fmt::format("maps/{}.bsp", options.map);
    // The map's bytes, then its lists (about as many bytes again) and its
    // entities, are held from the memory plan while the scene is made.
    // The grid's voxels come from the lump's size: their levels (ambient,
    // directional and direction rows, and the encoded copy) are held
    // against the bake's memory plan before they are made.
    struct MapStep {
        platform::MemoryReservation map_share, grid_share;
        Ibsp map;
        std::uint64_t lists_held = 0;
        std::vector<IrEntity> entities;
    };
    const auto read_map = [&]() -> platform::Result<MapStep> {
        MapStep step;
        std::optional<platform::Error> unreadable;
        platform::MemoryReservation file_share;
        auto file = pk3_vfs_read(vfs, path, &unreadable, &file_share);
        if (!file && unreadable) return std::unexpected(std::move(*unreadable));
        if (!file) return platform::failf("{} is not in the search path", path);
        ZEMT_TRY_VOID(platform::with_context(step.map_share.grow("bsp", "its lumps", file->size()), path));
        auto parsed = read_ibsp(*file);
        if (!parsed) return std::unexpected(std::move(parsed.error()).context(path));
        file.reset();
        file_share.release();
        step.map = std::move(*parsed);
        const std::uint64_t voxels = step.map.light_grid.size() / 8;
        auto grid_share = platform::with_context(
            platform::reserve_memory("light grid", fmt::format("{} voxels", voxels), platform::sat_mul(voxels, 12 * 2)),
            path);
        if (!grid_share) return std::unexpected(std::move(grid_share).error());
        step.grid_share = std::move(*grid_share);
        step.lists_held = step.map_share.bytes();
        auto entities = platform::with_context(parse_entity_lump(step.map.entities, step.map_share), path);
        if (!entities) return std::unexpected(std::move(entities).error());
        step.entities = std::move(*entities);
        return step;
    };
    auto step = read_map();
    if (!step && scripts_task.valid() && platform::is_memory_refusal(step.error())) {
        // The scripts read beside the map held shares that one thread, which
        // reads them after this step, does not hold here: whether the plan
        // refuses the map, and at which entity, hung on their timing. Their
        // shares are given back and the step taken again as one thread takes
        // it; the scripts are then read in their place below.
        { ShaderScripts dropped = scripts_task.get(); }
        step = read_map();
    }
    if (!step) return std::unexpected(std::move(step).error());
    const Ibsp& map = step->map;
    platform::MemoryReservation& map_share = step->map_share;
    const std::uint64_t lists_held = step->lists_held;
    std::vector<IrEntity>& entities_read = step->entities;
    // The light grid needs only the map and its world entity, so with more
    // than one pool thread it is encoded on a thread of its own while the
    // shaders and materials are made (the stage reports stay on this
    // thread). A grid the encoder would refuse with a message is made in its
    // place in the sequence, so the message keeps its place among the others.
    const Vec3f grid_size = q3_grid_size(entities_read);
    std::future<std::optional<LightGrid>> grid_task;
    if (platform::pool::threads() > 1)
        if (const auto p = light_grid_placement(map, grid_size);
            p && light_grid_within_reader_cap(p->dims[0], p->dims[1], p->dims[2])) {
            try {
                // The pool's thread count is this thread's: the grid's own
                // thread takes the same, or its work would go to the default
                // pool, away from the threads this build was given.
                const unsigned threads = platform::pool::threads();
                grid_task = std::async(std::launch::async, [&map, grid_size, threads] {
                    std::optional<LightGrid> grid;
                    platform::pool::with_threads(threads, [&] { grid = place_light_grid(map, grid_size); });
                    return grid;
                });
            } catch (const std::system_error&) {
                // No thread to spare: the grid is made in its place below.
            }
        }

    progress.report("bsp", 1.0f);
    progress.report("shaders", 0.0f);
    // Only the shaders the map names are read in full: every lookup below is
    // by a name of its shader or effect lumps.
    std::unordered_set<std::string> wanted;
    for (const BspShader& entry : map.shaders) wanted.insert(ascii_lower(entry.name));
    for (const BspEffect& effect : map.effects) wanted.insert(ascii_lower(effect.name));
    ShaderTable shaders;
    {
        const bool beside = scripts_task.valid();
        ShaderScripts scripts = beside ? scripts_task.get() : read_shader_scripts(vfs);
        if (beside && (scripts.refused ? platform::is_memory_refusal(*scripts.refused) : !scripts_fit_in_order(scripts))) {
            // Refused beside the map's read, which held its file then, or
            // passed where one thread, which reads them here beside all the
            // map holds, would not: read again here.
            scripts = ShaderScripts{};
            scripts = read_shader_scripts(vfs);
        }
        if (scripts.refused) return std::unexpected(std::move(*scripts.refused));
        shaders = load_shader_table(scripts, wanted);
    }
    progress.report("shaders", 1.0f);
    platform::log::info(kLogTarget, "{} shader scripts, {} shaders", shaders.scripts.size(), shaders.defined);

    stats.source_shaders = map.shaders.size();
    stats.source_faces = map.faces.size();
    stats.source_brushes = map.brushes.size();
    stats.source_lightmaps = map.lightmaps.size();

    ZEMT_TRY(ShaderMaterials materials, build_shader_materials(map, shaders, vfs, options, stats, progress, fit));

    IrScene scene;
    scene.name = options.map;
    scene.hold(std::move(step->grid_share));
    scene.fog_volumes = fog_volumes_from_lump(map, shaders, stats);
    scene.entities = std::move(entities_read);
    const std::vector<IrEntity>& entities = scene.entities;
    const TargetsIndex targets = index_targetnames(entities);
    const auto owners = model_owners(entities);

    EntityPass pass;
    pass.add(IrInstance{});  // the world
    for (const IrEntity& e : entities) {
        const auto value = entity_get(e, "model");
        if (!value || !value->starts_with('*')) continue;
        const auto n = model_reference(*value);
        if (!n || *n == 0 || *n >= map.models.size()) {
            platform::log::warn(kLogTarget, "{}: bad model reference `*{}`", class_of(e), value->substr(1));
            continue;
        }
        convert_brush_entity(e, *n, map, targets, entities, options, pass, scene, stats);
    }
    if (pass.hurt_left_out > 0) stats.notes.push_back(hurt_volume_limit_note(pass.hurt_left_out));
    std::stable_sort(pass.uses.begin(), pass.uses.end(),
                     [](const IrInstance& a, const IrInstance& b) { return a.model < b.model; });

    scene.models.resize(map.models.size());
    for (std::size_t m = 0; m < map.models.size(); ++m) {
        const BspModel& bm = map.models[m];
        scene.models[m].bounds = {bm.mins[0], bm.mins[1], bm.mins[2], bm.maxs[0], bm.maxs[1], bm.maxs[2]};
    }
    {
        const Q3ModelConverter converter(map, materials.material_of_shader, materials.row_of_shader, shaders,
                                         scene.fog_volumes.size());
        platform::MemoryReservation brushes_share;
        for (const IrInstance& use : pass.uses)
            ZEMT_TRY_VOID(platform::with_context(converter.convert(use, model_owner(owners, use.model), scene.models,
                                                                   scene.hurt_volumes, scene.symbols, stats,
                                                                   brushes_share),
                                                 path));
        scene.hold(std::move(brushes_share));
    }

    scene.uses = q3_button_uses(pass.buttons, pass.names, stats.dropped_entities);
    for (const IrEntity& e : entities)
        if (auto s = q3_spawn(e)) scene.spawns.push_back(std::move(*s));
    for (const IrEntity& e : entities)
        if (auto s = q3_site(e)) scene.sites.push_back(std::move(*s));
    name_sites(scene.sites);
    report_sites(stats, scene.sites);

    if (materials.sun) {
        const auto& s = *materials.sun;
        scene.sun = Sun{sun_direction(s[4], s[5]), Vec3{s[0], s[1], s[2]}, s[3]};
    }
    const OverbrightChain chain = overbright_chain(detect_q3_game(options, entities), options.overbright);
    for (auto& note : overbright_notes(chain)) stats.notes.push_back(std::move(note));
    scene.post.emplace();
    scene.post->exposure = chain.post_exposure;
    scene.post->gamma = chain.gamma;
    scene.lightmap_gain = chain.lightmap_gain;
    scene.lightmap_encoding = LightmapEncoding::Gamma8;
    scene.map_kind = game_map_kind(chain.game);

    scene.light_grid = grid_task.valid() ? grid_task.get() : place_light_grid(map, grid_size);
    // The pages are made on the pool, the first failing page's error kept;
    // their linear texels are held from the plan before they are made.
    constexpr std::uint64_t kPageBytes = sizeof(IrLightmapPage) + kLightmapPageTexels * sizeof(Rgbf);
    ZEMT_TRY(platform::MemoryReservation pages_share,
             platform::with_context(platform::reserve_memory("lightmap pages",
                                                             fmt::format("{} pages", map.lightmaps.size()),
                                                             platform::sat_mul(map.lightmaps.size(), kPageBytes)),
                                    path));
    scene.hold(std::move(pages_share));
    auto pages = platform::pool::try_map<IrLightmapPage>(map.lightmaps.size(), [&](std::size_t i) {
        const Bytes& page = map.lightmaps[i];
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
        return lightmap_page_from_rgb8(128, 128, bytes);
    });
    if (!pages) return std::unexpected(std::move(pages.error()));
    scene.lightmap_pages = std::move(*pages);

    scene.instances = std::move(pass.uses);
    scene.images = std::move(materials.images);
    scene.texture_previews = std::move(materials.texture_previews);
    scene.materials = std::move(materials.materials);
    scene.material_flags = std::move(materials.fullbright);
    scene.symbols.materials = std::move(materials.rows);
    scene.sky = std::move(materials.sky_box);
    scene.cloud_height = materials.cloud_height;
    // The entities go on with the scene (the map's lists end here).
    map_share.shrink_to(map_share.bytes() - lists_held);
    scene.hold(std::move(map_share));
    return scene;
}

}  // namespace zemt::bake::q3
