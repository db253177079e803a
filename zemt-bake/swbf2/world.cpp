#include "zemt-bake/swbf2/world.hpp"

#include <cmath>

#include <fmt/format.h>

#include "zemt-bake/games/command_line.hpp"
#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake::swbf2 {

namespace {

// The first child of the entry with this hash.
const ConfigEntry* config_child(const ConfigEntry& e, std::uint32_t hash) {
    for (const ConfigEntry& c : e.children)
        if (c.hash == hash) return &c;
    return nullptr;
}

std::string plain_vec3(const Vec3& v) {
    return fmt::format("{} {} {}", games::plain_single(v[0]), games::plain_single(v[1]), games::plain_single(v[2]));
}

// The nodes of one path entry, in order.
std::vector<PathNode> path_nodes(const ConfigEntry& path) {
    std::vector<PathNode> nodes;
    const ConfigEntry* list = config_child(path, 0x514E905Au);
    if (!list) return nodes;
    for (const ConfigEntry& node : list->children) {
        if (node.hash != 0xB1C14E0Du) continue;
        const ConfigEntry* at = config_child(node, 0x934F4E0Au);
        if (!at || at->values.size() < 3) continue;
        const float x = config_float(at->values[0]), y = config_float(at->values[1]), z = config_float(at->values[2]);
        std::array<float, 4> q{0, 0, 0, 1};
        if (const ConfigEntry* turn = config_child(node, 0x21AC415Fu); turn && turn->values.size() >= 4) {
            // Stored (w, x, y, z).
            q = {config_float(turn->values[1]), config_float(turn->values[2]), config_float(turn->values[3]),
                 config_float(turn->values[0])};
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (float& c : q) c /= length;
        }
        nodes.push_back(PathNode{{-q[0], -q[1], q[2], q[3]}, {x, y, -z}});
    }
    return nodes;
}

}  // namespace

Swbf2World read_swbf2_world(Bytes payload) {
    Swbf2World w;
    w.name = chunk_name(payload).value_or(std::string());
    for (const UcfbChunk& c : ucfb_children(payload)) {
        std::vector<WorldObject>* list = nullptr;
        switch (c.id) {
            case fourcc("inst"): list = &w.instances; break;
            case fourcc("regn"): list = &w.regions; break;
            case fourcc("BARR"): list = &w.barriers; break;
            case fourcc("Hint"): list = &w.hints; break;
            case fourcc("TNAM"):
            case fourcc("SNAM"): {
                std::string text = lowercase_cstr(c.data);
                auto& field = c.id == fourcc("TNAM") ? w.terrain_name : w.sky_name;
                field = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
                break;
            }
            default: break;
        }
        if (!list) continue;
        if (auto object = read_world_object(c.data, w.name)) list->push_back(std::move(*object));
    }
    return w;
}

std::optional<WorldObject> read_world_object(Bytes payload, std::string_view world_name) {
    const auto info = first_child(payload, fourcc("INFO"));
    if (!info) return std::nullopt;
    WorldObject o;
    bool placed = false;
    for (const UcfbChunk& c : ucfb_children(info->data)) {
        switch (c.id) {
            case fourcc("NAME"): o.name = cstr_text(c.data); break;
            case fourcc("TYPE"): o.class_name = cstr_text(c.data); break;
            case fourcc("SIZE"):
                if (c.data.size() >= 12) o.size = Vec3{f32_at(c.data, 0), f32_at(c.data, 4), f32_at(c.data, 8)};
                break;
            case fourcc("XFRM"):
                if (c.data.size() < 48) break;
                for (int r = 0; r < 3; ++r)
                    for (int col = 0; col < 3; ++col) o.rotation[r][col] = f32_at(c.data, 4 * (3 * col + r));
                o.position = {f32_at(c.data, 36), f32_at(c.data, 40), f32_at(c.data, 44)};
                placed = true;
                break;
            default: break;
        }
    }
    if (!placed) return std::nullopt;
    for (const UcfbChunk& c : ucfb_children(payload))
        if (c.id == fourcc("PROP") && c.data.size() >= 4)
            o.properties.emplace_back(u32_at(c.data, 0), cstr_text(c.data.subspan(4)));
    o.layer = std::string(world_name);
    return o;
}

std::map<std::uint32_t, std::string> world_property_names() {
    std::map<std::uint32_t, std::string> out;
    for (std::string_view n : {"AmbientSound", "CaptureRegion", "ClassLabel", "ClassParent", "GeometryName", "Label",
                               "Layer", "MaxHealth", "Name", "Radius", "SpawnPath", "Team"})
        out.emplace(swbf2_name_hash(n), ascii_lower(n));
    return out;
}

IrEntity world_object_entity(const WorldObject& object, const std::map<std::uint32_t, std::string>& names) {
    IrEntity e;
    // A key already there keeps its first value; a later one is kept aside.
    auto add = [&e](std::string key, std::string value) {
        const auto it = e.keys.find(key);
        if (it == e.keys.end()) e.keys.emplace(std::move(key), std::move(value));
        else e.repeated.emplace_back(std::move(key), std::move(value));
    };
    add("classname", object.class_name);
    add("targetname", object.name);
    add("layer", object.layer);
    add("origin", plain_vec3(object.position));
    if (object.size) add("size", plain_vec3(*object.size));
    for (const auto& [hash, value] : object.properties) {
        const auto known = names.find(hash);
        add(known != names.end() ? known->second : fmt::format("prop_{:08x}", hash), value);
    }
    return e;
}

Swbf2ClassKind swbf2_class_kind(std::string_view class_name) {
    const std::string n = ascii_lower(class_name);
    if (!n.starts_with("com_")) return Swbf2ClassKind::Other;
    auto has = [&n](std::string_view part) { return n.find(part) != std::string::npos; };
    if (has("controlzone")) return Swbf2ClassKind::ControlZone;
    if (has("flag") || has("ctfbase")) return Swbf2ClassKind::Flag;
    if (has("recharge") || has("item_")) return Swbf2ClassKind::Pickup;
    if (has("snd") || has("sound") || has("effect")) return Swbf2ClassKind::SoundOrEffect;
    return Swbf2ClassKind::Other;
}

bool is_layer_without_geometry(std::string_view world_name) {
    const std::string n = ascii_lower(world_name);
    for (std::string_view suffix : {"sound", "soundregions", "soundspaces", "soundemitters", "soundtriggers", "rumble",
                                    "reflections", "shadows"})
        if (n.ends_with(suffix)) return true;
    return false;
}

void read_swbf2_paths(const ConfigEntry& root, PathMap& paths) {
    // Every entry below the root, depth first in file order, without recursion.
    std::vector<std::pair<const std::vector<ConfigEntry>*, std::size_t>> stack{{&root.children, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const ConfigEntry& e = (*list)[next++];
        if (e.hash == 0x84874D36u && e.text) {
            std::vector<PathNode> nodes = path_nodes(e);
            if (!nodes.empty()) paths.try_emplace(ascii_lower(*e.text), std::move(nodes));
        }
        if (!e.children.empty()) stack.emplace_back(&e.children, 0);
    }
}

}  // namespace zemt::bake::swbf2
