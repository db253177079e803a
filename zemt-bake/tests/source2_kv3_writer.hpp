#pragma once
// A binary KV3 writer for tests and fuzz seeds: any `Kv3Tree` tree as a
// document of version 2 to 5, stored plain, as LZ4 or as zstd, with blobs in
// the 1-byte section or in the blob list (LZ4: as linked frames of a chosen
// size), compact value types, typed arrays and, in version 5, arrays in the
// secondary sections. Every Source 2 fixture writes its KV3 through it.

#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zemt-bake/source2/kv3.hpp"

namespace zemt::bake::source2::test {

struct Kv3WriteOptions {
    std::uint32_t version = 4;      // 2 to 5
    std::uint32_t compression = 0;  // 0 none, 1 LZ4, 2 zstd
    bool blob_list = true;          // blobs in the blob size list and blob data, else in the 1-byte section
    std::uint16_t blob_frame = 16384;  // LZ4: decoded bytes per blob frame (0 counts as 1)
    std::uint32_t zstd_frames = 1;  // the zstd stream cut into this many frames
    bool compact = true;            // types 11 to 23 where a value fits them
    bool typed_arrays = true;       // arrays of one element type as types 10 and 24
    bool secondary_arrays = false;  // version 5: short typed arrays as type 25
    bool flag_bytes = false;        // every type byte with its high bits set and a flag byte
    std::uint32_t format_id = 0;    // filler of the 16-byte format identifier
};

namespace kv3_detail {

struct Sections {
    std::vector<std::uint8_t> one, two, four, eight;
};

template <typename T>
void put_le(std::vector<std::uint8_t>& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(std::uint64_t(v) >> (8 * i)));
}
inline void align(std::vector<std::uint8_t>& out, std::size_t from, std::size_t a) {
    while ((out.size() - from) % a != 0) out.push_back(0);
}

class Writer {
public:
    explicit Writer(const Kv3WriteOptions& o) : o_(o) {}

    Sections prim, sec;
    std::vector<std::uint8_t> types;
    std::vector<std::uint32_t> object_sizes;
    std::vector<std::string> strings;
    std::vector<std::uint32_t> blob_sizes;
    std::vector<std::uint8_t> blob_data;

    void node(const Kv3Tree& v) {
        const std::uint8_t t = type_of(v);
        put_type(t);
        value(v, t);
    }

private:
    Sections& cur() { return secondary_ ? sec : prim; }

    std::int32_t intern(const std::string& s) {
        if (s.empty() && o_.compact) return -1;
        auto [it, fresh] = index_.try_emplace(s, static_cast<std::int32_t>(strings.size()));
        if (fresh) strings.push_back(s);
        return it->second;
    }

    void put_type(std::uint8_t t) {
        if (o_.flag_bytes) {
            types.push_back(static_cast<std::uint8_t>(t | (o_.version >= 3 ? 0xC0 : 0x80)));
            types.push_back(0x5A);
        } else {
            types.push_back(t);
        }
    }

