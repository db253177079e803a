#include "zemt-bake/apex/material.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/apex/le.hpp"
#include "zemt-bake/apex/starpak.hpp"

namespace zemt::bake::apex {

namespace {

constexpr std::size_t kMatlHeaderSize = 192;
constexpr std::size_t kMsnpHeaderSize = 40;
constexpr std::size_t kTexdataSize = 16;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string text_at(const Rpak& pak, PagePointer at) {
    if (at.is_null()) return {};
    auto text = rpak_read_cstr(pak, at);
    return text ? std::move(*text) : std::string();
}

std::optional<TxtrHeader> texture_header(const ApexVfs& vfs, std::uint64_t guid) {
    auto found = find_asset(vfs, guid);
    if (!found || found->asset->type != kTxtrType) return std::nullopt;
    auto header = read_txtr_header(*found->pak, *found->asset);
    if (!header) return std::nullopt;
    return std::move(*header);
}

bool colour_format_has_alpha(std::uint16_t format) {
    switch (format) {
        case 2: case 3: case 4: case 5: case 12: case 13: case 31: case 32: return true;
        default: return false;
    }
}

}  // namespace

platform::Result<MatlHeader> read_matl(const Rpak& pak, const RpakAsset& asset) {
    if (asset.version != 23) return platform::failf("matl v{}, this build reads v23", asset.version);
    ZEMT_TRY(RpakBytes read, rpak_read_at(pak, asset.header, kMatlHeaderSize));
    const std::span<const std::byte> b = read.bytes();
    MatlHeader h;
    h.guid = asset.guid;
    h.msnp_guid = le64(b, 8);
    const PagePointer name_at{le32(b, 24), le32(b, 28)};
    const PagePointer second_at{le32(b, 32), le32(b, 36)};
    const PagePointer third_at{le32(b, 40), le32(b, 44)};
    h.word_58 = le64(b, 88);
    h.textures_start = PagePointer{le32(b, 96), le32(b, 100)};
    h.textures_end = PagePointer{le32(b, 104), le32(b, 108)};
    h.word_72 = le16(b, 114);
    h.word_74 = le16(b, 116);
    h.word_84 = le32(b, 132);
    h.word_88 = le32(b, 136);
    h.byte_9e = std::uint8_t(b[158]);

    std::uint32_t n = 0;
    if (h.textures_start.page == h.textures_end.page && h.textures_end.offset >= h.textures_start.offset)
        n = (h.textures_end.offset - h.textures_start.offset) / 8;
    if (n > kMaxMaterialTextures) return platform::failf("a material binds {} textures", n);
    if (n > 0 && !h.textures_start.is_null()) {
        ZEMT_TRY(RpakBytes list, rpak_read_at(pak, h.textures_start, std::uint64_t(n) * 8));
        const std::span<const std::byte> l = list.bytes();
        h.textures.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) h.textures.push_back(le64(l, 8 * std::size_t(i)));
    }
    h.name = text_at(pak, name_at);
    h.second_text = text_at(pak, second_at);
    h.third_text = text_at(pak, third_at);
    return h;
}

std::optional<MatlHeader> load_material_asset(const ApexVfs& vfs, std::uint64_t guid, std::string_view context) {
    auto found = find_asset(vfs, guid);
    if (!found || found->asset->type != kMatlType) return std::nullopt;
    auto matl = read_matl(*found->pak, *found->asset);
    if (!matl) {
        platform::log::debug("zemt_bake::apex::material", "{}: {}", context, matl.error().to_string());
        return std::nullopt;
    }
    return std::move(*matl);
}

std::optional<MsnpState> read_msnp(const ApexVfs& vfs, std::uint64_t guid) {
    auto found = find_asset(vfs, guid);
    if (!found || found->asset->type != kMsnpType) return std::nullopt;
    auto read = rpak_read_at(*found->pak, found->asset->header, kMsnpHeaderSize);
    if (!read) return std::nullopt;
    const std::span<const std::byte> b = read->bytes();
    MsnpState s;
    s.translucent = (std::uint8_t(b[0]) & 2) != 0 && (le32(b, 32) & 1) != 0;
    s.state = le16(b, 38);
    return s;
}

std::uint8_t texture_slot_of(const TxtrHeader& header) {
    switch (header.usage) {
        case 4: case 34: case 45: return 0;
        case 12: return 1;
        case 19: case 22: case 23: case 24: return 3;
        case 13: return 4;
        case 6: return 5;
        case 5: case 8: case 9: case 17: case 25: case 26: case 44: return kNoSlot;
        default: break;
    }
    const std::string lower = ascii_lower(header.name);
    const std::size_t cut = lower.find_last_of("/\\");
    const std::string_view file = cut == std::string::npos ? std::string_view(lower)
                                                           : std::string_view(lower).substr(cut + 1);
    if (contains(file, "_col") || contains(file, "_albedo")) return 0;
    if (contains(file, "_nml") || contains(file, "_normal")) return 1;
    if (contains(file, "_spc")) return 4;
    if (contains(file, "_ilm") || contains(file, "_emis")) return 3;
    if (contains(file, "_det")) return 5;
    return kNoSlot;
}

bool is_opacity_texture(const TxtrHeader& header) {
    switch (header.usage) {
        case 5: case 8: case 9: case 44: return true;
        case 0: {
            const std::string lower = ascii_lower(header.name);
            return contains(lower, "_opa") || contains(lower, "_msk");
        }
        default: return false;
    }
}

