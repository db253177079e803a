#pragma once
// The largest single allocation made through operator new while a
// `LargestAllocation` lives, for tests that hostile input never makes a
// reader allocate what its sizes claim. It replaces the program's operator
// new and delete, so exactly one test file of a test binary includes it.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace largest_allocation_detail {
inline std::atomic<bool> armed{false};
inline std::atomic<std::size_t> largest{0};
}  // namespace largest_allocation_detail

void* operator new(std::size_t n) {
    namespace d = largest_allocation_detail;
    if (d::armed.load(std::memory_order_relaxed)) {
        std::size_t seen = d::largest.load();
        while (n > seen && !d::largest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The forms that do not throw go the same way, so every delete below frees
// what malloc gave (the standard library's temporary buffers use them).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Kept out of line: where the compiler sees free() reach memory it knows
// came from operator new, it warns of a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Counts from its construction; `bytes()` is the largest allocation since.
class LargestAllocation {
public:
    LargestAllocation() {
        largest_allocation_detail::largest = 0;
        largest_allocation_detail::armed = true;
    }
    ~LargestAllocation() { largest_allocation_detail::armed = false; }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    std::size_t bytes() const { return largest_allocation_detail::largest.load(); }
};
