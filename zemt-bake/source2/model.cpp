#include "zemt-bake/source2/model.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <unordered_map>

#include "fmt/format.h"
#include "zemt-bake/ir/bytes.hpp"
#include "zemt-bake/source2/vertex.hpp"

namespace zemt::bake::source2 {

namespace {

const Kv3Value kModelNull{};

const Kv3Value& model_member(const Kv3Value& obj, std::string_view key) {
    const Kv3Value* v = obj.find(key);
    return v != nullptr ? *v : kModelNull;
}

std::uint64_t model_count(const Kv3Value& obj, std::string_view key) {
    const auto v = kv3_as_i64(obj.find(key));
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
}

// The member named first, else the second, as a KV3 integer.
std::optional<std::int64_t> model_number_of(const Kv3Value& obj, std::string_view first, std::string_view second) {
    if (auto v = kv3_as_i64(obj.find(first))) return v;
    return kv3_as_i64(obj.find(second));
}

std::string model_slashes(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Bytes of one field of one vertex: from the field's offset to the end of
// the vertex, none when the offset lies at or past the vertex's end.
std::span<const std::byte> model_field_bytes(const VertexBuffer& b, std::uint64_t vertex, std::uint64_t offset) {
    if (offset >= b.element_size) return {};
    const std::uint64_t start = vertex * b.element_size + offset;
    return std::span<const std::byte>(b.bytes).subspan(static_cast<std::size_t>(start),
                                                       static_cast<std::size_t>(b.element_size - offset));
}

constexpr bool kModelLittleEndian = std::endian::native == std::endian::little;

// Float fields of formats 2, 6 and 16 whose bytes lie inside the vertex,
// copied as they are stored (what decode_vertex_attribute reads them as).
template <std::size_t N>
void model_copy_floats(const VertexBuffer& b, std::uint64_t offset, std::uint64_t base,
                       std::span<const std::uint32_t> used, std::array<float, N>* out) {
    const std::byte* data = b.bytes.data() + offset;
    for (std::size_t k = 0; k < used.size(); ++k)
        std::memcpy(out[k].data(), data + (base + used[k]) * b.element_size, 4 * N);
}

// Four numbers of a field as bytes, for vertex paint; none at the first
// vertex that does not give four.
std::optional<std::vector<std::array<std::uint8_t, 4>>> model_byte_quads(const VertexBuffer& b, const VertexField& f,
                                                                       std::uint64_t base,
                                                                       std::span<const std::uint32_t> used) {
    std::vector<std::array<std::uint8_t, 4>> out;
    out.reserve(used.size());
    if ((f.format == 28 || f.format == 29) && f.offset + 4 <= b.element_size) {
        // Four bytes through byte / 255 and byte_colour, looked up.
        static const std::array<std::uint8_t, 256> kBack = [] {
            std::array<std::uint8_t, 256> t{};
            for (int i = 0; i < 256; ++i) t[i] = byte_colour(static_cast<float>(i) / 255.0f);
            return t;
        }();
        for (const std::uint32_t u : used) {
            const auto* p = reinterpret_cast<const unsigned char*>(b.bytes.data()) + (base + u) * b.element_size + f.offset;
            out.push_back({kBack[p[0]], kBack[p[1]], kBack[p[2]], kBack[p[3]]});
        }
        return out;
    }
    for (const std::uint32_t u : used) {
        const auto v = decode_vertex_attribute(model_field_bytes(b, base + u, f.offset), f.format);
        if (!v || v->count < 4) return std::nullopt;
        out.push_back({byte_colour(v->v[0]), byte_colour(v->v[1]), byte_colour(v->v[2]), byte_colour(v->v[3])});
    }
    return out;
}

std::vector<std::array<float, 2>> model_pairs(const VertexBuffer& b, const VertexField& f, std::uint64_t base,
                                              std::span<const std::uint32_t> used) {
    std::vector<std::array<float, 2>> out;
    out.reserve(used.size());
    if (kModelLittleEndian && f.format == 16 && f.offset + 8 <= b.element_size) {
        out.resize(used.size());
        model_copy_floats<2>(b, f.offset, base, used, out.data());
        return out;
    }
    for (const std::uint32_t u : used) {
        const auto v = decode_vertex_attribute(model_field_bytes(b, base + u, f.offset), f.format);
        out.push_back(v && v->count >= 2 ? std::array<float, 2>{v->v[0], v->v[1]} : std::array<float, 2>{0, 0});
    }
    return out;
}

struct DrawCallCompaction {
    std::vector<std::uint32_t> used;     // buffer-relative vertices in first-use order
    std::vector<std::uint32_t> indices;  // renumbered
};

// Numbers the vertices an index range uses in first-use order. The table is
// sized by the largest index, not by the stored vertex count; a sparse range
// far above its index count takes a hash map.
platform::Result<DrawCallCompaction> compact_draw_call(std::span<const std::uint32_t> range,
                                                       std::uint64_t vertex_count) {
    std::uint64_t bad = 0;
    std::uint32_t largest = 0;
    for (const std::uint32_t i : range) {
        if (i >= vertex_count) {
            ++bad;
        } else {
            largest = std::max(largest, i);
        }
    }
    if (bad != 0)
        return std::unexpected(platform::Error::format("{} of {} indices fall outside the draw call's {} vertices",
                                                       bad, range.size(), vertex_count));
    DrawCallCompaction out;
    out.indices.reserve(range.size());
    constexpr std::uint32_t kUnset = UINT32_MAX;
    if (range.empty()) return out;
    if (std::uint64_t{largest} < 4 * std::uint64_t{range.size()} + 4096) {
        std::vector<std::uint32_t> table(std::size_t{largest} + 1, kUnset);
        for (const std::uint32_t i : range) {
            if (table[i] == kUnset) {
                table[i] = static_cast<std::uint32_t>(out.used.size());
                out.used.push_back(i);
            }
            out.indices.push_back(table[i]);
        }
    } else {
        std::unordered_map<std::uint32_t, std::uint32_t> table;
        for (const std::uint32_t i : range) {
            const auto [it, fresh] = table.try_emplace(i, static_cast<std::uint32_t>(out.used.size()));
            if (fresh) out.used.push_back(i);
            out.indices.push_back(it->second);
        }
    }
    return out;
}

void widen_model_box(Source2Model& model, const Kv3Value& scene_object) {
    const auto mins = kv3_floats(model_member(scene_object, "m_vMinBounds"));
    const auto maxs = kv3_floats(model_member(scene_object, "m_vMaxBounds"));
    if (!model.bounds_set) {
        model.bounds_set = true;
        model.bounds_min = mins.size() >= 3 ? std::array<float, 3>{mins[0], mins[1], mins[2]} : std::array<float, 3>{};
        model.bounds_max = maxs.size() >= 3 ? std::array<float, 3>{maxs[0], maxs[1], maxs[2]} : std::array<float, 3>{};
        return;
    }
    // fmin and fmax: a NaN never replaces a value already there.
    if (mins.size() >= 3)
        for (int k = 0; k < 3; ++k) model.bounds_min[k] = std::fmin(model.bounds_min[k], mins[k]);
    if (maxs.size() >= 3)
        for (int k = 0; k < 3; ++k) model.bounds_max[k] = std::fmax(model.bounds_max[k], maxs[k]);
}

// The indices all draw calls of one mesh may name together. Real meshes'
// draw calls split their index buffers among materials and levels of detail,
// so together they name about the indices the buffers hold. Draw calls that
// all name one large range would each copy out its vertices: a file of a
// megabyte asking for vertex records quadratic in its size. The cap is far
// above any real mesh, and a few thousand indices at least so that tiny
// meshes are never refused.
struct DrawCallBudget {
    static constexpr std::uint64_t kTimes = 16;
    static constexpr std::uint64_t kSlack = 4096;
    std::uint64_t held = 0;   // indices of all the mesh's index buffers
    std::uint64_t named = 0;  // indices named by the draw calls read so far
};

platform::Status read_one_draw_call(const Kv3Value& dc, std::span<const VertexBuffer> vertex_buffers,
                                    std::span<const std::vector<std::uint32_t>> index_lists, DrawCallBudget& budget,
                                    Source2Model& model) {
    if (const auto* prim = model_member(dc, "m_nPrimitiveType").get_if<std::string_view>())
        if (!prim->empty() && *prim != "RENDER_PRIM_TRIANGLES") return {};
    const std::uint64_t base = model_count(dc, "m_nBaseVertex");
    const std::uint64_t vertex_count = model_count(dc, "m_nVertexCount");
    const std::uint64_t start = model_count(dc, "m_nStartIndex");
    const std::uint64_t count = model_count(dc, "m_nIndexCount");
    std::vector<std::uint64_t> buffers;
    for (const Kv3Value& el : kv3_get_array(dc, "m_vertexBuffers"))
        if (const auto v = kv3_as_i64(el.find("m_hBuffer")); v && *v >= 0) buffers.push_back(static_cast<std::uint64_t>(*v));
    const std::uint64_t ib = model_count(model_member(dc, "m_indexBuffer"), "m_hBuffer");
    if (ib >= index_lists.size())
        return std::unexpected(platform::Error::format("index buffer {} of {}", ib, index_lists.size()));
    const auto& list = index_lists[static_cast<std::size_t>(ib)];
    // Both are below 2^63: the sum cannot wrap.
    if (start + count > list.size())
        return std::unexpected(
            platform::Error::format("draw call wants indices {}..{} of {}", start, start + count, list.size()));
    // count is at most one list's length and named at most the cap: no wrap.
    budget.named += count;
    if (budget.named > DrawCallBudget::kTimes * budget.held + DrawCallBudget::kSlack)
        return std::unexpected(
            platform::Error::format("draw calls name {} indices, more than {} times the {} their index buffers hold",
                                    budget.named, DrawCallBudget::kTimes, budget.held));

    Source2DrawCall out;
    if (const auto* m = model_member(dc, "m_material").get_if<std::string_view>()) out.material = *m;
    if (const auto tint = kv3_floats(model_member(dc, "m_vTintColor")); tint.size() >= 3)
        out.tint = {tint[0], tint[1], tint[2]};
    if (const auto a = kv3_as_f32(model_member(dc, "m_flAlpha"))) out.alpha = *a;

    ZEMT_TRY(DrawCallCompaction c,
             compact_draw_call(std::span(list).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count)),
                               vertex_count));
    out.indices = std::move(c.indices);
    const std::span<const std::uint32_t> used = c.used;
    const std::size_t n = used.size();
    out.normals.assign(n, {0, 0, 1});
    out.uvs.assign(n, {0, 0});
    out.colors.assign(n, {255, 255, 255, 255});
    std::vector<std::array<float, 4>> packed;
    bool packed_made = false, had_position = false;
    const std::uint32_t largest = used.empty() ? 0 : *std::max_element(used.begin(), used.end());

