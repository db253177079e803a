#include "zemt-bake/source/mdl.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.hpp"
#include "platform/utf8.hpp"
#include "zemt-bake/source/anim_runs.hpp"
#include "zemt-bake/source/bsp.hpp"

namespace zemt::bake::source {

namespace {

using platform::Error;
using platform::Result;
using platform::Status;

std::unexpected<Error> mdl_ran_out(const MdlCursor& c) { return std::unexpected(source_ran_out_error(c.pos, c.data.size())); }

bool mdl_has(const MdlCursor& c, std::uint64_t n) { return c.pos <= c.data.size() && n <= c.data.size() - c.pos; }

template <typename T>
Result<T> mdl_read_plain(MdlCursor& c) {
    if (!mdl_has(c, sizeof(T))) return mdl_ran_out(c);
    T v;
    std::memcpy(&v, c.data.data() + c.pos, sizeof(T));
    c.pos += sizeof(T);
    return v;
}

template <typename T>
Result<T> mdl_in_context(Result<T> r, const std::string& line) {
    if (!r) r.error().context(line);
    return r;
}

std::string mdl_id_text(std::span<const std::byte> four) {
    std::size_t n = 0;
    while (n < four.size() && four[n] != std::byte{0}) ++n;
    return platform::utf8_lossy(four.first(n));
}

// A budget of records of one kind: a valid file's tables do not overlap, so
// it holds at most its length divided by the record size of them. Tables
// that point at the same bytes would otherwise multiply the work.
struct MdlRecordBudget {
    std::uint64_t left;
    const char* what;
    std::uint64_t file_size;
    Status take(std::uint64_t n) {
        if (n > left)
            return platform::failf("{} records take more than the {} bytes of the file hold", what, file_size);
        left -= n;
        return {};
    }
};
MdlRecordBudget mdl_budget(std::span<const std::byte> file, std::uint64_t record_size, const char* what) {
    return {file.size() / record_size, what, file.size()};
}

// A table of `count` records of `size` bytes at `pos` is reserved for only
// when it fits in the rest of the file.
std::size_t mdl_reservable(std::span<const std::byte> file, std::uint64_t pos, std::uint64_t count, std::uint64_t size) {
    if (pos > file.size()) return 0;
    return sat_mul(count, size) <= file.size() - pos ? static_cast<std::size_t>(count) : 0;
}

Result<std::array<float, 3>> mdl_vec3_at(MdlCursor& c) { return mdl_read_vec3(c); }

}  // namespace

// ---- cursor ----

Result<MdlCursor> cursor_at(std::span<const std::byte> data, std::uint64_t pos) {
    if (pos > data.size()) return platform::failf("offset {} past end of {} bytes", pos, data.size());
    return MdlCursor{data, pos};
}
Result<std::uint8_t> mdl_read_u8(MdlCursor& c) { return mdl_read_plain<std::uint8_t>(c); }
Result<std::uint16_t> mdl_read_u16(MdlCursor& c) { return mdl_read_plain<std::uint16_t>(c); }
Result<std::int16_t> mdl_read_i16(MdlCursor& c) { return mdl_read_plain<std::int16_t>(c); }
Result<std::int32_t> mdl_read_i32(MdlCursor& c) { return mdl_read_plain<std::int32_t>(c); }
Result<std::uint32_t> mdl_read_u32(MdlCursor& c) { return mdl_read_plain<std::uint32_t>(c); }
Result<float> mdl_read_f32(MdlCursor& c) { return mdl_read_plain<float>(c); }
Result<std::array<float, 3>> mdl_read_vec3(MdlCursor& c) { return mdl_read_plain<std::array<float, 3>>(c); }
Status mdl_skip(MdlCursor& c, std::uint64_t n) {
    if (!mdl_has(c, n)) return mdl_ran_out(c);
    c.pos += n;
    return {};
}

Result<std::uint64_t> check_count(std::int32_t v, std::string_view what) {
    if (v < 0) return platform::failf("negative {} count {}", what, v);
    return static_cast<std::uint64_t>(v);
}

Result<std::uint64_t> offset_from(std::uint64_t base, std::int32_t offset, std::string_view what) {
    if (offset < 0 && static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset)) > base)
        return platform::failf("negative {} offset {} from {}", what, offset, base);
    if (offset < 0) return base - static_cast<std::uint64_t>(-static_cast<std::int64_t>(offset));
    return sat_add(base, static_cast<std::uint64_t>(offset));
}

namespace {

// read_cstring_at for a table whose records may all name the same bytes:
// `left` is what the table's strings may still take together, the file's
// size when the table starts. Each string is copied out, so without it a
// table of short records over one long string would copy (and scan) that
// string once per record.
Result<std::string> read_table_string(std::span<const std::byte> data, std::uint64_t pos, std::uint64_t& left) {
    if (pos > data.size()) return platform::failf("string offset {} past end of {} bytes", pos, data.size());
    const auto rest = data.subspan(static_cast<std::size_t>(pos));
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), left));
    std::size_t n = 0;
    while (n < room && rest[n] != std::byte{0}) ++n;
    if (n == room && room < rest.size() && rest[n] != std::byte{0})
        return platform::failf("string at {} runs past the {} bytes its table's strings have left of the {} byte file",
                               pos, left, data.size());
    left -= n;
    return platform::utf8_lossy(rest.first(n));
}

}  // namespace

Result<std::string> read_cstring_at(std::span<const std::byte> data, std::uint64_t pos) {
    // A string alone may take the whole file: to its first zero byte or the end.
    std::uint64_t left = data.size();
    return read_table_string(data, pos, left);
}

std::string normalize_texture_path(std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
        if (ch == '\\') ch = '/';
        else if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
}

// ---- small maths ----

float decode_half(std::uint16_t h) {
    const bool negative = (h & 0x8000) != 0;
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    const float v = e != 0 ? std::ldexp(1.0f + static_cast<float>(m) / 1024.0f, e - 15)
                           : std::ldexp(static_cast<float>(m) / 1024.0f, -14);
    return negative ? -v : v;
}

std::array<float, 4> decode_quaternion48(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    const float x = static_cast<float>(static_cast<int>(a) - 32768) * (1.0f / 32768.0f);
    const float y = static_cast<float>(static_cast<int>(b) - 32768) * (1.0f / 32768.0f);
    const float z = static_cast<float>(static_cast<int>(c & 0x7FFF) - 16384) * (1.0f / 16384.0f);
    float w = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
    if (c & 0x8000) w = -w;
    return {x, y, z, w};
}

std::array<float, 4> decode_quaternion64(std::uint32_t low, std::uint32_t high) {
    const std::uint64_t q = (static_cast<std::uint64_t>(high) << 32) | low;
    auto part = [&](int shift) {
        const double v = static_cast<double>((q >> shift) & 0x1FFFFF);
        return static_cast<float>((v - 1048576.0) / 1048576.5);
    };
    const float x = part(0), y = part(21), z = part(42);
    float w = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
    if (q >> 63) w = -w;
    return {x, y, z, w};
}

std::array<float, 4> quaternion_from_angles(const std::array<float, 3>& r) {
    const double sx = std::sin(r[0] * 0.5), cx = std::cos(r[0] * 0.5);
    const double sy = std::sin(r[1] * 0.5), cy = std::cos(r[1] * 0.5);
    const double sz = std::sin(r[2] * 0.5), cz = std::cos(r[2] * 0.5);
    return {static_cast<float>(sx * cy * cz - cx * sy * sz), static_cast<float>(cx * sy * cz + sx * cy * sz),
            static_cast<float>(cx * cy * sz - sx * sy * cz), static_cast<float>(cx * cy * cz + sx * sy * sz)};
}

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
    return out;
}

