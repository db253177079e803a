// The bodies of the functions `bo1_zone_checks.hpp` declares.

#include "zemt-bake/tests/bo1_zone_checks.hpp"

namespace bo1test {

platform::Result<bz::Bo1Zone> load_bo1(iw::ZoneBuffer z, bool maps_only) {
    return iw::load_zone<bz::Bo1Game>(std::move(z), std::nullopt, maps_only, {});
}

iw::ZoneBuffer buffer_of(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::string load_error(std::vector<std::uint8_t> bytes, bool maps_only) {
    auto r = load_bo1(buffer_of(std::move(bytes)), maps_only);
    return r ? "(loaded)" : r.error().to_string();
}

std::vector<std::uint8_t> lay(std::size_t length, const Laid& runs) {
    std::vector<std::uint8_t> z(length, 0);
    for (const auto& [at, bytes] : runs) std::copy(bytes.begin(), bytes.end(), z.begin() + static_cast<long>(at));
    return z;
}

std::vector<std::uint8_t> le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

std::vector<std::uint8_t> le16(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }

std::vector<std::uint8_t> f32le(float v) { return le32(std::bit_cast<std::uint32_t>(v)); }

std::vector<std::uint8_t> cstr(std::string_view s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

iw::NamedAsset named_at(const bz::Bo1Zone& zone, std::uint32_t index) {
    const auto* n = index < zone.assets.size() ? std::get_if<iw::NamedAsset>(&zone.assets[index]) : nullptr;
    return n ? *n : iw::NamedAsset{255, ""};
}

std::vector<std::string> asset_names(const bz::Bo1Zone& zone) {
    std::vector<std::string> out;
    for (const auto& a : zone.assets) out.emplace_back(bz::asset_name(a));
    return out;
}

}  // namespace bo1test

namespace bo1test {
namespace describe_detail {

std::string view(const bz::Bo1Zone& z, iw::Bytes b) {
    if (b.empty()) return "[]";
    return fmt::format("[0x{:x}+{}]", static_cast<std::uint64_t>(b.data() - z.stream.zone.data()), b.size());
}

std::string opt(const std::optional<std::uint32_t>& v) { return v ? std::to_string(*v) : "-"; }

std::string opt(const std::optional<std::string>& v) { return v ? *v : "-"; }

std::string record(const bz::Bo1Zone& z, const bz::Record& r) {
    namespace raw = bz::raw;
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, raw::GfxImage>) {
                return fmt::format("image {} data {} head {} {} {:x} size {}x{}x{} flags {} {} bytes {} {} {}", x.name,
                                   x.data ? view(z, *x.data) : "-", x.head_byte_0, x.head_byte_1, x.head_code,
                                   x.width, x.height, x.depth, x.header_flag_7, x.header_flag_10, x.header_byte_4,
                                   x.header_byte_5, x.header_byte_6);
            } else if constexpr (std::is_same_v<T, raw::ComWorld>) {
                std::string out = "comworld " + x.name;
                for (const auto& l : x.primary_lights)
                    out += fmt::format(" [{} {} {} {} {} {} {} {}]", opt(l.def_name), l.colour, l.direction, l.origin,
                                       l.radius, l.spot_values, l.light_type, l.byte_at_2);
                return out;
            } else if constexpr (std::is_same_v<T, raw::MapEnts>) {
                return fmt::format("mapents {} {}", x.name, platform::debug_quoted(x.entity_text));
            } else if constexpr (std::is_same_v<T, raw::RawFile>) {
                return fmt::format("rawfile {} {}", x.name, view(z, x.contents));
            } else if constexpr (std::is_same_v<T, raw::Material>) {
                std::string out = fmt::format("material {} techset {} {} slot {} word {:x} bytes {} {} {} {} entries {}",
                                              x.name, opt(x.techset), opt(x.techset_name), x.technique_slot, x.word24,
                                              x.byte4, x.byte9, x.byte173, x.byte174, x.state_bits_entry);
                for (const auto& t : x.textures) out += fmt::format(" tex[{} {:x} {}]", opt(t.image), t.name_hash, t.info);
                for (const auto& c : x.constants) out += fmt::format(" const[{} {}]", c.name, c.literal);
                for (const auto& b : x.state_bits) out += fmt::format(" bits{}", b);
                return out;
            } else if constexpr (std::is_same_v<T, raw::MaterialTechniqueSet>) {
                std::string out = fmt::format("techset {} byte {}", x.name, x.byte4);
                for (const auto& t : x.techniques) {
                    out += fmt::format(" tech[{} slot {}", t.name, t.slot);
                    for (const auto& p : t.passes) {
                        auto shader = [&](const std::optional<raw::ShaderProgram>& sp) {
                            return sp ? sp->name + view(z, sp->program) : std::string("-");
                        };
                        out += fmt::format(" pass[{} {} args {}]", shader(p.vertex_shader), shader(p.pixel_shader), p.args);
                    }
                    out += "]";
                }
                return out;
            } else if constexpr (std::is_same_v<T, raw::XModel>) {
                std::string out = fmt::format("xmodel {} bones {} {} {} mats {} preset {} bounds {} {} {} {} {} {}",
                                              x.name, x.num_bones, x.num_root_bones, x.bone_names, view(z, x.base_mats),
                                              opt(x.phys_preset), x.mins, x.maxs, x.radius, x.word180, x.byte228,
                                              x.lods.size());
                for (const auto& s : x.surfaces) {
                    out += fmt::format(" surf[{} {} {} {} {}", view(z, s.verts), view(z, s.tris), s.vert_count,
                                       s.tri_count, s.blended);
                    for (const auto& l : s.vert_lists) out += fmt::format(" {}/{}/{}/{}", l.bone, l.vert_count, l.first_tri, l.tri_count);
                    out += "]";
                }
                for (const auto& m : x.materials) out += " mat " + opt(m);
                for (const auto& c : x.coll_surfs) out += fmt::format(" coll[{} {} {}]", view(z, c.tris), c.bounds, c.words);
                return out;
            } else if constexpr (std::is_same_v<T, raw::GfxWorld>) {
                const auto& g = x.light_grid;
                std::string out = fmt::format(
                    "gfxworld {} base {} sky {} {} sun {} {} {} {} cells {} verts {} indices {} grid {} {} {} {} {} {} {} {} "
                    "{} {} bounds {} {} outdoor {} dpvs {} smodels {}",
                    x.name, x.base_name, x.sky_surfaces, opt(x.sky_image), x.sun_light ? opt(x.sun_light->def) : "-",
                    x.sun_extra, x.sun_light_index, x.primary_light_count, x.cell_count, view(z, x.vertices),
                    view(z, x.indices), g.has_light_regions, g.mins, g.maxs, g.row_axis, g.col_axis, view(z, g.row_starts),
                    view(z, g.raw_rows), view(z, g.entries), view(z, g.colours), x.brush_models.size(), x.mins, x.maxs,
                    opt(x.outdoor_image), x.dpvs_words, view(z, x.static_model_records));
                for (const auto& p : x.reflection_probes) out += fmt::format(" probe[{} {}]", p.origin, opt(p.image));
                for (const auto& l : x.lightmaps)
                    out += fmt::format(" lightmap[{} {} {}]", opt(l.images[0]), opt(l.images[1]), opt(l.images[2]));
                for (const auto& f : x.surfaces)
                    out += fmt::format(" surface[{} {} {} {:x} {} {}]", opt(f.material), f.first_vertex, f.base_index,
                                       f.counts, f.info, f.bounds);
                for (const auto& m : x.static_models)
                    out += fmt::format(" smodel[{} {} {}]", opt(m.model), m.placement, m.flags);
                return out;
            } else if constexpr (std::is_same_v<T, raw::ClipMap>) {
                std::string out = fmt::format("clipmap {} planes {} leafs {} verts {} tris {} walkable {} borders {} "
                                              "trees {} submodels {} mapents {}",
                                              x.name, view(z, x.planes), view(z, x.leafs), view(z, x.verts),
                                              view(z, x.tri_indices), view(z, x.walkable_bits), view(z, x.borders),
                                              view(z, x.aabb_trees), view(z, x.submodels), opt(x.map_ents));
                for (const auto& m : x.static_models) out += fmt::format(" static[{} {}]", opt(m.model), m.origin);
                for (const auto& m : x.materials) out += fmt::format(" material[{} {} {}]", m.name, m.surface_flags, m.content_flags);
                for (const auto& c : x.sides) out += fmt::format(" side[{} {} {}]", c.normal, c.distance, c.words);
                for (const auto& n : x.leaf_brush_nodes)
                    out += fmt::format(" node[{} {} {} {}]", n.axis, n.contents, n.brushes, n.children);
                for (const auto& p : x.partitions) out += fmt::format(" part[{} {} {}]", p.first_tri, p.tri_count, p.border_count);
                for (const auto& b : x.brushes)
                    out += fmt::format(" brush[{} {} {} {}]", b.first_side, b.side_count, b.mins, b.maxs);
                for (const auto& list : x.dyn_ent_defs)
                    for (const auto& d : list) out += fmt::format(" dyn[{} {} {}]", opt(d.model), d.word0, d.position);
                return out;
            } else {
                static_assert(std::is_same_v<T, raw::MaterialTechniqueSet>, "a record without a description");
            }
        },
        r);
}

}  // namespace describe_detail
}  // namespace bo1test

