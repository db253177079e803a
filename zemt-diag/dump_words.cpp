// The dump's vocabulary and its text tables.

#include <array>

#include "platform/float_text.hpp"

#include "zemt-diag/checks/common.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/dump_detail.hpp"
#include "zemt-diag/unicode.hpp"

namespace zemt::diag {

// ---------------------------------------------------------------------------
// Text tables

namespace {

// Unicode scalar values of a UTF-8 text: its bytes that are not continuation bytes.
std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Removes every trailing character with the White_Space property.
void trim_white_end(std::string& s) {
    while (!s.empty()) {
        std::size_t p = s.size() - 1;
        while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && s.size() - p < 4) --p;
        char32_t c = 0;
        const std::size_t n = utf8_at(s, p, c);
        if (n == 0 || p + n != s.size() || !is_white_space(c)) return;
        s.resize(p);
    }
}

}  // namespace

TextTable text_table_new(std::span<const std::string_view> headers) {
    TextTable t;
    t.headers.assign(headers.begin(), headers.end());
    return t;
}

std::string render_table_row(std::string_view indent, std::span<const std::size_t> widths, std::size_t columns,
                             std::span<const std::string> cells) {
    std::string line(indent);
    for (std::size_t c = 0; c < columns; ++c) {
        const std::string_view cell = c < cells.size() ? std::string_view(cells[c]) : std::string_view();
        line += cell;
        if (c + 1 == columns) break;
        const std::size_t width = c < widths.size() ? widths[c] : 0;
        for (std::size_t n = scalar_count(cell); n < width; ++n) line += ' ';
        line += "  ";
    }
    trim_white_end(line);
    return line;
}

std::string render_text_table(const TextTable& table, std::string_view indent) {
    const std::size_t columns = table.headers.size();
    std::vector<std::size_t> widths(columns);
    for (std::size_t c = 0; c < columns; ++c) widths[c] = scalar_count(table.headers[c]);
    for (const auto& row : table.rows)
        for (std::size_t c = 0; c < columns && c < row.size(); ++c) widths[c] = std::max(widths[c], scalar_count(row[c]));
    std::string out = render_table_row(indent, widths, columns, table.headers);
    out += '\n';
    for (const auto& row : table.rows) {
        out += render_table_row(indent, widths, columns, row);
        out += '\n';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Words

std::string shortest_float_text(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string s = std::signbit(v) ? "-" : "";
    if (v == 0.0f) return s + "0";
    s += platform::positional_digits(platform::shortest_digits(v));
    return s;
}

std::string collider_flag_names(std::uint32_t flags) {
    std::string out;
    auto add = [&](std::string_view w) {
        if (!out.empty()) out += ' ';
        out += w;
    };
    if (flags & collider_flag::ladder) add("ladder");
    switch ((flags & collider_flag::footstep_mask) >> collider_flag::footstep_shift) {
        case 1: add("metal"); break;
        case 2: add("wood"); break;
        default: add("concrete"); break;
    }
    if (flags & collider_flag::sky) add("sky");
    if (flags & collider_flag::nodraw) add("nodraw");
    if (flags & collider_flag::shootthrough) add("shootthrough");
    if (flags & collider_flag::water) add("water");
    if (flags & collider_flag::playerthrough) add("playerthrough");
    if (flags & collider_flag::projectilethrough) add("projectilethrough");
    return out;
}

std::string material_kind_text(const MaterialKind& k) {
    std::string out(dump_detail::blend_word(k.blend));
    fmt::format_to(std::back_inserter(out), " sort{}", k.sort);
    if (!k.depth_write) out += " nodepth";
    if (k.alpha_test) {
        switch (*k.alpha_test) {
            case AlphaTest::Gt0: out += " test:gt0"; break;
            case AlphaTest::Lt128: out += " test:lt128"; break;
            case AlphaTest::Ge128: out += " test:ge128"; break;
        }
    }
    if (k.two_sided) out += " 2side";
    if (k.polygon_offset) out += " offset";
    if (k.env_map) out += " envmap";
    if (k.no_mips) out += " nomips";
    if (k.sky) out += " sky";
    return out;
}

std::string aabb_text(Vec3 lo, Vec3 hi) { return checks::box_text(Aabb{lo, hi}); }
std::string size_text(Vec3 lo, Vec3 hi) { return checks::size_text(lo, hi); }
std::string element_tag(ElementRef ref) { return element_ref_text(ref); }

std::string verdict_token(std::string_view id) {
    const auto dot = id.rfind('.');
    std::string out(dot == std::string_view::npos ? id : id.substr(dot + 1));
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c == '_') c = '-';
    }
    return out;
}

std::string capped_list(std::span<const std::string> items) {
    if (items.empty()) return "-";
    std::string out;
    const std::size_t shown = std::min<std::size_t>(items.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += ' ';
        out += items[i];
    }
    if (items.size() > shown) fmt::format_to(std::back_inserter(out), " +{}", items.size() - shown);
    return out;
}

