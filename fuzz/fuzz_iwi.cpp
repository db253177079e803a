// Reads arbitrary bytes as an IWI image: the header, the mip layout from
// the end of the file, the decode of the largest level (each face of a cube
// image) and the material texture with its kept block levels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "zemt-bake/iw/iwi.hpp"

namespace iw = zemt::bake::iw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    auto header = iw::parse_iwi_header(file);
    if (!header) return 0;
    auto levels = iw::iwi_mip_layout(*header, file);
    if (levels) {
        const std::byte* end = file.data() + file.size();
        for (const iw::IwiMip& m : *levels)
            if (m.bytes.size() != m.size || m.bytes.data() < file.data() || m.bytes.data() + m.size > end)
                __builtin_trap();
        const iw::IwiMip& top = levels->front();
        const std::uint64_t faces = header->cube ? 6 : 1;
        const std::uint64_t face = top.size / faces;
        for (std::uint64_t f = 0; f < faces; ++f) {
            auto img = iw::decode_iwi_pixels(header->format, top.width, top.height, top.bytes.subspan(f * face, face));
            if (img && img->pixels.size() != std::uint64_t{top.width} * top.height * 4) __builtin_trap();
        }
    }
    auto rgba = iw::read_iwi_rgba(file);
    if (rgba && rgba->pixels.size() != std::uint64_t{rgba->width} * rgba->height * 4) __builtin_trap();
    auto tex = iw::iwi_material_texture("fuzz", file);
    if (tex) {
        if (header->cube) __builtin_trap();
        if (const auto* b = std::get_if<zemt::bake::StoredBlocks>(&tex->stored))
            if (b->mips.empty() || b->width != tex->pixels.width) __builtin_trap();
    }
    return 0;
}
