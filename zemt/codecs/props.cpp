#include "zemt/codecs/props.hpp"

#include "zemt/codecs/section_bound.hpp"
#include "zemt/codecs/shapes.hpp"
#include "zemt/codecs/sim_util.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

namespace {

template <typename T>
using Tables = flatbuffers::Vector<flatbuffers::Offset<T>>;

PropModel decode_model(const fb::PropModel& t) {
    PropModel m;
    m.name = schema::copy_string(t.name());
    if (const auto* meshes = t.meshes()) {
        m.meshes.reserve(meshes->size());
        for (const fb::PropMesh* mesh : *meshes) {
            m.meshes.push_back(PropMesh{mesh->material(), mesh->first_index(), mesh->index_count()});
        }
    }
    m.lo = struct_or<Vec3>(&t, fb::PropModel::VT_LO);
    m.hi = struct_or<Vec3>(&t, fb::PropModel::VT_HI);
    if (const auto* hulls = t.hulls()) {
        m.hulls.reserve(hulls->size());
        for (const fb::Hull* hull : *hulls) m.hulls.push_back(decode_hull_shape(hull));
    }
    m.mass = t.mass();
    m.surface = t.surface();
    if (const auto* lods = t.lods()) {
        m.lods.reserve(lods->size());
        for (const fb::PropLod* lod : *lods) {
            m.lods.push_back(PropLod{lod->first_mesh(), lod->mesh_count(), lod->distance()});
        }
    }
    return m;
}

platform::Result<Prop> decode_prop(const fb::Prop& t) {
    Prop p;
    p.model = t.model();
    p.pos = struct_or<Vec3>(&t, fb::Prop::VT_POS);
    p.rot = struct_or<Quat>(&t, fb::Prop::VT_ROT, Quat{});
    if (t.motion() >= 2) return platform::failf("unknown prop motion {}", t.motion());
    p.motion = static_cast<PropMotion>(t.motion());
    if (t.solidity() >= 3) return platform::failf("unknown prop solidity {}", t.solidity());
    p.solidity = static_cast<PropSolidity>(t.solidity());
    p.entity = from_optional(t.entity());
    p.variants = from_optional(t.variants());
    p.variants_not = from_optional(t.variants_not());
    const float s = t.scale();  // 1.0 when absent
    p.scale3 = struct_or<Vec3>(&t, fb::Prop::VT_SCALE3, Vec3{s, s, s});
    return p;
}

flatbuffers::Offset<fb::PropModel> encode_model(flatbuffers::FlatBufferBuilder& b, const PropModel& m) {
    const auto name = b.CreateString(m.name);
    std::vector<flatbuffers::Offset<fb::PropMesh>> mesh_tables;
    mesh_tables.reserve(m.meshes.size());
    for (const PropMesh& mesh : m.meshes) {
        mesh_tables.push_back(fb::CreatePropMesh(b, mesh.material, mesh.first_index, mesh.index_count));
    }
    const auto meshes = b.CreateVector(mesh_tables);
    std::vector<flatbuffers::Offset<fb::Hull>> hull_tables;
    hull_tables.reserve(m.hulls.size());
    for (const Hull& hull : m.hulls) hull_tables.push_back(encode_hull_shape(b, hull));
    const auto hulls = b.CreateVector(hull_tables);
    flatbuffers::Offset<Tables<fb::PropLod>> lods;
    if (!m.lods.empty()) {
        std::vector<flatbuffers::Offset<fb::PropLod>> lod_tables;
        lod_tables.reserve(m.lods.size());
        for (const PropLod& lod : m.lods) {
            lod_tables.push_back(fb::CreatePropLod(b, lod.first_mesh, lod.mesh_count, lod.distance));
        }
        lods = b.CreateVector(lod_tables);
    }
    const fb::Vec3 lo = fb_vec3(m.lo), hi = fb_vec3(m.hi);
    return fb::CreatePropModel(b, name, meshes, &lo, &hi, hulls, m.mass, m.surface, lods);
}

flatbuffers::Offset<fb::Prop> encode_prop(flatbuffers::FlatBufferBuilder& b, const Prop& p) {
    const fb::Vec3 pos = fb_vec3(p.pos), scale3 = fb_vec3(p.scale3);
    const fb::Quat rot = fb_quat(p.rot);
    return fb::CreateProp(b, p.model, &pos, &rot, static_cast<std::uint8_t>(p.motion),
                          static_cast<std::uint8_t>(p.solidity), to_optional(p.entity),
                          largest_component(p.scale3), to_optional(p.variants),
                          to_optional(p.variants_not), &scale3);
}

}  // namespace

platform::Result<Props> decode_props_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kProps));
    const auto* root = schema::root_of<fb::Props>(payload);
    Props out;
    if (const auto* models = root->models()) {
        out.models.reserve(models->size());
        for (const fb::PropModel* m : *models) out.models.push_back(decode_model(*m));
    }
    out.vertices = copy_structs<Vertex>(root->vertices());
    out.indices = schema::collect_u32s(root->indices());
    if (const auto* props = root->props()) {
        out.props.reserve(props->size());
        for (const fb::Prop* p : *props) {
            ZEMT_TRY(Prop prop, decode_prop(*p));
            out.props.push_back(prop);
        }
    }
    return out;
}

std::vector<std::byte> encode_props_section(const Props& props) {
    flatbuffers::FlatBufferBuilder b(initial_capacity(props_section_bound(props)));
    std::vector<flatbuffers::Offset<fb::PropModel>> model_tables;
    model_tables.reserve(props.models.size());
    for (const PropModel& m : props.models) model_tables.push_back(encode_model(b, m));
    const auto models = b.CreateVector(model_tables);
    const auto vertices = create_structs<fb::Vertex>(b, props.vertices);
    const auto indices = b.CreateVector(props.indices);
    std::vector<flatbuffers::Offset<fb::Prop>> prop_tables;
    prop_tables.reserve(props.props.size());
    for (const Prop& p : props.props) prop_tables.push_back(encode_prop(b, p));
    const auto placed = b.CreateVector(prop_tables);
    return schema::finish(b, fb::CreateProps(b, models, vertices, indices, placed));
}

std::uint64_t props_section_bound(const Props& props) {
    std::uint64_t n = bound::kFinish + bound::table(4) + bound::vector(props.models.size(), 4) +
                      bound::vector(props.vertices.size(), sizeof(Vertex)) +
                      bound::vector(props.indices.size(), 4) + bound::vector(props.props.size(), 4);
    for (const PropModel& m : props.models) {
        n += bound::string(m.name.size()) + bound::table(8) + 2 * bound::struct_field(12) +
             bound::vector(m.meshes.size(), 4) + m.meshes.size() * bound::table(3) +
             bound::vector(m.hulls.size(), 4) + bound::vector(m.lods.size(), 4) +
             m.lods.size() * bound::table(3);
        for (const Hull& h : m.hulls) n += hull_shape_bound(h);
    }
    n += props.props.size() *
         (bound::table(10) + 2 * bound::struct_field(12) + bound::struct_field(16));
    return n;
}

}  // namespace zemt::codecs
