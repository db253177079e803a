#include "zemt/codecs/geometry.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zemt/codecs/fields.hpp"
#include "zemt/codecs/materials.hpp"
#include "zemt/codecs/section_bound.hpp"
#include "zemt/schema/codec.hpp"
#include "zemt/schema/tables.hpp"

namespace zemt::codecs {

static_assert(sizeof(fb::Vertex) == sizeof(Vertex));

std::optional<Batch> next_batch(BatchCursor& cursor) {
    if (!cursor.vector || cursor.next >= cursor.vector->size()) return std::nullopt;
    const fb::Batch* t = cursor.vector->Get(cursor.next++);
    Batch out;
    out.material = t->material();
    out.first_index = t->first_index();
    out.index_count = t->index_count();
    out.bounds = struct_at<Aabb>(t, fb::Batch::VT_BOUNDS).value_or(Aabb{});
    out.breakable = optional_u32(t, fb::Batch::VT_BREAKABLE);
    out.door = optional_u32(t, fb::Batch::VT_DOOR);
    out.fog = optional_u32(t, fb::Batch::VT_FOG);
    out.gametypes = optional_u32(t, fb::Batch::VT_GAMETYPES);
    out.variants = optional_u32(t, fb::Batch::VT_VARIANTS);
    out.variants_not = optional_u32(t, fb::Batch::VT_VARIANTS_NOT);
    return out;
}

platform::Result<Geometry> decode_geometry_section(std::span<const std::byte> payload) {
    ZEMT_TRY_VOID(schema::verify_buffer(payload, schema::kGeometry));
    const auto* root = schema::root_of<fb::Geometry>(payload);
    Geometry g;
    if (const auto* materials = root->materials()) {
        ZEMT_TRY_VOID(schema::check_claimed_count("a geometry section's materials",
                                                  materials->size(), payload.size()));
        g.materials.reserve(materials->size());
        for (flatbuffers::uoffset_t i = 0; i < materials->size(); ++i) {
            ZEMT_TRY(auto m, decode_material(materials->Get(i)));
            g.materials.push_back(std::move(m));
        }
    }
    if (const auto* vertices = root->vertices(); vertices && vertices->size() > 0) {
        copy_block(g.vertices, vertices->Data(), vertices->size());
    }
    if (const auto* indices = root->indices(); indices && indices->size() > 0) {
        copy_block(g.indices, indices->Data(), indices->size());
    }
    if (const auto* batches = root->batches()) {
        ZEMT_TRY_VOID(schema::check_claimed_count("a geometry section's batches", batches->size(),
                                                  payload.size()));
        g.batches.reserve(batches->size());
        BatchCursor cursor{batches};
        while (auto b = next_batch(cursor)) g.batches.push_back(*b);
    }
    return g;
}

SectionBuffer encode_geometry_section_buffer(const Geometry& g) {
    flatbuffers::FlatBufferBuilder b(schema::builder_capacity(geometry_section_bound(g)), &large_builder_allocator());
    std::vector<flatbuffers::Offset<fb::Material>> material_tables;
    material_tables.reserve(g.materials.size());
    for (const Material& m : g.materials) material_tables.push_back(encode_material(b, m));
    const auto materials = b.CreateVector(material_tables);
    const auto vertices = b.CreateVectorOfStructs(
        reinterpret_cast<const fb::Vertex*>(g.vertices.data()), g.vertices.size());
    const auto indices = b.CreateVector(g.indices);

    std::vector<flatbuffers::Offset<fb::Batch>> batch_tables;
    batch_tables.reserve(g.batches.size());
    for (const Batch& batch : g.batches) {
        const auto start = b.StartTable();
        add_optional(b, fb::Batch::VT_VARIANTS_NOT, batch.variants_not);
        add_optional(b, fb::Batch::VT_VARIANTS, batch.variants);
        add_optional(b, fb::Batch::VT_GAMETYPES, batch.gametypes);
        add_optional(b, fb::Batch::VT_FOG, batch.fog);
        add_optional(b, fb::Batch::VT_DOOR, batch.door);
        add_optional(b, fb::Batch::VT_BREAKABLE, batch.breakable);
        const fb::Aabb bounds(fb::Vec3(batch.bounds.lo.x, batch.bounds.lo.y, batch.bounds.lo.z),
                              fb::Vec3(batch.bounds.hi.x, batch.bounds.hi.y, batch.bounds.hi.z));
        b.AddStruct(fb::Batch::VT_BOUNDS, &bounds);
        b.AddElement<std::uint32_t>(fb::Batch::VT_INDEX_COUNT, batch.index_count, 0);
        b.AddElement<std::uint32_t>(fb::Batch::VT_FIRST_INDEX, batch.first_index, 0);
        b.AddElement<std::uint32_t>(fb::Batch::VT_MATERIAL, batch.material, 0);
        batch_tables.push_back(flatbuffers::Offset<fb::Batch>(b.EndTable(start)));
    }
    const auto batches = b.CreateVector(batch_tables);

    const auto start = b.StartTable();
    b.AddOffset(fb::Geometry::VT_BATCHES, batches);
    b.AddOffset(fb::Geometry::VT_INDICES, indices);
    b.AddOffset(fb::Geometry::VT_VERTICES, vertices);
    b.AddOffset(fb::Geometry::VT_MATERIALS, materials);
    return finish_handed_over(b, flatbuffers::Offset<fb::Geometry>(b.EndTable(start)));
}

std::vector<std::byte> encode_geometry_section(const Geometry& g) {
    return encode_geometry_section_buffer(g).to_vector();
}

std::uint64_t geometry_section_bound(const Geometry& g) {
    std::uint64_t n = bound::kFinish + bound::table(4) + bound::vector(g.materials.size(), 4) +
                      bound::vector(g.vertices.size(), sizeof(Vertex)) +
                      bound::vector(g.indices.size(), 4) + bound::vector(g.batches.size(), 4);
    for (const Material& m : g.materials) n += material_bound(m);
    n += g.batches.size() * (bound::table(10) + bound::struct_field(24));
    return n;
}

}  // namespace zemt::codecs
