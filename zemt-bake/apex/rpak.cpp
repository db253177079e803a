#include "zemt-bake/apex/rpak.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/apex/le.hpp"

namespace zemt::bake::apex {

namespace {

// A cursor over the owned table buffer, which starts at body offset 0: a
// position is a body offset.
class TableCursor {
public:
    explicit TableCursor(std::span<const std::byte> bytes) : bytes_(bytes) {}
    std::uint64_t position() const { return pos_; }
    platform::Status need(std::uint64_t n) const {
        if (pos_ > bytes_.size() || n > bytes_.size() - pos_) return platform::failf("rpak ends early at {}", pos_);
        return {};
    }
    platform::Result<std::span<const std::byte>> take(std::uint64_t n) {
        ZEMT_TRY_VOID(need(n));
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    platform::Result<std::uint16_t> u16() {
        ZEMT_TRY(auto s, take(2));
        return le16(s, 0);
    }
    platform::Result<std::uint32_t> u32() {
        ZEMT_TRY(auto s, take(4));
        return le32(s, 0);
    }
    platform::Result<std::uint64_t> u64() {
        ZEMT_TRY(auto s, take(8));
        return le64(s, 0);
    }
    platform::Status skip(std::uint64_t n) {
        ZEMT_TRY_VOID(need(n));
        pos_ += n;
        return {};
    }

private:
    std::span<const std::byte> bytes_;
    std::uint64_t pos_ = 0;
};

platform::Result<PagePointer> read_pointer(TableCursor& c) {
    PagePointer p;
    ZEMT_TRY(p.page, c.u32());
    ZEMT_TRY(p.offset, c.u32());
    return p;
}

// The first chunk holding body offset o, or the chunk count when none does.
// Chunks that tile the body in order (as the seek walk makes them) are
// searched by halves; the answer is the one a scan in order gives.
std::size_t chunk_holding(const Rpak& pak, std::uint64_t o) {
    const std::size_t n = pak.chunks.size();
    if (pak.chunks_ordered) {
        auto it = std::upper_bound(pak.chunks.begin(), pak.chunks.end(), o,
                                   [](std::uint64_t v, const RpakChunk& c) { return v < c.span.output_start; });
        if (it != pak.chunks.begin()) {
            const trovex::SeekChunk& s = std::prev(it)->span;
            // Every earlier chunk ends at or before this one's start.
            if (o < s.output_end) return std::size_t(std::prev(it) - pak.chunks.begin());
        }
        return n;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const trovex::SeekChunk& s = pak.chunks[i].span;
        if (s.output_start <= o && o < s.output_end) return i;
    }
    return n;
}

// The shift of chunks that each span one power-of-two size from 0 (the last
// one possibly shorter), or Rpak::kNoChunkShift.
std::uint8_t uniform_chunk_shift(const std::vector<RpakChunk>& chunks) {
    if (chunks.empty()) return Rpak::kNoChunkShift;
    const std::uint64_t size = chunks[0].span.output_end - chunks[0].span.output_start;
    if (chunks[0].span.output_start != 0 || size == 0 || (size & (size - 1)) != 0) return Rpak::kNoChunkShift;
    const auto shift = static_cast<std::uint8_t>(std::countr_zero(size));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const trovex::SeekChunk& c = chunks[i].span;
        const bool last = i + 1 == chunks.size();
        if (c.output_start != i * size || c.output_end <= c.output_start ||
            (last ? c.output_end - c.output_start > size : c.output_end - c.output_start != size))
            return Rpak::kNoChunkShift;
    }
    return shift;
}

bool body_is_stored(const Rpak& pak) {
    if (pak.chunks.empty() || pak.compressed_length != pak.chunks.back().span.output_end) return false;
    for (const RpakChunk& c : pak.chunks) {
        const trovex::SeekChunk& s = c.span;
        if (s.input_end < s.input_start || s.output_end < s.output_start) return false;
        if (s.input_end - s.input_start != s.output_end - s.output_start) return false;
    }
    return true;
}

platform::Status check_pointer(const Rpak& pak, PagePointer at) {
    if (at.is_null()) return platform::fail("a null page pointer was followed");
    if (at.page >= pak.pages.size()) return platform::failf("page pointer names page {} of {}", at.page, pak.pages.size());
    const RpakPage& page = pak.pages[at.page];
    if (at.offset > page.size)
        return platform::failf("page pointer reaches {} into a {} B page", at.offset, page.size);
    return {};
}

}  // namespace

const Bytes* ChunkCell::set(std::unique_ptr<Bytes> fresh) {
    Bytes* expected = nullptr;
    Bytes* mine = fresh.get();
    if (bytes_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
        fresh.release();
        if (!mine->empty()) data_.store(mine->data(), std::memory_order_release);
        return mine;
    }
    return expected;
}

std::vector<std::string> parse_name_list(std::span<const std::byte> block) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= block.size(); ++i) {
        if (i < block.size() && block[i] != std::byte{0}) continue;
        if (i > start) {
            std::string text = platform::utf8_lossy(block.subspan(start, i - start));
            std::size_t cut = text.find_last_of("/\\");
            names.push_back(cut == std::string::npos ? std::move(text) : text.substr(cut + 1));
        }
        start = i + 1;
    }
    return names;
}

