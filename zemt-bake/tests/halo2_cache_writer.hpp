#pragma once
// Writes Halo 2 cache files for the tests, the fuzz seeds and the
// benchmarks: records with their fields, tag blocks and references, geometry
// blocks with `rsrc` resources, the tag index with its name and string-id
// tables, and the file around the inflated buffer, stored whole or in zlib
// and stored chunks. Addresses inside tag data are the buffer offset plus
// kAddressBase, so the cache's address delta is -kAddressBase.

#include <zlib.h>

#include <algorithm>
#include <bit>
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
