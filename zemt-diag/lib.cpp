#include "zemt-diag/lib.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "zemt-diag/unicode.hpp"
#include "zemt/bc/image.hpp"

namespace zemt::diag {

std::string_view element_kind_name(ElementKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kElementKindCount ? kElementKinds[i].name : std::string_view();
}

char element_kind_letter(ElementKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < kElementKindCount ? kElementKinds[i].letter : '?';
}

std::string element_ref_text(ElementRef ref) {
    return fmt::format("{}{}", element_kind_letter(ref.kind()), ref.index());
}

namespace {

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        char32_t c = 0;
        const std::size_t n = utf8_at(s, b, c);
        if (n == 0 || !is_white_space(c)) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t p = e - 1;
        while (p > b && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 && e - p < 4) --p;
        char32_t c = 0;
        const std::size_t n = utf8_at(s, p, c);
        if (n == 0 || p + n != e || !is_white_space(c)) break;
        e = p;
    }
    return s.substr(b, e - b);
}

}  // namespace

std::optional<ElementRef> parse_element_ref(std::string_view text) {
    const std::string_view t = trim_white(text);
    if (t.size() < 2) return std::nullopt;
    auto letter = static_cast<unsigned char>(t[0]);
    if (letter >= 0x80) return std::nullopt;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 'a' + 'A');
    std::string_view digits = t.substr(1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value >= (std::uint64_t{1} << 32)) return std::nullopt;
    }
    for (std::size_t k = 0; k < kElementKindCount; ++k) {
        if (kElementKinds[k].letter != static_cast<char>(letter)) continue;
        const auto kind = static_cast<ElementKind>(k);
        if (kind == ElementKind::Section && value > 0xFFFF) return std::nullopt;
        return ElementRef(kind, static_cast<std::uint32_t>(value));
    }
    return std::nullopt;
}

DiagView view(const DiagLevel& l) {
    DiagView v;
    v.name = l.name;
    v.hurt_volumes = l.hurt_volumes;
    v.colliders = l.colliders;
    v.collision_models = l.collision_models;
    v.collider_sources = l.collider_sources;
    v.batches = l.batches;
    v.materials = l.materials;
    v.textures = l.textures;
    v.breakables = l.breakables;
    v.doors = l.doors;
    v.triggers = l.triggers;
    v.teleport_dests = l.teleport_dests;
    v.spawns = l.spawns;
    v.sites = l.sites;
    v.entities = l.entities;
    v.lights = l.lights;
    v.sections = l.sections;
    v.meta = &l.meta;
    v.props = &l.props;
    v.lighting = &l.lighting;
    v.bounds = l.bounds;
    v.sky_count = l.sky_count;
    v.lightmap_count = l.lightmap_count;
    v.probe_count = l.probe_count;
    v.kill_y = l.kill_y;
    return v;
}

DiagMesh mesh(const DiagLevel& l) {
    return DiagMesh{l.positions, l.lightmap_uv, l.indices, &l.stats};
}

// ---------------------------------------------------------------------------
// Mesh statistics

namespace {

// An open-addressing set of vertex numbers keyed by the 52 bytes of the
// vertex records they name. Emptied between batches without freeing.
class VertexRecordSet {
public:
    explicit VertexRecordSet(std::span<const Vertex> vertices) : vertices_(vertices) {}

    // True when a byte-equal record was there; else the vertex joins the set.
    bool seen_or_insert(std::uint32_t v) {
        if ((used_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t h = hash(v) & mask;
        while (slots_[h] != kEmpty) {
            if (std::memcmp(&vertices_[slots_[h]], &vertices_[v], sizeof(Vertex)) == 0) return true;
            h = (h + 1) & mask;
        }
        slots_[h] = v;
        used_.push_back(h);
        return false;
    }

    void clear() {
        for (std::size_t h : used_) slots_[h] = kEmpty;
        used_.clear();
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::size_t hash(std::uint32_t v) const {
        std::uint32_t w[13];
        std::memcpy(w, &vertices_[v], sizeof(Vertex));
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::uint32_t x : w) {
            h ^= x;
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return static_cast<std::size_t>(h);
    }

    void grow() {
        std::vector<std::uint32_t> members;
        members.reserve(used_.size());
        for (std::size_t h : used_) members.push_back(slots_[h]);
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), kEmpty);
        used_.clear();
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t v : members) {
            std::size_t h = hash(v) & mask;
            while (slots_[h] != kEmpty) h = (h + 1) & mask;
            slots_[h] = v;
            used_.push_back(h);
        }
    }