platform::Result<Rpak> open_rpak(const std::filesystem::path& path, std::uint64_t memory_limit) {
    Rpak pak;
    ZEMT_TRY(pak.map, platform::MappedFile::open(path));
    const std::span<const std::byte> file = pak.map.bytes();
    if (file.size() < kRpakHeaderSize) return platform::failf("not an rpak: {} bytes", file.size());
    if (le32(file, 0) != kRpakMagic) return platform::fail("not an rpak: bad magic");
    RpakHeader& h = pak.header;
    h.version = le16(file, 4);
    h.flags = le16(file, 6);
    h.word_08 = le64(file, 8);
    h.compressed_size = le64(file, 24);
    h.decompressed_size = le64(file, 48);
    h.starpak_names_size = le16(file, 72);
    h.optional_starpak_names_size = le16(file, 74);
    h.segment_count = le16(file, 76);
    h.page_count = le16(file, 78);
    h.patch_count = le16(file, 80);
    h.count_54 = le32(file, 84);
    h.asset_count = le32(file, 88);
    h.count_5c = le32(file, 92);
    h.count_60 = le32(file, 96);
    h.count_64 = le32(file, 100);
    h.count_68 = le32(file, 104);
    h.count_74 = le32(file, 116);
    h.count_78 = le32(file, 120);
    if (h.version != 8) return platform::failf("rpak v{}, this build reads v8", h.version);
    if (h.patch_count != 0)
        return platform::failf("rpak is a patch over {} other paks, which this build does not apply", h.patch_count);
    if (h.flags & 0x100) return platform::fail("rpak is RTech-compressed, which this build does not read");
    if (h.flags & 0x8000) return platform::fail("rpak is zstd-compressed, which this build does not read");
    if (h.decompressed_size < kRpakHeaderSize) return platform::failf("rpak claims {} decompressed bytes", h.decompressed_size);
    const std::uint64_t body = h.decompressed_size - kRpakHeaderSize;
    // Every chunk buffer is sized from the header: a body the bake cannot hold
    // is refused before the walk or any decode.
    if (body > memory_limit)
        return platform::failf("rpak claims {} decompressed bytes, more than the {} B this bake may use", body,
                               memory_limit);

    if (h.flags & 0x200) {
        if (h.compressed_size > file.size() - kRpakHeaderSize)
            return platform::failf("rpak claims {} compressed bytes it does not have", h.compressed_size);
        auto stream = file.subspan(kRpakHeaderSize, h.compressed_size);
        auto walked = trovex::seek_walk(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()), body);
        if (!walked) return platform::failf("rpak body: {}", walked.error().display());
        for (const trovex::SeekChunk& s : *walked) pak.chunks.push_back({s});
        pak.compressed_length = h.compressed_size;
    } else {
        pak.chunks.push_back({trovex::SeekChunk{0, body, 0, body}});
        pak.compressed_length = body;
    }
    pak.cells = std::make_unique<ChunkCell[]>(pak.chunks.size());
    pak.chunks_ordered = true;
    for (std::size_t i = 0; i < pak.chunks.size(); ++i) {
        const trovex::SeekChunk& c = pak.chunks[i].span;
        if (c.output_end < c.output_start || (i > 0 && c.output_start < pak.chunks[i - 1].span.output_end))
            pak.chunks_ordered = false;
    }
    pak.chunk_shift = uniform_chunk_shift(pak.chunks);

    // The table region. None of these sums can wrap: the largest is below 2^40.
    const std::uint64_t names = std::uint64_t(h.starpak_names_size) + h.optional_starpak_names_size;
    const std::uint64_t through_tail = names + 16 * std::uint64_t(h.segment_count) + 12 * std::uint64_t(h.page_count) +
                                       8 * std::uint64_t(h.count_54) + 80 * std::uint64_t(h.asset_count) +
                                       8 * std::uint64_t(h.count_5c);
    const std::uint64_t table = through_tail + 4 * std::uint64_t(h.count_60) + 4 * std::uint64_t(h.count_64) +
                                h.count_68 + h.count_74 + h.count_78;
    ZEMT_TRY(RpakBytes table_read, read_rpak_bytes(pak, 0, table));
    const Bytes buffer = std::move(table_read).to_owned();
    const std::span<const std::byte> tables(buffer);

    TableCursor c(tables);
    ZEMT_TRY(auto first_names, c.take(h.starpak_names_size));
    ZEMT_TRY(auto second_names, c.take(h.optional_starpak_names_size));
    pak.starpak_names = parse_name_list(first_names);
    pak.optional_starpak_names = parse_name_list(second_names);

    pak.segments.reserve(h.segment_count);
    for (std::uint32_t i = 0; i < h.segment_count; ++i) {
        RpakSegment s;
        ZEMT_TRY(s.word0, c.u32());
        ZEMT_TRY(s.word1, c.u32());
        ZEMT_TRY(s.size, c.u64());
        pak.segments.push_back(s);
    }
    // Pages follow the tables: count_64's blocks count only when count_64 is
    // not 0, although the table read always covers count_68.
    std::uint64_t page_at = through_tail + 4 * std::uint64_t(h.count_60) + h.count_74 + h.count_78;
    if (h.count_64 != 0) page_at += 4 * std::uint64_t(h.count_64) + h.count_68;
    pak.pages.reserve(h.page_count);
    for (std::uint32_t i = 0; i < h.page_count; ++i) {
        RpakPage p;
        ZEMT_TRY(p.segment, c.u32());
        ZEMT_TRY_VOID(c.skip(4));
        ZEMT_TRY(p.size, c.u32());
        p.body_offset = page_at;
        page_at += p.size;
        pak.pages.push_back(p);
    }
    ZEMT_TRY_VOID(c.skip(8 * std::uint64_t(h.count_54)));
    // The table read succeeded, so asset_count entries are in the buffer.
    pak.assets.reserve(h.asset_count);
    for (std::uint32_t i = 0; i < h.asset_count; ++i) {
        RpakAsset a;
        ZEMT_TRY(a.guid, c.u64());
        ZEMT_TRY_VOID(c.skip(8));
        ZEMT_TRY(a.header, read_pointer(c));
        ZEMT_TRY(a.data, read_pointer(c));
        ZEMT_TRY(std::uint64_t s1, c.u64());
        ZEMT_TRY(std::uint64_t s2, c.u64());
        a.starpak_offset = std::int64_t(s1);
        a.optional_starpak_offset = std::int64_t(s2);
        ZEMT_TRY_VOID(c.skip(8));
        ZEMT_TRY(a.word_38, c.u32());
        ZEMT_TRY_VOID(c.skip(4));
        ZEMT_TRY(a.word_40, c.u16());
        ZEMT_TRY_VOID(c.skip(2));
        ZEMT_TRY(a.word_44, c.u32());
        ZEMT_TRY(std::uint32_t version_word, c.u32());
        a.version = std::uint8_t(version_word & 0xFF);
        ZEMT_TRY(a.type, c.u32());
        pak.assets.push_back(a);
    }
    const auto by_guid = [](const RpakAsset& a, const RpakAsset& b) { return a.guid < b.guid; };
    pak.assets_sorted = std::is_sorted(pak.assets.begin(), pak.assets.end(), by_guid);
    if (!pak.assets_sorted) {
        pak.assets_by_guid.resize(pak.assets.size());
        for (std::uint32_t i = 0; i < pak.assets_by_guid.size(); ++i) pak.assets_by_guid[i] = i;
        std::stable_sort(pak.assets_by_guid.begin(), pak.assets_by_guid.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return pak.assets[a].guid < pak.assets[b].guid; });
    }
    pak.tail_words.reserve(h.count_5c);
    for (std::uint32_t i = 0; i < h.count_5c; ++i) {
        ZEMT_TRY(std::uint64_t w, c.u64());
        pak.tail_words.push_back(w);
    }
    if (page_at > body) return platform::failf("rpak pages run {} B past its {} B body", page_at - body, body);

    pak.path = path;
    const std::string file_name = path.filename().string();
    if (platform::is_valid_utf8(file_name)) pak.name = file_name;
    return pak;
}

