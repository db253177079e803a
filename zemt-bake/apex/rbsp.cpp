#include "zemt-bake/apex/rbsp.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "zemt-bake/apex/le.hpp"

namespace zemt::bake::apex {

platform::Result<RbspHeader> read_rbsp_header(std::string_view map_name, std::span<const std::byte> bytes) {
    if (bytes.size() < kRbspHeaderSize)
        return platform::failf("an rBSP header is {} B, this one is {}", kRbspHeaderSize, bytes.size());
    if (std::memcmp(bytes.data(), "rBSP", 4) != 0) return platform::fail("not an rBSP: bad magic");
    RbspHeader h;
    h.version = le16(bytes, 4);
    h.minor_version = le16(bytes, 6);
    if (h.version < 47 || h.version > 52)
        return platform::failf("rBSP v{}.{}, this build reads v47 to v52", h.version, h.minor_version);
    h.map_name = std::string(map_name);
    h.map_revision = le32(bytes, 8);
    for (std::size_t i = 0; i < kRbspLumpCount; ++i)
        std::memcpy(h.lump_entries[i].data(), bytes.data() + 16 + 16 * i, 16);
    return h;
}

platform::Result<RbspMap> load_rbsp(ApexVfs& vfs) {
    ZEMT_TRY(std::vector<WrapAsset> files, list_wrap_assets(vfs));
    std::vector<std::string_view> names;
    names.reserve(files.size());
    for (const WrapAsset& w : files) names.push_back(w.name);

    const std::string target = vfs.map_name + ".bsp";
    auto header_file = std::find_if(files.begin(), files.end(),
                                    [&](const WrapAsset& w) { return apex_base_name(w.name) == target; });
    if (header_file == files.end()) return platform::failf("the map's paks carry no {}", target);
    RbspMap map;
    {
        ZEMT_TRY(std::vector<std::byte> bytes, read_wrap_asset(vfs, *header_file));
        ZEMT_TRY(map.header, read_rbsp_header(vfs.map_name, bytes));
    }

    const std::string prefix = target + ".";
    std::vector<LumpFile> selected;
    std::size_t next = 0;
    while (auto lump = apex_lump_files(names, next, prefix)) selected.push_back(*lump);
    // Every lump file is held at once: their sizes together must fit.
    std::uint64_t total = 0;
    for (const LumpFile& f : selected)
        if (__builtin_add_overflow(total, wrap_asset_unpacked_size(files[f.index]), &total)) total = UINT64_MAX;
    if (total > vfs.memory_limit)
        return platform::failf("the lump files of {} unpack to {} B, more than the {} B this bake may use", target,
                               total, vfs.memory_limit);
    // Read in parallel, taken in listing order: the first failure wins, a
    // later file of the same index replaces an earlier one.
    std::vector<std::optional<platform::Result<std::vector<std::byte>>>> reads(selected.size());
    platform::pool::for_each(selected.size(), [&](std::size_t i) {
        reads[i].emplace(read_wrap_asset(vfs, files[selected[i].index]));
    });
    for (std::size_t i = 0; i < selected.size(); ++i) {
        auto& r = *reads[i];
        if (!r) return platform::fail(std::move(r).error());
        map.header.lumps[selected[i].lump] = std::move(*r);
    }

    // The entity files are held with the lumps: together they must fit too.
    std::uint64_t held = total;
    for (const WrapAsset& w : files) {
        std::string_view base = apex_base_name(w.name);
        if (base.size() < 4 || !base.ends_with(".ent")) continue;
        if (__builtin_add_overflow(held, wrap_asset_unpacked_size(w), &held)) held = UINT64_MAX;
    }
    if (held > vfs.memory_limit)
        return platform::failf("the lump and entity files of {} unpack to {} B, more than the {} B this bake may use",
                               target, held, vfs.memory_limit);
    for (const WrapAsset& w : files) {
        std::string_view base = apex_base_name(w.name);
        if (base.size() < 4 || !base.ends_with(".ent")) continue;
        ZEMT_TRY(std::vector<std::byte> bytes, read_wrap_asset(vfs, w));
        map.entity_files.push_back(EntityFile{std::string(base), std::move(bytes)});
    }
    std::stable_sort(map.entity_files.begin(), map.entity_files.end(),
                     [](const EntityFile& a, const EntityFile& b) { return a.base_name < b.base_name; });
    return map;
}

std::optional<std::span<const std::byte>> rbsp_lump(const RbspHeader& header, std::uint8_t index) {
    auto it = header.lumps.find(index);
    if (it == header.lumps.end()) return std::nullopt;
    return std::span<const std::byte>(it->second);
}

platform::Result<LumpRecords> lump_records(const RbspHeader& header, std::uint8_t index, std::size_t record_size) {
    auto lump = rbsp_lump(header, index);
    if (!lump) return LumpRecords({}, record_size);
    if (record_size == 0 || lump->size() % record_size != 0)
        return platform::failf("lump {} is {} B, not a whole number of {} B records", index, lump->size(),
                               record_size);
    return LumpRecords(*lump, record_size);
}

}  // namespace zemt::bake::apex
