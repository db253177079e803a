#include "zemt-bake/iw/stream.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/log.hpp"
#include "platform/saturating.hpp"
#include "platform/utf8.hpp"

namespace zemt::bake::iw {

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

bool tracing() { return platform::log::enabled(platform::log::Level::Trace); }

template <typename... Args>
void trace(fmt::format_string<Args...> f, Args&&... args) {
    platform::log::write(platform::log::Level::Trace, STREAM_TRACE_TARGET,
                         fmt::format(f, std::forward<Args>(args)...));
}

// Rounds up to a multiple of the alignment, staying at the largest value
// rather than wrapping when the rounding would pass it.
std::uint64_t align_up(std::uint64_t position, std::uint64_t alignment) {
    if (alignment <= 1) return position;
    const std::uint64_t r = position % alignment;
    return r == 0 ? position : platform::sat_add(position, alignment - r);
}

// The last allocation whose block offset is at most the offset.
const StreamAlloc* allocation_at_or_before(const StreamBlock& block, std::uint64_t offset) {
    auto it = std::upper_bound(block.allocations.begin(), block.allocations.end(), offset,
                               [](std::uint64_t o, const StreamAlloc& a) { return o < a.block_offset; });
    if (it == block.allocations.begin()) return nullptr;
    return &*std::prev(it);
}

}  // namespace

std::string_view valid_utf8_prefix(Bytes bytes) {
    const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const platform::Utf8Step step = platform::utf8_step(s, i);
        if (!step.valid) break;
        i += step.length;
    }
    return s.substr(0, i);
}

ZoneStream::ZoneStream(Bytes zone_bytes, std::uint64_t start_cursor, const ZoneLayout& zone_layout)
    : zone(zone_bytes), layout(&zone_layout), cursor(start_cursor) {
    blocks.resize(layout->kinds.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        blocks[b].runtime = layout->kinds[b] == BlockKind::Runtime;
        blocks[b].temp = layout->kinds[b] == BlockKind::Temp;
    }
}

std::uint8_t ZoneStream::current_block() const {
    return block_stack.empty() ? layout->start_block : block_stack.back();
}

void ZoneStream::push_block(std::uint8_t b) {
    const StreamBlock& block = blocks.at(b);
    if (block.temp) temp_marks.push_back({block.position, block.allocations.size(), temp_alias_keys.size()});
    block_stack.push_back(b);
}

void ZoneStream::pop_block() {
    if (block_stack.empty()) return;
    const std::uint8_t b = block_stack.back();
    block_stack.pop_back();
    StreamBlock& block = blocks[b];
    if (!block.temp || temp_marks.empty()) return;
    const TempBlockMark mark = temp_marks.back();
    temp_marks.pop_back();
    block.position = mark.position;
    if (block.allocations.size() > mark.allocation_count) block.allocations.resize(mark.allocation_count);
    for (std::size_t i = mark.temp_alias_key_count; i < temp_alias_keys.size(); ++i) aliases.erase(temp_alias_keys[i]);
    if (temp_alias_keys.size() > mark.temp_alias_key_count) temp_alias_keys.resize(mark.temp_alias_key_count);
}

void ZoneStream::align_block(std::uint64_t alignment) {
    StreamBlock& block = blocks[current_block()];
    block.position = align_up(block.position, alignment);
}

platform::Result<Bytes> ZoneStream::read_stream_bytes(std::uint64_t n) {
    const std::uint8_t b = current_block();
    StreamBlock& block = blocks[b];
    if (block.runtime) {
        block.allocations.push_back({false, 0, block.position, n});
        block.position = platform::sat_add(block.position, n);
        return Bytes{};
    }
    const std::uint64_t end = platform::sat_add(cursor, n);
    // A saturated sum is past any zone, so an overflow is refused here too.
    if (end > zone.size())
        return platform::fail(
            stream_error(fmt::format("read of {} bytes runs past the end of the zone ({} bytes)", n, zone.size())));
    if (tracing())
        trace("alloc block {} +0x{:x} {} bytes at stream 0x{:x} ({})", b, block.position, n, cursor, path_text());
    block.allocations.push_back({true, cursor, block.position, n});
    spans.push_back({cursor, n, block.position, b});
    block.position = platform::sat_add(block.position, n);
    const Bytes out = zone.subspan(cursor, n);
    cursor = end;
    return out;
}

