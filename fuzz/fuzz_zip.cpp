// Feeds arbitrary bytes to the zip reader as an archive held in memory:
// opened, then every indexed entry read (those whose recorded size is small
// enough for the fuzzer's memory limit). Any crash, sanitizer report or
// thrown exception is a bug: a damaged archive must end in an error value.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zemt-bake/archive/zip.hpp"

namespace zb = zemt::bake;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zb::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(data[i]);
    auto archive = zb::pk3_open("fuzz.zip", zb::Pk3BytesBacking{std::move(bytes)});
    if (!archive) return 0;
    for (const auto& [key, entry] : (*archive)->entries) {
        if (entry.size > (std::uint64_t{64} << 20)) continue;
        auto read = zb::pk3_read_entry(**archive, key);
        if (read && read->size() != entry.size) __builtin_trap();  // a read that passed is whole
    }
    return 0;
}
