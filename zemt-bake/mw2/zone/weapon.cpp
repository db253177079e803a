// Weapons, vehicles and tracers: stepped over so that the models,
// materials, effects and other assets they carry inline are read and the
// stream stays in step. A weapon's 2192-byte definition is walked in the
// game's order (which is not the order of its offsets) only where it was
// read just now. Each keeps only its name.

#include <array>

#include <fmt/format.h>

#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType WEAPON_RECORD{160, 4, "zemt_bake::mw2::zone::raw::Weapon"};
constexpr iw::RecordType VEHICLE_RECORD{1008, 4, "zemt_bake::mw2::zone::raw::Vehicle"};
constexpr iw::RecordType TRACER_RECORD{120, 4, "zemt_bake::mw2::zone::raw::Tracer"};
constexpr std::uint64_t WEAPON_DEF_SIZE = 2192;

// What a field of a weapon or vehicle points to.
enum class WeaponShape : std::uint8_t {
    String,      // a string
    Asset,       // an asset of `type`
    NameRef,     // one 8-byte record holding a string pointer
    NameRefs31,  // 31 pointers, each a name ref
    Models16,    // 16 model pointers
    Strings37,   // 37 string pointers
    Elements,    // `count` elements of `size` bytes at `alignment`, no pointers
    ElementsA,   // 8-byte elements, as many as the weapon record's count A
    ElementsB,   // likewise with count B
};

struct WeaponField {
    std::uint16_t offset = 0;
    WeaponShape shape = WeaponShape::String;
    std::uint8_t type = 0;  // WeaponShape::Asset
    std::uint8_t size = 0, alignment = 0, count = 0;  // WeaponShape::Elements
};

constexpr WeaponField weapon_string(std::uint16_t o) { return {o, WeaponShape::String}; }
constexpr WeaponField weapon_asset(std::uint16_t o, iw::Iw4AssetType t) { return {o, WeaponShape::Asset, type_of(t)}; }
constexpr WeaponField weapon_shape(std::uint16_t o, WeaponShape shape) { return {o, shape}; }
constexpr WeaponField weapon_elements(std::uint16_t o, std::uint8_t size, std::uint8_t count) {
    return {o, WeaponShape::Elements, 0, size, size, count};
}

using WeaponAsset = iw::Iw4AssetType;

// The weapon definition's fields in the order the game wrote what they point to.
constexpr auto weapon_def_fields() {
    std::array<WeaponField, 128> t{};
    std::size_t n = 0;
    auto add = [&](WeaponField f) { t[n++] = f; };
    add(weapon_string(0));
    add(weapon_shape(8, WeaponShape::Models16));
    add(weapon_asset(16, WeaponAsset::XModel));
    add(weapon_shape(24, WeaponShape::Strings37));
    add(weapon_shape(32, WeaponShape::Strings37));
    add(weapon_string(40));
    for (std::uint16_t o : {48, 56, 64, 72}) add(weapon_elements(o, 2, 16));
    for (std::uint16_t o : {112, 120}) add(weapon_asset(o, WeaponAsset::Fx));
    for (std::uint16_t o = 128; o <= 496; o += 8) add(weapon_shape(o, WeaponShape::NameRef));
    add(weapon_shape(504, WeaponShape::NameRefs31));
    for (std::uint16_t o : {512, 520, 528, 536}) add(weapon_asset(o, WeaponAsset::Fx));
    for (std::uint16_t o : {544, 552}) add(weapon_asset(o, WeaponAsset::Material));
    add(weapon_shape(736, WeaponShape::Models16));
    for (std::uint16_t o : {744, 752, 760, 768}) add(weapon_asset(o, WeaponAsset::XModel));
    for (std::uint16_t o : {776, 792, 808}) add(weapon_asset(o, WeaponAsset::Material));
    for (std::uint16_t o : {832, 848, 872}) add(weapon_string(o));
    for (std::uint16_t o : {1104, 1112, 1120, 1128}) add(weapon_asset(o, WeaponAsset::Material));
    add(weapon_asset(1312, WeaponAsset::PhysCollmap));
    add(weapon_asset(1408, WeaponAsset::XModel));
    for (std::uint16_t o : {1424, 1432}) add(weapon_asset(o, WeaponAsset::Fx));
    for (std::uint16_t o : {1440, 1448}) add(weapon_shape(o, WeaponShape::NameRef));
    for (std::uint16_t o : {1472, 1480}) add(weapon_elements(o, 4, 31));
    for (std::uint16_t o : {1488, 1496, 1528}) add(weapon_asset(o, WeaponAsset::Fx));
    add(weapon_shape(1536, WeaponShape::NameRef));
    add(weapon_string(1696));
    add(weapon_shape(1712, WeaponShape::ElementsA));
    add(weapon_string(1704));
    add(weapon_shape(1720, WeaponShape::ElementsB));
    for (std::uint16_t o : {1808, 1816, 1856}) add(weapon_string(o));
    add(weapon_elements(1904, 4, 20));
    for (std::uint16_t o : {1912, 1920}) add(weapon_string(o));
    add(weapon_asset(1928, WeaponAsset::Tracer));
    add(weapon_shape(1960, WeaponShape::NameRef));
    add(weapon_asset(1968, WeaponAsset::Fx));
    add(weapon_string(1976));
    for (std::uint16_t o = 2000; o <= 2080; o += 8) add(weapon_shape(o, WeaponShape::NameRef));
    return std::pair{t, n};
}
constexpr auto WEAPON_DEF_TABLE = weapon_def_fields();
static_assert(WEAPON_DEF_TABLE.second == 118, "the weapon definition walks 118 fields in 35 steps");