namespace {

Mat4 mdl_local_matrix(std::array<float, 4> q, const std::array<float, 3>& p) {
    const float len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (len2 > 0) {
        const float inv = 1.0f / std::sqrt(len2);
        for (float& v : q) v *= inv;
    } else {
        q = {0, 0, 0, 1};
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
            2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
            2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
            p[0],                    p[1],                    p[2],                    1};
}

}  // namespace

// ---- bones and animation ----

Result<std::vector<MdlBone>> read_mdl_bones(std::span<const std::byte> mdl, std::int32_t count, std::int32_t offset) {
    ZEMT_TRY(const std::uint64_t n, check_count(count, "bone"));
    ZEMT_TRY(const std::uint64_t table, offset_from(0, offset, "bone"));
    std::vector<MdlBone> bones;
    bones.reserve(mdl_reservable(mdl, table, n, 216));
    std::uint64_t names_left = mdl.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string ctx = fmt::format("bone {}", i);
        const std::uint64_t start = sat_add(table, sat_mul(216, i));
        ZEMT_TRY(MdlCursor c, mdl_in_context(cursor_at(mdl, start), ctx));
        if (!mdl_has(c, 144)) return mdl_ran_out(c);
        MdlBone b;
        const std::int32_t name_offset = *mdl_read_i32(c);
        b.parent = *mdl_read_i32(c);
        if (b.parent >= 0 && static_cast<std::uint64_t>(b.parent) >= i)
            return platform::failf("bone {} has parent {}", i, b.parent);
        c.pos += 24;
        b.pos = *mdl_vec3_at(c);
        for (float& v : b.quat) v = *mdl_read_f32(c);
        b.rot = *mdl_vec3_at(c);
        b.pos_scale = *mdl_vec3_at(c);
        b.rot_scale = *mdl_vec3_at(c);
        float m[3][4];
        for (auto& row : m)
            for (float& v : row) v = *mdl_read_f32(c);
        for (int col = 0; col < 4; ++col)
            for (int r = 0; r < 3; ++r) b.pose_to_bone[col * 4 + r] = m[r][col];
        b.pose_to_bone[3] = b.pose_to_bone[7] = b.pose_to_bone[11] = 0;
        b.pose_to_bone[15] = 1;
        ZEMT_TRY(const std::uint64_t name_at, offset_from(start, name_offset, "bone name"));
        ZEMT_TRY(std::string name, mdl_in_context(read_table_string(mdl, name_at, names_left), ctx));
        for (char& ch : name)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        b.name = std::move(name);
        bones.push_back(std::move(b));
    }
    return bones;
}

std::vector<BonePose> source_bone_poses(std::span<const MdlBone> bones) {
    std::vector<BonePose> out;
    out.reserve(bones.size());
    for (const MdlBone& b : bones) out.push_back({b.quat, b.pos});
    return out;
}

namespace {

// The local pose of the first frame of sequence 0's animation; none when the
// model's animation is not one this reader plays (not an error).
Result<std::optional<std::vector<BonePose>>> read_first_pose(std::span<const std::byte> mdl,
                                                             std::span<const MdlBone> bones, std::int32_t anim_count,
                                                             std::int32_t anim_offset, std::int32_t seq_offset) {
    using Pose = std::optional<std::vector<BonePose>>;
    ZEMT_TRY(const std::uint64_t seq, offset_from(0, seq_offset, "sequence"));
    ZEMT_TRY(MdlCursor sc, mdl_in_context(cursor_at(mdl, sat_add(seq, 60)), "sequence 0"));
    ZEMT_TRY(const std::int32_t anim_table_rel, mdl_read_i32(sc));
    ZEMT_TRY(const std::uint64_t anim_table, offset_from(seq, anim_table_rel, "sequence animation"));
    ZEMT_TRY(MdlCursor ac, mdl_in_context(cursor_at(mdl, anim_table), "sequence 0 animations"));
    ZEMT_TRY(const std::uint16_t n, mdl_read_u16(ac));
    if (n >= anim_count) return platform::failf("sequence 0 plays animation {} of {}", n, anim_count);

    ZEMT_TRY(const std::uint64_t anims, offset_from(0, anim_offset, "animation"));
    const std::uint64_t desc = sat_add(anims, sat_mul(100, n));
    ZEMT_TRY(MdlCursor dc, mdl_in_context(cursor_at(mdl, desc), fmt::format("animation {}", n)));
    ZEMT_TRY_VOID(mdl_skip(dc, 12));
    ZEMT_TRY(const std::int32_t flags, mdl_read_i32(dc));
    ZEMT_TRY_VOID(mdl_skip(dc, 36));
    ZEMT_TRY(std::int32_t block, mdl_read_i32(dc));
    ZEMT_TRY(std::int32_t data_offset, mdl_read_i32(dc));
    ZEMT_TRY_VOID(mdl_skip(dc, 20));
    ZEMT_TRY(const std::int32_t section_offset, mdl_read_i32(dc));
    ZEMT_TRY(const std::int32_t frames_per_section, mdl_read_i32(dc));
    if (frames_per_section != 0) {
        ZEMT_TRY(const std::uint64_t sections, offset_from(desc, section_offset, "animation section"));
        ZEMT_TRY(MdlCursor tc, mdl_in_context(cursor_at(mdl, sections), "animation section 0"));
        ZEMT_TRY(block, mdl_read_i32(tc));
        ZEMT_TRY(data_offset, mdl_read_i32(tc));
    }
    if (block != 0 || (flags & 0x40) != 0 || data_offset < 1) return Pose{};

    std::vector<BonePose> pose = source_bone_poses(bones);
    ZEMT_TRY(std::uint64_t record, offset_from(desc, data_offset, "animation data"));
    const std::uint64_t limit = static_cast<std::uint64_t>(bones.size()) + 1;
    for (std::uint64_t seen = 0;; ++seen) {
        if (seen == limit) return platform::failf("animation records run past {} bones", bones.size());
        ZEMT_TRY(MdlCursor rc, mdl_in_context(cursor_at(mdl, record), "animation record"));
        ZEMT_TRY(const std::uint8_t bone, mdl_read_u8(rc));
        ZEMT_TRY(const std::uint8_t rflags, mdl_read_u8(rc));
        ZEMT_TRY(const std::int16_t next, mdl_read_i16(rc));
        if (bone >= bones.size()) return platform::failf("animation record for bone {} of {}", bone, bones.size());
        if (rflags & 0x10) return Pose{};
        const MdlBone& b = bones[bone];
        BonePose& p = pose[bone];
        std::uint64_t rot_size = 0;
        if (rflags & 0x20) {
            ZEMT_TRY(const std::uint32_t lo, mdl_read_u32(rc));
            ZEMT_TRY(const std::uint32_t hi, mdl_read_u32(rc));
            p.quat = decode_quaternion64(lo, hi);
            rot_size = 8;
        } else if (rflags & 0x02) {
            ZEMT_TRY(const std::uint16_t a, mdl_read_u16(rc));
            ZEMT_TRY(const std::uint16_t bb, mdl_read_u16(rc));
            ZEMT_TRY(const std::uint16_t cc, mdl_read_u16(rc));
            p.quat = decode_quaternion48(a, bb, cc);
            rot_size = 6;
        } else if (rflags & 0x08) {
            ZEMT_TRY(const auto v, read_anim_value_runs(mdl, static_cast<std::size_t>(record + 4)));
            const std::array<float, 3> angles = {v[0] * b.rot_scale[0] + b.rot[0], v[1] * b.rot_scale[1] + b.rot[1],
                                                 v[2] * b.rot_scale[2] + b.rot[2]};
            p.quat = quaternion_from_angles(angles);
            rot_size = 6;
        }
        const std::uint64_t pos_at = sat_add(record, 4 + rot_size);
        if (rflags & 0x01) {
            ZEMT_TRY(MdlCursor pc, mdl_in_context(cursor_at(mdl, pos_at), "animation position"));
            std::array<std::uint16_t, 3> h{};
            for (auto& v : h) {
                ZEMT_TRY(v, mdl_in_context(mdl_read_u16(pc), "animation position"));
            }
            p.pos = {decode_half(h[0]), decode_half(h[1]), decode_half(h[2])};
        } else if (rflags & 0x04) {
            ZEMT_TRY(const auto v, read_anim_value_runs(mdl, static_cast<std::size_t>(pos_at)));
            p.pos = {v[0] * b.pos_scale[0] + b.pos[0], v[1] * b.pos_scale[1] + b.pos[1],
                     v[2] * b.pos_scale[2] + b.pos[2]};
        }
        if (next == 0) return Pose{std::move(pose)};
        ZEMT_TRY(record, offset_from(record, next, "next animation record"));
    }
}

}  // namespace

