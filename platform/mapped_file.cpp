#include "platform/mapped_file.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>

namespace platform {

MappedFile::~MappedFile() { reset(); }

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), path_(std::move(o.path_)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        reset();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        path_ = std::move(o.path_);
    }
    return *this;
}

void MappedFile::reset() {
    if (data_ != nullptr && size_ != 0) ::munmap(const_cast<std::byte*>(data_), static_cast<std::size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

Result<MappedFile> MappedFile::open(const fs::path& path) {
    ZEMT_TRY(File file, File::open(path, Access::Read));
    return map(file);
}

Result<MappedFile> MappedFile::map(const File& file) {
    const std::string line = fmt::format("map {}", file.path().string());
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return std::unexpected(os_error(errno, line));
    if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(ENODEV, line));
    MappedFile out;
    out.path_ = file.path();
    if (st.st_size <= 0) return out;  // nothing to map
    const auto len = static_cast<std::uint64_t>(st.st_size);
    if (len > std::numeric_limits<std::size_t>::max()) return std::unexpected(os_error(EFBIG, line));
    void* p = ::mmap(nullptr, static_cast<std::size_t>(len), PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (p == MAP_FAILED) return std::unexpected(os_error(errno, line));
    out.data_ = static_cast<const std::byte*>(p);
    out.size_ = len;
    return out;
}

Result<std::span<const std::byte>> MappedFile::range(std::uint64_t offset, std::uint64_t len) const {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (offset > kMaxOffset || len > kMaxOffset - offset) {
        Error e(fmt::format("offset {} + {} bytes is past any file", offset, len));
        e.context(fmt::format("read {}", path_.string()));
        return std::unexpected(std::move(e));
    }
    if (offset > size_ || len > size_ - offset) {
        const std::uint64_t got = offset > size_ ? 0 : size_ - offset;
        Error e(fmt::format("unexpected end of file: wanted {} bytes at offset {}, got {}", len, offset, got));
        e.context(fmt::format("read {}", path_.string()));
        return std::unexpected(std::move(e));
    }
    return std::span<const std::byte>(data_ + offset, static_cast<std::size_t>(len));
}

Status MappedFile::read_exact_at(std::uint64_t offset, std::span<std::byte> out) const {
    ZEMT_TRY(std::span<const std::byte> src, range(offset, out.size()));
    if (!src.empty()) std::memcpy(out.data(), src.data(), src.size());
    return {};
}

}  // namespace platform
