#pragma once
// The diagnostics' own copy of a level: flat element lists that the checks,
// the text dump and the inspector read, a few totals and the derived tables
// (texture rows, vertex positions and lightmap coordinates, mesh statistics,
// the lighting summary). Built once per opened level, then only read: any
// number of threads may read it at once.
//
// Readers take the two views, DiagView (the element lists and totals) and
// DiagMesh (the vertex data), rather than the owned record. An element is
// named by an ElementRef: its kind and its position in that kind's list.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt/level/level.hpp"
#include "zemt/level/types.hpp"

namespace zemt::diag {

// ---------------------------------------------------------------------------
// Element kinds and references

enum class ElementKind : std::uint16_t {
    Collider = 0,
    Surface = 1,
    Material = 2,
    Texture = 3,
    Breakable = 4,
    Door = 5,
    Trigger = 6,
    Teleport = 7,
    Spawn = 8,
    Entity = 9,
    Light = 10,
    Section = 11,
    Prop = 12,
};
inline constexpr std::size_t kElementKindCount = 13;

struct ElementKindRow {
    std::string_view name;
    char letter;
};
// The one table of kind names and letters, indexed by the kind's value.
inline constexpr std::array<ElementKindRow, kElementKindCount> kElementKinds = {{
    {"collider", 'C'}, {"surface", 'S'}, {"material", 'M'}, {"texture", 'T'}, {"breakable", 'B'},
    {"door", 'D'},     {"trigger", 'G'}, {"teleport", 'P'}, {"spawn", 'W'},   {"entity", 'E'},
    {"light", 'L'},    {"section", 'X'}, {"prop", 'R'},
}};

// Name and letter of a kind; a value outside the table gives "" and '?'.
std::string_view element_kind_name(ElementKind kind);
char element_kind_letter(ElementKind kind);

// One element in 64 bits: the kind in bits 0 to 15; a section's 16-bit index
// in bits 16 to 31; every other kind's 32-bit index in bits 32 to 63.
// Making a reference never looks at the list it indexes.
class ElementRef {
public:
    constexpr ElementRef() = default;
    constexpr ElementRef(ElementKind kind, std::uint32_t index)
        : bits_(kind == ElementKind::Section
                    ? (static_cast<std::uint64_t>(static_cast<std::uint16_t>(index)) << 16) |
                          static_cast<std::uint16_t>(kind)
                    : (static_cast<std::uint64_t>(index) << 32) | static_cast<std::uint16_t>(kind)) {}

    constexpr ElementKind kind() const { return static_cast<ElementKind>(bits_ & 0xFFFFu); }
    constexpr std::uint32_t index() const {
        return kind() == ElementKind::Section ? static_cast<std::uint32_t>((bits_ >> 16) & 0xFFFFu)
                                              : static_cast<std::uint32_t>(bits_ >> 32);
    }
    constexpr std::uint64_t bits() const { return bits_; }
    static constexpr ElementRef from_bits(std::uint64_t bits) {
        ElementRef r;
        r.bits_ = bits;
        return r;
    }

