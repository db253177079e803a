#include "zemt-bake/source2/entities.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "platform/float_text.hpp"
#include "platform/log.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/world.hpp"

namespace zemt::bake::source2 {

namespace {

// A double in positional notation with its shortest round-trip digits,
// appended to out.
void entities_append_double(double d, std::string& out) {
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "inf" : "-inf";
        return;
    }
    if (std::fabs(d) < 1e9 && d == std::trunc(d)) {
        fmt::format_to(std::back_inserter(out), "{}", static_cast<std::int64_t>(d));
        return;
    }
    if (std::signbit(d)) out += '-';
    out += platform::positional_digits(platform::shortest_digits(d));
}

// Appends the text of a value without an array's separators; false when it
// has none.
bool entities_append_scalar(const Kv3Value& v, std::string& out) {
    switch (v.kind()) {
        case Kv3Value::Kind::Bool: out += *v.get_if<bool>() ? '1' : '0'; return true;
        case Kv3Value::Kind::Int: fmt::format_to(std::back_inserter(out), "{}", *v.get_if<std::int64_t>()); return true;
        case Kv3Value::Kind::UInt: fmt::format_to(std::back_inserter(out), "{}", *v.get_if<std::uint64_t>()); return true;
        case Kv3Value::Kind::Double: entities_append_double(*v.get_if<double>(), out); return true;
        case Kv3Value::Kind::String: out += *v.get_if<std::string_view>(); return true;
        default: return false;
    }
}

void entities_append_text(const Kv3Value& v, std::string& out, bool& any) {
    if (const auto* arr = v.get_if<Kv3Array>()) {
        for (const Kv3Value& e : *arr) entities_append_text(e, out, any);
        return;
    }
    if (v.is<Kv3Null>() || v.is<Kv3Blob>() || v.is<Kv3Object>()) return;
    if (any) out += ' ';
    entities_append_scalar(v, out);
    any = true;
}

// Where an element of m_entityKeyValues keeps its keys; the nested document
// of m_keyValuesData is parsed into holder.
const Kv3Value* entities_keys_of(const Kv3Value& element, Kv3Document& holder, Kv3Limits limits) {
    const auto* obj = element.get_if<Kv3Object>();
    if (obj == nullptr || obj->empty()) return nullptr;
    if (const Kv3Value* kv = element.find("keyValues3Data")) {
        const Kv3Value* values = kv->find("values");
        return values != nullptr ? values : kv;
    }
    const Kv3Value* data = element.find("m_keyValuesData");
    if (data == nullptr) return nullptr;
    const auto* blob = data->get_if<Kv3Blob>();
    if (blob == nullptr || blob->empty()) return nullptr;
    auto doc = parse_kv3(*blob, limits);
    if (!doc) return nullptr;  // a broken nested document skips its entity
    holder = std::move(*doc);
    const Kv3Value* values = holder.root().find("values");
    return values != nullptr ? values : &holder.root();
}

// One lump's entities and children.
void entities_walk_lump(const Kv3Value& root, std::vector<IrEntity>& entities, std::vector<std::string>& children,
                        Kv3Limits limits) {
    if (const Kv3Value* list = root.find("m_entityKeyValues"))
        if (const auto* elements = list->get_if<Kv3Array>())
            for (const Kv3Value& element : *elements) {
                Kv3Document holder;
                const Kv3Value* keys = entities_keys_of(element, holder, limits);
                if (keys == nullptr) continue;
                IrEntity entity = kv3_object_to_entity(*keys);
                if (!entity.keys.empty()) entities.push_back(std::move(entity));
            }
    for (const Kv3Value& c : kv3_get_array(root, "m_childLumps"))
        if (const auto* s = c.get_if<std::string_view>()) children.push_back(slash_normalised(*s));
}

// Lumps read by one call at most: a world's lumps number a few dozen, and a
// set of lumps naming one another many times over would otherwise be read
// an exponential number of times.
constexpr std::size_t kEntitiesMaxLumpReads = 65536;

struct EntitiesLumpFrame {
    std::string name;
    std::string key;  // the file-system key, for the cycle test
    std::vector<std::string> children;
    std::size_t next = 0;
};

// Reads one lump's own entities; none when the lump is missing.
platform::Result<std::optional<EntitiesLumpFrame>> entities_read_lump(const Source2Vfs& vfs, std::string name,
                                                                      std::vector<IrEntity>& entities) {
    auto res = load_resource(vfs, name);
    if (!res) return std::unexpected(std::move(res).error().context(name));
    if (!*res) {
        platform::log::warn(kSource2EntitiesLogTarget, "{}: missing entity lump", name);
        return std::optional<EntitiesLumpFrame>();
    }
    auto root = resource_block_kv3(**res, "DATA");
    if (!root) return std::unexpected(std::move(root).error().context(name));
    EntitiesLumpFrame frame;
    entities_walk_lump(root->root(), entities, frame.children, Kv3Limits{});
    frame.key = vfs_key(name);
    frame.name = std::move(name);
    return std::optional<EntitiesLumpFrame>(std::move(frame));
}

}  // namespace

