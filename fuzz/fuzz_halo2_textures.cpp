// Reads arbitrary bytes as Halo 2's textures.dat: the input is written to a
// file and the pixels of a few bitmap elements (texel and block formats, a
// cube, offsets with the top bits set) are loaded from it, cut into levels
// and decoded. What loads is never more than the element's levels use, and
// the levels lie inside it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "fuzz/seeds_halo2.hpp"
#include "platform/file.hpp"
#include "zemt-bake/halo2/texture.hpp"

namespace {

namespace h2 = zemt::bake::halo2;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The input's file, in a folder of its own removed when the run ends.
struct DatFile {
    std::filesystem::path dir;
    DatFile() {
        auto made = platform::make_private_dir(std::filesystem::temp_directory_path(), "zemt-fuzz-halo2-");
        check(made.has_value());
        dir = *made;
    }
    ~DatFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& dat_path() {
    static const DatFile file;
    static const std::filesystem::path path = file.dir / "textures.dat";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& path = dat_path();
    {
        auto file = platform::File::open(path, platform::Access::Truncate);
        check(file.has_value());
        check(file->write_all_at(0, std::as_bytes(std::span<const std::uint8_t>(data, size))).has_value());
    }
    for (const h2::BitmapData& e : zemt::fuzz::halo2_textures_elements()) {
        auto pixels = h2::load_bitmap_pixels(path, {}, e);
        if (!pixels) continue;
        check(pixels->size() <= h2::bitmap_usable_bytes(e));
        auto levels = h2::split_bitmap_levels(e, *pixels);
        if (!levels) continue;
        check(!levels->empty() && levels->size() <= h2::kMaxBitmapLevels);
        for (const h2::BitmapLevel& l : *levels)
            check(l.bytes.data() >= pixels->data() && l.bytes.data() + l.bytes.size() <= pixels->data() + pixels->size());
        const h2::BitmapLevel& top = levels->front();
        if (auto image = h2::decode_bitmap_level(e.format, top.width, top.height, top.bytes))
            check(image->pixels.size() == std::uint64_t{top.width} * top.height * 4);
        if (auto texture = h2::bitmap_to_texture(e, *pixels)) check(e.kind == h2::kBitmapFlat);
    }
    return 0;
}