std::string entity_keys_text(std::span<const KeyValue> keys) {
    std::string out;
    for (const KeyValue& kv : keys) {
        if (!out.empty()) out += ' ';
        out += kv.key;
        out += '=';
        out += kv.value;
    }
    return out;
}

std::string symbol_material_text(const symbols::SymbolMaterial& m) {
    std::string out = m.name;
    if (!m.shader.empty() && m.shader != m.name) out += "  shader " + m.shader;
    if (!m.script.empty()) out += "  script " + m.script;
    if (!m.albedo.empty()) out += "  albedo " + m.albedo;
    const std::pair<std::string_view, const std::string*> maps[] = {
        {"normal", &m.normal}, {"orm", &m.orm}, {"emissive", &m.emissive}, {"albedo_b", &m.albedo_b}};
    for (const auto& [word, value] : maps)
        if (!value->empty()) fmt::format_to(std::back_inserter(out), "  {} {}", word, *value);
    if (!m.props.empty()) fmt::format_to(std::back_inserter(out), "  props \"{}\"", m.props);
    if (!m.flags_label.empty()) fmt::format_to(std::back_inserter(out), "  [{}]", m.flags_label);
    if (m.baked)
        fmt::format_to(std::back_inserter(out), "  baked M{}", *m.baked);
    else
        out += "  not drawn";
    if (!m.skipped.empty()) out += "  skipped: " + m.skipped;
    return out;
}

// ---------------------------------------------------------------------------
// Shared pieces

namespace dump_detail {

const LevelMeta& meta_of(const DiagView& v) {
    static const LevelMeta none;
    return v.meta ? *v.meta : none;
}
const Props& props_of(const DiagView& v) {
    static const Props none;
    return v.props ? *v.props : none;
}
const LightingSummary& lighting_of(const DiagView& v) {
    static const LightingSummary none;
    return v.lighting ? *v.lighting : none;
}

std::uint64_t batch_triangles(std::span<const Batch> batches) {
    std::uint64_t n = 0;
    for (const Batch& b : batches) n += b.index_count / 3;
    return n;
}

MaterialCounts count_materials(const DiagView& level) {
    MaterialCounts c;
    c.tris.assign(level.materials.size(), 0);
    c.batches.assign(level.materials.size(), 0);
    for (const Batch& b : level.batches) {
        if (b.material >= level.materials.size()) continue;
        c.tris[b.material] += b.index_count / 3;
        c.batches[b.material] += 1;
    }
    return c;
}

std::span<const FloorTri> floor_tris_of(const DiagIndex& index, std::uint32_t batch) {
    if (batch < index.batch_floors.size()) {
        const BatchFloor& f = index.batch_floors[batch];
        if (std::uint64_t{f.first} + f.count <= index.floor_tris.size())
            return std::span<const FloorTri>(index.floor_tris).subspan(f.first, f.count);
    }
    const auto lo = std::lower_bound(index.floor_tris.begin(), index.floor_tris.end(), batch,
                                     [](const FloorTri& t, std::uint32_t b) { return t.batch < b; });
    const auto hi = std::upper_bound(lo, index.floor_tris.end(), batch,
                                     [](std::uint32_t b, const FloorTri& t) { return b < t.batch; });
    return {lo, hi};
}

const FloorTri* lowest_floor_tri(const DiagIndex& index, std::uint32_t batch) {
    if (batch < index.batch_floors.size()) {
        const BatchFloor& f = index.batch_floors[batch];
        if (std::uint64_t{f.first} + f.count <= index.floor_tris.size())
            return f.count > 0 && f.lowest < index.floor_tris.size() ? &index.floor_tris[f.lowest] : nullptr;
    }
    const FloorTri* lowest = nullptr;
    for (const FloorTri& t : floor_tris_of(index, batch))
        if (!lowest || t.centroid.y < lowest->centroid.y) lowest = &t;
    return lowest;
}

std::string_view blend_word(BlendMode b) {
    static constexpr std::array<std::string_view, 4> words = {"opaque", "alpha", "additive", "multiply"};
    const auto i = static_cast<std::size_t>(b);
    return i < words.size() ? words[i] : std::string_view("?");
}

std::string encoding_lower(ImageEncoding e) {
    std::string s(image_encoding_text(e));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s.empty() ? std::string("?") : s;
}

bool solid_holds_point(const DiagIndex& index, std::span<const Collider> colliders, std::uint32_t i, Vec3 p) {
    if (i >= colliders.size() || !collider_contains_point(colliders[i], p)) return false;
    if (!std::holds_alternative<Hull>(colliders[i].shape)) return true;
    // The index's test takes a hull's box for the hull; the trace world holds
    // the planes that bound it.
    if (i >= index.world.collider_count()) return true;
    const auto* planes = std::get_if<trace::SimPlanes>(&index.world.collider(i).shape);
    if (!planes) return true;
    for (const Plane& q : planes->planes)
        if (!(q.normal.x * p.x + q.normal.y * p.y + q.normal.z * p.z <= q.distance + 0.001f)) return false;
    return true;
}

}  // namespace dump_detail

}  // namespace zemt::diag