    std::span<const Vertex> vertices_;
    std::vector<std::uint32_t> slots_;
    std::vector<std::size_t> used_;
};

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross3(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace

MeshStats mesh_stats(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices,
                     std::span<const Batch> batches) {
    MeshStats s;
    s.per_batch_duplicates.assign(batches.size(), 0);
    // The index set of a batch: a stamp per valid vertex number (the batch's
    // number + 1 once seen), a hash set for numbers past the vertex list.
    std::vector<std::uint32_t> stamp(vertices.size(), 0);
    std::unordered_set<std::uint32_t> outside;
    VertexRecordSet records(vertices);
    const std::uint64_t n = indices.size();
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{batch.first_index} + batch.index_count, n);
        const std::uint64_t start = std::min<std::uint64_t>(batch.first_index, end);
        const auto mark = static_cast<std::uint32_t>(b + 1);
        outside.clear();
        records.clear();
        for (std::uint64_t k = start; k < end; ++k) {
            const std::uint32_t i = indices[k];
            if (i < vertices.size()) {
                if (stamp[i] == mark) continue;
                stamp[i] = mark;
                ++s.referenced;
                if (records.seen_or_insert(i)) {
                    ++s.duplicates;
                    ++s.per_batch_duplicates[b];
                }
            } else {
                if (!outside.insert(i).second) continue;
                ++s.referenced;
            }
        }
        for (std::uint64_t k = start; k + 3 <= end; k += 3) {
            const std::uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
            if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
            const Vec3 p0 = vertices[i0].pos, p1 = vertices[i1].pos, p2 = vertices[i2].pos;
            const Vec3 c = cross3(sub(p1, p0), sub(p2, p0));
            if (c.x * c.x + c.y * c.y + c.z * c.z < 1e-6f) ++s.degenerate;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Image statistics

namespace {

float srgb_to_linear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

struct Accum {
    std::array<float, 3> lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::max()};
    std::array<float, 3> hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max()};
    std::array<double, 3> sum{};
    std::uint64_t count = 0;

    void add(float r, float g, float b) {
        const float v[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            if (v[c] < lo[c]) lo[c] = v[c];
            if (v[c] > hi[c]) hi[c] = v[c];
            sum[c] += static_cast<double>(v[c]);
        }
        ++count;
    }

    std::optional<ImageStats> done() const {
        if (count == 0) return std::nullopt;
        ImageStats s;
        for (int c = 0; c < 3; ++c) {
            s.min[c] = lo[c];
            s.max[c] = hi[c];
            s.mean[c] = static_cast<float>(sum[c] / static_cast<double>(count));
        }
        return s;
    }
};

std::optional<ImageStats> rgba8_stats(std::span<const std::uint8_t> px, bool linear) {
    // One table for the 256 byte values of the image's colour space.
    std::array<float, 256> lut{};
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        lut[static_cast<std::size_t>(i)] = linear ? v : srgb_to_linear(v);
    }
    Accum a;
    for (std::size_t p = 0; p + 4 <= px.size(); p += 4) a.add(lut[px[p]], lut[px[p + 1]], lut[px[p + 2]]);
    return a.done();
}

}  // namespace

std::optional<ImageStats> image_stats(const Image& image) {
    const bool linear = image.color == ColorSpace::Linear;
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(image.bytes.data()),
                                             image.bytes.size());
    const std::uint64_t w = std::max<std::uint32_t>(image.width, 1);
    const std::uint64_t h = std::max<std::uint32_t>(image.height, 1);
    if (image.encoding == ImageEncoding::Rgba8) {
        // The first level only: width x height texels, cut at the end of the data.
        const std::uint64_t need = w * h * 4;
        return rgba8_stats(data.first(static_cast<std::size_t>(std::min<std::uint64_t>(need, data.size()))), linear);
    }
    const auto fmt = bc::bc_format_of_encoding(static_cast<std::uint8_t>(image.encoding));
    if (!fmt) return std::nullopt;
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    const std::uint64_t len = std::min<std::uint64_t>(blocks * bc::bc_block_bytes(*fmt), data.size());
    const auto level = data.first(static_cast<std::size_t>(len));
    if (*fmt == bc::BcFormat::Bc6h) {
        auto px = bc::decode_bc6h_mip_f32(image.width, image.height, level);
        if (!px) return std::nullopt;
        Accum a;
        for (std::size_t p = 0; p + 3 <= px->size(); p += 3) a.add((*px)[p], (*px)[p + 1], (*px)[p + 2]);
        return a.done();
    }
    auto px = bc::decode_bc_mip_rgba8(*fmt, image.width, image.height, level);
    if (!px) return std::nullopt;
    return rgba8_stats(*px, linear);
}

