#include "zemt-bake/source2/kv3.hpp"

#include <algorithm>
#include <optional>
#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>

#include <lz4.h>
#include <zstd.h>

#include "platform/large_pages.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/ir/bytes.hpp"

namespace zemt::bake::source2 {

namespace {

using Bytes = std::vector<std::byte>;
using Span = std::span<const std::byte>;
using platform::Error;
using platform::Result;
using platform::Status;

constexpr std::uint32_t kMagicBase = 0x4B563300;
constexpr std::uint32_t kTrailer = 0xFFEEDD00;
constexpr std::uint64_t kArrayReserve = 1'048'576;
constexpr std::uint64_t kObjectReserve = 65'536;
constexpr std::uint64_t kLz4Window = 65'536;

// The bytes one parse may still take: buffers, blob data, the string table
// and the tree. Every allocation that a count from the file sizes is charged
// before it is made.
class Budget {
public:
    explicit Budget(std::uint64_t cap, platform::MemoryReservation* share = nullptr)
        : cap_(cap), share_(share), room_(share == nullptr ? std::numeric_limits<std::uint64_t>::max() : 0) {}
    // Counts n bytes against the cap.
    Status charge(std::uint64_t n) {
        if (n > cap_ - used_) [[unlikely]]
            return refuse();
        used_ += n;
        return {};
    }
    // Takes n bytes of memory from the bake's plan, not counted against the
    // cap (a plain document's copy of its stored bytes).
    Status hold(std::uint64_t n) {
        if (n <= room_) [[likely]] {
            room_ -= n;
            return {};
        }
        return grow_share(n);
    }
    // Both: what a parse allocates (buffers, runs of nodes, tables).
    Status charge_held(std::uint64_t n) {
        ZEMT_TRY_VOID(charge(n));
        return hold(n);
    }
    std::uint64_t used() const { return used_; }
    // Holds what the tree may still take to kKv3TreeRatio times the decoded
    // document (`input` bytes), at least kKv3TreeFloor: a few bytes of
    // counts and string references could otherwise build the whole cap.
    void bound_tree(std::uint64_t input) {
        std::uint64_t tree = 0;
        if (__builtin_mul_overflow(input, kKv3TreeRatio, &tree)) tree = std::numeric_limits<std::uint64_t>::max();
        tree = std::max(tree, kKv3TreeFloor);
        std::uint64_t most = 0;
        if (__builtin_add_overflow(used_, tree, &most)) return;
        if (most < cap_) {
            cap_ = most;
            input_ = input;
        }
    }

private:
    [[gnu::noinline]] Status refuse() const {
        if (input_)
            return std::unexpected(
                Error::format("KV3 document builds more than {} bytes from {} decoded bytes", cap_, *input_));
        return std::unexpected(Error::format("KV3 document needs more than {} bytes", cap_));
    }
    // The share grows a slice at a time, as large as what it holds already,
    // from 64 KiB to 8 MiB: a small document takes little, a large one few
    // slices.
    [[gnu::noinline]] Status grow_share(std::uint64_t n) {
        constexpr std::uint64_t kFirstSlice = std::uint64_t{64} << 10, kSlice = std::uint64_t{8} << 20;
        const std::uint64_t slice = std::max(std::clamp(share_->bytes(), kFirstSlice, kSlice), n);
        ZEMT_TRY_VOID(share_->grow("KV3 document",
                                   fmt::format("{} bytes of decoded buffers and tree", share_->bytes() - room_ + n),
                                   slice));
        room_ += slice - n;
        return {};
    }

