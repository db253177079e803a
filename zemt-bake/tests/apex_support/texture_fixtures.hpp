#pragma once
// Texture assets written from the txtr layout for the apex tests and the
// benchmark: headers, and paks whose mips lie in the data page and in the
// two streaming files, optionally Oodle-packed.

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing.hpp"
#include "zemt-bake/apex/texture.hpp"
#include "zemt-bake/apex/vfs.hpp"
#include "zemt-bake/tests/apex_support/fixtures.hpp"

namespace zemt::bake::apex::fixture {

struct TxtrSpec {
    std::string name = "tex/a";
    std::uint16_t format = 12;  // BC7
    std::uint16_t width = 64;
    std::uint16_t height = 64;
    std::uint16_t layers = 1;
    std::uint8_t permanent = 1;
    std::uint8_t streamed = 0;
    std::uint8_t optional = 0;
    std::uint8_t other = 0;
    std::uint16_t mip_compression = 0;
    std::array<std::uint16_t, 7> sizes{};
    std::uint8_t usage = 7;
};

inline Bytes txtr_header(const TxtrSpec& s, PagePointer name) {
    Bytes h(56, std::byte{0x5E});
    put_u32(h, 0, name.page);
    put_u32(h, 4, name.offset);
    put_u16(h, 8, s.format);
    put_u16(h, 10, s.width);
    put_u16(h, 12, s.height);
    put_u16(h, 16, s.layers);
    h[24] = std::byte{s.permanent};
    h[25] = std::byte{s.streamed};
    h[26] = std::byte{s.optional};
    h[28] = std::byte{s.other};
    h[29] = std::byte{s.usage};
    put_u16(h, 30, s.mip_compression);
    for (std::size_t i = 0; i < 7; ++i) put_u16(h, 32 + 2 * i, s.sizes[i]);
    return h;
}

inline TxtrHeader header_of(const TxtrSpec& s) {
    TxtrHeader h;
    h.name = s.name;
    h.format = s.format;
    h.width = s.width;
    h.height = s.height;
    h.layers = s.layers;
    h.permanent_mips = s.permanent;
    h.streamed_mips = s.streamed;
    h.optional_mips = s.optional;
    h.other_mips = s.other;
    h.mip_compression = s.mip_compression;
    h.compressed_sizes = s.sizes;
    h.usage = s.usage;
    return h;
}

inline RpakAsset asset_with(std::int64_t starpak, std::int64_t optional, PagePointer data = {0, 0}) {
    RpakAsset a;
    a.version = 10;
    a.type = kTxtrType;
    a.data = data;
    a.starpak_offset = starpak;
    a.optional_starpak_offset = optional;
    return a;
}

// Levels of a texture, level 0 first, as distinct bytes.
inline std::vector<Bytes> level_bytes(const TxtrHeader& h, std::uint32_t seed) {
    std::vector<Bytes> out;
    const std::vector<MipInfo> plan = plan_mips(h, asset_with(0, 0)).value();
    for (const MipInfo& m : plan) out.push_back(pattern(m.size, seed + m.level));
    return out;
}

struct TexturePak {
    platform::testutil::TempDir dir;
    PakSpec spec;
    std::uint32_t headers = 0;
    std::uint32_t data = 0;
    Bytes starpak;
    Bytes optional;
    std::map<std::uint64_t, std::vector<Bytes>> levels;  // by GUID
    BodyForm form = BodyForm::Kraken;
    TexturePak() {
        headers = spec.add_page({});
        data = spec.add_page({});
        spec.starpak_names = {"tex.starpak"};
        spec.optional_starpak_names = {"tex_opt.starpak"};
    }
    // Adds a texture: permanent levels in the data page, streamed ones
    // appended to the two files, the `packed` levels Oodle-compressed.
    // With `header_only` no mip bytes are written (the data pointer is the page's end).
    void add(std::uint64_t guid, TxtrSpec s, std::vector<int> packed = {}, std::vector<Bytes> custom = {},
             bool header_only = false) {
        if (header_only) {
            AssetSpec a;
            a.guid = guid;
            a.type = kTxtrType;
            a.version = 10;
            Bytes name = text(s.name);
            name.push_back(std::byte{0});
            a.header = spec.append(headers, txtr_header(s, spec.append(headers, name)));
            a.data = spec.append(data, {});
            spec.assets.push_back(a);
            return;
        }
        const TxtrHeader h0 = header_of(s);
        std::vector<Bytes> lv = custom.empty() ? level_bytes(h0, std::uint32_t(guid)) : std::move(custom);
        std::vector<Bytes> stored = lv;
        for (int level : packed) {
            Bytes stream = kraken_spans(lv[std::size_t(level)], 0x40000);
            const std::size_t pages = (stream.size() + 4095) / 4096;
            stream.resize(pages * 4096);
            stored[std::size_t(level)] = stream;
            s.mip_compression = std::uint16_t(s.mip_compression | 3u << (2 * level));
            s.sizes[std::size_t(level)] = std::uint16_t(pages - 1);
        }
        AssetSpec a;
        a.guid = guid;
        a.type = kTxtrType;
        a.version = 10;
        Bytes name = text(s.name);
        name.push_back(std::byte{0});
        const PagePointer name_at = spec.append(headers, name);
        a.header = spec.append(headers, txtr_header(s, name_at));
        a.starpak_offset = std::int64_t(starpak.size());
        a.optional_starpak_offset = std::int64_t(optional.size());
        const TxtrHeader h = header_of(s);
        auto plan = plan_mips(h, asset_with(0, 0)).value();
        // Permanent levels smallest first, each padded to 16 bytes.
        Bytes page;
        for (std::size_t i = plan.size(); i-- > 0;) {
            if (plan[i].kind != MipKind::Permanent) continue;
            Bytes b = stored[i];
            b.resize(plan[i].stored_size);
            page.insert(page.end(), b.begin(), b.end());
        }
        a.data = spec.append(data, page);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            if (plan[i].kind == MipKind::Permanent) continue;
            Bytes b = stored[i];
            b.resize(plan[i].stored_size);
            Bytes& file = plan[i].kind == MipKind::Streamed ? starpak : optional;
            file.insert(file.end(), b.begin(), b.end());
        }
        spec.assets.push_back(a);
        levels[guid] = lv;
    }
    std::unique_ptr<ApexVfs> open(std::uint64_t limit = 64ull << 20) {
        std::sort(spec.assets.begin(), spec.assets.end(),
                  [](const AssetSpec& a, const AssetSpec& b) { return a.guid < b.guid; });
        write_file(dir / "tex.rpak", rpak_file(spec, {form}));
        write_file(dir / "tex.starpak", starpak);
        write_file(dir / "tex_opt.starpak", optional);
        std::vector<Rpak> paks;
        paks.push_back(open_rpak(dir / "tex.rpak", limit).value());
        return std::make_unique<ApexVfs>(dir.path(), "m", std::move(paks), limit);
    }
};

}  // namespace zemt::bake::apex::fixture
