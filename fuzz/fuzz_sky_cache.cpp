// Feeds arbitrary bytes to the sky cube cache's entry reader, under the key
// and cube size the input's own head names, as they come and with a fresh
// digest put over them (so that the checks behind the digest are reached).
// Any crash or sanitizer report is a bug; an entry the reader takes must
// write back as exactly the bytes it was read from.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "zemt-bake/assemble/sky_cache_entry.hpp"
#include "zemt/digest.hpp"

namespace {

void read_one(std::span<const std::byte> bytes) {
    zemt::bake::SkyCacheKey key{};
    std::uint32_t size = 0;
    if (bytes.size() >= 48) {
        std::memcpy(key.data(), bytes.data() + 12, key.size());
        std::memcpy(&size, bytes.data() + 44, 4);
    }
    const auto products = zemt::bake::read_sky_cache_entry(bytes, key, size);
    if (!products) return;
    const std::vector<std::byte> again = zemt::bake::encode_sky_cache_entry(key, *products);
    if (again.size() != bytes.size() || std::memcmp(again.data(), bytes.data(), bytes.size()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    read_one(bytes);
    if (size >= 32) {
        std::vector<std::byte> redigested(bytes.begin(), bytes.end());
        zemt::Hasher h;
        h.update(std::span<const std::byte>(redigested.data(), size - 32));
        h.finalize(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(redigested.data() + size - 32), 32));
        read_one(redigested);
    }
    return 0;
}
