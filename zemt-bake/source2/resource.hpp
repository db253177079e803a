#pragma once
// The Source 2 resource container: every compiled Source 2 file (worlds,
// world nodes, models, materials, textures, entity lumps, physics) is a
// small header, a table of typed blocks and the blocks' bytes. A block is
// found by its four-letter kind ("DATA", "CTRL", "MDAT", "MBUF", "VBIB", ...)
// and most hold binary KV3.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source2/kv3.hpp"
#include "zemt-bake/source2/vfs.hpp"

namespace zemt::bake::source2 {

struct ResourceBlock {
    std::uint32_t kind = 0;   // the four letters as stored, little-endian
    std::uint64_t offset = 0;  // absolute, within the file
    std::uint64_t size = 0;    // offset + size never passes the file's end
};

struct Resource {
    std::vector<std::byte> bytes;  // the whole file
    std::vector<ResourceBlock> blocks;  // in table order
    std::uint16_t type_version = 0;

    std::span<const std::byte> block_bytes(const ResourceBlock& b) const {
        return std::span<const std::byte>(bytes).subspan(static_cast<std::size_t>(b.offset),
                                                         static_cast<std::size_t>(b.size));
    }
};

// Takes the file's bytes over. Header version 12 only; every block must lie
// inside the file.
platform::Result<Resource> parse_resource(std::vector<std::byte> bytes);

// The bytes of every block of a kind, in table order; nothing for a kind
// that is not exactly four bytes long.
std::vector<std::span<const std::byte>> resource_blocks(const Resource& resource, std::string_view kind);

// The first block of a kind as a KV3 tree: "no {} block" when there is
// none, a parse failure under the context line "{} block".
platform::Result<Kv3Document> resource_block_kv3(const Resource& resource, std::string_view kind);

// A compiled resource by its name: the name's key with "_c" added unless it
// ends in "_c" already, else the key as given; none when neither is there.
// A file that does not parse fails under the compiled name, also when it was
// found under the plain key.
platform::Result<std::optional<Resource>> load_resource(const Source2Vfs& vfs, std::string_view name);

}  // namespace zemt::bake::source2