    for (const std::uint64_t number : buffers) {
        if (number >= vertex_buffers.size())
            return std::unexpected(platform::Error::format("vertex buffer {} of {}", number, vertex_buffers.size()));
        const VertexBuffer& b = vertex_buffers[static_cast<std::size_t>(number)];
        if (!used.empty() && base + largest >= b.element_count)
            return std::unexpected(
                platform::Error::format("draw call wants vertices past {} of {}", base + largest, b.element_count));
        const auto texcoords = static_cast<std::size_t>(
            std::count_if(b.fields.begin(), b.fields.end(), [](const VertexField& f) { return f.semantic == "TEXCOORD"; }));
        for (const VertexField& f : b.fields) {
            if (f.semantic == "POSITION") {
                had_position = true;
                out.positions.clear();
                if (kModelLittleEndian && f.format == 6 && f.offset + 12 <= b.element_size) {
                    out.positions.resize(n);
                    model_copy_floats<3>(b, f.offset, base, used, out.positions.data());
                    continue;
                }
                out.positions.reserve(n);
                for (const std::uint32_t u : used) {
                    const auto v = decode_vertex_attribute(model_field_bytes(b, base + u, f.offset), f.format);
                    if (!v || v->count < 3) return std::unexpected(platform::Error::format("position format {}", f.format));
                    out.positions.push_back({v->v[0], v->v[1], v->v[2]});
                }
            } else if (f.semantic == "NORMAL") {
                const bool makes_tangents = f.format == 28 && f.offset < b.element_size;
                if (makes_tangents) packed.assign(n, {});
                for (std::size_t k = 0; k < n; ++k) {
                    const auto bytes = model_field_bytes(b, base + used[k], f.offset);
                    if (bytes.empty()) {
                        out.normals[k] = {0, 0, 1};
                        continue;
                    }
                    const DecodedNormal d = decode_normal(bytes, f.format);
                    out.normals[k] = d.normal;
                    if (makes_tangents && d.tangent) packed[k] = *d.tangent;
                }
                packed_made = packed_made || makes_tangents;
            } else if (f.semantic == "TANGENT") {
                std::vector<std::array<float, 4>> list4;
                if (kModelLittleEndian && f.format == 2 && f.offset + 16 <= b.element_size) {
                    list4.resize(n);
                    model_copy_floats<4>(b, f.offset, base, used, list4.data());
                    for (auto& t : list4) t[3] = tangent_sign(t[3]);
                    out.tangents = std::move(list4);
                    continue;
                }
                list4.reserve(n);
                bool ok = true;
                for (const std::uint32_t u : used) {
                    const auto v = decode_vertex_attribute(model_field_bytes(b, base + u, f.offset), f.format);
                    if (!v || v->count < 4) {
                        ok = false;
                        break;
                    }
                    list4.push_back({v->v[0], v->v[1], v->v[2], tangent_sign(v->v[3])});
                }
                if (ok) out.tangents = std::move(list4);
            } else if (f.semantic == "COLOR") {
                if (f.shader_semantic != "VertexPaintTintColor") continue;
                if (auto q = model_byte_quads(b, f, base, used)) {
                    out.colors = std::move(*q);
                    out.has_vertex_paint = true;
                }
            } else if (f.semantic == "TEXCOORD") {
                if (f.shader_semantic == "VertexPaintBlendParams") {
                    if (auto q = model_byte_quads(b, f, base, used)) out.blend_params = std::move(*q);
                    continue;
                }
                bool uv = false, lightmap = false;
                if (f.semantic_index == 0) {
                    uv = true;
                } else if (f.semantic_index == 1) {
                    uv = texcoords == 1;
                } else {
                    std::string lower = f.shader_semantic;
                    for (char& ch : lower)
                        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                    if (lower.find("uv") != std::string::npos) {
                        uv = texcoords == 1;
                    } else if (f.format == 34 || f.format == 35) {
                        lightmap = !out.lightmap_uvs.has_value();
                    } else if (texcoords == 1 && f.format != 16) {
                        uv = true;
                    } else if (f.format == 16) {
                        lightmap = !out.lightmap_uvs.has_value();
                    }
                }
                if (uv) out.uvs = model_pairs(b, f, base, used);
                if (lightmap) out.lightmap_uvs = model_pairs(b, f, base, used);
            }
        }
    }
    if (!had_position) return std::unexpected(platform::Error("no vertex buffer has a POSITION"));
    if (out.tangents.empty() && packed_made) out.tangents = std::move(packed);
    model.draw_calls.push_back(std::move(out));
    return {};
}

std::optional<Kv3Document> model_data_block(const Resource& resource) {
    auto data = resource_block_kv3(resource, "DATA");
    if (!data) return std::nullopt;
    return std::move(*data);
}

std::vector<MaterialGroup> read_material_groups(const Kv3Value& data) {
    std::vector<MaterialGroup> out;
    for (const Kv3Value& g : kv3_get_array(data, "m_materialGroups")) {
        MaterialGroup group;
        if (const auto* name = model_member(g, "m_name").get_if<std::string_view>()) group.name = *name;
        for (const Kv3Value& m : kv3_get_array(g, "m_materials"))
            if (const auto* s = m.get_if<std::string_view>()) group.materials.push_back(model_slashes(std::string(*s)));
        out.push_back(std::move(group));
    }
    return out;
}

// A single-bone skeleton's root transform, applied to the draw calls and the box.
void apply_skeleton_root(const Kv3Value& data, Source2Model& model) {
    const Kv3Value& skel = model_member(data, "m_modelSkeleton");
    if (!skel.is<Kv3Object>()) return;
    const auto* parents = model_member(skel, "m_nParent").get_if<Kv3Array>();
    if (parents == nullptr || parents->size() != 1) return;
    if (const auto p0 = kv3_as_i64(&(*parents)[0]); p0 && *p0 != -1) return;
    const auto* pos = model_member(skel, "m_bonePosParent").get_if<Kv3Array>();
    const auto* rot = model_member(skel, "m_boneRotParent").get_if<Kv3Array>();
    if (pos == nullptr || rot == nullptr || pos->empty() || rot->empty()) return;
    const auto* p_el = (*pos)[0].get_if<Kv3Array>();
    const auto* r_el = (*rot)[0].get_if<Kv3Array>();
    if (p_el == nullptr || r_el == nullptr) return;
    const auto element = [](const Kv3Array& a, std::size_t i) {
        if (i >= a.size()) return 0.0f;
        return kv3_as_f32(a[i]).value_or(0.0f);
    };
    const float px = element(*p_el, 0), py = element(*p_el, 1), pz = element(*p_el, 2);
    const float w = element(*r_el, 0), x = element(*r_el, 1), y = element(*r_el, 2), z = element(*r_el, 3);
    float s = 1.0f;
    if (const auto scales = kv3_get_array(skel, "m_boneScaleParent"); !scales.empty())
        s = kv3_as_f32(scales[0]).value_or(1.0f);
    if (px == 0 && py == 0 && pz == 0 && std::fabs(x) < 1e-5f && std::fabs(y) < 1e-5f && std::fabs(z) < 1e-5f &&
        std::fabs(s - 1.0f) < 1e-5f)
        return;
    const float m[3][3] = {
        {s * (1 - 2 * (y * y + z * z)), s * (2 * (x * y - w * z)), s * (2 * (x * z + w * y))},
        {s * (2 * (x * y + w * z)), s * (1 - 2 * (x * x + z * z)), s * (2 * (y * z - w * x))},
        {s * (2 * (x * z - w * y)), s * (2 * (y * z + w * x)), s * (1 - 2 * (x * x + y * y))},
    };
    const auto mul = [&](const std::array<float, 3>& v) {
        return std::array<float, 3>{m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
                                    m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                                    m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
    };
    for (Source2DrawCall& dc : model.draw_calls) {
        for (auto& v : dc.positions) {
            const auto r = mul(v);
            v = {r[0] + px, r[1] + py, r[2] + pz};
        }
        for (auto& nrm : dc.normals) {
            const auto r = mul(nrm);
            const float l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (l > 1e-6f) nrm = {r[0] / l, r[1] / l, r[2] / l};
        }
    }
    std::array<float, 3> lo{}, hi{};
    for (int corner = 0; corner < 8; ++corner) {
        const std::array<float, 3> c{(corner & 1) ? model.bounds_max[0] : model.bounds_min[0],
                                     (corner & 2) ? model.bounds_max[1] : model.bounds_min[1],
                                     (corner & 4) ? model.bounds_max[2] : model.bounds_min[2]};
        const auto r = mul(c);
        const std::array<float, 3> t{r[0] + px, r[1] + py, r[2] + pz};
        for (int k = 0; k < 3; ++k) {
            lo[k] = corner == 0 ? t[k] : std::min(lo[k], t[k]);
            hi[k] = corner == 0 ? t[k] : std::max(hi[k], t[k]);
        }
    }
    model.bounds_min = lo;
    model.bounds_max = hi;
}

platform::Result<MeshBufferLists> read_vbib_lists(std::span<const std::byte> block) {
    ByteReader r(block);
    ZEMT_TRY(const std::uint32_t vertex_at, r.read_u32());
    ZEMT_TRY(const std::uint32_t vertex_count, r.read_u32());
    ZEMT_TRY(const std::uint32_t index_at, r.read_u32());
    ZEMT_TRY(const std::uint32_t index_count, r.read_u32());
    MeshBufferLists out;
    ZEMT_TRY(out.vertex, read_vbib_buffers(block, vertex_at, vertex_count, VbibKind::Vertex));
    ZEMT_TRY(auto index, read_vbib_buffers(block, std::uint64_t{8} + index_at, index_count, VbibKind::Index));
    for (const MeshBuffer& b : index) {
        ZEMT_TRY(auto list, index_buffer_to_u32(b.bytes, b.element_count, b.element_size));
        out.index.push_back(std::move(list));
    }
    return out;
}

}  // namespace

std::string vertex_layout_text(const VertexBuffer& buffer) {
    std::string out;
    for (const VertexField& f : buffer.fields) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{}{}:{}@{}", f.semantic, f.semantic_index, f.format, f.offset);
        if (!f.shader_semantic.empty()) out += fmt::format("({})", f.shader_semantic);
    }
    return out;
}

