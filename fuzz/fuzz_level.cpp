// Opens arbitrary bytes as a `.zemt` level file and, when the structure
// passes, loads the whole level, then fetches every section and decodes it
// with the codec its tag names; the embedded store's index and blobs are
// read too. Any crash, sanitizer
// report or huge allocation is a bug: a damaged level must end in an error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/sections.hpp"
#include "platform/file.hpp"
#include "zemt/embed.hpp"
#include "zemt/file.hpp"
#include "zemt/level_read.hpp"

namespace {

const std::filesystem::path& scratch_path() {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("zemt_fuzz_level_" + std::to_string(::getpid()) + ".zemt");
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& path = scratch_path();
    {
        auto f = platform::File::open(path, platform::Access::Truncate);
        if (!f) return 0;
        if (!f->write_all_at(0, std::span(reinterpret_cast<const std::byte*>(data), size))) return 0;
    }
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
        int n = 0;
        for (const auto& se : *entries) {
            if (++n > 16) break;
            if (se.unpacked > (64u << 20)) continue;
            (void)zemt::read_stored_blob(*level, se.key);
        }
    }
    return 0;
}