Result<MdlSkeleton> read_source_mdl_animations(std::span<const std::byte> mdl, std::int32_t bone_count,
                                               std::int32_t bone_offset, std::int32_t anim_count,
                                               std::int32_t anim_offset, std::int32_t seq_count,
                                               std::int32_t seq_offset) {
    ZEMT_TRY(const std::vector<MdlBone> bones, read_mdl_bones(mdl, bone_count, bone_offset));
    std::optional<std::vector<BonePose>> pose;
    if (anim_count > 0 && seq_count > 0 && !bones.empty()) {
        ZEMT_TRY(pose, read_first_pose(mdl, bones, anim_count, anim_offset, seq_offset));
    }
    MdlSkeleton out;
    out.bones.reserve(bones.size());
    std::vector<Mat4> model_space;
    model_space.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const MdlBone& b = bones[i];
        const Mat4 local = pose ? mdl_local_matrix((*pose)[i].quat, (*pose)[i].pos) : mdl_local_matrix(b.quat, b.pos);
        model_space.push_back(b.parent >= 0 ? mat4_mul(model_space[static_cast<std::size_t>(b.parent)], local) : local);
        out.bones.push_back({b.name, model_space.back()});
    }
    if (pose) {
        std::vector<Mat4> skin;
        skin.reserve(bones.size());
        for (std::size_t i = 0; i < bones.size(); ++i) skin.push_back(mat4_mul(model_space[i], bones[i].pose_to_bone));
        out.skinning = std::move(skin);
    }
    return out;
}

void warn_skeleton_not_read(std::string_view name, const Error& error) {
    platform::log::warn(kMdlLogTarget, "{}: skeleton not read, left in its bind pose: {}", name, error.to_string());
}

// ---- VTX ----

Result<VtxLods> read_vtx_lods(std::span<const std::byte> vtx) {
    MdlCursor c{vtx, 0};
    ZEMT_TRY(const std::int32_t version, mdl_read_i32(c));
    if (version != 7) return platform::failf("vtx version {} is not {}", version, 7);
    ZEMT_TRY_VOID(mdl_skip(c, 16));
    ZEMT_TRY(const std::int32_t lods, mdl_read_i32(c));
    if (lods < 1) return platform::failf("vtx has {} lods", lods);
    ZEMT_TRY_VOID(mdl_skip(c, 4));
    ZEMT_TRY(const std::int32_t bp_count_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t bp_count, check_count(bp_count_raw, "vtx bodypart"));
    ZEMT_TRY(const std::int32_t bp_table_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t bp_table, offset_from(0, bp_table_raw, "vtx bodypart"));
    MdlRecordBudget model_budget = mdl_budget(vtx, 8, "vtx model");
    MdlRecordBudget lod_budget = mdl_budget(vtx, 12, "vtx lod");
    VtxLods out;
    out.models.reserve(mdl_reservable(vtx, bp_table, bp_count, 8));
    std::optional<std::uint32_t> smallest;
    for (std::uint64_t b = 0; b < bp_count; ++b) {
        const std::uint64_t bp = sat_add(bp_table, sat_mul(8, b));
        ZEMT_TRY(MdlCursor bc, mdl_in_context(cursor_at(vtx, bp), fmt::format("vtx bodypart {}", b)));
        ZEMT_TRY(const std::int32_t mc_raw, mdl_read_i32(bc));
        ZEMT_TRY(const std::uint64_t model_count, check_count(mc_raw, "vtx model"));
        ZEMT_TRY(const std::int32_t mt_raw, mdl_read_i32(bc));
        ZEMT_TRY(const std::uint64_t model_table, offset_from(bp, mt_raw, "vtx model"));
        auto& models = out.models.emplace_back();
        models.reserve(mdl_reservable(vtx, model_table, model_count, 8));
        for (std::uint64_t m = 0; m < model_count; ++m) {
            const std::uint64_t mp = sat_add(model_table, sat_mul(8, m));
            ZEMT_TRY(MdlCursor mc, mdl_in_context(cursor_at(vtx, mp), fmt::format("vtx bodypart {} model {}", b, m)));
            ZEMT_TRY(const std::int32_t lc_raw, mdl_read_i32(mc));
            ZEMT_TRY(const std::uint64_t level_count, check_count(lc_raw, "vtx lod"));
            ZEMT_TRY(const std::int32_t lt_raw, mdl_read_i32(mc));
            ZEMT_TRY(const std::uint64_t level_table, offset_from(mp, lt_raw, "vtx lod"));
            ZEMT_TRY_VOID(model_budget.take(1));
            if (level_count == 0) return platform::failf("vtx bodypart {} model {} has {} lods", b, m, 0);
            auto& levels = models.emplace_back();
            levels.reserve(mdl_reservable(vtx, level_table, level_count, 12));
            for (std::uint64_t k = 0; k < level_count; ++k) {
                const std::uint64_t lp = sat_add(level_table, sat_mul(12, k));
                const std::string ctx = fmt::format("vtx bodypart {} model {} lod {}", b, m, k);
                ZEMT_TRY(MdlCursor lc, mdl_in_context(cursor_at(vtx, lp), ctx));
                if (!mdl_has(lc, 12)) return std::unexpected(Error(source_ran_out_error(lc.pos, vtx.size())).context(ctx));
                lc.pos += 8;
                levels.push_back({lp, *mdl_read_f32(lc)});
                ZEMT_TRY_VOID(lod_budget.take(1));
            }
            const auto lc32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(level_count, UINT32_MAX));
            smallest = smallest ? std::min(*smallest, lc32) : lc32;
        }
    }
    out.lod_count = smallest.value_or(1);
    return out;
}

