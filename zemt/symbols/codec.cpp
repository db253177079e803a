#include "zemt/symbols/codec.hpp"

#include <algorithm>
#include <limits>

namespace zemt::symbols {

namespace {

using namespace zemt::schema;

constexpr FieldDesc kNameCountFields[] = {
    string_field("name", 4),
    u32_field("count", 6),
};
constexpr TableDesc kNameCount{"NameCount", kNameCountFields};

constexpr FieldDesc kNamedStringListFields[] = {
    string_field("name", 4),
    string_vector_field("names", 6),
};
constexpr TableDesc kNamedStringList{"NamedStringList", kNamedStringListFields};

constexpr FieldDesc kReportFields[] = {
    table_vector_field("skipped_faces", 4, kNameCount),
    table_vector_field("skipped_shaders", 6, kNamedStringList),
    table_vector_field("dropped_entities", 8, kNameCount),
    string_vector_field("unresolved", 10),
    string_vector_field("unresolved_models", 12),
    string_vector_field("notes", 14),
};
constexpr TableDesc kReport{"SymbolsReport", kReportFields};

constexpr FieldDesc kLevelFields[] = {
    string_field("name", 4),
    u32_field("colliders", 6),
    u32_field("triangles", 8),
    u32_field("batches", 10),
    u32_field("materials", 12),
};
constexpr TableDesc kLevel{"SymbolsLevel", kLevelFields};

constexpr FieldDesc kBakeFields[] = {
    string_field("generator", 4),
    u8_field("kind", 6),
    string_field("options", 8),
    u64_field("options_hash", 10),
    u64_field("created_unix", 12),
};
constexpr TableDesc kBake{"SymbolsBake", kBakeFields};

constexpr FieldDesc kMaterialFields[] = {
    string_field("name", 4),
    string_field("shader", 6),
    string_field("script", 8),
    string_field("albedo", 10),
    string_field("normal", 12),
    string_field("orm", 14),
    string_field("emissive", 16),
    string_field("albedo_b", 18),
    string_field("props", 20),
    u16_field("surface_parms", 22),
    u32_field("surface_flags", 24),
    u32_field("contents_flags", 26),
    string_field("flags_label", 28),
    u32_field("baked", 30),
    string_field("skipped", 32),
};
constexpr TableDesc kMaterial{"SymbolMaterial", kMaterialFields};

constexpr FieldDesc kSymbolsFields[] = {
    table_field("level", 4, kLevel),
    table_field("bake", 6, kBake),
    string_vector_field("strings", 8),
    table_vector_field("materials", 10, kMaterial),
    struct_vector_field("sources", 12, 40),
    struct_vector_field("colliders", 14, 8),
    struct_vector_field("tri_runs", 16, 12),
    table_field("report", 18, kReport),
};
constexpr TableDesc kSymbols{"Symbols", kSymbolsFields};

static_assert(sizeof(fb::SymbolSource) == 40);
static_assert(sizeof(fb::ColliderPart) == 8);
static_assert(sizeof(fb::TriRun) == 12);

std::string text(const flatbuffers::String* s) { return s ? std::string(s->c_str(), s->size()) : std::string(); }

std::vector<std::string> texts(const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* v) {
    std::vector<std::string> out;
    if (!v) return out;
    out.reserve(v->size());
    for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) out.push_back(text(v->Get(i)));
    return out;
}

// The map rule: stable sort by name, the last stored of equal names wins.
template <typename V>
std::map<std::string, V> to_map(std::vector<std::pair<std::string, V>> pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::string, V> out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
        out.emplace_hint(out.end(), std::move(pairs[i].first), std::move(pairs[i].second));
    }
    return out;
}

std::map<std::string, std::uint32_t> name_counts(
    const flatbuffers::Vector<flatbuffers::Offset<fb::NameCount>>* v) {
    std::vector<std::pair<std::string, std::uint32_t>> pairs;
    if (v) {
        pairs.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) pairs.push_back(next_name_count(*v->Get(i)));
    }
    return to_map(std::move(pairs));
}

// Saturating sum for the size bound.
struct Bound {
    std::uint64_t total = 0;
    void add(std::uint64_t n) {
        total = n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                       : total + n;
    }
    // A string object: length word, bytes, zero byte and padding.
    void string(std::size_t n) { add(std::uint64_t{n} + 8); }
    void optional_string(const std::string& s) {
        if (!s.empty()) string(s.size());
    }
    // A table: its offset, fields of at most 8 bytes, its vtable and padding.
    void table(unsigned fields) { add(16 + 10 * std::uint64_t{fields}); }
    // A vector: length word, elements and padding.
    void vector(std::size_t count, std::uint64_t element) {
        add(12);
        add(std::uint64_t{count} * element);
    }
    void strings(const std::vector<std::string>& v) {
        vector(v.size(), 4);
        for (const auto& s : v) string(s.size());
    }
};

}  // namespace

