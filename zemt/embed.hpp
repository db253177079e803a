#pragma once
// Blob sources: the one interface through which blobs are read, whether from
// a `.vusk` store, an ordered list of stores or a level's own embedded store;
// the level's list of the blobs it names ("zemt.blobs"); and the parallel
// verification of every blob of a store.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "zemt/blob.hpp"
#include "zemt/file.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt {

namespace vusk {
class Store;
}

// Anything that hands out blobs by key. Handles are shared and every
// operation may be called from several threads at once.
class BlobSource {
public:
    virtual ~BlobSource() = default;

    // The info of the key, or absent. Never fails.
    virtual std::optional<BlobInfo> blob_info(const BlobKey& key) const = 0;
    // Absent when the source does not hold the key; an error when it holds it
    // but could not read it.
    virtual Lookup<StoredBlob> read_stored(const BlobKey& key) const = 0;
    // Text naming the source in messages.
    virtual std::string name() const = 0;
    virtual bool contains(const BlobKey& key) const { return blob_info(key).has_value(); }
    // The blob's unpacked bytes, verified against the key: read_stored, then
    // decoded with the info's unpacked length; a decoding error gets the
    // source's name as context.
    virtual Lookup<Bytes> read_blob(const BlobKey& key) const;
};

using BlobSourcePtr = std::shared_ptr<const BlobSource>;

// An ordered list of sources, itself a source: the first source that answers wins.
// Filled before it is shared and not changed afterwards.
class BlobSourceList final : public BlobSource {
public:
    BlobSourceList() = default;
    explicit BlobSourceList(std::vector<BlobSourcePtr> sources) : sources_(std::move(sources)) {}

    void push(BlobSourcePtr source) { sources_.push_back(std::move(source)); }
    const std::vector<BlobSourcePtr>& sources() const { return sources_; }
    std::size_t size() const { return sources_.size(); }
    bool empty() const { return sources_.empty(); }

    std::optional<BlobInfo> blob_info(const BlobKey& key) const override;
    // The first error is returned at once; later sources are not asked.
    Lookup<StoredBlob> read_stored(const BlobKey& key) const override;
    // The sources' names joined with ", ".
    std::string name() const override;
    bool contains(const BlobKey& key) const override;

private:
    std::vector<BlobSourcePtr> sources_;
};

// One entry of a level's listed blobs. `bytes` is present only when a caller
// hands the level writer a blob to embed; never in an entry read from a file.
struct ListedBlob {
    std::optional<Bytes> bytes;
    BlobKey key;
    std::uint64_t size = 0;
    std::uint16_t kind = 0;
};

// Where the level writer takes the bytes of a blob it embeds: an image
// (counted over the textures first, then the sky cubes) or a listed blob.
struct BlobOrigin {
    enum class Kind { Image, Blob };
    Kind kind = Kind::Image;
    std::size_t index = 0;

    bool operator==(const BlobOrigin&) const = default;
    // "Image(3)", "Blob(0)"
    std::string debug() const;
};

// Bytes of one "zemt.blobs" entry and of the count in front of them.
inline constexpr std::size_t kListedBlobBytes = 32;

platform::Result<std::vector<ListedBlob>> decode_blob_index_section(std::span<const std::byte> section);
Bytes encode_blob_index_section(std::span<const ListedBlob> blobs);

// The listed blobs of a level: its first "zemt.blobs" section decoded; an
// empty list when it has none.
platform::Result<std::vector<ListedBlob>> read_blob_index_section(const LevelFile& level);

// ---- The store embedded in a level's "zemt.assets" section ----
//
// The section is a whole store written with every chunk raw, so byte p of
// the store is byte p of the section's stored bytes and is read in place.

// The first "zemt.assets" entry, tested for the raw layout; absent when the
// level has none.
Lookup<SectionEntry> assets_entry(const LevelFile& level);
// Bytes [pos, pos + len) of the embedded store of a section at `section_offset`.
platform::Result<Bytes> read_assets_range(const LevelFile& level, std::uint64_t section_offset,
                                          std::uint64_t section_unpacked, std::uint64_t pos, std::uint64_t len);
// The embedded store's verified index, opened once per LevelFile and shared;
// null when the level has no "zemt.assets". A failed open is tried again on
// the next call.
platform::Result<std::shared_ptr<const vusk::StoreIndex>> assets_store(const LevelFile& level);
// The embedded store first, then the level's fallback source.
Lookup<BlobInfo> level_blob_info(const LevelFile& level, const BlobKey& key);
// The embedded store first (a key found there never consults the fallback),
// then the fallback.
Lookup<StoredBlob> read_stored_blob(const LevelFile& level, const BlobKey& key);
// A copy of the embedded store's entries in index order; empty without "zemt.assets".
platform::Result<std::vector<vusk::StoreEntry>> asset_entries(const LevelFile& level);

// Reads, decodes and verifies every blob of a store on the pool; stops at
// the first failure.
platform::Status verify_store_blobs(const vusk::Store& store);

}  // namespace zemt
