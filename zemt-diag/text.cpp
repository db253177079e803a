#include "zemt-diag/text.hpp"

#include <algorithm>
#include <array>

namespace zemt::diag {

namespace {
template <std::size_t N, typename E>
std::string_view pick(const std::array<std::string_view, N>& names, E v) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? names[i] : std::string_view();
}
}  // namespace

std::string_view prop_motion_text(PropMotion v) {
    static constexpr std::array<std::string_view, 2> n = {"Fixed", "Dynamic"};
    return pick(n, v);
}
std::string_view blend_mode_text(BlendMode v) {
    static constexpr std::array<std::string_view, 4> n = {"Opaque", "Alpha", "Additive", "Multiply"};
    return pick(n, v);
}
std::string_view lightmap_encoding_text(LightmapEncoding v) {
    static constexpr std::array<std::string_view, 2> n = {"LinearHdr", "Gamma8"};
    return pick(n, v);
}
std::string_view light_grid_kind_text(LightGridKind v) {
    static constexpr std::array<std::string_view, 3> n = {"AmbientDirectional", "AmbientCube", "Sh2"};
    return pick(n, v);
}
std::string_view sun_units_text(SunUnits v) {
    static constexpr std::array<std::string_view, 7> n = {"Legacy", "Source1", "Source2", "Ue4", "Iw3", "Ow2", "T5"};
    return pick(n, v);
}
std::string_view fog_mode_text(FogMode v) {
    static constexpr std::array<std::string_view, 6> n = {"Exp", "Linear", "ExpStart", "Height", "Gradient", "None"};
    return pick(n, v);
}
std::string_view breakable_kind_text(BreakableKind v) {
    static constexpr std::array<std::string_view, 7> n = {"Glass", "Other", "Wood", "Metal", "Stone", "Tile", "Flesh"};
    return pick(n, v);
}
std::string_view spawn_kind_text(SpawnKind v) {
    static constexpr std::array<std::string_view, 4> n = {"Deathmatch", "Start", "UrbanTerror", "Team"};
    return pick(n, v);
}
std::string_view image_encoding_text(ImageEncoding v) {
    static constexpr std::array<std::string_view, 9> n = {"Png", "Jpeg", "Rgba8", "Bc1", "Bc3",
                                                          "Bc4", "Bc5",  "Bc6h",  "Bc7"};
    return pick(n, v);
}

void write_capped_lines(CappedText& out, std::string_view piece) {
    std::size_t pos = 0;
    while (pos < piece.size()) {
        const std::size_t lf = piece.find('\n', pos);
        std::string_view line = lf == std::string_view::npos ? piece.substr(pos) : piece.substr(pos, lf - pos);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf == std::string_view::npos ? piece.size() : lf + 1;
        const std::uint64_t need = static_cast<std::uint64_t>(out.text.size()) + line.size() + 1;
        if (need > out.limit) {
            ++out.lines_dropped;
            continue;
        }
        out.text.append(line);
        out.text.push_back('\n');
    }
}

std::vector<Finding> findings_naming(ElementRef ref, const std::vector<Finding>& findings) {
    std::vector<Finding> out;
    for (const Finding& f : findings)
        if (std::find(f.elements.begin(), f.elements.end(), ref) != f.elements.end()) out.push_back(f);
    return out;
}

}  // namespace zemt::diag
