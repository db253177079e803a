#pragma once
// The text dump of a level: a line-oriented report for one scope (the whole
// map, its problems, what lies near a point, or a list of chosen elements),
// written within a byte budget. `write_dump` writes the frame (header,
// sections table, legend) and the scope body; every line goes through the
// DumpWriter, which refuses and counts the lines that no longer fit.
//
// The pieces the dump is built from are public too: the words and texts of
// the dump's vocabulary (shared with the inspector and the view), the aligned
// text tables, the element lines of every kind and the problem blocks.
//
// Everything here only reads the level model, its index, its symbols and the
// check run; nothing fails. Indices taken from the model are tested against
// their lists before use, so a level whose cross-references are broken still
// dumps ("?", "-" or a "no such" line where an index leads nowhere).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zemt-diag/findings.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/lib.hpp"
#include "zemt-diag/text.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::diag {

// ---------------------------------------------------------------------------
// Scope, options, context

// The chosen elements, in the caller's order (repeats and indices past their
// lists are written as they come).
struct DumpSelection {
    std::vector<ElementRef> items;
};
// What lies around a point: the camera's eye (from_eye) or a point the
// cursor hit; no radius means the automatic one.
struct DumpNear {
    bool from_eye = false;
    Vec3 centre;
    std::optional<float> radius;
};
struct DumpMap {};
struct DumpProblems {};
using DumpScope = std::variant<DumpSelection, DumpNear, DumpMap, DumpProblems>;

struct DumpOptions {
    std::uint64_t list_cap = 12;     // finding lines per problem group
    std::uint64_t table_cap = 24;    // rows of an element table, surfaces and neighbours listed
    std::uint64_t max_bytes = 180000;
};

struct BuildSwitch {
    std::string name;
    bool on = false;
};

// What only the caller knows of the level.
struct DumpFacts {
    std::optional<std::uint64_t> identity;
    std::string name;
    std::string id;
    std::string origin;
    std::string symbols;  // the "symbols: " line
    std::vector<BuildSwitch> build;
    std::vector<std::string> notes;
    std::optional<std::string> file;  // none: "(in memory)"
    std::uint32_t container_version = 0;
    Vec3 stand_half{15.0f, 28.0f, 15.0f};
    Vec3 crouch_half{15.0f, 20.0f, 15.0f};
    float step = 18.0f;
    float skin = 0.125f;
    float eye_height = 50.0f;
};

// Borrowed for one call.
struct DumpContext {
    std::optional<Vec3> eye;
    std::optional<Vec3> dir;
    const DumpFacts& facts;
    const Findings& findings;
    const DiagIndex& index;
};

// ---------------------------------------------------------------------------
// The writer

// The findings naming each element, as positions in the run's list, built
// once per dump on first use: the elements in order, each with its run of
// positions (ascending, each once).
struct FindingsByElement {
    std::vector<ElementRef> elements;  // one per (element, finding) pair, sorted
    std::vector<std::uint32_t> findings;
    std::span<const std::uint32_t> of(ElementRef ref) const;
};
FindingsByElement index_findings_by_element(const Findings& findings);

// The colliders and batches whose breakable (or door) link names one index,
// in list order.
struct OwnedPieces {
    std::vector<std::uint32_t> colliders;
    std::vector<std::uint32_t> batches;
};
struct OwnerIndex {
    std::unordered_map<std::uint32_t, OwnedPieces> breakables;
    std::unordered_map<std::uint32_t, OwnedPieces> doors;
};
OwnerIndex index_owners(const DiagView& level);
// The two halves of index_owners, for a pass over the colliders that does
// more than this.
void note_collider_owner(OwnerIndex& ix, const Collider& c, std::uint32_t i);
void note_batch_owners(OwnerIndex& ix, const DiagView& level);

struct DumpWriter {
    CappedText out;  // the text, its budget (limit) and the refused lines
    const DiagView& level;
    const DiagMesh& mesh;
    const DumpContext& ctx;
    const DumpOptions& options;
    const symbols::Symbols* symbols = nullptr;
    std::optional<FindingsByElement> by_element;  // for kinds past the known ones
    // The findings of each element kind, indexed when the kind is first asked for.
    std::optional<std::array<std::vector<std::pair<std::uint64_t, std::uint32_t>>, kElementKindCount>> pending_by_kind;
    std::array<std::optional<FindingsByElement>, kElementKindCount> by_kind;
    std::optional<OwnerIndex> owners;
    // What one dump makes once: an element's line is the same wherever it is
    // listed, and a batch's floor triangles are summed once (the first of
    // the lowest centroids, and the area in their order).
    struct FloorFacts {
        const FloorTri* lowest = nullptr;
        double area = 0.0;
    };
    std::unordered_map<std::uint32_t, std::string> collider_lines, surface_lines;
    std::unordered_map<std::uint32_t, FloorFacts> floors;

    DumpWriter(const DiagView& level_, const DiagMesh& mesh_, const symbols::Symbols* symbols_, const DumpContext& ctx_,
               const DumpOptions& options_);
    std::uint64_t dropped() const { return out.lines_dropped; }
    const Findings& findings() const { return ctx.findings; }
    const DiagIndex& index() const { return ctx.index; }
    // The positions of the findings naming the element, in the run's order.
    std::span<const std::uint32_t> findings_of(ElementRef ref);
    // The pieces a breakable or a door owns; none for every other kind.
    const OwnedPieces& owned_by(ElementRef owner);
    const FloorFacts& floor_of(std::uint32_t batch);
};

