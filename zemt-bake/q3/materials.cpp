#include "zemt-bake/q3/materials.hpp"

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/pool.hpp"
#include "zemt-bake/image/decode.hpp"
#include "zemt-bake/image/image.hpp"
#include "zemt-bake/ir/names.hpp"
#include "zemt-bake/q3/draw_kind.hpp"
#include "zemt-bake/q3/flags.hpp"
#include "zemt-bake/q3/images.hpp"

namespace zemt::bake::q3 {

namespace {

constexpr std::string_view kMaterialsLog = "zemt_bake::q3::scene";

zemt::Wave level_wave(const Wave& w) {
    return zemt::Wave{static_cast<std::uint8_t>(w.func), w.base, w.amp, w.phase, w.freq};
}

std::optional<zemt::Wave> level_wave(const std::optional<Wave>& w) {
    if (!w) return std::nullopt;
    return level_wave(*w);
}

zemt::TcMod level_tcmod(const TcMod& t) {
    return zemt::TcMod{static_cast<std::uint8_t>(t.kind), t.a, t.b, t.c, t.d, level_wave(t.wave)};
}

IrTexture texture_of(RgbaImage image) {
    IrTexture t;
    t.pixels = std::move(image);
    return t;
}

std::uint32_t append_texture(std::vector<IrTexture>& textures, IrTexture texture) {
    textures.push_back(std::move(texture));
    return static_cast<std::uint32_t>(textures.size() - 1);
}

IrTexture fitted_texture(FittedImage fitted) {
    IrTexture t;
    t.pixels = std::move(fitted.image);
    if (fitted.source) t.stored = std::move(*fitted.source);
    return t;
}

bool water_eq(const std::optional<Water>& a, const std::optional<Water>& b) {
    if (!a || !b) return !a && !b;
    // Floats compared as floats: a NaN matches nothing.
    const auto v3 = [](const Vec3& x, const Vec3& y) { return x.x == y.x && x.y == y.y && x.z == y.z; };
    const auto v2 = [](const Vec2& x, const Vec2& y) { return x.x == y.x && x.y == y.y; };
    return v3(a->fog_color, b->fog_color) && a->fog_start == b->fog_start && a->fog_end == b->fog_end &&
           v3(a->reflect_tint, b->reflect_tint) && v3(a->refract_tint, b->refract_tint) &&
           a->reflect_amount == b->reflect_amount && a->refract_amount == b->refract_amount &&
           v2(a->scroll_a, b->scroll_a) && v2(a->scroll_b, b->scroll_b);
}

// How an entry of the shader lump is drawn.
enum class EntryKind { Tool, Sky, Autosprite, Ordinary };

EntryKind entry_kind(std::uint32_t surface_flags, const Q3Shader* shader) {
    if ((surface_flags & (kSurfaceNodraw | kSurfaceHint | kSurfaceSkip)) != 0 || (shader && has_tool_word(*shader)))
        return EntryKind::Tool;
    if ((surface_flags & kSurfaceSky) != 0 || (shader && (shader->sky || shader->surface_parms.contains("sky"))))
        return EntryKind::Sky;
    if (shader && shader->autosprite) return EntryKind::Autosprite;
    return EntryKind::Ordinary;
}

// The image name an ordinary material wants for its colour: its main
// stage's map, else the editor image, else its own name.
std::string wanted_image(const std::string& lname, const Q3Shader& shader) {
    const Q3ShaderStage* main = main_stage(shader);
    return main ? *main->map : shader.editor_image ? *shader.editor_image : lname;
}

// The file of the colour image: the wanted name's, else the entry's own name's.
std::optional<FoundImage> find_colour_image(const Pk3Vfs& vfs, const std::string& wanted, const std::string& lname) {
    auto found = find_q3_image(vfs, wanted);
    if (!found && wanted != lname) found = find_q3_image(vfs, lname);
    return found;
}

const Q3Shader kNoShader;

// The colour images of the lump's ordinary entries, found and fitted ahead
// of the walk on the pool, each distinct (wanted, own name) pair once and
// each file found once. Both are pure functions of the file system, so the
// walk takes from here what it would have made itself, in its own order.
class ColourPrefetch {
public:
    struct Lookup {
        std::optional<std::string> key;  // the file found, none when none is
        std::size_t file = 0;            // its index in files_ when found
    };