    std::uint8_t type_of(const Kv3Tree& v) const {
        using K = Kv3Tree::Kind;
        switch (v.kind()) {
        case K::Null: return 1;
        case K::Bool: return o_.compact ? (*v.get_if<bool>() ? 13 : 14) : 2;
        case K::Int: {
            const std::int64_t i = *v.get_if<std::int64_t>();
            if (!o_.compact) return 3;
            if (i == 0) return 15;
            if (i == 1) return 16;
            if (i >= -128 && i <= 127) return 23;
            if (o_.version >= 4 && i >= -32768 && i <= 32767) return 20;
            if (i >= INT32_MIN && i <= INT32_MAX) return 11;
            return 3;
        }
        case K::UInt: {
            const std::uint64_t u = *v.get_if<std::uint64_t>();
            if (!o_.compact) return 4;
            if (o_.version >= 4 && u <= 0xFFFF) return 21;
            if (u <= 0xFFFFFFFFu) return 12;
            return 4;
        }
        case K::Double: {
            const double d = *v.get_if<double>();
            const auto bits = std::bit_cast<std::uint64_t>(d);
            if (!o_.compact) return 5;
            if (bits == std::bit_cast<std::uint64_t>(0.0)) return 17;
            if (bits == std::bit_cast<std::uint64_t>(1.0)) return 18;
            if (std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<float>(d))) == bits) return 19;
            return 5;
        }
        case K::String: return 6;
        case K::Blob: return 7;
        case K::Object: return 9;
        case K::Array: {
            const auto& a = *v.get_if<Kv3TreeArray>();
            if (!o_.typed_arrays || a.empty()) return 8;
            const std::uint8_t first = type_of(a.front());
            for (const Kv3Tree& e : a)
                if (type_of(e) != first) return 8;
            if (a.size() <= 255) {
                if (o_.version == 5 && o_.secondary_arrays) return 25;
                if (a.size() % 2 == 1) return 24;
            }
            return 10;
        }
        }
        return 1;
    }

    void value(const Kv3Tree& v, std::uint8_t t) {
        Sections& s = cur();
        switch (t) {
        case 1:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18: return;
        case 2: s.one.push_back(*v.get_if<bool>() ? 1 : 0); return;
        case 3: put_le(s.eight, static_cast<std::uint64_t>(*v.get_if<std::int64_t>())); return;
        case 4: put_le(s.eight, *v.get_if<std::uint64_t>()); return;
        case 5: put_le(s.eight, std::bit_cast<std::uint64_t>(*v.get_if<double>())); return;
        case 6: put_le(s.four, static_cast<std::uint32_t>(intern(*v.get_if<std::string>()))); return;
        case 7: {
            const auto& b = *v.get_if<Kv3TreeBlob>();
            const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
            if (o_.blob_list) {
                blob_sizes.push_back(static_cast<std::uint32_t>(b.size()));
                blob_data.insert(blob_data.end(), p, p + b.size());
            } else {
                put_le(s.four, static_cast<std::uint32_t>(b.size()));
                s.one.insert(s.one.end(), p, p + b.size());
            }
            return;
        }
        case 8: {
            const auto& a = *v.get_if<Kv3TreeArray>();
            put_le(s.four, static_cast<std::uint32_t>(a.size()));
            for (const Kv3Tree& e : a) node(e);
            return;
        }
        case 9: {
            const auto& obj = *v.get_if<Kv3TreeObject>();
            if (o_.version == 5)
                object_sizes.push_back(static_cast<std::uint32_t>(obj.size()));
            else
                put_le(s.four, static_cast<std::uint32_t>(obj.size()));
            for (const Kv3TreeMember& m : obj) {
                put_le(cur().four, static_cast<std::uint32_t>(intern(m.name)));
                node(m.value);
            }
            return;
        }
        case 10:
        case 24:
        case 25: {
            const auto& a = *v.get_if<Kv3TreeArray>();
            if (t == 10)
                put_le(s.four, static_cast<std::uint32_t>(a.size()));
            else
                s.one.push_back(static_cast<std::uint8_t>(a.size()));
            const bool saved = secondary_;
            if (t == 25) secondary_ = true;
            const std::uint8_t et = type_of(a.front());
            put_type(et);
            for (const Kv3Tree& e : a) value(e, et);
            secondary_ = saved;
            return;
        }
        case 11: put_le(s.four, static_cast<std::uint32_t>(*v.get_if<std::int64_t>())); return;
        case 12: put_le(s.four, static_cast<std::uint32_t>(*v.get_if<std::uint64_t>())); return;
        case 19: put_le(s.four, std::bit_cast<std::uint32_t>(static_cast<float>(*v.get_if<double>()))); return;
        case 20: put_le(s.two, static_cast<std::uint16_t>(*v.get_if<std::int64_t>())); return;
        case 21: put_le(s.two, static_cast<std::uint16_t>(*v.get_if<std::uint64_t>())); return;
        case 23: s.one.push_back(static_cast<std::uint8_t>(*v.get_if<std::int64_t>())); return;
        default: throw std::logic_error("kv3 writer: no such type");
        }
    }

    const Kv3WriteOptions& o_;
    bool secondary_ = false;
    std::unordered_map<std::string, std::int32_t> index_;
};

inline std::vector<std::uint8_t> lz4_block(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(in.size()))) + 1);
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       static_cast<int>(in.size()), static_cast<int>(out.size()));
    if (n <= 0 && !in.empty()) throw std::runtime_error("kv3 writer: lz4 failed");
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

// The bytes as `frames` zstd frames (at least one, even for no bytes).
inline std::vector<std::uint8_t> zstd_frames(const std::vector<std::uint8_t>& in, std::uint32_t frames) {
    std::vector<std::uint8_t> out;
    frames = std::max<std::uint32_t>(frames, 1);
    const std::size_t piece = (in.size() + frames - 1) / frames;
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::size_t n = std::min(piece, in.size() - at);
        std::vector<std::uint8_t> z(ZSTD_compressBound(n));
        const std::size_t got = ZSTD_compress(z.data(), z.size(), in.data() + at, n, 3);
        if (ZSTD_isError(got)) throw std::runtime_error("kv3 writer: zstd failed");
        out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(got));
        at += n;
    }
    return out;
}

}  // namespace kv3_detail

