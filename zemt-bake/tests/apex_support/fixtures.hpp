#pragma once
// Apex fixtures written from the formats' layouts: RPak files (a raw body,
// or an Oodle body of hand-built uncompressed and memset Kraken blocks or of
// the decoder tests' Kraken encoder), their tables and pages, wrapped files
// and streaming files. Used by the apex tests, the fuzz seeds and the
// benchmarks; each writes in milliseconds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/apex/rpak.hpp"

namespace zemt::bake::apex::fixture {

using Bytes = std::vector<std::byte>;

Bytes text(std::string_view s);
void put_u16(Bytes& b, std::size_t at, std::uint16_t v);
void put_u32(Bytes& b, std::size_t at, std::uint32_t v);
void put_u64(Bytes& b, std::size_t at, std::uint64_t v);
// Bytes from (offset, bytes) rows over a buffer of `size` zero bytes.
struct Row {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};
Bytes from_rows(std::size_t size, std::initializer_list<Row> rows);

struct AssetSpec {
    std::uint64_t guid = 0;
    PagePointer header;
    PagePointer data;
    std::int64_t starpak_offset = -1;
    std::int64_t optional_starpak_offset = -1;
    std::uint32_t type = 0;
    std::uint8_t version = 0;
    std::uint32_t word_38 = 0;
    std::uint16_t word_40 = 0;
    std::uint32_t word_44 = 0;
};

struct PageSpec {
    std::uint32_t segment = 0;
    Bytes bytes;
};

// The decompressed body's tables and pages.
struct PakSpec {
    std::vector<std::string> starpak_names;           // each written with a NUL after it
    std::vector<std::string> optional_starpak_names;
    std::vector<RpakSegment> segments;
    std::vector<PageSpec> pages;
    std::vector<AssetSpec> assets;
    std::vector<std::uint64_t> tail_words;
    std::uint32_t count_54 = 0, count_60 = 0, count_64 = 0, count_68 = 0, count_74 = 0, count_78 = 0;
    std::uint64_t word_08 = 0;
    std::uint32_t pad_to = 0;  // the body grown with zero bytes to at least this length

    // Adds a page and answers its index.
    std::uint32_t add_page(Bytes bytes, std::uint32_t segment = 0);
    // Appends bytes to page `page` and answers where they start.
    PagePointer append(std::uint32_t page, std::span<const std::byte> bytes);
};

// The body a PakSpec lays out: name blocks, segments, pages, the count_54
// entries, assets, tail words, the skipped blocks, then the pages.
Bytes pak_body(const PakSpec& spec);

enum class BodyForm {
    Raw,          // flags 0: the body as it is
    Uncompressed, // flags 0x200: restart blocks of 0x40000 uncompressed bytes
    Kraken,       // flags 0x200: Kraken-encoded spans of `span` bytes, each opening with a restart block
};
struct FileOptions {
    BodyForm form = BodyForm::Raw;
    std::size_t span = 0x40000;   // Kraken: bytes per independently decodable span
    std::uint16_t flags_extra = 0;
};

// The 128-byte header for a body of `body_size` bytes and a stream of
// `compressed` bytes, with the PakSpec's counts.
Bytes rpak_header(const PakSpec& spec, std::uint16_t flags, std::uint64_t compressed, std::uint64_t body_size);
// A whole file: header and the body in the asked form.
Bytes rpak_file(const PakSpec& spec, const FileOptions& options = {});
// A file whose Oodle body is the given stream, for a body of `body_size`.
Bytes rpak_file_with_stream(const PakSpec& spec, std::span<const std::byte> stream, std::uint64_t body_size);

// Hand-built Kraken blocks: uncompressed (the bytes follow the header) and a
// memset quantum (0x40000 bytes of one value, or fewer at the stream's end).
Bytes kraken_uncompressed_block(std::span<const std::byte> data, bool restart);
Bytes kraken_memset_block(std::uint8_t value, bool restart);
// The decoder tests' Kraken encoder over data, in spans of `span` bytes.
Bytes kraken_spans(std::span<const std::byte> data, std::size_t span);

// A wrapped file of a pak: header (40 bytes) and name in `header_page`, the
// content in `data_page` unless streamed.
struct WrapSpec {
    std::string name;
    Bytes content;                  // the bytes the pak (or streaming file) holds
    std::uint32_t size = 0;         // the header's size
    std::uint32_t stored_size = 0;  // the header's stored size
    std::uint16_t flags = 0;
    std::uint16_t name_skip = 0;
    std::int64_t starpak_offset = -1;
    std::int64_t optional_starpak_offset = -1;
    std::uint8_t version = 7;
    bool null_name = false;
};
// Adds the wrap asset; its GUID is `guid`. Answers the asset's index.
std::size_t add_wrap(PakSpec& spec, std::uint32_t header_page, std::uint32_t data_page, const WrapSpec& w,
                     std::uint64_t guid);
// A plain wrapped file: content stored as it is (flags 0, size = stored size).
WrapSpec plain_wrap(std::string name, Bytes content);

// Deterministic bytes with some structure (text-like runs and noise).
Bytes pattern(std::size_t n, std::uint32_t seed);
// Words and punctuation: bytes the Kraken encoder compresses well.
Bytes text_like(std::size_t n, std::uint32_t seed);

// Writes bytes to a file, creating its folder; aborts the test program on failure.
void write_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

// An rBSP header file of `size` bytes (at least 16) with the version fields.
Bytes rbsp_header_file(std::uint16_t version, std::uint16_t minor, std::uint32_t revision, std::size_t size = 2064);

}  // namespace zemt::bake::apex::fixture
