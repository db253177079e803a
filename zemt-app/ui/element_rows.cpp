#include "zemt-app/ui/element_rows.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "zemt-app/ui/value_forms.hpp"
#include "zemt-app/widgets.hpp"
#include "zemt-diag/dump.hpp"
#include "zemt-diag/index.hpp"
#include "zemt-diag/props.hpp"
#include "zemt-diag/text.hpp"
#include "zemt/symbols/symbols.hpp"

namespace zemt::app::ui {

namespace {

using std::string_view;
using namespace view::target_tag;

template <std::size_t N, class E>
string_view eword(const std::array<string_view, N>& table, E v) {
    return words::of(table, v);
}
using namespace words;

std::string r0(double v) { return real_fixed(v, 0); }
std::string r1(double v) { return real_fixed(v, 1); }
std::string r2(double v) { return real_fixed(v, 2); }
std::string three(Vec3 v, std::string (*f)(double)) { return f(v.x) + " " + f(v.y) + " " + f(v.z); }

void caption_cell(string_view caption) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    weak_text(caption);
    ImGui::TableNextColumn();
}

std::string material_name(const diag::DiagLevel& d, std::uint32_t m) {
    return m < d.materials.size() ? d.materials[m].name : std::string("?");
}

void collider_rows(RowsContext& cx, std::uint32_t i) {
    const diag::DiagLevel& d = cx.index.diag;
    const Collider& c = d.colliders[i];
    std::string shape;
    if (const auto* p = std::get_if<Planes>(&c.shape)) shape = fmt::format("{} planes", p->planes.size());
    else if (const auto* h = std::get_if<Hull>(&c.shape)) shape = fmt::format("hull, {} points", h->points.size());
    else if (const auto* m = std::get_if<Mesh>(&c.shape)) shape = fmt::format("mesh, {} triangles", m->indices.size() / 3);
    else {
        const auto& in = std::get<Instance>(c.shape);
        shape = "instance of " + (in.model < d.collision_models.size() ? d.collision_models[in.model].name : std::string("?"));
    }
    copy_row(cx, "shape", std::move(shape));
    copy_row_str(cx, "kind", eword(kColliderKinds, c.kind));
    copy_row(cx, "bounds", box_text(c.lo, c.hi));
    copy_row(cx, "size", size_text(c.lo, c.hi));
    copy_row(cx, "flags", diag::collider_flag_names(c.flags));
    if (c.material) material_link_row(cx, *c.material);
    if (c.breakable) link_row(cx, "breakable", fmt::format("B{}", *c.breakable), {kBreakable, *c.breakable});
    if (c.door) link_row(cx, "door", fmt::format("D{}", *c.door), {kDoor, *c.door});
    if (c.climb) link_row(cx, "ladder", fmt::format("ladder{}", *c.climb), {kLadder, *c.climb});
    if (c.mover || c.ride) copy_row(cx, "moves", "mover " + option_text(c.mover) + " ride " + option_text(c.ride));
    if (c.gametypes) copy_row(cx, "match types", hex_text(*c.gametypes));
    if (c.source && *c.source < d.collider_sources.size() && !d.collider_sources[*c.source].empty())
        copy_row_str(cx, "source", d.collider_sources[*c.source]);
    if (cx.index.symbols) copy_row(cx, "from", symbols::describe_collider_part(*cx.index.symbols, i));
    // The batches with a vertex within 16 units of the box.
    const Vec3 lo{c.lo.x - 16, c.lo.y - 16, c.lo.z - 16}, hi{c.hi.x + 16, c.hi.y + 16, c.hi.z + 16};
    const std::vector<std::uint32_t> art = diag::batches_with_vertices_in(cx.index.diag_index, cx.index.mesh(), lo, hi);
    if (art.empty()) copy_row_str(cx, "art inside", "none: nothing is drawn here");
    for (std::size_t k = 0; k < art.size() && k < 8; ++k) {
        const std::uint32_t b = art[k];
        const std::string name = b < d.batches.size() ? material_name(d, d.batches[b].material) : std::string("?");
        link_row(cx, "art inside", fmt::format("S{} {}", b, name), {kSurface, b});
    }
}

void surface_rows(RowsContext& cx, std::uint32_t i) {
    const diag::DiagLevel& d = cx.index.diag;
    const Batch& b = d.batches[i];
    material_link_row(cx, b.material);
    if (b.material < d.materials.size()) {
        const Material& m = d.materials[b.material];
        copy_row(cx, "kind", diag::material_kind_text(m.kind));
        if (m.texture < d.textures.size()) {
            const diag::TextureInfo& t = d.textures[m.texture];
            copy_row(cx, "texture", fmt::format("T{} {}×{} {}", m.texture, t.width, t.height, eword(kEncodings, t.encoding)));
        }
    }
    copy_row(cx, "triangles", int_text(b.index_count / 3));
    copy_row(cx, "indices", fmt::format("{}..{}", b.first_index, std::uint64_t{b.first_index} + b.index_count));
    copy_row_str(cx, "lit by", diag::batch_lightmap_spread(cx.index.mesh(), b) ? "lightmap" : "vertex or grid");
    if (b.breakable) link_row(cx, "breakable", fmt::format("B{}", *b.breakable), {kBreakable, *b.breakable});
    if (b.door) link_row(cx, "door", fmt::format("D{}", *b.door), {kDoor, *b.door});
    const view::PickHit* p = cx.picked;
    if (cx.index.symbols && p && view::target_eq(p->target, view::Target(kSurface, i)) && p->triangle) {
        copy_row(cx, "triangle", int_text(*p->triangle));
        copy_row(cx, "from", symbols::describe_triangle_source(*cx.index.symbols, *p->triangle));
    }
}

void material_rows(RowsContext& cx, std::uint32_t i) {
    const diag::DiagLevel& d = cx.index.diag;
    const Material& m = d.materials[i];
    copy_row_str(cx, "name", m.name);
    copy_row(cx, "kind", diag::material_kind_text(m.kind));
    if (m.texture < d.textures.size())
        copy_row(cx, "texture", fmt::format("T{} {}×{}", m.texture, d.textures[m.texture].width, d.textures[m.texture].height));
    std::uint64_t count = 0;
    std::uint32_t triangles = 0;  // summed as a 32-bit unsigned
    for (const Batch& b : d.batches)
        if (b.material == i) {
            ++count;
            triangles += b.index_count / 3;
        }
    copy_row(cx, "used by", fmt::format("{} surfaces, {} triangles", count, triangles));
    if (m.water) copy_row_str(cx, "water", "yes");
}

void prop_rows(RowsContext& cx, std::uint32_t i) {
    const diag::DiagLevel& d = cx.index.diag;
    const Prop& p = d.props.props[i];
    if (p.model < d.props.models.size()) copy_row_str(cx, "model", d.props.models[p.model].name);
    copy_row(cx, "at", point_text(p.pos));
    copy_row(cx, "scale", debug_vec(p.scale3));
    const diag::PropOrientation o = diag::prop_orientation(p);
    copy_row(cx, "up / forward", three(o.up, r2) + " / " + three(o.forward, r2));
    copy_row(cx, "tilt", r0(o.tilt) + "°");
    copy_row_str(cx, "motion", p.motion == PropMotion::Fixed ? "Fixed" : "Dynamic");
    copy_row_str(cx, "solidity", eword(kSolidity, p.solidity));
    if (p.entity) link_row(cx, "placed by", fmt::format("E{}", *p.entity), {kEntity, *p.entity});
    if (auto c = diag::prop_instance_collider(d.colliders, p)) link_row(cx, "collider", fmt::format("C{}", *c), {kCollider, *c});
}

void light_rows(RowsContext& cx, const PunctualLight& l) {
    copy_row(cx, "at", point_text(l.pos));
    copy_row(cx, "colour", three(l.color, r2));
    copy_row(cx, "intensity", real_text(l.intensity));
    copy_row(cx, "radius", real_text(l.radius));
    if (const auto* s = std::get_if<SpotLight>(&l.shape))
        copy_row(cx, "shape", "spot, " + r0(2.0f * std::acos(s->outer_cos) * 57.29578f) + "°");
    else
        copy_row_str(cx, "shape", "point");
    copy_row_str(cx, "baked", l.baked ? "yes" : "no, drawn live");
    copy_row(cx, "falloff", falloff_text(l.falloff));
}

void problem_rows(RowsContext& cx, std::uint32_t i) {
    if (!cx.findings || i >= cx.findings->findings.size()) return;
    const diag::Finding& f = cx.findings->findings[i];
    copy_row_str(cx, "check", f.id);
    copy_row_str(cx, "severity", eword(kSeverities, f.severity));
    copy_row_str(cx, "says", f.message);
    copy_row(cx, "at", point_text(f.position));
    if (f.measure) copy_row(cx, "value", real_text(*f.measure));
    for (const diag::ElementRef& e : f.elements) link_row(cx, "about", diag::element_ref_text(e), view::Target::of(e));
}

}  // namespace

