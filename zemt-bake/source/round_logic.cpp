#include "zemt-bake/source/round_logic.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "zemt-bake/ir/entities.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/entities.hpp"

namespace zemt::bake::source {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

bool starts_with_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

// A UTF-8 continuation byte: not the start of a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr std::array<std::string_view, 13> kSeedClasses = {
    "path_track",         "logic_auto",           "tf_logic_koth",           "item_teamflag",
    "tf_logic_arena",     "func_tracktrain",      "team_round_timer",        "func_capturezone",
    "team_control_point", "tf_logic_competitive", "trigger_capture_area",    "team_control_point_round",
    "team_control_point_master",
};

struct RelayRow {
    std::string_view cls;
    std::array<std::string_view, 5> inputs;
};
constexpr std::array<RelayRow, 7> kRelays = {{
    {"logic_relay", {"trigger"}},
    {"logic_timer", {"enable", "toggle", "firetimer"}},
    {"logic_case", {"pickrandom", "pickrandomshuffle", "invalue"}},
    {"logic_branch", {"test", "toggletest", "setvaluetest"}},
    {"math_counter", {"add", "subtract", "multiply", "divide", "setvalue"}},
    {"logic_compare", {"compare", "setvaluecompare"}},
    {"logic_multicompare", {"comparevalues"}},
}};

bool is_relay(std::string_view cls, std::string_view input) {
    for (const RelayRow& row : kRelays)
        if (row.cls == cls)
            return std::find(row.inputs.begin(), row.inputs.end(), input) != row.inputs.end() && !input.empty();
    return false;
}

namespace input_bit {
constexpr std::uint8_t open = 1, toggle = 2, kill = 4, disable = 8, turnoff = 16, disablecollision = 32;
}

std::uint8_t received_bit(std::string_view input) {
    if (input == "open") return input_bit::open;
    if (input == "toggle") return input_bit::toggle;
    if (input == "kill" || input == "killhierarchy") return input_bit::kill;
    if (input == "disable") return input_bit::disable;
    if (input == "turnoff") return input_bit::turnoff;
    if (input == "disablecollision") return input_bit::disablecollision;
    return 0;
}

enum class Filter : std::uint8_t { All = 0, User = 1, Open = 2 };

// A visit packed as one word: entity index, filter, user byte.
std::uint64_t visit_key(std::uint32_t entity, Filter filter, std::uint8_t byte) {
    return (std::uint64_t{entity} << 16) | (std::uint64_t(filter) << 8) | byte;
}

bool keeps(Filter filter, std::uint8_t byte, std::string_view key) {
    switch (filter) {
        case Filter::All: return true;
        case Filter::User:
            return key.size() == 7 && ascii_iequal(key.substr(0, 6), "onuser") &&
                   static_cast<std::uint8_t>(key[6]) == byte;
        case Filter::Open: return ascii_iequal(key, "onopen") || ascii_iequal(key, "onfullyopen");
    }
    return false;
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> entity_pairs_with_prefix(const IrEntity& entity,
                                                                                    std::string_view prefix) {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const auto& [k, v] : entity.keys)
        if (starts_with_folded(k, prefix)) out.emplace_back(k, v);
    for (const auto& [k, v] : entity.repeated)
        if (starts_with_folded(k, prefix)) out.emplace_back(k, v);
    return out;
}

std::vector<std::string_view> split_output_fields(std::string_view value) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ',' || value[i] == '\x1b') {
            out.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(value.substr(start));
    return out;
}

bool target_name_matches(std::string_view pattern, std::string_view name) {
    if (name.empty()) return false;
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
        if (name.size() < prefix.size()) return false;
        if (prefix.size() < name.size() && is_continuation(name[prefix.size()])) return false;
        return ascii_iequal(name.substr(0, prefix.size()), prefix);
    }
    return ascii_iequal(pattern, name);
}

std::vector<std::uint64_t> round_logic_entities(std::span<const IrEntity> entities) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const auto cls = entity_text(entities[i], "classname");
        if (cls && std::find(kSeedClasses.begin(), kSeedClasses.end(), *cls) != kSeedClasses.end()) out.push_back(i);
    }
    return out;
}