    constexpr bool operator==(const ElementRef& o) const {
        return kind() == o.kind() && index() == o.index();
    }
    // By kind, then index.
    constexpr std::strong_ordering operator<=>(const ElementRef& o) const {
        if (auto c = static_cast<std::uint16_t>(kind()) <=> static_cast<std::uint16_t>(o.kind()); c != 0) return c;
        return index() <=> o.index();
    }

private:
    std::uint64_t bits_ = 0;
};

// Short forms for building references.
constexpr ElementRef collider_ref(std::uint32_t i) { return {ElementKind::Collider, i}; }
constexpr ElementRef surface_ref(std::uint32_t i) { return {ElementKind::Surface, i}; }
constexpr ElementRef material_ref(std::uint32_t i) { return {ElementKind::Material, i}; }
constexpr ElementRef texture_ref(std::uint32_t i) { return {ElementKind::Texture, i}; }
constexpr ElementRef breakable_ref(std::uint32_t i) { return {ElementKind::Breakable, i}; }
constexpr ElementRef door_ref(std::uint32_t i) { return {ElementKind::Door, i}; }
constexpr ElementRef trigger_ref(std::uint32_t i) { return {ElementKind::Trigger, i}; }
constexpr ElementRef teleport_ref(std::uint32_t i) { return {ElementKind::Teleport, i}; }
constexpr ElementRef spawn_ref(std::uint32_t i) { return {ElementKind::Spawn, i}; }
constexpr ElementRef entity_ref(std::uint32_t i) { return {ElementKind::Entity, i}; }
constexpr ElementRef light_ref(std::uint32_t i) { return {ElementKind::Light, i}; }
constexpr ElementRef section_ref(std::uint16_t i) { return {ElementKind::Section, i}; }
constexpr ElementRef prop_ref(std::uint32_t i) { return {ElementKind::Prop, i}; }

// An element named in text: a kind letter (either case) and a decimal index,
// with Unicode white space around it and an optional "+" before the digits.
// A section number above 65535 names no element.
std::optional<ElementRef> parse_element_ref(std::string_view text);
// "C12".
std::string element_ref_text(ElementRef ref);

// ---------------------------------------------------------------------------
// Derived records

struct TextureInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageEncoding encoding = ImageEncoding::Png;
    bool operator==(const TextureInfo&) const = default;
};

struct MeshStats {
    std::vector<std::uint32_t> per_batch_duplicates;  // one per batch
    std::uint64_t referenced = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t degenerate = 0;
    bool operator==(const MeshStats&) const = default;
};

// Red, green and blue statistics over an image's first level, linear 0 to 1
// for 8-bit images.
struct ImageStats {
    std::array<float, 3> min{};
    std::array<float, 3> mean{};
    std::array<float, 3> max{};
    bool operator==(const ImageStats&) const = default;
};

struct LightmapSummary {
    std::optional<ImageStats> l0;
    std::optional<std::array<ImageStats, 3>> l1;
    std::optional<ImageStats> sun;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageEncoding image_encoding = ImageEncoding::Png;
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    float gain = 0.0f;
    bool has_l1 = false;
    bool has_sun_visibility = false;
    bool has_bump = false;
    std::uint64_t styles = 0;
};

struct GridSummary {
    std::optional<ImageStats> ambient;
    std::optional<ImageStats> directional;
    Vec3 origin;
    Vec3 step;
    GridDims dims;
    float gain = 0.0f;
    LightGridKind kind = LightGridKind::AmbientDirectional;
    LightmapEncoding encoding = LightmapEncoding::LinearHdr;
    bool has_faces = false;
    bool has_sun_visibility = false;
};

struct LightingSummary {
    std::vector<LightingProfile> profiles;
    std::vector<LightmapSummary> lightmaps;
    std::optional<GridSummary> grid;
};

// ---------------------------------------------------------------------------
// Section rows (filled by summarize_sections, zemt-diag/sections.hpp)

enum class SectionState : std::uint8_t { Ok = 0, Stale = 1, Absent = 2 };

struct SectionBlobs {
    std::uint64_t keyed = 0;
    std::uint64_t bytes = 0;
    std::uint64_t embedded = 0;
    std::uint64_t missing = 0;
    bool operator==(const SectionBlobs&) const = default;
};

struct SectionSummary {
    std::string name;
    std::optional<std::uint16_t> version;
    std::optional<std::uint16_t> want;
    std::uint64_t packed = 0;
    std::uint64_t raw = 0;
    SectionState state = SectionState::Ok;
    std::optional<SectionBlobs> blobs;
    bool operator==(const SectionSummary&) const = default;
};

// ---------------------------------------------------------------------------
// The model