    std::uint64_t cap_;
    std::uint64_t used_ = 0;
    std::optional<std::uint64_t> input_;  // set once the tree's bound is the lower
    platform::MemoryReservation* share_;
    std::uint64_t room_;  // of the share, taken and not yet used
};

// A vector of bytes whose storage is not zeroed first: the decoders write
// every byte of it.
struct RawBytes {
    Kv3Storage data;
    std::size_t size = 0;
    static RawBytes make(std::size_t n) { return {kv3_storage(n), n}; }
    Span span() const { return {data.get(), size}; }
};

Error lz4_text(std::string_view what) { return Error::format("lz4: {}", what); }

// An LZ4 block of s bytes decodes to at most 255 s + 16 bytes.
std::uint64_t lz4_most(std::uint64_t stored) {
    std::uint64_t out;
    if (__builtin_mul_overflow(stored, std::uint64_t{255}, &out) || __builtin_add_overflow(out, 16, &out))
        return std::numeric_limits<std::uint64_t>::max();
    return out;
}

Result<RawBytes> lz4_decode(Span input, std::uint64_t wanted, Budget& budget) {
    if (wanted > lz4_most(input.size()))
        return std::unexpected(
            Error::format("lz4: a block of {} bytes cannot decode to {} bytes", input.size(), wanted));
    ZEMT_TRY_VOID(budget.charge_held(wanted));
    if (wanted > INT_MAX || input.size() > INT_MAX)
        return std::unexpected(Error::format("lz4: a block of {} bytes is larger than the decoder takes", wanted));
    RawBytes out = RawBytes::make(static_cast<std::size_t>(wanted));
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(input.data()),
                                        reinterpret_cast<char*>(out.data.get()), static_cast<int>(input.size()),
                                        static_cast<int>(wanted));
    if (got < 0) return std::unexpected(lz4_text("the block is malformed or cut short"));
    if (static_cast<std::uint64_t>(got) != wanted)
        return std::unexpected(Error::format("lz4: got {} bytes, wanted {}", got, wanted));
    return out;
}

struct DStreamFree {
    void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

// One stream decoder per thread, kept from document to document (each use
// starts a new session): a map reads thousands of small documents.
ZSTD_DStream* thread_dstream() {
    thread_local std::unique_ptr<ZSTD_DStream, DStreamFree> ds(ZSTD_createDStream());
    if (ds) ZSTD_DCtx_reset(ds.get(), ZSTD_reset_session_and_parameters);
    return ds.get();
}

Result<RawBytes> zstd_decode(Span input, std::uint64_t wanted, Budget& budget) {
    if (wanted == 0) return RawBytes{};
    ZEMT_TRY_VOID(budget.charge_held(wanted));
    if (wanted > std::numeric_limits<std::size_t>::max() / 2)
        return std::unexpected(zstd_io_error("the output does not fit in memory"));
    ZSTD_DStream* const ds = thread_dstream();
    if (ds == nullptr) return std::unexpected(zstd_io_error("no memory for a stream decoder"));
    // The output starts at what the first frame says it holds, as far as the
    // input could plausibly hold it (honest documents are allocated once),
    // and doubles as frames deliver, never past wanted.
    std::size_t room = 64 * 1024;
    const unsigned long long declared = ZSTD_getFrameContentSize(input.data(), input.size());
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR)
        room = std::max<std::size_t>(
            room, static_cast<std::size_t>(std::min<unsigned long long>(
                      {declared, wanted, (1ull << 20) + 64ull * input.size()})));
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, wanted));
    RawBytes out = RawBytes::make(room);
    std::size_t produced = 0;
    std::size_t pos = 0;
    while (produced < wanted) {
        if (pos >= input.size())
            return std::unexpected(Error::format("zstd: stream ended at {} of {} bytes", produced, wanted));
        const std::size_t frame_start = pos;
        // A whole frame that says what it holds, all of it wanted, decodes
        // in one call straight into the output. Should that fail, the frame
        // is decoded again as a stream from its start, which gives the
        // error (and every byte) it always gave.
        const Span rest = input.subspan(pos);
        const unsigned long long holds = ZSTD_getFrameContentSize(rest.data(), rest.size());
        if (holds != ZSTD_CONTENTSIZE_UNKNOWN && holds != ZSTD_CONTENTSIZE_ERROR && holds > 0 &&
            holds <= wanted - produced) {
            const std::size_t stored = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
            if (!ZSTD_isError(stored)) {
                const auto n = static_cast<std::size_t>(holds);
                if (out.size - produced < n) {
                    const std::size_t grown = static_cast<std::size_t>(
                        std::min<std::uint64_t>(std::max<std::uint64_t>(out.size * 2, produced + n), wanted));
                    RawBytes bigger = RawBytes::make(grown);
                    std::memcpy(bigger.data.get(), out.data.get(), produced);
                    out = std::move(bigger);
                }
                const std::size_t r = ZSTD_decompressDCtx(ds, out.data.get() + produced, n, rest.data(), stored);
                if (!ZSTD_isError(r) && r == n) {
                    produced += n;
                    pos += stored;
                    continue;
                }
            }
        }
        ZSTD_DCtx_reset(ds, ZSTD_reset_session_only);
        for (;;) {
            if (produced == out.size) {
                const std::size_t grown = static_cast<std::size_t>(std::min<std::uint64_t>(out.size * 2, wanted));
                RawBytes bigger = RawBytes::make(grown);
                std::memcpy(bigger.data.get(), out.data.get(), produced);
                out = std::move(bigger);
            }
            ZSTD_inBuffer in{input.data(), input.size(), pos};
            ZSTD_outBuffer ob{out.data.get(), out.size, produced};
            const std::size_t r = ZSTD_decompressStream(ds, &ob, &in);
            if (ZSTD_isError(r)) return std::unexpected(zstd_error(ZSTD_getErrorName(r)));
            pos = in.pos;
            produced = ob.pos;
            if (r == 0 || produced == wanted) break;
            if (in.pos == in.size && ob.pos < ob.size)
                return std::unexpected(zstd_io_error(fmt::format("the frame at byte {} is cut short", frame_start)));
        }
        if (pos == frame_start) return std::unexpected(Error("zstd: empty frame"));
    }
    out.size = produced;
    return out;
}

// One LZ4 stream cut into frames of at most f decoded bytes; every frame may
// copy from the last 64 KiB decoded before it, across blob boundaries.
Result<RawBytes> lz4_blob_frames(Span data, std::uint64_t f, std::span<const std::uint64_t> sizes,
                                 std::span<const std::uint16_t> frame_sizes, Budget& budget) {
    if (f == 0) f = 1;
    std::uint64_t total = 0;
    for (const std::uint64_t s : sizes)
        if (__builtin_add_overflow(total, s, &total)) total = std::numeric_limits<std::uint64_t>::max();
    // Each frame of c stored bytes yields at most 255 c + 16.
    std::uint64_t most = lz4_most(data.size());
    std::uint64_t frames16;
    if (__builtin_mul_overflow(std::uint64_t{frame_sizes.size()}, std::uint64_t{16}, &frames16) ||
        __builtin_add_overflow(most, frames16, &most))
        most = std::numeric_limits<std::uint64_t>::max();
    if (total > most)
        return std::unexpected(
            Error::format("lz4 blob frames of {} bytes cannot decode to {} bytes", data.size(), total));
    ZEMT_TRY_VOID(budget.charge_held(total));
    if (total > std::numeric_limits<std::size_t>::max() / 2)
        return std::unexpected(lz4_text("the blob data does not fit in memory"));
    RawBytes out = RawBytes::make(static_cast<std::size_t>(total));
    ByteReader in(data);
    std::size_t len = 0;
    std::size_t counter = 0;
    for (const std::uint64_t size : sizes) {
        std::uint64_t left = size;
        while (left > 0) {
            const std::uint64_t n = std::min(f, left);
            if (counter >= frame_sizes.size())
                return std::unexpected(Error::format("blob frame {} has no compressed size", counter));
            const std::uint16_t c = frame_sizes[counter];
            ++counter;
            ZEMT_TRY(const Span src, in.read_bytes(c));
            const std::size_t dict = std::min<std::size_t>(len, kLz4Window);
            char* dst = reinterpret_cast<char*>(out.data.get()) + len;
            const int got = LZ4_decompress_safe_usingDict(reinterpret_cast<const char*>(src.data()), dst,
                                                          static_cast<int>(src.size()), static_cast<int>(n),
                                                          dst - dict, static_cast<int>(dict));
            if (got < 0)
                return std::unexpected(
                    Error::format("lz4 blob frame {}: {}", counter, "the block is malformed or cut short"));
            if (static_cast<std::uint64_t>(got) != n)
                return std::unexpected(Error::format("lz4 blob frame decoded to {} bytes, wanted {}", got, n));
            len += static_cast<std::size_t>(n);
            left -= n;
        }
    }
    return out;
}

// The header fields, by the offsets of the format's table.
struct Header {
    std::uint32_t version = 0;
    std::uint32_t compression = 0;
    std::uint16_t blob_frame = 0;
    std::uint32_t count1 = 0, count4 = 0, count8 = 0, count2 = 0;
    std::uint32_t strings_types = 0;
    std::uint32_t buffer_size = 0, stored_size = 0;
    std::uint32_t blob_count = 0, blob_bytes = 0;
    std::uint32_t a_size = 0, a_stored = 0, b_size = 0, b_stored = 0;
    std::uint32_t b_count1 = 0, b_count2 = 0, b_count4 = 0, b_count8 = 0;
    std::uint32_t object_count = 0;
};

