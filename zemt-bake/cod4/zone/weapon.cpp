#include "zemt-bake/cod4/zone/weapon.hpp"

#include <array>

#include <fmt/format.h>

namespace zemt::bake::cod4::zone {

using namespace detail;

namespace {

enum class WeaponFieldKind : std::uint8_t {
    String = 0, StringArray, Model, ModelArray, Material, Effect, IndirectString, IndirectStringArray, PairArray
};

struct WeaponField {
    std::uint64_t offset;
    WeaponFieldKind kind;
    std::uint64_t count;  // array length; for pair arrays the offset of their i32 count
};

constexpr std::size_t WEAPON_SIZE = 2168;

constexpr std::array<WeaponField, 95> weapon_fields() {
    using K = WeaponFieldKind;
    std::array<WeaponField, 95> t{};
    std::size_t n = 0;
    auto add = [&](std::uint64_t offset, K kind, std::uint64_t count = 0) { t[n++] = {offset, kind, count}; };
    add(0, K::String);
    add(4, K::String);
    add(8, K::String);
    add(12, K::ModelArray, 16);
    add(76, K::Model);
    add(80, K::StringArray, 33);
    add(212, K::String);
    add(332, K::Effect);
    add(336, K::Effect);
    for (std::uint64_t o = 340; o <= 516; o += 4) add(o, K::IndirectString);
    add(520, K::IndirectStringArray, 29);
    for (std::uint64_t o : {524, 528, 532, 536}) add(o, K::Effect);
    add(540, K::Material);
    add(544, K::Material);
    add(700, K::ModelArray, 16);
    for (std::uint64_t o : {764, 768, 772, 776}) add(o, K::Model);
    add(780, K::Material);
    add(788, K::Material);
    for (std::uint64_t o : {804, 812, 832}) add(o, K::String);
    for (std::uint64_t o : {1072, 1076, 1304, 1316}) add(o, K::Material);
    add(1340, K::String);
    add(1412, K::Model);
    add(1420, K::Effect);
    add(1428, K::Effect);
    add(1432, K::IndirectString);
    add(1436, K::IndirectString);
    add(1704, K::Effect);
    add(1732, K::Effect);
    add(1736, K::IndirectString);
    // each pair of arrays follows its own string
    add(1900, K::String);
    add(1908, K::PairArray, 1924);
    add(1916, K::PairArray, 1924);
    add(1904, K::String);
    add(1912, K::PairArray, 1928);
    add(1920, K::PairArray, 1928);
    for (std::uint64_t o : {2012, 2016, 2036, 2152, 2156}) add(o, K::String);
    return t;
}

constexpr std::array<WeaponField, 95> WEAPON_FIELDS = weapon_fields();
static_assert(WEAPON_FIELDS.back().offset == 2156, "the weapon field table has 95 rows");

// A pointer to one 4-byte string pointer; the string is read when that
// word was read just now.
platform::Status read_indirect_string(iw::ZoneStream& s, std::uint32_t pointer) {
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 4, 1, std::nullopt));
    if (ref.read_now && ref.bytes.size() == 4) return read_string(s, ref.bytes, 0);
    return {};
}

platform::Status read_weapon_field(Cod4Zone& zone, Bytes rec, std::uint64_t at, const WeaponField& f) {
    iw::ZoneStream& s = zone.stream;
    const std::size_t o = static_cast<std::size_t>(f.offset);
    switch (f.kind) {
        case WeaponFieldKind::String:
            if (o == 0) return {};  // the name, read already
            return read_string(s, rec, o);
        case WeaponFieldKind::StringArray:
            for (std::size_t k = 0; k < f.count; ++k) ZEMT_TRY_VOID(read_string(s, rec, o + 4 * k));
            return {};
        case WeaponFieldKind::Model:
            return ignore_value(iw::read_asset_ref(zone, XMODEL_TYPE, u32(rec, o), at + o));
        case WeaponFieldKind::ModelArray:
            for (std::size_t k = 0; k < f.count; ++k)
                ZEMT_TRY_VOID(iw::read_asset_ref(zone, XMODEL_TYPE, u32(rec, o + 4 * k), at + o + 4 * k));
            return {};
        case WeaponFieldKind::Material:
            return ignore_value(iw::read_asset_ref(zone, MATERIAL_TYPE, u32(rec, o), at + o));
        case WeaponFieldKind::Effect:
            return ignore_value(iw::read_asset_ref(zone, FX_TYPE, u32(rec, o), at + o));
        case WeaponFieldKind::IndirectString:
            return read_indirect_string(s, u32(rec, o));
        case WeaponFieldKind::IndirectStringArray: {
            ZEMT_TRY(iw::StreamRef arr, s.read_array_pointer(u32(rec, o), true, 4, 4, f.count, std::nullopt));
            if (!arr.read_now) return {};
            for (std::uint64_t k = 0; k + 4 <= arr.bytes.size(); k += 4)
                ZEMT_TRY_VOID(read_indirect_string(s, u32(arr.bytes, k)));
            return {};
        }
        case WeaponFieldKind::PairArray: {
            const std::uint32_t pointer = u32(rec, o);
            if (pointer == 0) return {};
            return ignore_value(s.read_array_pointer(pointer, true, 4, 8, count(rec, f.count), std::nullopt));
        }
    }
    return {};
}

}  // namespace

platform::Result<std::uint32_t> read_iw3_weapon(Cod4Zone& zone, std::uint8_t type) {
    iw::ZoneStream& s = zone.stream;
    s.align_block(4);
    ZEMT_TRY(Bytes rec, s.read_stream_bytes(WEAPON_SIZE));
    if (rec.size() < WEAPON_SIZE) return platform::fail(s.stream_error_static("weapon read from a runtime block"));
    const std::uint64_t at = position_of(s, rec);
    s.push_block(4);
    ZEMT_TRY(std::string_view name, iw::read_asset_name(zone, type, u32(rec, 0)));
    s.enter(fmt::format("weapon {}", name));
    for (const WeaponField& f : WEAPON_FIELDS) ZEMT_TRY_VOID(read_weapon_field(zone, rec, at, f));
    s.leave();
    s.pop_block();
    return iw::add_zone_asset(zone, type, name, named(type, without_commas(name)));
}

}  // namespace zemt::bake::cod4::zone