platform::Status read_mesh_draw_calls(const Kv3Value& mesh_data, std::span<const VertexBuffer> vertex_buffers,
                                      std::span<const std::vector<std::uint32_t>> index_lists, Source2Model& model) {
    DrawCallBudget budget;
    for (const std::vector<std::uint32_t>& list : index_lists) budget.held += list.size();
    for (const Kv3Value& so : kv3_get_array(mesh_data, "m_sceneObjects")) {
        widen_model_box(model, so);
        for (const Kv3Value& dc : kv3_get_array(so, "m_drawCalls"))
            ZEMT_TRY_VOID(read_one_draw_call(dc, vertex_buffers, index_lists, budget, model));
    }
    return {};
}

platform::Result<Source2Model> load_model_resource(const Resource& resource) {
    ZEMT_TRY(const Kv3Document ctrl, resource_block_kv3(resource, "CTRL"));
    const auto meshes = kv3_get_array(ctrl.root(), "embedded_meshes");
    if (meshes.empty()) return std::unexpected(platform::Error("no embedded meshes"));
    const std::optional<Kv3Document> data_doc = model_data_block(resource);
    const Kv3Value* data = data_doc ? &data_doc->root() : nullptr;
    std::vector<std::optional<std::int64_t>> masks;
    Source2Model model;
    if (data) {
        for (const Kv3Value& m : kv3_get_array(*data, "m_refLODGroupMasks")) masks.push_back(kv3_as_i64(&m));
        model.material_groups = read_material_groups(*data);
    }
    std::vector<std::span<const std::byte>> blocks;
    blocks.reserve(resource.blocks.size());
    for (const ResourceBlock& b : resource.blocks) blocks.push_back(resource.block_bytes(b));

    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (i < masks.size() && masks[i] && *masks[i] != 0 && (*masks[i] & 1) == 0) continue;
        const Kv3Value& entry = meshes[i];
        Kv3Document mesh_data;
        if (const auto n = model_number_of(entry, "m_nDataBlock", "data_block"); n && *n >= 0) {
            if (static_cast<std::uint64_t>(*n) >= blocks.size())
                return std::unexpected(platform::Error::format("data block {}", *n));
            ZEMT_TRY(mesh_data, platform::with_context(parse_kv3(blocks[static_cast<std::size_t>(*n)]), "MDAT"));
        } else {
            ZEMT_TRY(mesh_data, resource_block_kv3(resource, "MDAT"));
        }
        MeshBufferLists lists;
        if (const auto n = model_number_of(entry, "m_nVBIBBlock", "vbib_block"); n && *n >= 0) {
            if (static_cast<std::uint64_t>(*n) >= blocks.size())
                return std::unexpected(platform::Error::format("vbib block {}", *n));
            ZEMT_TRY(lists, platform::with_context(read_vbib_lists(blocks[static_cast<std::size_t>(*n)]), "MBUF"));
        } else {
            ZEMT_TRY(lists, read_mesh_buffer_lists(entry, blocks));
        }
        for (const VertexBuffer& b : lists.vertex) model.layouts.push_back(vertex_layout_text(b));
        ZEMT_TRY_VOID(read_mesh_draw_calls(mesh_data.root(), lists.vertex, lists.index, model));
    }
    if (data) apply_skeleton_root(*data, model);
    return model;
}

}  // namespace zemt::bake::source2
