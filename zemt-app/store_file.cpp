#include "zemt-app/store_file.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/file.hpp"

namespace zemt::app {

bool is_store_file(const std::filesystem::path& path) {
    static constexpr std::array<unsigned char, 8> kMagic{'V', 'U', 'S', 'K', 0, 0, 0, 0};
    std::array<std::byte, 8> head{};
    auto n = platform::read_regular_file_prefix(path, head);
    return n && *n == head.size() && std::memcmp(head.data(), kMagic.data(), head.size()) == 0;
}

}  // namespace zemt::app