const schema::TableDesc& symbols_table_desc() { return kSymbols; }

std::string_view source_kind_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::Unknown: return "unknown";
        case SourceKind::Brush: return "brush";
        case SourceKind::Face: return "face";
        case SourceKind::Patch: return "patch";
        case SourceKind::Displacement: return "displacement";
        case SourceKind::Prop: return "prop";
        case SourceKind::MeshHull: return "mesh-hull";
        case SourceKind::PhysHull: return "phys-hull";
        case SourceKind::PhysMesh: return "phys-mesh";
        case SourceKind::Overlay: return "overlay";
        case SourceKind::Block: return "block";
        case SourceKind::Synthetic: return "synthetic";
    }
    return "unknown";
}

SourceKind source_kind_from_byte(std::uint8_t code) {
    return code <= 11 ? static_cast<SourceKind>(code) : SourceKind::Unknown;
}

std::pair<std::string, std::uint32_t> next_name_count(const fb::NameCount& t) {
    return {text(t.name()), t.count()};
}

std::pair<std::string, std::vector<std::string>> next_named_string_list(const fb::NamedStringList& t) {
    return {text(t.name()), texts(t.names())};
}

SymbolMaterial next_symbol_material(const fb::SymbolMaterial& t) {
    SymbolMaterial m;
    m.name = text(t.name());
    m.shader = text(t.shader());
    m.script = text(t.script());
    m.albedo = text(t.albedo());
    m.normal = text(t.normal());
    m.orm = text(t.orm());
    m.emissive = text(t.emissive());
    m.albedo_b = text(t.albedo_b());
    m.props = text(t.props());
    m.surface_parms = t.surface_parms();
    m.surface_flags = t.surface_flags();
    m.contents_flags = t.contents_flags();
    m.flags_label = text(t.flags_label());
    auto baked = t.baked();
    if (baked.has_value()) m.baked = *baked;
    m.skipped = text(t.skipped());
    return m;
}

platform::Result<Symbols> decode_symbols(std::span<const std::byte> buffer) {
    ZEMT_TRY_VOID(schema::verify_buffer(buffer, kSymbols));
    const auto* root = flatbuffers::GetRoot<fb::Symbols>(buffer.data());
    Symbols s;
    if (const auto* l = root->level()) {
        s.level.name = text(l->name());
        s.level.colliders = l->colliders();
        s.level.triangles = l->triangles();
        s.level.batches = l->batches();
        s.level.materials = l->materials();
    }
    if (const auto* b = root->bake()) {
        if (b->kind() > kMaxMapKind) return platform::failf("unknown map kind {}", b->kind());
        s.bake.generator = text(b->generator());
        s.bake.kind = static_cast<MapKind>(b->kind());
        s.bake.options = text(b->options());
        s.bake.options_hash = b->options_hash();
        s.bake.created_unix = b->created_unix();
    }
    if (const auto* r = root->report()) {
        s.report.skipped_faces = name_counts(r->skipped_faces());
        std::vector<std::pair<std::string, std::vector<std::string>>> shaders;
        if (const auto* v = r->skipped_shaders()) {
            shaders.reserve(v->size());
            for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i)
                shaders.push_back(next_named_string_list(*v->Get(i)));
        }
        s.report.skipped_shaders = to_map(std::move(shaders));
        s.report.dropped_entities = name_counts(r->dropped_entities());
        s.report.unresolved = texts(r->unresolved());
        s.report.unresolved_models = texts(r->unresolved_models());
        s.report.notes = texts(r->notes());
    }
    s.strings = texts(root->strings());
    if (const auto* v = root->materials()) {
        s.materials.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) s.materials.push_back(next_symbol_material(*v->Get(i)));
    }
    if (const auto* v = root->sources()) {
        s.sources.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
            const fb::SymbolSource* e = v->Get(i);
            s.sources.push_back(SymbolSource{source_kind_from_byte(e->kind()), e->model(), e->index(), e->sub(),
                                             e->entity(), e->material(), e->surface_flags(), e->contents_flags(),
                                             e->name(), e->label()});
        }
    }
    if (const auto* v = root->colliders()) {
        s.colliders.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i)
            s.colliders.push_back(ColliderPart{v->Get(i)->source(), v->Get(i)->part()});
    }
    if (const auto* v = root->tri_runs()) {
        s.tri_runs.reserve(v->size());
        for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i)
            s.tri_runs.push_back(TriRun{v->Get(i)->first(), v->Get(i)->count(), v->Get(i)->source()});
    }
    s.identity = 0;
    ZEMT_TRY_VOID(validate_symbols(s));
    return s;
}