std::uint32_t choose_lod(const VtxModelLods& models, std::uint32_t lod_count, std::optional<std::uint64_t> requested) {
    const std::uint64_t top = lod_count == 0 ? 0 : lod_count - 1;
    std::uint32_t l = static_cast<std::uint32_t>(std::min<std::uint64_t>(top, requested.value_or(0)));
    while (l > 0) {
        bool below = false;
        for (const auto& part : models)
            for (const auto& levels : part)
                if (l < levels.size() && levels[l].switch_point < 0) below = true;
        if (!below) break;
        --l;
    }
    return l;
}

Result<VtxTriangles> read_vtx_triangles(std::span<const std::byte> vtx, const VtxModelLods& models, std::uint32_t lod,
                                        std::int32_t mdl_version) {
    const std::uint64_t group_size = mdl_version >= 49 ? 33 : 25;
    const std::uint64_t strip_size = mdl_version >= 49 ? 35 : 27;
    MdlRecordBudget mesh_budget = mdl_budget(vtx, 9, "vtx mesh");
    MdlRecordBudget group_budget = mdl_budget(vtx, group_size, "strip group");
    MdlRecordBudget strip_budget = mdl_budget(vtx, strip_size, "strip");
    MdlRecordBudget vertex_budget = mdl_budget(vtx, 9, "strip group vertex");
    MdlRecordBudget index_budget = mdl_budget(vtx, 2, "strip group index");
    VtxTriangles out;
    out.reserve(models.size());
    std::vector<std::uint16_t> group_vertices;
    for (std::size_t b = 0; b < models.size(); ++b) {
        auto& part_out = out.emplace_back();
        part_out.reserve(models[b].size());
        for (std::size_t m = 0; m < models[b].size(); ++m) {
            auto& model_out = part_out.emplace_back();
            const std::uint64_t lp = models[b][m].at(lod).pos;
            ZEMT_TRY(MdlCursor lc, cursor_at(vtx, lp));
            ZEMT_TRY(const std::int32_t mc_raw, mdl_read_i32(lc));
            ZEMT_TRY(const std::uint64_t mesh_count, check_count(mc_raw, "vtx mesh"));
            ZEMT_TRY(const std::int32_t mt_raw, mdl_read_i32(lc));
            ZEMT_TRY(const std::uint64_t mesh_table, offset_from(lp, mt_raw, "vtx mesh"));
            model_out.reserve(mdl_reservable(vtx, mesh_table, mesh_count, 9));
            for (std::uint64_t j = 0; j < mesh_count; ++j) {
                auto& tris = model_out.emplace_back();
                auto mesh = [&]() -> Status {
                    const std::uint64_t mp = sat_add(mesh_table, sat_mul(9, j));
                    ZEMT_TRY(MdlCursor mc, cursor_at(vtx, mp));
                    ZEMT_TRY(const std::int32_t gc_raw, mdl_read_i32(mc));
                    ZEMT_TRY(const std::uint64_t group_count, check_count(gc_raw, "strip group"));
                    ZEMT_TRY(const std::int32_t gt_raw, mdl_read_i32(mc));
                    ZEMT_TRY(const std::uint64_t group_table, offset_from(mp, gt_raw, "strip group"));
                    ZEMT_TRY_VOID(mdl_read_u8(mc));
                    ZEMT_TRY_VOID(mesh_budget.take(1));
                    for (std::uint64_t g = 0; g < group_count; ++g) {
                        const std::uint64_t gp = sat_add(group_table, sat_mul(group_size, g));
                        std::int32_t f[6];
                        {
                            const std::string ctx = fmt::format("strip group {}", g);
                            ZEMT_TRY(MdlCursor gc, mdl_in_context(cursor_at(vtx, gp), ctx));
                            for (std::int32_t& v : f) {
                                ZEMT_TRY(v, mdl_read_i32(gc));
                            }
                            ZEMT_TRY_VOID(mdl_skip(gc, group_size - 24));
                        }
                        ZEMT_TRY_VOID(group_budget.take(1));
                        ZEMT_TRY(const std::uint64_t vertex_count, check_count(f[0], "strip group vertex"));
                        ZEMT_TRY(const std::uint64_t index_count, check_count(f[2], "strip group index"));
                        ZEMT_TRY(const std::uint64_t strip_count, check_count(f[4], "strip"));
                        ZEMT_TRY(const std::uint64_t vt, offset_from(gp, f[1], "strip group vertex"));
                        ZEMT_TRY(MdlCursor vc, mdl_in_context(cursor_at(vtx, vt), fmt::format("strip group {} vertices", g)));
                        // The records that lie wholly within the file; a short
                        // table runs out at the first record past its end.
                        const std::uint64_t whole = std::min<std::uint64_t>(vertex_count, (vtx.size() - vc.pos) / 9);
                        group_vertices.resize(static_cast<std::size_t>(whole));
                        const std::byte* record = vtx.data() + vc.pos + 4;
                        for (std::uint16_t& number : group_vertices) {
                            std::memcpy(&number, record, 2);
                            record += 9;
                        }
                        vc.pos += 9 * whole;
                        if (whole < vertex_count) return mdl_ran_out(vc);
                        ZEMT_TRY_VOID(vertex_budget.take(vertex_count));
                        ZEMT_TRY(const std::uint64_t it, offset_from(gp, f[3], "strip group index"));
                        ZEMT_TRY(MdlCursor ic, mdl_in_context(cursor_at(vtx, it), fmt::format("strip group {} indices", g)));
                        if (!mdl_has(ic, sat_mul(index_count, 2))) return mdl_ran_out(ic);
                        ZEMT_TRY_VOID(index_budget.take(index_count));
                        // The index table is read where it lies.
                        const std::byte* const group_indices = vtx.data() + ic.pos;
                        ZEMT_TRY(const std::uint64_t st, offset_from(gp, f[5], "strip"));
                        std::uint64_t taken = 0;
                        for (std::uint64_t s = 0; s < strip_count; ++s) {
                            std::int32_t sic, sfirst;
                            std::uint8_t sflags;
                            {
                                const std::string ctx = fmt::format("strip group {} strip {}", g, s);
                                ZEMT_TRY(MdlCursor sc, mdl_in_context(cursor_at(vtx, sat_add(st, sat_mul(strip_size, s))), ctx));
                                ZEMT_TRY(sic, mdl_read_i32(sc));
                                ZEMT_TRY(sfirst, mdl_read_i32(sc));
                                ZEMT_TRY_VOID(mdl_skip(sc, 10));
                                ZEMT_TRY(sflags, mdl_read_u8(sc));
                                ZEMT_TRY_VOID(mdl_skip(sc, strip_size - 19));
                            }
                            ZEMT_TRY_VOID(strip_budget.take(1));
                            ZEMT_TRY(const std::uint64_t count, check_count(sic, "strip index"));
                            ZEMT_TRY(const std::uint64_t first, check_count(sfirst, "strip index offset"));
                            if (first + count > index_count)
                                return platform::failf("strip group {} strip {} indices {}+{} of {}", g, s, first, count,
                                                       index_count);
                            taken += count;
                            if (taken > index_count)
                                return platform::failf("strip group {} strips take {} indices of {}", g, taken,
                                                       index_count);
                            const std::byte* const strip_indices = group_indices + 2 * first;
                            const auto idx = [&](std::uint64_t k) {
                                std::uint16_t v;
                                std::memcpy(&v, strip_indices + 2 * k, 2);
                                return v;
                            };
                            const std::size_t group_vertex_count = group_vertices.size();
                            const auto bad_index = [&](std::uint16_t i) {
                                return platform::failf("strip group {} index {} of {} vertices", g, i,
                                                       group_vertex_count);
                            };
                            auto triangle = [&](std::uint16_t a, std::uint16_t bb, std::uint16_t cc) -> Status {
                                for (const std::uint16_t i : {a, bb, cc})
                                    if (i >= group_vertex_count) return bad_index(i);
                                tris.insert(tris.end(), {group_vertices[a], group_vertices[bb], group_vertices[cc]});
                                return {};
                            };
                            if (const std::size_t need = tris.size() + static_cast<std::size_t>(3 * count);
                                tris.capacity() < need)
                                tris.reserve(std::max(need, 2 * tris.capacity()));
                            if (sflags & 0x01) {
                                if (count % 3 != 0)
                                    return platform::failf("strip group {} strip {} trilist of {} indices", g, s, count);
                                // A list maps every index, in corner order, the first bad one failing.
                                const std::size_t at = tris.size();
                                tris.resize(at + static_cast<std::size_t>(count));
                                std::uint16_t* out = tris.data() + at;
                                const std::uint16_t* numbers = group_vertices.data();
                                for (std::uint64_t k = 0; k < count; ++k) {
                                    const std::uint16_t i = idx(k);
                                    if (i >= group_vertex_count) return bad_index(i);
                                    out[k] = numbers[i];
                                }
                            } else if (sflags & 0x02) {
                                for (std::uint64_t k = 0; k + 2 < count; ++k) {
                                    std::uint16_t a = idx(k), bb = idx(k + 1);
                                    if (k % 2 == 1) std::swap(a, bb);
                                    const std::uint16_t cc = idx(k + 2);
                                    if (a == bb || bb == cc || a == cc) continue;
                                    ZEMT_TRY_VOID(triangle(a, bb, cc));
                                }
                            } else {
                                return platform::failf("strip group {} strip {} flags {:#x} is neither trilist nor tristrip",
                                                       g, s, sflags);
                            }
                        }
                    }
                    return {};
                };
                if (auto r = mesh(); !r)
                    return std::unexpected(
                        std::move(r).error().context(fmt::format("vtx bodypart {} model {} lod {} mesh {}", b, m, lod, j)));
            }
        }
    }
    return out;
}

