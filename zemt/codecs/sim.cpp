// The simulation section's frame: the root table, SimMeta, and the order in
// which the lists are converted and built.

#include "zemt/codecs/sim.hpp"

#include "zemt/codecs/meta.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/sim_records.hpp"
#include "zemt/codecs/sim_util.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

// Each element of a verified vector of tables through a fallible conversion,
// in order; the first failure ends the list.
template <typename R, typename T, typename F>
platform::Status convert_each(const TableVector<T>* v, std::vector<R>& out, F&& convert) {
    if (!v) return {};
    out.reserve(v->size());
    for (const T* t : *v) {
        ZEMT_TRY(R r, convert(*t));
        out.push_back(std::move(r));
    }
    return {};
}

template <typename R, typename T, typename F>
void map_each(const TableVector<T>* v, std::vector<R>& out, F&& convert) {
    if (!v) return;
    out.reserve(v->size());
    for (const T* t : *v) out.push_back(convert(*t));
}

platform::Result<LevelMeta> decode_sim_meta(const fb::SimMeta* t) {
    LevelMeta m;
    if (!t) return m;
    m.author = schema::copy_string(t->author());
    m.description = schema::copy_string(t->description());
    m.generator = schema::copy_string(t->generator());
    m.created_unix = t->created_unix();
    ZEMT_TRY(m.kind, decode_map_kind(t->kind()));
    if (const fb::MapOrigin* origin = t->origin()) {
        ZEMT_TRY(m.origin, decode_map_origin(*origin));
    }
    return m;
}

flatbuffers::Offset<fb::SimMeta> encode_sim_meta(flatbuffers::FlatBufferBuilder& b,
                                                 const LevelMeta& m) {
    const auto author = b.CreateString(m.author);
    const auto description = b.CreateString(m.description);
    const auto generator = b.CreateString(m.generator);
    flatbuffers::Offset<fb::MapOrigin> origin;
    if (m.origin) origin = encode_map_origin(b, *m.origin);
    return fb::CreateSimMeta(b, author, description, m.created_unix, generator,
                             static_cast<std::uint8_t>(m.kind), origin);
}

template <typename T, typename R, typename F>
flatbuffers::Offset<TableVector<T>> build_each(flatbuffers::FlatBufferBuilder& b,
                                               const std::vector<R>& records, F&& encode) {
    std::vector<flatbuffers::Offset<T>> tables;
    tables.reserve(records.size());
    for (const R& r : records) tables.push_back(encode(b, r));
    return b.CreateVector(tables);
}

template <typename R, typename F>
std::uint64_t list_bound(const std::vector<R>& records, F&& element_bound) {
    std::uint64_t n = bound::vector(records.size(), 4);
    for (const R& r : records) n += element_bound(r);
    return n;
}

}  // namespace

platform::Result<Sim> decode_sim_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kSim));
    const auto* root = schema::root_of<fb::Sim>(payload);
    Sim s;
    s.name = schema::copy_string(root->name());
    s.bounds = struct_or<Aabb>(root, fb::Sim::VT_BOUNDS);
    s.kill_y = root->kill_y();
    ZEMT_TRY(s.colliders, decode_colliders(root->colliders()));
    map_each(root->collision_models(), s.collision_models, decode_collision_model);
    s.collider_sources = schema::collect_strings(root->collider_sources());
    ZEMT_TRY_VOID(convert_each(root->breakables(), s.breakables, decode_breakable));
    ZEMT_TRY_VOID(convert_each(root->doors(), s.doors, decode_door));
    ZEMT_TRY_VOID(convert_each(root->triggers(), s.triggers, decode_trigger));
    s.teleport_dests = decode_teleport_dests(root->teleport_dests());
    ZEMT_TRY_VOID(convert_each(root->spawns(), s.spawns, decode_spawn));
    ZEMT_TRY(s.meta, decode_sim_meta(root->meta()));
    ZEMT_TRY_VOID(convert_each(root->hurt_volumes(), s.hurt_volumes, decode_hurt_volume));
    ZEMT_TRY_VOID(convert_each(root->movers(), s.movers, decode_mover));
    ZEMT_TRY_VOID(convert_each(root->rides(), s.rides, decode_ride));
    map_each(root->climbs(), s.climbs, decode_climb);
    ZEMT_TRY_VOID(convert_each(root->uses(), s.uses, decode_use));
    return s;
}

SectionBuffer encode_sim_section_buffer(const Sim& s) {
    flatbuffers::FlatBufferBuilder b(initial_capacity(sim_section_bound(s)), &large_builder_allocator());
    const auto name = b.CreateString(s.name);
    const auto colliders = build_each<fb::Collider>(b, s.colliders, encode_collider);
    const auto models = build_each<fb::CollisionModel>(b, s.collision_models, encode_collision_model);
    const auto sources = schema::create_strings(b, s.collider_sources);
    const auto breakables = build_each<fb::Breakable>(b, s.breakables, encode_breakable);
    const auto doors = build_each<fb::Door>(b, s.doors, encode_door);
    const auto triggers = build_each<fb::Trigger>(b, s.triggers, encode_trigger);
    const auto dests = encode_teleport_dests(b, s.teleport_dests);
    const auto spawns = build_each<fb::Spawn>(b, s.spawns, encode_spawn);
    const auto hurts = build_each<fb::HurtVolume>(b, s.hurt_volumes, encode_hurt_volume);
    const auto movers = build_each<fb::Mover>(b, s.movers, encode_mover);
    const auto rides = build_each<fb::Ride>(b, s.rides, encode_ride);
    const auto climbs = build_each<fb::Climb>(b, s.climbs, encode_climb);
    const auto uses = build_each<fb::Use>(b, s.uses, encode_use);
    const auto meta = encode_sim_meta(b, s.meta);
    const fb::Aabb bounds = fb_aabb(s.bounds);
    const auto root = fb::CreateSim(b, name, &bounds, s.kill_y, colliders, sources, breakables,
                                    doors, triggers, dests, spawns, meta, hurts, movers, rides,
                                    climbs, uses, models);
    return finish_handed_over(b, root);
}

std::vector<std::byte> encode_sim_section(const Sim& s) { return encode_sim_section_buffer(s).to_vector(); }

std::uint64_t sim_section_bound(const Sim& s) {
    std::uint64_t n = bound::kFinish + bound::table(17) + bound::struct_field(24) +
                      bound::string(s.name.size());
    n += list_bound(s.colliders, collider_bound);
    n += list_bound(s.collision_models, collision_model_bound);
    n += list_bound(s.collider_sources, [](const std::string& t) { return bound::string(t.size()); });
    n += list_bound(s.breakables, breakable_bound);
    n += list_bound(s.doors, door_bound);
    n += list_bound(s.triggers, trigger_bound);
    n += bound::vector(s.teleport_dests.size(), 16);
    n += list_bound(s.spawns, spawn_bound);
    n += list_bound(s.hurt_volumes, hurt_volume_bound);
    n += list_bound(s.movers, mover_bound);
    n += list_bound(s.rides, ride_bound);
    n += list_bound(s.climbs, climb_bound);
    n += list_bound(s.uses, use_bound);
    const LevelMeta& m = s.meta;
    n += bound::table(6) + bound::string(m.author.size()) + bound::string(m.description.size()) +
         bound::string(m.generator.size());
    if (m.origin) n += bound::table(3) + bound::string(m.origin->name.size());
    return n;
}

}  // namespace zemt::codecs
