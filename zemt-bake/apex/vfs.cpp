#include "zemt-bake/apex/vfs.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/apex/le.hpp"

namespace zemt::bake::apex {

namespace {

constexpr const char* kCommonNames[2] = {"common.rpak", "common_mp.rpak"};

// A binary search of the table first (in a sorted table it finds the first
// asset of the GUID, in another it may find a later one); when that misses,
// the first asset of the GUID in table order. The GUID order of an unsorted
// table answers that as a scan of the table would; a sorted table's search
// missing means there is none. `looked` counts the entries the searches
// compared.
const RpakAsset* search_pak(const Rpak& pak, std::uint64_t guid, std::uint64_t& looked) {
    auto it = std::lower_bound(pak.assets.begin(), pak.assets.end(), guid, [&](const RpakAsset& a, std::uint64_t g) {
        ++looked;
        return a.guid < g;
    });
    if (it != pak.assets.end() && it->guid == guid) return &*it;
    if (pak.assets_sorted) return nullptr;
    if (pak.assets_by_guid.size() == pak.assets.size()) {
        auto at = std::lower_bound(pak.assets_by_guid.begin(), pak.assets_by_guid.end(), guid,
                                   [&](std::uint32_t i, std::uint64_t g) {
                                       ++looked;
                                       return pak.assets[i].guid < g;
                                   });
        if (at != pak.assets_by_guid.end() && pak.assets[*at].guid == guid) return &pak.assets[*at];
        return nullptr;
    }
    for (const RpakAsset& a : pak.assets) {
        ++looked;
        if (a.guid == guid) return &a;
    }
    return nullptr;
}


// `length` bytes `skip` bytes after a page pointer. An offset pushed past
// the 32 bits of a pointer reaches past any page.
platform::Result<RpakBytes> read_in_pak(const Rpak& pak, PagePointer at, std::uint32_t skip, std::uint64_t length) {
    if (at.is_null() || at.page >= pak.pages.size()) return rpak_read_at(pak, at, length);
    const std::uint64_t offset = std::uint64_t(at.offset) + skip;
    if (offset > 0xFFFFFFFEull)
        return platform::failf("page pointer reaches {} into a {} B page", offset, pak.pages[at.page].size);
    return rpak_read_at(pak, PagePointer{at.page, std::uint32_t(offset)}, length);
}

}  // namespace

std::optional<Rpak> load_common_rpak(const StarpakSet& folder, int which, std::uint64_t memory_limit) {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(folder.resolve(kCommonNames[which]), ec);
    if (ec) return std::nullopt;
    auto pak = open_rpak(path, memory_limit);
    if (!pak) {
        platform::Error e = std::move(pak).error();
        e.context(fmt::format("read {}", path.string()));
        platform::log::warn("zemt_bake::apex::vfs", "{}: {}", kCommonNames[which], e.to_string());
        return std::nullopt;
    }
    return std::move(*pak);
}

const Rpak* CommonPaks::get(int which, const StarpakSet& folder, std::uint64_t memory_limit) const {
    std::call_once(once_[which], [&] {
        pak_[which] = load_common_rpak(folder, which, memory_limit);
        filled_[which].store(true, std::memory_order_release);
    });
    return pak_[which] ? &*pak_[which] : nullptr;
}

std::optional<FoundAsset> find_asset(const ApexVfs& vfs, std::uint64_t guid, std::uint64_t* looked) {
    std::uint64_t uncounted = 0;
    std::uint64_t& n = looked ? *looked : uncounted;
    for (const Rpak& pak : vfs.rpaks)
        if (const RpakAsset* a = search_pak(pak, guid, n)) return FoundAsset{&pak, a};
    for (int which = 0; which < 2; ++which) {
        const Rpak* pak = vfs.common.get(which, vfs.starpaks, vfs.memory_limit);
        if (!pak) continue;
        if (const RpakAsset* a = search_pak(*pak, guid, n)) return FoundAsset{pak, a};
    }
    return std::nullopt;
}

platform::Result<std::vector<std::byte>> read_streamed(ApexVfs& vfs, const Rpak& pak, std::int64_t offset,
                                                       std::uint64_t length) {
    if (offset < 0) return platform::failf("an asset with no streamed data was asked for {} B of it", length);
    const std::uint64_t index = std::uint64_t(offset) & 0xFFF;
    if (index >= pak.starpak_names.size())
        return platform::failf("{} names streaming file {} of {}", pak.name, index, pak.starpak_names.size());
    return read_starpak(vfs.starpaks, pak.starpak_names[index],
                        std::int64_t(std::uint64_t(offset) & 0x7FFFFFFFFFFFF000ull), length);
}

platform::Result<std::vector<WrapAsset>> list_wrap_assets(const ApexVfs& vfs) {
    std::vector<WrapAsset> out;
    for (std::size_t p = 0; p < vfs.rpaks.size(); ++p) {
        const Rpak& pak = vfs.rpaks[p];
        for (const RpakAsset& a : pak.assets) {
            if (a.type != kWrapType) continue;
            if (a.version != 7) return platform::failf("wrap asset v{}, this build reads v7", a.version);
            ZEMT_TRY(RpakBytes header_read, rpak_read_at(pak, a.header, 40));
            std::span<const std::byte> h = header_read.bytes();
            WrapAsset w;
            const PagePointer name_at{le32(h, 0), le32(h, 4)};
            w.data = PagePointer{le32(h, 8), le32(h, 12)};
            w.stored_size = le32(h, 20);
            w.size = le32(h, 24);
            const std::uint16_t name_skip = le16(h, 30);
            w.flags = le16(h, 34);
            if (!name_at.is_null()) {
                ZEMT_TRY(w.name, rpak_read_cstr(pak, name_at));
                // Dropped only at a character boundary inside the name or at its end.
                const bool boundary = name_skip == w.name.size() ||
                                      (name_skip < w.name.size() && (std::uint8_t(w.name[name_skip]) & 0xC0) != 0x80);
                if (boundary) w.name.erase(0, name_skip);
            }
            w.starpak_offset = a.starpak_offset;
            w.optional_starpak_offset = a.optional_starpak_offset;
            w.pak_index = p;
            out.push_back(std::move(w));
        }
    }
    return out;
}

std::uint64_t wrap_asset_unpacked_size(const WrapAsset& w) {
    // Compressed or not, the content is `size` bytes; what is read of the
    // pak or the streaming file is never more.
    return w.size;
}

platform::Result<std::vector<std::byte>> read_wrap_asset(ApexVfs& vfs, const WrapAsset& w) {
    if (w.pak_index >= vfs.rpaks.size()) return platform::failf("{}: no pak {}", w.name, w.pak_index);
    const Rpak& pak = vfs.rpaks[w.pak_index];
    const bool compressed = (w.flags & 0x1) != 0;
    // The sizes come from the pak: what the read allocates is checked first.
    const std::uint64_t unpacked = wrap_asset_unpacked_size(w);
    if (unpacked > vfs.memory_limit)
        return platform::failf("{} unpacks to {} B, more than the {} B this bake may use", w.name, unpacked,
                               vfs.memory_limit);
    const std::uint64_t length = compressed ? std::min(w.size, w.stored_size) : w.size;
    std::vector<std::byte> bytes;
    if ((w.flags & 0x10) != 0) {
        const std::string* file = nullptr;
        std::int64_t offset = -1;
        if (w.starpak_offset >= 0 && !pak.starpak_names.empty()) {
            file = &pak.starpak_names.front();
            offset = w.starpak_offset;
        } else if (w.optional_starpak_offset >= 0 && !pak.optional_starpak_names.empty()) {
            file = &pak.optional_starpak_names.front();
            offset = w.optional_starpak_offset;
        } else {
            return platform::failf("{} is streamed and names no streaming file", w.name);
        }
        const std::int64_t skip = w.size <= w.stored_size ? std::int64_t(w.stored_size - w.size) : 0;
        std::int64_t at = 0;
        if (__builtin_add_overflow(offset, skip, &at))
            return platform::failf("a streamed read of {} B at {} overflows", length, offset);
        ZEMT_TRY(bytes, read_starpak(vfs.starpaks, *file, at, length));
    } else {
        const std::uint32_t skip = ((w.flags & 0x5) == 0x5 && w.size <= w.stored_size) ? 2 : 0;
        auto read = read_in_pak(pak, w.data, skip, length);
        if (!read)
            return platform::fail(
                std::move(read).error().context(fmt::format("{} at page {} + {}", w.name, w.data.page, skip)));
        bytes = std::move(*read).to_owned();
    }
    if (compressed && w.size > w.stored_size) {
        auto unpacked_bytes = oodle_decompress_parallel_to_vec(bytes, w.size);
        if (!unpacked_bytes)
            return platform::fail(std::move(unpacked_bytes).error().context(fmt::format("decompress {}", w.name)));
        return std::move(*unpacked_bytes);
    }
    return bytes;
}

}  // namespace zemt::bake::apex