Status read_header(ByteReader& r, Header& h) {
    ZEMT_TRY_VOID(r.skip_bytes(16));
    ZEMT_TRY(h.compression, r.read_u32());
    ZEMT_TRY_VOID(r.read_u16());
    ZEMT_TRY(h.blob_frame, r.read_u16());
    ZEMT_TRY(h.count1, r.read_u32());
    ZEMT_TRY(h.count4, r.read_u32());
    ZEMT_TRY(h.count8, r.read_u32());
    ZEMT_TRY(h.strings_types, r.read_u32());
    ZEMT_TRY_VOID(r.read_u16());
    ZEMT_TRY_VOID(r.read_u16());
    ZEMT_TRY(h.buffer_size, r.read_u32());
    ZEMT_TRY(h.stored_size, r.read_u32());
    ZEMT_TRY(h.blob_count, r.read_u32());
    ZEMT_TRY(h.blob_bytes, r.read_u32());
    if (h.version >= 4) {
        ZEMT_TRY(h.count2, r.read_u32());
        ZEMT_TRY_VOID(r.read_u32());
    }
    if (h.version == 5) {
        ZEMT_TRY(h.a_size, r.read_u32());
        ZEMT_TRY(h.a_stored, r.read_u32());
        ZEMT_TRY(h.b_size, r.read_u32());
        ZEMT_TRY(h.b_stored, r.read_u32());
        ZEMT_TRY(h.b_count1, r.read_u32());
        ZEMT_TRY(h.b_count2, r.read_u32());
        ZEMT_TRY(h.b_count4, r.read_u32());
        ZEMT_TRY(h.b_count8, r.read_u32());
        ZEMT_TRY_VOID(r.read_u32());
        ZEMT_TRY(h.object_count, r.read_u32());
        ZEMT_TRY_VOID(r.read_u32());
        ZEMT_TRY_VOID(r.read_u32());
    }
    return {};
}

// The decompressed buffers of a document: the main buffer (versions 2 to 4)
// or buffers A and B (version 5), and the blob data. They own their
// storage: the document's strings and blobs are views into it.
struct Buffers {
    RawBytes own_main, own_b, own_blob;
    Span main, b, blob;
};

Error truncated_kv3() { return Error("truncated KV3"); }

Result<Buffers> obtain_buffers(const Header& h, Span stored, Budget& budget) {
    const std::uint64_t len = stored.size();
    Buffers out;
    const bool v5 = h.version == 5;
    switch (h.compression) {
    case 0: {
        const std::uint64_t first = v5 ? h.a_size : h.buffer_size;
        if (len < first) return std::unexpected(truncated_kv3());
        std::uint64_t end = first;
        if (v5 && len - first < h.b_size) return std::unexpected(truncated_kv3());
        if (v5) end += h.b_size;
        const bool with_blob = h.blob_bytes != 0 && len - end >= h.blob_bytes;
        const std::uint64_t kept = end + (with_blob ? h.blob_bytes : 0);
        // The document keeps a copy of what it views, not the caller's bytes;
        // the copy is held from the plan but not charged to the cap, as
        // the stored bytes never were.
        ZEMT_TRY_VOID(budget.hold(kept));
        out.own_main = RawBytes::make(static_cast<std::size_t>(kept));
        if (kept != 0) std::memcpy(out.own_main.data.get(), stored.data(), static_cast<std::size_t>(kept));
        const Span copy = out.own_main.span();
        out.main = copy.first(first);
        if (v5) out.b = copy.subspan(first, h.b_size);
        if (with_blob) out.blob = copy.subspan(end, h.blob_bytes);
        return out;
    }
    case 1: {
        const std::uint64_t first = v5 ? h.a_stored : h.stored_size;
        if (len < first) return std::unexpected(truncated_kv3());
        std::uint64_t end = first;
        if (v5 && len - first < h.b_stored) return std::unexpected(truncated_kv3());
        ZEMT_TRY(out.own_main, lz4_decode(stored.first(first), v5 ? h.a_size : h.buffer_size, budget));
        out.main = out.own_main.span();
        if (v5) {
            ZEMT_TRY(out.own_b, lz4_decode(stored.subspan(first, h.b_stored), h.b_size, budget));
            out.b = out.own_b.span();
            end += h.b_stored;
        }
        out.blob = stored.subspan(end);
        return out;
    }
    case 2: {
        const std::uint64_t first = v5 ? h.a_stored : h.stored_size;
        if (len < first) return std::unexpected(truncated_kv3());
        Span rest_in = stored.first(first);
        std::uint64_t rest_size = std::uint64_t{h.buffer_size} + h.blob_bytes;
        if (v5) {
            ZEMT_TRY(out.own_main, zstd_decode(stored.first(first), h.a_size, budget));
            out.main = out.own_main.span().first(h.a_size);
            rest_in = stored.subspan(first);
            rest_size = std::uint64_t{h.b_size} + h.blob_bytes;
        }
        ZEMT_TRY(RawBytes rest, zstd_decode(rest_in, rest_size, budget));
        if (rest.size < rest_size) return std::unexpected(Error("zstd KV3 decoded short"));
        const std::uint64_t head = v5 ? h.b_size : h.buffer_size;
        out.own_blob = std::move(rest);
        (v5 ? out.b : out.main) = out.own_blob.span().first(head);
        if (h.blob_bytes != 0) out.blob = out.own_blob.span().subspan(head, h.blob_bytes);
        return out;
    }
    default:
        return std::unexpected(Error::format("KV3 compression {} is not supported", h.compression));
    }
}

// The four sections of one width set, each a cursor of its own.
struct Sections {
    ByteReader one{Span{}}, two{Span{}}, four{Span{}}, eight{Span{}};
};

ByteResult<Span> aligned_section(const ByteReader& buf, std::uint64_t at, std::uint64_t align, std::uint64_t bytes,
                                 std::uint64_t& end) {
    const std::uint64_t q = (at + align - 1) & ~(align - 1);
    ByteReader r(buf.data(), q);
    auto s = r.read_bytes(bytes);
    if (s) end = q + bytes;
    return s;
}

// Carves the sections of a buffer from the cursor's position; the cursor
// then stands after the last one. align_empty moves to the alignment of a
// section even when it is empty.
Status split_buffer(ByteReader& buf, std::uint64_t c1, std::uint64_t c2, std::uint64_t c4, std::uint64_t c8,
                    bool with_two, bool align_empty, Sections& out) {
    ZEMT_TRY(const Span one, buf.read_bytes(c1));
    out.one = ByteReader(one);
    std::uint64_t pos = buf.position();
    const auto take = [&](std::uint64_t count, std::uint64_t width, ByteReader& into) -> Status {
        if (count == 0 && !align_empty) {
            into = ByteReader(Span{});
            return {};
        }
        ZEMT_TRY(const Span s, aligned_section(buf, pos, width, count * width, pos));
        into = ByteReader(s);
        return {};
    };
    if (with_two) {
        ZEMT_TRY_VOID(take(c2, 2, out.two));
    }
    ZEMT_TRY_VOID(take(c4, 4, out.four));
    ZEMT_TRY_VOID(take(c8, 8, out.eight));
    buf = ByteReader(buf.data(), pos);
    return {};
}

