#pragma once
// Bytes laid out by hand for the Source 2 format tests: (offset, hex text)
// pairs placed into a buffer of a given size, zeros elsewhere.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace zemt::bake::source2::test {

struct At {
    std::size_t offset;
    std::string_view hex;  // "02 33 56 4B"; blanks ignored
};

inline std::vector<std::byte> hex_bytes(std::string_view hex) {
    std::vector<std::byte> out;
    int hi = -1;
    for (const char ch : hex) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(std::byte(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::invalid_argument("odd hex text");
    return out;
}

inline std::vector<std::byte> laid(std::size_t size, std::initializer_list<At> parts) {
    std::vector<std::byte> out(size);
    for (const At& p : parts) {
        const auto b = hex_bytes(p.hex);
        if (p.offset + b.size() > size) throw std::out_of_range("laid bytes past the end");
        std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(p.offset));
    }
    return out;
}

inline void patch(std::vector<std::byte>& bytes, std::size_t offset, std::string_view hex) {
    const auto b = hex_bytes(hex);
    if (offset + b.size() > bytes.size()) bytes.resize(offset + b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

inline std::vector<std::byte> cat(std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace zemt::bake::source2::test
