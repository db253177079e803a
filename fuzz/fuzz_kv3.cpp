// Parses arbitrary bytes as one binary KV3 document. A tree that parses then
// goes through every reader of KV3 trees in `kTreeReaders`: the Source 2
// readers (materials, world nodes, physics, post-processing, surface
// properties, ...) each add theirs there, so every reader meets hostile
// trees as well as hostile bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/material.hpp"
#include "zemt-bake/source2/vmat_query.hpp"
#include "zemt-bake/source2/phys.hpp"
#include "zemt-bake/source2/post.hpp"
#include "zemt-bake/source2/surfaces.hpp"
#include "zemt-bake/source2/world.hpp"

using namespace zemt::bake::source2;

namespace {

// Every object of the tree, parents before children (the parser limits the
// depth, so recursion here is bounded).
template <typename F>
void each_object(const Kv3Value& v, F&& f) {
    if (const auto* obj = v.get_if<Kv3Object>()) {
        f(v);
        for (const Kv3Member& m : *obj) each_object(m.value, f);
    } else if (const auto* arr = v.get_if<Kv3Array>()) {
        for (const Kv3Value& e : *arr) each_object(e, f);
    }
}

void shared_accessors(const Kv3Value& root) {
    (void)kv3_find_material_in_value(root);
    std::vector<float> floats;
    kv3_push_floats(root, floats);
    each_object(root, [](const Kv3Value& obj) {
        const Kv3Object members = *obj.get_if<Kv3Object>();
        // A lookup compares names by their keys first: it must still find
        // the first member of the name, as a plain comparison does.
        if (members.size() <= 64)
            for (const Kv3Member& m : members) {
                const Kv3Value* first = nullptr;
                for (const Kv3Member& n : members)
                    if (n.name() == m.name()) {
                        first = &n.value;
                        break;
                    }
                if (obj.find(m.name()) != first) __builtin_trap();
            }
        for (const Kv3Member& m : members) {
            (void)kv3_get_array(obj, m.name());
            (void)kv3_get_f32x12(obj, m.name());
            (void)kv3_as_f32(m.value);
            (void)kv3_find_material(m.name(), m.value);
        }
    });
}

void world_trees(const Kv3Value& root) {
    std::vector<std::string> nodes;
    (void)read_world_root(root, nodes);
    (void)read_world_node_objects(root);
}

void post_trees(const Kv3Value& root) { (void)read_post_resource(root); }

void entity_lump_trees(const Kv3Value& root) {
    std::vector<zemt::bake::IrEntity> entities;
    std::vector<std::string> children;
    read_source2_entity_lump(root, entities, children, {.max_bytes = 32u << 20});
    (void)kv3_entity_text(root);
}

void physics_trees(const Kv3Value& root) {
    const Source2Physics p = read_source2_physics(root);
    for (const CollisionAttribute& a : p.attributes.records()) (void)collision_attribute_name(a);
}

void surface_property_trees(const Kv3Value& root) {
    SurfaceProperties table;
    table.entries = read_surface_properties(root);
    for (const auto& [hash, entry] : table.entries) (void)surface_flags_for_hash(table, hash);
}

using TreeReader = void (*)(const Kv3Value&);
// A material's parameters and every question the importer asks of them.
void material_trees(const Kv3Value& tree) {
    const Vmat v = read_vmat(tree);
    (void)vmat_colour_texture(v);
    (void)vmat_sky_texture(v);
    (void)vmat_sky_exposure(v);
    for (const auto& [name, path] : v.texture_params) (void)is_default_texture(path);
    (void)is_retake_material(v.material_name);
    (void)vmat_first_texture(v, kVmatNormalTextures);
    (void)vmat_glass_tint_texture(v);
    (void)vmat_colour_tint(v);
    (void)vmat_glass_tint(v);
    (void)vmat_glass_opacity(v);
    (void)vmat_metalness(v);
    (void)vmat_roughness(v);
    (void)vmat_roughness_adjust(v);
    (void)vmat_self_illum_colour(v);
    (void)vmat_self_illum_albedo_factor(v);
    (void)vmat_surface_property(v);
    (void)vmat_has_self_illum(v);
    (void)vmat_is_not_drawn(v);
    (void)vmat_draw_state(v);
    (void)vmat_water_params(v);
}

constexpr TreeReader kTreeReaders[] = {
    shared_accessors,
    world_trees,
    post_trees,
    entity_lump_trees,
    physics_trees,
    material_trees,
    surface_property_trees,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    // A cap well inside the fuzzer's memory and time limits: a count alone
    // may fill it.
    auto tree = parse_kv3(bytes, {.max_bytes = 32u << 20});
    if (!tree) return 0;
    for (const TreeReader read : kTreeReaders) read(tree->root());
    return 0;
}