namespace bo1test {

std::string describe_zone(const bz::Bo1Zone& z) {
    std::string out;
    for (const auto& a : z.assets) {
        if (const auto* p = std::get_if<iw::ReferencePlaceholder>(&a)) {
            out += fmt::format("placeholder {} {}\n", p->type, p->name);
        } else if (const auto* n = std::get_if<iw::NamedAsset>(&a)) {
            out += fmt::format("named {} {}\n", n->type, n->name);
        } else {
            out += describe_detail::record(z, std::get<bz::Record>(a)) + "\n";
        }
    }
    for (const auto& [type, index] : z.entries) out += fmt::format("entry {} {}\n", type, index);
    for (const auto& [type, name] : z.pending_references) out += fmt::format("pending {} {}\n", type, name);
    std::vector<std::string> keys;
    for (const auto& [key, index] : z.asset_index) keys.push_back(fmt::format("{} {} {}", key.type, key.name, index));
    std::sort(keys.begin(), keys.end());
    out += fmt::format("index {}\n", keys);
    const iw::ZoneStream& s = z.stream;
    out += fmt::format("cursor 0x{:x} pointers {} {} {} strings {}\n", s.cursor, s.inline_pointers, s.insert_pointers,
                       s.offset_pointers, s.script_strings);
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        out += fmt::format("block {} at {}:", b, s.blocks[b].position);
        for (const iw::StreamAlloc& a : s.blocks[b].allocations)
            out += fmt::format(" {}/{}/{}/{}", a.has_data, a.stream_position, a.block_offset, a.size);
        out += "\n";
    }
    for (const iw::StreamSpan& sp : s.spans)
        out += fmt::format("span {} {} {} {}\n", sp.stream_position, sp.size, sp.block_offset, sp.block);
    std::vector<std::string> aliases;
    for (const auto& [key, target] : s.aliases) {
        if (const auto* a = std::get_if<iw::AliasAsset>(&target)) aliases.push_back(fmt::format("{:x} asset {}", key, a->index));
        else {
            const auto& d = std::get<iw::AliasData>(target);
            aliases.push_back(fmt::format("{:x} data {} {}", key, d.stream_position ? std::to_string(*d.stream_position) : "-", d.size));
        }
    }
    std::sort(aliases.begin(), aliases.end());
    out += fmt::format("aliases {}\n", aliases);
    return out;
}

}  // namespace bo1test
