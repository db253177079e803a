#include "zemt/codecs/shapes.hpp"

#include <cstring>
#include <vector>

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/section_bound.hpp"

namespace zemt::codecs {

namespace {

static_assert(sizeof(fb::Vec3) == sizeof(Vec3));

std::vector<Vec3> copy_vec3s(const flatbuffers::Vector<const fb::Vec3*>* v) {
    std::vector<Vec3> out;
    if (!v || v->size() == 0) return out;
    copy_block(out, v->Data(), v->size());
    return out;
}

template <typename T>
std::vector<T> copy_scalars(const flatbuffers::Vector<T>* v) {
    std::vector<T> out;
    if (!v || v->size() == 0) return out;
    copy_block(out, v->Data(), v->size());
    return out;
}

flatbuffers::Offset<flatbuffers::Vector<const fb::Vec3*>> create_vec3s(
    flatbuffers::FlatBufferBuilder& b, const std::vector<Vec3>& points) {
    return b.CreateVectorOfStructs(reinterpret_cast<const fb::Vec3*>(points.data()), points.size());
}

}  // namespace

Hull decode_hull_shape(const fb::Hull* t) {
    Hull out;
    out.points = copy_vec3s(t->points());
    out.loops = copy_scalars(t->loops());
    out.sizes = copy_scalars(t->sizes());
    return out;
}

Mesh decode_mesh_shape(const fb::Mesh* t) {
    Mesh out;
    out.vertices = copy_vec3s(t->vertices());
    out.indices = copy_scalars(t->indices());
    return out;
}

flatbuffers::Offset<fb::Hull> encode_hull_shape(flatbuffers::FlatBufferBuilder& b, const Hull& h) {
    const auto points = create_vec3s(b, h.points);
    const auto loops = b.CreateVector(h.loops);
    const auto sizes = b.CreateVector(h.sizes);
    const auto start = b.StartTable();
    b.AddOffset(fb::Hull::VT_SIZES, sizes);
    b.AddOffset(fb::Hull::VT_LOOPS, loops);
    b.AddOffset(fb::Hull::VT_POINTS, points);
    return flatbuffers::Offset<fb::Hull>(b.EndTable(start));
}

flatbuffers::Offset<fb::Mesh> encode_mesh_shape(flatbuffers::FlatBufferBuilder& b, const Mesh& m) {
    const auto vertices = create_vec3s(b, m.vertices);
    const auto indices = b.CreateVector(m.indices);
    const auto start = b.StartTable();
    b.AddOffset(fb::Mesh::VT_INDICES, indices);
    b.AddOffset(fb::Mesh::VT_VERTICES, vertices);
    return flatbuffers::Offset<fb::Mesh>(b.EndTable(start));
}

std::uint64_t hull_shape_bound(const Hull& h) {
    return bound::vector(h.points.size(), 12) + bound::vector(h.loops.size(), 2) +
           bound::vector(h.sizes.size(), 2) + bound::table(3);
}

std::uint64_t mesh_shape_bound(const Mesh& m) {
    return bound::vector(m.vertices.size(), 12) + bound::vector(m.indices.size(), 4) +
           bound::table(2);
}

}  // namespace zemt::codecs