ByteResult<std::int32_t> read_i32(ByteReader& r) {
    const auto v = r.read_u32();
    if (!v) [[unlikely]] return std::unexpected(v.error());
    return static_cast<std::int32_t>(*v);
}

// The bytes up to the next zero byte as UTF-8 text, moving past the zero:
// a view of the decoded bytes when they are valid UTF-8 (the texts of real
// documents are), else a copy in the arena with every invalid sequence
// replaced by U+FFFD. The text is charged to the budget.
Result<std::string_view> read_text(ByteReader& r, Kv3Arena& arena, Budget& budget) {
    const std::uint64_t left = r.remaining();
    const void* zero =
        left == 0 ? nullptr : std::memchr(r.data().data() + r.position(), 0, static_cast<std::size_t>(left));
    if (zero == nullptr) {
        auto fault = r.read_cstr();  // fails as a text without its zero does
        return std::unexpected(Error(fault.error()));
    }
    const auto n = static_cast<std::uint64_t>(static_cast<const std::byte*>(zero) - (r.data().data() + r.position()));
    ZEMT_TRY(const Span bytes, r.read_bytes(n + 1));
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
    if (platform::is_valid_utf8(raw)) {
        ZEMT_TRY_VOID(budget.charge(raw.size()));
        return raw;
    }
    const std::string fixed = platform::utf8_lossy(raw);
    ZEMT_TRY_VOID(budget.charge_held(fixed.size()));
    std::byte* p = arena.take(fixed.size());
    std::memcpy(p, fixed.data(), fixed.size());
    return std::string_view(reinterpret_cast<const char*>(p), fixed.size());
}

// The state of one parse past its buffers.
class Kv3Reader {
public:
    Kv3Reader(std::uint32_t version, Budget& budget, Kv3Arena& arena)
        : version_(version), budget_(budget), arena_(arena) {}

    // The string table: each text a view into the decoded bytes, with its key.
    std::vector<std::string_view> strings;
    std::vector<std::uint32_t> string_keys;
    std::vector<std::uint64_t> blob_sizes;
    Sections primary, secondary;
    ByteReader types{Span{}}, object_sizes{Span{}}, blob_data{Span{}};

    Result<Kv3Value> read_tree();
    // The elements that take no bytes the document may hold, from its
    // decoded bytes (kKv3BareElementsPerByte for each).
    void allow_bare_elements(std::uint64_t decoded_bytes) {
        bare_bytes_ = decoded_bytes;
        if (__builtin_mul_overflow(decoded_bytes, kKv3BareElementsPerByte, &bare_left_))
            bare_left_ = std::numeric_limits<std::uint64_t>::max();
    }
    // The bytes the working stack and tables hold at their largest.
    std::uint64_t working_bytes() const {
        return stack_.capacity() * sizeof(Frame) + strings.capacity() * sizeof(std::string_view) +
               string_keys.capacity() * sizeof(std::uint32_t) + blob_sizes.capacity() * sizeof(std::uint64_t);
    }

private:
    // A container being filled: its elements or members arrive one by one
    // into its run in the arena, made when it opens for as many as the
    // sections left could hold (at most kArrayReserve or kObjectReserve),
    // and moved to a larger run should more come.
    struct Frame {
        enum class Kind : std::uint8_t { List, Typed, Object };
        Kind kind = Kind::List;
        std::uint8_t elem_type = 0;
        bool restore = false;  // a secondary-section array: the flag goes back to `saved`
        bool saved = false;
        std::uint64_t left = 0;
        void* run = nullptr;  // Kv3Value or Kv3Member
        std::uint64_t count = 0, room = 0;
    };

    Sections& current() { return use_secondary_ ? secondary : primary; }

    ByteResult<std::uint8_t> read_type() {
        auto t = types.read_u8();
        if (!t) [[unlikely]] return t;
        if ((*t & 0x80) == 0) return t;
        const auto flag = types.read_u8();
        if (!flag) [[unlikely]] return std::unexpected(flag.error());
        return static_cast<std::uint8_t>(*t & (version_ >= 3 ? 0x3F : 0x7F));
    }

    // How many values of a type the sections left could still hold; a
    // container's first run never passes it.
    std::uint64_t room_for(std::uint8_t type) {
        Sections& s = current();
        switch (type) {
        case 1:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: return std::numeric_limits<std::uint64_t>::max();
        case 2:
        case 23:
        case 24:
        case 25: return s.one.remaining();
        case 3:
        case 4:
        case 5: return s.eight.remaining() / 8;
        case 20:
        case 21: return s.two.remaining() / 2;
        case 9: return version_ == 5 ? object_sizes.remaining() / 4 : s.four.remaining() / 4;
        case 7: return blob_sizes.empty() ? s.four.remaining() / 4 : blob_sizes.size() - next_blob_;
        case 6:
        case 8:
        case 10:
        case 11:
        case 12:
        case 19: return s.four.remaining() / 4;
        default: return 0;
        }
    }

    template <typename T>
    static T* run_of(Frame& f) {
        return static_cast<T*>(f.run);
    }
    // A run of n nodes in the arena, charged first.
    template <typename T>
    Result<T*> take_run(std::uint64_t n) {
        if (n == 0) return nullptr;
        ZEMT_TRY_VOID(budget_.charge_held(n * sizeof(T)));
        return reinterpret_cast<T*>(arena_.take(static_cast<std::size_t>(n * sizeof(T))));
    }
    // Room for the next node of a frame whose run is full: a run twice as
    // large (as far as the count goes) with the nodes so far copied in.
    template <typename T>
    Status grow_run(Frame& f) {
        const std::uint64_t next = std::min<std::uint64_t>(std::max<std::uint64_t>(f.room * 2, 16), f.count + f.left);
        ZEMT_TRY(T* const run, take_run<T>(next));
        if (f.count != 0) std::memcpy(static_cast<void*>(run), f.run, static_cast<std::size_t>(f.count * sizeof(T)));
        f.run = run;
        f.room = next;
        return {};
    }

