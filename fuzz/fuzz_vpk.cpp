// Indexes arbitrary bytes as a VPK directory file and reads every entry it
// lists: preload bytes, entries after the tree (from the same bytes) and
// numbered archives (absent beside the scratch file, so refused as errors).

#include <cstddef>
#include <cstdint>

#include "fuzz/scratch_file.hpp"
#include "zemt-bake/source/vpk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace src = zemt::bake::source;
    const auto path = zemt::fuzz::write_scratch("vpk", "_dir.vpk", data, size);
    if (!path) return 0;
    auto dir = src::open_vpk_dir(*path);
    if (!dir) return 0;
    for (const auto& [key, entry] : (*dir)->entries) {
        if (!src::vpk_contains(**dir, key)) __builtin_trap();
        auto got = src::read_vpk_file(**dir, key);
        if (got && !*got) __builtin_trap();  // an indexed key is never absent
        if (got && (*got)->size() != entry.preload.size() + entry.length) __builtin_trap();
    }
    return 0;
}