// ---- VVD ----

namespace {

// The vertices of one level as positions in the file's vertex array: either
// the first `count` of them, or the runs the fixups list.
struct VvdLevel {
    std::span<const std::byte> records;  // the whole vertex array, 48 bytes each
    std::uint64_t count = 0;
    std::optional<std::vector<std::uint32_t>> listed;
    std::uint64_t size() const { return listed ? listed->size() : count; }
    // Vertex i's 48-byte record.
    const std::byte* record(std::uint64_t i) const {
        return records.data() + 48 * (listed ? (*listed)[static_cast<std::size_t>(i)] : i);
    }
    VvdVertex operator[](std::uint64_t i) const {
        const std::byte* p = record(i);
        VvdVertex v;
        std::memcpy(v.weights.data(), p, 12);
        std::memcpy(v.bones.data(), p + 12, 3);
        v.bone_count = static_cast<std::uint8_t>(p[15]);
        std::memcpy(v.position.data(), p + 16, 12);
        std::memcpy(v.normal.data(), p + 28, 12);
        std::memcpy(v.uv.data(), p + 40, 8);
        return v;
    }
};

Result<VvdLevel> read_vvd_level(std::span<const std::byte> vvd, std::uint64_t lod) {
    if (lod > 7) return platform::failf("vvd lod {} of 8", lod);
    MdlCursor c{vvd, 0};
    if (!mdl_has(c, 4)) return mdl_ran_out(c);
    if (std::memcmp(vvd.data(), "IDSV", 4) != 0) return platform::failf("vvd id {} is not IDSV", mdl_id_text(vvd.first(4)));
    c.pos = 4;
    ZEMT_TRY(const std::int32_t version, mdl_read_i32(c));
    if (version != 4) return platform::failf("vvd version {} is not {}", version, 4);
    ZEMT_TRY_VOID(mdl_skip(c, 4));
    ZEMT_TRY(const std::int32_t lods, mdl_read_i32(c));
    if (lods < 1) return platform::failf("vvd has {} lods", lods);
    std::array<std::uint64_t, 8> level_vertices{};
    for (auto& v : level_vertices) {
        ZEMT_TRY(const std::int32_t raw, mdl_read_i32(c));
        ZEMT_TRY(v, check_count(raw, "lod vertex"));
    }
    ZEMT_TRY(const std::int32_t fc_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t fixup_count, check_count(fc_raw, "fixup"));
    ZEMT_TRY(const std::int32_t ft_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t fixup_table, offset_from(0, ft_raw, "fixup table"));
    ZEMT_TRY(const std::int32_t vd_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t data, offset_from(0, vd_raw, "vertex data"));
    ZEMT_TRY_VOID(mdl_skip(c, 4));
    // The file holds n vertices; every index is tested against it.
    const std::uint64_t n = data > vvd.size() ? 0 : (vvd.size() - data) / 48;
    VvdLevel out;
    if (n > 0) out.records = vvd.subspan(static_cast<std::size_t>(data), static_cast<std::size_t>(n * 48));
    if (fixup_count > 0) {
        std::vector<std::uint32_t> listed;
        ZEMT_TRY(MdlCursor fc, mdl_in_context(cursor_at(vvd, fixup_table), "vvd fixup table"));
        for (std::uint64_t i = 0; i < fixup_count; ++i) {
            ZEMT_TRY(const std::int32_t level, mdl_read_i32(fc));
            ZEMT_TRY(const std::int32_t src_raw, mdl_read_i32(fc));
            ZEMT_TRY(const std::uint64_t first, check_count(src_raw, "fixup source"));
            ZEMT_TRY(const std::int32_t cnt_raw, mdl_read_i32(fc));
            ZEMT_TRY(const std::uint64_t count, check_count(cnt_raw, "fixup vertex"));
            if (static_cast<std::int64_t>(level) < static_cast<std::int64_t>(lod)) continue;
            // A valid file's runs never list more vertices than it stores.
            if (count > n - std::min<std::uint64_t>(n, listed.size()))
                return platform::failf("vvd fixups ask for more than the {} vertices the file holds", n);
            if (first + count > n)
                return std::unexpected(Error::format("vvd vertex {} of {}", std::max(first, n), n)
                                           .context(fmt::format("vvd fixup {}", i)));
            for (std::uint64_t k = 0; k < count; ++k) listed.push_back(static_cast<std::uint32_t>(first + k));
        }
        out.listed = std::move(listed);
    } else {
        out.count = level_vertices[static_cast<std::size_t>(lod)];
        if (out.count > n) return platform::failf("vvd vertex {} of {}", n, n);
    }
    return out;
}

}  // namespace

Result<std::vector<VvdVertex>> read_vvd_vertices(std::span<const std::byte> vvd, std::uint64_t lod) {
    ZEMT_TRY(const VvdLevel level, read_vvd_level(vvd, lod));
    std::vector<VvdVertex> out;
    out.reserve(static_cast<std::size_t>(level.size()));
    for (std::uint64_t i = 0; i < level.size(); ++i) out.push_back(level[i]);
    return out;
}

// ---- the MDL and the assembly ----