platform::Result<std::span<const std::byte>> read_rpak_chunk(const Rpak& pak, std::uint64_t index) {
    if (index >= pak.chunks.size()) return platform::failf("rpak has no chunk {}", index);
    ChunkCell& cell = pak.cells[index];
    if (const Bytes* done = cell.get()) return std::span<const std::byte>(*done);
    const trovex::SeekChunk& s = pak.chunks[index].span;
    const std::uint64_t file_size = pak.map.size();
    const std::uint64_t avail = file_size >= pak.body_start ? file_size - pak.body_start : 0;
    if (s.input_end < s.input_start || s.input_end > avail)
        return platform::failf("rpak chunk {} runs past the file", index);
    auto input = pak.map.bytes().subspan(pak.body_start + s.input_start, s.input_end - s.input_start);
    auto fresh = std::make_unique<Bytes>(s.output_end - s.output_start);
    if (body_is_stored(pak)) {
        if (!input.empty()) std::memcpy(fresh->data(), input.data(), input.size());
    } else {
        auto r = oodle_decompress(input, *fresh);
        if (!r)
            return platform::fail(
                std::move(r).error().context(fmt::format("rpak chunk {} at raw byte {}", index, s.output_start)));
    }
    return std::span<const std::byte>(*cell.set(std::move(fresh)));
}

