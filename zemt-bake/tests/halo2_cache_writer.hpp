#pragma once
// Writes Halo 2 cache files for the tests, the fuzz seeds and the
// benchmarks: records with their fields, tag blocks and references, geometry
// blocks with `rsrc` resources, the tag index with its name and string-id
// tables, and the file around the inflated buffer, stored whole or in zlib
// and stored chunks. Addresses inside tag data are the buffer offset plus
// kAddressBase, so the cache's address delta is -kAddressBase.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halo2test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kAddressBase = 0x10000000;
inline constexpr std::size_t kHeaderSize = 896;

inline void put_bytes(Bytes& b, std::size_t at, std::span<const std::uint8_t> v) {
    if (b.size() < at + v.size()) b.resize(at + v.size());
    std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
inline void put_u8(Bytes& b, std::size_t at, std::uint8_t v) { put_bytes(b, at, {&v, 1}); }
inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    const std::uint8_t x[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    put_bytes(b, at, x);
}
inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    const std::uint8_t x[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    put_bytes(b, at, x);
}
inline void put_f32(Bytes& b, std::size_t at, float v) { put_u32(b, at, std::bit_cast<std::uint32_t>(v)); }
inline void put_text(Bytes& b, std::size_t at, std::string_view s) {
    put_bytes(b, at, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
inline std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A group's code: the first character in the most significant byte.
inline std::uint32_t group(std::string_view four) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) code = code << 8 | static_cast<std::uint8_t>(i < four.size() ? four[i] : ' ');
    return code;
}

// One fixed-size record of tag data, its fields put at their offsets.
struct Record {
    Bytes bytes;
    explicit Record(std::size_t size) : bytes(size, 0) {}
    Record& u8(std::size_t at, std::uint8_t v) { return put_u8(bytes, at, v), *this; }
    Record& u16(std::size_t at, std::uint16_t v) { return put_u16(bytes, at, v), *this; }
    Record& i16(std::size_t at, std::int16_t v) { return put_u16(bytes, at, static_cast<std::uint16_t>(v)), *this; }
    Record& u32(std::size_t at, std::uint32_t v) { return put_u32(bytes, at, v), *this; }
    Record& f32(std::size_t at, float v) { return put_f32(bytes, at, v), *this; }
    Record& vec3(std::size_t at, float x, float y, float z) { return f32(at, x).f32(at + 4, y).f32(at + 8, z); }
    // A tag reference: the group, then the datum whose low half is the tag index.
    Record& ref(std::size_t at, std::string_view g, std::int16_t tag) {
        return u32(at, group(g)).u32(at + 4, 0xE0000000u | static_cast<std::uint16_t>(tag));
    }
    Record& block(std::size_t at, std::uint32_t count, std::uint32_t address) { return u32(at, count).u32(at + 4, address); }
    // A geometry block's description: its buffer offset, size and header
    // size at `at`, `at + 4` and `at + 8`, its resource block at `resources`.
    struct Geometry;
    Record& geometry(std::size_t at, std::size_t resources, const Geometry& g);
};

// Where a placed geometry block lies (an offset in the buffer, not an
// address) and the address of its resource entries.
struct Record::Geometry {
    std::uint32_t offset = 0xFFFFFFFF;
    std::uint32_t size = 0;
    std::uint32_t header_size = 0;
    std::uint32_t resource_count = 0;
    std::uint32_t resources = 0;
};
inline Record& Record::geometry(std::size_t at, std::size_t resources, const Geometry& g) {
    return u32(at, g.offset).u32(at + 4, g.size).u32(at + 8, g.header_size).block(resources, g.resource_count, g.resources);
}

// One resource of a geometry block to place.
struct Resource {
    std::uint8_t type = 0;
    std::int16_t primary = 0;
    std::int16_t secondary = 0;
    Bytes bytes;
};

struct Tag {
    std::string group;  // four characters (or fewer, filled with spaces)
    std::string name;
    std::int16_t index = 0;  // negative: an empty slot
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// The inflated buffer of one cache: the header, tag data placed as it is
// added, then (in body()) the tag index, the name and string-id tables.
class CacheBuilder {
public:
    CacheBuilder() : data_(kHeaderSize, 0) {}

    std::string scenario_path;
    std::string header_name;
    std::vector<std::string> string_ids;

    std::uint32_t address_of(std::size_t offset) const { return static_cast<std::uint32_t>(offset + kAddressBase); }
    std::size_t offset_of(std::uint32_t address) const { return address - kAddressBase; }
    std::size_t size() const { return data_.size(); }
    Bytes& data() { return data_; }

    // Places bytes in the tag data, aligned; their address.
    std::uint32_t place(std::span<const std::uint8_t> bytes, std::size_t align = 4) {
        const std::size_t at = (data_.size() + align - 1) / align * align;
        data_.resize(at);
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return address_of(at);
    }
    // A block of records laid end to end: its address (0 for none).
    std::uint32_t place_block(const std::vector<Record>& elements) {
        if (elements.empty()) return 0;
        Bytes all;
        for (const Record& r : elements) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        return place(all);
    }
    // A geometry block: `header_size` bytes of header, then each resource as
    // four bytes, the "crsr" marker and its bytes; the resource entries go
    // in a tag block of their own.
    Record::Geometry place_geometry(const std::vector<Resource>& resources, std::uint32_t header_size = 16) {
        Bytes block(header_size, 0xAB);
        std::vector<Record> entries;
        for (const Resource& r : resources) {
            const std::size_t at = block.size() - header_size;
            put_text(block, block.size(), "\x01\x02\x03\x04" "crsr");
            block.insert(block.end(), r.bytes.begin(), r.bytes.end());
            entries.push_back(Record(16)
                                  .u8(0, r.type)
                                  .i16(4, r.primary)
                                  .i16(6, r.secondary)
                                  .u32(8, static_cast<std::uint32_t>(r.bytes.size()))
                                  .u32(12, static_cast<std::uint32_t>(at)));
        }
        Record::Geometry g;
        g.offset = static_cast<std::uint32_t>(offset_of(place(block)));
        g.size = static_cast<std::uint32_t>(block.size());
        g.header_size = header_size;
        g.resource_count = static_cast<std::uint32_t>(entries.size());
        g.resources = place_block(entries);
        return g;
    }

    // A tag whose data lies here: its position in the tag table.
    std::uint32_t add_tag(std::string g, std::string name, std::span<const std::uint8_t> bytes) {
        const std::uint32_t address = place(bytes, 16);
        return add_entry({std::move(g), std::move(name), next_index(), address, static_cast<std::uint32_t>(bytes.size())});
    }
    std::uint32_t add_tag(std::string g, std::string name, const Record& r) { return add_tag(std::move(g), std::move(name), r.bytes); }
    // A tag whose data lies in a shared cache: address and size zero.
    std::uint32_t add_shared_tag(std::string g, std::string name) {
        return add_entry({std::move(g), std::move(name), next_index(), 0, 0});
    }
    std::uint32_t add_empty_slot() { return add_entry({"", "", -1, 0, 0}); }
    std::uint32_t add_entry(Tag t) {
        tags_.push_back(std::move(t));
        return static_cast<std::uint32_t>(tags_.size() - 1);
    }
    std::vector<Tag>& tags() { return tags_; }

    // The whole inflated buffer, its header filled in; `total` overrides the
    // header's total size.
    Bytes body() const {
        Bytes b = data_;
        const std::size_t index = (b.size() + 15) / 16 * 16;
        const std::uint32_t table = address_of(index + 32);
        put_u32(b, index, table);  // the group table's address: that of index + 32
        put_u32(b, index + 4, 0);
        put_u32(b, index + 8, table);
        put_u32(b, index + 24, static_cast<std::uint32_t>(tags_.size()));
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            const Tag& t = tags_[i];
            const std::size_t at = index + 32 + 16 * i;
            put_u32(b, at, t.index < 0 && t.group.empty() ? 0xFFFFFFFFu : group(t.group));
            put_u16(b, at + 4, static_cast<std::uint16_t>(t.index));
            put_u16(b, at + 6, static_cast<std::uint16_t>(0xE000 + i));
            put_u32(b, at + 8, t.address);
            put_u32(b, at + 12, t.size);
        }
        const auto strings = [&](const std::vector<std::string>& texts, std::size_t count_at) {
            const std::size_t table_at = b.size();
            Bytes buffer;
            for (std::size_t i = 0; i < texts.size(); ++i) {
                put_u32(b, table_at + 4 * i, static_cast<std::uint32_t>(buffer.size()));
                buffer.insert(buffer.end(), texts[i].begin(), texts[i].end());
                buffer.push_back(0);
            }
            const std::size_t buffer_at = b.size();
            b.insert(b.end(), buffer.begin(), buffer.end());
            put_u32(b, count_at, static_cast<std::uint32_t>(texts.size()));
            put_u32(b, count_at + 4, static_cast<std::uint32_t>(buffer_at));
            put_u32(b, count_at + 8, static_cast<std::uint32_t>(buffer.size()));
            put_u32(b, count_at + 12, static_cast<std::uint32_t>(table_at));
        };
        std::vector<std::string> names;
        for (const Tag& t : tags_) names.push_back(t.name);
        strings(names, 32);
        strings(string_ids, 48);
        put_text(b, 0, "daeh");
        put_u32(b, 4, 13);
        put_u32(b, 8, static_cast<std::uint32_t>(b.size()));
        put_u32(b, 16, static_cast<std::uint32_t>(index));
        put_u32(b, 20, static_cast<std::uint32_t>(b.size() - index));
        put_text(b, 144, header_name.substr(0, 31));
        put_text(b, 208, scenario_path.substr(0, 255));
        put_u32(b, 720, address_of(index));
        return b;
    }

private:
    std::int16_t next_index() const { return static_cast<std::int16_t>(tags_.size()); }
    Bytes data_;
    std::vector<Tag> tags_;
};

inline Bytes zlib_stream(std::span<const std::uint8_t> bytes, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

enum class ChunkKind { Zlib, Stored };
struct Chunk {
    ChunkKind kind = ChunkKind::Zlib;
    std::size_t size = 0;  // inflated bytes of the body after the header
};

// A cache file and the buffer it inflates to (the body with the chunk
// fields and flags of its header set as the file's).
struct CacheFile {
    Bytes file;
    Bytes inflated;
};

// The body stored whole: flags bit 0 clear.
inline CacheFile whole_cache(Bytes body) {
    put_u16(body, 28, 0);
    return {body, body};
}

// The body after the header cut into the chunks given, in order; the last
// takes what is left. The chunk table follows the header, then the chunks.
inline CacheFile chunked_cache(Bytes body, std::vector<Chunk> chunks, int level = 6) {
    if (chunks.empty()) throw std::invalid_argument("no chunks");
    const std::size_t table = kHeaderSize;
    put_u16(body, 28, 1);
    put_u32(body, 784, static_cast<std::uint32_t>(table));
    put_u32(body, 788, static_cast<std::uint32_t>(chunks.size()));
    Bytes file(body.begin(), body.begin() + kHeaderSize);
    file.resize(table + 8 * chunks.size());
    std::size_t at = kHeaderSize;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::size_t n = i + 1 == chunks.size() ? body.size() - at : std::min(chunks[i].size, body.size() - at);
        const std::span<const std::uint8_t> part(body.data() + at, n);
        at += n;
        const std::uint32_t offset = static_cast<std::uint32_t>(file.size());
        if (chunks[i].kind == ChunkKind::Zlib) {
            const Bytes z = zlib_stream(part, level);
            put_u32(file, table + 8 * i, static_cast<std::uint32_t>(z.size()));
            file.insert(file.end(), z.begin(), z.end());
        } else {
            put_u32(file, table + 8 * i, static_cast<std::uint32_t>(-static_cast<std::int64_t>(n)));
            file.push_back(0x78);
            file.push_back(0xDA);  // the two bytes a stored chunk skips
            file.insert(file.end(), part.begin(), part.end());
        }
        put_u32(file, table + 8 * i + 4, offset);
    }
    return {file, body};
}

// The body in zlib chunks of `chunk` inflated bytes each.
inline CacheFile zlib_cache(Bytes body, std::size_t chunk, int level = 6) {
    const std::size_t rest = body.size() - kHeaderSize;
    std::vector<Chunk> chunks(std::max<std::size_t>(1, (rest + chunk - 1) / chunk), Chunk{ChunkKind::Zlib, chunk});
    return chunked_cache(std::move(body), std::move(chunks), level);
}

// ---- Bitmaps, shaders and sky models ----

// Pixel format codes and bitmap kinds as elements store them.
inline constexpr std::uint16_t kA8 = 0, kA8R8G8B8 = 11, kDxt1 = 14, kDxt3 = 15, kDxt5 = 16;
inline constexpr std::uint16_t kFlat = 0, kCube = 2;

// One bitmap element (168 bytes): its size, depth 1, kind, format, levels
// below level 0, and where its pixels lie.
struct BitmapSpec {
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint16_t format = kA8R8G8B8;
    std::uint16_t mipmaps = 0;
    std::uint16_t kind = kFlat;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
inline Record bitmap_element(const BitmapSpec& b) {
    return Record(168)
        .u16(4, b.width)
        .u16(6, b.height)
        .u8(8, 1)
        .u16(10, b.kind)
        .u16(12, b.format)
        .u16(20, b.mipmaps)
        .u32(56, b.offset)
        .u32(80, b.size);
}

// Bytes placed in the cache where pixels go: their buffer offset.
inline std::uint32_t place_pixels(CacheBuilder& c, std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(c.offset_of(c.place(bytes, 16)));
}

// A bitmap tag: its elements in the block at 68.
inline std::uint32_t add_bitmap_tag(CacheBuilder& c, std::string name, const std::vector<BitmapSpec>& elements) {
    std::vector<Record> records;
    for (const BitmapSpec& b : elements) records.push_back(bitmap_element(b));
    Record tag(76);
    tag.block(68, static_cast<std::uint32_t>(records.size()), c.place_block(records));
    return c.add_tag("bitm", std::move(name), tag);
}

// A bitmap tag of one element whose pixels lie in the cache.
inline std::uint32_t add_cache_bitmap(CacheBuilder& c, std::string name, BitmapSpec b,
                                      std::span<const std::uint8_t> pixels) {
    b.offset = place_pixels(c, pixels);
    b.size = static_cast<std::uint32_t>(pixels.size());
    return add_bitmap_tag(c, std::move(name), {b});
}

// Level 0 of a w x h A8R8G8B8 bitmap, every texel the bytes (b, g, r, a).
inline Bytes bgra_texels(std::size_t w, std::size_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         std::uint8_t a) {
    Bytes out;
    for (std::size_t i = 0; i < w * h; ++i) out.insert(out.end(), {b, g, r, a});
    return out;
}

// A shader tag: the stated maps in the reference block at 12 (80-byte
// elements, the base map's reference at 0, the self-illumination map's at
// 8), and when `definition` is set one element of the definition block at
// 32 (124 bytes: the template's index at 0, the bitmap block at 4 of 12-byte
// elements with the index at 0, the constant block at 20 of 16-byte
// elements).
struct ShaderSpec {
    std::int16_t stated_base = -1;
    std::int16_t stated_illum = -1;
    bool references = false;
    bool definition = true;
    std::int16_t template_tag = -1;
    std::vector<std::int16_t> bitmaps;
    std::vector<std::array<float, 4>> constants;
};
inline std::uint32_t add_shader_tag(CacheBuilder& c, std::string name, const ShaderSpec& s) {
    Record tag(40);
    if (s.references)
        tag.block(12, 1, c.place_block({Record(80).ref(0, "bitm", s.stated_base).ref(8, "bitm", s.stated_illum)}));
    if (s.definition) {
        std::vector<Record> bitmaps, constants;
        for (std::int16_t b : s.bitmaps) bitmaps.push_back(Record(12).i16(0, b));
        for (const auto& v : s.constants) constants.push_back(Record(16).f32(0, v[0]).f32(4, v[1]).f32(8, v[2]).f32(12, v[3]));
        Record d(124);
        d.i16(0, s.template_tag)
            .block(4, static_cast<std::uint32_t>(bitmaps.size()), c.place_block(bitmaps))
            .block(20, static_cast<std::uint32_t>(constants.size()), c.place_block(constants));
        tag.block(32, 1, c.place_block({d}));
    }
    return c.add_tag("shad", std::move(name), tag);
}
// A shader template tag: only its name is read.
inline std::uint32_t add_template_tag(CacheBuilder& c, std::string name) {
    return c.add_tag("stem", std::move(name), Record(16));
}

// One segment of a textures.dat texture: raw bytes, or bytes stored as one
// zlib stream.
struct Segment {
    bool raw = false;
    Bytes bytes;  // as inflated
};
// A textures.dat file built texture by texture; add() gives a texture's
// offset (what an element's data offset holds).
struct TexturesDat {
    Bytes file;
    std::uint32_t add(const std::vector<Segment>& segments, int level = 6) {
        const auto at = static_cast<std::uint32_t>(file.size());
        put_u32(file, at, static_cast<std::uint32_t>(segments.size()));
        std::vector<Bytes> stored;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            stored.push_back(segments[i].raw ? segments[i].bytes : zlib_stream(segments[i].bytes, level));
            const auto n = static_cast<std::int64_t>(stored.back().size());
            put_u32(file, at + 4 + 4 * i, static_cast<std::uint32_t>(segments[i].raw ? -n : n));
        }
        for (const Bytes& b : stored) file.insert(file.end(), b.begin(), b.end());
        return at;
    }
};

// A sky model's section in game axes (Z up): positions, texture coordinates
// (none: no texture-coordinate stream), indices (a strip, or a plain list
// when three times the triangle count) and its parts.
struct SkySectionPart {
    std::uint16_t type = 6;
    std::uint16_t material = 0;
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};
struct SkySection {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::uint16_t> indices;
    std::uint16_t triangle_count = 0;
    std::vector<SkySectionPart> parts;
    std::uint16_t compression_flags = 0;
};

// A render model section (92 bytes): vertex and triangle counts at 4 and 6,
// compression flags at 26, the geometry block at 56 (resources at 72): the
// parts (type 0, primary 0, secondary 16: 16-byte parts), the strip (type 0,
// primary 32), the stream headers (type 0, secondary 32: kind 1 stride 12,
// kind 23 stride 8) and their buffers (type 2, secondary 0 and 1).
inline Record sky_section_record(CacheBuilder& c, const SkySection& s) {
    Bytes parts, strip, headers(s.texcoords.empty() ? 32 : 64, 0), positions, texcoords;
    for (const SkySectionPart& p : s.parts) {
        Bytes one(16, 0);
        put_u16(one, 0, p.type);
        put_u16(one, 4, p.material);
        put_u16(one, 6, p.first);
        put_u16(one, 8, p.count);
        parts.insert(parts.end(), one.begin(), one.end());
    }
    for (std::uint16_t i : s.indices) strip.push_back(static_cast<std::uint8_t>(i)), strip.push_back(static_cast<std::uint8_t>(i >> 8));
    headers[0] = 1, headers[1] = 12;
    for (const auto& p : s.positions)
        for (float v : p) put_f32(positions, positions.size(), v);
    std::vector<Resource> resources = {{0, 0, 16, parts}, {0, 32, 0, strip}, {0, 1, 32, headers}, {2, 0, 0, positions}};
    if (!s.texcoords.empty()) {
        headers[32] = 23, headers[33] = 8;
        resources[2].bytes = headers;
        for (const auto& t : s.texcoords)
            for (float v : t) put_f32(texcoords, texcoords.size(), v);
        resources.push_back({2, 0, 1, texcoords});
    }
    Record r(92);
    r.u16(4, static_cast<std::uint16_t>(s.positions.size())).u16(6, s.triangle_count).u16(26, s.compression_flags);
    return r.geometry(56, 72, c.place_geometry(resources));
}

// A render model tag: its sections at 36, one material a shader at 96
// (32-byte elements, the shader's reference at 8) and, when given, its
// compression bounds at 20 (x, y, z minimum and maximum, then u and v).
inline std::uint32_t add_sky_model(CacheBuilder& c, std::string name, const std::vector<SkySection>& sections,
                                   const std::vector<std::int16_t>& shaders,
                                   const std::vector<float>& bounds = {}) {
    std::vector<Record> records, materials;
    for (const SkySection& s : sections) records.push_back(sky_section_record(c, s));
    for (std::int16_t s : shaders) materials.push_back(Record(32).ref(8, "shad", s));
    Record model(104);
    model.block(36, static_cast<std::uint32_t>(records.size()), c.place_block(records))
        .block(96, static_cast<std::uint32_t>(materials.size()), c.place_block(materials));
    if (!bounds.empty()) {
        Record info(56);
        for (std::size_t i = 0; i < bounds.size(); ++i) info.f32(4 * i, bounds[i]);
        model.block(20, 1, c.place_block({info}));
    }
    return c.add_tag("mode", std::move(name), model);
}
// A sky tag naming its render model at 0.
inline std::uint32_t add_sky_tag(CacheBuilder& c, std::string name, std::int16_t model) {
    return c.add_tag("sky ", std::move(name), Record(128).ref(0, "mode", model));
}

// A dome of radius r over the horizon (game axes, Z up) in `rings` bands of
// `segments` quads as a plain triangle list, texture coordinates running
// once around (u) and from the horizon to the top (v); `below` bands more
// reach down under it.
inline SkySection sky_dome(float r, std::uint16_t rings, std::uint16_t segments, std::uint16_t below = 0) {
    SkySection s;
    const std::uint16_t bands = static_cast<std::uint16_t>(rings + below);
    for (std::uint16_t i = 0; i <= bands; ++i) {
        const double elevation = (static_cast<double>(i) - below) / rings * 1.5607963;  // short of the pole
        for (std::uint16_t j = 0; j <= segments; ++j) {
            const double heading = 6.283185307179586 * j / segments;
            s.positions.push_back({static_cast<float>(r * std::cos(elevation) * std::cos(heading)),
                                   static_cast<float>(r * std::cos(elevation) * std::sin(heading)),
                                   static_cast<float>(r * std::sin(elevation))});
            s.texcoords.push_back({static_cast<float>(j) / segments, static_cast<float>(i) / bands});
        }
    }
    const auto at = [&](std::uint16_t i, std::uint16_t j) { return static_cast<std::uint16_t>(i * (segments + 1) + j); };
    for (std::uint16_t i = 0; i < bands; ++i)
        for (std::uint16_t j = 0; j < segments; ++j)
            s.indices.insert(s.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    s.triangle_count = static_cast<std::uint16_t>(s.indices.size() / 3);
    s.parts.push_back({6, 0, 0, static_cast<std::uint16_t>(s.indices.size())});
    return s;
}

// The text of a failed result (its chain of context lines first), or
// "(none)" when it holds a value.
template <typename R>
std::string error_of(const R& r) {
    if (r) return "(none)";
    if constexpr (requires { r.error().to_string(); })
        return r.error().to_string();
    else
        return r.error().message();
}

inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace halo2test
