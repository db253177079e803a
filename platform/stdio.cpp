#include "platform/stdio.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "platform/file.hpp"

namespace platform {

namespace {

void write_whole(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string with_line_feed(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    return line;
}

}  // namespace

Result<bool> LineReader::read_line(std::string& line) {
    bool any = false;
    for (;;) {
        if (pos_ < end_) {
            const char* start = buf_.data() + pos_;
            const void* lf = std::memchr(start, '\n', end_ - pos_);
            const std::size_t take =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : end_ - pos_;
            line.append(start, take);
            pos_ += take;
            any = true;
            if (lf) return true;
        }
        ssize_t n;
        do {
            n = ::read(fd_, buf_.data(), buf_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(os_error(errno, "read"));
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        if (n == 0) return any;
    }
}

Result<bool> read_stdin_line(std::string& line) {
    static std::mutex mu;
    static LineReader reader(0);
    std::lock_guard lock(mu);
    return reader.read_line(line);
}

void write_stderr_line(std::string_view text) {
    static std::recursive_mutex mu;
    const std::string line = with_line_feed(text);
    std::lock_guard lock(mu);
    write_whole(2, line);
}

namespace {
std::mutex& stdout_lock() {
    static std::mutex mu;
    return mu;
}
}  // namespace

void write_stdout_line(std::string_view text) {
    const std::string line = with_line_feed(text);
    std::lock_guard lock(stdout_lock());
    write_whole(1, line);
}

void write_stdout(std::string_view text) {
    std::lock_guard lock(stdout_lock());
    write_whole(1, text);
}

}  // namespace platform