    void run(const Ibsp& map, const ShaderTable& shaders, const Pk3Vfs& vfs, std::uint32_t cap) {
        std::vector<std::pair<std::string, std::string>> pairs;  // (wanted, own name), first use first
        for (const BspShader& entry : map.shaders) {
            std::string lname = ascii_lower(entry.name);
            const Q3Shader* shader = find_shader(shaders, lname);
            if (entry_kind(static_cast<std::uint32_t>(entry.surface_flags), shader) != EntryKind::Ordinary) continue;
            std::string wanted = wanted_image(lname, shader ? *shader : kNoShader);
            auto pair = std::pair{std::move(wanted), std::move(lname)};
            if (lookups_.contains(pair)) continue;
            lookups_.emplace(pair, Lookup{});
            pairs.push_back(std::move(pair));
        }
        auto found = platform::pool::map<std::optional<FoundImage>>(
            pairs.size(), [&](std::size_t i) { return find_colour_image(vfs, pairs[i].first, pairs[i].second); });
        std::unordered_map<std::string, std::size_t> file_of_key;
        std::vector<FoundImage*> first;  // the first found file of each key
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (!found[i]) continue;
            auto [it, fresh] = file_of_key.try_emplace(found[i]->key, first.size());
            if (fresh) first.push_back(&*found[i]);
            lookups_[pairs[i]] = Lookup{found[i]->key, it->second};
        }
        files_ = platform::pool::map<std::optional<Fitted>>(first.size(), [&](std::size_t i) {
            Fitted f{load_fitted_image(first[i]->key, std::move(first[i]->bytes), cap, std::move(first[i]->held)), {}};
            if (f.image) f.mean = mean_color(f.image->image);
            return std::optional(std::move(f));
        });
    }

    // The prefetched lookup of the pair, or none when it was not prefetched.
    const Lookup* lookup(const std::string& wanted, const std::string& lname) const {
        const auto it = lookups_.find(std::pair{wanted, lname});
        return it == lookups_.end() ? nullptr : &it->second;
    }
    // A file fitted, with the mean colour of its texels when it loaded.
    struct Fitted {
        platform::Result<FittedImage> image;
        std::array<float, 3> mean;
    };
    // The fitted file of a lookup, given out once.
    std::optional<Fitted> take(const Lookup& l) {
        if (l.file >= files_.size()) return std::nullopt;
        return std::exchange(files_[l.file], std::nullopt);
    }

private:
    std::map<std::pair<std::string, std::string>, Lookup> lookups_;
    std::vector<std::optional<Fitted>> files_;
};

// The per-map state of the walk over the shader lump.
class MaterialBuilder {
public:
    MaterialBuilder(const Pk3Vfs& vfs, const Options& options, BakeStats& stats)
        : vfs_(vfs), cap_(options.textures_max), stats_(stats) {}

    void entry(const BspShader& entry, const ShaderTable& shaders, ShaderMaterials& out);
    // Finds and fits the lump's colour images on the pool before the walk.
    void prefetch(const Ibsp& map, const ShaderTable& shaders) { prefetch_.run(map, shaders, vfs_, cap_); }
    // The plan's refusal of a texture, taken out, once one was met.
    std::optional<platform::Error> refused() { return std::exchange(refused_, std::nullopt); }
    platform::Status finish(ShaderMaterials& out, const Options& options, StageProgress& progress,
                                  const TextureFit& fit);

private:
    std::uint32_t missing_texture() {
        if (!missing_) missing_ = append_texture(textures_, texture_of(missing_image()));
        return *missing_;
    }
    std::uint32_t white_texture() {
        if (!white_) white_ = append_texture(textures_, texture_of(RgbaImage{1, 1, {255, 255, 255, 255}}));
        return *white_;
    }
    // An equal material made before, else the new one, whose name-derived
    // factors are set first when `finish` asks for them.
    std::uint32_t add_material(Material m, std::uint8_t fullbright, bool finish) {
        if (m.shading->anim) ++animated_;
        const MaterialKey key = material_key(m.texture, m.kind);
        if (auto same = find_equal_material(materials_, keys_, key, *m.shading, m.water)) return *same;
        if (finish) m.factors = material_finish_from_name(m.name, m.kind, m.pbr);
        const auto index = static_cast<std::uint32_t>(materials_.size());
        materials_.push_back(std::move(m));
        fullbright_.push_back(fullbright);
        keys_[key].push_back(index);
        return index;
    }
    // The mean colour of a texture, worked out once per texture.
    std::array<float, 3> texture_mean(std::uint32_t index) {
        if (means_.size() < textures_.size()) means_.resize(textures_.size());
        auto& mean = means_[index];
        if (!mean) mean = mean_color(textures_[index].pixels);
        return *mean;
    }
    // The mean colour of a light image at its decoded size, none when it is
    // not found or does not decode; worked out once per name.
    std::optional<std::array<float, 3>> light_image_mean(const std::string& name) {
        if (auto it = light_means_.find(name); it != light_means_.end()) return it->second;
        std::optional<std::array<float, 3>> mean;
        if (auto file = find_q3_image(vfs_, name))
            if (auto image = decode_named_image(file->key, file->bytes)) mean = mean_color(*image);
        light_means_.emplace(name, mean);
        return mean;
    }
    std::uint32_t sky_material(const std::string& lname, const Q3Shader* shader, ShaderMaterials& out);
    std::uint32_t ordinary_material(const std::string& lname, const Q3Shader& shader, std::uint32_t surface_flags,
                                    symbols::SymbolMaterial& row);