// Appends the line and a line feed when the text's length plus the line's
// plus one is at most the budget, else counts the line as dropped. The line
// is written as it is, line feeds inside it included.
void dump_line(DumpWriter& w, std::string line);
void dump_text_line(DumpWriter& w, std::string_view line);
void dump_blank(DumpWriter& w);
// Each line of the block on its own (LF or CR LF ends a line).
void dump_lines(DumpWriter& w, std::string_view block);
void dump_block(DumpWriter& w, std::string_view block);
// The note that ends a dump whose writer refused lines; outside the budget.
void truncation_note(std::uint64_t dropped, std::string& text);

// The dump text of one scope.
std::string write_dump(const DumpScope& scope, const DiagView& level, const DiagMesh& mesh,
                       const symbols::Symbols* symbols, const DumpContext& ctx, const DumpOptions& options);

// ---------------------------------------------------------------------------
// Text tables

struct TextTable {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};
TextTable text_table_new(std::span<const std::string_view> headers);
// Left-aligned columns two blanks apart, widths in Unicode scalar values, the
// last column unpadded, trailing white space trimmed; every line ends in LF.
std::string render_text_table(const TextTable& table, std::string_view indent);
std::string render_table_row(std::string_view indent, std::span<const std::size_t> widths, std::size_t columns,
                             std::span<const std::string> cells);

// ---------------------------------------------------------------------------
// Vocabulary

// The shortest decimal that reads back as the same f32, never in exponent
// form, no point for whole numbers ("0.125", "50").
std::string shortest_float_text(float v);
// The flag words of a collider, the footstep word always among them.
std::string collider_flag_names(std::uint32_t flags);
// "opaque sort0", "alpha sort3 nodepth test:ge128 2side", ...
std::string material_kind_text(const MaterialKind& kind);
std::string aabb_text(Vec3 lo, Vec3 hi);
std::string size_text(Vec3 lo, Vec3 hi);
std::string element_tag(ElementRef ref);
// The part of a check id after its last ".", upper-cased, "_" as "-".
std::string verdict_token(std::string_view id);

// ---------------------------------------------------------------------------
// Problems

// The heading, one group per check id and severity in first-seen order, the
// finding lines (at most `cap` per group when given) and a blank line.
void write_problem_groups(DumpWriter& w, std::string_view title, std::span<const Finding* const> findings,
                          std::optional<std::uint64_t> cap);
void write_problems_scope(DumpWriter& w);
std::string finding_line(const Finding& f);

// ---------------------------------------------------------------------------
// Scope bodies

void write_map_scope(DumpWriter& w);
std::string colour_stats_text(const ImageStats& s);
void write_near_scope(DumpWriter& w, Vec3 centre, std::optional<float> radius, bool from_eye);
void write_selection_scope(DumpWriter& w, std::span<const ElementRef> items);

// ---------------------------------------------------------------------------
// Element lines

std::string write_collider_line(DumpWriter& w, std::uint32_t collider);
std::string surface_line(DumpWriter& w, std::uint32_t batch);
std::string breakable_line(DumpWriter& w, std::uint32_t breakable);
std::string door_line(DumpWriter& w, std::uint32_t door);
std::string trigger_line(DumpWriter& w, std::uint32_t trigger);
std::string teleport_dest_line(DumpWriter& w, std::uint32_t dest);
std::string prop_line(const Props& props, std::uint32_t prop);
std::string element_line(DumpWriter& w, ElementRef ref);
// "-", the items joined by blanks, or the first 12 and " +n".
std::string capped_list(std::span<const std::string> items);
// The highest collider top within 12 u below the batch's lowest floor
// triangle, "NONE", or "-" without floor triangles.
std::string surface_under(const DiagView& level, const DiagIndex& index, std::uint32_t batch);
// The distinct verdict tokens of the findings naming the element, or "ok".
std::string element_verdict(const Findings& findings, ElementRef ref);
std::string element_verdict(DumpWriter& w, ElementRef ref);
std::vector<Finding> element_findings(const Findings& findings, ElementRef ref);

// ---------------------------------------------------------------------------
// Materials table

inline constexpr std::size_t kMaterialColumns = 13;
using MaterialRow = std::array<std::string, kMaterialColumns>;
// The row of material `material` (below the number of materials).
MaterialRow material_row(DumpWriter& w, std::uint32_t material, std::uint64_t tris, std::uint64_t batches);
void write_materials_table(DumpWriter& w, std::string_view caption, std::span<const std::uint32_t> materials);

// ---------------------------------------------------------------------------
// Element details

struct ElementNeighbours {
    std::vector<std::uint32_t> colliders;
    std::vector<std::uint32_t> batches;
};
std::string prop_detail_line(const DiagView& level, std::uint32_t prop);
void write_stand_probe(DumpWriter& w, Vec3 point);
// The box an element's neighbours are looked for in (its own box or one
// around its point, grown by 16 u), or none.
std::optional<Aabb> neighbour_box(const DiagView& level, ElementRef ref);
ElementNeighbours element_neighbours(DumpWriter& w, ElementRef ref);
// What colliders_in_box gives for each box, found in one pass over the
// colliders (for many boxes over many columns).
std::vector<std::vector<std::uint32_t>> colliders_in_boxes(const DiagIndex& index, std::span<const Collider> colliders,
                                                          std::span<const Aabb> boxes);
void write_element_problems(DumpWriter& w, ElementRef ref);
std::vector<std::uint32_t> prop_materials(const Props& props, std::uint32_t prop);
std::string symbol_material_text(const symbols::SymbolMaterial& m);
std::string entity_keys_text(std::span<const KeyValue> keys);

}  // namespace zemt::diag
