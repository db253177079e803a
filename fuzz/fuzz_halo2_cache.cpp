// Reads arbitrary bytes as a Halo 2 cache file (its own shared cache too),
// then resolves every tag and runs the record readers its group calls for:
// the scenario's blocks, the structure BSP with each cluster's and
// definition's geometry (parts, streams and strips), instances and
// collision kinds, bitmaps, lightmaps with their vertex colours, render
// models and object tags. Every view a reader hands back must lie inside
// the cache it names. Then every bitmap tag as a texture, every shader tag
// as a material and every sky tag rendered into a small cube: the texture
// and material lists stay parallel and name only what they hold. The
// scenario's gameplay objects and kill volumes, every cluster's and
// definition's section decoded and added as faces with its incident light
// on a page, the collision BSPs as hulls, every render model added as prop
// faces, and lightmap pages by bitmap index: every face names vertices it
// holds and a source of its kind. Last the scene builder over the cache,
// with its light grid and a texture fit that keeps sizes only: every face
// names a material it holds, the hull and source lists stay parallel, the
// sky cube and the light grid keep their bounds.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zemt-bake/halo2/cache.hpp"
#include "zemt-bake/halo2/collision.hpp"
#include "zemt-bake/halo2/gameplay.hpp"
#include "zemt-bake/halo2/geometry.hpp"
#include "zemt-bake/halo2/layouts.hpp"
#include "zemt-bake/halo2/lighting.hpp"
#include "zemt-bake/halo2/grid.hpp"
#include "zemt-bake/halo2/material.hpp"
#include "zemt-bake/halo2/scene.hpp"
#include "zemt-bake/halo2/sky.hpp"
#include "zemt-bake/halo2/tags.hpp"
#include "zemt-bake/halo2/texture.hpp"
#include "zemt-bake/ir/job_stats.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace {

namespace h2 = zemt::bake::halo2;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool inside(const h2::Halo2Cache& c, std::span<const std::uint8_t> s) {
    return s.empty() || (s.data() >= c.bytes.data() && s.data() + s.size() <= c.bytes.data() + c.bytes.size());
}

void check_block(const h2::TagBlock& b) {
    if (b.empty()) return;
    check(b.offset + b.count * b.element_size <= b.cache->bytes.size());
}