// ---------------------------------------------------------------------------
// Lighting summary

LightingSummary summarize_lighting(const Level& level, bool decode_images) {
    LightingSummary s;
    s.profiles = level.lighting.profiles;
    s.lightmaps.reserve(level.lightmaps.size());
    for (const Lightmap& lm : level.lightmaps) {
        LightmapSummary m;
        m.width = lm.color.width;
        m.height = lm.color.height;
        m.image_encoding = lm.color.encoding;
        m.encoding = lm.encoding;
        m.gain = lm.gain;
        m.has_l1 = lm.l1.has_value();
        m.has_sun_visibility = lm.sun_visibility.has_value();
        m.has_bump = lm.bump.has_value();
        m.styles = lm.styles.size();
        if (decode_images) {
            m.l0 = image_stats(lm.color);
            if (lm.l1) {
                std::array<ImageStats, 3> three{};
                bool all = true;
                for (std::size_t k = 0; k < 3 && all; ++k) {
                    auto st = image_stats((*lm.l1)[k]);
                    if (!st) {
                        all = false;
                        break;
                    }
                    auto unpack = [](float v) { return (255.0f * v - 128.0f) / 127.0f; };
                    for (int c = 0; c < 3; ++c) {
                        st->min[c] = unpack(st->min[c]);
                        st->mean[c] = unpack(st->mean[c]);
                        st->max[c] = unpack(st->max[c]);
                    }
                    three[k] = *st;
                }
                if (all) m.l1 = three;
            }
            if (lm.sun_visibility) m.sun = image_stats(*lm.sun_visibility);
        }
        s.lightmaps.push_back(std::move(m));
    }
    if (const auto& g = level.lighting.light_grid) {
        GridSummary gs;
        gs.origin = g->origin;
        gs.step = g->step;
        gs.dims = g->dims;
        gs.gain = g->gain;
        gs.kind = g->kind;
        gs.encoding = g->encoding;
        gs.has_faces = g->faces.has_value() && !g->faces->empty();
        gs.has_sun_visibility = g->sun_visibility.has_value();
        if (decode_images) {
            gs.ambient = image_stats(g->ambient);
            gs.directional = image_stats(g->directional);
        }
        s.grid = gs;
    }
    return s;
}

DiagLevel rebuild_lighting_with_stats(DiagLevel model, const Level& level) {
    model.lighting = summarize_lighting(level, true);
    return model;
}

// ---------------------------------------------------------------------------
// Building

DiagLevel build_diag_level(const Level& level) {
    DiagLevel d;
    const Sim& sim = level.sim;
    d.name = level.name();
    d.hurt_volumes = sim.hurt_volumes;
    d.meta = level.meta();
    d.colliders = sim.colliders;
    d.collision_models = sim.collision_models;
    d.collider_sources = sim.collider_sources;
    d.batches = level.geometry.batches;
    d.materials = level.geometry.materials;
    d.textures.reserve(level.textures.size());
    for (const Image& img : level.textures) d.textures.push_back({img.width, img.height, img.encoding});
    d.breakables = sim.breakables;
    d.doors = sim.doors;
    d.triggers = sim.triggers;
    d.teleport_dests = sim.teleport_dests;
    d.spawns = sim.spawns;
    d.sites = level.sites;
    d.entities = level.entities;
    d.lights = level.lighting.punctual_lights;
    d.props = level.props;
    d.lighting = summarize_lighting(level, false);
    const auto& verts = level.geometry.vertices;
    d.positions.resize(verts.size());
    d.lightmap_uv.resize(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        d.positions[i] = verts[i].pos;
        d.lightmap_uv[i] = {verts[i].lm_uv.x, verts[i].lm_uv.y};
    }
    d.indices = level.geometry.indices;
    d.stats = mesh_stats(verts, level.geometry.indices, level.geometry.batches);
    d.bounds = sim.bounds;
    d.kill_y = sim.kill_y;
    d.sky_count = level.skies.size();
    d.lightmap_count = level.lightmaps.size();
    d.probe_count = level.lighting.probes.size();
    return d;
}

}  // namespace zemt::diag
