#include "zemt-bake/apex/props.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/utf8.hpp"

namespace zemt::bake::apex {

namespace {

template <typename T>
T prop_get(std::span<const std::byte> b, std::uint64_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

}  // namespace

platform::Error missing_lump(std::string_view map, std::uint8_t lump) {
    return platform::Error(fmt::format("{} has no lump {:#04x}", map, lump));
}

platform::Result<std::vector<GameLumpEntry>> read_game_lump_directory(const RbspHeader& header) {
    const auto lump = rbsp_lump(header, 35);
    if (!lump) return platform::fail(missing_lump(header.map_name, 35));
    if (lump->size() < 4) return platform::fail("the game lump is empty");
    const std::uint32_t count = prop_get<std::uint32_t>(*lump, 0);
    if (count > kMaxGameLumpEntries) return platform::failf("the game lump claims {} children", count);
    std::vector<GameLumpEntry> out;
    for (std::uint64_t j = 0; j < count; ++j) {
        if (lump->size() < 20 + 16 * j) return platform::fail("the game lump's directory ends early");
        const std::uint64_t at = 4 + 16 * j;
        GameLumpEntry e;
        e.id = prop_get<std::uint32_t>(*lump, at);
        e.flags = prop_get<std::uint16_t>(*lump, at + 4);
        e.version = prop_get<std::uint16_t>(*lump, at + 6);
        e.file_offset = prop_get<std::int32_t>(*lump, at + 8);
        e.length = prop_get<std::int32_t>(*lump, at + 12);
        out.push_back(e);
    }
    return out;
}

bool is_static_prop_entry(const GameLumpEntry& entry) {
    return entry.id == (std::uint32_t('s') << 24 | std::uint32_t('p') << 16 | std::uint32_t('r') << 8 | 'p');
}

platform::Result<std::optional<StaticPropLump>> read_static_prop_lump(const RbspHeader& header) {
    const auto lump = rbsp_lump(header, 35);
    if (!lump) return std::optional<StaticPropLump>();
    ZEMT_TRY(std::vector<GameLumpEntry> entries, read_game_lump_directory(header));
    const auto entry = std::find_if(entries.begin(), entries.end(), is_static_prop_entry);
    if (entry == entries.end()) return std::optional<StaticPropLump>();
    const std::int64_t lump_offset = std::int64_t(prop_get<std::uint32_t>(header.lump_entries[35], 0));
    const std::int64_t relative = std::int64_t(entry->file_offset) - lump_offset;
    const std::uint64_t start = relative <= 0 ? 0 : std::uint64_t(relative);
    if (start > lump->size()) return platform::fail("the static prop lump runs past the game lump");
    const std::uint64_t length = entry->length < 0 ? 0 : std::uint64_t(entry->length);
    const std::span<const std::byte> s =
        lump->subspan(std::size_t(start), std::size_t(std::min<std::uint64_t>(length, lump->size() - start)));
    const std::uint64_t size = s.size();
    if (size < 4) return platform::failf("the static prop lump ends early at {}", 0);
    const std::uint32_t m = prop_get<std::uint32_t>(s, 0);
    if (m > kMaxStaticPropModels) return platform::failf("the static prop lump claims {} models", m);
    StaticPropLump out;
    out.model_names.reserve(std::min<std::uint64_t>(m, size / 128));
    for (std::uint64_t k = 0; k < m; ++k) {
        if (4 + 128 * (k + 1) > size) return platform::fail("the static prop lump's model names end early");
        const std::span<const std::byte> name = s.subspan(std::size_t(4 + 128 * k), 128);
        std::size_t n = 0;
        while (n < 128 && name[n] != std::byte{0}) ++n;
        out.model_names.push_back(platform::utf8_lossy(name.first(n)));
    }
    const std::uint64_t b = 4 + 128ull * m;
    std::uint32_t words[3];
    for (std::uint64_t w = 0; w < 3; ++w) {
        if (b + 4 * w + 4 > size) return platform::failf("the static prop lump ends early at {}", b + 4 * w);
        words[w] = prop_get<std::uint32_t>(s, b + 4 * w);
    }
    const std::uint32_t p = words[0];
    out.header_word_1 = words[1];
    out.header_word_2 = words[2];
    const std::uint64_t records = b + 12;
    if (records + 64ull * p > size) return platform::failf("{} props of v{} run past the lump", p, entry->version);
    out.props.resize(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        const std::uint64_t at = records + 64 * i;
        StaticPropRecord& r = out.props[std::size_t(i)];
        for (std::size_t c = 0; c < 3; ++c) {
            r.origin[c] = prop_get<float>(s, at + 4 * c);
            r.angles[c] = prop_get<float>(s, at + 12 + 4 * c);
        }
        r.scale = prop_get<float>(s, at + 24);
        r.model = prop_get<std::uint16_t>(s, at + 28);
        r.solid = std::uint8_t(s[std::size_t(at + 30)]);
    }
    const std::uint64_t tail = records + 64ull * p;
    out.trailing_word = tail + 4 <= size ? prop_get<std::uint32_t>(s, tail) : 0;
    return std::optional<StaticPropLump>(std::move(out));
}

platform::Result<ApexModel> load_prop_model_task(ApexVfs& vfs, const std::string& name) {
    const auto found = find_asset(vfs, asset_guid(name));
    if (!found) return platform::failf("{} is in none of the paks", name);
    return read_model_asset(vfs, *found->pak, *found->asset);
}

ApexMaterial prop_material_for_guid(const ApexVfs& vfs, std::uint64_t guid) {
    std::string name = fmt::format("0x{:016x}", guid);
    const std::optional<MatlHeader> matl = load_material_asset(vfs, guid, name);
    if (matl && !matl->name.empty()) name = matl->name;
    return build_apex_material(vfs, name, matl, false, false);
}

platform::Result<LoadedProps> load_prop_models(ApexVfs& vfs, const RbspHeader& header,
                                               std::vector<DynamicProp> dynamic_props, ApexMaterialSet& set,
                                               std::vector<std::string>& notes) {
    ZEMT_TRY(std::optional<StaticPropLump> lump, read_static_prop_lump(header));
    LoadedProps out;
    std::vector<std::string> names;
    if (lump) {
        out.props = std::move(lump->props);
        names = std::move(lump->model_names);
    }
    std::unordered_map<std::string, std::uint32_t> position;
    for (std::uint32_t i = 0; i < names.size(); ++i) position[names[i]] = i;
    out.dynamic_models.reserve(dynamic_props.size());
    for (const DynamicProp& d : dynamic_props) {
        auto [it, fresh] = position.try_emplace(d.model, std::uint32_t(names.size()));
        if (fresh) names.push_back(d.model);
        out.dynamic_models.push_back(it->second);
    }
    out.dynamic_props = std::move(dynamic_props);

    std::vector<platform::Result<ApexModel>> read = platform::pool::map<platform::Result<ApexModel>>(
        names.size(), [&](std::size_t i) { return load_prop_model_task(vfs, names[i]); });

    std::vector<std::uint64_t> guids;
    for (const auto& r : read)
        if (r) guids.insert(guids.end(), r->materials.begin(), r->materials.end());
    std::sort(guids.begin(), guids.end());
    guids.erase(std::unique(guids.begin(), guids.end()), guids.end());
    std::vector<ApexMaterial> materials = platform::pool::map<ApexMaterial>(
        guids.size(), [&](std::size_t i) { return prop_material_for_guid(vfs, guids[i]); });
    std::unordered_map<std::uint64_t, std::uint32_t> index;
    for (std::size_t i = 0; i < guids.size(); ++i) index[guids[i]] = add_apex_material(set, std::move(materials[i]));

    std::vector<std::string> failures;
    std::uint64_t decoded = 0;
    out.models.reserve(read.size());
    for (auto& r : read) {
        if (!r) {
            failures.push_back(r.error().to_string());
            out.models.emplace_back(failures.back());
            continue;
        }
        ++decoded;
        PropModel pm;
        pm.model = std::move(*r);
        pm.material_indices.reserve(pm.model.materials.size());
        for (std::uint64_t g : pm.model.materials) pm.material_indices.push_back(index.at(g));
        for (ModelLod& lod : pm.model.lods)
            for (ModelMesh& mesh : lod.meshes) {
                if (mesh.material_slot >= pm.material_indices.size()) continue;
                const std::uint32_t m = pm.material_indices[mesh.material_slot];
                if (m < set.blended.size() && set.blended[m])
                    for (IrVertex& v : mesh.vertices) v.alpha_cut = std::uint8_t(255 - v.color[3]);
            }
        out.models.emplace_back(std::move(pm));
    }
    notes.push_back(fmt::format("{} prop models decoded, {} prop materials", decoded, guids.size()));
    if (!failures.empty()) {
        notes.push_back(fmt::format("{} prop models could not be read", failures.size()));
        for (std::size_t i = 0; i < failures.size() && i < kMaxPropModelFailureNotes; ++i)
            notes.push_back("prop model: " + failures[i]);
    }
    return out;
}

}  // namespace zemt::bake::apex
