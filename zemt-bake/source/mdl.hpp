#pragma once
// Source models: the MDL (header, materials, skin families, body parts,
// skeleton and the first frame of the first sequence), its VTX (triangle
// strips per level of detail) and its VVD (vertices with per-level fixups),
// read together into one model at one level of detail. Everything here is a
// pure function of the three files' bytes; the one side effect is the
// warning logged when a skeleton is refused and the model is left unposed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "zemt-bake/source/vfs.hpp"

namespace zemt::bake::source {

inline constexpr std::string_view kMdlLogTarget = "zemt_bake::source::mdl";

// A 4x4 matrix stored as four columns (x axis, y axis, z axis, translation).
using Mat4 = std::array<float, 16>;
inline constexpr Mat4 kIdentity4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct SourceMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> indices;  // three per triangle
    std::uint32_t material = 0;          // index into the model's textures, before any skin
};

struct SourceBone {
    std::string name;  // lowercase
    Mat4 pose{};       // model-space transform in the pose that was read
};

struct SourceModel {
    std::string name;  // as stored, backslashes turned into slashes
    std::vector<std::string> textures;
    std::vector<std::string> texture_dirs;
    std::vector<std::vector<std::uint16_t>> skin_families;
    std::vector<SourceMesh> meshes;  // model 0 of every body part
    std::vector<SourceBone> bones;
    std::uint32_t lod_count = 0;
    std::uint32_t lod = 0;
    std::array<float, 3> hull_min{}, hull_max{}, view_min{}, view_max{};
};

// Reads the three files at the requested level of detail (none means 0).
platform::Result<SourceModel> read_source_mdl(std::span<const std::byte> mdl, std::span<const std::byte> vvd,
                                              std::span<const std::byte> vtx,
                                              std::optional<std::uint64_t> lod = std::nullopt);
inline platform::Result<SourceModel> read_source_mdl(const ModelFiles& files,
                                                     std::optional<std::uint64_t> lod = std::nullopt) {
    return read_source_mdl(files.mdl, files.vvd, files.vtx, lod);
}

// ---- the cursor every model reader reads through ----

// A position over one file; positions are 64-bit and additions saturate, so
// an overflowing position fails the length test like any other.
struct MdlCursor {
    std::span<const std::byte> data;
    std::uint64_t pos = 0;
};

constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

// "offset {} past end of {} bytes" past the end; the end itself is allowed.
platform::Result<MdlCursor> cursor_at(std::span<const std::byte> data, std::uint64_t pos);
platform::Result<std::uint8_t> mdl_read_u8(MdlCursor& c);
platform::Result<std::uint16_t> mdl_read_u16(MdlCursor& c);
platform::Result<std::int16_t> mdl_read_i16(MdlCursor& c);
platform::Result<std::int32_t> mdl_read_i32(MdlCursor& c);
platform::Result<std::uint32_t> mdl_read_u32(MdlCursor& c);
platform::Result<float> mdl_read_f32(MdlCursor& c);
platform::Result<std::array<float, 3>> mdl_read_vec3(MdlCursor& c);
// Moves n bytes on; they must be there ("ran out at byte {} of {}").
platform::Status mdl_skip(MdlCursor& c, std::uint64_t n);
// "negative {what} count {v}".
platform::Result<std::uint64_t> check_count(std::int32_t v, std::string_view what);
// base + offset; "negative {what} offset {offset} from {base}" below 0.
platform::Result<std::uint64_t> offset_from(std::uint64_t base, std::int32_t offset, std::string_view what);
// The text up to the first zero byte or the end, invalid UTF-8 replaced;
// "string offset {} past end of {} bytes".
platform::Result<std::string> read_cstring_at(std::span<const std::byte> data, std::uint64_t pos);
// Backslashes to slashes, ASCII capitals to lowercase.
std::string normalize_texture_path(std::string_view s);

// ---- bones and the first frame of the first sequence ----

struct MdlBone {
    std::array<float, 4> quat{};  // x, y, z, w
    Mat4 pose_to_bone{};
    std::string name;
    std::int32_t parent = -1;
    std::array<float, 3> pos{}, rot{}, pos_scale{}, rot_scale{};
};

struct BonePose {
    std::array<float, 4> quat{};
    std::array<float, 3> pos{};
    bool operator==(const BonePose&) const = default;
};

// The bone table: 216-byte records of which the first 144 bytes are read;
// each parent comes before its child.
platform::Result<std::vector<MdlBone>> read_mdl_bones(std::span<const std::byte> mdl, std::int32_t count,
                                                      std::int32_t offset);
// Each bone's stored rotation and position, in bone order: the local pose an
// animation's records overwrite.
std::vector<BonePose> source_bone_poses(std::span<const MdlBone> bones);

struct MdlSkeleton {
    std::vector<SourceBone> bones;
    std::optional<std::vector<Mat4>> skinning;  // only when an animation pose was read
};
platform::Result<MdlSkeleton> read_source_mdl_animations(std::span<const std::byte> mdl, std::int32_t bone_count,
                                                         std::int32_t bone_offset, std::int32_t anim_count,
                                                         std::int32_t anim_offset, std::int32_t seq_count,
                                                         std::int32_t seq_offset);
// Logs "{name}: skeleton not read, left in its bind pose: {error}".
void warn_skeleton_not_read(std::string_view name, const platform::Error& error);

std::array<float, 4> decode_quaternion48(std::uint16_t a, std::uint16_t b, std::uint16_t c);
std::array<float, 4> decode_quaternion64(std::uint32_t low, std::uint32_t high);
// A 16-bit float whose largest exponent is a number like any other.
float decode_half(std::uint16_t h);
// The rotation Rz(z)·Ry(y)·Rx(x) as a quaternion (x, y, z, w).
std::array<float, 4> quaternion_from_angles(const std::array<float, 3>& radians);
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// ---- VTX ----

struct VtxLod {
    std::uint64_t pos = 0;  // of the level record
    float switch_point = 0;
};
// Per body part, per model, its levels of detail.
using VtxModelLods = std::vector<std::vector<std::vector<VtxLod>>>;
struct VtxLods {
    VtxModelLods models;
    std::uint32_t lod_count = 1;
};
platform::Result<VtxLods> read_vtx_lods(std::span<const std::byte> vtx);
std::uint32_t choose_lod(const VtxModelLods& models, std::uint32_t lod_count, std::optional<std::uint64_t> requested);
// Per body part, per model, per mesh: triples of mesh-relative vertex numbers.
using VtxTriangles = std::vector<std::vector<std::vector<std::vector<std::uint16_t>>>>;
platform::Result<VtxTriangles> read_vtx_triangles(std::span<const std::byte> vtx, const VtxModelLods& models,
                                                  std::uint32_t lod, std::int32_t mdl_version);

// ---- VVD ----

struct VvdVertex {
    std::array<float, 2> uv{};
    std::array<float, 3> position{}, normal{};
    std::array<float, 3> weights{};
    std::array<std::uint8_t, 3> bones{};
    std::uint8_t bone_count = 0;
};
// The vertices of level `lod` in the order the fixups give them.
platform::Result<std::vector<VvdVertex>> read_vvd_vertices(std::span<const std::byte> vvd, std::uint64_t lod);

}  // namespace zemt::bake::source
