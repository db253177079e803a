#include "zemt/codecs/meta.hpp"

#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

platform::Result<MapKind> decode_map_kind(std::uint8_t byte) {
    if (byte >= kMapKindCount) return platform::failf("unknown map kind {}", byte);
    return static_cast<MapKind>(byte);
}

platform::Result<MapOrigin> decode_map_origin(const fb::MapOrigin& table) {
    MapOrigin o;
    o.name = schema::copy_string(table.name());
    o.hash = table.hash();
    ZEMT_TRY(o.kind, decode_map_kind(table.kind()));
    return o;
}

flatbuffers::Offset<fb::MapOrigin> encode_map_origin(flatbuffers::FlatBufferBuilder& builder,
                                                     const MapOrigin& origin) {
    auto name = builder.CreateString(origin.name);
    return fb::CreateMapOrigin(builder, name, origin.hash, static_cast<std::uint8_t>(origin.kind));
}

std::optional<KeyValue> next_key_value(KeyValueCursor& cursor) {
    if (!cursor.vector || cursor.next >= cursor.vector->size()) return std::nullopt;
    const fb::KeyValue* kv = cursor.vector->Get(cursor.next++);
    return KeyValue{schema::copy_string(kv->key()), schema::copy_string(kv->value())};
}

std::vector<KeyValue> collect_key_values(
    const flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>* vector) {
    std::vector<KeyValue> out;
    if (!vector) return out;
    out.reserve(vector->size());
    KeyValueCursor cursor{vector};
    while (auto kv = next_key_value(cursor)) out.push_back(std::move(*kv));
    return out;
}

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::KeyValue>>> encode_key_values(
    flatbuffers::FlatBufferBuilder& builder, const std::vector<KeyValue>& pairs) {
    std::vector<flatbuffers::Offset<fb::KeyValue>> tables;
    tables.reserve(pairs.size());
    for (const KeyValue& kv : pairs) {
        auto key = builder.CreateString(kv.key);
        auto value = builder.CreateString(kv.value);
        tables.push_back(fb::CreateKeyValue(builder, key, value));
    }
    return builder.CreateVector(tables);
}

platform::Result<MetaSection> decode_meta_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kLevelMeta));
    const auto* root = schema::root_of<fb::LevelMeta>(payload);
    MetaSection out;
    out.name = schema::copy_string(root->name());
    LevelMeta& m = out.meta;
    m.title = schema::copy_string(root->title());
    m.author = schema::copy_string(root->author());
    m.description = schema::copy_string(root->description());
    m.generator = schema::copy_string(root->generator());
    m.version = root->version();
    m.created_unix = root->created_unix();
    ZEMT_TRY(m.kind, decode_map_kind(root->kind()));
    if (const fb::MapOrigin* origin = root->origin()) {
        ZEMT_TRY(m.origin, decode_map_origin(*origin));
    }
    m.tags = collect_key_values(root->tags());
    return out;
}

std::vector<std::byte> encode_meta_section(std::string_view name, const LevelMeta& meta) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(meta_section_bound(name, meta)));
    auto name_s = b.CreateString(name);
    auto title = b.CreateString(meta.title);
    auto author = b.CreateString(meta.author);
    auto description = b.CreateString(meta.description);
    auto generator = b.CreateString(meta.generator);
    flatbuffers::Offset<fb::MapOrigin> origin;
    if (meta.origin) origin = encode_map_origin(b, *meta.origin);
    auto tags = encode_key_values(b, meta.tags);
    auto root = fb::CreateLevelMeta(b, name_s, title, meta.version, author, description,
                                    meta.created_unix, generator,
                                    static_cast<std::uint8_t>(meta.kind), origin, tags);
    return schema::finish(b, root);
}

std::uint64_t meta_section_bound(std::string_view name, const LevelMeta& meta) {
    using namespace schema;
    std::uint64_t n = kBufferOverhead + table_bound(10) + string_bound(name.size()) +
                      string_bound(meta.title.size()) + string_bound(meta.author.size()) +
                      string_bound(meta.description.size()) + string_bound(meta.generator.size()) +
                      vector_bound(meta.tags.size(), 4);
    if (meta.origin) n += table_bound(3) + string_bound(meta.origin->name.size());
    for (const KeyValue& kv : meta.tags) {
        n += table_bound(2) + string_bound(kv.key.size()) + string_bound(kv.value.size());
    }
    return n;
}

}  // namespace zemt::codecs
