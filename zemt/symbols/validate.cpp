#include <fmt/format.h>

#include "zemt/symbols/symbols.hpp"

namespace zemt::symbols {

platform::Status validate_symbols(const Symbols& s) {
    if (s.strings.size() > kMaxStrings) return platform::failf("{} strings, over {}", s.strings.size(), kMaxStrings);
    for (const auto& t : s.strings)
        if (t.size() > kMaxStringBytes) return platform::failf("a {} B string, over {}", t.size(), kMaxStringBytes);
    const std::pair<const char*, std::size_t> counts[] = {
        {"materials", s.materials.size()},
        {"sources", s.sources.size()},
        {"colliders", s.colliders.size()},
        {"triangle runs", s.tri_runs.size()},
    };
    for (const auto& [name, n] : counts)
        if (n > kMaxListEntries) return platform::failf("{} {}, over {}", name, n, kMaxListEntries);

    const std::size_t n_strings = s.strings.size();
    const std::size_t n_materials = s.materials.size();
    const std::size_t n_sources = s.sources.size();
    auto in = [](std::uint32_t idx, std::size_t n) { return idx == kNone || idx < n; };
    for (std::size_t i = 0; i < n_sources; ++i) {
        const SymbolSource& src = s.sources[i];
        if (!in(src.name, n_strings) || !in(src.label, n_strings))
            return platform::failf("source {} names a string past the table", i);
        if (!in(src.material, n_materials))
            return platform::failf("source {} names material {} of {}", i, src.material, n_materials);
    }
    for (std::size_t i = 0; i < s.colliders.size(); ++i) {
        if (!in(s.colliders[i].source, n_sources))
            return platform::failf("collider {} names source {} of {}", i, s.colliders[i].source, n_sources);
    }
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < s.tri_runs.size(); ++i) {
        const TriRun& r = s.tri_runs[i];
        if (r.count == 0) return platform::failf("triangle run {} is empty", i);
        if (r.first != expected)
            return platform::failf("triangle run {} starts at {} where {} was expected", i, r.first, expected);
        std::uint32_t end;
        if (__builtin_add_overflow(r.first, r.count, &end)) return platform::failf("triangle run {} overflows", i);
        expected = end;
        if (!in(r.source, n_sources))
            return platform::failf("triangle run {} names source {} of {}", i, r.source, n_sources);
    }
    if (n_materials > 0 && s.level.materials > 0) {
        for (std::size_t i = 0; i < n_materials; ++i) {
            const auto& b = s.materials[i].baked;
            if (b && *b >= s.level.materials)
                return platform::failf("material {} bakes to {} of {}", i, *b, s.level.materials);
        }
    }
    return {};
}

}  // namespace zemt::symbols