// The weapon record's own fields, after its definition.
constexpr std::array<WeaponField, 8> WEAPON_FIELDS{
    weapon_string(16), weapon_elements(24, 2, 32),     weapon_shape(32, WeaponShape::Strings37),  weapon_string(80),
    weapon_asset(96, WeaponAsset::Material), weapon_asset(104, WeaponAsset::Material), weapon_shape(136, WeaponShape::ElementsA), weapon_shape(144, WeaponShape::ElementsB),
};

constexpr std::array<WeaponField, 26> VEHICLE_FIELDS{
    weapon_string(16),  weapon_string(192), weapon_asset(200, WeaponAsset::PhysPreset), weapon_string(208), weapon_string(448),
    weapon_asset(456, WeaponAsset::Weapon), weapon_shape(488, WeaponShape::NameRef), weapon_shape(496, WeaponShape::NameRef),
    weapon_asset(536, WeaponAsset::Material), weapon_asset(544, WeaponAsset::Material),
    weapon_shape(560, WeaponShape::NameRef), weapon_shape(568, WeaponShape::NameRef), weapon_shape(576, WeaponShape::NameRef),
    weapon_shape(584, WeaponShape::NameRef), weapon_shape(600, WeaponShape::NameRef), weapon_shape(616, WeaponShape::NameRef),
    weapon_shape(624, WeaponShape::NameRef), weapon_shape(632, WeaponShape::NameRef), weapon_shape(640, WeaponShape::NameRef),
    weapon_shape(656, WeaponShape::NameRef), weapon_shape(672, WeaponShape::NameRef), weapon_shape(688, WeaponShape::NameRef),
    weapon_shape(704, WeaponShape::NameRef), weapon_shape(720, WeaponShape::NameRef), weapon_string(736),
    weapon_shape(744, WeaponShape::NameRef),
};

// The array a reference field points to (offset pointers allowed) and the
// elements of it read just now.
platform::Result<iw::RawRecords> follow_weapon_pointers(iw::ZoneStream& s, std::uint64_t pointer, std::uint64_t count,
                                                 iw::StreamRef& ref) {
    ZEMT_TRY(ref, s.read_array_pointer(pointer, true, 4, 8, count, std::nullopt));
    return fresh_elements(ref, 8);
}

platform::Status read_name_ref(iw::ZoneStream& s, std::uint64_t pointer) {
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 8, 1, std::nullopt));
    if (!ref.read_now || ref.bytes.empty()) return {};
    return skip_string(s, ref.bytes, 0);
}