platform::Result<RpakBytes> read_rpak_bytes(const Rpak& pak, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return RpakBytes::borrowed({});
    std::size_t first = chunk_holding(pak, offset);
    if (first == pak.chunks.size()) return platform::failf("rpak offset {} is past the body", offset);
    const trovex::SeekChunk& s = pak.chunks[first].span;
    std::uint64_t end = 0;
    const bool wraps = __builtin_add_overflow(offset, length, &end);
    if (!wraps && end <= s.output_end) {
        ZEMT_TRY(auto bytes, read_rpak_chunk(pak, first));
        const std::uint64_t from = offset - s.output_start;
        if (from > bytes.size() || length > bytes.size() - from)
            return platform::failf("rpak read of {} B at {} runs past its chunk", length, offset);
        return RpakBytes::borrowed(bytes.subspan(from, length));
    }
    if (wraps) return platform::failf("rpak read of {} B at {} runs past its chunk", length, offset);
    // The length comes from the file: walk the chunk list first, so a read
    // the body cannot hold fails where the gather would, before any buffer.
    for (std::uint64_t o = offset; o < end;) {
        std::size_t i = chunk_holding(pak, o);
        if (i == pak.chunks.size()) return platform::failf("rpak offset {} is past the body", o);
        o = pak.chunks[i].span.output_end;
    }
    Bytes out;
    out.reserve(length);
    for (std::uint64_t o = offset; o < end;) {
        std::size_t i = chunk_holding(pak, o);
        if (i == pak.chunks.size()) return platform::failf("rpak offset {} is past the body", o);
        const trovex::SeekChunk& c = pak.chunks[i].span;
        ZEMT_TRY(auto bytes, read_rpak_chunk(pak, i));
        const std::uint64_t stop = std::min(c.output_end, end);
        if (stop - c.output_start > bytes.size())
            return platform::failf("rpak read of {} B at {} runs past chunk {}", length, offset, i);
        auto piece = bytes.subspan(o - c.output_start, stop - o);
        out.insert(out.end(), piece.begin(), piece.end());
        o = c.output_end;
    }
    return RpakBytes::owned(std::move(out));
}

