// Materials and what draws them. A material keeps its flag bytes, its state
// bits, its texture table with the images it names (a water texture through
// its water record), its named constants and the name of its technique set.
// Technique sets, their techniques and passes, vertex declarations and
// shaders are walked only to keep the stream in step; the zone keeps their
// names and a set's technique count.

#include <algorithm>

#include <fmt/format.h>

#include "platform/utf8.hpp"
#include "zemt-bake/mw2/zone/mod.hpp"

namespace zemt::bake::mw2::zone {

using namespace detail;

namespace {

constexpr iw::RecordType MATERIAL_RECORD{120, 4, "zemt_bake::mw2::zone::raw::Material"};
constexpr iw::RecordType TECHNIQUE_SET_RECORD{408, 4, "zemt_bake::mw2::zone::raw::MaterialTechniqueSet"};
constexpr iw::RecordType TECHNIQUE_RECORD{56, 4, "zemt_bake::mw2::zone::raw::MaterialTechnique"};
constexpr iw::RecordType VERTEX_DECL_RECORD{176, 4, "zemt_bake::mw2::zone::raw::MaterialVertexDeclaration"};
constexpr iw::RecordType PIXEL_SHADER_RECORD{32, 4, "zemt_bake::mw2::zone::raw::MaterialPixelShader"};
constexpr iw::RecordType VERTEX_SHADER_RECORD{32, 4, "zemt_bake::mw2::zone::raw::MaterialVertexShader"};
constexpr std::uint8_t MATERIAL_IMAGE = type_of(iw::Iw4AssetType::Image);
constexpr std::uint8_t MATERIAL_TECHSET = type_of(iw::Iw4AssetType::TechSet);
constexpr std::uint8_t PASS_VERTEX_DECL = type_of(iw::Iw4AssetType::VertexDecl);
constexpr std::uint8_t PASS_VERTEX_SHADER = type_of(iw::Iw4AssetType::VertexShader);
constexpr std::uint8_t PASS_PIXEL_SHADER = type_of(iw::Iw4AssetType::PixelShader);
constexpr std::uint8_t WATER_SEMANTIC = 11;
constexpr std::size_t TECHNIQUE_SLOTS = 48, PASS_SIZE = 40;

raw::MaterialTexture texture_entry(Bytes e) {
    raw::MaterialTexture t;
    t.name_hash = field<std::uint32_t>(e, 0);
    t.name_start = field<std::uint8_t>(e, 4);
    t.name_end = field<std::uint8_t>(e, 5);
    t.sampler_state = field<std::uint8_t>(e, 6);
    t.semantic = field<std::uint8_t>(e, 7);
    return t;
}

// The image of a texture entry read just now at zone position `at`: a
// water texture's through its water record (with the record's two arrays
// before it), any other texture's through its own pointer.
platform::Result<AssetRef> read_texture_image(Mw2Zone& zone, Bytes e, std::uint64_t at, std::uint8_t semantic) {
    iw::ZoneStream& s = zone.stream;
    if (semantic != WATER_SEMANTIC) return iw::read_asset_ref(zone, MATERIAL_IMAGE, ptr(e, 8), at + 8);
    ZEMT_TRY(iw::StreamRef water, follow(s, e, 8, true, 4, 96, 1));
    if (!water.read_now || water.bytes.empty()) return AssetRef{};
    const Bytes w = water.bytes;
    const std::uint64_t cells = count(w, 32) * count(w, 36);  // each below 2^31: no overflow
    ZEMT_TRY_VOID(follow(s, w, 8, false, 4, 8, cells));
    ZEMT_TRY_VOID(follow(s, w, 16, false, 4, 4, cells));
    return iw::read_asset_ref(zone, MATERIAL_IMAGE, ptr(w, 88), position_of(s, w) + 88);
}

// One pass of a technique at zone position `at`: its declaration and
// shaders, then its arguments with the literals of kinds 1 and 7.
platform::Status read_pass(Mw2Zone& zone, Bytes pass, std::uint64_t at) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, PASS_VERTEX_DECL, ptr(pass, 0), at));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, PASS_VERTEX_SHADER, ptr(pass, 8), at + 8));
    ZEMT_TRY_VOID(iw::read_asset_ref(zone, PASS_PIXEL_SHADER, ptr(pass, 16), at + 16));
    const std::uint64_t arguments = std::uint64_t{field<std::uint8_t>(pass, 24)} + field<std::uint8_t>(pass, 25) +
                                    field<std::uint8_t>(pass, 26);
    ZEMT_TRY(iw::StreamRef arr, follow(s, pass, 32, false, 4, 16, arguments));
    const iw::RawRecords records = fresh_elements(arr, 16);
    for (std::uint64_t k = 0; k < records.size(); ++k) {
        const std::uint16_t kind = field<std::uint16_t>(records[k], 0);
        if (kind == 1 || kind == 7) ZEMT_TRY_VOID(follow(s, records[k], 8, true, 4, 16, 1));
    }
    return {};
}