void read_source2_entity_lump(const Kv3Value& root, std::vector<IrEntity>& entities, std::vector<std::string>& children,
                              Kv3Limits limits) {
    entities_walk_lump(root, entities, children, limits);
}

std::optional<std::string> kv3_entity_text(const Kv3Value& value) {
    std::string out;
    if (value.is<Kv3Array>()) {
        bool any = false;
        entities_append_text(value, out, any);
        return out;
    }
    if (!entities_append_scalar(value, out)) return std::nullopt;
    return out;
}

IrEntity kv3_object_to_entity(const Kv3Value& value) {
    IrEntity entity;
    const auto* obj = value.get_if<Kv3Object>();
    if (obj == nullptr) return entity;
    for (const Kv3Member& m : *obj) {
        auto text = kv3_entity_text(m.value);
        if (!text) continue;
        std::string key(m.name());
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Straight into the key map: a repeated key replaces, nothing is kept aside.
        entity.keys.insert_or_assign(std::move(key), std::move(*text));
    }
    return entity;
}

platform::Status read_source2_entity_lumps(const Source2Vfs& vfs, std::string_view lump,
                                           std::vector<IrEntity>& entities) {
    ZEMT_TRY(auto first, entities_read_lump(vfs, std::string(lump), entities));
    if (!first) return {};
    // An explicit stack of the lumps being read, so neither a cycle nor a long
    // chain of children recurses.
    std::vector<EntitiesLumpFrame> stack;
    stack.push_back(std::move(*first));
    std::size_t reads = 1;
    while (!stack.empty()) {
        EntitiesLumpFrame& top = stack.back();
        if (top.next >= top.children.size()) {
            stack.pop_back();
            continue;
        }
        std::string child = top.children[top.next++];
        const std::string key = vfs_key(child);
        bool open = false;
        for (const EntitiesLumpFrame& f : stack) open = open || f.key == key;
        if (open) {
            platform::log::warn(kSource2EntitiesLogTarget, "{}: child lump {} is already being read", top.name, child);
            continue;
        }
        if (++reads > kEntitiesMaxLumpReads)
            return platform::failf("{}: more than {} entity lumps to read", lump, kEntitiesMaxLumpReads);
        ZEMT_TRY(auto frame, entities_read_lump(vfs, std::move(child), entities));
        if (frame) stack.push_back(std::move(*frame));
    }
    return {};
}

const IrEntity* find_env_sky(std::span<const IrEntity> entities) {
    const auto is_sky = [](const IrEntity& e) {
        auto cls = entity_get(e, "classname");
        if (!cls || *cls != "env_sky") return false;
        auto name = entity_get(e, "skyname");
        return name && !name->empty();
    };
    for (const IrEntity& e : entities) {
        if (!is_sky(e)) continue;
        auto disabled = entity_get(e, "startdisabled");
        if (!disabled || trim_unicode_space(*disabled) != "1") return &e;
    }
    for (const IrEntity& e : entities)
        if (is_sky(e)) return &e;
    return nullptr;
}

std::optional<std::array<float, 3>> entity_colour(const IrEntity& entity, std::string_view key) {
    auto text = entity_get(entity, key);
    if (!text) return std::nullopt;
    std::array<float, 3> c{};
    std::size_t n = 0;
    for (std::string_view piece : split_unicode_space(*text)) {
        if (n == 3) break;
        if (auto f = parse_decimal_f32(piece)) c[n++] = *f;
    }
    if (n < 3) return std::nullopt;
    if (c[0] > 1.5f || c[1] > 1.5f || c[2] > 1.5f)
        for (float& x : c) x *= 0.003921568859368563f;
    return c;
}

}  // namespace zemt::bake::source2
