#pragma once
// Writes VPK archive sets for the tests from the format's definition: the
// directory file (version 1 with its 12-byte header, version 2 with its
// 28-byte one), the tree of extensions, folders and names with 18-byte entry
// records and preload bytes, data after the tree (archive 0x7FFF) and the
// numbered archives beside the directory file. Every Source and Source 2
// install fixture is written through it.
//
// Two levels: `vpk_tree` / `vpk_dir_file` lay out records exactly as given
// (any archive index, offset, length or terminator, for the broken cases),
// and `VpkSetWriter` places whole files and writes a consistent set.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace sourcetest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

inline constexpr std::uint16_t kInDirectory = 0x7FFF;

inline Bytes bytes_of(std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    return Bytes(p, p + s.size());
}
inline std::string text_of(std::span<const std::byte> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

inline void le16(Bytes& o, std::uint32_t v) {
    o.push_back(std::byte(v & 0xFF));
    o.push_back(std::byte((v >> 8) & 0xFF));
}
inline void le32(Bytes& o, std::uint32_t v) {
    le16(o, v & 0xFFFF);
    le16(o, v >> 16);
}
inline void cstr(Bytes& o, std::string_view s) {
    for (char c : s) o.push_back(std::byte(static_cast<unsigned char>(c)));
    o.push_back(std::byte{0});
}
inline void append(Bytes& o, std::span<const std::byte> b) { o.insert(o.end(), b.begin(), b.end()); }

// One record of the tree, stored as given.
struct VpkTreeEntry {
    std::string ext;           // "vmt"
    std::string dir;           // "materials/brick", or " " for the root
    std::string name;          // "wall", without extension
    Bytes preload;             // the P preload bytes after the record
    std::uint16_t archive = kInDirectory;
    std::uint32_t offset = 0;  // in the archive (kInDirectory: from the tree's end)
    std::uint32_t length = 0;  // bytes after the preload
    std::uint32_t crc = 0;
    std::uint16_t terminator = 0xFFFF;
};

// The tree: extensions in first-seen order, under each its folders in
// first-seen order, under each its names in the given order; every list
// closed by an empty string, the tree by an empty extension.
inline Bytes vpk_tree(std::span<const VpkTreeEntry> entries) {
    std::vector<std::string> exts;
    for (const auto& e : entries)
        if (std::find(exts.begin(), exts.end(), e.ext) == exts.end()) exts.push_back(e.ext);
    Bytes o;
    for (const auto& ext : exts) {
        cstr(o, ext);
        std::vector<std::string> dirs;
        for (const auto& e : entries)
            if (e.ext == ext && std::find(dirs.begin(), dirs.end(), e.dir) == dirs.end()) dirs.push_back(e.dir);
        for (const auto& dir : dirs) {
            cstr(o, dir);
            for (const auto& e : entries) {
                if (e.ext != ext || e.dir != dir) continue;
                cstr(o, e.name);
                le32(o, e.crc);
                le16(o, static_cast<std::uint32_t>(e.preload.size()));
                le16(o, e.archive);
                le32(o, e.offset);
                le32(o, e.length);
                le16(o, e.terminator);
                append(o, e.preload);
            }
            cstr(o, "");
        }
        cstr(o, "");
    }
    cstr(o, "");
    return o;
}

// Signature, version and tree size; version 2 adds four section sizes.
inline Bytes vpk_header(std::uint32_t version, std::uint32_t tree_size, std::uint32_t data_size = 0) {
    Bytes o;
    le32(o, 0x55AA1234);
    le32(o, version);
    le32(o, tree_size);
    if (version == 2) {
        le32(o, data_size);  // file data section
        le32(o, 0);          // archive digests
        le32(o, 0);          // other digests
        le32(o, 0);          // signature
    }
    return o;
}

// A whole directory file: header, tree, then the data that 0x7FFF entries address.
inline Bytes vpk_dir_file(std::uint32_t version, std::span<const VpkTreeEntry> entries,
                          std::span<const std::byte> data = {}) {
    const Bytes tree = vpk_tree(entries);
    Bytes o = vpk_header(version, static_cast<std::uint32_t>(tree.size()), static_cast<std::uint32_t>(data.size()));
    append(o, tree);
    append(o, data);
    return o;
}

inline void write_file(const fs::path& path, std::span<const std::byte> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// Where a file's bytes go: the first `preload` bytes into the tree (at most
// the whole file), the rest into archive `archive` (kInDirectory: after the
// tree of the directory file).
struct VpkPlace {
    std::size_t preload = 0;
    std::uint16_t archive = 0;
};
inline VpkPlace preload_only() { return {SIZE_MAX, kInDirectory}; }
inline VpkPlace in_directory(std::size_t preload = 0) { return {preload, kInDirectory}; }
inline VpkPlace in_archive(std::uint16_t index, std::size_t preload = 0) { return {preload, index}; }

// A consistent archive set made of whole files.
class VpkSetWriter {
public:
    // `path` as a game names it ("materials/brick/wall.vmt"; a name without a
    // folder goes to the root " "). Added order is tree order.
    VpkSetWriter& add(std::string_view path, std::span<const std::byte> bytes, VpkPlace place = {}) {
        VpkTreeEntry e;
        const std::size_t slash = path.rfind('/');
        std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
        e.dir = slash == std::string_view::npos ? std::string(" ") : std::string(path.substr(0, slash));
        const std::size_t dot = file.rfind('.');
        if (dot == std::string_view::npos) throw std::invalid_argument("a VPK file needs an extension");
        e.name = std::string(file.substr(0, dot));
        e.ext = std::string(file.substr(dot + 1));
        const std::size_t pre = std::min(place.preload, bytes.size());
        e.preload.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pre));
        const auto rest = bytes.subspan(pre);
        e.archive = place.archive;
        e.length = static_cast<std::uint32_t>(rest.size());
        Bytes& data = place.archive == kInDirectory ? dir_data_ : archives_[place.archive];
        e.offset = rest.empty() ? 0 : static_cast<std::uint32_t>(data.size());
        append(data, rest);
        entries_.push_back(std::move(e));
        return *this;
    }
    VpkSetWriter& add(std::string_view path, std::string_view text, VpkPlace place = {}) {
        const Bytes b = bytes_of(text);
        return add(path, std::span<const std::byte>(b), place);
    }

    // A record as given, its bytes placed by the caller (a far archive
    // index, a length past the end, a bad terminator).
    VpkSetWriter& add_record(VpkTreeEntry e) {
        entries_.push_back(std::move(e));
        return *this;
    }

    const std::vector<VpkTreeEntry>& entries() const { return entries_; }
    Bytes directory_bytes(std::uint32_t version = 2) const { return vpk_dir_file(version, entries_, dir_data_); }

    // Writes <folder>/<stem>_dir.vpk and <stem>_NNN.vpk for every archive
    // used; returns the directory file's path.
    fs::path write(const fs::path& folder, std::string_view stem = "pak01", std::uint32_t version = 2) const {
        const fs::path dir = folder / fmt::format("{}_dir.vpk", stem);
        write_file(dir, directory_bytes(version));
        for (const auto& [index, data] : archives_) write_file(folder / fmt::format("{}_{:03}.vpk", stem, index), data);
        return dir;
    }

private:
    std::vector<VpkTreeEntry> entries_;
    Bytes dir_data_;
    std::map<std::uint16_t, Bytes> archives_;
};

}  // namespace sourcetest
