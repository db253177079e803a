#include "zemt-bake/bo1/scene_records.hpp"

#include <bit>

namespace zemt::bake::bo1 {

namespace raw = zone::raw;

Bo1WorldSurface bo1_world_surface(const raw::GfxWorldSurface& s) {
    Bo1WorldSurface out;
    out.material = s.material;
    out.first_vertex = s.first_vertex;
    out.base_index = s.base_index;
    out.vertex_count = static_cast<std::uint16_t>(s.counts & 0xFFFF);
    out.tri_count = static_cast<std::uint16_t>(s.counts >> 16);
    out.lightmap_index = s.info[0];
    out.reflection_probe_index = s.info[1];
    out.primary_light_index = s.info[2];
    out.flags = s.info[3];
    return out;
}

Bo1WorldStaticModel bo1_world_static_model(const raw::GfxStaticModel& m) {
    Bo1WorldStaticModel out;
    out.model = m.model;
    for (std::size_t k = 0; k < out.placement.size(); ++k) out.placement[k] = std::bit_cast<float>(m.placement[k]);
    out.reflection_probe_index = m.byte_4a;
    out.primary_light_index = m.byte_4b;
    return out;
}

Bo1World bo1_world_view(const raw::GfxWorld& world) {
    Bo1World out;
    out.raw = &world;
    out.sky_surfaces = world.sky_surfaces;
    out.surfaces.reserve(world.surfaces.size());
    for (const raw::GfxWorldSurface& s : world.surfaces) out.surfaces.push_back(bo1_world_surface(s));
    out.static_models.reserve(world.static_models.size());
    for (const raw::GfxStaticModel& m : world.static_models) out.static_models.push_back(bo1_world_static_model(m));
    out.lightmaps = world.lightmaps;
    const raw::GfxLightGrid& g = world.light_grid;
    out.light_grid.row_starts = g.row_starts;
    out.light_grid.row_data = g.raw_rows;
    out.light_grid.entries = g.entries;
    out.light_grid.colors = g.colours;
    out.light_grid.sun_light_index = g.sun_light_index;
    out.light_grid.row_axis = g.row_axis;
    out.light_grid.col_axis = g.col_axis;
    out.light_grid.mins = g.mins;
    out.light_grid.maxs = g.maxs;
    out.vertices = world.vertices;
    out.indices = world.indices;
    out.last_sun_primary_light_index = world.sun_light_index;
    out.exposure = std::bit_cast<float>(world.sun_extra[0]);
    out.sky_scale = std::bit_cast<float>(world.sun_extra[1]);
    out.mins = world.mins;
    out.maxs = world.maxs;
    out.reflection_probes = world.reflection_probes;
    return out;
}

Bo1ClipMap bo1_clip_view(const raw::ClipMap& clip) {
    Bo1ClipMap out;
    out.raw = &clip;
    out.static_models.reserve(clip.static_models.size());
    for (const raw::ClipStaticModel& m : clip.static_models)
        out.static_models.push_back({m.model, m.origin, m.axis, {m.extra[0], m.extra[1], m.extra[2]},
                                     {m.extra[3], m.extra[4], m.extra[5]}});
    for (std::size_t l = 0; l < 2; ++l) {
        out.dyn_ents[l].reserve(clip.dyn_ent_defs[l].size());
        for (const raw::ClipDynEntDef& d : clip.dyn_ent_defs[l])
            out.dyn_ents[l].push_back({d.model, d.position, d.rotation, std::bit_cast<std::int32_t>(d.word40)});
    }
    out.brushes.reserve(clip.brushes.size());
    for (const raw::ClipBrush& b : clip.brushes) {
        Bo1ClipBrush v;
        v.first_side = b.first_side;
        v.side_count = b.side_count;
        for (std::size_t k = 0; k < 6; ++k) v.axial_surface_flags[k] = b.axial_words[6 + k];
        v.mins = b.mins;
        v.maxs = b.maxs;
        v.contents = b.contents;
        out.brushes.push_back(v);
    }
    out.brush_sides.reserve(clip.sides.size());
    for (const raw::ClipSide& s : clip.sides) out.brush_sides.push_back({s.normal, s.distance, s.words[0], s.words[1]});
    out.materials.reserve(clip.materials.size());
    for (std::size_t m = 0; m < clip.materials.size(); ++m) {
        const raw::ClipMaterial& c = clip.materials[m];
        out.materials.push_back({c.name, c.surface_flags, c.content_flags});
        out.first_material_of_surface.try_emplace(c.surface_flags, m);
        out.first_material_of_contents.try_emplace(c.content_flags, m);
        if (!out.first_water_material && (c.content_flags & 0x20)) out.first_water_material = m;  // water
    }
    out.cmodels = clip.submodels;
    out.verts = clip.verts;
    out.tri_indices = clip.tri_indices;
    out.aabb_trees = clip.aabb_trees;
    return out;
}

std::uint64_t bo1_rigid_list(const raw::RigidVertList& l) {
    return std::uint64_t{l.bone} | std::uint64_t{l.vert_count} << 16 | std::uint64_t{l.first_tri} << 32 |
           std::uint64_t{l.tri_count} << 48;
}

Bo1Model bo1_model_view(const raw::XModel& model, std::uint32_t asset) {
    Bo1Model out = iw::xmodel_view_common(model, asset);
    out.surfaces.reserve(model.surfaces.size());
    for (const raw::ModelSurface& s : model.surfaces) {
        iw::XModelViewSurface v;
        v.rigid_lists.reserve(s.vert_lists.size());
        for (const raw::RigidVertList& l : s.vert_lists) v.rigid_lists.push_back(bo1_rigid_list(l));
        v.vertices = s.verts;
        v.triangles = s.tris;
        v.vertex_count = s.vert_count;
        v.tri_count = s.tri_count;
        out.surfaces.push_back(std::move(v));
    }
    out.coll_surfs.reserve(model.coll_surfs.size());
    for (const raw::ModelCollSurf& c : model.coll_surfs)
        out.coll_surfs.push_back({c.tris,
                                  {c.bounds[0], c.bounds[1], c.bounds[2]},
                                  {c.bounds[3], c.bounds[4], c.bounds[5]},
                                  {std::bit_cast<std::int32_t>(c.words[0]), std::bit_cast<std::int32_t>(c.words[1])},
                                  c.words[2]});
    out.flags = model.word180;
    return out;
}

Bo1MaterialFacts bo1_material_facts(const raw::Material& m) { return {m.word24, m.byte4, m.byte9, m.byte174}; }

iw::IwImageRecord bo1_image_record(const raw::GfxImage& image) {
    iw::IwImageRecord r{image.name, image.header_byte_4, image.width, image.height, image.head_code, {}};
    if (image.data) r.data.assign(image.data->begin(), image.data->end());
    return r;
}

const Bo1Model* Bo1RecordViews::model(const zone::Bo1Zone& zone, AssetRef asset) {
    if (!asset) return nullptr;
    return models_.get<raw::XModel>(zone, *asset, [&](const raw::XModel& m) { return bo1_model_view(m, *asset); });
}

}  // namespace zemt::bake::bo1
