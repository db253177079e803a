#pragma once
// Writes VBSP map files for the tests from the format's definition: the
// 1036-byte header (magic, version, the 64-entry lump directory at 8 + 16 x i,
// the map revision at 1032) and the lumps after it, each stored plain or as
// an LZMA lump ("LZMA", unpacked size, packed size, five property bytes, a
// raw LZMA1 stream made by liblzma).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include <lzma.h>

namespace vbsptest {

using Bytes = std::vector<std::byte>;

inline void put32_at(Bytes& o, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = std::byte((v >> (8 * i)) & 0xFF);
}
inline void put32(Bytes& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(std::byte((v >> (8 * i)) & 0xFF));
}
inline void put16(Bytes& o, std::uint32_t v) {
    o.push_back(std::byte(v & 0xFF));
    o.push_back(std::byte((v >> 8) & 0xFF));
}
inline void putf(Bytes& o, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(o, v);
}

// A raw LZMA1 stream of `in` (liblzma ends it with the end marker) with its
// five property bytes first: the properties byte, then the dictionary size
// (`dict_size`, with the encoder's `preset`).
inline Bytes lzma1_raw(const Bytes& in, std::uint32_t dict_size = 1u << 16, std::uint32_t preset = 6) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, preset)) throw std::runtime_error("lzma preset");
    opt.dict_size = dict_size;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&zs, filters) != LZMA_OK) throw std::runtime_error("lzma encoder");
    Bytes out(in.size() + in.size() / 2 + 1024);
    zs.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    zs.avail_in = in.size();
    zs.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    zs.avail_out = out.size();
    lzma_ret r = lzma_code(&zs, LZMA_FINISH);
    while (r == LZMA_OK) r = lzma_code(&zs, LZMA_FINISH);
    if (r != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
    out.resize(out.size() - zs.avail_out);
    lzma_end(&zs);
    Bytes props;
    const std::uint32_t d = (opt.pb * 5 + opt.lp) * 9 + opt.lc;
    props.push_back(std::byte(d));
    put32(props, opt.dict_size);
    props.insert(props.end(), out.begin(), out.end());
    return props;
}

// An LZMA lump of `in`: "LZMA", unpacked size, packed size, properties,
// stream; `extra_size` is added to the unpacked size the header claims.
inline Bytes lzma_lump(const Bytes& in, std::uint32_t extra_size = 0, std::uint32_t dict_size = 1u << 16,
                       std::uint32_t preset = 6) {
    const Bytes raw = lzma1_raw(in, dict_size, preset);
    Bytes o;
    for (char c : {'L', 'Z', 'M', 'A'}) o.push_back(std::byte(c));
    put32(o, static_cast<std::uint32_t>(in.size()) + extra_size);
    put32(o, static_cast<std::uint32_t>(raw.size() - 5));
    o.insert(o.end(), raw.begin(), raw.end());
    return o;
}

struct LumpSpec {
    Bytes bytes;
    std::int32_t version = 0;
};

// A map: the header, then the lumps in index order, each 4-byte aligned.
// With `compress` every non-empty lump but the game lump directory (35,
// whose entries point into the file) is stored as an LZMA lump.
inline Bytes vbsp_file(const std::map<int, LumpSpec>& lumps, std::int32_t version = 20, std::int32_t revision = 0,
                       bool compress = false) {
    Bytes o(1036, std::byte{0});
    o[0] = std::byte('V'), o[1] = std::byte('B'), o[2] = std::byte('S'), o[3] = std::byte('P');
    put32_at(o, 4, static_cast<std::uint32_t>(version));
    put32_at(o, 1032, static_cast<std::uint32_t>(revision));
    for (const auto& [index, lump] : lumps) {
        const Bytes stored = compress && index != 35 && !lump.bytes.empty() ? lzma_lump(lump.bytes) : lump.bytes;
        while (o.size() % 4) o.push_back(std::byte{0});
        const std::size_t entry = 8 + 16 * static_cast<std::size_t>(index);
        put32_at(o, entry, static_cast<std::uint32_t>(o.size()));
        put32_at(o, entry + 4, static_cast<std::uint32_t>(stored.size()));
        put32_at(o, entry + 8, static_cast<std::uint32_t>(lump.version));
        o.insert(o.end(), stored.begin(), stored.end());
    }
    return o;
}


// One game lump: its tag (as the i32 the directory stores), version, flags
// and bytes (stored as given: pass lzma_lump(...) for a compressed one).
struct GameLumpSpec {
    std::int32_t id = 0;
    std::uint16_t version = 0;
    std::uint16_t flags = 0;
    Bytes bytes;
};

// Lump 35's bytes at file offset `base`: the count, the 16-byte entries, then
// every game lump's bytes in order, the entries' offsets pointing at them.
inline Bytes game_lump_directory(const std::vector<GameLumpSpec>& lumps, std::size_t base) {
    Bytes o;
    put32(o, static_cast<std::uint32_t>(lumps.size()));
    std::size_t at = base + 4 + 16 * lumps.size();
    for (const auto& g : lumps) {
        put32(o, static_cast<std::uint32_t>(g.id));
        put16(o, g.flags);
        put16(o, g.version);
        put32(o, static_cast<std::uint32_t>(at));
        put32(o, static_cast<std::uint32_t>(g.bytes.size()));
        at += g.bytes.size();
    }
    for (const auto& g : lumps) o.insert(o.end(), g.bytes.begin(), g.bytes.end());
    return o;
}

// vbsp_file with lump 35 made of the game lumps. Laid out twice: once to
// learn where lump 35 lands, once with the entries' offsets filled in (the
// lumps before 35 do not move).
inline Bytes vbsp_file_with_game_lumps(std::map<int, LumpSpec> lumps, const std::vector<GameLumpSpec>& game,
                                       std::int32_t version = 20, bool compress = false) {
    lumps[35] = {game_lump_directory(game, 0)};
    const Bytes first = vbsp_file(lumps, version, 0, compress);
    std::uint32_t base = 0;
    for (int i = 0; i < 4; ++i) base |= std::to_integer<std::uint32_t>(first[8 + 16 * 35 + i]) << (8 * i);
    lumps[35] = {game_lump_directory(game, base)};
    return vbsp_file(lumps, version, 0, compress);
}

}  // namespace vbsptest
