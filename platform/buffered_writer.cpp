#include "platform/buffered_writer.hpp"

namespace platform {

BufferedWriter::BufferedWriter(std::uint64_t at, std::size_t capacity) : at_(at), capacity_(capacity) {
    buf_.reserve(capacity_);
}

Status BufferedWriter::write(const File& file, std::span<const std::byte> data) {
    if (buf_.size() + data.size() > capacity_) ZEMT_TRY_VOID(flush(file));
    if (data.size() >= capacity_) {
        ZEMT_TRY_VOID(file.write_all_at(at_, data));
        at_ += data.size();
        return {};
    }
    buf_.insert(buf_.end(), data.begin(), data.end());
    return {};
}

Status BufferedWriter::flush(const File& file) {
    if (buf_.empty()) return {};
    ZEMT_TRY_VOID(file.write_all_at(at_, buf_));
    at_ += buf_.size();
    buf_.clear();
    return {};
}

}  // namespace platform