void walk_geometry(const h2::Halo2Cache& c, const h2::GeometryBlock& g) {
    check(inside(c, g.data));
    auto parts = h2::read_section_parts(g);
    auto streams = h2::read_vertex_streams(g);
    if (streams)
        for (const h2::VertexStream& s : *streams) check(inside(c, s.bytes) && s.stride != 0);
    // The strip indices: the first type-0 resource with primary locator 32.
    const auto strip = std::find_if(g.resources.begin(), g.resources.end(),
                                    [](const h2::GeometryResource& r) { return r.type == 0 && r.primary == 32; });
    if (strip == g.resources.end() || !parts) return;
    auto bytes = h2::resource_bytes(g, *strip);
    if (!bytes) return;
    check(inside(c, *bytes));
    std::vector<std::uint16_t> indices(bytes->size() / 2);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = (*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8;
    for (const h2::SectionPart& p : *parts) {
        for (bool plain : {false, true}) {
            const auto tris = h2::strip_to_triangles(indices, p.first_index, p.index_count, plain);
            check(tris.size() <= p.index_count);
            for (const h2::Triangle& t : tris) check(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
        }
    }
}

template <typename F>
void each(const platform::Result<h2::TagBlock>& b, F f) {
    if (!b) return;
    check_block(*b);
    for (std::uint64_t i = 0; i < b->count; ++i) f(b->element(i));
}

// Every face's indices name its vertices, its source is of the kind and
// the face and source lists stay parallel.
void check_faces(const zemt::bake::IrModel& world, const zemt::bake::IrSymbols& symbols,
                 zemt::symbols::SourceKind kind) {
    check(world.face_sources.size() == world.faces.size());
    for (std::size_t i = 0; i < world.faces.size(); ++i) {
        const zemt::bake::IrFace& f = world.faces[i];
        check(f.indices.size() % 3 == 0 && !f.indices.empty());
        for (const std::uint32_t v : f.indices) check(v < f.vertices.size());
        const std::int32_t s = world.face_sources[i];
        check(s >= 0 && static_cast<std::size_t>(s) < symbols.sources.size());
        check(symbols.sources[static_cast<std::size_t>(s)].kind == kind);
    }
}

void check_hulls(const std::vector<zemt::bake::IrMeshHull>& hulls) {
    for (const zemt::bake::IrMeshHull& h : hulls) {
        check(h.kind == zemt::ColliderKind::Mesh);
        for (const auto& face : h.faces)
            for (const std::uint32_t p : face) check(p < h.points.size());
    }
}

// A section decoded and added as lightmapped faces on one 4 x 4 page.
void walk_section_meshes(const h2::GeometryBlock& g, const std::optional<h2::Transform34>& transform) {
    auto geometry = h2::decode_section_geometry(g, 1.0f, transform, std::nullopt, std::nullopt);
    if (!geometry) return;
    check(geometry->vertices.size() == g.vertex_count);
    check(geometry->incident.empty() || geometry->incident.size() == g.vertex_count);
    for (const h2::DecodedPart& p : geometry->parts)
        for (const h2::Triangle& t : p.triangles)
            for (const std::uint32_t v : t) check(v < g.vertex_count);
    std::vector<zemt::bake::IrLightmapPage> pages(1);
    pages[0].width = pages[0].height = 4;
    pages[0].texels.assign(16, {0.5f, 0.5f, 0.5f});
    h2::IncidentLightStore store;
    h2::LightmapTarget target{store, pages};
    zemt::bake::IrModel world;
    zemt::bake::IrSymbols symbols;
    zemt::bake::BakeStats report;
    const std::vector<h2::ShaderMaterial> materials{{0, 0, 1}, {1, 1, 1}, {2, 0, h2::kNoMaterial}};
    h2::add_section_meshes({world, symbols}, *geometry, materials, true, 0, &target, zemt::symbols::SourceKind::Face,
                           0, report);
    check_faces(world, symbols, zemt::symbols::SourceKind::Face);
    h2::finish_lightmap_pages(store, pages, report);
    check(!pages[0].l1 || pages[0].l1->size() == pages[0].texels.size());
}

void walk_collision(h2::TagView v, const h2::CollisionFields& fields, const h2::MaterialKey& key) {
    auto bsp = h2::read_collision_bsp(v, fields);
    if (!bsp) return;
    for (const h2::TagBlock* b : {&bsp->planes, &bsp->surfaces, &bsp->edges, &bsp->vertices}) check_block(*b);
    std::uint64_t bad = 0;
    check_hulls(h2::collision_bsp_colliders(*bsp, 1.0f, key, bad));
    check(bad <= bsp->surfaces.count);
}

void walk_scenario(const h2::Halo2Caches& caches, h2::TagView v) {
    zemt::bake::BakeStats report;
    if (auto objects = h2::build_gameplay_objects(caches, v, 2.0f, report))
        for (const zemt::bake::IrEntity& e : objects->entities) check(e.keys.contains("classname"));
    const std::array<zemt::bake::Vec3f, 2> padded{{{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}}};
    for (const zemt::HurtVolume& h : h2::build_kill_volumes(v, padded, 2.0f, report))
        check(h.lo.x <= h.hi.x && h.lo.y <= h.hi.y && h.lo.z <= h.hi.z);
    each(h2::read_block(v, 528, 68), [](h2::TagView e) { (void)h2::read_index16(e, 16), (void)h2::read_index16(e, 24); });
    each(h2::read_block(v, 256, 52), [](h2::TagView e) { (void)h2::read_player_starting_location(e); });
    each(h2::read_block(v, 280, 32), [](h2::TagView e) { (void)h2::read_netgame_flag(e); });
    each(h2::read_block(v, 288, 144), [](h2::TagView e) { (void)h2::read_netgame_equipment(e); });
    each(h2::read_block(v, 264, 68), [](h2::TagView e) { (void)h2::read_trigger_volume(e); });
    each(h2::read_block(v, 80, 92), [](h2::TagView e) { (void)h2::read_object_placement(e); });
    each(h2::read_block(v, 88, 40), [&](h2::TagView e) {
        if (const auto scenery = h2::read_index16(e, 0)) {
            const auto model = h2::object_render_model(caches, *scenery);
            check(!model || *model <= 0x7FFF);
        }
    });
    each(h2::read_block(v, 8, 8), [](h2::TagView e) { (void)h2::read_index16(e, 0); });
}

void walk_structure_bsp(const h2::Halo2Caches& caches, h2::TagView v) {
    auto bsp = h2::read_structure_bsp(v);
    if (!bsp) return;
    for (const h2::TagBlock* b : {&bsp->clusters, &bsp->materials, &bsp->instance_definitions, &bsp->instances,
                                  &bsp->collision_materials})
        check_block(*b);
    const h2::Halo2Cache& c = *v.cache;
    for (const h2::TagBlock* b : {&bsp->clusters, &bsp->instance_definitions})
        for (std::uint64_t i = 0; i < b->count; ++i)
            if (auto g = h2::read_cluster_geometry(b->element(i))) {
                walk_geometry(c, *g);
                walk_section_meshes(*g, b == &bsp->clusters ? std::nullopt
                                                            : std::optional<h2::Transform34>{{0, 2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3}});
            }
    for (std::uint64_t i = 0; i < bsp->instances.count; ++i)
        (void)h2::read_instance(bsp->instances.element(i));
    if (bsp->collision_bsp)
        walk_collision(*bsp->collision_bsp, h2::kStructureCollision, [&](std::uint32_t m) {
            return std::uint32_t{h2::collision_surface_kind(bsp->collision_materials, caches.map, static_cast<std::int16_t>(m))};
        });
    for (std::uint64_t i = 0; i < bsp->instance_definitions.count; ++i)
        walk_collision(bsp->instance_definitions.element(i), h2::kInstanceCollision, [](std::uint32_t) { return 0u; });
    for (std::int16_t m = -1; m < 8; ++m) check(h2::collision_surface_kind(bsp->collision_materials, caches.map, m) <= 6);
    (void)h2::read_i16_list(bsp->materials);
}

void walk_lightmap(const h2::Halo2Caches& caches, h2::TagView v) {
    auto r = h2::read_lightmap_group(v);
    if (!r) return;
    h2::LightmapContext pages;
    pages.bitmap = r->bitmap;
    zemt::bake::BakeStats report;
    for (const std::int16_t b : {-1, 0, 1, 0, 2}) {
        const auto [lit, page] = h2::lightmap_page_for_bitmap(pages, caches, b, report);
        check(!lit || (page < pages.pages.size() &&
                       pages.pages[page].texels.size() == pages.pages[page].width * pages.pages[page].height));
    }
    check(pages.memo.size() <= 3);
    for (const h2::TagBlock* b : {&r->cluster_render_info, &r->instance_render_info})
        for (std::uint64_t i = 0; i < b->count; ++i) (void)h2::read_render_info(b->element(i));
    const h2::VertexBuckets buckets = h2::read_vertex_buckets(r->vertex_buckets, r->instance_bucket_refs);
    check(buckets.buckets.size() == r->vertex_buckets.count);
    for (const auto& b : buckets.buckets)
        if (b) check(inside(*v.cache, b->data) && !b->resources.empty());
    for (std::uint64_t i = 0; i < r->instance_bucket_refs.count; ++i)
        for (std::uint64_t n : {0, 1, 7}) {
            const auto colours = h2::read_instance_vertex_colours(buckets, i, n);
            check(!colours || colours->size() == n);
        }
}

void walk_render_model(h2::TagView v) {
    (void)h2::read_compression_info(v);
    each(h2::read_block(v, 36, 92), [&](h2::TagView e) {
        (void)h2::read_compression_flags(e);
        if (auto g = h2::read_section_geometry(e)) walk_geometry(*v.cache, *g);
    });
}

bool names_texture(const h2::TextureContext& t, std::optional<std::uint32_t> i) { return !i || *i < t.textures.size(); }

// Every bitmap tag as a texture, every shader tag as a material and every
// sky tag rendered at 4 texels a face.
void walk_textures(const h2::Halo2Caches& caches, const std::vector<std::uint32_t>& positions) {
    h2::TextureContext textures(caches);
    h2::Halo2MaterialSet materials;
    zemt::bake::BakeStats report;
    for (const std::uint32_t i : positions) {
        const std::uint32_t group = caches.map.entries[i].group;
        if (group == h2::group_code("bitm")) {
            const h2::BitmapHit hit = h2::load_bitmap_texture(textures, i, report);
            check(h2::load_bitmap_texture(textures, i, report) == hit);
            if (hit.loaded) {
                const zemt::bake::RgbaImage& image = textures.textures.at(hit.index).pixels;
                check(image.width >= 1 && image.height >= 1 && image.width <= 16384 && image.height <= 16384);
                check(image.pixels.size() == std::uint64_t{image.width} * image.height * 4);
            }
        }
        if (group == h2::group_code("shad")) {
            const h2::ShaderMaterial m = h2::material_for_shader(materials, caches, textures, i, report);
            check(m.presence == h2::kNoMaterial || m.material < materials.materials.size());
        }
        if (group == h2::group_code("mode")) {
            zemt::bake::IrModel world;
            zemt::bake::IrSymbols symbols;
            const h2::Transform34 place{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
            (void)h2::add_render_model(caches, i, place, {world, symbols}, 3, report, materials, textures);
            check_faces(world, symbols, zemt::symbols::SourceKind::Prop);
        }
        if (group == h2::group_code("sky ")) {
            zemt::bake::BakeStats sky_report;
            if (auto cube = h2::render_halo2_sky(caches, i, 4, sky_report)) {
                check(cube->size == 4);
                for (const auto& face : cube->faces) {
                    check(face.size() == 48);
                    for (const float v : face) check(v >= 0.0f && v <= 1.0f);
                }
            }
        }
    }
    check(textures.names.size() == textures.textures.size());
    check(materials.symbols.size() == materials.materials.size());
    check(materials.material_bytes.size() == materials.materials.size());
    for (const zemt::Material& m : materials.materials) {
        check(m.texture < textures.textures.size());
        for (const auto slot : {m.maps.normal, m.maps.emissive, m.maps.specular, m.maps.detail})
            check(names_texture(textures, slot));
    }
}

// The whole scene of the cache: small skies and a fit that keeps sizes only.
void walk_scene(const h2::Halo2Caches& caches) {
    static const zemt::bake::TextureFit fit = zemt::bake::testing::sizes_only_fit();
    zemt::bake::Options options;
    options.map = "fuzz";
    options.sky_max = 64;
    zemt::bake::BakeStats report("fuzz");
    zemt::bake::NoProgress progress;
    auto built = h2::build_halo2_scene_from_caches(caches, options, report, progress, fit);
    if (!built) return;
    const zemt::bake::IrScene& scene = built->scene;
    check(scene.models.size() == 1 && scene.instances.size() == 1);
    const zemt::bake::IrModel& world = scene.models[0];
    for (const zemt::bake::IrFace& f : world.faces) {
        check(f.material < scene.materials.size());
        if (f.lightmap_mode == zemt::bake::kLightmapPage) check(f.lightmap_page < scene.lightmap_pages.size());
    }
    check(world.hull_sources.size() == world.mesh_hulls.size());
    for (const std::int32_t s : world.hull_sources) check(s >= 0 && static_cast<std::size_t>(s) < scene.symbols.sources.size());
    if (built->sky) check(built->sky->size >= h2::kHalo2SkyMin && built->sky->size <= h2::kHalo2SkyMax);
    if (scene.light_grid) {
        const zemt::GridDims& d = scene.light_grid->dims;
        check(d.x <= h2::kGridMaxX && std::uint64_t{d.y} * d.z <= h2::kGridMaxSlice);
        check(std::uint64_t{d.x} * d.y * d.z <= h2::kGridMaxPoints);
        check(scene.light_grid->encoding == zemt::LightmapEncoding::Gamma8);
    }
    if (scene.fog_max) check(*scene.fog_max > 0.0f && *scene.fog_max <= 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    auto map = h2::read_tag_index("fuzz.map", file);
    if (!map) return 0;
    check(map->bytes.size() >= h2::kCacheHeaderSize && map->bytes.size() <= h2::kMaxInflated);
    check(map->entries.size() <= h2::kMaxTags && map->string_ids.size() <= h2::kMaxTags);
    // The same cache as its own shared cache, so that shared tags resolve
    // too; the copy leaves out the string ids, which resolving never reads.
    h2::Halo2Caches caches;
    h2::Halo2Cache& shared = caches.shared.emplace_back();
    shared.name = "shared";
    shared.bytes = map->bytes;
    shared.entries = map->entries;
    shared.name_lookup = map->name_lookup;
    shared.address_delta = map->address_delta;
    caches.map = std::move(*map);
    const std::vector<std::uint32_t> positions =
        h2::halo2_index_list(static_cast<std::uint32_t>(caches.map.entries.size()));
    for (const std::uint32_t i : positions) {
        auto view = h2::resolve_tag(caches, i);
        if (!view) continue;
        check(view->offset < view->cache->bytes.size());
        const std::uint32_t group = caches.map.entries[i].group;
        if (group == h2::group_code("scnr")) walk_scenario(caches, *view);
        if (group == h2::group_code("sbsp")) walk_structure_bsp(caches, *view);
        if (group == h2::group_code("bitm"))
            each(h2::read_block(*view, 68, 168), [](h2::TagView e) { (void)h2::read_bitmap_data(e); });
        if (group == h2::group_code("ltmp")) walk_lightmap(caches, *view);
        if (group == h2::group_code("mode")) walk_render_model(*view);
    }
    walk_textures(caches, positions);
    walk_scene(caches);
    return 0;
}
