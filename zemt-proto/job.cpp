// Bake jobs, cameras, metadata patches and option patches.

#include <array>
#include <cmath>

#include "zemt-proto/protocol.hpp"
#include "zemt-proto/tree.hpp"

namespace zemt::proto {

namespace {

using platform::Status;

constexpr std::array<std::string_view, 2> kPresetNames = {"fast", "default"};
constexpr std::array<std::string_view, 4> kPurposeNames = {"Other", "Thumbnail", "Overview", "Menu"};

// ------------------------------------------------------------ options patch

constexpr std::array<std::string_view, kOptionsPatchFields> kPatchNames = {
    "game",          "overbright",     "textures_max",     "normal_max",   "orm_max",
    "emissive_max",  "textures_legacy", "sky_max",         "sky_out",      "lightmap_max",
    "lightmap_atlas", "probe_size",    "probe_samples",    "source_exposure", "prop_lod",
    "prop_budget",   "halo2_scale",    "swbf2_scale",      "swbf2_mode",   "reflex_props",
    "reflex_prop_tris", "ground_cover", "no_post",         "no_common",    "region",
    "player_half",   "player_eye",     "skin",             "gravity",      "collision_merge_angle",
    "collision_spread", "minimap",     "shots",            "shots_pose"};
constexpr std::array<Need, kOptionsPatchFields> kPatchNeeds = [] {
    std::array<Need, kOptionsPatchFields> n{};
    n.fill(Need::Default);
    return n;
}();
constexpr Shape kPatchShape{"struct OptionsPatch", kPatchNames, kPatchNeeds};

// Calls f(field) for every field of the patch in declaration order.
template <typename P, typename F>
void for_each_patch_field(P& p, F&& f) {
    f(p.game);
    f(p.overbright);
    f(p.textures_max);
    f(p.normal_max);
    f(p.orm_max);
    f(p.emissive_max);
    f(p.textures_legacy);
    f(p.sky_max);
    f(p.sky_out);
    f(p.lightmap_max);
    f(p.lightmap_atlas);
    f(p.probe_size);
    f(p.probe_samples);
    f(p.source_exposure);
    f(p.prop_lod);
    f(p.prop_budget);
    f(p.halo2_scale);
    f(p.swbf2_scale);
    f(p.swbf2_mode);
    f(p.reflex_props);
    f(p.reflex_prop_tris);
    f(p.ground_cover);
    f(p.no_post);
    f(p.no_common);
    f(p.region);
    f(p.player_half);
    f(p.player_eye);
    f(p.skin);
    f(p.gravity);
    f(p.collision_merge_angle);
    f(p.collision_spread);
    f(p.minimap);
    f(p.shots);
    f(p.shots_pose);
}

// Writing a patch field by its kind.
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::string>& v) { json_field_opt_str(w, k, v); }
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::uint32_t>& v) { json_field_opt_u32(w, k, v); }
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::uint64_t>& v) { json_field_opt_u64(w, k, v); }
void put_field(ObjectWriter& w, std::string_view k, const std::optional<bool>& v) { json_field_opt_bool(w, k, v); }
void put_field(ObjectWriter& w, std::string_view k, const std::optional<float>& v) { json_field_opt_f32(w, k, v); }
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::array<double, 3>>& v) {
    JsonOut& o = w.key(k);
    if (!v) {
        o.text += "null";
        return;
    }
    o.text += '[';
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) o.text += ',';
        json_f64(o, (*v)[i]);
    }
    o.text += ']';
}
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::array<float, 3>>& v) {
    JsonOut& o = w.key(k);
    if (v) json_vec3(o, *v);
    else o.text += "null";
}
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::vector<std::string>>& v) {
    JsonOut& o = w.key(k);
    if (v) json_string_list(o, *v);
    else o.text += "null";
}
void put_field(ObjectWriter& w, std::string_view k, const std::optional<std::array<float, 6>>& v) {
    json_field_pose(w, k, v);
}

