#include "zemt-bake/source/skybox.hpp"

#include <map>

#include "platform/utf8.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/image/sky_faces.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source/vmt.hpp"
#include "zemt-bake/source/vmt_load.hpp"
#include "zemt-bake/source/vtf.hpp"

namespace zemt::bake::source {

namespace {

RgbaImage halve_to(RgbaImage img, std::uint32_t limit) {
    while (img.width > limit || img.height > limit) img = resize_image(img, TextureUse::Albedo);
    return img;
}

}  // namespace

platform::Result<RgbaImage> load_source_sky_face(const SourceVfs& vfs, std::string_view sky, std::string_view suffix) {
    const std::string face = fmt::format("skybox/{}{}", sky, suffix);
    std::string texture = face;
    if (auto file = read_material_file(vfs, face, "vmt")) {
        auto parsed = parse_vmt(platform::utf8_lossy(std::span<const std::byte>(file->bytes)));
        if (!parsed) return std::unexpected(std::move(parsed.error()).context(file->path));
        std::vector<std::string> visited;
        ZEMT_TRY(const Vmt vmt, resolve_vmt_patch(
                                    std::move(*parsed),
                                    [&vfs](std::string_view path) { return source_vfs_read_text(vfs, path); }, 0,
                                    visited));
        for (std::string_view name : {"$basetexture", "$basetexture2"}) {
            const auto it = vmt.params.find(name);
            if (it != vmt.params.end() && !trim_unicode_space(it->second).empty()) {
                texture = normalize_material_path(it->second);
                break;
            }
        }
    }
    auto vtf = read_material_file(vfs, texture, "vtf");
    if (!vtf) return platform::failf("no {}.vtf for sky face {}", texture, face);
    auto img = decode_vtf(vtf->bytes);
    if (!img) return std::unexpected(std::move(img.error()).context(vtf->path));
    return std::move(*img);
}

platform::Result<CubeFaces> load_source_sky_cube(const SourceVfs& vfs, std::string_view sky, std::uint32_t limit) {
    std::vector<RgbaImage> faces;
    for (std::string_view suffix : kSourceSkySuffixes) {
        ZEMT_TRY(RgbaImage face, load_source_sky_face(vfs, sky, suffix));
        faces.push_back(limit != 0 ? halve_to(std::move(face), limit) : std::move(face));
    }
    return sky_from_face_images(faces, limit);
}

std::vector<SkyCandidate> list_source_skies(const SourceVfs& vfs) {
    constexpr std::string_view kFolder = "materials/skybox/";
    std::map<std::string, int, std::less<>> counts;
    for (const std::string& path : source_vfs_list(vfs, kFolder)) {
        if (!path.ends_with(".vmt") || !path.starts_with(kFolder)) continue;
        std::string_view rest = std::string_view(path).substr(kFolder.size());
        rest.remove_suffix(4);
        if (rest.size() <= 2) continue;
        const std::string_view suffix = rest.substr(rest.size() - 2);
        bool known = false;
        for (std::string_view s : kSourceSkySuffixes) known = known || s == suffix;
        if (!known) continue;
        const std::string_view name = rest.substr(0, rest.size() - 2);
        if (name.find('/') != std::string_view::npos) continue;
        ++counts[std::string(name)];
    }
    std::vector<SkyCandidate> out;
    for (const auto& [name, count] : counts) {
        if (count != 6) continue;
        auto front = load_source_sky_face(vfs, name, "ft");
        if (!front) continue;
        const RgbaImage small = halve_to(std::move(*front), 64);
        double sum = 0.0;
        const std::size_t texels = small.pixels.size() / 4;
        for (std::size_t i = 0; i < texels; ++i)
            sum += 0.2126 * small.pixels[i * 4] + 0.7152 * small.pixels[i * 4 + 1] + 0.0722 * small.pixels[i * 4 + 2];
        const float brightness = texels == 0 ? 0.0f : static_cast<float>(sum / (static_cast<double>(texels) * 255.0));
        out.push_back(SkyCandidate{name, brightness});
    }
    return out;
}

std::optional<SkyCandidate> counterpart_sky_source(const SourceVfs& vfs, bool want_day, std::string_view current) {
    const std::vector<SkyCandidate> candidates = list_source_skies(vfs);
    return pick_counterpart(candidates, want_day, current);
}

}  // namespace zemt::bake::source
