#include <algorithm>

#include <fmt/format.h>

#include "zemt/symbols/symbols.hpp"

namespace zemt::symbols {

std::string describe_source(const Symbols& s, const SymbolSource& src) {
    std::string out(source_kind_name(src.kind));
    if (src.index != kNone) {
        fmt::format_to(std::back_inserter(out), " {}", src.index);
        if (src.sub != kNone) fmt::format_to(std::back_inserter(out), "/{}", src.sub);
    }
    if (src.model != kNone) fmt::format_to(std::back_inserter(out), " model {}", src.model);
    if (src.entity != kNone) fmt::format_to(std::back_inserter(out), " ent E{}", src.entity);

    const SymbolMaterial* mat =
        (src.material != kNone && src.material < s.materials.size()) ? &s.materials[src.material] : nullptr;
    auto string_at = [&](std::uint32_t idx) -> const std::string* {
        return idx < s.strings.size() ? &s.strings[idx] : nullptr;
    };
    if (src.name != kNone) {
        const std::string* t = string_at(src.name);
        if (t && !t->empty()) out += "  " + *t;
    } else if (mat && !mat->name.empty()) {
        out += "  " + mat->name;
    }
    if (src.label != kNone) {
        const std::string* t = string_at(src.label);
        if (t && !t->empty()) fmt::format_to(std::back_inserter(out), "  [{}]", *t);
    } else if (mat && !mat->flags_label.empty()) {
        fmt::format_to(std::back_inserter(out), "  [{}]", mat->flags_label);
    }
    return out;
}

std::string describe_collider_part(const Symbols& s, std::uint32_t part) {
    if (part >= s.colliders.size()) return "-";
    const ColliderPart& c = s.colliders[part];
    if (c.source >= s.sources.size()) return "-";
    return fmt::format("{}  part {}", describe_source(s, s.sources[c.source]), c.part);
}

std::string describe_triangle_source(const Symbols& s, std::uint32_t t) {
    // Runs whose first triangle is at most t.
    auto it = std::upper_bound(s.tri_runs.begin(), s.tri_runs.end(), t,
                               [](std::uint32_t v, const TriRun& r) { return v < r.first; });
    if (it == s.tri_runs.begin()) return "-";
    const TriRun& r = *(it - 1);
    std::uint32_t end;
    if (__builtin_add_overflow(r.first, r.count, &end)) end = kNone;
    if (t < end && r.source < s.sources.size()) return describe_source(s, s.sources[r.source]);
    return "-";
}

}  // namespace zemt::symbols
