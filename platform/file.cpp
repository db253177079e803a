#include "platform/file.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

Error os_error(int err, const std::string& what) {
    Error e(std::strerror(err));
    e.context(what);
    return e;
}

static std::string op(const char* verb, const fs::path& p) {
    return fmt::format("{} {}", verb, p.string());
}

File::~File() { close(); }

File::File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<File> File::open(const fs::path& path, Access access) {
    int flags = O_CLOEXEC;
    switch (access) {
        case Access::Read: flags |= O_RDONLY; break;
        case Access::ReadWrite: flags |= O_RDWR; break;
        case Access::Create: flags |= O_RDWR | O_CREAT; break;
        case Access::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
        case Access::Truncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error(errno, op("open", path)));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error(EISDIR, op("open", path)));
    }
    File f;
    f.fd_ = fd;
    f.path_ = path;
    return f;
}

Result<File> File::open_regular(const fs::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error(errno, op("open", path)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(os_error(err, op("stat", path)));
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error(EISDIR, op("open", path)));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(Error(fmt::format("{} is not a regular file", path.string())));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    File f;
    f.fd_ = fd;
    f.path_ = path;
    return f;
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, op("read", path_)));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Status File::read_exact_at(std::uint64_t offset, std::span<std::byte> out) const {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        out.size() > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        Error e(fmt::format("offset {} + {} bytes is past any file", offset, out.size()));
        e.context(op("read", path_));
        return std::unexpected(std::move(e));
    }
    ZEMT_TRY(std::size_t n, read_at(offset, out));
    if (n != out.size()) {
        Error e(fmt::format("unexpected end of file: wanted {} bytes at offset {}, got {}",
                            out.size(), offset, n));
        e.context(op("read", path_));
        return std::unexpected(std::move(e));
    }
    return {};
}

Status File::write_all_at(std::uint64_t offset, std::span<const std::byte> data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, op("write", path_)));
        }
        if (n == 0) return std::unexpected(os_error(EIO, op("write", path_)));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status File::sync() const {
    if (::fsync(fd_) != 0) return std::unexpected(os_error(errno, op("flush", path_)));
    return {};
}

Status File::set_len(std::uint64_t len) const {
    int r;
    do {
        r = ::ftruncate(fd_, static_cast<off_t>(len));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return std::unexpected(os_error(errno, op("truncate", path_)));
    return {};
}

static FileMeta meta_of(const struct stat& st) {
    FileMeta m;
    m.size = static_cast<std::uint64_t>(st.st_size);
    m.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    m.device = st.st_dev;
    m.inode = st.st_ino;
    m.is_dir = S_ISDIR(st.st_mode);
    m.is_regular = S_ISREG(st.st_mode);
    return m;
}

Result<FileMeta> File::meta() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(os_error(errno, op("stat", path_)));
    return meta_of(st);
}

Result<std::uint64_t> File::size() const {
    ZEMT_TRY(FileMeta m, meta());
    return m.size;
}

Status File::lock_exclusive() const {
    // flock locks belong to the open file description, so two handles of one
    // process exclude each other, unlike classic fcntl record locks.
    int r;
    do {
        r = ::flock(fd_, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return std::unexpected(os_error(errno, op("lock", path_)));
    return {};
}

Status File::unlock() const {
    if (::flock(fd_, LOCK_UN) != 0) return std::unexpected(os_error(errno, op("unlock", path_)));
    return {};
}

Result<std::vector<std::byte>> read_file(const fs::path& path, std::uint64_t max_size) {
    ZEMT_TRY(File f, File::open(path, Access::Read));
    ZEMT_TRY(std::uint64_t size, f.size());
    if (size > max_size) {
        Error e(fmt::format("{} bytes, over the {} bytes this file may have", size, max_size));
        e.context(op("read", path));
        return std::unexpected(std::move(e));
    }
    std::vector<std::byte> data(static_cast<std::size_t>(size));
    ZEMT_TRY_VOID(f.read_exact_at(0, data));
    return data;
}

Status write_file_atomic(const fs::path& path, std::span<const std::byte> data) {
    fs::path tmp = path;
    tmp += fmt::format(".tmp-{}", process_id());
    {
        ZEMT_TRY(File f, File::open(tmp, Access::Truncate));
        auto st = f.write_all_at(0, data);
        if (st) st = f.sync();
        if (!st) {
            f.close();
            (void)remove_file(tmp);
            return st;
        }
    }
    auto st = rename_replace(tmp, path);
    if (!st) (void)remove_file(tmp);
    return st;
}

Status sync_dir(const fs::path& dir) {
    fs::path d = dir.empty() ? fs::path(".") : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno, op("open", d)));
    int r = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (r != 0 && err != EINVAL) return std::unexpected(os_error(err, op("flush", d)));
    return {};
}

Status rename_replace(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(os_error(errno, fmt::format("rename {} to {}", from.string(), to.string())));
    return sync_dir(to.parent_path());
}

Status create_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(os_error(ec.value(), op("create", dir)));
    return {};
}

Result<fs::path> make_private_dir(const fs::path& parent, std::string_view prefix) {
    std::string tmpl = (parent / fmt::format("{}XXXXXX", prefix)).string();
    if (auto made = create_dirs(parent); !made) {
        Error e(made.error().message());
        return std::unexpected(std::move(e.context(op("make", tmpl))));
    }
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return std::unexpected(os_error(errno, op("make", tmpl)));
    return fs::path(buf.data());
}

Status remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(os_error(errno, op("remove", path)));
    return {};
}

Result<std::vector<std::byte>> read_regular_file(const fs::path& path, std::uint64_t max_size) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(os_error(errno, op("open", path)));
    File f;  // closes the descriptor on every way out
    f.fd_ = fd;
    f.path_ = path;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno, op("stat", path)));
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR, op("open", path)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(Error(fmt::format("{} is not a regular file", path.string())));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_size) {
        Error e(fmt::format("{} bytes, over the {} bytes this file may have", size, max_size));
        e.context(op("read", path));
        return std::unexpected(std::move(e));
    }
    // O_NONBLOCK does not change reads of a regular file.
    std::vector<std::byte> data(static_cast<std::size_t>(size));
    ZEMT_TRY_VOID(f.read_exact_at(0, data));
    return data;
}

Result<std::size_t> read_regular_file_prefix(const fs::path& path, std::span<std::byte> out) {
    ZEMT_TRY(File file, File::open_regular(path));
    return file.read_at(0, out);
}

Result<FileMeta> stat(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(os_error(errno, op("stat", path)));
    return meta_of(st);
}

Result<std::optional<FileMeta>> stat_if_exists(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileMeta>{};
        return std::unexpected(os_error(errno, op("stat", path)));
    }
    return std::optional<FileMeta>(meta_of(st));
}

Result<fs::path> canonical(const fs::path& path) {
    std::error_code ec;
    auto p = fs::canonical(path, ec);
    if (ec) return std::unexpected(os_error(ec.value(), op("canonicalize", path)));
    return p;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::int64_t now_unix_ns() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t monotonic_ns() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace platform
