// Source textures and materials from arbitrary bytes. The input is a 16-bit
// length, that many bytes of material text and the rest as a texture: the
// texture is read alone (header, largest image, cube faces), then both are
// served as files of a game folder ("materials/fuzz/a.vmt", whose texture
// "fuzz/t" is the second file) and the material is converted the ways a bake
// converts it: as a surface, a decal and a symbols entry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <unistd.h>

#include "fuzz/quiet_logs.hpp"
#include "fuzz/scratch_file.hpp"
#include "platform/file.hpp"
#include "platform/log.hpp"
#include "zemt-bake/source/materials.hpp"
#include "zemt-bake/source/vtf.hpp"

namespace src = zemt::bake::source;
namespace fs = std::filesystem;

namespace {

const fs::path& folder() {
    static const fs::path p = [] {
        const fs::path root = zemt::fuzz::scratch_subfolder("material");
        std::error_code ec;
        if (root.empty()) return fs::path("/nonexistent-zemt-fuzz");
        fs::create_directories(root / "materials/fuzz", ec);
        return root;
    }();
    return p;
}

bool put(const fs::path& p, std::span<const std::byte> bytes) {
    auto f = platform::File::open(p, platform::Access::Truncate);
    return f && f->write_all_at(0, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The conversion warns of every broken material; the fuzzer needs no text.
    zemt::fuzz::quiet_logs();
    const std::span<const std::byte> in(reinterpret_cast<const std::byte*>(data), size);
    if (auto h = src::parse_vtf_header(in)) (void)src::vtf_face_count(*h, size, src::vtf_data_start(*h));
    (void)src::decode_vtf(in);
    (void)src::decode_vtf_with_mean(in);
    (void)src::read_vtf_cube(in);
    if (size < 2) return 0;
    const std::size_t text_len = std::min<std::size_t>(size - 2, data[0] | (std::size_t{data[1]} << 8));
    const auto text = in.subspan(2, text_len);
    const auto texture = in.subspan(2 + text_len);
    if (!put(folder() / "materials/fuzz/a.vmt", text) || !put(folder() / "materials/fuzz/t.vtf", texture)) return 0;
    (void)src::decode_vtf(texture);

    const src::SourceVfs vfs{{src::dir_mount(folder())}};
    src::SourceTextures textures{.vfs = &vfs, .max_size = 64};
    src::SourceMaterials mats;
    zemt::bake::BakeStats report("fuzz");
    const auto* info = src::convert_vmt_material(mats, vfs, "fuzz/a", textures, report);
    (void)src::convert_vmt_material(mats, vfs, "FUZZ/A", textures, report);
    (void)src::source_decal_material(mats, vfs, "fuzz/a", textures, report);
    (void)src::register_source_shader(mats, vfs, "fuzz/a", info ? std::optional(info->material) : std::nullopt);
    return 0;
}