// ---------------------------------------------------------------------------
// Encoding

flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<fb::NameCount>>> encode_name_counts(
    flatbuffers::FlatBufferBuilder& b, const std::map<std::string, std::uint32_t>& counts) {
    std::vector<flatbuffers::Offset<fb::NameCount>> tables;
    tables.reserve(counts.size());
    for (const auto& [name, count] : counts) {
        auto n = b.CreateString(name);
        fb::NameCountBuilder t(b);
        t.add_count(count);
        t.add_name(n);
        tables.push_back(t.Finish());
    }
    return b.CreateVector(tables);
}

StringVectorOffset encode_string_list(flatbuffers::FlatBufferBuilder& b, const std::vector<std::string>& list) {
    std::vector<flatbuffers::Offset<flatbuffers::String>> offsets;
    offsets.reserve(list.size());
    for (const auto& t : list) offsets.push_back(b.CreateString(t));
    return b.CreateVector(offsets);
}

std::uint64_t symbols_size_bound(const Symbols& s) {
    Bound b;
    b.add(32);  // root offset and the buffer's alignment
    b.table(8);
    b.table(5);
    b.optional_string(s.level.name);
    b.table(5);
    b.optional_string(s.bake.generator);
    b.optional_string(s.bake.options);
    b.strings(s.strings);
    b.vector(s.materials.size(), 4);
    for (const auto& m : s.materials) {
        b.table(15);
        for (const std::string* t : {&m.name, &m.shader, &m.script, &m.albedo, &m.normal, &m.orm, &m.emissive,
                                     &m.albedo_b, &m.props, &m.flags_label, &m.skipped})
            b.optional_string(*t);
    }
    b.vector(s.sources.size(), 40);
    b.vector(s.colliders.size(), 8);
    b.vector(s.tri_runs.size(), 12);
    b.table(6);
    for (const auto* counts : {&s.report.skipped_faces, &s.report.dropped_entities}) {
        b.vector(counts->size(), 4);
        for (const auto& [name, count] : *counts) {
            b.table(2);
            b.string(name.size());
        }
    }
    b.vector(s.report.skipped_shaders.size(), 4);
    for (const auto& [name, names] : s.report.skipped_shaders) {
        b.table(2);
        b.string(name.size());
        b.strings(names);
    }
    b.strings(s.report.unresolved);
    b.strings(s.report.unresolved_models);
    b.strings(s.report.notes);
    return b.total;
}

platform::Status check_symbols_size(const Symbols& s, std::uint64_t limit) {
    std::uint64_t bound = symbols_size_bound(s);
    if (bound > limit) return platform::failf("symbols would need up to {} B, over {}", bound, limit);
    return {};
}

