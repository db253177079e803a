#pragma once
// Call of Duty 4 fixtures for tests, fuzz seeds and benchmarks: unsigned
// fastfiles around a zone, a synthetic install laid out as the game lays
// its own (a language folder of fastfiles below zone, iwd archives in
// main), and one writer per zone record type on the IW zone writer. Each
// record writer lays the record's fields at the offsets of the record's
// table and then the data its pointers lead to, in the order the game
// stores it; the record is written as read inline from an asset pointer
// (the temp block entered, block 4 for what the record points to).

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/tests/iw_zone_writer.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace cod4test {

namespace fs = std::filesystem;
using iwtest::ZoneWriter;

// ---- fastfiles ----

// "IWffu100", version 5, then the zone as one zlib stream.
inline std::vector<std::uint8_t> write_iw3_fastfile(const std::vector<std::uint8_t>& zone, int level = 6,
                                                    std::uint32_t version = 5, std::string_view magic = "IWffu100") {
    uLongf size = compressBound(static_cast<uLong>(zone.size()));
    std::vector<std::uint8_t> body(size);
    compress2(body.data(), &size, zone.data(), static_cast<uLong>(zone.size()), level);
    body.resize(size);
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.resize(8, 0);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A zone with an empty asset list (no script strings, no entries).
inline std::vector<std::uint8_t> empty_iw3_zone() {
    ZoneWriter w(iwtest::Game::Iw3);
    w.asset_list({}, {}, false);
    return w.finish();
}

inline void write_file(const fs::path& p, const void* data, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void write_file(const fs::path& p, const std::vector<std::uint8_t>& b) { write_file(p, b.data(), b.size()); }
inline void write_file(const fs::path& p, const std::vector<std::byte>& b) { write_file(p, b.data(), b.size()); }

// ---- the synthetic install ----

struct InstallZones {
    std::vector<std::uint8_t> common_mp = empty_iw3_zone();
    std::vector<std::uint8_t> map = empty_iw3_zone();
};

// <dir>/zone/english holds common_mp.ff, mp_zemt_cod4.ff, mp_zemt_cod4_load.ff
// and localized_common_mp.ff; <dir>/main holds iw_00.iwd and iw_01.iwd with
// images. Only mp_zemt_cod4 is a map.
inline void write_cod4_install(const fs::path& dir, const InstallZones& zones = {}) {
    const fs::path english = dir / "zone" / "english";
    write_file(english / "common_mp.ff", write_iw3_fastfile(zones.common_mp));
    write_file(english / "mp_zemt_cod4.ff", write_iw3_fastfile(zones.map));
    write_file(english / "mp_zemt_cod4_load.ff", write_iw3_fastfile(empty_iw3_zone()));
    write_file(english / "localized_common_mp.ff", write_iw3_fastfile(empty_iw3_zone()));
    write_file(dir / "main" / "iw_00.iwd",
               q3test::make_zip({q3test::stored("images/zemt_floor.iwi", "iw_00 floor"),
                                 q3test::stored("images/zemt_wall.iwi", "iw_00 wall")}));
    write_file(dir / "main" / "iw_01.iwd",
               q3test::make_zip({q3test::stored("images/zemt_floor.iwi", "iw_01 floor"),
                                 q3test::stored("images/zemt_sky_ft.iwi", "iw_01 sky")}));
}

}  // namespace cod4test
