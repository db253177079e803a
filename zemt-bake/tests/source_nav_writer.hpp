#pragma once
// Writes Source navigation files for the tests from the format's tables:
// the header (magic 0xFEEDFACE, version, the subversion from version 10, the
// map size, the analysed byte from version 14), the place directory (u16
// count, u16-length names, the unnamed-areas byte from version 12), then the
// areas field by field with the widths and the version-bound fields of the
// area table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace navtest {

using Bytes = std::vector<std::byte>;

inline void put8(Bytes& o, std::uint8_t v) { o.push_back(std::byte(v)); }
inline void put16(Bytes& o, std::uint16_t v) {
    put8(o, v & 0xFF);
    put8(o, v >> 8);
}
inline void put32(Bytes& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put8(o, (v >> (8 * i)) & 0xFF);
}
inline void putf(Bytes& o, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(o, v);
}

struct NavAreaSpec {
    std::array<float, 3> nw{}, se{};
    float ne_height = 0, sw_height = 0;
    std::uint16_t place = 0;
    std::array<std::uint32_t, 4> connections{};  // per direction
    std::uint8_t hiding = 0, approach = 0;
    std::vector<std::uint8_t> encounter_spots;  // one entry per path
    std::array<std::uint32_t, 2> ladders{};
    std::uint32_t visible = 0;
};

struct NavSpec {
    std::uint32_t version = 16;
    std::uint32_t subversion = 1;
    std::vector<std::string> places;  // stored as given (zeros included)
    std::vector<NavAreaSpec> areas;
};

inline Bytes write_nav(const NavSpec& s) {
    Bytes o;
    put32(o, 0xFEEDFACEu);
    put32(o, s.version);
    if (s.version >= 10) put32(o, s.subversion);
    put32(o, 0);  // map size
    if (s.version >= 14) put8(o, 1);
    put16(o, static_cast<std::uint16_t>(s.places.size()));
    for (const std::string& p : s.places) {
        put16(o, static_cast<std::uint16_t>(p.size()));
        for (char c : p) put8(o, static_cast<std::uint8_t>(c));
    }
    if (s.version >= 12) put8(o, 0);
    put32(o, static_cast<std::uint32_t>(s.areas.size()));
    std::uint32_t id = 1;
    for (const NavAreaSpec& a : s.areas) {
        put32(o, id++);
        const int flag_bytes = s.version <= 8 ? 1 : s.version <= 12 ? 2 : 4;
        for (int i = 0; i < flag_bytes; ++i) put8(o, 0);
        for (float f : a.nw) putf(o, f);
        for (float f : a.se) putf(o, f);
        putf(o, a.ne_height);
        putf(o, a.sw_height);
        for (std::uint32_t n : a.connections) {
            put32(o, n);
            for (std::uint32_t k = 0; k < n; ++k) put32(o, k);
        }
        put8(o, a.hiding);
        o.insert(o.end(), std::size_t{a.hiding} * 17, std::byte{0});
        if (s.version <= 14) {
            put8(o, a.approach);
            o.insert(o.end(), std::size_t{a.approach} * 14, std::byte{0});
        }
        put32(o, static_cast<std::uint32_t>(a.encounter_spots.size()));
        for (std::uint8_t spots : a.encounter_spots) {
            o.insert(o.end(), 10, std::byte{0});
            put8(o, spots);
            o.insert(o.end(), std::size_t{spots} * 5, std::byte{0});
        }
        put16(o, a.place);
        if (s.version >= 7)
            for (std::uint32_t n : a.ladders) {
                put32(o, n);
                for (std::uint32_t k = 0; k < n; ++k) put32(o, k);
            }
        if (s.version >= 8) o.insert(o.end(), 8, std::byte{0});
        if (s.version >= 11) o.insert(o.end(), 16, std::byte{0});
        if (s.version >= 16) {
            put32(o, a.visible);
            o.insert(o.end(), std::size_t{a.visible} * 5 + 4, std::byte{0});
            put8(o, 0);
        }
    }
    return o;
}

}  // namespace navtest