platform::Result<std::vector<std::byte>> encode_symbols(const Symbols& s) {
    // The builder addresses at most 2 GiB less one byte; test before building.
    ZEMT_TRY_VOID(check_symbols_size(s, FLATBUFFERS_MAX_BUFFER_SIZE));
    flatbuffers::FlatBufferBuilder b;

    // 1. level
    flatbuffers::Offset<flatbuffers::String> level_name;
    if (!s.level.name.empty()) level_name = b.CreateString(s.level.name);
    flatbuffers::Offset<fb::SymbolsLevel> level;
    {
        fb::SymbolsLevelBuilder t(b);
        t.add_materials(s.level.materials);
        t.add_batches(s.level.batches);
        t.add_triangles(s.level.triangles);
        t.add_colliders(s.level.colliders);
        t.add_name(level_name);
        level = t.Finish();
    }
    // 2. bake
    flatbuffers::Offset<flatbuffers::String> generator, options;
    if (!s.bake.generator.empty()) generator = b.CreateString(s.bake.generator);
    if (!s.bake.options.empty()) options = b.CreateString(s.bake.options);
    flatbuffers::Offset<fb::SymbolsBake> bake;
    {
        fb::SymbolsBakeBuilder t(b);
        t.add_created_unix(s.bake.created_unix);
        t.add_options_hash(s.bake.options_hash);
        t.add_options(options);
        t.add_generator(generator);
        t.add_kind(static_cast<std::uint8_t>(s.bake.kind));
        bake = t.Finish();
    }
    // 3. strings
    auto strings = encode_string_list(b, s.strings);
    // 4. materials
    std::vector<flatbuffers::Offset<fb::SymbolMaterial>> mats;
    mats.reserve(s.materials.size());
    for (const auto& m : s.materials) {
        auto opt = [&](const std::string& t) {
            return t.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(t);
        };
        auto name = opt(m.name), shader = opt(m.shader), script = opt(m.script), albedo = opt(m.albedo),
             normal = opt(m.normal), orm = opt(m.orm), emissive = opt(m.emissive), albedo_b = opt(m.albedo_b),
             props = opt(m.props), flags_label = opt(m.flags_label), skipped = opt(m.skipped);
        fb::SymbolMaterialBuilder t(b);
        t.add_skipped(skipped);
        if (m.baked) t.add_baked(*m.baked);
        t.add_flags_label(flags_label);
        t.add_contents_flags(m.contents_flags);
        t.add_surface_flags(m.surface_flags);
        t.add_props(props);
        t.add_albedo_b(albedo_b);
        t.add_emissive(emissive);
        t.add_orm(orm);
        t.add_normal(normal);
        t.add_albedo(albedo);
        t.add_script(script);
        t.add_shader(shader);
        t.add_name(name);
        t.add_surface_parms(m.surface_parms);
        mats.push_back(t.Finish());
    }
    auto materials = b.CreateVector(mats);
    // 5-7. struct vectors
    std::vector<fb::SymbolSource> src;
    src.reserve(s.sources.size());
    for (const auto& e : s.sources)
        src.emplace_back(static_cast<std::uint8_t>(e.kind), e.model, e.index, e.sub, e.entity, e.material,
                         e.surface_flags, e.contents_flags, e.name, e.label);
    auto sources = b.CreateVectorOfStructs(src.data(), src.size());
    std::vector<fb::ColliderPart> parts;
    parts.reserve(s.colliders.size());
    for (const auto& c : s.colliders) parts.emplace_back(c.source, c.part);
    auto colliders = b.CreateVectorOfStructs(parts.data(), parts.size());
    std::vector<fb::TriRun> runs;
    runs.reserve(s.tri_runs.size());
    for (const auto& r : s.tri_runs) runs.emplace_back(r.first, r.count, r.source);
    auto tri_runs = b.CreateVectorOfStructs(runs.data(), runs.size());
    // 8-11. report
    auto skipped_faces = encode_name_counts(b, s.report.skipped_faces);
    std::vector<flatbuffers::Offset<fb::NamedStringList>> lists;
    lists.reserve(s.report.skipped_shaders.size());
    for (const auto& [name, names] : s.report.skipped_shaders) {
        auto n = b.CreateString(name);
        auto v = encode_string_list(b, names);
        fb::NamedStringListBuilder t(b);
        t.add_names(v);
        t.add_name(n);
        lists.push_back(t.Finish());
    }
    auto skipped_shaders = b.CreateVector(lists);
    auto dropped = encode_name_counts(b, s.report.dropped_entities);
    auto unresolved = encode_string_list(b, s.report.unresolved);
    auto unresolved_models = encode_string_list(b, s.report.unresolved_models);
    auto notes = encode_string_list(b, s.report.notes);
    // 12. report table, root, finish
    flatbuffers::Offset<fb::SymbolsReport> report;
    {
        fb::SymbolsReportBuilder t(b);
        t.add_notes(notes);
        t.add_unresolved_models(unresolved_models);
        t.add_unresolved(unresolved);
        t.add_dropped_entities(dropped);
        t.add_skipped_shaders(skipped_shaders);
        t.add_skipped_faces(skipped_faces);
        report = t.Finish();
    }
    fb::SymbolsBuilder root(b);
    root.add_report(report);
    root.add_tri_runs(tri_runs);
    root.add_colliders(colliders);
    root.add_sources(sources);
    root.add_materials(materials);
    root.add_strings(strings);
    root.add_bake(bake);
    root.add_level(level);
    b.Finish(root.Finish());
    const auto* p = reinterpret_cast<const std::byte*>(b.GetBufferPointer());
    return std::vector<std::byte>(p, p + b.GetSize());
}

}  // namespace zemt::symbols
