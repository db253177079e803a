#include "zemt/codecs/entities.hpp"

#include "zemt/codecs/meta.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

std::optional<Entity> next_entity(EntityCursor& cursor) {
    if (!cursor.vector || cursor.next >= cursor.vector->size()) return std::nullopt;
    const fb::Entity* e = cursor.vector->Get(cursor.next++);
    return Entity{schema::copy_string(e->classname()), collect_key_values(e->keys())};
}

platform::Result<std::vector<Entity>> decode_entities_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kEntities));
    const auto* root = schema::root_of<fb::Entities>(payload);
    std::vector<Entity> out;
    if (!root->items()) return out;
    out.reserve(root->items()->size());
    EntityCursor cursor{root->items()};
    while (auto e = next_entity(cursor)) out.push_back(std::move(*e));
    return out;
}

std::vector<std::byte> encode_entities_section(std::span<const Entity> entities) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(entities_section_bound(entities)));
    std::vector<flatbuffers::Offset<fb::Entity>> tables;
    tables.reserve(entities.size());
    for (const Entity& e : entities) {
        auto classname = b.CreateString(e.classname);
        auto keys = encode_key_values(b, e.keys);
        tables.push_back(fb::CreateEntity(b, classname, keys));
    }
    auto items = b.CreateVector(tables);
    return schema::finish(b, fb::CreateEntities(b, items));
}

std::uint64_t entities_section_bound(std::span<const Entity> entities) {
    using namespace schema;
    std::uint64_t n = kBufferOverhead + table_bound(1) + vector_bound(entities.size(), 4);
    for (const Entity& e : entities) {
        n += table_bound(2) + string_bound(e.classname.size()) + vector_bound(e.keys.size(), 4);
        for (const KeyValue& kv : e.keys) {
            n += table_bound(2) + string_bound(kv.key.size()) + string_bound(kv.value.size());
        }
    }
    return n;
}

}  // namespace zemt::codecs
