#pragma once
// Room for large buffers in memory the kernel may back with huge pages: from
// large_block_threshold bytes up, anonymous memory aligned to 2 MiB that the
// kernel is asked to back with 2 MiB pages, so that filling a fresh buffer of
// hundreds of MiB takes one page fault per 2 MiB rather than one per 4 KiB,
// and walking it misses the TLB less. Where the kernel declines (transparent
// huge pages "never"), the memory stays in ordinary pages. Smaller sizes come
// from operator new.

#include <cstddef>
#include <new>

namespace platform {

inline constexpr std::size_t large_block_threshold = std::size_t{2} << 20;

// `bytes` bytes, aligned to `align` (a power of two up to 2 MiB). Their
// contents are unspecified (fresh mappings read as zeros). Throws
// std::bad_alloc when there is no memory.
void* allocate_large_block(std::size_t bytes, std::size_t align);
// Frees what allocate_large_block gave for the same byte count and alignment.
void free_large_block(void* p, std::size_t bytes, std::size_t align) noexcept;
// Asks the kernel to back the whole 2 MiB pages inside `bytes` bytes at `p`
// (memory from operator new or malloc, not yet written, such as a vector's
// fresh room) with huge pages, so that filling them takes one page fault
// per 2 MiB. Below 4 MiB it does nothing; a refusal leaves ordinary pages.
// The contents are kept.
void advise_large_pages(void* p, std::size_t bytes) noexcept;

}  // namespace platform