    // A text of the string table; index -1 (or any negative one) is the
    // empty text. Every reference is charged its length: what a reader that
    // copies the texts it is given would hold.
    Result<std::string_view> string_at(std::int32_t index, std::uint32_t* key = nullptr) {
        if (index < 0) {
            if (key != nullptr) *key = kv3_name_key({});
            return std::string_view();
        }
        if (static_cast<std::uint64_t>(index) >= strings.size())
            return std::unexpected(string_index_error(index, strings.size()));
        const auto i = static_cast<std::size_t>(index);
        const std::string_view s = strings[i];
        ZEMT_TRY_VOID(budget_.charge(s.size()));
        if (key != nullptr) *key = string_keys[i];
        return s;
    }

    Result<Kv3Value> read_blob();
    // Reads a value of a type: a scalar comes back in `done` (true), a
    // container is pushed as a frame to be filled (false).
    Result<bool> begin(std::uint8_t type, Kv3Value& done);
    Status push_frame(Frame frame, std::uint64_t first_run);

    std::uint32_t version_;
    Budget& budget_;
    Kv3Arena& arena_;
    std::vector<Frame> stack_;
    std::size_t next_blob_ = 0;
    bool use_secondary_ = false;
    std::uint64_t bare_bytes_ = 0, bare_left_ = 0;
};

Result<Kv3Value> Kv3Reader::read_blob() {
    Span bytes;
    if (blob_sizes.empty()) {
        Sections& s = current();
        ZEMT_TRY(const std::int32_t n, read_i32(s.four));
        // A negative length is a size no section holds.
        const auto wanted = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        ZEMT_TRY(bytes, s.one.read_bytes(wanted));
    } else {
        if (next_blob_ >= blob_sizes.size())
            return std::unexpected(blob_index_error(next_blob_, blob_sizes.size()));
        const std::uint64_t n = blob_sizes[next_blob_++];
        ZEMT_TRY(bytes, blob_data.read_bytes(n));
    }
    ZEMT_TRY_VOID(budget_.charge(bytes.size()));
    return Kv3Value(Kv3Blob(bytes));
}

Status Kv3Reader::push_frame(Frame frame, std::uint64_t first_run) {
    if (stack_.size() >= kKv3MaxDepth)
        return std::unexpected(Error::format("KV3 nesting deeper than {}", kKv3MaxDepth));
    if (frame.kind == Frame::Kind::Object) {
        ZEMT_TRY(frame.run, take_run<Kv3Member>(first_run));
    } else {
        ZEMT_TRY(frame.run, take_run<Kv3Value>(first_run));
    }
    frame.room = first_run;
    if (stack_.size() == stack_.capacity())
        ZEMT_TRY_VOID(budget_.charge_held(sizeof(Frame) * std::max<std::size_t>(stack_.size(), 16)));
    stack_.push_back(frame);
    return {};
}

Result<bool> Kv3Reader::begin(std::uint8_t type, Kv3Value& done) {
    Sections& s = current();
    switch (type) {
    case 1: done = Kv3Value(Kv3Null{}); return true;
    case 2: {
        ZEMT_TRY(const std::uint8_t b, s.one.read_u8());
        done = Kv3Value(b != 0);
        return true;
    }
    case 3: {
        ZEMT_TRY(const std::uint64_t v, s.eight.read_u64());
        done = Kv3Value(static_cast<std::int64_t>(v));
        return true;
    }
    case 4: {
        ZEMT_TRY(const std::uint64_t v, s.eight.read_u64());
        done = Kv3Value(v);
        return true;
    }
    case 5: {
        ZEMT_TRY(const std::uint64_t v, s.eight.read_u64());
        done = Kv3Value(std::bit_cast<double>(v));
        return true;
    }
    case 6: {
        ZEMT_TRY(const std::int32_t i, read_i32(s.four));
        ZEMT_TRY(const std::string_view text, string_at(i));
        done = Kv3Value(text);
        return true;
    }
    case 7: {
        ZEMT_TRY(done, read_blob());
        return true;
    }
    case 8: {
        ZEMT_TRY(const std::int32_t n, read_i32(s.four));
        const std::uint64_t left = n < 0 ? 0u : static_cast<std::uint64_t>(n);
        ZEMT_TRY_VOID(push_frame(Frame{.kind = Frame::Kind::List, .left = left},
                                 std::min({left, kArrayReserve, types.remaining()})));
        return false;
    }
    case 9: {
        std::uint64_t n = 0;
        if (version_ == 5) {
            ZEMT_TRY(n, object_sizes.read_u32());
        } else {
            ZEMT_TRY(const std::int32_t c, read_i32(s.four));
            n = c < 0 ? 0 : static_cast<std::uint64_t>(c);
        }
        // Every member takes a type byte and a name index.
        ZEMT_TRY_VOID(push_frame(Frame{.kind = Frame::Kind::Object, .left = n},
                                 std::min({n, kObjectReserve, types.remaining(), s.four.remaining() / 4})));
        return false;
    }
    case 10:
    case 24:
    case 25: {
        std::uint64_t n = 0;
        if (type == 10) {
            ZEMT_TRY(const std::int32_t c, read_i32(s.four));
            n = c < 0 ? 0 : static_cast<std::uint64_t>(c);
        } else {
            ZEMT_TRY(n, s.one.read_u8());
        }
        Frame f{.kind = Frame::Kind::Typed, .left = n};
        if (type == 25) {
            f.restore = true;
            f.saved = use_secondary_;
            use_secondary_ = true;
        }
        auto elem = read_type();
        if (!elem) {
            if (type == 25) use_secondary_ = f.saved;
            return std::unexpected(Error(elem.error()));
        }
        f.elem_type = *elem;
        if (room_for(f.elem_type) == std::numeric_limits<std::uint64_t>::max()) {
            if (n > bare_left_) {
                if (f.restore) use_secondary_ = f.saved;
                return std::unexpected(
                    Error::format("KV3 array of {} elements of type {}, which take no bytes: the document's {} "
                                  "decoded bytes leave room for {} more",
                                  n, f.elem_type, bare_bytes_, bare_left_));
            }
            bare_left_ -= n;
        }
        if (auto st = push_frame(f, std::min({n, kArrayReserve, room_for(f.elem_type)})); !st) {
            if (f.restore) use_secondary_ = f.saved;
            return std::unexpected(std::move(st).error());
        }
        return false;
    }
    case 11: {
        ZEMT_TRY(const std::int32_t v, read_i32(s.four));
        done = Kv3Value(std::int64_t{v});
        return true;
    }
    case 12: {
        ZEMT_TRY(const std::uint32_t v, s.four.read_u32());
        done = Kv3Value(std::uint64_t{v});
        return true;
    }
    case 13: done = Kv3Value(true); return true;
    case 14: done = Kv3Value(false); return true;
    case 15: done = Kv3Value(std::int64_t{0}); return true;
    case 16: done = Kv3Value(std::int64_t{1}); return true;
    case 17: done = Kv3Value(0.0); return true;
    case 18: done = Kv3Value(1.0); return true;
    case 19: {
        ZEMT_TRY(const float v, s.four.read_f32());
        done = Kv3Value(static_cast<double>(v));
        return true;
    }
    case 20: {
        ZEMT_TRY(const std::uint16_t v, s.two.read_u16());
        done = Kv3Value(std::int64_t{static_cast<std::int16_t>(v)});
        return true;
    }
    case 21: {
        ZEMT_TRY(const std::uint16_t v, s.two.read_u16());
        done = Kv3Value(std::uint64_t{v});
        return true;
    }
    case 23: {
        ZEMT_TRY(const std::uint8_t v, s.one.read_u8());
        done = Kv3Value(std::int64_t{static_cast<std::int8_t>(v)});
        return true;
    }
    default: return std::unexpected(Error::format("KV3 node type {} is not known", type));
    }
}