    const Pk3Vfs& vfs_;
    std::uint32_t cap_;
    BakeStats& stats_;
    std::vector<IrTexture> textures_;
    ImageCache cache_;
    // The decoded textures' share of the memory plan, held while they wait
    // to be encoded; the first refusal of the plan met in the walk.
    platform::MemoryReservation textures_held_;
    std::optional<platform::Error> refused_;
    std::vector<Material> materials_;
    std::vector<std::uint8_t> fullbright_;
    MaterialKeyMap keys_;
    std::optional<std::uint32_t> missing_, white_;
    std::uint64_t animated_ = 0;
    std::vector<std::string> stacked_deforms_;
    std::vector<std::string> missing_frames_;
    std::vector<std::optional<std::array<float, 3>>> means_;  // per texture
    std::unordered_map<std::string, std::optional<std::array<float, 3>>> light_means_;
    ColourPrefetch prefetch_;
};

std::uint32_t MaterialBuilder::sky_material(const std::string& lname, const Q3Shader* shader, ShaderMaterials& out) {
    if (shader) {
        if (!out.sky_box && shader->sky_box) {
            out.sky_box = shader->sky_box;
            out.cloud_height = shader->cloud_height;
        }
        if (!out.sun && shader->sun) out.sun = shader->sun;
    }
    Material m;
    m.name = lname;
    m.texture = white_texture();
    m.kind = MaterialKind{};
    m.kind.sort = 2;
    m.kind.blend = BlendMode::Opaque;
    m.kind.depth_write = true;
    m.kind.alpha_test = std::nullopt;
    m.kind.sky = true;
    m.pbr = Pbr{};
    Shading shading;
    shading.lightmapped = false;
    if (shader && shader->sky && !shader->stages.empty()) {
        std::vector<std::uint32_t> frames;
        const Q3ShaderStage* first = nullptr;
        for (const Q3ShaderStage& st : shader->stages) {
            if (!st.map || is_engine_image(*st.map)) continue;
            if (!first) first = &st;
            if (auto t = load_extra_texture(vfs_, cap_, textures_, cache_, *st.map, &textures_held_, &refused_))
                frames.push_back(*t);
        }
        if (!frames.empty()) {
            std::optional<zemt::Deform> deform;
            if (shader->deform) deform = level_deform(*shader->deform);
            shading.anim = shader_animation(first, std::move(frames), std::move(deform));
        }
    }
    m.shading = std::move(shading);
    return add_material(std::move(m), 1, false);
}

std::uint32_t MaterialBuilder::ordinary_material(const std::string& lname, const Q3Shader& shader,
                                                 std::uint32_t surface_flags, symbols::SymbolMaterial& row) {
    const Q3ShaderStage* main = main_stage(shader);
    const std::string wanted = wanted_image(lname, shader);
    // The file found for the pair: the prefetched answer when there is one,
    // its bytes read only when the file is not loaded yet.
    std::optional<std::string> key;
    std::optional<FoundImage> found;
    const ColourPrefetch::Lookup* ahead = prefetch_.lookup(wanted, lname);
    if (ahead) {
        key = ahead->key;
    } else {
        found = find_colour_image(vfs_, wanted, lname);
        if (found) key = found->key;
    }

    std::uint32_t colour = 0;
    if (!key) {
        stats_.unresolved.push_back(fmt::format("{} (wanted {})", lname, wanted));
        colour = missing_texture();
        row.albedo = wanted;
    } else {
        row.albedo = *key;
        if (auto it = cache_.find(*key); it != cache_.end()) {
            colour = it->second;
        } else {
            std::optional<platform::Result<FittedImage>> fitted;
            std::optional<std::array<float, 3>> mean;
            if (ahead)
                if (auto taken = prefetch_.take(*ahead)) {
                    fitted = std::move(taken->image);
                    if (*fitted) mean = taken->mean;
                }
            if (!fitted) {
                // Not prefetched (a file is given out only while its key is
                // not cached, and is cached at once): read now.
                if (!found) found = find_colour_image(vfs_, wanted, lname);
                fitted = load_fitted_image(*key, found ? std::move(found->bytes) : Bytes{}, cap_,
                                           found ? std::move(found->held) : platform::MemoryReservation{});
            }
            IrTexture texture;
            if (*fitted) {
                textures_held_.merge(std::move((*fitted)->held));
                texture = fitted_texture(std::move(**fitted));
            } else if (platform::is_memory_refusal(fitted->error())) {
                if (!refused_) refused_ = fitted->error();
                texture = texture_of(missing_image());
            } else {
                platform::log::warn(kMaterialsLog, "{}: {}", lname, fitted->error().to_string());
                stats_.unresolved.push_back(fmt::format("{} ({} would not decode)", lname, *key));
                texture = texture_of(missing_image());
            }
            colour = append_texture(textures_, std::move(texture));
            cache_.emplace(*key, colour);
            if (mean) {
                means_.resize(textures_.size());
                means_[colour] = mean;
            }
        }
    }

    std::optional<std::uint32_t> glow;
    if (auto name = glow_map(shader))
        glow = load_extra_texture(vfs_, cap_, textures_, cache_, *name, &textures_held_, &refused_);

    std::vector<std::uint32_t> frames;
    if (main && main->anim_frames.size() >= 2) {
        frames.push_back(colour);
        for (std::size_t f = 1; f < main->anim_frames.size(); ++f) {
            const std::string& frame = main->anim_frames[f];
            if (auto t = load_extra_texture(vfs_, cap_, textures_, cache_, frame, &textures_held_, &refused_)) {
                frames.push_back(*t);
            } else {
                frames.push_back(colour);
                missing_frames_.push_back(fmt::format("{} ({})", lname, frame));
            }
        }
    }

    std::array<float, 3> light{1.0f, 1.0f, 1.0f};
    std::optional<std::array<float, 3>> light_mean;
    if (shader.light_image) light_mean = light_image_mean(*shader.light_image);
    if (light_mean)
        light = *light_mean;
    else if (colour < textures_.size())
        light = texture_mean(colour);

    const MaterialKind kind = shader_material_kind(shader);
    const std::uint16_t parms = surface_parm_bits(shader);

    std::uint8_t fullbright = 0;
    if (!shader.stages.empty()) {
        const Q3ShaderStage& first = shader.stages.front();
        if (first.blend == ShaderBlend::Filter && !(first.map && is_engine_image(*first.map))) fullbright = 1;
    }
    if (main && main->rgb_identity) fullbright = 1;

    Shading shading;
    shading.lightmapped = (parms & (0x2 | 0x10 | 0x20)) == 0 && (surface_flags & kSurfaceNolightmap) == 0;
    std::optional<zemt::Deform> deform;
    if (shader.deform) deform = level_deform(*shader.deform);
    const bool animated = shader.deform || (main && (!main->tc_mods.empty() || main->rgb_wave ||
                                                     main->alpha_wave || main->anim_frames.size() >= 2));
    if (animated) shading.anim = shader_animation(main, std::move(frames), std::move(deform));
    if (shader.deform_lines >= 2) stacked_deforms_.push_back(lname);

    std::optional<Water> water;
    if (parms & 0x4) {
        Water w;
        w.fog_color = {light[0], light[1], light[2]};
        w.fog_start = 0.0f;
        w.fog_end = 512.0f;
        w.reflect_tint = {1, 1, 1};
        w.refract_tint = {1, 1, 1};
        w.reflect_amount = 1.0f;
        w.refract_amount = 0.2f;
        water = w;
    }

    Material m;
    m.name = lname;
    m.texture = colour;
    m.kind = kind;
    m.pbr.glow = glow;
    m.pbr.parms = parms;
    m.pbr.surface_light = shader.surface_light;
    m.pbr.light_color = {light[0], light[1], light[2]};
    m.shading = std::move(shading);
    m.water = water;
    return add_material(std::move(m), fullbright, true);
}

void MaterialBuilder::entry(const BspShader& entry, const ShaderTable& shaders, ShaderMaterials& out) {
    const std::string lname = ascii_lower(entry.name);
    const Q3Shader* shader = find_shader(shaders, lname);
    const auto surface_flags = static_cast<std::uint32_t>(entry.surface_flags);
    const auto contents = static_cast<std::uint32_t>(entry.contents);

    symbols::SymbolMaterial row;
    row.name = lname;
    if (shader) {
        row.shader = shader->name;
        row.script = shader->script;
        row.props = shader_props(*shader);
        row.surface_parms = surface_parm_bits(*shader);
    }
    row.surface_flags = surface_flags;
    row.contents_flags = contents;
    row.flags_label = contents_surface_label(surface_flags, contents);
    out.row_of_shader.push_back(static_cast<std::uint32_t>(out.rows.size()));

    std::optional<std::string_view> skipped;
    std::optional<std::uint32_t> material;
    switch (entry_kind(surface_flags, shader)) {
        case EntryKind::Tool: skipped = kToolReason; break;
        case EntryKind::Sky:
            material = sky_material(lname, shader, out);
            stats_.sky_shaders.push_back(lname);
            break;
        case EntryKind::Autosprite: skipped = kAutospriteReason; break;
        case EntryKind::Ordinary:
            material = ordinary_material(lname, shader ? *shader : kNoShader, surface_flags, row);
            break;
    }
    if (skipped) {
        stats_.skipped_shaders[std::string(*skipped)].push_back(lname);
        row.skipped = std::string(*skipped);
    }
    row.baked = material;
    out.material_of_shader.push_back(material);
    out.rows.push_back(std::move(row));
}

platform::Status MaterialBuilder::finish(ShaderMaterials& out, const Options& options, StageProgress& progress,
                                               const TextureFit& fit) {
    ZEMT_TRY(EncodedTextures encoded,
             encode_textures(pending_textures(std::move(textures_)), materials_, std::move(fullbright_), options,
                             stats_, progress, no_texture_reload, fit));
    const auto remap = [&](std::optional<std::uint32_t>& index) {
        if (!index) return;
        if (*index < encoded.material_remap.size())
            index = encoded.material_remap[*index];
        else
            index.reset();
    };
    for (auto& m : out.material_of_shader) remap(m);
    for (auto& row : out.rows) remap(row.baked);
    out.images = std::move(encoded.images);
    out.texture_previews = std::move(encoded.texture_previews);
    out.materials = std::move(encoded.materials);
    out.fullbright = std::move(encoded.material_flags);

    if (animated_ != 0)
        stats_.notes.push_back(fmt::format(
            "{} materials carry shader animation (tcMod, rgbGen/alphaGen wave, animMap, deformVertexes)", animated_));
    if (!stacked_deforms_.empty())
        stats_.notes.push_back(fmt::format("{} shaders stack more than one deformVertexes; only the first is carried",
                                           stacked_deforms_.size()));
    if (!missing_frames_.empty())
        stats_.notes.push_back(fmt::format("{} animMap frames not found, replaced by the first frame: {}",
                                           missing_frames_.size(), fmt::join(missing_frames_, ", ")));
    return {};
}

}  // namespace