platform::Result<RpakBytes> detail::rpak_read_at_full(const Rpak& pak, PagePointer at, std::uint64_t length) {
    ZEMT_TRY_VOID(check_pointer(pak, at));
    return read_rpak_bytes(pak, pak.pages[at.page].body_offset + at.offset, length);
}

platform::Result<std::string> rpak_read_cstr(const Rpak& pak, PagePointer at) {
    ZEMT_TRY_VOID(check_pointer(pak, at));
    const RpakPage& page = pak.pages[at.page];
    const std::uint64_t n = std::min<std::uint64_t>(page.size - at.offset, 1024);
    ZEMT_TRY(RpakBytes read, read_rpak_bytes(pak, page.body_offset + at.offset, n));
    std::span<const std::byte> bytes = read.bytes();
    auto nul = std::find(bytes.begin(), bytes.end(), std::byte{0});
    return platform::utf8_lossy(bytes.first(std::size_t(nul - bytes.begin())));
}

platform::Status decode_all_chunks(const Rpak& pak) {
    auto r = platform::pool::try_for_each(pak.chunks.size(), [&](std::size_t i) -> platform::Status {
        ZEMT_TRY_VOID(read_rpak_chunk(pak, i));
        return {};
    });
    if (!r) return platform::fail(std::move(r).error().context(fmt::format("decode {}", pak.path.string())));
    return {};
}

platform::Status decode_all_rpaks(std::span<const Rpak* const> paks, std::uint64_t memory_limit) {
    std::uint64_t total = 0;
    for (const Rpak* pak : paks) {
        if (__builtin_add_overflow(total, pak->body_size(), &total)) total = UINT64_MAX;
    }
    if (total > memory_limit)
        return platform::failf("the map's paks unpack to {} B, more than the {} B this bake may use", total,
                               memory_limit);
    return platform::pool::try_for_each(paks.size(), [&](std::size_t i) { return decode_all_chunks(*paks[i]); });
}

std::uint64_t asset_guid(std::span<const std::byte> s) {
    std::uint64_t h = 0;
    std::uint64_t q = 0;
    for (;;) {
        std::uint32_t w = 0;
        for (std::uint64_t k = 0; k < 4; ++k) {
            if (q + k >= s.size() || s[q + k] == std::byte{0}) break;
            w |= std::uint32_t(s[q + k]) << (8 * k);
        }
        const std::uint32_t z = (w - 0x01010101u) & ~w & 0x80808080u;
        std::uint32_t slashed = w;
        for (unsigned k = 0; k < 4; ++k) {
            if (((w >> (8 * k)) & 0xFF) == 0x5C) slashed -= 45u << (8 * k);
        }
        const std::uint32_t v = slashed & 0xDFDFDFDFu;
        const std::uint64_t t = (std::uint64_t(v) * 0xFB8C4D96501ull) >> 24;
        h *= 0x633D5F1ull;
        if (z == 0) {
            h += t;
            h ^= h >> 61;
            q += 4;
            continue;
        }
        const std::uint64_t j = std::uint64_t(std::countr_zero(z)) / 8;
        return h + t - 0xAE502812AA7333ull * (q + j);
    }
}

std::uint64_t asset_guid(std::string_view name) {
    return asset_guid(std::span<const std::byte>(reinterpret_cast<const std::byte*>(name.data()), name.size()));
}

std::string asset_type_text(const RpakAsset& asset) {
    std::string text(4, '\0');
    for (unsigned k = 0; k < 4; ++k) text[k] = char((asset.type >> (8 * k)) & 0xFF);
    return platform::is_valid_utf8(text) ? text : std::string("????");
}

}  // namespace zemt::bake::apex
