#pragma once
// Opening `.vusk` stores with every test of their header and index, blob
// lookups, and decoding a blob with the test that its bytes match its key.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"
#include "zemt/blob.hpp"
#include "zemt/embed.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::vusk {

// An opened store: its verified index, its display name and a shared handle
// of its file, read positionally only. Immutable; any number of threads may
// read through it at once. It does not notice later changes to the file.
class Store final : public BlobSource {
public:
    Store(StoreIndex index, std::string name, std::shared_ptr<const platform::File> file, std::uint64_t base,
          std::uint64_t length)
        : index_(std::move(index)), name_(std::move(name)), file_(std::move(file)), base_(base), length_(length) {}

    const StoreIndex& index() const { return index_; }
    const std::vector<StoreEntry>& entries() const { return index_.entries; }
    const StoreHeader& header() const { return index_.header; }
    const std::string& display_name() const { return name_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t base() const { return base_; }

    // Index position of the entry with the key, or absent.
    std::optional<std::size_t> find(const BlobKey& key) const { return index_.find(key); }
    // The entry's stored bytes, read at its offset.
    platform::Result<Bytes> read_entry_bytes(const StoreEntry& entry) const;

    std::optional<BlobInfo> blob_info(const BlobKey& key) const override;
    Lookup<StoredBlob> read_stored(const BlobKey& key) const override;
    std::string name() const override { return name_; }
    bool contains(const BlobKey& key) const override { return find(key).has_value(); }
    // As the provided behaviour; a blob stored in raw chunks is read in
    // pieces into its final buffer while the pieces already read are hashed.
    Lookup<Bytes> read_blob(const BlobKey& key) const override;

private:
    StoreIndex index_;
    std::string name_;
    std::shared_ptr<const platform::File> file_;
    std::uint64_t base_ = 0;
    std::uint64_t length_ = 0;
};

using StorePtr = std::shared_ptr<const Store>;

// Reads `len` bytes at store position `pos` into a new buffer.
using StoreReadFn = std::function<platform::Result<Bytes>(std::uint64_t pos, std::uint64_t len)>;

// Reads the header and index of a store of `length` bytes through `read`
// (one read of at most 4096 bytes, a second for a larger index) and verifies
// them. No context is added.
platform::Result<StoreIndex> read_store_index(const StoreReadFn& read, std::uint64_t length);

// Opens the store that begins at `base` in `file` and is `length` bytes long.
// Every failure gets the display name as its outer context line.
platform::Result<StorePtr> open_store(std::shared_ptr<const platform::File> file, std::uint64_t base,
                                      std::uint64_t length, std::string name);
// Opens a store file; its display name is the path's text.
platform::Result<StorePtr> open_store_file(const std::filesystem::path& path);

// Decodes a blob's stored bytes into its unpacked bytes and tests them against the key.
platform::Result<Bytes> decode_blob(std::span<const std::byte> stored, std::uint64_t unpacked, const BlobKey& key);
// The same for an owned buffer; a payload of raw chunks is handed back in place.
platform::Result<Bytes> decode_blob_owned(Bytes stored, std::uint64_t unpacked, const BlobKey& key);
// decode_blob for a caller that only needs to know the blob is sound: the same
// checks in the same order and the same errors, but the unpacked bytes go to a
// buffer that is not zero-filled first and is dropped at the end.
platform::Status verify_blob(std::span<const std::byte> stored, std::uint64_t unpacked, const BlobKey& key);

// What a cache's owner needs of its opened file.
struct CacheFile {
    std::vector<StoreEntry> entries;
    std::shared_ptr<platform::File> file;  // read and write
    StoreHeader header;
    std::uint64_t length = 0;
};

// Opens a cache for reading and writing with every test of a store; refuses a sealed store.
platform::Result<CacheFile> open_cache_file(const std::filesystem::path& path);

}  // namespace zemt::vusk