// The tree of a patch field.
JsonValue tree_field(const std::optional<std::string>& v) { return v ? JsonValue(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<std::uint32_t>& v) { return v ? JsonValue(std::uint64_t{*v}) : JsonValue(); }
JsonValue tree_field(const std::optional<std::uint64_t>& v) { return v ? JsonValue(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<bool>& v) { return v ? JsonValue(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<float>& v) { return v ? value_f32(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<std::array<double, 3>>& v) {
    if (!v) return JsonValue();
    return JsonValue(JsonArray{value_f64((*v)[0]), value_f64((*v)[1]), value_f64((*v)[2])});
}
JsonValue tree_field(const std::optional<std::array<float, 3>>& v) { return v ? value_vec3(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<std::vector<std::string>>& v) { return v ? value_str_list(*v) : JsonValue(); }
JsonValue tree_field(const std::optional<std::array<float, 6>>& v) {
    if (!v) return JsonValue();
    JsonArray a;
    for (float f : *v) a.push_back(value_f32(f));
    return JsonValue(std::move(a));
}

// Reading a patch field by its kind; counts are usize in this record.
Status take_field(Content& c, std::optional<std::string>& v) { return read_optional(c, v, read_string); }
Status take_field(Content& c, std::optional<std::uint32_t>& v) { return read_optional(c, v, read_u32); }
Status take_field(Content& c, std::optional<std::uint64_t>& v) { return read_optional(c, v, read_usize); }
Status take_field(Content& c, std::optional<bool>& v) { return read_optional(c, v, read_bool); }
Status take_field(Content& c, std::optional<float>& v) { return read_optional(c, v, read_f32); }
Status take_field(Content& c, std::optional<std::array<double, 3>>& v) {
    return read_optional(c, v, [](Content& x, std::array<double, 3>& a) { return read_f64_array(x, a); });
}
Status take_field(Content& c, std::optional<std::array<float, 3>>& v) {
    return read_optional(c, v, [](Content& x, std::array<float, 3>& a) { return read_f32_array(x, a); });
}
Status take_field(Content& c, std::optional<std::vector<std::string>>& v) {
    return read_optional(c, v, read_string_list);
}
Status take_field(Content& c, std::optional<std::array<float, 6>>& v) {
    return read_optional(c, v, [](Content& x, std::array<float, 6>& a) { return read_f32_array(x, a); });
}

// ------------------------------------------------------------ meta patch

constexpr std::array<std::string_view, 6> kMetaNames = {"name", "title", "author", "description", "version", "tags"};
constexpr std::array<Need, 6> kMetaNeeds = {Need::Default, Need::Default, Need::Default,
                                            Need::Default, Need::Default, Need::Default};
constexpr Shape kMetaShape{"struct MetaPatch", kMetaNames, kMetaNeeds};

// ------------------------------------------------------------ cameras

constexpr std::array<std::string_view, 7> kCameraNames = {"name", "purpose", "pos", "yaw", "pitch", "roll", "fov_x"};
constexpr std::array<Need, 7> kCameraNeeds = {Need::Required, Need::Required, Need::Required, Need::Required,
                                              Need::Required, Need::Required, Need::Required};
constexpr Shape kCameraShape{"struct BakedCamera", kCameraNames, kCameraNeeds};

// ------------------------------------------------------------ jobs

constexpr std::array<std::string_view, 7> kJobNames = {"map", "out", "preset", "options", "meta", "cameras", "symbols"};
constexpr std::array<Need, 7> kJobNeeds = {Need::Default, Need::Default, Need::Default, Need::Default,
                                           Need::Default, Need::Default, Need::Default};
constexpr Shape kJobShape{"struct BakeJob", kJobNames, kJobNeeds};

JsonValue camera_value(const BakedCamera& c) {
    JsonObject o;
    value_put_str(o, "name", c.name);
    value_put_str(o, "purpose", camera_purpose_wire_name(c.purpose));
    const std::array<float, 3> pos{c.pos.x, c.pos.y, c.pos.z};
    value_put(o, "pos", value_vec3(pos));
    value_put_f32(o, "yaw", c.yaw);
    value_put_f32(o, "pitch", c.pitch);
    value_put_f32(o, "roll", c.roll);
    value_put_f32(o, "fov_x", c.fov_x);
    return JsonValue(std::move(o));
}

}  // namespace

std::string_view bake_preset_name(BakePreset p) {
    const auto i = static_cast<std::size_t>(p);
    return i < kPresetNames.size() ? kPresetNames[i] : kPresetNames[1];
}

std::string_view camera_purpose_wire_name(CameraPurpose p) {
    const auto i = static_cast<std::size_t>(p);
    return i < kPurposeNames.size() ? kPurposeNames[i] : kPurposeNames[0];
}

// ------------------------------------------------------------ writing

void write_options_patch(const OptionsPatch& p, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    std::size_t i = 0;
    for_each_patch_field(p, [&](const auto& field) { put_field(w, kPatchNames[i++], field); });
    w.close();
}

void json_field_meta(ObjectWriter& w, const MetaPatch& m) {
    JsonOut& out = w.key("meta");
    ObjectWriter o = ObjectWriter::open(out);
    json_field_opt_str(o, "name", m.name);
    json_field_opt_str(o, "title", m.title);
    json_field_opt_str(o, "author", m.author);
    json_field_opt_str(o, "description", m.description);
    json_field_opt_u32(o, "version", m.version);
    JsonOut& t = o.key("tags");
    if (!m.tags) {
        t.text += "null";
    } else {
        t.text += '[';
        for (std::size_t i = 0; i < m.tags->size(); ++i) {
            if (i) t.text += ',';
            t.text += '[';
            json_string(t, (*m.tags)[i].first);
            t.text += ',';
            json_string(t, (*m.tags)[i].second);
            t.text += ']';
        }
        t.text += ']';
    }
    o.close();
}

void write_baked_camera(const BakedCamera& c, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    json_field_str(w, "name", c.name);
    json_field_str(w, "purpose", camera_purpose_wire_name(c.purpose));
    json_vec3(w.key("pos"), c.pos);
    json_field_f32(w, "yaw", c.yaw);
    json_field_f32(w, "pitch", c.pitch);
    json_field_f32(w, "roll", c.roll);
    json_field_f32(w, "fov_x", c.fov_x);
    w.close();
}

void write_bake_job(const BakeJob& job, JsonOut& out) {
    ObjectWriter w = ObjectWriter::open(out);
    json_field_str(w, "map", job.map);
    json_field_str(w, "out", job.out);
    json_field_str(w, "preset", bake_preset_name(job.preset));
    write_options_patch(job.options, w.key("options"));
    json_field_meta(w, job.meta);
    JsonOut& c = w.key("cameras");
    if (!job.cameras) {
        c.text += "null";
    } else {
        c.text += '[';
        for (std::size_t i = 0; i < job.cameras->size(); ++i) {
            if (i) c.text += ',';
            write_baked_camera((*job.cameras)[i], c);
        }
        c.text += ']';
    }
    json_field_bool(w, "symbols", job.symbols);
    w.close();
}

// ------------------------------------------------------------ the tree

JsonValue options_patch_value(const OptionsPatch& p) {
    JsonObject o;
    std::size_t i = 0;
    for_each_patch_field(p, [&](const auto& field) { value_put(o, kPatchNames[i++], tree_field(field)); });
    return JsonValue(std::move(o));
}

void value_put_meta(JsonObject& o, const MetaPatch& m) {
    JsonObject v;
    value_put_opt_str(v, "name", m.name);
    value_put_opt_str(v, "title", m.title);
    value_put_opt_str(v, "author", m.author);
    value_put_opt_str(v, "description", m.description);
    value_put_opt_u32(v, "version", m.version);
    value_put(v, "tags", m.tags ? value_pair_list(*m.tags) : JsonValue());
    value_put(o, "meta", JsonValue(std::move(v)));
}

JsonValue bake_job_value(const BakeJob& job) {
    JsonObject o;
    value_put_str(o, "map", job.map);
    value_put_str(o, "out", job.out);
    value_put_str(o, "preset", bake_preset_name(job.preset));
    value_put(o, "options", options_patch_value(job.options));
    value_put_meta(o, job.meta);
    if (job.cameras) {
        JsonArray cams;
        cams.reserve(job.cameras->size());
        for (const auto& c : *job.cameras) cams.push_back(camera_value(c));
        value_put(o, "cameras", JsonValue(std::move(cams)));
    } else {
        value_put(o, "cameras", JsonValue());
    }
    value_put_bool(o, "symbols", job.symbols);
    return JsonValue(std::move(o));
}

// ------------------------------------------------------------ reading

platform::Result<OptionsPatch> read_options_patch(Content& v) {
    OptionsPatch p;
    auto s = read_record(v, kPatchShape, [&](std::size_t want, Content& c) -> Status {
        std::size_t i = 0;
        Status r;
        for_each_patch_field(p, [&](auto& field) {
            if (i++ == want) r = take_field(c, field);
        });
        return r;
    });
    if (!s) return std::unexpected(std::move(s).error());
    return p;
}

platform::Result<BakePreset> read_bake_preset(Content& v) {
    auto i = read_enum(v, kPresetNames);
    if (!i) return std::unexpected(std::move(i).error());
    return static_cast<BakePreset>(*i);
}

platform::Result<CameraPurpose> read_camera_purpose(Content& v) {
    auto i = read_enum(v, kPurposeNames);
    if (!i) return std::unexpected(std::move(i).error());
    return static_cast<CameraPurpose>(*i);
}

platform::Result<MetaPatch> read_meta_patch(Content& v) {
    MetaPatch m;
    auto s = read_record(v, kMetaShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_optional(c, m.name, read_string);
            case 1: return read_optional(c, m.title, read_string);
            case 2: return read_optional(c, m.author, read_string);
            case 3: return read_optional(c, m.description, read_string);
            case 4: return read_optional(c, m.version, read_u32);
            default:
                return read_optional(c, m.tags, [](Content& x, std::vector<TagPair>& out) {
                    return read_list(x, out, read_string_pair);
                });
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return m;
}

platform::Result<BakedCamera> read_baked_camera(Content& v) {
    BakedCamera cam;
    auto s = read_record(v, kCameraShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_string(c, cam.name);
            case 1: {
                auto p = read_camera_purpose(c);
                if (!p) return std::unexpected(std::move(p).error());
                cam.purpose = *p;
                return {};
            }
            case 2: {
                std::array<float, 3> pos{};
                if (auto r = read_f32_array(c, pos); !r) return r;
                cam.pos = zemt::Vec3{pos[0], pos[1], pos[2]};
                return {};
            }
            case 3: return read_f32(c, cam.yaw);
            case 4: return read_f32(c, cam.pitch);
            case 5: return read_f32(c, cam.roll);
            default: return read_f32(c, cam.fov_x);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return cam;
}

platform::Result<std::vector<BakedCamera>> read_baked_cameras(Content& v) {
    std::vector<BakedCamera> out;
    auto s = read_list(v, out, [](Content& c, BakedCamera& cam) -> Status {
        auto r = read_baked_camera(c);
        if (!r) return std::unexpected(std::move(r).error());
        cam = std::move(*r);
        return {};
    });
    if (!s) return std::unexpected(std::move(s).error());
    return out;
}

platform::Result<BakeJob> read_bake_job(Content& v) {
    BakeJob job;
    auto s = read_record(v, kJobShape, [&](std::size_t i, Content& c) -> Status {
        switch (i) {
            case 0: return read_string(c, job.map);
            case 1: return read_string(c, job.out);
            case 2: {
                auto p = read_bake_preset(c);
                if (!p) return std::unexpected(std::move(p).error());
                job.preset = *p;
                return {};
            }
            case 3: {
                auto p = read_options_patch(c);
                if (!p) return std::unexpected(std::move(p).error());
                job.options = std::move(*p);
                return {};
            }
            case 4: {
                auto m = read_meta_patch(c);
                if (!m) return std::unexpected(std::move(m).error());
                job.meta = std::move(*m);
                return {};
            }
            case 5:
                return read_optional(c, job.cameras, [](Content& x, std::vector<BakedCamera>& out) -> Status {
                    auto r = read_baked_cameras(x);
                    if (!r) return std::unexpected(std::move(r).error());
                    out = std::move(*r);
                    return {};
                });
            default: return read_bool(c, job.symbols);
        }
    });
    if (!s) return std::unexpected(std::move(s).error());
    return job;
}

platform::Result<std::vector<BakeJob>> read_bake_jobs(Content& v) {
    std::vector<BakeJob> out;
    auto s = read_list(v, out, [](Content& c, BakeJob& job) -> Status {
        auto r = read_bake_job(c);
        if (!r) return std::unexpected(std::move(r).error());
        job = std::move(*r);
        return {};
    });
    if (!s) return std::unexpected(std::move(s).error());
    return out;
}

}  // namespace zemt::proto
