#include "platform/saturating.hpp"
#include "zemt-bake/ir/entities.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <fmt/format.h>

#include "zemt-bake/ir/scene_text.hpp"

namespace zemt::bake {

namespace {

// An unsigned 32-bit decimal: an optional "+", then digits only. Anything
// else, an empty text, a lone sign or an overflow gives 0.
std::uint32_t parse_plain_u32(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(v);
}

// Damage classes a damage-type filter with type d lets through.
std::uint8_t damage_mask(std::uint32_t d) {
    std::uint8_t mask = 0;
    if (d == 0 || d == 2) mask |= 1;
    if ((d & ~std::uint32_t{4 | 128}) == 0) mask |= 2;
    if (d == 0 || d == 64) mask |= 4;
    if (d == 0 || d == 1) mask |= 8;
    return mask;
}

}  // namespace

namespace {

// What a string of `n` bytes holds beyond itself: nothing within the short
// form, else its characters.
std::uint64_t string_heap(std::size_t n) { return n > 15 ? n + 1 : 0; }

// The parse of parse_entity_lump; `kept(bytes)` is told what each entity
// kept holds (itself in the list, its keys and values) and stops the parse
// by answering false.
template <class Kept>
void parse_entities(std::string_view text, std::vector<IrEntity>& out, Kept&& kept) {
    std::optional<IrEntity> open;
    std::optional<std::string> pending;
    std::uint64_t open_bytes = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_of("\"{}", i);
        if (i == std::string_view::npos) break;
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i + 1;
            const std::size_t close = text.find('"', start);
            const std::string_view s =
                close == std::string_view::npos ? text.substr(start) : text.substr(start, close - start);
            i = close == std::string_view::npos ? text.size() : close + 1;
            if (!open) {
                pending.reset();
            } else if (!pending) {
                pending.emplace(s);
            } else {
                // A tree node of two strings, or a pair of them in `repeated`.
                open_bytes += 32 + 2 * sizeof(std::string) + string_heap(pending->size()) + string_heap(s.size());
                open->set(std::move(*pending), std::string(s));
                pending.reset();
            }
        } else if (c == '{') {
            open.emplace();
            open_bytes = 0;
            ++i;
        } else {
            if (open) {
                if (!open->keys.empty()) {
                    // The list's own room counted twice over for its growth.
                    if (!kept(open_bytes + 2 * sizeof(IrEntity))) return;
                    out.push_back(std::move(*open));
                }
                open.reset();
            }
            pending.reset();
            ++i;
        }
    }
}

}  // namespace

std::vector<IrEntity> parse_entity_lump(std::string_view text) {
    std::vector<IrEntity> out;
    parse_entities(text, out, [](std::uint64_t) { return true; });
    return out;
}

platform::Result<std::vector<IrEntity>> parse_entity_lump(std::string_view text, platform::MemoryReservation& share) {
    // The share grows a slice at a time, each slice taken before the
    // entities it counts are kept: as large as what is counted already,
    // from 64 KiB to 8 MiB, so that a small map takes little.
    constexpr std::uint64_t kFirstSlice = std::uint64_t{64} << 10, kSlice = std::uint64_t{8} << 20;
    std::vector<IrEntity> out;
    std::uint64_t room = 0, counted = 0;
    std::optional<platform::Error> refused;
    parse_entities(text, out, [&](std::uint64_t bytes) {
        if (bytes <= room) {
            room -= bytes;
            return true;
        }
        const std::uint64_t slice = std::max(std::clamp(counted, kFirstSlice, kSlice), bytes);
        if (auto grown = share.grow("entities", fmt::format("{} entities and their keys", out.size() + 1), slice);
            !grown) {
            refused = std::move(grown).error();
            return false;
        }
        room += slice - bytes;
        counted += slice;
        return true;
    });
    if (refused) return std::unexpected(std::move(*refused));
    return out;
}

std::optional<std::string_view> entity_get(const IrEntity& entity, std::string_view key) {
    if (const auto it = entity.keys.find(key); it != entity.keys.end()) return std::string_view(it->second);
    for (const auto& [k, v] : entity.keys)
        if (ascii_iequal(k, key)) return std::string_view(v);
    return std::nullopt;
}