std::string texdata_name(const RbspHeader& header, std::size_t i) {
    const auto texdata = rbsp_lump(header, 2);
    const auto names = rbsp_lump(header, 15);
    if (!texdata || !names) return {};
    if (i >= texdata->size() / kTexdataSize) return {};
    const std::uint32_t offset = le32(*texdata, i * kTexdataSize);
    if (std::int32_t(offset) < 0 || offset > names->size()) return {};
    const std::span<const std::byte> rest = names->subspan(offset);
    const auto nul = std::find(rest.begin(), rest.end(), std::byte{0});
    std::string name(reinterpret_cast<const char*>(rest.data()), std::size_t(nul - rest.begin()));
    if (!platform::is_valid_utf8(name)) return {};
    return name;
}

ApexMaterial build_apex_material(const ApexVfs& vfs, std::string_view name, const std::optional<MatlHeader>& matl,
                                 bool sky, bool blended) {
    ApexMaterial out;
    std::uint16_t state = 0;
    bool colour_alpha = false;
    std::optional<std::uint64_t> opacity;
    if (matl) {
        if (auto msnp = read_msnp(vfs, matl->msnp_guid)) {
            state = msnp->state;
            blended = blended || msnp->translucent;
        }
        out.flag29 = std::uint8_t((matl->word_88 >> 29) & 1);
        std::array<bool, 6> filled{};
        for (std::uint64_t g : matl->textures) {
            if (g == 0) continue;
            const std::optional<TxtrHeader> t = texture_header(vfs, g);
            if (!t) continue;
            if (is_opacity_texture(*t)) {
                if (!opacity) opacity = g;
                continue;
            }
            const std::uint8_t slot = texture_slot_of(*t);
            if (slot >= 5 || filled[slot]) continue;
            filled[slot] = true;
            out.textures.emplace_back(slot, g);
            if (slot == 0) colour_alpha = colour_format_has_alpha(t->format);
        }
        if (!filled[0]) opacity.reset();
    }
    const bool decal = (state & 0xF0) == 0x10;
    const std::string lower = ascii_lower(name);
    const bool foliage = contains(lower, "foliage/") || contains(lower, "foliage\\");
    const bool alpha_tested =
        !blended && !sky && (opacity.has_value() || (foliage && colour_alpha) || (!foliage && decal && colour_alpha));

    Material& m = out.material;
    m.name = std::string(name);
    MaterialKind& k = m.kind;
    k.polygon_offset = decal;
    k.env_map = false;
    k.no_mips = false;
    k.sky = sky;
    if (alpha_tested) {
        k.depth_write = true;
        k.two_sided = true;
        k.blend = BlendMode::Opaque;
        k.alpha_test = AlphaTest::Ge128;
        k.sort = 5;
    } else {
        k.depth_write = !blended;
        k.two_sided = (state & 6) == 2;
        k.blend = blended ? BlendMode::Alpha : BlendMode::Opaque;
        k.alpha_test = std::nullopt;
        k.sort = sky ? 2 : blended ? 6 : 3;
    }
    out.opacity = opacity;
    out.sky = sky ? 1 : 0;
    return out;
}

ApexMaterial convert_apex_material(const ApexVfs& vfs, std::string_view name, std::uint32_t flags) {
    std::string path = ascii_lower(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::uint64_t guid = asset_guid(fmt::format("material/{}_wldc.rpak", path));
    const std::optional<MatlHeader> matl = load_material_asset(vfs, guid, name);
    const bool sky = contains(ascii_upper(name), "TOOLSSKYBOX") || (flags & 0x4) != 0;
    const bool blended = (flags & 0x10) != 0;
    return build_apex_material(vfs, name, matl, sky, blended);
}

std::uint32_t add_apex_material(ApexMaterialSet& set, ApexMaterial m) {
    for (const auto& [slot, guid] : m.textures) {
        const TextureKey key{guid, slot == 0 ? m.opacity : std::nullopt};
        auto [it, added] = set.request_index.try_emplace(key, std::uint32_t(set.requests.size()));
        if (added) set.requests.push_back(TextureRequest{key.companion, guid, slot});
        const std::uint32_t p = it->second;
        MaterialMaps& maps = m.material.maps;
        switch (slot) {
            case 0: m.material.texture = p; break;
            case 1: maps.normal = p; break;
            case 2: maps.orm = p; break;
            case 3: maps.emissive = p; break;
            case 4: maps.specular = p; break;
            case 5: maps.detail = p; break;
            default: break;
        }
    }
    const std::uint32_t index = std::uint32_t(set.materials.size());
    set.blended.push_back(m.material.kind.blend == BlendMode::Alpha);
    set.sky.push_back(m.sky);
    set.flag29.push_back(m.flag29);
    set.materials.push_back(std::move(m.material));
    return index;
}

ApexMaterialSet convert_apex_materials(const ApexVfs& vfs, const RbspMap& map) {
    ApexMaterialSet set;
    const auto texdata = rbsp_lump(map.header, 2);
    const std::size_t count = texdata ? texdata->size() / kTexdataSize : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t flags = le32(*texdata, i * kTexdataSize + 12);
        add_apex_material(set, convert_apex_material(vfs, texdata_name(map.header, i), flags));
    }
    return set;
}

}  // namespace zemt::bake::apex