namespace {

// A vertex of the VVD read where it lies: weights at 0, bone indices at 12,
// bone count at 15, position at 16, normal at 28, texture coordinate at 40.
float record_f32(const std::byte* r, std::size_t at) {
    float v;
    std::memcpy(&v, r + at, 4);
    return v;
}
std::array<float, 3> record_vec3(const std::byte* r, std::size_t at) {
    std::array<float, 3> v;
    std::memcpy(v.data(), r + at, 12);
    return v;
}

// A vertex moved from the bind pose by its bones' skinning matrices: with
// bone count 0 its first bone's matrix, else w0 K(b0) + w1 K(b1) + w2 K(b2)
// over its first (up to three) bones, each element summed from +0 in that
// order; a bone past the matrices is the identity. A matrix column is one
// register (its fourth row unused), so a bone's weighted matrix is four
// products and four sums, and the transforms are the scalar sums lane by
// lane: the posed position and the turned (not yet normalised) normal, each
// in the first three lanes.
[[gnu::always_inline]] inline void blend_pose(const std::byte* r, const std::vector<Mat4>& skinning, __m128& moved,
                                              __m128& turned) {
    const auto k_of = [&](std::size_t t) -> const float* {
        const auto bone = static_cast<std::uint8_t>(r[12 + t]);
        return (bone < skinning.size() ? skinning[bone] : kIdentity4).data();
    };
    __m128 c0, c1, c2, c3;
    const auto bone_count = static_cast<std::uint8_t>(r[15]);
    if (bone_count == 0) {
        const float* k = k_of(0);
        c0 = _mm_loadu_ps(k), c1 = _mm_loadu_ps(k + 4), c2 = _mm_loadu_ps(k + 8), c3 = _mm_loadu_ps(k + 12);
    } else {
        c0 = c1 = c2 = c3 = _mm_setzero_ps();
        const std::size_t terms = std::min<std::size_t>(bone_count, 3);
        for (std::size_t t = 0; t < terms; ++t) {
            const float* k = k_of(t);
            const __m128 w = _mm_set1_ps(record_f32(r, 4 * t));
            c0 = _mm_add_ps(c0, _mm_mul_ps(w, _mm_loadu_ps(k)));
            c1 = _mm_add_ps(c1, _mm_mul_ps(w, _mm_loadu_ps(k + 4)));
            c2 = _mm_add_ps(c2, _mm_mul_ps(w, _mm_loadu_ps(k + 8)));
            c3 = _mm_add_ps(c3, _mm_mul_ps(w, _mm_loadu_ps(k + 12)));
        }
    }
    const auto column_sum = [&](std::size_t at) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(record_f32(r, at))),
                                     _mm_mul_ps(c1, _mm_set1_ps(record_f32(r, at + 4)))),
                          _mm_mul_ps(c2, _mm_set1_ps(record_f32(r, at + 8))));
    };
    moved = _mm_add_ps(column_sum(16), c3);
    turned = column_sum(28);
}

// Four points as three registers (x, y, z of each lane) written as twelve
// floats, point after point: x0 y0 z0 x1, y1 z1 x2 y2, z2 x3 y3 z3.
inline void store_points(float* out, __m128 x, __m128 y, __m128 z) {
    const __m128 xy01 = _mm_unpacklo_ps(x, y), xy23 = _mm_unpackhi_ps(x, y);  // x0 y0 x1 y1, x2 y2 x3 y3
    const __m128 z0x1 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(1, 1, 0, 0));       // z0 z0 x1 x1
    const __m128 y1z1 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(1, 1, 1, 1));       // y1 y1 z1 z1
    const __m128 z2x3 = _mm_shuffle_ps(z, x, _MM_SHUFFLE(3, 3, 2, 2));       // z2 z2 x3 x3
    const __m128 y3z3 = _mm_shuffle_ps(y, z, _MM_SHUFFLE(3, 3, 3, 3));       // y3 y3 z3 z3
    _mm_storeu_ps(out, _mm_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// The mesh's vertices (level vertices `used`, in output order) as positions,
// normals and texture coordinates, posed when skinning matrices exist. Four
// vertices at a time share their normals' roots and divisions: a normal is
// the turned one over its length when the reciprocal of the length is a
// finite positive number, else the stored one.
[[gnu::noinline]] void pose_vertices(const VvdLevel& vertices, std::span<const std::uint64_t> used,
                                     const std::vector<Mat4>* skinning, SourceMesh& out) {
    const std::size_t n = used.size();
    out.positions.resize(n);
    out.normals.resize(n);
    out.uvs.resize(n);
    std::size_t i = 0;
    if (skinning) {
        for (; i + 4 <= n; i += 4) {
            const std::byte* r[4];
            __m128 m[4], t[4];
            std::array<float, 2>* uvs = out.uvs.data() + i;
            for (std::size_t l = 0; l < 4; ++l) {
                r[l] = vertices.record(used[i + l]);
                blend_pose(r[l], *skinning, m[l], t[l]);
                std::memcpy(uvs[l].data(), r[l] + 40, 8);
            }
            std::array<float, 3>* points = out.positions.data() + i;
            std::array<float, 3>* normals = out.normals.data() + i;
            _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
            store_points(points[0].data(), m[0], m[1], m[2]);
            _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]);
            const __m128 x = t[0], y = t[1], z = t[2];
            const __m128 inv = _mm_div_ps(
                _mm_set1_ps(1.0f),
                _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z))));
            // A finite positive reciprocal: 0 < inv < infinity (false for NaN).
            const int ok = _mm_movemask_ps(
                _mm_and_ps(_mm_cmpgt_ps(inv, _mm_setzero_ps()), _mm_cmplt_ps(inv, _mm_set1_ps(INFINITY))));
            store_points(normals[0].data(), _mm_mul_ps(x, inv), _mm_mul_ps(y, inv), _mm_mul_ps(z, inv));
            if (ok != 0xF)
                for (std::size_t l = 0; l < 4; ++l)
                    if (!(ok & (1 << l))) normals[l] = record_vec3(r[l], 28);
        }
    }
    for (; i < n; ++i) {
        const std::byte* r = vertices.record(used[i]);
        std::array<float, 3> p = record_vec3(r, 16), nrm = record_vec3(r, 28);
        if (skinning) {
            __m128 moved, turned;
            blend_pose(r, *skinning, moved, turned);
            alignas(16) float mv[4], tv[4];
            _mm_store_ps(mv, moved);
            _mm_store_ps(tv, turned);
            p = {mv[0], mv[1], mv[2]};
            const float inv = 1.0f / std::sqrt(tv[0] * tv[0] + tv[1] * tv[1] + tv[2] * tv[2]);
            if (std::isfinite(inv) && inv > 0) nrm = {tv[0] * inv, tv[1] * inv, tv[2] * inv};
        }
        out.positions[i] = p;
        out.normals[i] = nrm;
        out.uvs[i] = {record_f32(r, 40), record_f32(r, 44)};
    }
}

