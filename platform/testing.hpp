#pragma once
// Helpers for the tests of every library: a temporary folder removed at the end.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"

// Whether this build runs under AddressSanitizer: tests that walk real data or
// large random sets take a fixed, smaller share of it there.
#if defined(__SANITIZE_ADDRESS__)
#define ZEMT_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEMT_SANITIZED_BUILD 1
#endif
#endif
#ifndef ZEMT_SANITIZED_BUILD
#define ZEMT_SANITIZED_BUILD 0
#endif

namespace platform::testutil {

inline constexpr bool kSanitizedBuild = ZEMT_SANITIZED_BUILD != 0;

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zemt-test-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char* p = ::mkdtemp(buf.data());
        if (p) path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::span<const std::byte> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

// The state letter of a process as /proc shows it ('Z' for a zombie), or 0
// once the process is gone (reaped).
inline char process_state(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return 0;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Waits up to `limit` for a process to be gone; its last state seen, 0 when it went.
inline char wait_until_gone(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char state = process_state(pid);
    while (state != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = process_state(pid);
    }
    return state;
}

// The baked levels (.zemt files below the folder ZEMT_TEST_LEVELS names, which
// the `levels` tests fill), in path order; none when it is unset or missing.
// Under the sanitizers at most `sanitized_limit` of them.
inline std::vector<std::filesystem::path> baked_test_levels(std::size_t sanitized_limit = SIZE_MAX) {
    std::vector<std::filesystem::path> out;
    const char* dir = std::getenv("ZEMT_TEST_LEVELS");
    std::error_code ec;
    if (!dir || !*dir || !std::filesystem::is_directory(dir, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".zemt") out.push_back(it->path());
    std::sort(out.begin(), out.end());
    if (kSanitizedBuild && out.size() > sanitized_limit) out.resize(sanitized_limit);
    return out;
}

// The folder baked test levels go to: the one ZEMT_TEST_LEVELS names, else a
// temporary folder made in `temp`; created when missing.
inline std::filesystem::path test_levels_folder(std::optional<TempDir>& temp) {
    std::filesystem::path folder;
    if (const char* env = std::getenv("ZEMT_TEST_LEVELS"); env && *env) {
        folder = env;
    } else {
        temp.emplace();
        folder = temp->path();
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

}  // namespace platform::testutil