// A technique read inline: its 56 bytes with the first pass, the further
// passes after them, each pass walked, then the technique's name.
platform::Status read_technique(Mw2Zone& zone) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(Bytes technique, s.read_struct(TECHNIQUE_RECORD));
    const std::uint64_t at = position_of(s, technique);
    const std::uint16_t pass_count = field<std::uint16_t>(technique, 10);
    const std::uint64_t further = pass_count > 1 ? pass_count - 1u : 0u;
    ZEMT_TRY(Bytes passes, s.read_stream_bytes(further * PASS_SIZE));
    const std::uint64_t passes_at = passes.empty() ? 0 : position_of(s, passes);
    for (std::uint64_t n = 0; n <= further; ++n) {
        s.enter(fmt::format("pass[{}]", n));
        if (n == 0) {
            ZEMT_TRY_VOID(read_pass(zone, technique.subspan(16, PASS_SIZE), at + 16));
        } else if (n * PASS_SIZE <= passes.size()) {
            ZEMT_TRY_VOID(read_pass(zone, passes.subspan((n - 1) * PASS_SIZE, PASS_SIZE), passes_at + (n - 1) * PASS_SIZE));
        }
        s.leave();
    }
    return ignore_value(s.read_string_pointer(ptr(technique, 0)));
}

}  // namespace

platform::Result<std::uint32_t> read_material(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, MATERIAL_RECORD, "material", 0,
                       [&](Bytes rec, std::uint64_t at, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::Material m;
        m.name = std::string(name);
        m.game_flags = field<std::uint8_t>(rec, 8);
        m.sort_key = field<std::uint8_t>(rec, 9);
        m.surface_type_bits = field<std::uint32_t>(rec, 24);
        std::copy_n(rec.begin() + 32, m.state_bits_entry.size(), m.state_bits_entry.begin());
        m.state_flags = field<std::uint8_t>(rec, 83);
        m.camera_region = field<std::uint8_t>(rec, 84);

        ZEMT_TRY(m.techset, iw::read_asset_ref(zone, MATERIAL_TECHSET, ptr(rec, 88), at + 88));
        if (m.techset && *m.techset < zone.assets.size()) m.techset_name = std::string(asset_name(zone.assets[*m.techset]));

        ZEMT_TRY(iw::StreamRef textures, follow(s, rec, 96, true, 4, 16, field<std::uint8_t>(rec, 80)));
        const iw::RawRecords entries = iw::raw_array_to_vec(textures.bytes, 16);
        m.textures.reserve(entries.size());
        for (std::uint64_t k = 0; k < entries.size(); ++k) {
            raw::MaterialTexture t = texture_entry(entries[k]);
            if (textures.read_now) {
                ZEMT_TRY(t.image, read_texture_image(zone, entries[k], position_of(s, textures.bytes) + 16 * k, t.semantic));
            }
            m.textures.push_back(t);
        }

        ZEMT_TRY(iw::StreamRef constants, follow(s, rec, 104, true, 16, 32, field<std::uint8_t>(rec, 81)));
        const iw::RawRecords constant_records = iw::raw_array_to_vec(constants.bytes, 32);
        m.constants.reserve(constant_records.size());
        for (std::uint64_t k = 0; k < constant_records.size(); ++k) {
            const Bytes c = constant_records[k];
            const Bytes name_bytes = c.first(12);
            const auto end = std::find(name_bytes.begin(), name_bytes.end(), std::uint8_t{0});
            raw::MaterialConstant constant;
            constant.name = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(name_bytes.data()),
                                                                  static_cast<std::size_t>(end - name_bytes.begin())));
            constant.value = floats_at<4>(c, 16);
            m.constants.push_back(std::move(constant));
        }

        ZEMT_TRY(iw::StreamRef bits, follow(s, rec, 112, true, 4, 8, field<std::uint8_t>(rec, 82)));
        const iw::RawRecords words = iw::raw_array_to_vec(bits.bytes, 8);
        m.state_bits.reserve(words.size());
        for (std::uint64_t k = 0; k < words.size(); ++k) m.state_bits.push_back(words.get<std::uint64_t>(k));
        return Asset(Record(std::move(m)));
    });
}

platform::Result<std::uint32_t> read_technique_set(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, TECHNIQUE_SET_RECORD, "techset", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::MaterialTechniqueSet set;
        set.name = std::string(name);
        set.header_byte = field<std::uint8_t>(rec, 8);
        for (std::size_t i = 0; i < TECHNIQUE_SLOTS; ++i) {
            // A technique read earlier (an offset pointer) counts too.
            const std::uint64_t v = ptr(rec, 24 + 8 * i);
            ZEMT_TRY(bool read_now, iw::fields::technique_inline(s, v));
            if (v != 0) ++set.technique_count;
            if (!read_now) continue;
            s.enter(fmt::format("technique[{}]", i));
            ZEMT_TRY_VOID(read_technique(zone));
            s.leave();
        }
        return Asset(Record(std::move(set)));
    });
}

platform::Result<std::uint32_t> read_vertex_decl(Mw2Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, VERTEX_DECL_RECORD, "", 0,
                       [&](Bytes, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        return named_asset(type, name);
    });
}

platform::Result<std::uint32_t> read_shader(Mw2Zone& zone, std::uint8_t type) {
    const bool pixel = type == type_of(iw::Iw4AssetType::PixelShader);
    return read_framed(zone, type, pixel ? PIXEL_SHADER_RECORD : VERTEX_SHADER_RECORD, "", 0,
                       [&](Bytes rec, std::uint64_t, std::string_view name) -> platform::Result<Asset> {
        ZEMT_TRY_VOID(follow(zone.stream, rec, 16, false, 4, 4, field<std::uint16_t>(rec, 24)));
        return named_asset(type, name);
    });
}

}  // namespace zemt::bake::mw2::zone