ImU32 severity_colour(diag::Severity s) {
    switch (s) {
        case diag::Severity::Error: return error_colour();
        case diag::Severity::Warn: return IM_COL32(255, 178, 51, 255);
        default: return IM_COL32(127, 204, 255, 255);
    }
}

void copy_value(Toolkit& tk, std::string_view text) {
    wrapped_text(text, "copy");
    if (ImGui::IsItemHovered()) hover_text("Click to copy");
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) tk.set_clipboard(text);
}

bool link_value(std::string_view text) {
    // In lines of the cell's width: a long link wraps at its blanks, not cut.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
    std::vector<ImRect> lines;
    wrapped_text(text, "link", &lines);
    ImGui::PopStyleColor();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        for (const ImRect& r : lines)
            ImGui::GetWindowDrawList()->AddLine(ImVec2(r.Min.x, r.Max.y - 1), ImVec2(r.Max.x, r.Max.y - 1),
                                                ImGui::GetColorU32(ImGuiCol_ButtonHovered));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

void ellipsis_text(std::string_view text, std::optional<ImU32> colour) {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;
    // Drawn with an explicit end, so "##" in the text is text.
    if (!text.empty()) {
        if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), bb.Min, bb.Max, bb.Max.x, bb.Max.x, text.data(),
                                  text.data() + text.size(), nullptr);
        if (colour) ImGui::PopStyleColor();
    }
    record("cell", text, bb);
}