platform::Status read_name_ref_array(iw::ZoneStream& s, std::uint64_t pointer) {
    iw::StreamRef ref;
    ZEMT_TRY(iw::RawRecords refs, follow_weapon_pointers(s, pointer, 31, ref));
    for (std::uint64_t k = 0; k < refs.size(); ++k) ZEMT_TRY_VOID(read_name_ref(s, ptr(refs[k], 0)));
    return {};
}

platform::Status read_model_array(Mw2Zone& zone, std::uint64_t pointer) {
    iw::StreamRef ref;
    ZEMT_TRY(iw::RawRecords models, follow_weapon_pointers(zone.stream, pointer, 16, ref));
    for (std::uint64_t k = 0; k < models.size(); ++k)
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, type_of(WeaponAsset::XModel), ptr(models[k], 0), slot_of(zone.stream, ref, 8 * k)));
    return {};
}

platform::Status read_string_array(iw::ZoneStream& s, std::uint64_t pointer) {
    iw::StreamRef ref;
    ZEMT_TRY(iw::RawRecords strings, follow_weapon_pointers(s, pointer, 37, ref));
    for (std::uint64_t k = 0; k < strings.size(); ++k) ZEMT_TRY_VOID(skip_string(s, strings[k], 0));
    return {};
}

// Follows one field of `rec` (read just now at zone position `at`); `counts`
// are the weapon record's counts A and B.
platform::Status read_weapon_field(Mw2Zone& zone, Bytes rec, std::uint64_t at, const WeaponField& f,
                            std::array<std::uint64_t, 2> counts) {
    iw::ZoneStream& s = zone.stream;
    const std::uint64_t pointer = ptr(rec, f.offset);
    switch (f.shape) {
        case WeaponShape::String: return ignore_value(s.read_string_pointer(pointer));
        case WeaponShape::Asset: return ignore_value(iw::read_asset_ref(zone, f.type, pointer, at + f.offset));
        case WeaponShape::NameRef: return read_name_ref(s, pointer);
        case WeaponShape::NameRefs31: return read_name_ref_array(s, pointer);
        case WeaponShape::Models16: return read_model_array(zone, pointer);
        case WeaponShape::Strings37: return read_string_array(s, pointer);
        case WeaponShape::Elements: return ignore_value(s.read_array_pointer(pointer, true, f.alignment, f.size, f.count, std::nullopt));
        case WeaponShape::ElementsA: return ignore_value(s.read_array_pointer(pointer, true, 4, 8, counts[0], std::nullopt));
        case WeaponShape::ElementsB: return ignore_value(s.read_array_pointer(pointer, true, 4, 8, counts[1], std::nullopt));
    }
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_weapon(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, WEAPON_RECORD, "weapon", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        const std::array<std::uint64_t, 2> counts{field<std::uint16_t>(rec, 132), field<std::uint16_t>(rec, 134)};
        ZEMT_TRY(iw::StreamRef def, follow(s, rec, 8, true, 4, WEAPON_DEF_SIZE, 1));
        if (def.read_now && !def.bytes.empty()) {
            s.enter_str("weapondef");
            const auto& [fields, n] = WEAPON_DEF_TABLE;
            for (std::size_t i = 0; i < n; ++i)
                ZEMT_TRY_VOID(read_weapon_field(zone, def.bytes, position_of(s, def.bytes), fields[i], counts));
            s.leave();
        }
        for (const WeaponField& f : WEAPON_FIELDS) ZEMT_TRY_VOID(read_weapon_field(zone, rec, at, f, counts));
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_vehicle(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, VEHICLE_RECORD, "vehicle", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        for (const WeaponField& f : VEHICLE_FIELDS) ZEMT_TRY_VOID(read_weapon_field(zone, rec, at, f, {}));
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_tracer(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, TRACER_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(iw::read_asset_ref(zone, type_of(WeaponAsset::Material), ptr(rec, 8), at + 8));
        return named_asset(type, name);
    });
}

}  // namespace zemt::bake::mw2::zone
