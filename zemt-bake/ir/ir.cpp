#include "zemt-bake/ir/ir.hpp"

#include <limits>
#include <stdexcept>

namespace zemt::bake {

void IrEntity::set(std::string key, std::string value) {
    auto it = keys.find(key);
    if (it == keys.end()) {
        keys.emplace(std::move(key), std::move(value));
        return;
    }
    repeated.emplace_back(std::move(key), std::move(it->second));
    it->second = std::move(value);
}

std::uint32_t IrSymbols::intern(std::string_view text) {
    if (auto it = string_index.find(std::string(text)); it != string_index.end()) return it->second;
    if (strings.size() >= symbols::kNone) throw std::length_error("symbols string table is full");
    const auto pos = static_cast<std::uint32_t>(strings.size());
    strings.emplace_back(text);
    string_index.emplace(std::string(text), pos);
    return pos;
}

std::int32_t IrSymbols::register_source(
    symbols::SourceKind kind, std::uint32_t index, std::int64_t sub, std::int64_t material,
    std::uint32_t surface_flags, std::uint32_t contents_flags,
    const std::function<std::string(std::uint32_t, std::uint32_t)>& label) {
    if (sources.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("symbols source table is full");
    const auto as_index = [](std::int64_t v) {
        return v < 0 || v >= static_cast<std::int64_t>(symbols::kNone) ? symbols::kNone
                                                                         : static_cast<std::uint32_t>(v);
    };
    std::uint32_t label_pos = symbols::kNone;
    const auto pair = std::make_pair(surface_flags, contents_flags);
    if (auto it = flag_labels.find(pair); it != flag_labels.end()) {
        label_pos = it->second;
    } else if (label) {
        label_pos = intern(label(surface_flags, contents_flags));
        flag_labels.emplace(pair, label_pos);
    }
    IrSource s;
    s.kind = kind;
    s.model = current_model;
    s.index = index;
    s.sub = as_index(sub);
    s.entity = current_entity;
    s.material = as_index(material);
    s.surface_flags = surface_flags;
    s.contents_flags = contents_flags;
    s.label = label_pos;
    sources.push_back(s);
    return static_cast<std::int32_t>(sources.size() - 1);
}

}  // namespace zemt::bake
