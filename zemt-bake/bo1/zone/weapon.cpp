// Black Ops weapons (type 24): the 228-byte header and the 2056-byte weapon
// definition walked through tables of their pointer fields, in the order the
// zone stores what they point to; models, effects and materials first met
// there are read and added where their field is met. A weapon keeps its
// name. Every field is fetched from the zone at its own position just before
// it is used.

#include <array>

#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr std::uint64_t WEAPON_HEADER_SIZE = 228, WEAPON_DEF_SIZE = 2056, MATERIAL_BLOCK_SIZE = 476;

enum class Field : std::uint8_t {
    String,
    Model,
    Effect,
    Material,
    ModelList,      // 16 model pointers, shared
    StringList,     // `n` string pointers, shared
    Array,          // `n` elements of `size` bytes at alignment `size`, shared
    Counts,         // the u32 counts A (here) and B (4 bytes on)
    PairsA,         // A elements of 8 bytes, shared
    PairsB,         // B elements of 8 bytes, shared
    MaterialBlock,  // one 476-byte block, shared
};

struct WeaponField {
    std::uint16_t offset = 0;
    Field kind = Field::String;
    std::uint8_t n = 0, size = 0;
};

template <std::size_t N>
struct FieldTable {
    std::array<WeaponField, N> rows{};
    std::size_t used = 0;
    constexpr void add(std::uint16_t offset, Field kind, std::uint8_t n = 0, std::uint8_t size = 0) {
        rows[used++] = {offset, kind, n, size};
    }
    template <class... O>
    constexpr void each(Field kind, O... offsets) {
        (add(static_cast<std::uint16_t>(offsets), kind), ...);
    }
};

// The weapon definition's fields in walk order.
constexpr auto definition_fields() {
    using F = Field;
    FieldTable<136> t;
    t.add(0, F::String);
    t.add(4, F::ModelList);
    t.add(8, F::Model);
    t.add(12, F::String);
    t.add(16, F::Array, 20, 2);
    t.add(20, F::Array, 20, 2);
    t.add(60, F::String);
    t.each(F::Effect, 116, 120);
    for (std::uint16_t o = 124; o <= 368; o += 4) t.add(o, F::String);
    t.add(372, F::StringList, 31);
    t.each(F::String, 376, 380, 384);
    t.each(F::Effect, 400, 404, 408, 412);
    t.each(F::Material, 416, 420);
    t.add(780, F::ModelList);
    t.each(F::Model, 784, 788, 792, 796);
    t.each(F::Material, 800, 816);
    t.each(F::String, 844, 916, 920, 924, 928, 932, 936, 1164);
    t.each(F::Material, 1400, 808);
    t.each(F::String, 1420, 1424);
    t.add(1512, F::Model);
    t.each(F::Effect, 1520, 1528, 1536, 1544, 1552, 1560);
    t.each(F::String, 1564, 1568, 1572, 1576);
    t.add(1616, F::Array, 31, 4);
    t.add(1620, F::Array, 31, 4);
    t.each(F::Effect, 1624, 1652);
    t.add(1656, F::String);
    t.add(1836, F::Counts);
    t.add(1812, F::String);
    t.each(F::PairsA, 1820, 1828);
    t.add(1816, F::String);
    t.each(F::PairsB, 1824, 1832);
    t.each(F::String, 1924, 1928, 1948);
    t.add(1980, F::Array, 19, 4);
    t.each(F::String, 1984, 1988, 1992, 2024, 2028);
    t.each(F::MaterialBlock, 2032, 2036);
    t.each(F::Effect, 2040, 2044);
    return t;
}

// The header's fields after the definition at +8, in walk order.
constexpr auto header_fields() {
    using F = Field;
    FieldTable<9> t;
    t.each(F::String, 12, 20);
    t.add(16, F::StringList, 66);
    t.add(24, F::Array, 32, 2);
    t.each(F::String, 64, 72);
    t.each(F::Material, 140, 144, 148);
    return t;
}

constexpr auto DEFINITION_FIELDS = definition_fields();
constexpr auto HEADER_FIELDS = header_fields();
static_assert(DEFINITION_FIELDS.used == DEFINITION_FIELDS.rows.size(), "every row of the definition table is set");
static_assert(HEADER_FIELDS.used == HEADER_FIELDS.rows.size(), "every row of the header table is set");

platform::Status walk_ref_at(Bo1Zone& zone, std::uint8_t type, std::uint64_t position) {
    ZEMT_TRY(std::uint32_t v, read_zone_u32(zone, position));
    return ignore_value(iw::read_asset_ref(zone, type, v, position));
}

platform::Status read_string_at(Bo1Zone& zone, std::uint64_t position) {
    ZEMT_TRY(std::uint32_t v, read_zone_u32(zone, position));
    return ignore_value(zone.stream.read_string_pointer(v));
}

