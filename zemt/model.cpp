#include "zemt/model.hpp"

#include <cmath>

namespace zemt {

Mat4 mat4_identity() {
    Mat4 m{};
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
    return m;
}

Vec3 transform_point(const Mat4& m, const Vec3& p) {
    return Vec3{m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
                m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
                m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

namespace {

struct DoorPose {
    float t;
    bool reverse;

    Mat4 operator()(const Slide& s) const {
        Mat4 m = mat4_identity();
        m[3] = {s.dir.x * s.distance * t, s.dir.y * s.distance * t, s.dir.z * s.distance * t, 1.0f};
        return m;
    }

    Mat4 operator()(const Swing& w) const {
        float theta = t * w.degrees * 0.017453292f;
        if (reverse) theta = -theta;
        const float len2 = w.axis.x * w.axis.x + w.axis.y * w.axis.y + w.axis.z * w.axis.z;
        Vec3 u{0.0f, 1.0f, 0.0f};
        if (!(len2 < 0.000001f)) {
            const float len = std::sqrt(len2);
            u = Vec3{w.axis.x / len, w.axis.y / len, w.axis.z / len};
        }
        const float c = std::cos(theta), s = std::sin(theta), k = 1.0f - c;
        Mat4 m{};
        m[0] = {c + u.x * u.x * k, u.x * u.y * k + u.z * s, u.x * u.z * k - u.y * s, 0.0f};
        m[1] = {u.x * u.y * k - u.z * s, c + u.y * u.y * k, u.y * u.z * k + u.x * s, 0.0f};
        m[2] = {u.x * u.z * k + u.y * s, u.y * u.z * k - u.x * s, c + u.z * u.z * k, 0.0f};
        const Vec3& h = w.hinge;
        const float rx = m[0][0] * h.x + m[1][0] * h.y + m[2][0] * h.z;
        const float ry = m[0][1] * h.x + m[1][1] * h.y + m[2][1] * h.z;
        const float rz = m[0][2] * h.x + m[1][2] * h.y + m[2][2] * h.z;
        m[3] = {h.x - rx, h.y - ry, h.z - rz, 1.0f};
        return m;
    }
};

constexpr const char* kGameTypeNames[11] = {
    "free for all", "last man standing", "team deathmatch", "team survivor", "follow the leader",
    "capture and hold", "capture the flag", "bomb", "jump", "freeze tag", "gun game",
};

}  // namespace

Mat4 door_transform_at(const DoorKind& kind, float t, bool reverse) {
    return std::visit(DoorPose{t, reverse}, kind);
}

std::string game_type_names(GameTypes types) {
    std::string out;
    for (unsigned bit = 0; bit < 11; ++bit) {
        if (!(types & (1u << bit))) continue;
        if (!out.empty()) out += ", ";
        out += kGameTypeNames[bit];
    }
    return out.empty() ? "none" : out;
}

std::strong_ordering material_kind_order(const MaterialKind& a, const MaterialKind& b) {
    auto translucent = [](const MaterialKind& k) { return k.blend != BlendMode::Opaque && !k.depth_write; };
    // none sorts before every test, the tests in their declared order.
    auto alpha_rank = [](const MaterialKind& k) { return k.alpha_test ? 1 + static_cast<int>(*k.alpha_test) : 0; };
    if (auto c = translucent(a) <=> translucent(b); c != 0) return c;
    if (auto c = a.sort <=> b.sort; c != 0) return c;
    if (auto c = b.depth_write <=> a.depth_write; c != 0) return c;  // true first
    if (auto c = static_cast<int>(a.blend) <=> static_cast<int>(b.blend); c != 0) return c;
    if (auto c = alpha_rank(a) <=> alpha_rank(b); c != 0) return c;
    if (auto c = a.two_sided <=> b.two_sided; c != 0) return c;
    if (auto c = a.polygon_offset <=> b.polygon_offset; c != 0) return c;
    if (auto c = a.env_map <=> b.env_map; c != 0) return c;
    if (auto c = a.no_mips <=> b.no_mips; c != 0) return c;
    return a.sky <=> b.sky;
}

}  // namespace zemt
