#pragma once
// IW-engine fastfiles and install trees for tests, fuzz seeds and
// benchmarks. A fastfile is a magic, a u32 version, the header bytes that
// follow it, then the zone as one zlib stream: as it is (unsigned), or
// signed as Modern Warfare 2 lays it out (8192 bytes, then periods of one
// skip block of 8192 bytes and up to 256 blocks of the stream). The skip
// blocks hold a text that is not zlib, so a reader that keeps any of them
// in the stream fails. An install tree is the fastfiles of zone's folders
// and the iwd archives of main. The synthetic Modern Warfare 2 and Black
// Ops installs are laid out as the games lay theirs.

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/tests/iw_zone_writer.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace iwtest {

namespace fs = std::filesystem;

// ---- files ----

inline void write_file(const fs::path& p, const void* data, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void write_file(const fs::path& p, const std::vector<std::uint8_t>& b) { write_file(p, b.data(), b.size()); }
inline void write_file(const fs::path& p, const std::vector<std::byte>& b) { write_file(p, b.data(), b.size()); }

// ---- fastfiles ----

// How the zlib stream follows the version field.
struct FastfileForm {
    std::size_t header_pad = 0;  // header bytes after the version (Modern Warfare 2: 9)
    bool signed_body = false;    // Modern Warfare 2's signed layout
};
inline constexpr FastfileForm kMw2Unsigned{9, false};
inline constexpr FastfileForm kMw2Signed{9, true};

// What every byte of a signed fastfile that is not the stream holds.
inline constexpr std::string_view kSkipText = "zemt skip block ";
inline constexpr std::size_t kSignedBlock = 8192;
inline constexpr std::size_t kSignedChunks = 256;

inline void append_skip_bytes(std::vector<std::uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(kSkipText[i % kSkipText.size()]));
}

// The zone compressed as one zlib stream at `level` (0 stores it).
inline std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// A fastfile around a stream given as it is (which need not be zlib).
inline std::vector<std::uint8_t> fastfile_from_stream(const std::vector<std::uint8_t>& stream, std::uint32_t version,
                                                      std::string_view magic, const FastfileForm& form = {}) {
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    out.resize(8, 0);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
    out.resize(out.size() + form.header_pad, 0);
    if (!form.signed_body) {
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    }
    append_skip_bytes(out, kSignedBlock);
    for (std::size_t at = 0; at < stream.size();) {
        append_skip_bytes(out, kSignedBlock);
        const std::size_t take = std::min(kSignedChunks * kSignedBlock, stream.size() - at);
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
    }
    return out;
}

inline std::vector<std::uint8_t> write_fastfile(const std::vector<std::uint8_t>& zone, std::uint32_t version,
                                                std::string_view magic, const FastfileForm& form = {},
                                                int level = 6) {
    return fastfile_from_stream(zlib_stream(zone, level), version, magic, form);
}

// Modern Warfare 2: "IWff0100" signed or "IWffu100", version 276.
inline std::vector<std::uint8_t> write_mw2_fastfile(const std::vector<std::uint8_t>& zone, bool signed_body,
                                                    int level = 6) {
    return write_fastfile(zone, 276, signed_body ? "IWff0100" : "IWffu100", signed_body ? kMw2Signed : kMw2Unsigned,
                          level);
}
// Black Ops: "IWffu100", version 473.
inline std::vector<std::uint8_t> write_bo1_fastfile(const std::vector<std::uint8_t>& zone, int level = 6) {
    return write_fastfile(zone, 473, "IWffu100", {}, level);
}

// A Modern Warfare 2 zone's header count (its first u32) set to the bytes
// after its 40-byte header, as the game writes it.
inline std::vector<std::uint8_t> with_iw4_count(std::vector<std::uint8_t> zone) {
    if (zone.size() < 40) return zone;
    const auto count = static_cast<std::uint32_t>(zone.size() - 40);
    std::memcpy(zone.data(), &count, 4);
    return zone;
}

// A zone with an empty asset list (no script strings, no entries).
inline std::vector<std::uint8_t> empty_zone(Game game) {
    ZoneWriter w(game);
    w.asset_list({}, {}, false);
    return game == Game::Iw4 ? with_iw4_count(w.finish()) : w.finish();
}

// ---- install trees ----

struct ZoneFile {
    std::string folder;  // below zone/
    std::string name;
    std::vector<std::uint8_t> bytes;
};
struct Archive {
    std::string name;  // below main/
    std::vector<q3test::ZipEntry> entries;
};

inline void write_iw_install(const fs::path& dir, const std::vector<ZoneFile>& zone,
                             const std::vector<Archive>& main) {
    for (const ZoneFile& f : zone) write_file(dir / "zone" / f.folder / f.name, f.bytes);
    for (const Archive& a : main) write_file(dir / "main" / a.name, q3test::make_zip(a.entries));
}

// A 4 x 4 ARGB8 IWI file (version 6) with its full chain, smallest level
// first, every texel the colour (bytes as the file stores them).
inline std::string iwi_argb8_file(std::array<std::uint8_t, 4> texel) {
    std::string out = {'I', 'W', 'i', 6, 1, 0, 4, 0, 4, 0, 1, 0};
    out.resize(28, 0);
    for (int n : {1, 4, 16})
        for (int k = 0; k < n; ++k) out.append(reinterpret_cast<const char*>(texel.data()), 4);
    return out;
}

// main/iw_00.iwd and main/iw_01.iwd: zemt_floor in both (iw_01's wins),
// zemt_wall in iw_00, zemt_sky_ft in iw_01. With `iwi_images` the winning
// floor and the wall are IWI files, else texts naming their archive.
inline std::vector<Archive> image_archives(bool iwi_images) {
    const std::string floor = iwi_images ? iwi_argb8_file({60, 120, 180, 255}) : "iw_01 floor";
    const std::string wall = iwi_images ? iwi_argb8_file({200, 180, 160, 255}) : "iw_00 wall";
    return {{"iw_00.iwd", {q3test::stored("images/zemt_floor.iwi", "iw_00 floor"),
                           q3test::stored("images/zemt_wall.iwi", wall)}},
            {"iw_01.iwd", {q3test::stored("images/zemt_floor.iwi", floor),
                           q3test::stored("images/zemt_sky_ft.iwi", "iw_01 sky")}}};
}

// ---- the synthetic installs ----

struct Mw2InstallZones {
    std::vector<std::uint8_t> common_mp = empty_zone(Game::Iw4);
    std::vector<std::uint8_t> map = empty_zone(Game::Iw4);
    bool iwi_images = false;
};

// zone/english (signed fastfiles) and zone/french (unsigned) each hold
// common_mp.ff, mp_zemt_mw2.ff and mp_zemt_mw2_load.ff; main holds iw_00.iwd
// and iw_01.iwd. Only mp_zemt_mw2 is a map. The zones' counts are set.
inline void write_mw2_install(const fs::path& dir, const Mw2InstallZones& zones = {}) {
    std::vector<ZoneFile> files;
    for (const auto& [folder, signed_body] : {std::pair{"english", true}, std::pair{"french", false}}) {
        files.push_back({folder, "common_mp.ff", write_mw2_fastfile(with_iw4_count(zones.common_mp), signed_body)});
        files.push_back({folder, "mp_zemt_mw2.ff", write_mw2_fastfile(with_iw4_count(zones.map), signed_body)});
        files.push_back({folder, "mp_zemt_mw2_load.ff", write_mw2_fastfile(empty_zone(Game::Iw4), signed_body)});
    }
    write_iw_install(dir, files, image_archives(zones.iwi_images));
}

struct Bo1InstallZones {
    std::vector<std::uint8_t> common_mp = empty_zone(Game::T5);
    std::vector<std::uint8_t> common_zombie = empty_zone(Game::T5);
    std::vector<std::uint8_t> map = empty_zone(Game::T5);
    std::vector<std::uint8_t> zombie_map = empty_zone(Game::T5);
    bool iwi_images = false;
};

// zone/Common holds common_mp.ff, common_zombie.ff, mp_fixture.ff and
// zombie_fixture.ff; main holds iw_00.iwd and iw_01.iwd. The maps are
// mp_fixture and zombie_fixture.
inline void write_bo1_install(const fs::path& dir, const Bo1InstallZones& zones = {}) {
    write_iw_install(dir,
                     {{"Common", "common_mp.ff", write_bo1_fastfile(zones.common_mp)},
                      {"Common", "common_zombie.ff", write_bo1_fastfile(zones.common_zombie)},
                      {"Common", "mp_fixture.ff", write_bo1_fastfile(zones.map)},
                      {"Common", "zombie_fixture.ff", write_bo1_fastfile(zones.zombie_map)}},
                     image_archives(zones.iwi_images));
}

}  // namespace iwtest