// The records at the pointer of the field at `position`, shared; their zone
// position when read just now and not empty.
platform::Result<std::optional<std::uint64_t>> fresh_shared(Bo1Zone& zone, std::uint64_t position,
                                                            std::uint64_t alignment, std::uint64_t size,
                                                            std::uint64_t n) {
    ZEMT_TRY(std::uint32_t v, read_zone_u32(zone, position));
    ZEMT_TRY(iw::StreamRef ref, zone.stream.read_array_pointer(v, true, alignment, size, n, std::nullopt));
    if (!ref.read_now || ref.bytes.empty()) return std::optional<std::uint64_t>{};
    return std::optional<std::uint64_t>{position_of(zone.stream, ref.bytes)};
}

platform::Status walk_model_list(Bo1Zone& zone, std::uint64_t position) {
    ZEMT_TRY(std::optional<std::uint64_t> at, fresh_shared(zone, position, 4, 4, 16));
    if (at)
        for (std::uint64_t k = 0; k < 16; ++k) ZEMT_TRY_VOID(walk_ref_at(zone, XMODEL_TYPE, *at + 4 * k));
    return {};
}

platform::Status walk_string_list(Bo1Zone& zone, std::uint64_t position, std::uint64_t n) {
    ZEMT_TRY(std::optional<std::uint64_t> at, fresh_shared(zone, position, 4, 4, n));
    if (at)
        for (std::uint64_t k = 0; k < n; ++k) ZEMT_TRY_VOID(read_string_at(zone, *at + 4 * k));
    return {};
}

platform::Status walk_weapon_material_block(Bo1Zone& zone, std::uint64_t position) {
    ZEMT_TRY(std::optional<std::uint64_t> at, fresh_shared(zone, position, 4, MATERIAL_BLOCK_SIZE, 1));
    if (!at) return {};
    ZEMT_TRY_VOID(read_string_at(zone, *at + 424));
    for (std::uint64_t off = 428; off <= 456; off += 4) ZEMT_TRY_VOID(walk_ref_at(zone, MATERIAL_TYPE, *at + off));
    for (std::uint64_t off = 460; off <= 472; off += 4) ZEMT_TRY_VOID(read_string_at(zone, *at + off));
    return {};
}

// Walks the fields of the record at `at` in the table's order.
template <std::size_t N>
platform::Status walk_fields(Bo1Zone& zone, std::uint64_t at, const FieldTable<N>& table) {
    std::uint32_t a = 0, b = 0;
    for (const WeaponField& f : table.rows) {
        const std::uint64_t p = at + f.offset;
        switch (f.kind) {
            case Field::String: ZEMT_TRY_VOID(read_string_at(zone, p)); break;
            case Field::Model: ZEMT_TRY_VOID(walk_ref_at(zone, XMODEL_TYPE, p)); break;
            case Field::Effect: ZEMT_TRY_VOID(walk_ref_at(zone, FX_TYPE, p)); break;
            case Field::Material: ZEMT_TRY_VOID(walk_ref_at(zone, MATERIAL_TYPE, p)); break;
            case Field::ModelList: ZEMT_TRY_VOID(walk_model_list(zone, p)); break;
            case Field::StringList: ZEMT_TRY_VOID(walk_string_list(zone, p, f.n)); break;
            case Field::Array: ZEMT_TRY_VOID(fresh_shared(zone, p, f.size, f.size, f.n)); break;
            case Field::Counts: {
                ZEMT_TRY(a, read_zone_u32(zone, p));
                ZEMT_TRY(b, read_zone_u32(zone, p + 4));
                break;
            }
            case Field::PairsA: ZEMT_TRY_VOID(fresh_shared(zone, p, 4, 8, a)); break;
            case Field::PairsB: ZEMT_TRY_VOID(fresh_shared(zone, p, 4, 8, b)); break;
            case Field::MaterialBlock: ZEMT_TRY_VOID(walk_weapon_material_block(zone, p)); break;
        }
    }
    return {};
}

// The definition at the pointer of the header's field at `position`: walked
// only when read just now (a shared one was walked where it was met).
platform::Status walk_weapon_def(Bo1Zone& zone, std::uint64_t position) {
    ZEMT_TRY(std::optional<std::uint64_t> at, fresh_shared(zone, position, 4, WEAPON_DEF_SIZE, 1));
    if (!at) return {};
    return walk_fields(zone, *at, DEFINITION_FIELDS);
}

}  // namespace

platform::Result<std::uint32_t> read_bo1_weapon(Bo1Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    s.align_block(4);
    ZEMT_TRY(Bytes rec, s.read_stream_bytes(WEAPON_HEADER_SIZE));
    // Header bytes that were not read leave the fields past the zone's end.
    const std::uint64_t at = rec.empty() ? s.zone.size() : position_of(s, rec);
    s.push_block(4);
    ZEMT_TRY(std::uint32_t name_pointer, read_zone_u32(zone, at));
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, name_pointer));
    s.enter(labelled("weapon", name));
    ZEMT_TRY_VOID(walk_weapon_def(zone, at + 8));
    ZEMT_TRY_VOID(walk_fields(zone, at, HEADER_FIELDS));
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, name));
}

}  // namespace zemt::bake::bo1::zone
