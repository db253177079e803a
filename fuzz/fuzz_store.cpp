// Opens arbitrary bytes as a `.vusk` store and, when its header and index
// pass, looks up and reads every blob, decoding each one with the test of
// its bytes against its key (the index's own bounds keep what all of them
// unpack to within reach of the file's size; a blob past the fuzzer's
// memory limit is looked up, not read).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/scratch_file.hpp"
#include "platform/file.hpp"
#include "zemt/vusk/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto scratch = zemt::fuzz::write_scratch("store", ".vusk", data, size);
    if (!scratch) return 0;
    const std::filesystem::path& path = *scratch;
    auto store = zemt::vusk::open_store_file(path);
    if (!store) return 0;
    for (const zemt::vusk::StoreEntry& e : (*store)->entries()) {
        if (!(*store)->find(e.key)) __builtin_trap();  // every listed key is found
        if (e.unpacked > (64u << 20)) continue;
        if (auto stored = (*store)->read_entry_bytes(e)) (void)zemt::vusk::decode_blob(*stored, e.unpacked, e.key);
        (void)(*store)->read_blob(e.key);
    }
    return 0;
}
