// Black Ops materials (type 6) and technique sets (type 7): a material keeps
// its technique set, its texture table with each entry's image (a water
// entry's through its water record), its named constants, its state bits and
// the slot table that picks them; a technique set keeps the techniques it
// holds inline, each pass with its shaders and arguments.

#include <algorithm>

#include "platform/utf8.hpp"
#include "zemt-bake/bo1/zone/mod.hpp"

namespace zemt::bake::bo1::zone {

using namespace detail;

namespace {

constexpr iw::RecordType MATERIAL_HEADER = header(192, "zemt_bake::bo1::zone::raw::Material");
constexpr iw::RecordType TECHSET_HEADER = header(528, "zemt_bake::bo1::zone::raw::MaterialTechniqueSet");
constexpr iw::RecordType TECHNIQUE_HEAD = header(8, "zemt_bake::bo1::zone::raw::MaterialTechniqueHead");

// A 16-byte texture entry of a table read just now: its image, or for a
// water entry (semantic 11) its water record and the water's image.
platform::Result<std::optional<std::uint32_t>> read_texture_image(Bo1Zone& zone, Bytes entry) {
    iw::ZoneStream& s = zone.stream;
    if (u8(entry, 7) != 11) return read_ref(zone, IMAGE_TYPE, entry, 12);
    ZEMT_TRY(iw::StreamRef water, s.read_array_pointer(u32(entry, 12), true, 4, 68, 1, std::nullopt));
    if (!water.read_now || water.bytes.size() < 68) return std::optional<std::uint32_t>{};
    const Bytes w = water.bytes;
    const std::uint64_t cells = count(w, 12) * count(w, 16);  // each below 2^31
    ZEMT_TRY_VOID(s.read_array_pointer(u32(w, 4), false, 4, 8, cells, std::nullopt));
    ZEMT_TRY_VOID(s.read_array_pointer(u32(w, 8), false, 4, 4, cells, std::nullopt));
    return read_ref(zone, IMAGE_TYPE, w, 64);
}

// A constant's name: its 12 bytes up to the first zero, invalid UTF-8 replaced.
std::string constant_name(Bytes c) {
    const Bytes b = c.subspan(4, 12);
    const auto nul = std::find(b.begin(), b.end(), std::uint8_t{0});
    return platform::utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(nul - b.begin())));
}

// One pass of a technique read inline (its 20 bytes read just now).
platform::Result<raw::TechniquePass> read_pass(Bo1Zone& zone, Bytes pass) {
    iw::ZoneStream& s = zone.stream;
    raw::TechniquePass out;
    ZEMT_TRY_VOID(s.read_array_pointer(u32(pass, 0), true, 4, 108, 1, std::nullopt));  // the vertex declaration
    ZEMT_TRY(out.vertex_shader, read_bo1_shader(zone, u32(pass, 4)));
    ZEMT_TRY(out.pixel_shader, read_bo1_shader(zone, u32(pass, 8)));
    const std::uint64_t n = std::uint64_t{u8(pass, 12)} + u8(pass, 13) + u8(pass, 14);
    ZEMT_TRY(iw::StreamRef args, s.read_array_pointer(u32(pass, 16), false, 4, 8, n, std::nullopt));
    if (!args.read_now) return out;
    const iw::RawRecords list = iw::raw_array_to_vec(args.bytes, 8);
    out.args.reserve(list.size());
    for (std::uint64_t k = 0; k < list.size(); ++k) {
        const std::uint16_t kind = u16(list[k], 0);
        // A literal argument's value points at its four floats.
        if (kind == 1 || kind == 7)
            ZEMT_TRY_VOID(s.read_array_pointer(u32(list[k], 4), true, 4, 16, 1, std::nullopt));
        out.args.push_back(field<std::uint64_t>(list[k], 0));
    }
    return out;
}

// A technique read inline in slot `slot`: the head, the passes right after
// it without alignment, what each pass points to, then the name.
platform::Result<raw::Technique> read_technique(Bo1Zone& zone, std::uint64_t slot) {
    iw::ZoneStream& s = zone.stream;
    raw::Technique t;
    t.slot = slot;
    ZEMT_TRY(Bytes head, s.read_struct(TECHNIQUE_HEAD));
    ZEMT_TRY(Bytes passes, s.read_stream_bytes(std::uint64_t{u16(head, 6)} * 20));
    const iw::RawRecords list = iw::raw_array_to_vec(passes, 20);
    t.passes.reserve(list.size());
    for (std::uint64_t p = 0; p < list.size(); ++p) {
        s.enter(indexed("pass", p));
        ZEMT_TRY(raw::TechniquePass pass, read_pass(zone, list[p]));
        t.passes.push_back(std::move(pass));
        s.leave();
    }
    ZEMT_TRY(std::optional<std::string_view> name, s.read_string_pointer(u32(head, 0)));
    if (name) t.name = std::string(*name);
    return t;
}

}  // namespace