namespace {
int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}
}  // namespace

bool text_edit(const char* id, std::string& value, const char* hint, float width) {
    ImGui::SetNextItemWidth(width > 0 ? width : -FLT_MIN);
    const bool changed = ImGui::InputTextWithHint(id, hint, value.data(), value.capacity() + 1,
                                                  ImGuiInputTextFlags_CallbackResize, resize_callback, &value);
    record_last("edit", hint);
    return changed;
}

void copy_row(RowsContext& cx, std::string_view caption, std::string value) {
    caption_cell(caption);
    copy_value(cx.toolkit, value);
}

void copy_row_str(RowsContext& cx, std::string_view caption, std::string_view value) {
    caption_cell(caption);
    copy_value(cx.toolkit, value);
}

void link_row(RowsContext& cx, std::string_view caption, std::string text, const view::Target& to) {
    caption_cell(caption);
    ImGui::PushID(static_cast<int>(ImGui::TableGetRowIndex()));
    if (link_value(text)) cx.action = {SelectionAction::Kind::Select, to};
    ImGui::PopID();
}

void material_link_row(RowsContext& cx, std::uint32_t material) {
    caption_cell("material");
    if (link_value(material_name(cx.index.diag, material)))
        cx.action = {SelectionAction::Kind::Select, view::Target(kMaterial, material)};
}

