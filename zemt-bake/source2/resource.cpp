#include "zemt-bake/source2/resource.hpp"

#include <algorithm>
#include <cstring>

#include "platform/utf8.hpp"
#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/bytes.hpp"

namespace zemt::bake::source2 {

namespace {

std::uint32_t kind_word(std::string_view kind) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(kind[i])} << (8 * i);
    return v;
}

std::string kind_text(std::uint32_t kind) {
    std::byte b[4];
    for (int i = 0; i < 4; ++i) b[i] = std::byte(kind >> (8 * i));
    return platform::utf8_lossy(std::span<const std::byte>(b, 4));
}

}  // namespace

platform::Result<Resource> parse_resource(std::vector<std::byte> bytes) {
    ByteReader r(bytes);
    ZEMT_TRY_VOID(r.read_u32());
    ZEMT_TRY(const std::uint16_t header_version, r.read_u16());
    if (header_version != 12)
        return std::unexpected(platform::Error::format("not a Source 2 resource (header version {})", header_version));
    Resource out;
    ZEMT_TRY(out.type_version, r.read_u16());
    ZEMT_TRY(const std::uint32_t table, r.read_u32());
    ZEMT_TRY(const std::uint32_t count, r.read_u32());
    ByteReader t(bytes, std::uint64_t{8} + table);
    // Never more records than the bytes after the table could hold.
    out.blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, t.remaining() / 12)));
    for (std::uint32_t i = 0; i < count; ++i) {
        ResourceBlock b;
        ZEMT_TRY(b.kind, t.read_u32());
        const std::uint64_t at = t.position();
        ZEMT_TRY(const std::uint32_t rel, t.read_u32());
        ZEMT_TRY(const std::uint32_t size, t.read_u32());
        b.offset = at + rel;
        b.size = size;
        if (b.offset + b.size > bytes.size())
            return std::unexpected(platform::Error::format("block {} {} runs past the file ({}+{} of {})", i,
                                                           kind_text(b.kind), b.offset, b.size, bytes.size()));
        out.blocks.push_back(b);
    }
    out.bytes = std::move(bytes);
    return out;
}

std::vector<std::span<const std::byte>> resource_blocks(const Resource& resource, std::string_view kind) {
    std::vector<std::span<const std::byte>> out;
    if (kind.size() != 4) return out;
    const std::uint32_t k = kind_word(kind);
    for (const ResourceBlock& b : resource.blocks)
        if (b.kind == k) out.push_back(resource.block_bytes(b));
    return out;
}

platform::Result<Kv3Document> resource_block_kv3(const Resource& resource, std::string_view kind) {
    if (kind.size() == 4) {
        const std::uint32_t k = kind_word(kind);
        for (const ResourceBlock& b : resource.blocks)
            if (b.kind == k) return platform::with_context(parse_kv3(resource.block_bytes(b)), fmt::format("{} block", kind));
    }
    return std::unexpected(platform::Error::format("no {} block", kind));
}

platform::Result<std::optional<Resource>> load_resource(const Source2Vfs& vfs, std::string_view name) {
    const std::string key = vfs_key(name);
    const std::string compiled = key.size() >= 2 && key.ends_with("_c") ? key : key + "_c";
    std::optional<Bytes> bytes = source2_vfs_read(vfs, compiled);
    if (!bytes && compiled != key) bytes = source2_vfs_read(vfs, key);
    if (!bytes) return std::optional<Resource>();
    auto parsed = parse_resource(std::move(*bytes));
    if (!parsed) return std::unexpected(std::move(parsed).error().context(compiled));
    return std::optional<Resource>(std::move(*parsed));
}

}  // namespace zemt::bake::source2
