#pragma once
// Writes zip archives for the tests from the format's definition: local
// headers, data, central directory and end record, with the compressed bytes
// made by zlib (raw deflate) and liblzma (LZMA1 with its end marker).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <lzma.h>
#include <zlib.h>

namespace q3test {

using Bytes = std::vector<std::byte>;

inline Bytes to_bytes(std::string_view s) {
    Bytes b(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) b[i] = static_cast<std::byte>(s[i]);
    return b;
}
inline std::string to_string(const Bytes& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline void put16(Bytes& o, std::uint32_t v) {
    o.push_back(std::byte(v & 0xFF));
    o.push_back(std::byte((v >> 8) & 0xFF));
}
inline void put32(Bytes& o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
inline void put_at32(Bytes& o, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}

inline Bytes deflate_raw(const Bytes& in) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Zip method 14 data: 2 bytes version, 2 bytes property length, 5 property
// bytes, then an LZMA1 stream that ends with the end marker.
inline Bytes lzma_zip_data(const Bytes& in) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = 1 << 16;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::uint8_t props[5];
    if (lzma_properties_encode(filters, props) != LZMA_OK) throw std::runtime_error("lzma props");
    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&zs, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes stream(in.size() + in.size() / 2 + 1024);
    zs.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    zs.avail_in = in.size();
    zs.next_out = reinterpret_cast<std::uint8_t*>(stream.data());
    zs.avail_out = stream.size();
    if (lzma_code(&zs, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
    stream.resize(zs.total_out);
    lzma_end(&zs);
    Bytes out;
    put16(out, 0x0409);  // the encoder's version, never looked at
    put16(out, 5);
    for (auto p : props) out.push_back(std::byte(p));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

struct ZipEntry {
    std::string name;
    Bytes data;  // stored as given: already compressed for methods 8 and 14
    std::uint16_t method = 0;
    std::uint32_t size = 0;  // uncompressed size written to the directory
    std::uint16_t flags = 0;
    std::string local_extra;  // extra field of the local header only
    // CRC-32 of the uncompressed bytes written to the directory; when none,
    // that of `data` (right for a stored entry).
    std::optional<std::uint32_t> crc = std::nullopt;
};

inline std::uint32_t crc_of(const Bytes& b) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size())));
}

inline ZipEntry stored(std::string name, std::string_view content) {
    Bytes d = to_bytes(content);
    return ZipEntry{std::move(name), d, 0, static_cast<std::uint32_t>(d.size()), 0, {}, crc_of(d)};
}
inline ZipEntry deflated(std::string name, std::string_view content) {
    Bytes d = to_bytes(content);
    return ZipEntry{std::move(name), deflate_raw(d), 8, static_cast<std::uint32_t>(d.size()), 0, {}, crc_of(d)};
}
inline ZipEntry lzma(std::string name, std::string_view content) {
    Bytes d = to_bytes(content);
    return ZipEntry{std::move(name), lzma_zip_data(d), 14, static_cast<std::uint32_t>(d.size()), 0, {}, crc_of(d)};
}

struct ZipOptions {
    std::optional<std::uint16_t> total_entries;  // as written in the end record
    std::string comment;
    bool zip64_locator = false;
};

inline Bytes make_zip(const std::vector<ZipEntry>& entries, const ZipOptions& o = {}) {
    Bytes out;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);  // CRC and sizes left zero, as with a data descriptor
        put32(out, 0);
        put32(out, 0);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, static_cast<std::uint32_t>(e.local_extra.size()));
        auto nb = to_bytes(e.name);
        out.insert(out.end(), nb.begin(), nb.end());
        auto xb = to_bytes(e.local_extra);
        out.insert(out.end(), xb.begin(), xb.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const auto dir_at = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        put32(out, 0x02014B50);
        put16(out, 20);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0);
        put32(out, e.crc ? *e.crc : crc_of(e.data));
        put32(out, static_cast<std::uint32_t>(e.data.size()));
        put32(out, e.size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 4);  // extra field
        put16(out, 3);  // comment
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, offsets[i]);
        auto nb = to_bytes(e.name);
        out.insert(out.end(), nb.begin(), nb.end());
        auto xb = to_bytes("XXXXabc");
        out.insert(out.end(), xb.begin(), xb.end());
    }
    const auto dir_size = static_cast<std::uint32_t>(out.size() - dir_at);
    if (o.zip64_locator) {
        put32(out, 0x07064B50);
        for (int i = 0; i < 16; ++i) out.push_back(std::byte(0));
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, o.total_entries ? *o.total_entries : static_cast<std::uint32_t>(entries.size()));
    put32(out, dir_size);
    put32(out, dir_at);
    put16(out, static_cast<std::uint32_t>(o.comment.size()));
    auto cb = to_bytes(o.comment);
    out.insert(out.end(), cb.begin(), cb.end());
    return out;
}

}  // namespace q3test
