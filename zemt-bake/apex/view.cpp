#include "zemt-bake/apex/view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace zemt::bake::apex {

platform::Error LabelledView::out_of_bounds(std::uint64_t wanted, std::uint64_t offset) const {
    return platform::Error(fmt::format("{} ends at {} and a read wants {} B at {}", label_, size(), wanted, offset));
}

platform::Error view_out_of_bounds(const LabelledView& view, std::uint64_t wanted, std::uint64_t offset) {
    return view.out_of_bounds(wanted, offset);
}

std::string LabelledView::cstring(std::uint64_t at) const {
    if (at >= size()) return {};
    const std::span<const std::byte> rest = bytes_.subspan(std::size_t(at));
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != std::byte{0}) ++n;
    return platform::utf8_lossy(rest.first(n));
}

namespace {

template <typename T>
platform::Result<std::vector<T>> read_array(const LabelledView& view, std::uint64_t base, std::uint64_t count) {
    // Every value is read (and fails) in order; the list is sized only by
    // what the view can hold.
    std::vector<T> out;
    out.reserve(std::size_t(std::min<std::uint64_t>(count, view.size() / sizeof(T) + 1)));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = base + i * sizeof(T);
        if (i > (UINT64_MAX - base) / sizeof(T)) return std::unexpected(view.out_of_bounds(sizeof(T), UINT64_MAX));
        if constexpr (sizeof(T) == 8) {
            ZEMT_TRY(std::uint64_t v, view.u64(at));
            out.push_back(v);
        } else {
            ZEMT_TRY(std::uint32_t v, view.u32(at));
            out.push_back(v);
        }
    }
    return out;
}

}  // namespace

platform::Result<std::vector<std::uint64_t>> read_u64_array(const LabelledView& view, std::uint64_t base,
                                                            std::uint64_t count) {
    return read_array<std::uint64_t>(view, base, count);
}

platform::Result<std::vector<std::uint32_t>> read_u32_array(const LabelledView& view, std::uint64_t base,
                                                            std::uint64_t count) {
    return read_array<std::uint32_t>(view, base, count);
}

}  // namespace zemt::bake::apex