std::vector<RoundLogicFate> resolve_round_logic(std::span<const IrEntity> entities) {
    const std::size_t count = entities.size();
    std::vector<RoundLogicFate> fates(count, RoundLogicFate::Unchanged);
    if (count == 0) return fates;
    // Entity indices are 32-bit throughout the level; a map past that is not one.
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));

    EntityNameIndex names, parents;
    std::vector<std::string_view> classes(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const IrEntity& e = entities[i];
        classes[i] = entity_class(e);
        if (const auto name = entity_text(e, "targetname"); name && !name->empty()) names[lowered(*name)].push_back(i);
        if (const auto parent = entity_get(e, "parentname")) {
            const std::string_view before = parent->substr(0, parent->find(','));
            const std::string_view trimmed = trim_unicode_space(before);
            if (!trimmed.empty()) parents[lowered(trimmed)].push_back(i);
        }
    }

    struct Visit {
        std::uint32_t entity;
        Filter filter;
        std::uint8_t byte;
    };
    std::vector<Visit> stack;
    std::unordered_set<std::uint64_t> made;
    std::vector<std::uint8_t> received(n, 0);
    for (const std::uint64_t i : round_logic_entities(entities.first(n)))
        stack.push_back({static_cast<std::uint32_t>(i), Filter::All, 0});

    std::vector<std::uint32_t> targets;
    for (;;) {
        while (!stack.empty()) {
            const Visit v = stack.back();
            stack.pop_back();
            if (!made.insert(visit_key(v.entity, v.filter, v.byte)).second) continue;
            for (const auto& [key, value] : entity_pairs_with_prefix(entities[v.entity], "on")) {
                if (!keeps(v.filter, v.byte, key)) continue;
                const std::vector<std::string_view> fields = split_output_fields(value);
                if (fields.size() < 2) continue;
                const std::string input = lowered(trim_unicode_space(fields[1]));
                const std::string_view target = trim_unicode_space(fields[0]);
                targets.clear();
                if (ascii_iequal(target, "!self")) {
                    targets.push_back(v.entity);
                } else if (target.starts_with('!')) {
                } else if (target.ends_with('*')) {
                    targets = entities_matching_target(names, target);
                } else if (const auto it = names.find(lowered(target)); it != names.end()) {
                    targets = it->second;
                }
                const std::uint8_t bit = received_bit(input);
                for (const std::uint32_t t : targets) {
                    if (is_relay(classes[t], input)) stack.push_back({t, Filter::All, 0});
                    if (input.size() == 9 && input.starts_with("fireuser"))
                        stack.push_back({t, Filter::User, static_cast<std::uint8_t>(input[8])});
                    received[t] |= bit;
                }
            }
        }
        // Doors the round opens or toggles pass their opening on.
        for (std::uint32_t i = 0; i < n; ++i)
            if (classes[i].starts_with("func_door") && (received[i] & (input_bit::open | input_bit::toggle)) &&
                !made.contains(visit_key(i, Filter::Open, 0)))
                stack.push_back({i, Filter::Open, 0});
        if (stack.empty()) break;
    }

    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t r = received[i];
        const std::string_view cls = classes[i];
        RoundLogicFate& fate = fates[i];
        if (r & input_bit::kill) {
            fate = RoundLogicFate::Removed;
        } else if (cls == "func_door") {
            if (r & input_bit::open) fate = RoundLogicFate::GateOpened;
        } else if (cls == "func_door_rotating") {
            if (r & (input_bit::open | input_bit::toggle)) fate = RoundLogicFate::SwingGateOpened;
        } else if (cls == "func_brush" || cls == "func_movelinear") {
            if (r & input_bit::disable) fate = RoundLogicFate::Removed;
        } else if (cls == "func_wall_toggle") {
            if (r & (input_bit::toggle | input_bit::disable)) fate = RoundLogicFate::Removed;
        } else if (cls.starts_with("prop_dynamic")) {
            const bool off = r & input_bit::turnoff, no_collision = r & input_bit::disablecollision;
            if ((r & input_bit::disable) || (off && no_collision))
                fate = RoundLogicFate::Removed;
            else if (off)
                fate = RoundLogicFate::Hidden;
            else if (no_collision)
                fate = RoundLogicFate::CollisionOff;
        }
    }

    // Children of killed entities go with them, at any depth.
    std::vector<std::uint32_t> killed;
    for (std::uint32_t i = 0; i < n; ++i)
        if (received[i] & input_bit::kill) killed.push_back(i);
    while (!killed.empty()) {
        const std::uint32_t p = killed.back();
        killed.pop_back();
        const auto name = entity_text(entities[p], "targetname");
        if (!name || name->empty()) continue;
        const auto it = parents.find(lowered(*name));
        if (it == parents.end()) continue;
        for (const std::uint32_t c : it->second) {
            if (fates[c] == RoundLogicFate::Removed) continue;
            fates[c] = RoundLogicFate::Removed;
            killed.push_back(c);
        }
    }
    return fates;
}

}  // namespace zemt::bake::source
