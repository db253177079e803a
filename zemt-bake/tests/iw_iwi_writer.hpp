#pragma once
// Writes IWI image files for tests, fuzz seeds and benchmarks from the
// format's header tables (versions 6, 8 and 13), and an in-memory image
// source that counts its loads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zemt-bake/iw/image_source.hpp"

namespace iwtest {

struct IwiSpec {
    std::uint8_t version = 6;
    std::uint8_t format = 11;
    std::uint32_t flags = 0;  // version 8: the u32 at 4; else the byte at 5
    std::uint16_t width = 4;
    std::uint16_t height = 4;
    std::uint16_t depth = 1;
};

inline std::size_t iwi_header_length(std::uint8_t version) {
    return version == 8 ? 32 : version == 13 ? 48 : 28;
}

// The header followed by the texel data as given (smallest level first).
inline std::vector<std::byte> iwi_file(const IwiSpec& s, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> h(iwi_header_length(s.version), 0);
    h[0] = 'I', h[1] = 'W', h[2] = 'i', h[3] = s.version;
    auto put16 = [&](std::size_t at, std::uint16_t v) { h[at] = v & 0xFF, h[at + 1] = v >> 8; };
    if (s.version == 8) {
        for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<std::uint8_t>(s.flags >> (8 * i));
        h[8] = s.format;
        put16(10, s.width), put16(12, s.height), put16(14, s.depth);
    } else {
        h[4] = s.format;
        h[5] = static_cast<std::uint8_t>(s.flags);
        put16(6, s.width), put16(8, s.height), put16(10, s.depth);
    }
    std::vector<std::byte> out;
    out.reserve(h.size() + data.size());
    for (std::uint8_t b : h) out.push_back(std::byte{b});
    for (std::uint8_t b : data) out.push_back(std::byte{b});
    return out;
}

// Bytes of one face of a w x h level.
inline std::uint64_t iwi_level_bytes(std::uint8_t format, std::uint64_t w, std::uint64_t h) {
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case 1: return w * h * 4;
        case 2: return w * h * 3;
        case 3: return w * h * 2;
        case 4: return w * h;
        case 11: return blocks * 8;
        default: return blocks * 16;
    }
}

// A full chain down to 1 x 1, smallest level first, each level's faces
// filled by fill(level, face, byte index).
template <typename F>
std::vector<std::uint8_t> iwi_chain(std::uint8_t format, std::uint32_t w, std::uint32_t h, unsigned faces, F&& fill) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (unsigned level = 0;; ++level) {
        std::vector<std::uint8_t> bytes;
        const std::uint64_t n = iwi_level_bytes(format, w, h);
        for (unsigned f = 0; f < faces; ++f)
            for (std::uint64_t i = 0; i < n; ++i) bytes.push_back(fill(level, f, i));
        levels.push_back(std::move(bytes));
        if (w == 1 && h == 1) break;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    std::vector<std::uint8_t> out;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
    return out;
}

// One ARGB8 image of a single colour (stored b, g, r, a), all levels.
inline std::vector<std::byte> iwi_solid_argb8(std::uint16_t w, std::uint16_t h, std::uint8_t r, std::uint8_t g,
                                              std::uint8_t b, std::uint8_t a, bool cube = false,
                                              std::uint8_t version = 6) {
    const std::uint8_t bgra[4] = {b, g, r, a};
    IwiSpec s{version, 1, 0, w, h, 1};
    if (cube) s.flags = version == 8 ? (1u << 16) : 4u;
    return iwi_file(s, iwi_chain(1, w, h, cube ? 6 : 1, [&](unsigned, unsigned, std::uint64_t i) { return bgra[i % 4]; }));
}

// Images by name (looked up lowered, as a mount does), counting loads.
class MemoryImages final : public zemt::bake::iw::IwImageSource {
public:
    std::map<std::string, std::vector<std::byte>> files;  // keyed by lowered name
    std::map<std::string, unsigned> loads;

    void add(std::string name, std::vector<std::byte> bytes) { files[lower(name)] = std::move(bytes); }

    std::optional<std::vector<std::byte>> load_iw_image(std::string_view name) override {
        const std::string key = lower(name);
        ++loads[key];
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_images() override {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : files) out.push_back(name);
        return out;
    }

private:
    static std::string lower(std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
};

}  // namespace iwtest
