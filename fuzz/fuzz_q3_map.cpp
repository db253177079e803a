// The Quake III importer over arbitrary bytes. The input is split at the
// marker kQ3PartMarker into up to three parts: a map, a shader script and an
// image. The map is read alone (every lump, the brush boxes, the light grid's
// placement) and the script parsed alone (whole, tokenized, and with only
// some shaders wanted). Then the three are packed into a pk3 in memory as
// maps/f.bsp, scripts/f.shader and, when the map reads and names a shader,
// that shader's texture (its extension chosen by the image's first bytes),
// and the scene builder runs over it with the fast preset's options, a
// texture fit that keeps sizes only and one pool thread: the entities, the
// materials and images, faces, patches and brush colliders of every model,
// fog, the sky, the light grid and the lightmap pages. Every face of the
// scene must name a material it holds and vertices it has.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/q3_parts.hpp"
#include "fuzz/quiet_logs.hpp"
#include "zemt-bake/archive/zip.hpp"
#include "zemt-bake/q3/ibsp.hpp"
#include "zemt-bake/q3/light_grid.hpp"
#include "zemt-bake/q3/scene.hpp"
#include "zemt-bake/q3/shader.hpp"
#include "zemt-bake/tests/q3_zip_writer.hpp"
#include "zemt-bake/tests/sizes_only_fit.hpp"

namespace q3 = zemt::bake::q3;
namespace zb = zemt::bake;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_scene(const zb::IrScene& s) {
    for (const zb::IrModel& m : s.models) {
        for (const zb::IrFace& f : m.faces) {
            check(f.material < s.materials.size());
            for (std::uint32_t i : f.indices) check(i < f.vertices.size());
        }
        for (const zb::IrMeshHull& h : m.mesh_hulls) {
            check(!h.material || *h.material < s.materials.size());
            for (const auto& face : h.faces)
                for (std::uint32_t i : face) check(i < h.points.size());
        }
    }
}

void parse_script_alone(std::string_view text) {
    (void)q3::parse_shader_script(text);
    (void)q3::tokenize_shader_text(text);
    const auto tokens = q3::tokenize_shader_script(std::string(text));
    // Every other shader wanted: the rest are walked past by name only.
    std::vector<std::string> others;
    std::size_t n = 0;
    (void)q3::parse_shader_tokens_for(*tokens, [&n](const std::string&) { return n++ % 2 == 0; }, others);
}

// The texture file name of a shader name for an image whose bytes start so.
std::string image_key(std::string_view shader, std::string_view image) {
    std::string key(shader);
    if (image.starts_with("\xFF\xD8")) return key + ".jpg";
    if (image.starts_with("\x89PNG")) return key + ".png";
    return key + ".tga";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zemt::fuzz::quiet_logs();
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::array<std::string_view, 3> parts = zemt::fuzz::q3_parts(in);
    const std::span<const std::byte> bsp(reinterpret_cast<const std::byte*>(parts[0].data()), parts[0].size());

    std::string first_shader;
    if (auto map = q3::read_ibsp(bsp)) {
        for (std::size_t b = 0; b < map->brushes.size(); ++b) (void)q3::brush_box(*map, static_cast<std::int64_t>(b));
        (void)q3::light_grid_placement(*map, {64, 64, 128});
        if (!map->shaders.empty()) first_shader = map->shaders[0].name;
    }
    parse_script_alone(parts[1]);

    std::vector<q3test::ZipEntry> files = {q3test::stored("maps/f.bsp", parts[0]),
                                           q3test::stored("scripts/f.shader", parts[1])};
    if (!first_shader.empty() && !parts[2].empty())
        files.push_back(q3test::stored(image_key(first_shader, parts[2]), parts[2]));
    auto pk3 = zb::pk3_open("f.pk3", zb::Pk3BytesBacking{q3test::make_zip(files)});
    if (!pk3) return 0;  // a shader name the zip's keys refuse
    zb::Pk3Vfs vfs;
    vfs.layers.push_back(*pk3);

    static const zb::TextureFit fit = zb::testing::sizes_only_fit();
    zb::Options options = zb::options_default();
    zb::apply_preset(options, zb::BakePreset::Fast);
    options.map = "f";
    zb::BakeStats stats{"f"};
    zb::NoProgress progress;
    if (auto scene = q3::build_q3_scene(vfs, options, stats, progress, fit)) check_scene(*scene);
    return 0;
}
