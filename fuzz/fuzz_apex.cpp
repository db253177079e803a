// Feeds arbitrary bytes to the Apex readers. The first byte picks the reader:
// 0 a pak (opened under a 64 MiB limit, every asset's header and data
// pointers followed, its streamed bytes asked for, every wrapped file listed
// and read, the rBSP map gathered from them), 1 the rBSP header check, 2 the
// lump-file names (the rest split into lines) with the GUID of each line, 3
// txtr mip planning and choice from a 56-byte header and the asset's
// offsets, 4 a texture from a DXGI number and mips, 5 the world meshes of
// mesh lumps (fuzz/apex_world_lumps.hpp), the glass panes and door lights
// over them and the surface names of their texture data, 6 a vertex group (a LOD count and mesh slots first), 7 a
// collision model (bytes, or Base64 text when the first byte is odd) read as
// a model's and as a trigger's shape, welded into pieces and the small ones
// made into hulls, 8 the world's collision tree from its lumps, 9 the
// entity passes, the game lump and static props, lightmaps, sun, fog and
// light probes from their lumps and entity text. A pak's matl
// assets are read and built into materials, its mdl_ assets read as models.
// Any crash, sanitizer report, leak or huge allocation is a bug: hostile
// input must end in an error value.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "fuzz/apex_world_lumps.hpp"
#include "fuzz/quiet_logs.hpp"
#include "fuzz/scratch_file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/apex/collision.hpp"
#include "zemt-bake/apex/doorlight.hpp"
#include "zemt-bake/apex/entities.hpp"
#include "zemt-bake/apex/le.hpp"
#include "zemt-bake/apex/lighting.hpp"
#include "zemt-bake/apex/material.hpp"
#include "zemt-bake/apex/mdl.hpp"
#include "zemt-bake/apex/oob.hpp"
#include "zemt-bake/apex/props.hpp"
#include "zemt-bake/apex/rbsp.hpp"
#include "zemt-bake/apex/rpak.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/apex/world.hpp"
#include "zemt-bake/bake/hulls.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/lump_files.hpp"

using namespace zemt::bake;
using namespace zemt::bake::apex;