MaterialKey material_key(std::uint32_t texture, const MaterialKind& kind) {
    const std::uint8_t alpha = kind.alpha_test ? static_cast<std::uint8_t>(*kind.alpha_test) : 255;
    return {texture,
            {kind.sort, static_cast<std::uint8_t>(kind.blend), static_cast<std::uint8_t>(kind.depth_write), alpha,
             static_cast<std::uint8_t>(kind.two_sided), static_cast<std::uint8_t>(kind.polygon_offset),
             static_cast<std::uint8_t>(kind.env_map), static_cast<std::uint8_t>(kind.no_mips),
             static_cast<std::uint8_t>(kind.sky)}};
}

std::optional<std::uint32_t> find_equal_material(std::span<const Material> materials, const MaterialKeyMap& keys,
                                                 const MaterialKey& key, const Shading& shading,
                                                 const std::optional<Water>& water) {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    for (std::uint32_t index : it->second) {
        if (index >= materials.size()) continue;
        const Material& m = materials[index];
        if (m.shading && shading_eq(*m.shading, shading) && water_eq(m.water, water)) return index;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> load_extra_texture(const Pk3Vfs& vfs, std::uint32_t cap, std::vector<IrTexture>& textures,
                                                ImageCache& cache, std::string_view name,
                                                platform::MemoryReservation* held,
                                                std::optional<platform::Error>* refused) {
    auto found = find_q3_image(vfs, name);
    if (!found) return std::nullopt;
    if (auto it = cache.find(found->key); it != cache.end()) return it->second;
    auto fitted = load_fitted_image(found->key, std::move(found->bytes), cap, std::move(found->held));
    if (!fitted) {
        if (refused && !*refused && platform::is_memory_refusal(fitted.error())) *refused = fitted.error();
        return std::nullopt;
    }
    if (held) held->merge(std::move(fitted->held));
    const std::uint32_t index = append_texture(textures, fitted_texture(std::move(*fitted)));
    cache.emplace(std::move(found->key), index);
    return index;
}

Anim shader_animation(const Q3ShaderStage* stage, std::vector<std::uint32_t> frames, std::optional<zemt::Deform> deform) {
    Anim a;
    if (stage) {
        a.tcmods.reserve(stage->tc_mods.size());
        for (const TcMod& t : stage->tc_mods) a.tcmods.push_back(level_tcmod(t));
        a.rgb_wave = level_wave(stage->rgb_wave);
        a.alpha_wave = level_wave(stage->alpha_wave);
        a.fps = stage->anim_fps;
    }
    a.frames = std::move(frames);
    a.deform = std::move(deform);
    return a;
}

zemt::Deform level_deform(const Deform& d) {
    zemt::Deform out;
    out.kind = static_cast<std::uint8_t>(d.kind);
    out.spread = d.spread;
    out.wave = level_wave(d.wave);
    if (d.kind == DeformKind::Move)
        out.vector = {d.vector[0], d.vector[2], -d.vector[1]};
    else
        out.vector = {d.vector[0], d.vector[1], d.vector[2]};
    out.bulge = {d.bulge[0], d.bulge[1], d.bulge[2]};
    return out;
}

std::string shader_props(const Q3Shader& shader) {
    std::vector<std::string> words(shader.surface_parms.begin(), shader.surface_parms.end());
    const Q3ShaderStage* main = main_stage(shader);
    if (shader.sky) words.emplace_back("sky");
    if (shader.deforms) words.emplace_back("deformed");
    if (main && !main->tc_mods.empty()) words.emplace_back("tcmod");
    if (shader.autosprite) words.emplace_back("autosprite");
    if (shader.polygon_offset) words.emplace_back("polygonoffset");
    if (shader.cull != 0) words.emplace_back("nocull");
    if (shader.sort) words.push_back(fmt::format("sort={}", *shader.sort));
    return fmt::format("{}", fmt::join(words, " "));
}

RgbaImage missing_image() {
    RgbaImage image{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * 64 + x) * 4;
            const bool magenta = (x / 8 + y / 8) % 2 == 0;
            p[0] = magenta ? 255 : 16;
            p[1] = magenta ? 0 : 16;
            p[2] = magenta ? 255 : 16;
            p[3] = 255;
        }
    return image;
}

platform::Result<ShaderMaterials> build_shader_materials(const Ibsp& map, const ShaderTable& shaders,
                                                         const Pk3Vfs& vfs, const Options& options, BakeStats& stats,
                                                         StageProgress& progress, const TextureFit& fit) {
    ShaderMaterials out;
    MaterialBuilder builder(vfs, options, stats);
    const std::size_t n = map.shaders.size();
    out.rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        progress.report("textures", static_cast<float>(i) / static_cast<float>(n));
        if (i == 0) builder.prefetch(map, shaders);
        builder.entry(map.shaders[i], shaders, out);
        if (auto refused = builder.refused()) return std::unexpected(std::move(*refused));
    }
    ZEMT_TRY_VOID(builder.finish(out, options, progress, fit));
    return out;
}

}  // namespace zemt::bake::q3
