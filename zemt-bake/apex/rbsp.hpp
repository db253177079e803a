#pragma once
// The rBSP map of an Apex Legends level, gathered from the wrapped files of
// its paks: the header file "<map>.bsp" (magic, versions 47 to 52 and the
// 128-entry lump table), one lump file per present lump and the entity
// files. Lump contents come only from the lump files. Once loaded the map is
// read from many threads and never changes.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/ir/lump_files.hpp"

namespace zemt::bake::apex {

inline constexpr std::size_t kRbspHeaderSize = 2064;
inline constexpr std::size_t kRbspLumpCount = 128;

struct RbspHeader {
    std::string map_name;  // the map the bake was asked for
    std::array<std::array<std::byte, 16>, kRbspLumpCount> lump_entries{};
    std::map<std::uint8_t, std::vector<std::byte>> lumps;  // only those a lump file supplied
    std::uint32_t map_revision = 0;
    std::uint16_t version = 0;
    std::uint16_t minor_version = 0;
};

struct EntityFile {
    std::string base_name;
    std::vector<std::byte> bytes;
};

struct RbspMap {
    RbspHeader header;
    std::vector<EntityFile> entity_files;  // sorted by base name
};

// Checks a header file and takes its fields; the lump contents stay empty.
platform::Result<RbspHeader> read_rbsp_header(std::string_view map_name, std::span<const std::byte> bytes);

// Finds and reads the map's header, lump and entity files (lump files in
// parallel on the pool).
platform::Result<RbspMap> load_rbsp(ApexVfs& vfs);

// The contents of a lump, or none when no lump file supplied it.
std::optional<std::span<const std::byte>> rbsp_lump(const RbspHeader& header, std::uint8_t index);

// A lump as consecutive records of one size. Fields are copied out of the
// bytes, so the records' alignment never matters.
class LumpRecords {
public:
    LumpRecords() = default;
    LumpRecords(std::span<const std::byte> bytes, std::size_t record_size)
        : bytes_(bytes), record_size_(record_size) {}
    std::size_t size() const { return record_size_ == 0 ? 0 : bytes_.size() / record_size_; }
    bool empty() const { return size() == 0; }
    std::size_t record_size() const { return record_size_; }
    // Record i (i below size()).
    std::span<const std::byte> record(std::size_t i) const { return bytes_.subspan(i * record_size_, record_size_); }
    // A little-endian field of type T at byte `at` of record i; the field
    // must lie inside the record.
    template <typename T>
    T get(std::size_t i, std::size_t at) const {
        static_assert(std::endian::native == std::endian::little);
        T value;
        std::memcpy(&value, bytes_.data() + i * record_size_ + at, sizeof(T));
        return value;
    }

private:
    std::span<const std::byte> bytes_;
    std::size_t record_size_ = 0;
};

// The lump's records; an absent lump is empty. A length that is not a
// whole number of records is an error.
platform::Result<LumpRecords> lump_records(const RbspHeader& header, std::uint8_t index, std::size_t record_size);

}  // namespace zemt::bake::apex
