#pragma once
// Telling a `.vusk` store file from a level by its first bytes, for the
// window's open and the shell's `zemt info`.

#include <filesystem>

namespace zemt::app {

// Whether the file starts with the store magic ("VUSK" and four zero bytes).
// Reads 8 bytes and never waits: anything not a regular file (a FIFO, a
// device, a folder) and anything unreadable or shorter is not a store.
bool is_store_file(const std::filesystem::path& path);

}  // namespace zemt::app