// A mesh's output order: each corner's output index, a vertex number taking
// the next one at its first use; `used` gets the level vertex (first +
// number) of each output index in turn. `slot` maps numbers to output
// indices (kUnused where unused): grown to the mesh's largest number, left
// all unused again. Answers the first level vertex past the level's
// `vertex_count`, if any. Kept out of line: its loop keeps its own
// registers.
constexpr std::uint32_t kUnused = UINT32_MAX;
[[gnu::noinline]] std::optional<std::uint64_t> order_mesh_vertices(
    std::span<const std::uint16_t> corners, std::uint64_t first, std::uint64_t vertex_count,
    std::vector<std::uint32_t>& slot, std::vector<std::uint64_t>& used, std::vector<std::uint32_t>& out) {
    const std::size_t n = corners.size();
    std::uint16_t top = 0;
    for (const std::uint16_t number : corners) top = std::max(top, number);
    if (n && top >= slot.size()) slot.resize(std::size_t{top} + 1, kUnused);
    out.resize(n);
    used.clear();
    used.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, vertex_count)));
    std::uint32_t* const seen = slot.data();
    std::optional<std::uint64_t> bad;
    for (std::size_t c = 0; c < n; ++c) {
        const std::uint16_t number = corners[c];
        std::uint32_t at = seen[number];
        if (at == kUnused) {
            const std::uint64_t g = sat_add(first, number);
            if (g >= vertex_count) {
                bad = g;
                break;
            }
            at = seen[number] = static_cast<std::uint32_t>(used.size());
            used.push_back(g);
        }
        out[c] = at;
    }
    for (const std::uint64_t g : used) seen[g - first] = kUnused;
    return bad;
}

struct MdlMesh {
    std::uint32_t material = 0;
    std::array<std::uint64_t, 8> lod_vertices{};
};
using MdlModel = std::vector<MdlMesh>;

struct MdlHeader {
    std::int32_t version = 0;
    std::string raw_name;
    std::uint32_t flags = 0;
    std::int32_t bone_count = 0, bone_offset = 0, anim_count = 0, anim_offset = 0, seq_count = 0, seq_offset = 0;
};

Result<std::vector<std::vector<MdlModel>>> read_body_parts(std::span<const std::byte> mdl, std::uint64_t count,
                                                           std::int32_t table_raw, std::uint64_t texture_count) {
    std::vector<std::vector<MdlModel>> parts;
    if (count == 0) return parts;
    ZEMT_TRY(const std::uint64_t table, offset_from(0, table_raw, "bodypart"));
    MdlRecordBudget model_budget = mdl_budget(mdl, 148, "mdl model");
    MdlRecordBudget mesh_budget = mdl_budget(mdl, 116, "mdl mesh");
    parts.reserve(mdl_reservable(mdl, table, count, 16));
    for (std::uint64_t b = 0; b < count; ++b) {
        const std::uint64_t bp = sat_add(table, sat_mul(16, b));
        ZEMT_TRY(MdlCursor bc, mdl_in_context(cursor_at(mdl, bp), fmt::format("bodypart {}", b)));
        ZEMT_TRY_VOID(mdl_skip(bc, 4));
        ZEMT_TRY(const std::int32_t mc_raw, mdl_read_i32(bc));
        ZEMT_TRY(const std::uint64_t model_count, check_count(mc_raw, "model"));
        ZEMT_TRY_VOID(mdl_skip(bc, 4));
        ZEMT_TRY(const std::int32_t mt_raw, mdl_read_i32(bc));
        auto& models = parts.emplace_back();
        for (std::uint64_t m = 0; m < model_count; ++m) {
            ZEMT_TRY(const std::uint64_t mt, offset_from(bp, mt_raw, "model"));
            const std::uint64_t mp = sat_add(mt, sat_mul(148, m));
            ZEMT_TRY(MdlCursor mc, mdl_in_context(cursor_at(mdl, mp), fmt::format("bodypart {} model {}", b, m)));
            if (!mdl_has(mc, 148)) return mdl_ran_out(mc);
            mc.pos += 72;
            ZEMT_TRY(const std::uint64_t mesh_count, check_count(*mdl_read_i32(mc), "mesh"));
            const std::int32_t mesh_rel = *mdl_read_i32(mc);
            ZEMT_TRY_VOID(model_budget.take(1));
            auto& meshes = models.emplace_back();
            for (std::uint64_t k = 0; k < mesh_count; ++k) {
                ZEMT_TRY(const std::uint64_t me, offset_from(mp, mesh_rel, "mesh"));
                const std::uint64_t kp = sat_add(me, sat_mul(116, k));
                ZEMT_TRY(MdlCursor kc,
                         mdl_in_context(cursor_at(mdl, kp), fmt::format("bodypart {} model {} mesh {}", b, m, k)));
                if (!mdl_has(kc, 116)) return mdl_ran_out(kc);
                ZEMT_TRY(const std::uint64_t material, check_count(*mdl_read_i32(kc), "material"));
                if (material >= texture_count)
                    return platform::failf("bodypart {} model {} mesh {} material {} of {}", b, m, k, material,
                                           texture_count);
                MdlMesh mesh;
                mesh.material = static_cast<std::uint32_t>(material);
                kc.pos = kp + 52;
                for (auto& v : mesh.lod_vertices) {
                    ZEMT_TRY(v, check_count(*mdl_read_i32(kc), "mesh lod vertex"));
                }
                meshes.push_back(mesh);
                ZEMT_TRY_VOID(mesh_budget.take(1));
            }
        }
    }
    return parts;
}

struct MdlTables {
    MdlHeader header;
    SourceModel model;  // name, textures, folders, skins and boxes
    std::vector<std::vector<MdlModel>> parts;
};

