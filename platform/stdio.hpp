#pragma once
// Lines over file descriptors: a buffered line reader, the process's one
// shared standard-input reader, and whole-line writes to standard output and
// standard error that never interleave with other threads' lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Reads a descriptor it does not own through a buffer of its own.
class LineReader {
public:
    explicit LineReader(int fd, std::size_t buffer_size = 8192) : fd_(fd), buf_(buffer_size) {}

    // Appends the bytes up to and including the next line feed, or up to the
    // end of the stream, to `line`. False when the stream had ended and
    // nothing was appended. Interrupted reads are retried.
    Result<bool> read_line(std::string& line);

private:
    int fd_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// One line from the process's standard input, through the one buffer that
// every reader of it shares, under a process-wide lock; as read_line.
Result<bool> read_stdin_line(std::string& line);

// Writes the text and one line feed to standard error in one piece, under
// a process-wide re-entrant lock; short writes are continued and failures
// ignored (a process without a usable standard error loses the line).
void write_stderr_line(std::string_view text);
// The same on standard output, under a lock of its own.
void write_stdout_line(std::string_view text);
// The text as it is on standard output, under that same lock.
void write_stdout(std::string_view text);

}  // namespace platform