std::uint64_t ZoneStream::reserve_alias_slot() {
    const std::uint8_t b = layout->insert_block;
    StreamBlock& block = blocks[b];
    const std::uint64_t s = layout->alias_slot_size;
    const std::uint64_t offset = align_up(block.position, s);
    block.allocations.push_back({false, 0, offset, s});
    block.position = platform::sat_add(offset, s);
    return (std::uint64_t{b} << layout->block_shift) | (offset & mask());
}

void ZoneStream::register_alias(std::uint64_t key, AliasTarget target) {
    const std::uint64_t b = (key >> layout->block_shift) & 0xFF;
    if (b < blocks.size() && blocks[b].temp) temp_alias_keys.push_back(key);
    aliases.insert_or_assign(key, std::move(target));
}

platform::Result<AliasTarget> ZoneStream::resolve_alias(std::uint64_t v) {
    const std::uint64_t key = v - 1;
    if (auto it = aliases.find(key); it != aliases.end()) return it->second;
    std::uint64_t b = (key >> layout->block_shift) & 0xFF;
    std::uint64_t offset = key & mask();
    if (b >= blocks.size()) {
        b = 255;
        offset = 0;
    }
    std::string where = "outside every allocation";
    std::string nearest;
    if (b < blocks.size()) {
        if (const StreamAlloc* a = allocation_at_or_before(blocks[b], offset);
            a && offset < platform::sat_add(a->block_offset, a->size)) {
            const std::string inner =
                a->has_data ? fmt::format("stream 0x{:x}, slot at stream 0x{:x}", a->stream_position,
                                          a->stream_position + (offset - a->block_offset))
                            : std::string("a reserved slot");
            where = fmt::format("inside the allocation at +0x{:x} of {} bytes ({})", a->block_offset, a->size, inner);
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> near;  // (distance, key offset)
        for (const auto& [k, target] : aliases) {
            if (((k >> layout->block_shift) & 0xFF) != b) continue;
            const std::uint64_t ko = k & mask();
            near.emplace_back(ko > offset ? ko - offset : offset - ko, ko);
        }
        const std::size_t keep = std::min<std::size_t>(3, near.size());
        std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
        for (std::size_t i = 0; i < keep; ++i) {
            if (i) nearest += ", ";
            nearest += fmt::format("+0x{:x} ({} bytes away)", near[i].second, near[i].first);
        }
    }
    return platform::fail(stream_error(fmt::format(
        "alias 0x{:x} (block {} +0x{:x}) names a pointer slot that was never registered, {}; nearest registered slots {}",
        v, b, offset, where, nearest)));
}

platform::Result<std::uint64_t> ZoneStream::resolve_offset_pointer(std::uint64_t v) {
    const std::uint64_t key = v - 1;
    const std::uint64_t b = (key >> layout->block_shift) & 0xFF;
    if (b >= blocks.size()) return platform::fail(stream_error(fmt::format("offset pointer 0x{:x} names block {}", v, b)));
    const std::uint64_t offset = key & mask();
    // The allocations of a block lie in increasing order without overlap:
    // the last landing, when it holds the offset and the next allocation
    // starts past it, is the one the bisection would find.
    const std::vector<StreamAlloc>& allocations = blocks[b].allocations;
    const StreamAlloc* a = nullptr;
    if (last_landing_block_ == b && last_landing_ < allocations.size()) {
        const StreamAlloc& c = allocations[last_landing_];
        if (c.block_offset <= offset && offset - c.block_offset < c.size &&
            (last_landing_ + 1 == allocations.size() || allocations[last_landing_ + 1].block_offset > offset))
            a = &c;
    }
    if (!a) {
        a = allocation_at_or_before(blocks[b], offset);
        if (a) {
            last_landing_block_ = b;
            last_landing_ = static_cast<std::size_t>(a - allocations.data());
        }
    }
    if (!a)
        return platform::fail(stream_error(
            fmt::format("offset pointer 0x{:x} (block {} +0x{:x}) precedes every allocation", v, b, offset)));
    if (offset >= platform::sat_add(a->block_offset, a->size))
        return platform::fail(
            stream_error(fmt::format("offset pointer 0x{:x} (block {} +0x{:x}) lands between allocations "
                                     "(last one 0x{:x}+0x{:x})",
                                     v, b, offset, a->block_offset, a->size)));
    if (tracing() && offset != a->block_offset)
        trace("offset 0x{:x} lands {} bytes into the allocation at +0x{:x} of {} bytes ({})", v,
              offset - a->block_offset, a->block_offset, a->size, path_text());
    if (!a->has_data)
        return platform::fail(stream_error(
            fmt::format("offset pointer 0x{:x} (block {} +0x{:x}) points at a reserved slot, not data", v, b, offset)));
    return a->stream_position + (offset - a->block_offset);
}

platform::Result<Bytes> ZoneStream::zone_slice(std::uint64_t position, std::uint64_t length) {
    const std::uint64_t end = platform::sat_add(position, length);
    if (end > zone.size())
        return platform::fail(stream_error(fmt::format("{} bytes at 0x{:x} run past the zone", length, position)));
    return zone.subspan(position, length);
}

std::optional<std::uint64_t> ZoneStream::slot_key_at(std::uint64_t p) const {
    auto it = std::upper_bound(spans.begin(), spans.end(), p,
                               [](std::uint64_t x, const StreamSpan& s) { return x < s.stream_position; });
    if (it == spans.begin()) return std::nullopt;
    const StreamSpan& s = *std::prev(it);
    if (p >= s.stream_position + s.size) return std::nullopt;
    return (std::uint64_t{s.block} << layout->block_shift) | ((p - s.stream_position + s.block_offset) & mask());
}

void ZoneStream::enter(std::string name) {
    if (tracing()) {
        std::vector<std::uint64_t> positions;
        for (const StreamBlock& b : blocks) positions.push_back(b.position);
        trace("enter {} at 0x{:x} blocks [{}]", name, cursor, fmt::join(positions, ", "));
    }
    path.push_back(std::move(name));
}

void ZoneStream::leave() {
    if (path.empty()) return;
    if (tracing()) trace("leave {} at 0x{:x}", path.back(), cursor);
    path.pop_back();
}

std::string ZoneStream::path_text() const { return fmt::format("{}", fmt::join(path, " > ")); }

std::string ZoneStream::stream_location() const {
    return fmt::format("at 0x{:x} in block {} ({})", cursor, current_block(), path_text());
}

platform::Error ZoneStream::stream_error(std::string_view message) const {
    return platform::Error(fmt::format("{} {}", message, stream_location()));
}

// --- typed reads ---

platform::Result<Bytes> ZoneStream::read_struct(const RecordType& type) {
    align_block(type.alignment);
    ZEMT_TRY(Bytes bytes, read_stream_bytes(type.size));
    if (bytes.size() < type.size)
        return platform::fail(stream_error(fmt::format("struct {} read from a runtime block", type.name)));
    return bytes;
}

platform::Result<std::uint32_t> ZoneStream::read_stream_u32() {
    ZEMT_TRY(Bytes bytes, read_struct(RecordType{4, 4, "u32"}));
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data(), 4);
    return v;
}