// The tree is read with a stack of open containers instead of recursion,
// so its depth costs no machine stack. Each container fills its own run in
// the arena; the runs of the containers inside it come after it there.
Result<Kv3Value> Kv3Reader::read_tree() {
    Kv3Value done;
    ZEMT_TRY(const std::uint8_t root, read_type());
    ZEMT_TRY(bool have, begin(root, done));
    for (;;) {
        if (have) {
            if (stack_.empty()) return done;
            Frame& f = stack_.back();
            if (f.kind == Frame::Kind::Object) {
                run_of<Kv3Member>(f)[f.count - 1].value = done;
            } else {
                if (f.count == f.room) ZEMT_TRY_VOID(grow_run<Kv3Value>(f));
                new (run_of<Kv3Value>(f) + f.count) Kv3Value(done);
                ++f.count;
            }
            --f.left;
        }
        Frame& f = stack_.back();
        if (f.left == 0) {
            if (f.restore) use_secondary_ = f.saved;
            const auto n = static_cast<std::size_t>(f.count);
            if (f.kind == Frame::Kind::Object)
                done = Kv3Value(Kv3Object(run_of<Kv3Member>(f), n));
            else
                done = Kv3Value(Kv3Array(run_of<Kv3Value>(f), n));
            stack_.pop_back();
            have = true;
            continue;
        }
        std::uint8_t type = f.elem_type;
        if (f.kind == Frame::Kind::Object) {
            ZEMT_TRY(const std::int32_t name, read_i32(current().four));
            std::uint32_t key = 0;
            ZEMT_TRY(const std::string_view text, string_at(name, &key));
            if (f.count == f.room) ZEMT_TRY_VOID(grow_run<Kv3Member>(f));
            new (run_of<Kv3Member>(f) + f.count) Kv3Member{text, {}, key};
            ++f.count;
            ZEMT_TRY(type, read_type());
        } else if (f.kind == Frame::Kind::List) {
            ZEMT_TRY(type, read_type());
        }
        ZEMT_TRY(have, begin(type, done));
    }
}

}  // namespace

// Builds documents: the parse, and the copy of a program's tree.
class Kv3DocumentBuilder {
public:
    static Result<Kv3Document> parse(Span bytes, Kv3Limits limits);
    static Kv3Document copy(const Kv3Tree& tree);

private:
    static void keep(Kv3Document& doc, RawBytes&& bytes) {
        if (bytes.data == nullptr) return;
        doc.buffer_bytes_ += bytes.size;
        doc.buffers_.push_back(std::move(bytes.data));
    }
    static Kv3Value copy_value(Kv3Arena& arena, const Kv3Tree& tree);
};

namespace {

std::string_view arena_text(Kv3Arena& arena, std::string_view s) {
    if (s.empty()) return {};
    std::byte* p = arena.take(s.size());
    std::memcpy(p, s.data(), s.size());
    return {reinterpret_cast<const char*>(p), s.size()};
}

}  // namespace

Kv3Value Kv3DocumentBuilder::copy_value(Kv3Arena& arena, const Kv3Tree& tree) {
    switch (tree.kind()) {
    case Kv3Value::Kind::Null: return Kv3Value();
    case Kv3Value::Kind::Bool: return Kv3Value(*tree.get_if<bool>());
    case Kv3Value::Kind::Int: return Kv3Value(*tree.get_if<std::int64_t>());
    case Kv3Value::Kind::UInt: return Kv3Value(*tree.get_if<std::uint64_t>());
    case Kv3Value::Kind::Double: return Kv3Value(*tree.get_if<double>());
    case Kv3Value::Kind::String: return Kv3Value(arena_text(arena, *tree.get_if<std::string>()));
    case Kv3Value::Kind::Blob: {
        const Kv3TreeBlob& b = *tree.get_if<Kv3TreeBlob>();
        if (b.empty()) return Kv3Value(Kv3Blob{});
        std::byte* p = arena.take(b.size());
        std::memcpy(p, b.data(), b.size());
        return Kv3Value(Kv3Blob(p, b.size()));
    }
    case Kv3Value::Kind::Array: {
        const Kv3TreeArray& a = *tree.get_if<Kv3TreeArray>();
        if (a.empty()) return Kv3Value(Kv3Array{});
        auto* run = reinterpret_cast<Kv3Value*>(arena.take(a.size() * sizeof(Kv3Value)));
        for (std::size_t i = 0; i < a.size(); ++i) new (run + i) Kv3Value(copy_value(arena, a[i]));
        return Kv3Value(Kv3Array(run, a.size()));
    }
    case Kv3Value::Kind::Object: {
        const Kv3TreeObject& o = *tree.get_if<Kv3TreeObject>();
        if (o.empty()) return Kv3Value(Kv3Object{});
        auto* run = reinterpret_cast<Kv3Member*>(arena.take(o.size() * sizeof(Kv3Member)));
        for (std::size_t i = 0; i < o.size(); ++i) {
            const std::string_view name = arena_text(arena, o[i].name);
            new (run + i) Kv3Member{name, copy_value(arena, o[i].value), kv3_name_key(name)};
        }
        return Kv3Value(Kv3Object(run, o.size()));
    }
    }
    return Kv3Value();
}

Kv3Document Kv3DocumentBuilder::copy(const Kv3Tree& tree) {
    Kv3Document doc;
    doc.root_ = copy_value(doc.arena_, tree);
    return doc;
}

