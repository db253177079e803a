#pragma once
// A section's encoded bytes as its encoder finished them: the FlatBuffer
// builder's own buffer handed over without a copy, or a plain byte list. The
// level writer streams a section from here, so the largest sections are never
// held twice.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

#include "platform/large_pages.hpp"

namespace zemt::codecs {

// A builder's storage for the largest sections (sim, geometry: hundreds of
// MiB, reserved whole up front): memory the kernel may back with huge pages,
// so that the builder's first writes into its fresh buffer take one page
// fault per 2 MiB. The bytes built are the same as with the default storage.
class LargeBuilderAllocator final : public flatbuffers::Allocator {
public:
    std::uint8_t* allocate(std::size_t size) override {
        return static_cast<std::uint8_t*>(platform::allocate_large_block(size, alignof(std::max_align_t)));
    }
    void deallocate(std::uint8_t* p, std::size_t size) override {
        platform::free_large_block(p, size, alignof(std::max_align_t));
    }
};

// One for every builder: it holds no state, and is never destroyed, so it
// outlives every buffer it gave.
inline LargeBuilderAllocator& large_builder_allocator() {
    static LargeBuilderAllocator* const a = new LargeBuilderAllocator;
    return *a;
}

class SectionBuffer {
public:
    SectionBuffer() = default;
    explicit SectionBuffer(flatbuffers::DetachedBuffer built) : built_(std::move(built)) {}
    explicit SectionBuffer(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}

    std::span<const std::byte> bytes() const {
        if (built_.data()) return {reinterpret_cast<const std::byte*>(built_.data()), built_.size()};
        return bytes_;
    }
    std::vector<std::byte> to_vector() const {
        const std::span<const std::byte> b = bytes();
        return std::vector<std::byte>(b.begin(), b.end());
    }

private:
    flatbuffers::DetachedBuffer built_;
    std::vector<std::byte> bytes_;
};

// Finishes the buffer at `root` and takes the builder's storage: the same
// bytes as schema::finish gives, without copying them.
template <typename T>
SectionBuffer finish_handed_over(flatbuffers::FlatBufferBuilder& builder, flatbuffers::Offset<T> root) {
    builder.Finish(root);
    return SectionBuffer(builder.Release());
}

}  // namespace zemt::codecs
