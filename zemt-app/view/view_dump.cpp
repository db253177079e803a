// The view's clipboard texts.

#include "zemt-app/view/view_dump.hpp"

#include <cmath>

#include <fmt/format.h>

namespace zemt::app::view {

diag::DumpOptions view_dump_options() {
    diag::DumpOptions o;
    o.list_cap = 12;
    o.table_cap = 24;
    o.max_bytes = 180000;
    return o;
}

Vec3 view_aim(const render::Camera& camera) {
    const double y = camera.yaw * 0.017453292519943295;
    const double p = camera.pitch * 0.017453292519943295;
    return {static_cast<float>(-std::sin(y) * std::cos(p)), static_cast<float>(std::sin(p)),
            static_cast<float>(-std::cos(y) * std::cos(p))};
}

void dump_for_view(std::string& out, const render::Camera& camera, const diag::Findings* findings,
                   const LevelIndex& index, diag::DumpScope scope) {
    static const diag::Findings kNoFindings;
    const Vec3 eye{static_cast<float>(camera.pos[0]), static_cast<float>(camera.pos[1]),
                   static_cast<float>(camera.pos[2])};
    const diag::DumpContext ctx{eye, view_aim(camera), index.dump_header, findings ? *findings : kNoFindings,
                                index.diag_index};
    const diag::DiagView level = index.view();
    const diag::DiagMesh mesh = index.mesh();
    out += diag::write_dump(scope, level, mesh, index.symbols ? &*index.symbols : nullptr, ctx,
                            view_dump_options());
}

void selection_dump_text(std::string& out, const Selection& selection, const render::Camera& camera,
                         const diag::Findings* findings, const LevelIndex& index) {
    diag::DumpSelection s;
    for (const Target& t : selection)
        if (t.is_element()) s.items.push_back(t.element());
    dump_for_view(out, camera, findings, index, std::move(s));
}

diag::DumpScope near_camera_scope(const render::Camera& camera) {
    diag::DumpNear n;
    n.from_eye = true;
    n.centre = {static_cast<float>(camera.pos[0]), static_cast<float>(camera.pos[1]),
                static_cast<float>(camera.pos[2])};
    return n;
}

std::string pose_text(float x, float y, float z, float yaw, float pitch, float fov_x) {
    return fmt::format("{:.1f},{:.1f},{:.1f},{:.2f},{:.2f},{:.0f}", x, y, z, yaw, pitch, fov_x);
}

std::string pose_text(const render::Camera& c) {
    return pose_text(static_cast<float>(c.pos[0]), static_cast<float>(c.pos[1]), static_cast<float>(c.pos[2]),
                     static_cast<float>(c.yaw), static_cast<float>(c.pitch), static_cast<float>(c.fov_x));
}

std::string point_text(Vec3 p) { return fmt::format("{:.1f} {:.1f} {:.1f}", p.x, p.y, p.z); }

}  // namespace zemt::app::view
