#pragma once
// Reflex map texts for the tests, the fuzz seeds and the benchmark: a small
// map written out line by line, tab for tab, whose parse the tests assert
// field by field; a writer of generated maps (boxes, prefab chains, large
// maps); and the files of a synthetic install (map files, .pak archives).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "zemt-bake/tests/q3_zip_writer.hpp"

namespace reflextest {

namespace fs = std::filesystem;

// Version 8; a prefab "Crate" (a light and a teleporter with a one-face
// brush) before the global section: a WorldSpawn with a box brush, a player
// spawn and an instance of the crate. Line numbers are in the comments.
inline constexpr std::string_view kCrateMap =
    "reflex map version 8\n"                                                           // 1
    "prefab Crate\n"                                                                   // 2
    "\tentity\n"                                                                       // 3
    "\t\ttype PointLight\n"                                                            // 4
    "\t\tVector3 position 10.000000 0.000000 0.000000\n"                               // 5
    "\t\tColourXRGB32 color ffffc080\n"                                                // 6
    "\t\tFloat intensity 2.5\n"                                                        // 7
    "\tentity\n"                                                                       // 8
    "\t\ttype Teleporter\n"                                                            // 9
    "\tbrush\n"                                                                        // 10
    "\t\tvertices\n"                                                                   // 11
    "\t\t\t-16.000000 0.000000 -16.000000\n"                                           // 12
    "\t\t\t16.000000 0.000000 -16.000000\n"                                            // 13
    "\t\t\t16.000000 0.000000 16.000000\n"                                             // 14
    "\t\tfaces\n"                                                                      // 15
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 0 1 2 0x00ff00ff\n"             // 16
    "global\n"                                                                         // 17
    "\tentity\n"                                                                       // 18
    "\t\ttype WorldSpawn\n"                                                            // 19
    "\t\tString32 targetGameOverCamera end\n"                                          // 20
    "\t\tUInt8 playersMax 16\n"                                                        // 21
    "\t\tColourXRGB32 skyTopColor ff6495ed\n"                                          // 22
    "\tbrush\n"                                                                        // 23
    "\t\tvertices\n"                                                                   // 24
    "\t\t\t-64.000000 0.000000 -64.000000\n"                                           // 25
    "\t\t\t64.000000 0.000000 -64.000000\n"                                            // 26
    "\t\t\t64.000000 0.000000 64.000000\n"                                             // 27
    "\t\t\t-64.000000 0.000000 64.000000\n"                                            // 28
    "\t\t\t-64.000000 -16.000000 -64.000000\n"                                         // 29
    "\t\t\t64.000000 -16.000000 -64.000000\n"                                          // 30
    "\t\t\t64.000000 -16.000000 64.000000\n"                                           // 31
    "\t\t\t-64.000000 -16.000000 64.000000\n"                                          // 32
    "\t\tfaces\n"                                                                      // 33
    "\t\t\t0.000000 0.000000 0.250000 0.250000 0.000000 0 3 2 1 0xff808080 internal/editor/textures/grid\n"  // 34
    "\t\t\t0.000000 0.000000 0.250000 0.250000 0.000000 4 5 6 7 0xff808080 internal/editor/textures/grid\n"  // 35
    "\t\t\t8.000000 -4.000000 1.000000 1.000000 90.000000 0 1 5 4 0xff0000ff base/wall\n"                   // 36
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 1 2 6 5 0xff0000ff base/wall\n"                     // 37
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 2 3 7 6 0xff0000ff base/wall\n"                     // 38
    "\t\t\t0.000000 0.000000 1.000000 1.000000 0.000000 3 0 4 7 0xff0000ff base/wall\n"                     // 39
    "\tentity\n"                                                                       // 40
    "\t\ttype PlayerSpawn\n"                                                           // 41
    "\t\tVector3 position 16.000000 0.000000 32.000000\n"                              // 42
    "\t\tVector3 angles 90.000000 0.000000 0.000000\n"                                 // 43
    "\t\tBool8 teamA 0\n"                                                              // 44
    "\t\tBool8 teamB 1\n"                                                              // 45
    "\tentity\n"                                                                       // 46
    "\t\ttype Prefab\n"                                                                // 47
    "\t\tVector3 position 0.000000 0.000000 100.000000\n"                              // 48
    "\t\tVector3 angles 90.000000 0.000000 0.000000\n"                                 // 49
    "\t\tString64 prefabName crate\n";                                                 // 50

// Map text built line by line: each call writes one line at its depth.
class MapWriter {
public:
    MapWriter& version(std::uint32_t v) { return line(0, fmt::format("reflex map version {}", v)); }
    MapWriter& prefab(std::string_view name) { return line(0, fmt::format("prefab {}", name)); }
    MapWriter& global() { return line(0, "global"); }
    MapWriter& entity(std::string_view type) {
        line(1, "entity");
        return line(2, fmt::format("type {}", type));
    }
    MapWriter& prop(std::string_view kind, std::string_view name, std::string_view value) {
        return line(2, fmt::format("{} {} {}", kind, name, value));
    }
    MapWriter& vec(std::string_view name, float x, float y, float z) {
        return line(2, fmt::format("Vector3 {} {:.6f} {:.6f} {:.6f}", name, x, y, z));
    }
    // An instance of a prefab at a position with angles in degrees.
    MapWriter& instance(std::string_view prefab_name, float x = 0, float y = 0, float z = 0, float yaw = 0) {
        entity("Prefab");
        vec("position", x, y, z);
        if (yaw != 0) vec("angles", yaw, 0, 0);
        return prop("String64", "prefabName", prefab_name);
    }
    // A box brush from lo to hi: 8 vertices and 6 quad faces, each textured.
    MapWriter& box(float lx, float ly, float lz, float hx, float hy, float hz, std::string_view texture = "base/wall") {
        line(1, "brush");
        line(2, "vertices");
        for (int i = 0; i < 8; ++i)
            line(3, fmt::format("{:.6f} {:.6f} {:.6f}", (i & 1) ? hx : lx, (i & 4) ? hy : ly, (i & 2) ? hz : lz));
        line(2, "faces");
        static constexpr int kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& q : kQuads)
            line(3, fmt::format("0.000000 0.000000 1.000000 1.000000 0.000000 {} {} {} {} 0xff808080 {}", q[0], q[1], q[2],
                                q[3], texture));
        return *this;
    }
    MapWriter& line(int depth, std::string_view content) {
        text_.append(static_cast<std::size_t>(depth), '\t');
        text_ += content;
        text_ += '\n';
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Prefabs p1 ... p<depth>: each holds `fan` instances of the next, the last
// `fan` entities of type Marker; the global section one instance of p1 and a
// WorldSpawn. Fully expanded: fan^depth markers.
inline std::string fanned_prefab_map(int depth, int fan) {
    MapWriter w;
    w.version(8);
    for (int level = 1; level <= depth; ++level) {
        w.prefab(fmt::format("p{}", level));
        for (int i = 0; i < fan; ++i) {
            if (level == depth) {
                w.entity("Marker");
            } else {
                w.instance(fmt::format("p{}", level + 1), static_cast<float>(i), 0, 0);
            }
        }
    }
    w.global().entity("WorldSpawn").instance("p1");
    return w.text();
}

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A .pak archive of stored entries (name, content).
inline void write_pak(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<q3test::ZipEntry> entries;
    for (const auto& [name, content] : files) entries.push_back(q3test::stored(name, content));
    const q3test::Bytes zip = q3test::make_zip(entries);
    write_text(path, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size()));
}

}  // namespace reflextest
