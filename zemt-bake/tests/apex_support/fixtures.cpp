#include "zemt-bake/tests/apex_support/fixtures.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "trovex/tests/oodle_lz_encoders.hpp"

namespace zemt::bake::apex::fixture {

Bytes text(std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}

void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    for (std::size_t i = 0; i < 2; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

Bytes from_rows(std::size_t size, std::initializer_list<Row> rows) {
    Bytes b(size);
    for (const Row& r : rows)
        for (std::size_t i = 0; i < r.bytes.size(); ++i)
            if (r.offset + i < size) b[r.offset + i] = std::byte(r.bytes[i]);
    return b;
}

std::uint32_t PakSpec::add_page(Bytes bytes, std::uint32_t segment) {
    pages.push_back({segment, std::move(bytes)});
    return std::uint32_t(pages.size() - 1);
}

PagePointer PakSpec::append(std::uint32_t page, std::span<const std::byte> bytes) {
    Bytes& p = pages.at(page).bytes;
    PagePointer at{page, std::uint32_t(p.size())};
    p.insert(p.end(), bytes.begin(), bytes.end());
    return at;
}

namespace {

void add(Bytes& out, std::span<const std::byte> b) { out.insert(out.end(), b.begin(), b.end()); }

Bytes name_block(const std::vector<std::string>& names) {
    Bytes b;
    for (const std::string& n : names) {
        add(b, text(n));
        b.push_back(std::byte{0});
    }
    return b;
}

}  // namespace

Bytes pak_body(const PakSpec& spec) {
    Bytes out;
    add(out, name_block(spec.starpak_names));
    add(out, name_block(spec.optional_starpak_names));
    for (const RpakSegment& s : spec.segments) {
        Bytes e(16);
        put_u32(e, 0, s.word0);
        put_u32(e, 4, s.word1);
        put_u64(e, 8, s.size);
        add(out, e);
    }
    for (const PageSpec& p : spec.pages) {
        Bytes e(12);
        put_u32(e, 0, p.segment);
        put_u32(e, 4, 0xA5A5A5A5);
        put_u32(e, 8, std::uint32_t(p.bytes.size()));
        add(out, e);
    }
    out.resize(out.size() + 8 * std::size_t(spec.count_54), std::byte{0x54});
    for (const AssetSpec& a : spec.assets) {
        Bytes e(80, std::byte{0xEE});
        put_u64(e, 0, a.guid);
        put_u32(e, 16, a.header.page);
        put_u32(e, 20, a.header.offset);
        put_u32(e, 24, a.data.page);
        put_u32(e, 28, a.data.offset);
        put_u64(e, 32, std::uint64_t(a.starpak_offset));
        put_u64(e, 40, std::uint64_t(a.optional_starpak_offset));
        put_u32(e, 56, a.word_38);
        put_u16(e, 64, a.word_40);
        put_u32(e, 68, a.word_44);
        put_u32(e, 72, 0xABCDEF00u | a.version);
        put_u32(e, 76, a.type);
        add(out, e);
    }
    for (std::uint64_t w : spec.tail_words) {
        Bytes e(8);
        put_u64(e, 0, w);
        add(out, e);
    }
    out.resize(out.size() + 4 * std::size_t(spec.count_60), std::byte{0x60});
    // The pages start after count_64's blocks only when count_64 is not 0;
    // with count_64 = 0, count_68's bytes are pages' bytes already.
    out.resize(out.size() + 4 * std::size_t(spec.count_64) + (spec.count_64 ? spec.count_68 : 0), std::byte{0x64});
    out.resize(out.size() + spec.count_74, std::byte{0x74});
    out.resize(out.size() + spec.count_78, std::byte{0x78});
    for (const PageSpec& p : spec.pages) add(out, p.bytes);
    if (out.size() < spec.pad_to) out.resize(spec.pad_to);
    return out;
}

Bytes rpak_header(const PakSpec& spec, std::uint16_t flags, std::uint64_t compressed, std::uint64_t body_size) {
    Bytes h(128, std::byte{0xCD});
    put_u32(h, 0, kRpakMagic);
    put_u16(h, 4, 8);
    put_u16(h, 6, flags);
    put_u64(h, 8, spec.word_08);
    put_u64(h, 24, compressed);
    put_u64(h, 48, body_size + 128);
    put_u16(h, 72, std::uint16_t(name_block(spec.starpak_names).size()));
    put_u16(h, 74, std::uint16_t(name_block(spec.optional_starpak_names).size()));
    put_u16(h, 76, std::uint16_t(spec.segments.size()));
    put_u16(h, 78, std::uint16_t(spec.pages.size()));
    put_u16(h, 80, 0);
    put_u32(h, 84, spec.count_54);
    put_u32(h, 88, std::uint32_t(spec.assets.size()));
    put_u32(h, 92, std::uint32_t(spec.tail_words.size()));
    put_u32(h, 96, spec.count_60);
    put_u32(h, 100, spec.count_64);
    put_u32(h, 104, spec.count_68);
    put_u32(h, 116, spec.count_74);
    put_u32(h, 120, spec.count_78);
    return h;
}

Bytes kraken_uncompressed_block(std::span<const std::byte> data, bool restart) {
    Bytes b{std::byte(0x0C | 0x40 | (restart ? 0x80 : 0)), std::byte{0x06}};
    add(b, data);
    return b;
}

Bytes kraken_memset_block(std::uint8_t value, bool restart) {
    // Quantum header 0x07FFFF: the low 18 bits all set and 1 above them.
    return Bytes{std::byte(0x0C | (restart ? 0x80 : 0)), std::byte{0x06}, std::byte{0x07}, std::byte{0xFF},
                 std::byte{0xFF}, std::byte{value}};
}

Bytes kraken_spans(std::span<const std::byte> data, std::size_t span) {
    trovex::testenc::StreamOptions opt;
    auto in = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    trovex::testenc::Bytes s = trovex::testenc::encode_span_stream(in, span, opt);
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}

Bytes rpak_file_with_stream(const PakSpec& spec, std::span<const std::byte> stream, std::uint64_t body_size) {
    Bytes out = rpak_header(spec, 0x200, stream.size(), body_size);
    add(out, stream);
    return out;
}

Bytes rpak_file(const PakSpec& spec, const FileOptions& options) {
    const Bytes body = pak_body(spec);
    if (options.form == BodyForm::Raw) {
        Bytes out = rpak_header(spec, options.flags_extra, body.size(), body.size());
        add(out, body);
        return out;
    }
    Bytes stream;
    if (options.form == BodyForm::Uncompressed) {
        for (std::size_t at = 0; at < body.size(); at += 0x40000)
            add(stream, kraken_uncompressed_block(
                            std::span(body).subspan(at, std::min<std::size_t>(0x40000, body.size() - at)), true));
    } else {
        stream = kraken_spans(body, options.span);
    }
    Bytes out = rpak_header(spec, std::uint16_t(0x200 | options.flags_extra), stream.size(), body.size());
    add(out, stream);
    return out;
}

std::size_t add_wrap(PakSpec& spec, std::uint32_t header_page, std::uint32_t data_page, const WrapSpec& w,
                     std::uint64_t guid) {
    PagePointer name{0xFFFFFFFF, 0xFFFFFFFF};
    if (!w.null_name) {
        Bytes n = text(w.name);
        n.push_back(std::byte{0});
        name = spec.append(header_page, n);
    }
    PagePointer data{0xFFFFFFFF, 0xFFFFFFFF};
    if ((w.flags & 0x10) == 0) data = spec.append(data_page, w.content);
    Bytes h(40, std::byte{0x11});
    put_u32(h, 0, name.page);
    put_u32(h, 4, name.offset);
    put_u32(h, 8, data.page);
    put_u32(h, 12, data.offset);
    put_u32(h, 20, w.stored_size);
    put_u32(h, 24, w.size);
    put_u16(h, 30, w.name_skip);
    put_u16(h, 34, w.flags);
    const PagePointer header = spec.append(header_page, h);
    AssetSpec a;
    a.guid = guid;
    a.header = header;
    a.data = data;
    a.starpak_offset = w.starpak_offset;
    a.optional_starpak_offset = w.optional_starpak_offset;
    a.type = asset_type_code("wrap");
    a.version = w.version;
    spec.assets.push_back(a);
    return spec.assets.size() - 1;
}

WrapSpec plain_wrap(std::string name, Bytes content) {
    WrapSpec w;
    w.name = std::move(name);
    w.size = std::uint32_t(content.size());
    w.stored_size = w.size;
    w.content = std::move(content);
    return w;
}

Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out[i] = std::byte(i % 7 < 4 ? x & 0xFF : i & 0x0F);
    }
    return out;
}

Bytes text_like(std::size_t n, std::uint32_t seed) {
    trovex::testenc::Bytes t = trovex::testenc::text_like(n, seed);
    const auto* p = reinterpret_cast<const std::byte*>(t.data());
    return Bytes(p, p + t.size());
}

void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

Bytes rbsp_header_file(std::uint16_t version, std::uint16_t minor, std::uint32_t revision, std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 16; i < size; ++i) b[i] = std::byte(i * 7 & 0xFF);
    if (size >= 4) std::memcpy(b.data(), "rBSP", 4);
    if (size >= 8) {
        put_u16(b, 4, version);
        put_u16(b, 6, minor);
    }
    if (size >= 12) put_u32(b, 8, revision);
    return b;
}

}  // namespace zemt::bake::apex::fixture
