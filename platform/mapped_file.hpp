#pragma once
// A read-only memory mapping of a whole file. The mapping lives as long as
// the handle; moving the handle moves the mapping. An empty file has no
// mapping and an empty byte range. Errors carry the context "map <path>".
//
// A mapping shows the file as it is on storage: a file cut shorter by another
// process while it is mapped makes the cut pages unreadable, so callers map
// files they do not expect to change underneath them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/error.hpp"
#include "platform/file.hpp"

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&& o) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens the file for reading and maps all of it.
    static Result<MappedFile> open(const fs::path& path);
    // Maps all of an open file (read access is enough); the file may be
    // closed afterwards, the mapping stays.
    static Result<MappedFile> map(const File& file);

    std::span<const std::byte> bytes() const { return {data_, size_}; }
    const std::byte* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const fs::path& path() const { return path_; }

    // The range [offset, offset + len) of the mapping, or an error when it
    // passes the end ("read <path>: unexpected end of file: ...", the same
    // text as File::read_exact_at).
    Result<std::span<const std::byte>> range(std::uint64_t offset, std::uint64_t len) const;
    // Copies exactly out.size() bytes at offset; errors as range().
    Status read_exact_at(std::uint64_t offset, std::span<std::byte> out) const;

    // Unmaps; the handle becomes empty.
    void reset();

private:
    const std::byte* data_ = nullptr;
    std::uint64_t size_ = 0;
    fs::path path_;
};

}  // namespace platform
