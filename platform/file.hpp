#pragma once
// Files as the level and store formats use them: explicit access, positional
// reads and writes at absolute offsets, flushing to storage, setting the end,
// an exclusive whole-file lock that waits, and renames that replace.
// Errors carry a context line naming the operation and the path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

namespace fs = std::filesystem;

enum class Access {
    Read,        // existing file, read only
    ReadWrite,   // existing file, read and write
    Create,      // read and write; created when missing, kept when present
    CreateNew,   // read and write; fails when the file exists
    Truncate,    // read and write; created or emptied
};

struct FileMeta {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // since the Unix epoch
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool is_dir = false;
    bool is_regular = false;
};

class File {
public:
    File() = default;
    ~File();
    File(File&& o) noexcept;
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static Result<File> open(const fs::path& path, Access access);
    // Opens an existing file for reading without waiting on it: the open does
    // not block (a FIFO without a writer would hold a plain open for good),
    // and anything but a regular file is refused with "<path> is not a
    // regular file" (a folder as open() refuses it). The handle then reads
    // as one from open().
    static Result<File> open_regular(const fs::path& path);

    bool is_open() const { return fd_ >= 0; }
    const fs::path& path() const { return path_; }
    int fd() const { return fd_; }

    // Reads exactly out.size() bytes at offset; a short file is an error
    // ("read <path>: ... unexpected end of file").
    Status read_exact_at(std::uint64_t offset, std::span<std::byte> out) const;
    // Reads up to out.size() bytes at offset; returns how many were read.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> out) const;
    // Writes all of data at offset.
    Status write_all_at(std::uint64_t offset, std::span<const std::byte> data) const;
    // Flushes data and metadata to stable storage.
    Status sync() const;
    // Sets the end of the file.
    Status set_len(std::uint64_t len) const;
    Result<std::uint64_t> size() const;
    Result<FileMeta> meta() const;

    // Exclusive whole-file lock that waits until granted. Two handles in one
    // process exclude each other (open-file-description semantics).
    Status lock_exclusive() const;
    Status unlock() const;

    void close();

private:
    friend Result<std::vector<std::byte>> read_regular_file(const fs::path& path, std::uint64_t max_size);
    int fd_ = -1;
    fs::path path_;
};

// Reads a whole file, refusing one larger than max_size before reading it.
Result<std::vector<std::byte>> read_file(const fs::path& path, std::uint64_t max_size);
// Reads a whole regular file as `File::open_regular` opens it (without
// waiting; anything but a regular file refused), refusing one larger than
// max_size before reading it. One open, one status read, the reads, a close.
Result<std::vector<std::byte>> read_regular_file(const fs::path& path, std::uint64_t max_size);
// Reads up to out.size() bytes from the start of a regular file; returns how
// many were read. The file is opened as `File::open_regular` opens it,
// without waiting, and refused as it refuses what is not a regular file.
Result<std::size_t> read_regular_file_prefix(const fs::path& path, std::span<std::byte> out);
// Writes a whole file under a temporary name beside it, flushes and renames it into place.
Status write_file_atomic(const fs::path& path, std::span<const std::byte> data);

// Renames, replacing the target; then flushes the folder so the rename persists.
Status rename_replace(const fs::path& from, const fs::path& to);
// Flushes a folder's entries to storage.
Status sync_dir(const fs::path& dir);
Status create_dirs(const fs::path& dir);
// A new folder only this user may enter (mode 0700), named the prefix and six
// characters no other folder of the parent holds, made with the parent's
// missing folders. A failure carries "make <parent>/<prefix>XXXXXX".
Result<fs::path> make_private_dir(const fs::path& parent, std::string_view prefix);
Status remove_file(const fs::path& path);  // missing is not an error
Result<FileMeta> stat(const fs::path& path);
Result<std::optional<FileMeta>> stat_if_exists(const fs::path& path);
Result<fs::path> canonical(const fs::path& path);

std::uint32_t process_id();
// Wall-clock time in nanoseconds since the Unix epoch, as precise as the system gives.
std::int64_t now_unix_ns();
// Monotonic time in nanoseconds.
std::int64_t monotonic_ns();

// Text of errno as an error: "<what>: <strerror>".
Error os_error(int err, const std::string& what);

}  // namespace platform
