#pragma once
// Sequential writes at a growing file offset, gathered in one buffer: pieces
// that fit are held until the buffer is full, a piece as large as the buffer
// goes straight to the file after what is held. The writer does not own the
// file; each call names it, so the owner may move either freely.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/error.hpp"
#include "platform/file.hpp"

namespace platform {

class BufferedWriter {
public:
    static constexpr std::size_t kDefaultCapacity = 1'048'576;

    BufferedWriter() : BufferedWriter(0) {}
    explicit BufferedWriter(std::uint64_t at, std::size_t capacity = kDefaultCapacity);

    Status write(const File& file, std::span<const std::byte> data);
    // Writes what is held; the next byte goes at offset().
    Status flush(const File& file);

    // File offset of the next byte given to write().
    std::uint64_t offset() const { return at_ + buf_.size(); }
    bool empty() const { return buf_.empty(); }

private:
    std::vector<std::byte> buf_;
    std::uint64_t at_ = 0;  // file offset of buf_[0]
    std::size_t capacity_ = kDefaultCapacity;
};

}  // namespace platform