platform::Result<std::uint32_t> read_bo1_material(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {MATERIAL_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::Material m;
        m.name = std::string(without_commas(name));
        m.byte4 = u8(rec, 4);
        m.byte9 = u8(rec, 9);
        m.word24 = u32(rec, 24);
        std::copy_n(rec.begin() + 40, raw::BO1_TECHNIQUE_SLOTS, m.state_bits_entry.begin());
        m.byte173 = u8(rec, 173);
        m.byte174 = u8(rec, 174);

        ZEMT_TRY(m.techset, read_ref(zone, TECHSET_TYPE, rec, 176));
        // The name the asset list holds, whatever the asset (a placeholder's too).
        if (m.techset && *m.techset < zone.assets.size())
            m.techset_name = std::string(asset_name(zone.assets[*m.techset]));

        ZEMT_TRY(iw::StreamRef textures, s.read_array_pointer(u32(rec, 180), true, 4, 16, u8(rec, 170), std::nullopt));
        const iw::RawRecords entries = iw::raw_array_to_vec(textures.bytes, 16);
        m.textures.reserve(entries.size());
        for (std::uint64_t k = 0; k < entries.size(); ++k) {
            const Bytes e = entries[k];
            raw::MaterialTexture t{std::nullopt, u32(e, 0), {u8(e, 4), u8(e, 5), u8(e, 6), u8(e, 7)}};
            if (textures.read_now) {
                ZEMT_TRY(t.image, read_texture_image(zone, e));
            }
            m.textures.push_back(t);
        }

        ZEMT_TRY(iw::StreamRef constants, s.read_array_pointer(u32(rec, 184), true, 16, 32, u8(rec, 171), std::nullopt));
        const iw::RawRecords consts = iw::raw_array_to_vec(constants.bytes, 32);
        m.constants.reserve(consts.size());
        for (std::uint64_t k = 0; k < consts.size(); ++k)
            m.constants.push_back({constant_name(consts[k]), floats_at<4>(consts[k], 16)});

        ZEMT_TRY(iw::StreamRef bits, s.read_array_pointer(u32(rec, 188), true, 4, 8, u8(rec, 172), std::nullopt));
        const iw::RawRecords pairs = iw::raw_array_to_vec(bits.bytes, 8);
        m.state_bits.reserve(pairs.size());
        for (std::uint64_t k = 0; k < pairs.size(); ++k) m.state_bits.push_back({u32(pairs[k], 0), u32(pairs[k], 4)});
        return Asset(Record(std::move(m)));
    });
}

platform::Result<std::uint32_t> read_bo1_techset(Bo1Zone& zone, std::uint8_t type) {
    return read_framed(zone, type, {TECHSET_HEADER, true}, [&](Bytes rec, std::string_view name) -> platform::Result<Asset> {
        iw::ZoneStream& s = zone.stream;
        raw::MaterialTechniqueSet set;
        set.name = std::string(without_commas(name));
        set.byte4 = u8(rec, 4);
        for (std::uint64_t t = 0; t < raw::BO1_TECHNIQUE_SLOTS; ++t) {
            ZEMT_TRY(bool read_now, technique_inline(s, u32(rec, 8 + 4 * t)));
            if (!read_now) continue;
            s.enter(indexed("technique", t));
            s.align_block(4);
            ZEMT_TRY(raw::Technique technique, read_technique(zone, t));
            set.techniques.push_back(std::move(technique));
            s.leave();
        }
        return Asset(Record(std::move(set)));
    });
}

platform::Result<std::optional<raw::ShaderProgram>> read_bo1_shader(Bo1Zone& zone, std::uint32_t pointer) {
    iw::ZoneStream& s = zone.stream;
    ZEMT_TRY(iw::StreamRef ref, s.read_array_pointer(pointer, true, 4, 16, 1, std::nullopt));
    // An offset pointer names a shader met in an earlier pass: none for this one.
    if (ref.null || !ref.read_now || ref.bytes.size() < 16) return std::optional<raw::ShaderProgram>{};
    raw::ShaderProgram out;
    ZEMT_TRY(std::optional<std::string_view> name, s.read_string_pointer(u32(ref.bytes, 0)));
    if (name) out.name = std::string(*name);
    ZEMT_TRY(iw::StreamRef words, s.read_array_pointer(u32(ref.bytes, 8), false, 4, 4, u16(ref.bytes, 12), std::nullopt));
    out.program = words.bytes;
    return std::optional<raw::ShaderProgram>(std::move(out));
}

}  // namespace zemt::bake::bo1::zone