struct DiagLevel {
    std::string name;
    std::vector<HurtVolume> hurt_volumes;
    LevelMeta meta;
    std::vector<Collider> colliders;
    std::vector<CollisionModel> collision_models;
    std::vector<std::string> collider_sources;
    std::vector<Batch> batches;
    std::vector<Material> materials;
    std::vector<TextureInfo> textures;
    std::vector<Breakable> breakables;
    std::vector<Door> doors;
    std::vector<Trigger> triggers;
    std::vector<TeleportDest> teleport_dests;
    std::vector<Spawn> spawns;
    std::vector<Site> sites;
    std::vector<Entity> entities;
    std::vector<PunctualLight> lights;
    Props props;
    std::vector<SectionSummary> sections;
    LightingSummary lighting;
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> lightmap_uv;
    std::vector<std::uint32_t> indices;
    MeshStats stats;
    Aabb bounds;
    std::uint64_t sky_count = 0;
    std::uint64_t lightmap_count = 0;
    std::uint64_t probe_count = 0;
    float kill_y = 0.0f;
};

// Read-only view of the element lists, totals and summaries; borrows from one
// DiagLevel (or from lists a caller holds) and lives no longer than it.
struct DiagView {
    std::string_view name;
    std::span<const HurtVolume> hurt_volumes;
    std::span<const Collider> colliders;
    std::span<const CollisionModel> collision_models;
    std::span<const std::string> collider_sources;
    std::span<const Batch> batches;
    std::span<const Material> materials;
    std::span<const TextureInfo> textures;
    std::span<const Breakable> breakables;
    std::span<const Door> doors;
    std::span<const Trigger> triggers;
    std::span<const TeleportDest> teleport_dests;
    std::span<const Spawn> spawns;
    std::span<const Site> sites;
    std::span<const Entity> entities;
    std::span<const PunctualLight> lights;
    std::span<const SectionSummary> sections;
    const LevelMeta* meta = nullptr;
    const Props* props = nullptr;
    const LightingSummary* lighting = nullptr;
    Aabb bounds;
    std::uint64_t sky_count = 0;
    std::uint64_t lightmap_count = 0;
    std::uint64_t probe_count = 0;
    float kill_y = 0.0f;
};

// Read-only view of the vertex data of the draw geometry.
struct DiagMesh {
    std::span<const Vec3> positions;
    std::span<const std::array<float, 2>> lightmap_uv;
    std::span<const std::uint32_t> indices;
    const MeshStats* stats = nullptr;  // none: the vertex attributes were not retained
};

DiagView view(const DiagLevel& level);
// Passes the model's own stats.
DiagMesh mesh(const DiagLevel& level);

// ---------------------------------------------------------------------------
// Building

// Deep copies of the level's records plus the derived tables; one thread, no
// failure. `sections` stays empty (the owner supplies the rows).
DiagLevel build_diag_level(const Level& level);
// The lighting section and lightmaps summarised; image statistics only when
// decode_images is set.
LightingSummary summarize_lighting(const Level& level, bool decode_images);
// The model with its lighting summary rebuilt with image statistics.
DiagLevel rebuild_lighting_with_stats(DiagLevel model, const Level& level);
// Statistics of an image's first level (mip 0, layer 0): Rgba8 and the block
// encodings held inline; none for Png, Jpeg, an empty image or a decoder error.
std::optional<ImageStats> image_stats(const Image& image);
// Duplicate-vertex and degenerate-triangle counts.
MeshStats mesh_stats(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices,
                     std::span<const Batch> batches);

}  // namespace zemt::diag

template <>
struct std::hash<zemt::diag::ElementRef> {
    std::size_t operator()(const zemt::diag::ElementRef& r) const noexcept {
        const std::uint64_t k = (static_cast<std::uint64_t>(r.kind()) << 32) ^ r.index();
        std::uint64_t x = k * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(x ^ (x >> 29));
    }
};