void element_rows(RowsContext& cx, const view::Target& t) {
    const view::LevelIndex& ix = cx.index;
    const diag::DiagLevel& d = ix.diag;
    const std::uint32_t i = t.index();
    auto in = [i](const auto& list) { return i < list.size(); };
    switch (t.tag()) {
        case kCollider:
            if (in(d.colliders)) collider_rows(cx, i);
            break;
        case kSurface:
            if (in(d.batches)) surface_rows(cx, i);
            break;
        case kMaterial:
            if (in(d.materials)) material_rows(cx, i);
            break;
        case kTexture:
            if (in(d.textures))
                copy_row(cx, "size", fmt::format("{}×{} {}", d.textures[i].width, d.textures[i].height,
                                                 eword(kEncodings, d.textures[i].encoding)));
            break;
        case kBreakable:
            if (in(d.breakables)) {
                const Breakable& b = d.breakables[i];
                copy_row_str(cx, "kind", eword(kBreakableKinds, b.kind));
                copy_row(cx, "health", int_text(b.health));
                copy_row(cx, "stages", int_text(b.stages.size()));
                copy_row(cx, "bounds", box_text(b.lo, b.hi));
                if (b.door) link_row(cx, "rides", fmt::format("D{}", *b.door), {kDoor, *b.door});
            }
            break;
        case kDoor:
            if (in(d.doors)) {
                const Door& door = d.doors[i];
                copy_row(cx, "kind", door_kind_text(door.kind));
                copy_row(cx, "speed / wait", real_text(door.speed) + " / " + real_text(door.wait) + "s");
                copy_row_str(cx, "opened by", eword(kDoorTriggers, door.trigger));
                copy_row(cx, "bounds", box_text(door.lo, door.hi));
                if (door.team) copy_row_str(cx, "team", *door.team);
            }
            break;
        case kTrigger:
            if (in(d.triggers)) {
                const Trigger& tr = d.triggers[i];
                copy_row(cx, "bounds", box_text(tr.lo, tr.hi));
                if (const auto* tp = std::get_if<Teleport>(&tr.kind))
                    link_row(cx, "sends to", fmt::format("P{}", tp->dest), {kTeleport, tp->dest});
                else
                    copy_row(cx, "push", three(std::get<Push>(tr.kind).velocity, r0));
            }
            break;
        case kTeleport:
            if (in(d.teleport_dests)) {
                copy_row(cx, "at", point_text(d.teleport_dests[i].pos));
                copy_row(cx, "yaw", r1(d.teleport_dests[i].yaw));
                for (std::size_t g = 0; g < d.triggers.size(); ++g) {
                    const auto* tp = std::get_if<Teleport>(&d.triggers[g].kind);
                    if (tp && tp->dest == i)
                        link_row(cx, "from", fmt::format("G{}", g), {kTrigger, static_cast<std::uint32_t>(g)});
                }
            }
            break;
        case kSpawn:
            if (in(d.spawns)) {
                const Spawn& s = d.spawns[i];
                copy_row(cx, "at", point_text(s.pos));
                copy_row(cx, "yaw", r1(s.yaw));
                copy_row_str(cx, "kind", eword(kSpawnKinds, s.kind));
                if (s.team) copy_row_str(cx, "team", *s.team);
                if (s.gametypes) copy_row(cx, "match types", hex_text(*s.gametypes));
            }
            break;
        case kEntity:
            if (in(d.entities)) {
                copy_row_str(cx, "classname", d.entities[i].classname);
                for (const KeyValue& kv : d.entities[i].keys) copy_row_str(cx, kv.key, kv.value);
            }
            break;
        case kLight:
            if (in(d.lights)) light_rows(cx, d.lights[i]);
            break;
        case kSection:
            if (in(d.sections)) {
                copy_row_str(cx, "name", d.sections[i].name);
                copy_row_str(cx, "state", eword(kSectionStates, d.sections[i].state));
            }
            break;
        case kProp:
            if (in(d.props.props)) prop_rows(cx, i);
            break;
        case kSite:
            if (in(d.sites)) {
                const Site& s = d.sites[i];
                copy_row_str(cx, "name", s.name);
                copy_row_str(cx, "kind", eword(kSiteKinds, s.kind));
                copy_row(cx, "bounds", box_text(s.lo, s.hi));
                if (s.team) copy_row_str(cx, "team", *s.team);
            }
            break;
        case kHurt:
            if (in(d.hurt_volumes)) {
                const HurtVolume& h = d.hurt_volumes[i];
                copy_row_str(cx, "name", h.name);
                if (const auto* dmg = std::get_if<Damage>(&h.kind))
                    copy_row(cx, "does", real_text(dmg->amount) + " every " + real_text(dmg->interval) + "s");
                else
                    copy_row_str(cx, "does", "kills");
                copy_row(cx, "bounds", box_text(h.lo, h.hi));
            }
            break;
        case kLadder:
            if (in(ix.ladders)) {
                const Climb& c = ix.ladders[i];
                copy_row(cx, "bounds", box_text(c.lo, c.hi));
                copy_row(cx, "bottom", point_text(c.bottom));
                copy_row(cx, "top", point_text(c.top));
            }
            break;
        case kUse:
            if (in(ix.uses)) {
                const Use& u = ix.uses[i];
                copy_row_str(cx, "kind", eword(kUseKinds, u.kind));
                copy_row(cx, "bounds", box_text(u.lo, u.hi));
                copy_row(cx, "reach", real_text(u.reach));
                copy_row(cx, "targets", int_text(u.targets.size()));
            }
            break;
        case kRide:
            if (in(ix.rides)) {
                const Ride& r = ix.rides[i];
                copy_row_str(cx, "kind", eword(kRideKinds, r.kind));
                copy_row(cx, "points", int_text(r.path.size()));
                copy_row(cx, "speed", real_text(r.speed));
            }
            break;
        case kReflectionProbe:
            if (in(ix.reflection_probes)) {
                const Probe& p = ix.reflection_probes[i];
                copy_row(cx, "at", point_text(p.pos));
                copy_row(cx, "influence", box_text(p.influence.lo, p.influence.hi));
                copy_row(cx, "cubemap", int_text(p.cubemap));
            }
            break;
        case kCamera:
            if (in(ix.cameras)) {
                const BakedCamera& c = ix.cameras[i];
                copy_row_str(cx, "purpose", eword(kCameraPurposes, c.purpose));
                copy_row(cx, "at", point_text(c.pos));
                copy_row(cx, "yaw / pitch", r1(c.yaw) + " / " + r1(c.pitch));
                copy_row(cx, "fov", r0(c.fov_x) + "°");
            }
            break;
        case kProblem:
            problem_rows(cx, i);
            break;
        default:
            break;
    }
}

}  // namespace zemt::app::ui
