// Opens arbitrary bytes as a `.zemt` level file and, when the structure
// passes, loads the whole level, then fetches every section and decodes it
// with the codec its tag names; the embedded store's index and blobs are
// read too. Any crash, sanitizer
// report or huge allocation is a bug: a damaged level must end in an error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/sections.hpp"
#include "fuzz/scratch_file.hpp"
#include "platform/file.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto scratch = zemt::fuzz::write_scratch("level", ".zemt", data, size);
    if (!scratch) return 0;
    const std::filesystem::path& path = *scratch;
    auto level = zemt::LevelFile::open(path);
    if (!level) return 0;
    // The container's own limits bound what a load may allocate (2 GiB a core
    // section); keep one run within the fuzzer's memory limit.
    bool small = true;
    for (const zemt::SectionEntry& e : level->entries()) small = small && e.unpacked <= (64u << 20);
    if (small) (void)zemt::load_level(*level);
    for (const zemt::SectionEntry& e : level->entries()) {
        if (e.unpacked > (64u << 20)) continue;
        auto bytes = zemt::fetch_section_payload(*level, e);
        if (!bytes) continue;
        (void)zemt::fuzz::decode_section(e.tag_str(), e.version, *bytes);
    }
    (void)zemt::read_extension_sections(*level);
    if (auto entries = zemt::asset_entries(*level)) {
        for (const auto& se : *entries) {
            if (se.unpacked > (64u << 20)) continue;
            (void)zemt::read_stored_blob(*level, se.key);
        }
    }
    return 0;
}
