#include "zemt-bake/source/bsp.hpp"

#include <stdexcept>

#include <bit>
#include <cstring>

#include "platform/utf8.hpp"
#include "zemt-bake/archive/zip.hpp"

namespace zemt::bake::source {

using platform::Error;
using platform::Result;

namespace {

std::uint32_t load_u32(const std::byte* p) {
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}
std::int32_t load_i32(const std::byte* p) { return static_cast<std::int32_t>(load_u32(p)); }

bool starts_with_tag(std::span<const std::byte> b, const char (&tag)[5]) {
    return b.size() >= 4 && std::memcmp(b.data(), tag, 4) == 0;
}

}  // namespace

Result<VbspHeader> read_vbsp_header(std::span<const std::byte> file) {
    if (file.size() < kVbspHeaderSize) return platform::fail("too short to be a VBSP file");
    if (!starts_with_tag(file, "VBSP"))
        return platform::failf("not a VBSP file (magic [{}, {}, {}, {}])", std::to_integer<unsigned>(file[0]),
                               std::to_integer<unsigned>(file[1]), std::to_integer<unsigned>(file[2]),
                               std::to_integer<unsigned>(file[3]));
    VbspHeader h;
    h.version = load_i32(file.data() + 4);
    if (h.version < kVbspMinVersion || h.version > kVbspMaxVersion)
        return platform::failf("VBSP version {}, only {}..={} is supported", h.version, kVbspMinVersion,
                               kVbspMaxVersion);
    h.map_revision = load_i32(file.data() + 1032);
    return h;
}

Result<LumpBytes> decode_lzma_lump(std::span<const std::byte> bytes) {
    if (bytes.size() <= 3 || !starts_with_tag(bytes, "LZMA")) return LumpBytes{bytes, std::nullopt};
    if (bytes.size() <= 16) return platform::failf("lzma lump: {} byte header is truncated", bytes.size());
    const std::uint32_t unpacked = load_u32(bytes.data() + 4);
    const std::uint32_t packed = load_u32(bytes.data() + 8);
    if (bytes.size() < std::uint64_t{packed} + 17)
        return platform::failf("lzma lump: {} byte stream runs past the {} byte lump", packed, bytes.size());
    auto lzma_error = [](std::string message) {
        return std::unexpected(Error("lzma: " + std::move(message)).context("lzma lump"));
    };
    if (unpacked > kMaxLzmaLumpSize)
        return lzma_error(fmt::format("{} unpacked bytes, over the {} bytes a lump may have", unpacked, kMaxLzmaLumpSize));
    auto decoded = lzma1_decode(bytes.subspan(12, 5), bytes.subspan(17, packed), unpacked);
    if (!decoded) return lzma_error(decoded.error().to_string());
    // The stream may end (with its end marker) before the size the header
    // promises; the lump is exactly that size or it is broken.
    if (decoded->size() != unpacked)
        return lzma_error(fmt::format("the stream ends after {} of its {} bytes", decoded->size(), unpacked));
    return LumpBytes{{}, std::move(*decoded)};
}

Result<VbspLump> read_vbsp_lump(std::span<const std::byte> file, int index) {
    if (index < 0 || index >= kVbspLumpCount || file.size() < kVbspHeaderSize)
        return platform::failf("lump {}: not in the lump directory", index);
    const std::byte* entry = file.data() + 8 + 16 * static_cast<std::size_t>(index);
    VbspLump lump;
    lump.offset = load_i32(entry);
    lump.length = load_i32(entry + 4);
    lump.version = load_i32(entry + 8);
    if (lump.offset < 0 || lump.length < 0) return platform::failf("lump {}: negative offset/length", index);
    const std::uint64_t begin = static_cast<std::uint64_t>(lump.offset);
    const std::uint64_t end = begin + static_cast<std::uint64_t>(lump.length);  // both below 2^31: no wrap
    if (end > file.size())
        return platform::failf("lump {}: {}+{} runs past the {} byte file", index, lump.offset, lump.length,
                               file.size());
    auto bytes = decode_lzma_lump(file.subspan(begin, end - begin));
    if (!bytes) return std::unexpected(std::move(bytes).error().context(fmt::format("lump {}: decompressing", index)));
    lump.bytes = std::move(*bytes);
    return lump;
}

Result<Bytes> read_lump_raw(std::span<const std::byte> file, int index) {
    ZEMT_TRY(VbspLump lump, read_vbsp_lump(file, index));
    if (lump.bytes.owned) return std::move(*lump.bytes.owned);
    return lump.bytes.to_owned();
}

Error source_ran_out_error(std::size_t at, std::size_t size) {
    return Error::format("ran out at byte {} of {}", at, size);
}

Error LumpCursor::ran_out() const { return source_ran_out_error(pos_, data_.size()); }

void RecordFields::layout_fault() {
    throw std::logic_error("a record layout reads past the end of its record");
}

Result<Rgbe> LumpCursor::rgbe() {
    ZEMT_TRY(auto b, (read<std::array<std::uint8_t, 4>>()));
    return Rgbe{b[0], b[1], b[2], static_cast<std::int8_t>(b[3])};
}

Result<std::string> LumpCursor::fixed_name() {
    if (data_.size() - pos_ < 128) return std::unexpected(ran_out());
    const auto* c = reinterpret_cast<const char*>(data_.data() + pos_);
    pos_ += 128;
    const void* nul = std::memchr(c, 0, 128);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - c) : 128;
    return platform::utf8_lossy(std::string_view(c, n));
}

}  // namespace zemt::bake::source
