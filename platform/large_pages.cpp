#include "platform/large_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
std::size_t mapped_size(std::size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }
}  // namespace

void* allocate_large_block(std::size_t bytes, std::size_t align) {
    if (bytes < large_block_threshold) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t{align});
        return ::operator new(bytes);
    }
    if (bytes > std::size_t(-1) / 2 - huge_page) throw std::bad_alloc();
    const std::size_t size = mapped_size(bytes);
    // Map one huge page more than needed and trim both ends to the 2 MiB line.
    void* raw = ::mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::size_t tail = start + size + huge_page - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)::madvise(p, size, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
    return p;
}

void free_large_block(void* p, std::size_t bytes, std::size_t align) noexcept {
    if (p == nullptr) return;
    if (bytes < large_block_threshold) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(p, std::align_val_t{align});
        else
            ::operator delete(p);
        return;
    }
    ::munmap(p, mapped_size(bytes));
}

void advise_large_pages(void* p, std::size_t bytes) noexcept {
    if (p == nullptr || bytes < 2 * huge_page) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
    const std::uintptr_t end = (start + bytes) & ~(std::uintptr_t{huge_page} - 1);
    if (end <= first) return;
#ifdef MADV_HUGEPAGE
    (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

}  // namespace platform
