#include "zemt-bake/reflex/textureset.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/saturating.hpp"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/reflex/fields.hpp"
#include "zemt-bake/reflex/material.hpp"

namespace zemt::bake::reflex {

namespace {

constexpr std::uint32_t kMaxSetImageSide = 32768;
constexpr std::uint32_t kCubeFlag = 4;

// The set file of a name in ASCII lower case, read and parsed once; none
// when it is missing or does not parse.
const LoadedTextureSet* texture_set_of(ReflexMaterialSet& set, std::string_view set_name) {
    std::string key = ascii_lower(set_name);
    auto it = set.texture_set_cache.find(key);
    if (it == set.texture_set_cache.end()) {
        std::optional<LoadedTextureSet> entry;
        if (auto bytes = pk3_vfs_read(set.files, key + ".textureset"))
            if (auto parsed = parse_texture_set(*bytes)) entry = LoadedTextureSet{std::move(*bytes), std::move(*parsed)};
        it = set.texture_set_cache.emplace(std::move(key), std::move(entry)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// One candidate name: its DDS file, else its record in its texture set.
platform::Result<IrTexture> load_candidate(ReflexMaterialSet& set, const std::string& candidate) {
    if (auto dds = pk3_vfs_read(set.files, candidate + ".dds")) {
        ZEMT_TRY(DdsImage image, parse_dds(*dds));
        return ir_texture_from_dds(std::move(image));
    }
    const std::string_view set_name = texture_set_name(candidate);
    const LoadedTextureSet* loaded = texture_set_of(set, set_name);
    if (!loaded) return platform::failf("{}: neither {}.dds nor {}.textureset exists", candidate, candidate, set_name);
    const auto& records = loaded->set.records;
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const TextureSetRecord& r) { return ascii_iequal(r.name, candidate); });
    if (record == records.end()) return platform::failf("{}: not a record of {}.textureset", candidate, set_name);
    return texture_from_set(loaded->bytes, loaded->set, static_cast<std::size_t>(record - records.begin()));
}

}  // namespace

std::string_view texture_set_name(std::string_view texture) {
    const std::size_t cut = texture.rfind('_');
    return cut == std::string_view::npos || cut == 0 ? texture : texture.substr(0, cut);
}

platform::Result<TextureSet> parse_texture_set(std::span<const std::byte> file) {
    const std::uint64_t length = file.size();
    if (length < kTextureSetHeaderBytes)
        return platform::failf("textureset of {} bytes is shorter than its {} byte header", length, kTextureSetHeaderBytes);
    const auto format = reflex_le<std::uint16_t>(file, 0), tag = reflex_le<std::uint16_t>(file, 2);
    if (format != kTextureSetFormat || tag != kTextureSetTag)
        return platform::failf("textureset header {}/{:#x} is not {}/{:#x}", format, tag, kTextureSetFormat,
                               kTextureSetTag);
    TextureSet set;
    set.name = reflex_text_field(file.subspan(4, 112));
    const auto n = reflex_le<std::uint32_t>(file, 132);
    // Room only for the records the file can hold.
    set.records.reserve(std::min<std::uint64_t>(n, (length - kTextureSetHeaderBytes) / kTextureSetRecordBytes));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t at = kTextureSetHeaderBytes + std::uint64_t{kTextureSetRecordBytes} * i;
        ByteReader cursor(file, at);
        auto bytes = cursor.read_bytes(kTextureSetRecordBytes);
        if (!bytes) return std::unexpected(platform::Error(bytes.error()).context(fmt::format("textureset record {} at {}", i, at)));
        const std::span<const std::byte> record = *bytes;
        TextureSetRecord r;
        r.name = reflex_text_field(record.first(128));
        for (std::size_t k = 0; k < 3; ++k) r.offsets[k] = reflex_le<std::int32_t>(record, 128 + 4 * k);
        for (std::size_t k = 0; k < 4; ++k) r.values[k] = reflex_le<std::uint32_t>(record, 140 + 4 * k);
        set.records.push_back(std::move(r));
    }
    return set;
}

platform::Result<IrTexture> texture_from_set(std::span<const std::byte> file, const TextureSet& set, std::size_t j) {
    if (j >= set.records.size()) return platform::failf("{} has no record {}", set.name, j);
    const TextureSetRecord& record = set.records[j];
    const std::int32_t* offset = nullptr;
    for (std::size_t k : {2, 1, 0})
        if (record.offsets[k] >= 0) {
            offset = &record.offsets[k];
            break;
        }
    if (!offset) return platform::failf("{}/{} has no texture data", set.name, record.name);
    ZEMT_TRY(DdsImage image, platform::with_context(read_set_image(file, static_cast<std::uint64_t>(*offset)),
                                                    fmt::format("{}/{}", set.name, record.name)));
    return ir_texture_from_dds(std::move(image));
}

platform::Result<SetImageDesc> read_set_image_desc(std::span<const std::byte> file, std::uint64_t o) {
    ByteReader r(file, o);
    const auto read = [&]() -> ByteResult<SetImageDesc> {
        SetImageDesc d;
        for (std::uint32_t* field : {&d.width, &d.height, &d.mip_count, &d.layer_count, &d.dxgi_format}) {
            auto v = r.read_u32();
            if (!v) return std::unexpected(v.error());
            *field = *v;
        }
        if (auto skip = r.skip_bytes(20); !skip) return std::unexpected(skip.error());
        auto flags = r.read_u32();
        if (!flags) return std::unexpected(flags.error());
        d.flags = *flags;
        return d;
    };
    return with_context(read(), fmt::format("texture desc at {}", o));
}

platform::Result<DdsImage> read_set_image(std::span<const std::byte> file, std::uint64_t o) {
    ZEMT_TRY(const SetImageDesc d, read_set_image_desc(file, o));
    if (d.layer_count != 1 || (d.flags & kCubeFlag))
        return platform::failf("texture at {} is a cubemap or array of {} layers", o, d.layer_count);
    ZEMT_TRY(const DxgiPixels pixels, dxgi_pixels(d.dxgi_format));
    if (d.mip_count == 0 || d.mip_count > kSetImageMaxMips)
        return platform::failf("texture at {} claims {} mips", o, d.mip_count);
    // The sides before the mips are sized, so that no size can pass the end
    // test by wrapping.
    if (d.width == 0 || d.height == 0 || d.width > kMaxSetImageSide || d.height > kMaxSetImageSide)
        return platform::failf("texture of {}x{}", d.width, d.height);
    ByteReader r(file, platform::sat_add(o, kSetImageDescBytes));
    std::vector<std::vector<std::byte>> mips;
    mips.reserve(d.mip_count);
    std::uint32_t w = d.width, h = d.height;
    for (std::uint32_t m = 0; m < d.mip_count; ++m) {
        auto bytes = r.read_bytes(dds_level_bytes(pixels.kind, pixels.format, w, h));
        if (!bytes)
            return std::unexpected(platform::Error(bytes.error()).context(fmt::format("mip {} of the texture at {}", m, o)));
        mips.emplace_back(bytes->begin(), bytes->end());
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return texture_from_dxgi(d.width, d.height, d.dxgi_format, std::move(mips));
}

ReflexTextureLookup load_reflex_texture(ReflexMaterialSet& set, std::string_view name, std::string_view directory,
                                        BakeStats& stats) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string key = fmt::format("{}|{}", directory, ascii_lower(slashed));
    if (auto it = set.texture_cache.find(key); it != set.texture_cache.end()) return it->second;

    std::vector<std::string> candidates;
    if (!directory.empty() && slashed.find('/') == std::string::npos)
        candidates.push_back(fmt::format("{}/{}", directory, slashed));
    candidates.push_back(slashed);
    ReflexTextureLookup result;
    std::vector<std::string> reasons;
    for (const std::string& candidate : candidates) {
        auto texture = load_candidate(set, candidate);
        if (texture) {
            result = {true, push_named_texture(set.textures, std::move(*texture), candidate)};
            break;
        }
        reasons.push_back(texture.error().to_string());
    }
    if (!result.found) {
        stats.unresolved.push_back(fmt::format("texture {}: {}", slashed, fmt::join(reasons, "; ")));
        ++set.unresolved_count;
    }
    set.texture_cache.emplace(std::move(key), result);
    return result;
}

}  // namespace zemt::bake::reflex
