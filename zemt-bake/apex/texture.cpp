#include "zemt-bake/apex/texture.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "platform/pool.hpp"
#include "platform/saturating.hpp"
#include "zemt-bake/apex/le.hpp"
#include "zemt-bake/archive/oodle.hpp"
#include "zemt-bake/image/dds.hpp"
#include "zemt-bake/image/image.hpp"

namespace zemt::bake::apex {

namespace {

struct TxtrFormat {
    std::uint16_t code;
    std::uint32_t dxgi;
    std::uint32_t block;  // side of a block (1 for pixel formats)
    std::uint32_t bytes;  // per block or pixel
};

constexpr TxtrFormat kFormats[] = {
    {0, 71, 4, 8},   {1, 72, 4, 8},   {2, 74, 4, 16},  {3, 75, 4, 16}, {4, 77, 4, 16},
    {5, 78, 4, 16},  {6, 80, 4, 8},   {7, 81, 4, 8},   {8, 83, 4, 16}, {9, 84, 4, 16},
    {10, 95, 4, 16}, {11, 96, 4, 16}, {12, 98, 4, 16}, {13, 99, 4, 16}, {31, 28, 1, 4},
    {32, 29, 1, 4},  {44, 49, 1, 2},  {53, 61, 1, 1},
};

platform::Result<TxtrFormat> txtr_format(std::uint16_t code) {
    for (const TxtrFormat& f : kFormats)
        if (f.code == code) return f;
    return platform::failf("texture format {} is not one this build reads", code);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::uint32_t side_at(std::uint32_t side, unsigned level) {
    return level >= 32 ? 1u : std::max<std::uint32_t>(1, side >> level);
}

constexpr std::uint32_t kMaxSide = 32768;

platform::Result<std::vector<std::byte>> read_mip(ApexVfs& vfs, const Rpak& pak, const RpakAsset& asset,
                                                  const TxtrHeader& h, const MipInfo& m) {
    std::vector<std::byte> bytes;
    switch (m.kind) {
        case MipKind::Permanent: {
            const std::uint64_t position = std::uint64_t(asset.data.offset) + m.offset;
            if (position > 0xFFFFFFFFull) return platform::fail("a mip offset overflows its page");
            ZEMT_TRY(RpakBytes read, rpak_read_at(pak, PagePointer{asset.data.page, std::uint32_t(position)},
                                                  m.stored_size));
            bytes = std::move(read).to_owned();
            break;
        }
        case MipKind::Streamed:
        case MipKind::OptionalStreamed: {
            const bool optional = m.kind == MipKind::OptionalStreamed;
            const auto& names = optional ? pak.optional_starpak_names : pak.starpak_names;
            if (names.empty())
                return platform::fail(optional ? "an optional mip and no optional streaming file"
                                               : "a streamed mip and no streaming file");
            const std::int64_t at = m.offset > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(m.offset);
            ZEMT_TRY(bytes, read_starpak(vfs.starpaks, names.front(), at, m.stored_size));
            break;
        }
    }
    if (m.compression == 3) {
        // The unpacked size comes from the header: checked before the buffer.
        if (m.size > vfs.memory_limit)
            return platform::failf("{}: mip {} unpacks to {} B, more than the {} B this bake may use", h.name, m.level,
                                   m.size, vfs.memory_limit);
        auto unpacked = oodle_decompress_parallel_to_vec(bytes, m.size);
        if (!unpacked)
            return platform::fail(std::move(unpacked).error().context(fmt::format("mip {} of {}", m.level, h.name)));
        bytes = std::move(*unpacked);
    } else if (m.compression == 1 || m.compression == 2) {
        return platform::failf("{}: mip {} is {} compressed, which this build does not read", h.name, m.level,
                               m.compression == 1 ? "pakfile" : "snowflake");
    } else if (m.compression != 0) {
        return platform::failf("{}: mip {} has compression {}", h.name, m.level, m.compression);
    }
    if (bytes.size() < m.size)
        return platform::failf("{}: mip {} holds {} of {} bytes", h.name, m.level, bytes.size(), m.size);
    bytes.resize(m.size);
    return bytes;
}

std::optional<ImageEncoding> block_encoding(const DdsImage& dds) {
    if (dds.kind != DdsKind::Block && dds.kind != DdsKind::BlockSrgb) return std::nullopt;
    switch (dds.format) {
        case 0: return ImageEncoding::Bc1;
        case 2: return ImageEncoding::Bc3;
        case 3: return ImageEncoding::Bc4;
        case 4: return ImageEncoding::Bc5;
        case 5: return ImageEncoding::Bc6h;
        case 6: return ImageEncoding::Bc7;
        default: return std::nullopt;
    }
}

}  // namespace

platform::Result<TxtrHeader> read_txtr_header(const Rpak& pak, const RpakAsset& asset) {
    if (asset.version != 10) return platform::failf("txtr v{}, this build reads v10", asset.version);
    ZEMT_TRY(RpakBytes read, rpak_read_at(pak, asset.header, 56));
    const std::span<const std::byte> b = read.bytes();
    TxtrHeader h;
    h.name_at = PagePointer{le32(b, 0), le32(b, 4)};
    h.format = le16(b, 8);
    h.width = le16(b, 10);
    h.height = le16(b, 12);
    h.word_14 = le16(b, 14);
    h.layers = le16(b, 16);
    h.byte_19 = std::uint8_t(b[19]);
    h.word_20 = le32(b, 20);
    h.permanent_mips = std::uint8_t(b[24]);
    h.streamed_mips = std::uint8_t(b[25]);
    h.optional_mips = std::uint8_t(b[26]);
    h.other_mips = std::uint8_t(b[28]);
    h.usage = std::uint8_t(b[29]);
    h.mip_compression = le16(b, 30);
    for (std::size_t i = 0; i < 7; ++i) h.compressed_sizes[i] = le16(b, 32 + 2 * i);
    if (!h.name_at.is_null())
        if (auto name = rpak_read_cstr(pak, h.name_at)) h.name = std::move(*name);
    return h;
}

platform::Result<std::uint32_t> dxgi_from_txtr_format(std::uint16_t format) {
    ZEMT_TRY(TxtrFormat f, txtr_format(format));
    return f.dxgi;
}

platform::Result<std::vector<MipInfo>> plan_mips(const TxtrHeader& h, const RpakAsset& asset) {
    const unsigned total = std::min(255u, std::min(255u, unsigned(h.permanent_mips) + h.streamed_mips) + h.optional_mips);
    if (total == 0) return platform::failf("{}: a texture with no mip levels", h.name);
    if (h.other_mips != 0) return platform::failf("{}: {} mips of a kind this build does not know", h.name, h.other_mips);
    ZEMT_TRY(TxtrFormat f, txtr_format(h.format));
    const unsigned streamed_levels = unsigned(h.streamed_mips) + h.optional_mips;
    const std::uint64_t layers = (h.layers & 0xFF) == 0 ? 1 : (h.layers & 0xFF);

    std::vector<MipInfo> mips;  // smallest first
    std::uint64_t permanent_at = 0;
    for (unsigned i = total; i-- > 0;) {
        MipInfo m;
        m.level = std::uint8_t(i);
        m.width = side_at(h.width, i);
        m.height = side_at(h.height, i);
        m.size = ceil_div(m.width, f.block) * ceil_div(m.height, f.block) * f.bytes;
        const std::uint64_t aligned = (m.size + 15) / 16 * 16;
        if (i < streamed_levels) {
            m.kind = i < h.optional_mips ? MipKind::OptionalStreamed : MipKind::Streamed;
            m.compression = std::uint16_t((h.mip_compression >> ((2 * i) % 16)) & 3);
            if (m.compression != 0) {
                if (i > 6)
                    return platform::failf("{}: mip {} is compressed and has no stored size", h.name, i);
                m.stored_size = (std::uint64_t(h.compressed_sizes[i]) + 1) * 4096;
            } else {
                m.stored_size = aligned;
            }
        } else {
            m.kind = MipKind::Permanent;
            m.stored_size = aligned;
            m.offset = permanent_at;
            m.present = !asset.data.is_null();
            permanent_at = platform::sat_add(permanent_at, platform::sat_mul(aligned, layers));
        }
        mips.push_back(m);
    }
    std::reverse(mips.begin(), mips.end());  // level 0 first
    // Streamed groups: the largest level first in its file.
    for (MipKind kind : {MipKind::Streamed, MipKind::OptionalStreamed}) {
        const std::int64_t start = kind == MipKind::Streamed ? asset.starpak_offset : asset.optional_starpak_offset;
        std::uint64_t at = start < 0 ? 0 : std::uint64_t(start);
        for (MipInfo& m : mips) {
            if (m.kind != kind) continue;
            m.offset = at;
            m.present = start >= 0;
            at = platform::sat_add(at, m.stored_size);
        }
    }
    return mips;
}

platform::Result<std::vector<MipInfo>> choose_mips(const std::vector<MipInfo>& mips, const TxtrHeader& h,
                                                   std::uint32_t cap) {
    std::vector<MipInfo> available;
    for (const MipInfo& m : mips)
        if (m.present) available.push_back(m);
    if (available.empty()) return platform::failf("no mip of a {}x{} texture fits {}", h.width, h.height, cap);
    if (cap == 0) return available;
    auto fits = std::find_if(available.begin(), available.end(),
                             [&](const MipInfo& m) { return m.width <= cap && m.height <= cap; });
    if (fits == available.end()) return std::vector<MipInfo>{available.back()};
    return std::vector<MipInfo>(fits, available.end());
}

platform::Result<IrTexture> load_texture_asset(ApexVfs& vfs, const Rpak& pak, const RpakAsset& asset,
                                               std::uint32_t cap) {
    ZEMT_TRY(TxtrHeader h, read_txtr_header(pak, asset));
    auto built = [&]() -> platform::Result<IrTexture> {
        ZEMT_TRY(std::vector<MipInfo> planned, plan_mips(h, asset));
        ZEMT_TRY(std::vector<MipInfo> chosen, choose_mips(planned, h, cap));
        // The side test of the texture, made before anything is read.
        const MipInfo& first = chosen.front();
        if (first.width == 0 || first.height == 0 || first.width > kMaxSide || first.height > kMaxSide)
            return platform::failf("texture of {}x{}", first.width, first.height);
        std::vector<std::vector<std::byte>> levels;
        levels.reserve(chosen.size());
        for (const MipInfo& m : chosen) {
            ZEMT_TRY(std::vector<std::byte> bytes, read_mip(vfs, pak, asset, h, m));
            levels.push_back(std::move(bytes));
        }
        ZEMT_TRY(std::uint32_t dxgi, dxgi_from_txtr_format(h.format));
        ZEMT_TRY(DdsImage dds, texture_from_dxgi(first.width, first.height, dxgi, std::move(levels)));
        const std::optional<ImageEncoding> encoding = block_encoding(dds);
        if (!encoding) return ir_texture_from_dds(std::move(dds));
        std::size_t pictured = chosen.size() - 1;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (std::max(chosen[i].width, chosen[i].height) <= 256) {
                pictured = i;
                break;
            }
        DdsImage one;
        one.levels.push_back(dds.levels[pictured]);
        one.width = chosen[pictured].width;
        one.height = chosen[pictured].height;
        one.kind = dds.kind;
        one.format = dds.format;
        IrTexture t;
        ZEMT_TRY(t.pixels, dds_to_rgba(one));
        t.stored = StoredBlocks{std::move(dds.levels), dds.width, dds.height, *encoding};
        return t;
    }();
    if (!built) return platform::fail(std::move(built).error().context(fmt::format("texture {}", h.name)));
    return built;
}

std::uint32_t texture_cap_of_slot(const Options& options, std::uint8_t slot) {
    switch (slot) {
        case 1: return options.normal_max;
        case 2: case 4: return options.orm_max;
        case 3: case 5: return options.emissive_max;
        default: return options.textures_max;
    }
}

namespace {

platform::Result<IrTexture> load_by_guid(ApexVfs& vfs, std::uint64_t guid, std::uint32_t cap) {
    auto found = find_asset(vfs, guid);
    if (!found) return platform::failf("texture {:#018x} is in none of the paks", guid);
    return load_texture_asset(vfs, *found->pak, *found->asset, cap);
}

platform::Result<IrTexture> load_request(ApexVfs& vfs, const TextureRequest& r, std::uint32_t cap) {
    ZEMT_TRY(IrTexture colour, load_by_guid(vfs, r.guid, cap));
    if (!r.companion) return colour;
    ZEMT_TRY(IrTexture mask, load_by_guid(vfs, *r.companion, cap));
    ZEMT_TRY_VOID(decode_block_image(colour));
    ZEMT_TRY_VOID(decode_block_image(mask));
    RgbaImage alpha = mask.pixels;
    if (alpha.width != colour.pixels.width || alpha.height != colour.pixels.height)
        alpha = resize_triangle(alpha, colour.pixels.width, colour.pixels.height);
    std::vector<std::uint8_t>& px = colour.pixels.pixels;
    const std::size_t n = std::min(px.size(), alpha.pixels.size()) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned red = alpha.pixels[4 * i];
        px[4 * i + 3] = std::uint8_t((red * px[4 * i + 3] + 127) / 255);
    }
    colour.stored = StoredNone{};
    return colour;
}

}  // namespace

std::vector<platform::Result<IrTexture>> load_apex_textures(ApexVfs& vfs, std::span<const TextureRequest> requests,
                                                            const Options& options, StageProgress& progress) {
    std::atomic<std::size_t> done{0};
    auto results = platform::pool::map<platform::Result<IrTexture>>(requests.size(), [&](std::size_t i) {
        auto r = load_request(vfs, requests[i], texture_cap_of_slot(options, requests[i].slot));
        done.fetch_add(1, std::memory_order_relaxed);
        return r;
    });
    progress.report("textures", float(done.load()) / float(std::max<std::size_t>(1, requests.size())));
    return results;
}

}  // namespace zemt::bake::apex