Result<Kv3Document> Kv3DocumentBuilder::parse(Span bytes, Kv3Limits limits) {
    ByteReader h(bytes);
    ZEMT_TRY(const std::uint32_t magic, h.read_u32());
    if (magic < kMagicBase + 1 || magic > kMagicBase + 5)
        return std::unexpected(Error::format("not binary KV3 (magic {:#x})", magic));
    Header hd;
    hd.version = magic - kMagicBase;
    if (hd.version == 1) return std::unexpected(Error::format("KV3 version {} is not supported", hd.version));
    ZEMT_TRY_VOID(read_header(h, hd));
    const bool v5 = hd.version == 5;

    Kv3Document doc;
    Budget budget(limits.max_bytes, &doc.share_);
    ZEMT_TRY(Buffers buf, platform::with_context(obtain_buffers(hd, bytes.subspan(h.position()), budget),
                                                 fmt::format("KV3 v{}", hd.version)));

    Kv3Reader rd(hd.version, budget, doc.arena_);
    // The cursor the string table (versions 2 to 4), the type stream and the
    // blob lists are read from.
    ByteReader tail(v5 ? buf.b : buf.main);
    ByteReader* strings_from = &tail;
    if (v5) {
        ByteReader a(buf.main);
        ZEMT_TRY_VOID(split_buffer(a, hd.count1, hd.count2, hd.count4, hd.count8, true, false, rd.primary));
        ZEMT_TRY(const Span sizes, tail.read_bytes(std::uint64_t{hd.object_count} * 4));
        rd.object_sizes = ByteReader(sizes);
        ZEMT_TRY_VOID(
            split_buffer(tail, hd.b_count1, hd.b_count2, hd.b_count4, hd.b_count8, true, false, rd.secondary));
        strings_from = &rd.primary.one;
    } else {
        ZEMT_TRY_VOID(split_buffer(tail, hd.count1, hd.version == 4 ? hd.count2 : 0, hd.count4, hd.count8,
                                   hd.version == 4, true, rd.primary));
    }

    ZEMT_TRY(const std::uint32_t string_count, rd.primary.four.read_u32());
    {
        const std::uint64_t before = strings_from->position();
        const std::uint64_t most = std::min<std::uint64_t>(string_count, strings_from->remaining());
        ZEMT_TRY_VOID(budget.charge_held(most * (sizeof(std::string_view) + sizeof(std::uint32_t))));
        rd.strings.reserve(most);
        rd.string_keys.reserve(most);
        for (std::uint32_t i = 0; i < string_count; ++i) {
            ZEMT_TRY(const std::string_view s, read_text(*strings_from, doc.arena_, budget));
            rd.strings.push_back(s);
            rd.string_keys.push_back(kv3_name_key(s));
        }
        const std::uint64_t used = strings_from->position() - before;
        const std::int64_t type_bytes =
            v5 ? std::int64_t{hd.strings_types} : std::int64_t{hd.strings_types} - static_cast<std::int64_t>(used);
        if (type_bytes > 0) {
            ZEMT_TRY(const Span t, tail.read_bytes(static_cast<std::uint64_t>(type_bytes)));
            rd.types = ByteReader(t);
        }
    }

    rd.blob_sizes.reserve(std::min<std::uint64_t>(hd.blob_count, tail.remaining() / 4));
    for (std::uint32_t i = 0; i < hd.blob_count; ++i) {
        ZEMT_TRY(const std::uint32_t s, tail.read_u32());
        rd.blob_sizes.push_back(s);
    }
    ZEMT_TRY(const std::uint32_t trailer, tail.read_u32());
    if (trailer != kTrailer)
        return std::unexpected(Error::format("KV3 v{} trailer is {:#x}", hd.version, trailer));

    RawBytes frames_out;
    if (hd.compression == 1 && hd.blob_count > 0) {
        const std::uint64_t f = hd.blob_frame == 0 ? 1 : hd.blob_frame;
        std::uint64_t frames = 0;
        for (const std::uint64_t s : rd.blob_sizes)
            if (__builtin_add_overflow(frames, s / f + (s % f != 0 ? 1 : 0), &frames))
                frames = std::numeric_limits<std::uint64_t>::max();
        std::vector<std::uint16_t> frame_sizes;
        frame_sizes.reserve(std::min<std::uint64_t>(frames, tail.remaining() / 2));
        for (std::uint64_t i = 0; i < frames; ++i) {
            ZEMT_TRY(const std::uint16_t c, tail.read_u16());
            frame_sizes.push_back(c);
        }
        ZEMT_TRY(frames_out, lz4_blob_frames(buf.blob, f, rd.blob_sizes, frame_sizes, budget));
        rd.blob_data = ByteReader(frames_out.span());
    } else {
        rd.blob_data = ByteReader(buf.blob);
    }
    // The document as decoded so far: its buffers, string table and blob
    // data, or its stored bytes when nothing needed decoding.
    const std::uint64_t decoded = std::max<std::uint64_t>(bytes.size(), budget.used());
    budget.bound_tree(decoded);
    rd.allow_bare_elements(decoded);
    ZEMT_TRY(doc.root_, rd.read_tree());
    keep(doc, std::move(buf.own_main));
    keep(doc, std::move(buf.own_b));
    keep(doc, std::move(buf.own_blob));
    keep(doc, std::move(frames_out));
    doc.parse_peak_ = doc.bytes_held() + rd.working_bytes();
    return doc;
}

namespace {

void push_floats(const Kv3Value& value, std::vector<float>& out) {
    if (const auto* arr = value.get_if<Kv3Array>()) {
        for (const Kv3Value& e : *arr) push_floats(e, out);
    } else if (const auto f = kv3_as_f32(value)) {
        out.push_back(*f);
    }
}

std::string slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

}  // namespace

namespace {
std::atomic<std::uint64_t> kv3_process_cap{kKv3DefaultMaxBytes};
}  // namespace

std::uint64_t kv3_process_max_bytes() { return kv3_process_cap.load(std::memory_order_relaxed); }
void set_kv3_process_max_bytes(std::uint64_t bytes) { kv3_process_cap.store(bytes, std::memory_order_relaxed); }

platform::Result<Kv3Document> parse_kv3(std::span<const std::byte> bytes, Kv3Limits limits) {
    return Kv3DocumentBuilder::parse(bytes, limits);
}

Kv3Document kv3_document(const Kv3Tree& tree) { return Kv3DocumentBuilder::copy(tree); }