namespace {

constexpr std::uint64_t kLimit = 64ull << 20;

// An empty folder of this process's own: the paks folder, so the streaming
// files and shared paks a pak names are never found.
const std::filesystem::path& empty_folder() {
    static const std::filesystem::path p = [] {
        const std::filesystem::path made = zemt::fuzz::scratch_subfolder("paks");
        return made.empty() ? std::filesystem::path("/nonexistent-zemt-fuzz") : made;
    }();
    return p;
}

void read_pak(const std::uint8_t* data, std::size_t size) {
    auto path = zemt::fuzz::write_scratch("apex", ".rpak", data, size);
    if (!path) return;
    auto pak = open_rpak(*path, kLimit);
    if (!pak) return;
    std::vector<Rpak> paks;
    paks.push_back(std::move(*pak));
    ApexVfs vfs(empty_folder(), "m", std::move(paks), kLimit);
    const Rpak& p = vfs.rpaks[0];
    for (const RpakAsset& a : p.assets) {
        (void)rpak_read_at(p, a.header, 40);
        (void)rpak_read_cstr(p, a.header);
        (void)rpak_read_at(p, a.data, 16);
        (void)read_streamed(vfs, p, a.starpak_offset, 16);
        (void)find_asset(vfs, a.guid);
        (void)asset_type_text(a);
        if (a.type == kTxtrType) (void)load_texture_asset(vfs, p, a, 256);
        if (a.type == kModelType) {
            if (auto m = read_model_asset(vfs, p, a); m && m->lods.size() > kMaxModelLods) __builtin_trap();
        }
        if (a.type == kMatlType) {
            ApexMaterialSet set;
            const ApexMaterial m =
                build_apex_material(vfs, "models/foliage/x", load_material_asset(vfs, a.guid, "fuzz"), false, false);
            if (m.textures.size() > 5) __builtin_trap();
            add_apex_material(set, m);
        }
    }
    if (auto wraps = list_wrap_assets(vfs)) {
        for (const WrapAsset& w : *wraps) (void)read_wrap_asset(vfs, w);
    }
    (void)load_rbsp(vfs);
    const Rpak* all[] = {&vfs.rpaks[0]};
    (void)decode_all_rpaks(all, kLimit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The shared paks' warnings would flood the output.
    zemt::fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t which = data[0] % 10;
    ++data;
    --size;
    switch (which) {
        case 0: read_pak(data, size); break;
        case 1: {
            auto h = read_rbsp_header("m", std::span(reinterpret_cast<const std::byte*>(data), size));
            if (h && (h->version < 47 || h->version > 52)) __builtin_trap();
            break;
        }
        case 3: {
            if (size < 56 + 17) return 0;
            // The header through a one-page pak of its own bytes.
            TxtrHeader h;
            auto b = std::span(reinterpret_cast<const std::byte*>(data), size);
            h.format = le16(b, 8);
            h.width = le16(b, 10);
            h.height = le16(b, 12);
            h.layers = le16(b, 16);
            h.permanent_mips = std::uint8_t(b[24]);
            h.streamed_mips = std::uint8_t(b[25]);
            h.optional_mips = std::uint8_t(b[26]);
            h.other_mips = std::uint8_t(b[28]);
            h.mip_compression = le16(b, 30);
            for (std::size_t i = 0; i < 7; ++i) h.compressed_sizes[i] = le16(b, 32 + 2 * i);
            RpakAsset a;
            a.starpak_offset = std::int64_t(le64(b, 56));
            a.optional_starpak_offset = std::int64_t(le64(b, 64)) >> 1;
            a.data = (data[72] & 1) ? PagePointer{} : PagePointer{0, 0};
            if (auto mips = plan_mips(h, a)) {
                const std::uint32_t cap = std::uint32_t(data[72] >> 1) << 4;
                if (auto chosen = choose_mips(*mips, h, cap)) {
                    if (chosen->empty()) __builtin_trap();
                }
            }
            break;
        }
        case 4: {
            if (size < 9) return 0;
            auto b = std::span(reinterpret_cast<const std::byte*>(data), size);
            const std::uint32_t w = le16(b, 0) % 600, h = le16(b, 2) % 600;
            const std::uint32_t dxgi = b[4] == std::byte{0} ? le32(b, 5) : std::uint32_t(b[4]);
            std::vector<std::vector<std::byte>> mips;
            for (std::size_t at = 9; at < size; at += 4096)
                mips.emplace_back(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(std::min(size, at + 4096)));
            if (auto dds = texture_from_dxgi(w, h, dxgi, std::move(mips))) (void)ir_texture_from_dds(std::move(*dds));
            break;
        }
        case 5: {
            const auto b = std::span(reinterpret_cast<const std::byte*>(data), size);
            const RbspHeader h = zemt::fuzz::decode_world_input(b);
            if (size == 0) return 0;
            ApexMaterialSet set;
            std::vector<std::uint32_t> map;
            const auto lump2 = rbsp_lump(h, 2);
            const std::size_t texdata = lump2 ? lump2->size() / 16 : 0;
            for (std::size_t i = 0; i < texdata; ++i) {
                const std::uint32_t flags = le32(*lump2, 16 * i + 12);
                set.sky.push_back((flags & 4) ? 1 : 0);
                set.blended.push_back((flags & 0x10) != 0);
                if (i % 2 == 0) map.push_back(std::uint32_t(i * 3));
                (void)texdata_name(h, i);
            }
            auto w = build_world_meshes(h, set, map, data[0] & 3, (data[0] & 4) != 0);
            if (w) {
                // The world's own faces serve as the doors to light.
                std::vector<IrModel> doors{w->model};
                if (light_doors_from_floor(w->model, doors) > 1) __builtin_trap();
            }
            {
                IrEntity pane;
                pane.set("classname", "breachable_glass");
                pane.set("model", (data[0] & 8) ? "*1" : "*0");
                pane.set("health", "12.5");
                const IrEntity panes[] = {pane};
                if (auto b = collect_brush_entities(h, set, map, panes, 1))
                    if (b->breakables.size() != b->glass_models.size()) __builtin_trap();
            }
            if (w) {
                if (w->dropped.size() > kMaxDropMessages) __builtin_trap();
                for (const IrFace& f : w->model.faces)
                    for (std::uint32_t i : f.indices)
                        if (i >= f.vertices.size()) __builtin_trap();
            }
            break;
        }
        case 6: {
            if (size < 2) return 0;
            std::vector<ModelLod> lods(data[0] % 9);
            std::vector<ModelMeshSlot> meshes(data[1] % 5);
            for (std::size_t i = 0; i < meshes.size(); ++i) {
                meshes[i].material_slot = std::uint16_t(i);
                meshes[i].mesh_slot = std::uint16_t((data[0] >> 4) + i) % 4;
            }
            const auto group = std::span(reinterpret_cast<const std::byte*>(data + 2), size - 2);
            if (decode_vertex_group(group, meshes, lods)) {
                for (const ModelLod& l : lods)
                    for (const ModelMesh& m : l.meshes)
                        for (std::uint32_t i : m.indices)
                            if (i >= m.vertices.size()) __builtin_trap();
            }
            break;
        }
        case 7: {
            if (size < 1) return 0;
            auto bytes = std::span(reinterpret_cast<const std::byte*>(data + 1), size - 1);
            std::optional<std::vector<std::byte>> text;
            if (data[0] & 1) {
                text = decode_base64(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
                if (!text) return 0;
                bytes = *text;
            }
            if (auto m = read_collision_model(bytes)) {
                for (const CollisionPart& p : m->parts)
                    for (std::uint32_t i : p.indices)
                        if (i >= p.vertices.size()) __builtin_trap();
            }
            // The trigger's pieces as the out-of-bounds volumes take them:
            // those over the reader's point cap are left out there too.
            if (auto tris = collision_model_triangles(bytes)) {
                for (const std::vector<Vec3f>& piece : out_of_bounds_pieces(*tris))
                    if (piece.size() <= kMaxOutOfBoundsPiecePoints) (void)convex_collider_from_points("fuzz", {}, piece);
            }
            break;
        }
        case 8: {
            const auto b = std::span(reinterpret_cast<const std::byte*>(data), size);
            const RbspHeader h = zemt::fuzz::decode_lumps_input(b, zemt::fuzz::kCollisionFuzzLumps);
            if (size == 0) return 0;
            std::vector<std::string> notes;
            if (auto parts = read_world_collision(h, data[0] & 1, notes)) {
                for (const IrMeshCollider& p : *parts)
                    for (const auto& t : p.triangles)
                        for (std::uint32_t i : t)
                            if (i >= p.points.size()) __builtin_trap();
            }
            break;
        }
        case 9: {
            const auto b = std::span(reinterpret_cast<const std::byte*>(data), size);
            const RbspHeader h = zemt::fuzz::decode_lumps_input(b, zemt::fuzz::kLightingFuzzLumps);
            const auto text = rbsp_lump(h, 0);
            const std::vector<IrEntity> entities = text ? parse_entity_lump(std::string_view(
                                                              reinterpret_cast<const char*>(text->data()), text->size()))
                                                        : std::vector<IrEntity>{};
            if (auto lump = read_static_prop_lump(h); lump && *lump)
                if ((*lump)->model_names.size() > kMaxStaticPropModels) __builtin_trap();
            (void)read_game_lump_directory(h);
            const DynamicProps props = collect_dynamic_props(entities);
            for (const DynamicProp& p : props.props)
                if (!(p.scale > 0.0f) || p.entity >= entities.size()) __builtin_trap();
            (void)collect_spawn_points(entities);
            for (const IrEntity& e : entities) (void)brush_model_index(e);
            std::vector<std::string> notes;
            const LightmapResult maps = read_lightmaps(h, notes);
            for (const IrLightmapPage& p : maps.pages)
                if (p.texels.size() != p.width * p.height || p.sun_visibility->size() != p.texels.size()) __builtin_trap();
            (void)read_sun(entities, maps.open_ground_found, maps.open_ground_luminance, notes);
            (void)read_fog(entities);
            if (auto grid = read_light_probes(h, entities, notes)) {
                const std::uint64_t cells = std::uint64_t(grid->dims[0]) * grid->dims[1] * grid->dims[2];
                if (cells > 2000000 || grid->sun_visibility.size() != cells) __builtin_trap();
            }
            break;
        }
        default: {
            std::string_view all(reinterpret_cast<const char*>(data), size);
            std::vector<std::string_view> lines;
            for (std::size_t at = 0; at <= all.size();) {
                std::size_t nl = all.find('\n', at);
                if (nl == std::string_view::npos) nl = all.size();
                lines.push_back(all.substr(at, nl - at));
                (void)asset_guid(lines.back());
                at = nl + 1;
            }
            std::size_t next = 0;
            while (auto f = apex_lump_files(lines, next, "m.bsp.")) {
                if (f->index >= lines.size() || !apex_base_name(lines[f->index]).starts_with("m.bsp.")) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