platform::Result<StreamRef> ZoneStream::read_array_pointer(std::uint32_t v, bool shared, std::uint64_t alignment,
                                                           std::uint64_t element_size, std::uint64_t count,
                                                           std::optional<std::uint8_t> block) {
    return array_pointer(v, 0xFFFF'FFFFu, shared, alignment, element_size, count, block);
}

platform::Result<StreamRef> ZoneStream::read_array_pointer(std::uint64_t v, bool shared, std::uint64_t alignment,
                                                           std::uint64_t element_size, std::uint64_t count,
                                                           std::optional<std::uint8_t> block) {
    return array_pointer(v, U64_MAX, shared, alignment, element_size, count, block);
}

platform::Result<StreamRef> ZoneStream::array_pointer(std::uint64_t v, std::uint64_t all_ones, bool shared,
                                                      std::uint64_t alignment, std::uint64_t size,
                                                      std::uint64_t count, std::optional<std::uint8_t> block) {
    if (v == 0) return StreamRef{};
    const std::uint64_t total = platform::sat_mul(count, size);
    if (v == all_ones || v == all_ones - 1) {
        const bool insert = v != all_ones;
        ++(insert ? insert_pointers : inline_pointers);
        if (block) push_block(*block);
        std::uint64_t key = 0;
        if (insert) key = reserve_alias_slot();
        if (!blocks[current_block()].runtime) {
            const std::uint64_t left = cursor < zone.size() ? zone.size() - cursor : 0;
            if (total > left)
                return platform::fail(stream_error(
                    fmt::format("{} elements of {} bytes cannot fit the {} bytes left", count, size, left)));
        }
        if (alignment > 1) align_block(alignment);
        ZEMT_TRY(Bytes bytes, read_stream_bytes(total));
        if (block) pop_block();
        if (insert) {
            AliasData data{std::nullopt, total};
            if (!bytes.empty()) data.stream_position = static_cast<std::uint64_t>(bytes.data() - zone.data());
            register_alias(key, data);
        }
        return StreamRef{false, bytes, !bytes.empty() || total == 0};
    }
    ++offset_pointers;
    if (!shared)
        return platform::fail(stream_error(fmt::format("offset pointer 0x{:x} on a field the game never shares", v)));
    ZEMT_TRY(std::uint64_t p, resolve_offset_pointer(v));
    const std::uint64_t end = platform::sat_add(p, total);
    if (end > zone.size())
        return platform::fail(stream_error(fmt::format("{} bytes at 0x{:x} run past the zone", total, p)));
    return StreamRef{false, zone.subspan(p, total), false};
}

platform::Result<std::optional<std::string_view>> ZoneStream::read_string_pointer(std::uint32_t v) {
    return string_pointer(v, 0xFFFF'FFFFu);
}

platform::Result<std::optional<std::string_view>> ZoneStream::read_string_pointer(std::uint64_t v) {
    return string_pointer(v, U64_MAX);
}

platform::Result<std::optional<std::string_view>> ZoneStream::string_pointer(std::uint64_t v, std::uint64_t all_ones) {
    if (v == 0) return std::optional<std::string_view>{};
    if (v == all_ones) {
        ++inline_pointers;
        ZEMT_TRY(std::string_view text, read_inline_string());
        return std::optional<std::string_view>{text};
    }
    if (v == all_ones - 1) {
        ++insert_pointers;
        return platform::fail(stream_error("insert pointer on a string"));
    }
    ++offset_pointers;
    ZEMT_TRY(std::uint64_t p, resolve_offset_pointer(v));
    ZEMT_TRY(std::string_view text, read_string_at(p));
    if (tracing()) trace("string offset 0x{:x} resolved to {}", v, platform::debug_quoted(text));
    return std::optional<std::string_view>{text};
}

platform::Result<std::string_view> ZoneStream::read_inline_string() {
    if (blocks[current_block()].runtime) return platform::fail(stream_error("string read from a runtime block"));
    const std::uint64_t start = std::min<std::uint64_t>(cursor, zone.size());
    const auto rest = zone.subspan(start);
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (nul == rest.end()) return platform::fail(stream_error("unterminated string"));
    const std::uint64_t i = static_cast<std::uint64_t>(nul - rest.begin());
    ZEMT_TRY(Bytes bytes, read_stream_bytes(i + 1));
    return valid_utf8_prefix(bytes.first(i));
}

platform::Result<std::string_view> ZoneStream::read_string_at(std::uint64_t p) {
    if (p > zone.size()) return platform::fail(stream_error(fmt::format("string offset 0x{:x} is outside the zone", p)));
    const auto rest = zone.subspan(p);
    const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (nul == rest.end()) return platform::fail(stream_error("unterminated string at offset"));
    return valid_utf8_prefix(rest.first(static_cast<std::size_t>(nul - rest.begin())));
}

void ZoneStream::reserve_runtime_array(std::uint64_t v, std::uint64_t alignment, std::uint64_t size,
                                       std::uint64_t count) {
    if (v == 0) return;
    push_block(layout->runtime_block);
    if (alignment > 1) align_block(alignment);
    (void)read_stream_bytes(platform::sat_mul(count, size));
    pop_block();
}

// --- raw arrays ---

RawRecords raw_array_to_vec(Bytes bytes, std::uint64_t record_size) {
    if (record_size == 0) return {};
    return RawRecords(bytes, record_size, record_size, 0, bytes.size() / record_size);
}

RawRecords raw_array_or_default(const StreamRef& ref, std::uint64_t record_size, RawRecords fallback) {
    if (ref.null) return fallback;
    return raw_array_to_vec(ref.bytes, record_size);
}

RawRecords project_raw_array_or_default(const StreamRef& ref, RawRecords fallback) {
    if (ref.null) return fallback;
    return RawRecords(ref.bytes, 28, 56, 24, ref.bytes.size() / 56);
}

}  // namespace zemt::bake::iw
