// Parses arbitrary bytes as one compiled Source 2 resource and hands its
// DATA block's tree to the readers of whole resources: entity lumps (with
// the nested KV3 documents of their entities), and its PHYS block's to the
// physics reader and world collision, once as the world and once as an
// entity. The bytes after the first are also read by the reader the first
// byte picks: 0 a model resource (meshes, buffers, draw calls, skeleton,
// prop data), 1 a model's prop-data text and a rope's path nodes and slack,
// 2 a vtex texture (both decodes at
// caps 0 and 64, its cubes, its slices as probe textures read them, and
// lightmap planes of two sizes at both caps). Every entity read also goes
// through the records entities become (placement, doors, mover,
// breakable, hurt rule) and its rope path; every physics block through the
// placed boxes and hurt volumes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/source2/entities.hpp"
#include "zemt-bake/source2/entity_records.hpp"
#include "zemt-bake/source2/physics_bounds.hpp"
#include "zemt-bake/source2/ropes.hpp"
#include "zemt-bake/source2/lightmaps.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/model.hpp"
#include "zemt-bake/source2/probes.hpp"
#include "zemt-bake/source2/prop_data.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/texture.hpp"

using namespace zemt::bake::source2;

namespace {

void lead_byte_readers(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const auto* p = reinterpret_cast<const std::byte*>(data + 1);
    switch (data[0] % 3) {
        case 0: {
            auto res = parse_resource(std::vector<std::byte>(p, p + size - 1));
            if (!res) return;
            (void)load_model_resource(*res);
            (void)read_model_prop_data(*res);
            break;
        }
        case 1: {
            const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
            (void)parse_prop_data_text(text);
            zemt::bake::IrEntity rope;
            rope.set("pathNodes", std::string(text));
            rope.set("slack", std::string(text.substr(0, 16)));
            rope.set("radius", std::string(text.substr(text.size() / 2)));
            rope.set("color_tint", std::string(text.substr(0, 24)));
            (void)rope_path_points(rope);
            (void)build_rope_draw_call(rope, "materials/cable/x.vmat");
            break;
        }
        default: {
            auto res = parse_resource(std::vector<std::byte>(p, p + size - 1));
            if (!res) return;
            for (const std::uint32_t cap : {0u, 64u}) {
                (void)load_vtex_image(*res, cap);
                (void)load_vtex_rgb_f32(*res, cap);
            }
            (void)read_vtex_cube_array(*res, 0);
            (void)decode_vtex_slices_float(*res);
            (void)decode_vtex_slices_rgba(*res);
            for (const std::uint32_t cap : {0u, 64u}) {
                (void)lightmap_plane_of(*res, cap, 16, 8, {255, 128, 128});
                (void)lightmap_plane_of(*res, cap, 3, 5, {0, 0, 0});
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lead_byte_readers(data, size);
    const auto* p = reinterpret_cast<const std::byte*>(data);
    auto res = parse_resource(std::vector<std::byte>(p, p + size));
    if (!res) return 0;
    // A cap well inside the fuzzer's memory limit, for the block and for
    // every nested document.
    const Kv3Limits limits{.max_bytes = 32u << 20};
    for (std::span<const std::byte> block : resource_blocks(*res, "DATA")) {
        auto root = parse_kv3(block, limits);
        if (!root) continue;
        std::vector<zemt::bake::IrEntity> entities;
        std::vector<std::string> children;
        read_source2_entity_lump(root->root(), entities, children, limits);
        const zemt::bake::FilterIndex filters;
        const zemt::Aabb box{{0, 0, 0}, {64, 8, 96}};
        for (const zemt::bake::IrEntity& e : entities) {
            (void)entity_placement(e, true);
            for (const char* cls : {"func_door", "func_door_rotating", "prop_door_rotating"})
                (void)source2_door(e, cls, box, 1);
            (void)source2_mover(e, box);
            const std::optional<ModelPropData> prop_data = ModelPropData{"Wooden", -1};
            BreakableCounts counts;
            (void)source2_breakable(e, BreakableInput{"func_breakable", "models/a.vmdl", false, false, &prop_data, 1, box},
                                    filters, counts);
            (void)source2_hurt_rule(e);
            if (e.keys.contains("pathnodes")) {
                (void)rope_path_points(e);
                (void)build_rope_draw_call(e, "materials/cable/x.vmat");
            }
        }
    }
    static const SurfaceProperties surfaces;
    for (std::span<const std::byte> block : resource_blocks(*res, "PHYS")) {
        auto root = parse_kv3(block, limits);
        if (!root) continue;
        const Source2Physics physics = read_source2_physics(root->root());
        const std::optional<Matrix3x4> turned = Matrix3x4{0, -2, 0, 10, 2, 0, 0, 20, 0, 0, 4, 30};
        (void)placed_physics_box(physics, turned);
        (void)physics_bounds(physics, turned);
        (void)source2_hurt_volumes("trigger_hurt", zemt::HurtKind{zemt::Kill{}}, physics, turned);
        for (const bool world : {true, false}) {
            zemt::bake::IrModel model;
            zemt::bake::IrSymbols symbols;
            std::vector<zemt::Climb> climbs;
            zemt::bake::BakeStats report;
            const Source2CollisionInput in{physics, std::nullopt, std::array<float, 3>{0, 0, 0}, "phys",
                                           world ? zemt::symbols::kNone : 1u, {}, world, surfaces, 0};
            (void)build_source2_collision(in, model, symbols, climbs, report);
        }
    }
    return 0;
}