std::optional<Vec3f> entity_vec3(const IrEntity& entity, std::string_view key) {
    const auto value = entity_get(entity, key);
    if (!value) return std::nullopt;
    const std::string_view s = *value;
    Vec3f out{};
    std::size_t found = 0;
    std::size_t i = 0;
    while (i < s.size() && found < 3) {
        if (const std::size_t n = unicode_space_at(s, i); n != 0) {
            i += n;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && unicode_space_at(s, i) == 0) ++i;
        if (const auto v = parse_decimal_f32(s.substr(start, i - start))) out[found++] = *v;
    }
    if (found < 3) return std::nullopt;
    return out;
}

std::optional<float> entity_f32(const IrEntity& entity, std::string_view key) {
    const auto value = entity_get(entity, key);
    if (!value) return std::nullopt;
    return parse_decimal_f32(trim_unicode_space(*value));
}

std::optional<std::string_view> entity_get_nocase(const IrEntity& entity, std::string_view key) {
    for (const auto& [k, v] : entity.keys)
        if (ascii_iequal(k, key)) return std::string_view(v);
    for (const auto& [k, v] : entity.repeated)
        if (ascii_iequal(k, key)) return std::string_view(v);
    return std::nullopt;
}

std::uint32_t f32_to_u32_saturating(float value) { return platform::saturating_cast<std::uint32_t>(value); }

DamageFilter breakable_damage_filter(const IrEntity& entity, const FilterIndex& filters) {
    if (const auto cls = entity_get(entity, "classname"); cls && cls->starts_with("func_breakable")) {
        if (const auto flags = entity_get(entity, "spawnflags")) {
            if (const auto f = parse_decimal_f32(trim_unicode_space(*flags)); f && (f32_to_u32_saturating(*f) & 1u))
                return {.applies = true, .harmed_by = 0, .unresolved = false};
        }
    }
    const auto named = entity_get_nocase(entity, "damagefilter");
    const std::string_view name = named ? trim_unicode_space(*named) : std::string_view{};
    if (name.empty()) return {};

    const DamageFilter unresolved{.applies = false, .harmed_by = 0, .unresolved = true};
    const auto it = filters.find(ascii_lower(name));
    if (it == filters.end()) return unresolved;
    const IrEntity& filter = it->second;
    if (entity_get(filter, "classname") != std::optional<std::string_view>("filter_damage_type")) return unresolved;

    const auto type = entity_get_nocase(filter, "damagetype");
    std::uint8_t mask = damage_mask(type ? parse_plain_u32(trim_unicode_space(*type)) : 0);

    if (const auto negated = entity_get_nocase(filter, "negated")) {
        const std::string_view v = trim_unicode_space(*negated);
        const bool keeps = v == "0" || (v.size() > 4 && ascii_iequal(v.substr(0, 5), "allow"));
        if (!keeps) mask ^= 15;
    }
    return {.applies = true, .harmed_by = mask, .unresolved = false};
}

std::string entity_label(const IrEntity& entity) {
    const std::string label = fmt::format("{} {}", entity_get(entity, "classname").value_or(std::string_view{}),
                                          entity_get(entity, "targetname").value_or(std::string_view{}));
    return std::string(trim_unicode_space(label));
}

bool is_axis_box(std::span<const IrPlane> planes) {
    if (planes.size() != 6) return false;
    for (const IrPlane& p : planes) {
        const bool axial = std::fabs(p.normal[0]) > 0.9999f || std::fabs(p.normal[1]) > 0.9999f ||
                           std::fabs(p.normal[2]) > 0.9999f;
        if (!axial) return false;
    }
    return true;
}

std::vector<std::string> areaportal_window_targets(std::span<const IrEntity> entities) {
    std::vector<std::string> out;
    for (const IrEntity& e : entities) {
        const auto classname = entity_get(e, "classname");
        if (!classname || *classname != "func_areaportalwindow") continue;
        const auto target = entity_get(e, "target");
        if (!target) continue;
        const std::string_view trimmed = trim_unicode_space(*target);
        if (trimmed.empty()) continue;
        out.push_back(ascii_lower(trimmed));
    }
    return out;
}

std::vector<std::uint32_t> entities_matching_target(const EntityNameIndex& index, std::string_view target) {
    std::vector<std::uint32_t> out;
    if (target.empty()) return out;
    const bool wildcard = target.back() == '*';
    const std::string_view want = wildcard ? target.substr(0, target.size() - 1) : target;
    for (const auto& [name, indices] : index) {
        if (name.empty()) continue;
        const bool match = wildcard ? name.size() >= want.size() && ascii_iequal(std::string_view(name).substr(0, want.size()), want)
                                    : ascii_iequal(name, want);
        if (match) out.insert(out.end(), indices.begin(), indices.end());
    }
    return out;
}

}  // namespace zemt::bake