// The document of a tree.
// A program's tree copied into a document, given where a reader takes a
// document's value: `read_vmat(held(tree))`. The document lives to the end
// of the full expression, or as long as a named `Kv3Held`.
struct Kv3Held {
    Kv3Document doc;
    explicit Kv3Held(const Kv3Tree& tree) : doc(kv3_document(tree)) {}
    operator const Kv3Value&() const { return doc.root(); }  // NOLINT: stands for its root
    const Kv3Value& operator*() const { return doc.root(); }
    const Kv3Value* operator->() const { return &doc.root(); }
};
inline Kv3Held held(const Kv3Tree& tree) { return Kv3Held(tree); }

inline std::vector<std::byte> write_kv3(const Kv3Tree& root, const Kv3WriteOptions& o = {}) {
    using namespace kv3_detail;
    if (o.version < 2 || o.version > 5) throw std::invalid_argument("kv3 writer: version 2 to 5");
    Writer w(o);
    w.node(root);
    if (o.version < 4 && (!w.prim.two.empty() || !w.sec.two.empty()))
        throw std::logic_error("kv3 writer: a 2-byte value below version 4");

    std::vector<std::uint8_t> strings;
    for (const std::string& s : w.strings) {
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
    }
    std::vector<std::uint8_t> four;
    put_le(four, static_cast<std::uint32_t>(w.strings.size()));
    four.insert(four.end(), w.prim.four.begin(), w.prim.four.end());

    const bool lz4 = o.compression == 1;
    const std::uint64_t frame = o.blob_frame == 0 ? 1 : o.blob_frame;
    std::vector<std::uint16_t> frame_sizes;
    std::vector<std::uint8_t> blob_stored = w.blob_data;
    if (lz4 && !w.blob_sizes.empty()) {
        // One linked LZ4 stream over all blobs, cut into frames.
        blob_stored.clear();
        LZ4_stream_t* stream = LZ4_createStream();
        std::size_t at = 0;
        std::vector<char> dst(70000);
        for (const std::uint32_t size : w.blob_sizes) {
            for (std::uint64_t left = size; left > 0;) {
                const auto n = static_cast<int>(std::min<std::uint64_t>(frame, left));
                const int c = LZ4_compress_fast_continue(stream, reinterpret_cast<const char*>(w.blob_data.data() + at),
                                                         dst.data(), n, 65535, 1);
                if (c <= 0) throw std::runtime_error("kv3 writer: a blob frame does not fit in 65535 bytes");
                frame_sizes.push_back(static_cast<std::uint16_t>(c));
                blob_stored.insert(blob_stored.end(), dst.begin(), dst.begin() + c);
                at += static_cast<std::size_t>(n);
                left -= static_cast<std::uint64_t>(n);
            }
        }
        LZ4_freeStream(stream);
    }
    // The blob lists and trailer that end the main buffer or B.
    const auto put_lists = [&](std::vector<std::uint8_t>& b) {
        for (const std::uint32_t s : w.blob_sizes) put_le(b, s);
        put_le(b, std::uint32_t{0xFFEEDD00});
        if (lz4)
            for (const std::uint16_t f : frame_sizes) put_le(b, f);
    };

    std::vector<std::uint8_t> header;
    put_le(header, std::uint32_t{0x4B563300 + o.version});
    for (int i = 0; i < 16; ++i) header.push_back(static_cast<std::uint8_t>(o.format_id + i));
    put_le(header, o.compression);
    put_le(header, std::uint16_t{0});
    put_le(header, o.blob_frame);

    std::vector<std::uint8_t> stored;
    std::uint32_t count1 = 0, strings_types = 0, buffer_size = 0, stored_size = 0;
    std::vector<std::uint8_t> v5;  // header fields from offset 72
    if (o.version < 5) {
        std::vector<std::uint8_t> m = w.prim.one;
        if (o.version == 4) {
            align(m, 0, 2);
            m.insert(m.end(), w.prim.two.begin(), w.prim.two.end());
        }
        align(m, 0, 4);
        m.insert(m.end(), four.begin(), four.end());
        align(m, 0, 8);
        m.insert(m.end(), w.prim.eight.begin(), w.prim.eight.end());
        m.insert(m.end(), strings.begin(), strings.end());
        m.insert(m.end(), w.types.begin(), w.types.end());
        put_lists(m);
        count1 = static_cast<std::uint32_t>(w.prim.one.size());
        strings_types = static_cast<std::uint32_t>(strings.size() + w.types.size());
        buffer_size = static_cast<std::uint32_t>(m.size());
        if (o.compression == 0) {
            stored = m;
            stored.insert(stored.end(), w.blob_data.begin(), w.blob_data.end());
        } else if (lz4) {
            stored = lz4_block(m);
            stored_size = static_cast<std::uint32_t>(stored.size());
            stored.insert(stored.end(), blob_stored.begin(), blob_stored.end());
        } else {
            std::vector<std::uint8_t> all = m;
            all.insert(all.end(), w.blob_data.begin(), w.blob_data.end());
            stored = zstd_frames(all, o.zstd_frames);
            stored_size = static_cast<std::uint32_t>(stored.size());
        }
        if (o.compression == 0) stored_size = buffer_size;
    } else {
        std::vector<std::uint8_t> a = strings;
        a.insert(a.end(), w.prim.one.begin(), w.prim.one.end());
        count1 = static_cast<std::uint32_t>(a.size());
        if (!w.prim.two.empty()) {
            align(a, 0, 2);
            a.insert(a.end(), w.prim.two.begin(), w.prim.two.end());
        }
        align(a, 0, 4);
        a.insert(a.end(), four.begin(), four.end());
        if (!w.prim.eight.empty()) {
            align(a, 0, 8);
            a.insert(a.end(), w.prim.eight.begin(), w.prim.eight.end());
        }
        std::vector<std::uint8_t> b;
        for (const std::uint32_t s : w.object_sizes) put_le(b, s);
        b.insert(b.end(), w.sec.one.begin(), w.sec.one.end());
        const std::pair<const std::vector<std::uint8_t>*, std::size_t> rest[] = {
            {&w.sec.two, 2}, {&w.sec.four, 4}, {&w.sec.eight, 8}};
        for (const auto& [sec, al] : rest) {
            if (sec->empty()) continue;
            align(b, 0, al);
            b.insert(b.end(), sec->begin(), sec->end());
        }
        b.insert(b.end(), w.types.begin(), w.types.end());
        put_lists(b);
        strings_types = static_cast<std::uint32_t>(w.types.size());
        std::uint32_t a_stored = 0, b_stored = 0;
        if (o.compression == 0) {
            stored = a;
            stored.insert(stored.end(), b.begin(), b.end());
            stored.insert(stored.end(), w.blob_data.begin(), w.blob_data.end());
            a_stored = static_cast<std::uint32_t>(a.size());
            b_stored = static_cast<std::uint32_t>(b.size());
        } else if (lz4) {
            const auto za = lz4_block(a), zb = lz4_block(b);
            stored = za;
            stored.insert(stored.end(), zb.begin(), zb.end());
            stored.insert(stored.end(), blob_stored.begin(), blob_stored.end());
            a_stored = static_cast<std::uint32_t>(za.size());
            b_stored = static_cast<std::uint32_t>(zb.size());
        } else {
            stored = zstd_frames(a, o.zstd_frames);
            a_stored = static_cast<std::uint32_t>(stored.size());
            std::vector<std::uint8_t> all = b;
            all.insert(all.end(), w.blob_data.begin(), w.blob_data.end());
            const auto zb = zstd_frames(all, o.zstd_frames);
            stored.insert(stored.end(), zb.begin(), zb.end());
            b_stored = static_cast<std::uint32_t>(zb.size());
        }
        put_le(v5, static_cast<std::uint32_t>(a.size()));
        put_le(v5, a_stored);
        put_le(v5, static_cast<std::uint32_t>(b.size()));
        put_le(v5, b_stored);
        put_le(v5, static_cast<std::uint32_t>(w.sec.one.size()));
        put_le(v5, static_cast<std::uint32_t>(w.sec.two.size() / 2));
        put_le(v5, static_cast<std::uint32_t>(w.sec.four.size() / 4));
        put_le(v5, static_cast<std::uint32_t>(w.sec.eight.size() / 8));
        put_le(v5, std::uint32_t{0});
        put_le(v5, static_cast<std::uint32_t>(w.object_sizes.size()));
        put_le(v5, std::uint32_t{0});
        put_le(v5, std::uint32_t{0});
    }
    put_le(header, count1);
    put_le(header, static_cast<std::uint32_t>(four.size() / 4));
    put_le(header, static_cast<std::uint32_t>(w.prim.eight.size() / 8));
    put_le(header, strings_types);
    put_le(header, std::uint16_t{0});
    put_le(header, std::uint16_t{0});
    put_le(header, buffer_size);
    put_le(header, stored_size);
    put_le(header, static_cast<std::uint32_t>(w.blob_sizes.size()));
    put_le(header, static_cast<std::uint32_t>(w.blob_data.size()));
    if (o.version >= 4) {
        put_le(header, static_cast<std::uint32_t>(w.prim.two.size() / 2));
        put_le(header, std::uint32_t{0});
    }
    header.insert(header.end(), v5.begin(), v5.end());
    header.insert(header.end(), stored.begin(), stored.end());
    std::vector<std::byte> out(header.size());
    std::memcpy(out.data(), header.data(), header.size());
    return out;
}

}  // namespace zemt::bake::source2::test