Kv3Tree kv3_to_tree(const Kv3Value& value) {
    switch (value.kind()) {
    case Kv3Value::Kind::Null: return Kv3Tree(Kv3Null{});
    case Kv3Value::Kind::Bool: return Kv3Tree(*value.get_if<bool>());
    case Kv3Value::Kind::Int: return Kv3Tree(*value.get_if<std::int64_t>());
    case Kv3Value::Kind::UInt: return Kv3Tree(*value.get_if<std::uint64_t>());
    case Kv3Value::Kind::Double: return Kv3Tree(*value.get_if<double>());
    case Kv3Value::Kind::String: return Kv3Tree(std::string(*value.get_if<std::string_view>()));
    case Kv3Value::Kind::Blob: {
        const Kv3Blob b = *value.get_if<Kv3Blob>();
        return Kv3Tree(Kv3TreeBlob(b.begin(), b.end()));
    }
    case Kv3Value::Kind::Array: {
        Kv3TreeArray out;
        out.reserve(value.get_if<Kv3Array>()->size());
        for (const Kv3Value& e : *value.get_if<Kv3Array>()) out.push_back(kv3_to_tree(e));
        return Kv3Tree(std::move(out));
    }
    case Kv3Value::Kind::Object: {
        Kv3TreeObject out;
        out.reserve(value.get_if<Kv3Object>()->size());
        for (const Kv3Member& m : *value.get_if<Kv3Object>())
            out.push_back(Kv3TreeMember{std::string(m.name()), kv3_to_tree(m.value)});
        return Kv3Tree(std::move(out));
    }
    }
    return Kv3Tree();
}

void Kv3StorageFree::operator()(std::byte* p) const noexcept { platform::free_large_block(p, bytes, 16); }

Kv3Storage kv3_storage(std::size_t bytes) {
    return Kv3Storage(static_cast<std::byte*>(platform::allocate_large_block(bytes, 16)), Kv3StorageFree{bytes});
}

std::byte* Kv3Arena::take(std::size_t n) {
    n = (n + 7) & ~std::size_t{7};
    if (n > left_) {
        // A run larger than a quarter of the next chunk gets a chunk of its
        // own, so the chunk being filled is not cut short.
        if (n > next_ / 4) {
            chunks_.push_back(kv3_storage(n));
            held_ += n;
            return chunks_.back().get();
        }
        chunks_.push_back(kv3_storage(next_));
        held_ += next_;
        at_ = chunks_.back().get();
        left_ = next_;
        next_ = std::min<std::size_t>(next_ * 2, std::size_t{4} << 20);
    }
    std::byte* p = at_;
    at_ += n;
    left_ -= n;
    return p;
}

platform::Result<std::vector<std::byte>> kv3_lz4_decode(std::span<const std::byte> input, std::uint64_t wanted,
                                                        Kv3Limits limits) {
    Budget budget(limits.max_bytes);
    ZEMT_TRY(const RawBytes out, lz4_decode(input, wanted, budget));
    return std::vector<std::byte>(out.data.get(), out.data.get() + out.size);
}

platform::Result<std::vector<std::byte>> kv3_zstd_decode(std::span<const std::byte> input, std::uint64_t wanted,
                                                         Kv3Limits limits) {
    Budget budget(limits.max_bytes);
    ZEMT_TRY(const RawBytes out, zstd_decode(input, wanted, budget));
    return std::vector<std::byte>(out.data.get(), out.data.get() + out.size);
}

std::span<const Kv3Value> kv3_get_array(const Kv3Value& value, std::string_view key) {
    const Kv3Value* m = value.find(key);
    if (m == nullptr) return {};
    const auto* arr = m->get_if<Kv3Array>();
    if (arr == nullptr) return {};
    return *arr;
}

std::optional<float> kv3_as_f32(const Kv3Value& value) {
    switch (value.kind()) {
    case Kv3Value::Kind::Bool: return *value.get_if<bool>() ? 1.0f : 0.0f;
    case Kv3Value::Kind::Int: return static_cast<float>(static_cast<double>(*value.get_if<std::int64_t>()));
    case Kv3Value::Kind::UInt: return static_cast<float>(static_cast<double>(*value.get_if<std::uint64_t>()));
    case Kv3Value::Kind::Double: return static_cast<float>(*value.get_if<double>());
    default: return std::nullopt;
    }
}

void kv3_push_floats(const Kv3Value& value, std::vector<float>& out) { push_floats(value, out); }

std::optional<std::int64_t> kv3_as_i64(const Kv3Value* value) {
    if (value == nullptr) return std::nullopt;
    if (const auto* b = value->get_if<bool>()) return *b ? 1 : 0;
    if (const auto* i = value->get_if<std::int64_t>()) return *i;
    if (const auto* u = value->get_if<std::uint64_t>()) return static_cast<std::int64_t>(*u);
    if (const auto* d = value->get_if<double>()) {
        if (std::isnan(*d)) return 0;
        // 2^63 is exact as a double; anything at or past it saturates.
        if (*d >= 9223372036854775808.0) return INT64_MAX;
        if (*d <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

bool kv3_as_flag(const Kv3Value* value) {
    if (value == nullptr) return false;
    if (const auto* b = value->get_if<bool>()) return *b;
    if (const auto* i = value->get_if<std::int64_t>()) return *i != 0;
    if (const auto* u = value->get_if<std::uint64_t>()) return *u != 0;
    return false;
}

std::vector<float> kv3_floats(const Kv3Value& value) {
    std::vector<float> out;
    push_floats(value, out);
    return out;
}

std::optional<std::array<float, 12>> kv3_get_f32x12(const Kv3Value& value, std::string_view key) {
    const Kv3Value* m = value.find(key);
    if (m == nullptr) return std::nullopt;
    const std::vector<float> f = kv3_floats(*m);
    if (f.size() < 12) return std::nullopt;
    std::array<float, 12> out;
    std::copy_n(f.begin(), 12, out.begin());
    return out;
}

std::optional<std::string> kv3_find_material_in_value(const Kv3Value& value) {
    if (const auto* obj = value.get_if<Kv3Object>()) {
        for (const Kv3Member& m : *obj)
            if (auto found = kv3_find_material(m.name(), m.value)) return found;
    } else if (const auto* arr = value.get_if<Kv3Array>()) {
        for (const Kv3Value& e : *arr)
            if (auto found = kv3_find_material_in_value(e)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> kv3_find_material(std::string_view name, const Kv3Value& value) {
    if (name == "m_hMaterial")
        if (const auto* s = value.get_if<std::string_view>(); s != nullptr && !s->empty()) return slashes(std::string(*s));
    if (value.is<Kv3Array>() || value.is<Kv3Object>()) return kv3_find_material_in_value(value);
    return std::nullopt;
}

}  // namespace zemt::bake::source2
