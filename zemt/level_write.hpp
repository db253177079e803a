#pragma once
// Writing a level: the writer plans the sections, a serializer thread encodes
// them and streams their bytes in 4 MiB buffers over a bounded channel, and
// the calling thread compresses them (each buffer on the pool as it comes),
// hashes and writes them in order from the payload floor on; the section
// table and the header are written last. The sim section is encoded on a
// thread of its own while the assets are planned, and the sim and geometry
// sections are streamed from their builders' own buffers: besides the buffer
// pool, the writer holds at most about one encoded section.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/channel.hpp"
#include "platform/error.hpp"
#include "zemt/file.hpp"
#include "zemt/keying.hpp"
#include "zemt/level/level.hpp"

namespace zemt {

enum class PlanEntryKind : std::uint8_t {
    Core = 0,           // one core section encoded from the level
    Extension = 1,      // an extension section's bytes, unchanged
    BlobIndex = 2,      // the "zemt.blobs" list
    EmbeddedStore = 3,  // the "zemt.assets" store
};

struct SectionPlanEntry {
    SectionTag tag{};
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
    PlanEntryKind kind = PlanEntryKind::Core;
    SectionKind section = SectionKind::Meta;  // for Core
    std::uint64_t index = 0;                  // for Extension: position in Level::extensions
};

// A filled buffer (1 to 4 MiB of one section's bytes), or 1 to 4 MiB of a
// section's bytes borrowed where they are (no buffer taken from the pool:
// `owner` keeps them alive until the writer is done with them, null for the
// bytes of the level being written), or, with neither, the end of the
// current section.
struct ChunkMessage {
    std::optional<Bytes> buffer;
    std::span<const std::byte> borrowed{};
    std::shared_ptr<const void> owner{};
};

using ChunkChannel = platform::Channel<ChunkMessage>;
using BufferChannel = platform::Channel<Bytes>;

// Produces every planned section's bytes in plan order into 4 MiB buffers
// taken from `free_buffers`, sending each full buffer, a section's last
// partial buffer and an end marker per section over `chunks`. Closes both
// channels when it returns. Failures carry "write <tag>".
platform::Status serialize_sections(BufferChannel& free_buffers, ChunkChannel& chunks,
                                    std::span<const SectionPlanEntry> plan, const Level& level,
                                    const AssetsPlan& prepared);

// Builds the section plan of a level after its assets are planned: the core
// sections, the extension sections (tested), "zemt.blobs", "zemt.assets" and
// "zemt.shots" last; refuses what the format cannot carry.
platform::Result<std::vector<SectionPlanEntry>> plan_level_sections(const Level& level, const AssetsPlan& assets);

// Lower bounds of the two sections that can outgrow a FlatBuffer, from the
// level's counts alone: 52 B a vertex and 4 an index; 16 B a plane, 12 a hull
// point, 2 a loop or size entry, 12 a mesh vertex and 4 a mesh index.
std::uint64_t geometry_size_bound(std::uint64_t vertices, std::uint64_t indices);
std::uint64_t sim_size_bound(const Sim& sim);

// Writes the level into exactly `path`, creating the file or truncating it
// ("create {}" over the system's error). A level whose section decoders
// would refuse it (check_level_sections) is refused with the reader's
// message once the sections are planned, before a byte is written. It picks
// no temporary name, renames nothing, does not force the file to storage and
// leaves what it wrote when it fails; callers that want a published level
// write it through platform::publish_file.
platform::Status write_level_file(const std::filesystem::path& path, const Level& level);
// write_level_file refusing besides what the level verifier refuses
// (check_level_for_writing: the cross references too): how a bake writes the
// level it publishes, so that every level a bake publishes opens and verifies.
platform::Status write_verified_level_file(const std::filesystem::path& path, const Level& level);

namespace detail {
using SerializeFn = std::function<platform::Status(BufferChannel&, ChunkChannel&, std::span<const SectionPlanEntry>,
                                                   const Level&, const AssetsPlan&)>;
// write_level_file with the serializer thread running `serialize` in place
// of serialize_sections: how tests reach the writer's answers to a
// serializer that breaks its side of the channel contract.
platform::Status write_level_file_with(const std::filesystem::path& path, const Level& level,
                                       const SerializeFn& serialize);
// write_level_file without the reader's checks on the way in: how tests
// write the levels a reader must refuse.
platform::Status write_level_file_unchecked(const std::filesystem::path& path, const Level& level);
// How many bytes of the payloads the asset plan encoded the writer keeps for
// the store (256 MiB; this sets it for every later write, and 0 keeps none):
// how tests reach the writes where only some payloads, or none, were kept.
void set_kept_payload_bytes(std::uint64_t bytes);
// Routines the writer calls at three moments of every later write (empty:
// none): `packing` on the pool thread that packs the assets, before it packs;
// `store_wait` on the serializer thread when it reaches the store, before it
// waits for the packing; `compress` on the thread that compresses a chunk,
// with the chunk's bytes, before it compresses them. How tests hold the pool
// in a given state while the serializer makes its way to the store, and
// make a chunk's compression fail where it runs.
struct WriteSeams {
    std::function<void()> packing;
    std::function<void()> store_wait;
    std::function<void(std::span<const std::byte>)> compress;
};
void set_write_seams(WriteSeams seams);
}  // namespace detail

}  // namespace zemt
