#pragma once
// Writing sealed version 1 `.vusk` stores: blob by blob into a file that
// takes its final name only when complete (StoreWriter), as a head whose
// payloads the caller writes behind it (plan_sealed_store), or whole in
// memory (build_sealed_store).
//
// Before any index or header is produced, the store is tested with the
// reader's own checks, so a writer never reports success for a store that
// would not open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/buffered_writer.hpp"
#include "platform/error.hpp"
#include "platform/file.hpp"
#include "zemt/blob.hpp"
#include "zemt/vusk/format.hpp"

namespace zemt::vusk {

// A blob the caller intends to store (its stored bytes come later).
struct PlannedBlob {
    BlobKey key;
    BlobMeta meta;
    std::uint64_t size = 0;  // unpacked length
    std::uint16_t kind = 0;
};

// A blob ready to be placed in a store: its plan and its stored payload form.
struct StoreBlob {
    BlobKey key;
    BlobMeta meta;
    std::uint64_t size = 0;
    std::uint16_t kind = 0;
    Bytes stored;
};

struct StoreWritten {
    std::filesystem::path path;
    std::uint64_t content_id = 0;
    std::uint64_t blobs = 0;
    std::uint64_t bytes = 0;  // length of the file
};

// The distinct blobs of a plan in key order; a key planned twice must have one size.
platform::Result<std::vector<PlannedBlob>> plan_store_blobs(std::span<const PlannedBlob> planned);

// The final path of a store written to `path`: every "{id}" in its file name
// replaced by the content id in 16 hexadecimal digits.
platform::Result<std::filesystem::path> store_final_path(const std::filesystem::path& path, std::uint64_t content_id);

class StoreWriter {
public:
    // Plans the blobs, creates the folder and a temporary file beside the final path.
    static platform::Result<StoreWriter> create(const std::filesystem::path& path,
                                                std::span<const PlannedBlob> planned);

    StoreWriter(StoreWriter&&) noexcept;
    StoreWriter& operator=(StoreWriter&&) noexcept;
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;
    // Dropping a writer that still holds its file deletes the temporary file.
    ~StoreWriter();

    // Appends the stored bytes of a planned blob; a blob already written keeps its first bytes.
    platform::Status write_blob(const BlobKey& key, std::span<const std::byte> stored);
    // Writes the head, flushes to storage and renames the file into place.
    platform::Result<StoreWritten> finish() &&;

    const std::filesystem::path& final_path() const { return final_path_; }
    const std::filesystem::path& temp_path() const { return temp_path_; }
    std::uint64_t content_id() const { return content_id_; }

private:
    StoreWriter() = default;
    void discard();

    std::filesystem::path temp_path_;
    std::filesystem::path final_path_;
    std::uint64_t content_id_ = 0;
    std::vector<StoreEntry> entries_;
    std::vector<bool> written_;
    std::optional<platform::File> file_;
    platform::BufferedWriter buffer_;  // payload bytes not yet written
    std::uint64_t position_ = 0;   // where the next payload goes
};

// Bytes 0 to the payload floor of a store whose payloads follow in the given order.
platform::Result<Bytes> plan_sealed_store(std::span<const PlannedBlob> planned,
                                          std::span<const std::uint64_t> stored_lengths);
// A whole store in memory, payloads in the given order.
platform::Result<Bytes> build_sealed_store(std::span<const StoreBlob> blobs);
// Header, index and zero fill up to the floor for entries in key order with their placement.
platform::Result<Bytes> sealed_store_head(std::span<const StoreEntry> entries);

}  // namespace zemt::vusk
