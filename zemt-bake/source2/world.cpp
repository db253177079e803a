#include "zemt-bake/source2/world.hpp"

#include <cmath>
#include <limits>

#include "platform/log.hpp"
#include "zemt-bake/source2/resource.hpp"

namespace zemt::bake::source2 {

std::string slash_normalised(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

namespace {

// A non-empty String member, the first of that name.
const std::string_view* world_nonempty_string(const Kv3Value& object, std::string_view key) {
    const Kv3Value* v = object.find(key);
    if (v == nullptr) return nullptr;
    const auto* s = v->get_if<std::string_view>();
    return s != nullptr && !s->empty() ? s : nullptr;
}

bool world_nonempty_object(const Kv3Value& v) {
    const auto* obj = v.get_if<Kv3Object>();
    return obj != nullptr && !obj->empty();
}

bool world_has_overlay_flag(const Kv3Value* flags) {
    if (flags == nullptr) return false;
    if (flags->is<std::int64_t>() || flags->is<std::uint64_t>() || flags->is<double>()) {
        const std::int64_t v = *kv3_as_i64(flags);
        return (static_cast<std::uint64_t>(v) & 0x2000u) != 0;
    }
    if (const auto* s = flags->get_if<std::string_view>()) return s->find("OVERLAY") != std::string::npos;
    return false;
}

bool world_is_identity(const Matrix3x4& m) {
    static constexpr Matrix3x4 id{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < 12; ++i)
        if (!(std::fabs(m[i] - id[i]) < 1e-6f)) return false;  // NaN differs
    return true;
}

bool world_flag_true(const Kv3Value* v) {
    if (v == nullptr) return false;
    if (const bool* b = v->get_if<bool>()) return *b;
    if (const auto* i = v->get_if<std::int64_t>()) return *i != 0;
    if (const auto* u = v->get_if<std::uint64_t>()) return *u != 0;
    return false;
}

AggregateMesh world_aggregate_mesh(const Kv3Value& e, const std::vector<Matrix3x4>& fragments, std::size_t& counter) {
    AggregateMesh mesh;
    if (!e.is<Kv3Object>()) return mesh;
    if (world_flag_true(e.find("m_bHasTransform"))) {
        if (counter < fragments.size()) mesh.transform = fragments[counter];
        ++counter;
    }
    if (const Kv3Value* d = e.find("m_nDrawCallIndex"))
        if (auto n = kv3_as_i64(d); n && *n > 0) mesh.draw_call = static_cast<std::uint64_t>(*n);
    mesh.tint = read_tint_color(e);
    if (const Kv3Value* l = e.find("m_nLODGroupMask"))
        if (auto n = kv3_as_i64(l)) mesh.lod_mask = static_cast<std::uint64_t>(*n);
    return mesh;
}

}  // namespace

std::array<float, 3> read_tint_color(const Kv3Value& value) {
    const Kv3Value* t = value.find("m_vTintColor");
    if (t == nullptr) return {1.0f, 1.0f, 1.0f};
    const std::vector<float> f = kv3_floats(*t);
    if (f.size() < 3) return {1.0f, 1.0f, 1.0f};
    std::array<float, 3> c{f[0], f[1], f[2]};
    if (c[0] > 1.5f || c[1] > 1.5f || c[2] > 1.5f)
        for (float& x : c) x *= 0.003921569f;
    return c;
}

WorldNode read_world_node_objects(const Kv3Value& root) {
    WorldNode node;
    for (const Kv3Value& e : kv3_get_array(root, "m_sceneObjects")) {
        if (!world_nonempty_object(e)) continue;
        const std::string_view* model = world_nonempty_string(e, "m_renderableModel");
        if (model == nullptr) continue;
        SceneObject obj;
        obj.model = slash_normalised(*model);
        obj.overlay = world_has_overlay_flag(e.find("m_nObjectTypeFlags"));
        if (auto m = kv3_get_f32x12(e, "m_vTransform"); m && !world_is_identity(*m)) obj.transform = *m;
        obj.tint = read_tint_color(e);
        node.objects.push_back(std::move(obj));
    }
    for (const Kv3Value& e : kv3_get_array(root, "m_aggregateSceneObjects")) {
        if (!world_nonempty_object(e)) continue;
        const std::string_view* model = world_nonempty_string(e, "m_renderableModel");
        if (model == nullptr) continue;
        AggregateObject agg;
        agg.model = slash_normalised(*model);
        std::vector<Matrix3x4> fragments;
        for (const Kv3Value& f : kv3_get_array(e, "m_fragmentTransforms")) {
            const std::vector<float> n = kv3_floats(f);
            if (n.size() < 12) continue;
            Matrix3x4 m;
            std::copy_n(n.begin(), 12, m.begin());
            fragments.push_back(m);
        }
        std::size_t counter = 0;
        const std::span<const Kv3Value> meshes = kv3_get_array(e, "m_aggregateMeshes");
        agg.meshes.reserve(meshes.size());
        for (const Kv3Value& m : meshes) agg.meshes.push_back(world_aggregate_mesh(m, fragments, counter));
        node.aggregates.push_back(std::move(agg));
    }
    return node;
}

Source2World read_world_root(const Kv3Value& root, std::vector<std::string>& node_paths) {
    Source2World world;
    const Kv3Value* lighting = root.find("m_worldLightingInfo");
    if (lighting == nullptr) lighting = root.find("m_bakedLightingInfo");
    if (lighting != nullptr && lighting->is<Kv3Object>()) {
        if (const Kv3Value* s = lighting->find("m_vLightmapUvScale")) {
            const std::vector<float> f = kv3_floats(*s);
            if (f.size() >= 2) world.lightmap_uv_scale = {f[0], f[1]};
        }
        for (const Kv3Value& e : kv3_get_array(*lighting, "m_lightMaps"))
            if (const auto* s = e.get_if<std::string_view>()) world.lightmaps.push_back(slash_normalised(*s));
        if (const Kv3Value* v = lighting->find("m_nLightmapGameVersionNumber"))
            if (auto n = kv3_as_i64(v)) world.lightmap_game_version = static_cast<std::uint32_t>(*n);
        if (const Kv3Value* v = lighting->find("m_bSHLightmaps")) world.sh_lightmaps = world_flag_true(v);
    }
    for (const Kv3Value& e : kv3_get_array(root, "m_entityLumps"))
        if (const auto* s = e.get_if<std::string_view>()) world.entity_lumps.push_back(slash_normalised(*s));

    for (const Kv3Value& e : kv3_get_array(root, "m_worldNodes")) {
        if (!world_nonempty_object(e)) continue;
        const std::string_view* prefix = world_nonempty_string(e, "m_worldNodePrefix");
        if (prefix != nullptr) node_paths.push_back(slash_normalised(*prefix) + ".vwnod");
    }
    return world;
}

platform::Result<Source2World> load_source2_world(const Source2Vfs& vfs, std::string_view map) {
    const std::string path = fmt::format("maps/{}/world.vwrld", map);
    ZEMT_TRY(std::optional<Resource> res, load_resource(vfs, path));
    if (!res) return platform::failf("{} is not in the search path", path);
    auto root = resource_block_kv3(*res, "DATA");
    if (!root) return std::unexpected(std::move(root).error().context(path));

    std::vector<std::string> node_paths;
    Source2World world = read_world_root(root->root(), node_paths);
    for (const std::string& node_path : node_paths) {
        auto node = load_resource(vfs, node_path);
        if (!node) return std::unexpected(std::move(node).error().context(node_path));
        if (!*node) {
            platform::log::warn(kSource2WorldLogTarget, "{}: missing", node_path);
            continue;
        }
        auto node_root = resource_block_kv3(**node, "DATA");
        if (!node_root) return std::unexpected(std::move(node_root).error().context(node_path));
        world.nodes.push_back(read_world_node_objects(node_root->root()));
    }
    if (world.nodes.empty()) return platform::failf("{}: no world nodes", path);
    return world;
}

}  // namespace zemt::bake::source2