Result<MdlTables> read_mdl_tables(std::span<const std::byte> mdl) {
    MdlTables t;
    MdlCursor c{mdl, 0};
    if (!mdl_has(c, 4)) return mdl_ran_out(c);
    if (std::memcmp(mdl.data(), "IDST", 4) != 0) return platform::failf("mdl id {} is not IDST", mdl_id_text(mdl.first(4)));
    c.pos = 4;
    ZEMT_TRY(t.header.version, mdl_read_i32(c));
    if (t.header.version < 44 || t.header.version > 49)
        return platform::failf("mdl version {} is outside {}..={}", t.header.version, 44, 49);
    ZEMT_TRY_VOID(mdl_skip(c, 4));
    if (!mdl_has(c, 64)) return mdl_ran_out(c);
    t.header.raw_name = mdl_id_text(mdl.subspan(12, 64));
    c.pos += 64;
    t.model.name = t.header.raw_name;
    std::replace(t.model.name.begin(), t.model.name.end(), '\\', '/');
    ZEMT_TRY_VOID(mdl_skip(c, 28));
    ZEMT_TRY(t.model.hull_min, mdl_read_vec3(c));
    ZEMT_TRY(t.model.hull_max, mdl_read_vec3(c));
    ZEMT_TRY(t.model.view_min, mdl_read_vec3(c));
    ZEMT_TRY(t.model.view_max, mdl_read_vec3(c));
    ZEMT_TRY(t.header.flags, mdl_read_u32(c));
    auto count = [&](const char* what, std::int32_t& raw) -> Result<std::uint64_t> {
        ZEMT_TRY(raw, mdl_read_i32(c));
        return check_count(raw, what);
    };
    ZEMT_TRY_VOID(count("bone", t.header.bone_count));
    ZEMT_TRY(t.header.bone_offset, mdl_read_i32(c));
    ZEMT_TRY_VOID(mdl_skip(c, 16));
    ZEMT_TRY_VOID(count("animation", t.header.anim_count));
    ZEMT_TRY(t.header.anim_offset, mdl_read_i32(c));
    ZEMT_TRY_VOID(count("sequence", t.header.seq_count));
    ZEMT_TRY(t.header.seq_offset, mdl_read_i32(c));
    ZEMT_TRY_VOID(mdl_skip(c, 8));
    std::int32_t raw = 0;
    ZEMT_TRY(const std::uint64_t texture_count, count("texture", raw));
    ZEMT_TRY(const std::int32_t texture_table_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t dir_count, count("texturedir", raw));
    ZEMT_TRY(const std::int32_t dir_table_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t skin_refs, count("skinreference", raw));
    ZEMT_TRY(const std::uint64_t skin_families, count("skinfamily", raw));
    ZEMT_TRY(const std::int32_t skin_table_raw, mdl_read_i32(c));
    ZEMT_TRY(const std::uint64_t bodypart_count, count("bodypart", raw));
    ZEMT_TRY(const std::int32_t bodypart_table_raw, mdl_read_i32(c));

    if (texture_count > 0) {
        ZEMT_TRY(const std::uint64_t table, offset_from(0, texture_table_raw, "texture"));
        t.model.textures.reserve(mdl_reservable(mdl, table, texture_count, 64));
        std::uint64_t names_left = mdl.size();
        for (std::uint64_t i = 0; i < texture_count; ++i) {
            auto one = [&]() -> Result<std::string> {
                const std::uint64_t start = sat_add(table, sat_mul(64, i));
                ZEMT_TRY(MdlCursor tc, cursor_at(mdl, start));
                if (!mdl_has(tc, 64)) return mdl_ran_out(tc);
                ZEMT_TRY(const std::uint64_t at, offset_from(start, *mdl_read_i32(tc), "texture name"));
                ZEMT_TRY(std::string name, read_table_string(mdl, at, names_left));
                return normalize_texture_path(name);
            };
            ZEMT_TRY(std::string name, mdl_in_context(one(), fmt::format("texture {}", i)));
            t.model.textures.push_back(std::move(name));
        }
    }

    {
        ZEMT_TRY(const std::uint64_t table, offset_from(0, dir_table_raw, "texturedir"));
        ZEMT_TRY(MdlCursor dc, mdl_in_context(cursor_at(mdl, table), "texturedir table"));
        t.model.texture_dirs.reserve(mdl_reservable(mdl, table, dir_count, 4));
        std::uint64_t names_left = mdl.size();
        for (std::uint64_t i = 0; i < dir_count; ++i) {
            ZEMT_TRY(const std::int32_t at_raw, mdl_read_i32(dc));
            ZEMT_TRY(const std::uint64_t at, offset_from(0, at_raw, "texturedir string"));
            ZEMT_TRY(std::string dir,
                     mdl_in_context(read_table_string(mdl, at, names_left), fmt::format("texturedir {}", i)));
            t.model.texture_dirs.push_back(normalize_texture_path(dir));
        }
    }

    {
        ZEMT_TRY(const std::uint64_t table, offset_from(0, skin_table_raw, "skin table"));
        ZEMT_TRY(MdlCursor sc, mdl_in_context(cursor_at(mdl, table), "skin table"));
        if (!mdl_has(sc, sat_mul(sat_mul(skin_families, skin_refs), 2))) return mdl_ran_out(sc);
        // Families of no slots take no bytes: their count is bounded apart.
        if (skin_refs == 0 && skin_families > mdl.size())
            return platform::failf("{} skin families of no slots in a {}-byte file", skin_families, mdl.size());
        t.model.skin_families.reserve(static_cast<std::size_t>(skin_families));
        for (std::uint64_t f = 0; f < skin_families; ++f) {
            auto& family = t.model.skin_families.emplace_back(static_cast<std::size_t>(skin_refs));
            if (skin_refs) std::memcpy(family.data(), mdl.data() + sc.pos, skin_refs * 2);
            sc.pos += skin_refs * 2;
        }
        const std::uint64_t limit = std::max<std::uint64_t>(texture_count, 1);
        for (std::size_t f = 0; f < t.model.skin_families.size(); ++f)
            for (std::size_t s = 0; s < t.model.skin_families[f].size(); ++s)
                if (t.model.skin_families[f][s] >= limit)
                    return platform::failf("skin {} slot {} references material {} of {}", f, s,
                                           t.model.skin_families[f][s], texture_count);
    }

    ZEMT_TRY(t.parts, read_body_parts(mdl, bodypart_count, bodypart_table_raw, texture_count));
    return t;
}

}  // namespace

Result<SourceModel> read_source_mdl(std::span<const std::byte> mdl, std::span<const std::byte> vvd,
                                    std::span<const std::byte> vtx, std::optional<std::uint64_t> requested) {
    ZEMT_TRY(MdlTables tables, platform::with_context(read_mdl_tables(mdl), "mdl"));
    SourceModel& model = tables.model;
    const MdlHeader& h = tables.header;

    std::optional<std::vector<Mat4>> skinning;
    if ((h.flags & 0x10) == 0 && h.bone_count > 0) {
        auto skeleton = read_source_mdl_animations(mdl, h.bone_count, h.bone_offset, h.anim_count, h.anim_offset,
                                                   h.seq_count, h.seq_offset);
        if (skeleton) {
            model.bones = std::move(skeleton->bones);
            skinning = std::move(skeleton->skinning);
        } else {
            warn_skeleton_not_read(h.raw_name, skeleton.error());
        }
    }

    ZEMT_TRY(const VtxLods lods, platform::with_context(read_vtx_lods(vtx), "vtx"));
    const std::uint32_t lod = choose_lod(lods.models, lods.lod_count, requested);
    model.lod_count = lods.lod_count;
    model.lod = lod;
    ZEMT_TRY(const VtxTriangles triangles,
             platform::with_context(read_vtx_triangles(vtx, lods.models, lod, h.version), "vtx"));
    ZEMT_TRY(const VvdLevel vertices, platform::with_context(read_vvd_level(vvd, lod), "vvd"));

    const auto& parts = tables.parts;
    if (parts.size() != triangles.size())
        return platform::failf("mdl has {} bodyparts, vtx has {}", parts.size(), triangles.size());
    std::vector<std::uint32_t> slot;
    std::vector<std::uint64_t> used;
    const std::uint64_t vertex_count = vertices.size();
    std::uint64_t base = 0;
    const std::size_t lod_index = std::min<std::size_t>(lod, 7);
    for (std::size_t b = 0; b < parts.size(); ++b) {
        if (parts[b].size() != triangles[b].size())
            return platform::failf("bodypart {}: mdl has {} models, vtx has {}", b, parts[b].size(), triangles[b].size());
        for (std::size_t m = 0; m < parts[b].size(); ++m) {
            const MdlModel& meshes = parts[b][m];
            if (meshes.size() != triangles[b][m].size())
                return platform::failf("bodypart {} model {}: mdl has {} meshes, vtx has {}", b, m, meshes.size(),
                                       triangles[b][m].size());
            std::uint64_t sum = 0;
            for (std::size_t k = 0; k < meshes.size(); ++k) {
                const std::uint64_t first = sat_add(base, sum);
                sum = sat_add(sum, meshes[k].lod_vertices[lod_index]);
                if (m != 0) continue;
                SourceMesh out;
                out.material = meshes[k].material;
                const auto& corners = triangles[b][m][k];
                // The output order first (integers only): each vertex number
                // at its first use, then the vertices posed in that order.
                if (const auto bad = order_mesh_vertices(corners, first, vertex_count, slot, used, out.indices))
                    return platform::failf("bodypart {} model {} mesh {}: vertex {} of {} in vvd lod {}", b, m, k, *bad,
                                           vertex_count, lod);
                pose_vertices(vertices, used, skinning ? &*skinning : nullptr, out);
                model.meshes.push_back(std::move(out));
            }
            base = sat_add(base, sum);
        }
    }
    return std::move(model);
}

}  // namespace zemt::bake::source
