// Material documents from arbitrary bytes: the input is split at 0xFF bytes
// (never part of UTF-8); the first piece is the material, the later pieces
// are the files its patch includes read, one per include followed. Each
// document, parsed and resolved, is asked every query.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/utf8.hpp"
#include "zemt-bake/source/vmt_query.hpp"

namespace src = zemt::bake::source;

namespace {

void ask_everything(const src::Vmt& v) {
    (void)src::vmt_draw_state(v);
    (void)src::material_kind_of(src::vmt_draw_state(v));
    (void)src::vmt_envmap_mask(v);
    (void)src::vmt_water_tint(v);
    (void)src::vmt_base_texture(v);
    (void)src::vmt_water_params(v);
    (void)src::vmt_material_flags(v);
    (void)src::is_lightmapped_shader(v.shader);
    for (const auto& [key, value] : v.params) {
        (void)src::vmt_scroll_param(v, key);
        (void)src::vmt_param_floats(v, key);
        (void)src::parse_vmt_vec3(value);
        (void)src::normalize_material_path(value);
        (void)src::surface_flags_for_name(value);
        (void)src::vmt_block_pairs(value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = in.find('\xFF', start);
        pieces.push_back(platform::utf8_lossy(in.substr(start, end == std::string_view::npos ? in.size() - start : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t next = 1;
    const src::VmtFileReader read = [&](std::string_view) -> std::optional<std::string> {
        if (next >= pieces.size()) return std::nullopt;
        return pieces[next++];
    };
    for (const std::string& piece : pieces) {
        auto v = src::parse_vmt(piece);
        if (!v) continue;
        ask_everything(*v);
        std::vector<std::string> visited;
        next = 1;
        if (auto r = src::resolve_vmt_patch(*v, read, 0, visited)) ask_everything(*r);
    }
    return 0;
}
