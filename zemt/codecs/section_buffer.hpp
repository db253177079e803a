#pragma once
// A section's encoded bytes as its encoder finished them: the FlatBuffer
// builder's own buffer handed over without a copy, or a plain byte list. The
// level writer streams a section from here, so the largest sections are never
// held twice.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace zemt::codecs {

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
