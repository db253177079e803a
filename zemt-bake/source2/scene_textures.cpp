#include "zemt-bake/source2/scene_textures.hpp"

#include <algorithm>

#include "platform/log.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/source2/collision.hpp"
#include "zemt-bake/source2/resource.hpp"
#include "zemt-bake/source2/texture.hpp"

namespace zemt::bake::source2 {

namespace {

std::string st_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool st_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool st_has_texels(const RgbaImage& img) {
    return img.width > 0 && img.height > 0 && img.pixels.size() / 4 / img.width >= img.height;
}

// An optional "+" and then only the digits 0 to 9, within 64 bits.
std::optional<std::uint64_t> st_group_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

std::optional<RgbaImage> read_source2_texture(const Source2Vfs& vfs, std::uint32_t max_size, std::string_view path) {
    auto resource = load_resource(vfs, path);
    if (!resource) {
        platform::log::warn(kSource2SceneLogTarget, "{}: {}", path, resource.error().to_string());
        return std::nullopt;
    }
    if (!*resource) return std::nullopt;
    auto image = load_vtex_image(**resource, max_size);
    if (!image) {
        platform::log::warn(kSource2SceneLogTarget, "{}: {}", path, image.error().to_string());
        return std::nullopt;
    }
    return std::move(*image);
}

std::optional<RgbaImage> read_colour_times_ao(const Source2Vfs& vfs, std::uint32_t max_size, std::string_view colour,
                                              std::string_view occlusion) {
    auto c = read_source2_texture(vfs, max_size, colour);
    if (!c) return std::nullopt;
    auto o = read_source2_texture(vfs, max_size, occlusion);
    if (!o) return std::nullopt;
    if (o->width != c->width || o->height != c->height) *o = resize_triangle(*o, c->width, c->height);
    // Both are width x height now (a decoder's image always holds its texels;
    // a short one is read no further than it holds).
    const std::size_t n = std::min(c->pixels.size(), o->pixels.size()) / 4;
    std::uint8_t* p = c->pixels.data();
    const std::uint8_t* q = o->pixels.data();
    for (std::size_t i = 0; i < n; ++i, p += 4, q += 4) {
        const unsigned a = q[0];
        p[0] = static_cast<std::uint8_t>(p[0] * a / 255u);
        p[1] = static_cast<std::uint8_t>(p[1] * a / 255u);
        p[2] = static_cast<std::uint8_t>(p[2] * a / 255u);
    }
    return c;
}

Source2TextureLookup load_source2_texture(Source2Textures& store, std::string_view path) {
    std::string key = st_lowered(path);
    if (auto it = store.by_path.find(key); it != store.by_path.end()) return it->second;
    Source2TextureLookup out;
    if (store.vfs != nullptr)
        if (auto img = read_source2_texture(*store.vfs, store.max_size, key))
            out = {true, push_source2_texture(store, std::move(*img), TextureFromPath{key})};
    store.by_path.emplace(std::move(key), out);
    return out;
}

Source2TextureLookup load_colour_times_ao(Source2Textures& store, std::string_view colour, std::string_view occlusion) {
    std::string c = st_lowered(colour), o = st_lowered(occlusion);
    std::string key = c + "|" + o;
    if (auto it = store.by_path.find(key); it != store.by_path.end()) return it->second;
    Source2TextureLookup out;
    if (store.vfs != nullptr) {
        if (auto img = read_colour_times_ao(*store.vfs, store.max_size, c, o)) {
            out = {true, push_source2_texture(store, std::move(*img), TextureColourTimesAo{c, o})};
        } else if (auto plain = read_source2_texture(*store.vfs, store.max_size, c)) {
            out = {true, push_source2_texture(store, std::move(*plain), TextureFromPath{c})};
        }
    }
    store.by_path.emplace(std::move(key), out);
    return out;
}

std::uint32_t push_source2_texture(Source2Textures& store, RgbaImage image, TextureSource source) {
    IrTexture t;
    t.pixels = std::move(image);
    store.textures.emplace_back(std::in_place_index<0>, std::move(t));
    store.sources.push_back(std::move(source));
    return static_cast<std::uint32_t>(store.textures.size() - 1);
}

RgbaImage source2_checkerboard_image() {
    RgbaImage img{64, 64, std::vector<std::uint8_t>(std::size_t{64} * 64 * 4)};
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = img.pixels.data() + 4 * (std::size_t{y} * 64 + x);
            const bool magenta = (x / 8 + y / 8) % 2 == 0;
            p[0] = magenta ? 255 : 16;
            p[1] = magenta ? 0 : 16;
            p[2] = magenta ? 255 : 16;
            p[3] = 255;
        }
    return img;
}

std::uint32_t source2_placeholder_texture(Source2Textures& store) {
    if (store.placeholder) return *store.placeholder;
    store.placeholder = push_source2_texture(store, source2_checkerboard_image(), std::monostate{});
    return *store.placeholder;
}

SharedImage decoded_source2_image(Source2Textures& store, std::string_view path) {
    std::string key = st_lowered(path);
    for (std::size_t i = 0; i < store.images.size(); ++i)
        if (store.images[i].first == key) {
            auto entry = std::move(store.images[i]);
            store.images.erase(store.images.begin() + static_cast<std::ptrdiff_t>(i));
            store.images.push_back(std::move(entry));
            return store.images.back().second;
        }
    if (store.vfs == nullptr) return nullptr;
    auto img = read_source2_texture(*store.vfs, store.max_size, key);
    if (!img) return nullptr;
    auto shared = std::make_shared<const RgbaImage>(std::move(*img));
    if (store.images.size() >= kDecodedImageCacheSize) store.images.erase(store.images.begin());
    store.images.emplace_back(std::move(key), shared);
    return shared;
}

std::optional<RgbaImage> source2_texture_image(const Source2Textures& store, std::uint32_t index) {
    if (index >= store.textures.size()) return std::nullopt;
    if (const auto* t = std::get_if<IrTexture>(&store.textures[index]); t != nullptr && st_has_texels(t->pixels))
        return t->pixels;
    return reload_source2_texture(store, index);
}

std::optional<RgbaImage> reload_source2_texture(const Source2Textures& store, std::uint32_t index) {
    if (index >= store.sources.size() || store.vfs == nullptr) return std::nullopt;
    const TextureSource& s = store.sources[index];
    if (const auto* p = std::get_if<TextureFromPath>(&s)) return read_source2_texture(*store.vfs, store.max_size, p->path);
    if (const auto* p = std::get_if<TextureColourTimesAo>(&s))
        return read_colour_times_ao(*store.vfs, store.max_size, p->colour, p->occlusion);
    return std::nullopt;
}

TextureReload source2_texture_reload(const Source2Textures& store) {
    return [&store](std::uint32_t index) -> std::optional<IrTexture> {
        auto img = reload_source2_texture(store, index);
        if (!img) return std::nullopt;
        IrTexture t;
        t.pixels = std::move(*img);
        return t;
    };
}

std::string material_group_remap(const Source2Model& model, std::string_view skin, std::string_view material) {
    const std::string_view s = trim_unicode_space(skin);
    const auto& groups = model.material_groups;
    std::optional<std::uint64_t> group;
    for (std::size_t i = 0; i < groups.size() && !group; ++i)
        if (st_iequal(groups[i].name, s)) group = i;
    if (!group) {
        if (groups.empty()) return std::string(material);
        group = st_group_number(s);  // "", "+" and "-" give none
        if (!group) return std::string(material);
    }
    const auto& first = groups.front().materials;
    for (std::size_t pos = 0; pos < first.size(); ++pos)
        if (st_iequal(first[pos], material)) {
            if (*group < groups.size() && pos < groups[*group].materials.size()) return groups[*group].materials[pos];
            break;
        }
    return std::string(material);
}

}  // namespace zemt::bake::source2
