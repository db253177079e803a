#include "zemt-app/ui/level_tab.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zemt-app/ui/inspect_widgets.hpp"
#include "zemt-app/ui/picture.hpp"
#include "zemt-app/ui/probe_tab.hpp"
#include "zemt-app/ui/section_rows.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

void store_view(const bake::StoreSummary& s) {
    heading(std::string(s.appendable ? "Appendable" : "Sealed") + " blob file");
    text(fmt::format("{} blobs, {} packed of {} raw, {} on disk", s.blobs, mb_text(s.packed_bytes), mb_text(s.raw_bytes),
                     mb_text(s.file_bytes)));
    if (s.unreferenced_bytes > 0) weak_text(mb_text(s.unreferenced_bytes) + " not referenced by its index");
    gap(6);
    if (begin_grid("kinds", 3)) {
        for (const bake::StoreKindRow& r : s.kind_rows) {
            next_cell();
            text(r.label);
            next_cell();
            text(fmt::format("{} blobs", r.blobs));
            next_cell();
            text(mb_text(r.packed_bytes));
        }
        end_grid();
    }
    gap(6);
    constexpr std::string_view kInfo = "As `zemt info` prints it";
    if (collapsing_header(kInfo, kInfo, false))
        for (const std::string& line : bake::describe_store_file(s)) mono_text(line);
}

void image_lines(const bake::LevelImages& images) {
    if (const auto* k = std::get_if<bake::KeyedImages>(&images)) {
        wrapped_text(fmt::format("Images: {} by key, {} inside the level, {} from blob files beside it.", k->named,
                                 k->inside, k->at_hand));
        if (k->blob_files) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
            wrapped_text("blob files: " + *k->blob_files, "weak");
            ImGui::PopStyleColor();
        }
        if (k->missing > 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, warning_colour());
            wrapped_text(fmt::format("{} images ({}) are nowhere at hand; they draw grey until their blob file is "
                                     "beside the level.",
                                     k->missing, mb_text(k->missing_raw_bytes)),
                         "warning");
            ImGui::PopStyleColor();
        }
    } else if (std::holds_alternative<bake::InlineImages>(images)) {
        wrapped_text("Images are inline, as a level baked before keys.");
    }
}

void pictures_section(App& app, const std::vector<std::shared_ptr<Picture>>& pictures) {
    if (pictures.empty()) {
        text("No stills and no minimap.");
        return;
    }
    for (const auto& picture : pictures) {
        if (!picture) continue;
        if (app.view.gpu) make_picture_texture(app.view.gpu->gpu, *picture);
        weak_text(fmt::format("{} \u00b7 {}\u00d7{}", picture->name, picture->width, picture->height));
        const PictureSize size = picture_draw_size(ImGui::GetContentRegionAvail().x, picture->width, picture->height);
        if (picture->texture)
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(picture->texture.name())),
                         ImVec2(size.width, size.height));
        else
            ImGui::Dummy(ImVec2(size.width, size.height));
        record_last("image", picture->name);
        gap(6);
    }
}

void cameras_section(const std::vector<BakedCamera>& cameras) {
    if (cameras.empty()) {
        text("The level carries no authored cameras.");
        return;
    }
    if (!begin_grid("cameras", 5)) return;
    for (const char* h : {"name", "purpose", "position", "yaw / pitch / roll", "fov"}) {
        next_cell();
        weak_text(h);
    }
    for (const BakedCamera& c : cameras) {
        next_cell();
        text(c.name);
        next_cell();
        text(camera_purpose_name(c.purpose));
        next_cell();
        mono_text(fmt::format("{:.0f} {:.0f} {:.0f}", c.pos.x, c.pos.y, c.pos.z));
        next_cell();
        mono_text(fmt::format("{:.1f} {:.1f} {:.1f}", c.yaw, c.pitch, c.roll));
        next_cell();
        text(fmt::format("{:.0f}\u00b0", c.fov_x));
    }
    end_grid();
}

void level_view(App& app, const LevelSummary& inspection, const std::vector<CostRow>& cost_rows) {
    const bake::LevelSummary& s = *inspection.level_info;
    heading(s.meta.title.empty() ? s.name : s.meta.title);
    const auto rows = overview_rows(s);
    std::vector<std::string_view> keys;
    for (const auto& row : rows) keys.push_back(row.first);
    if (begin_key_value_grid("overview", keys)) {
        for (const auto& [key, value] : rows) {
            next_cell();
            weak_text(key);
            next_cell();
            wrapped_text(value);
        }
        end_grid();
    }
    gap(6);
    image_lines(s.images);
    gap(6);
    constexpr std::string_view kInfo = "As `zemt info` prints it";
    if (collapsing_header(kInfo, kInfo, false))
        for (const std::string& line : bake::describe_level(s)) mono_text(line);
    gap(6);
    if (!cost_rows.empty() && collapsing_header("What it costs to draw", "cost", true)) {
        std::vector<std::string_view> cost_keys;
        for (const CostRow& row : cost_rows) cost_keys.push_back(row.key);
        if (begin_key_value_grid("cost", cost_keys)) {
            for (const CostRow& row : cost_rows) {
                next_cell();
                weak_text(row.key);
                next_cell();
                wrapped_text(row.value);
            }
            end_grid();
        }
    }
    if (collapsing_header(fmt::format("Sections \u00b7 {}", s.sections.size()), "sections", false))
        section_rows_table(s.sections);
    if (collapsing_header(fmt::format("Pictures \u00b7 {}", inspection.pictures.size()), "pictures", true))
        pictures_section(app, inspection.pictures);
    if (collapsing_header(fmt::format("Cameras \u00b7 {}", s.cameras.size()), "cameras", false))
        cameras_section(s.cameras);
}

}  // namespace

PictureSize picture_draw_size(float available, std::uint64_t width, std::uint64_t height) {
    const float w = std::min({available, static_cast<float>(width), 720.0f});
    const float h = static_cast<float>(height) * w / static_cast<float>(std::max<std::uint64_t>(width, 1));
    return {std::max(w, 0.0f), std::max(h, 0.0f)};
}

std::vector<std::pair<std::string, std::string>> overview_rows(const bake::LevelSummary& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    const LevelMeta& m = s.meta;
    rows.emplace_back("name", s.name);
    rows.emplace_back("engine", std::string(map_kind_name(m.kind)));
    rows.emplace_back("identity", fmt::format("{:016x}", s.identity));
    rows.emplace_back("size", mb_text(s.file_bytes));
    if (!m.author.empty()) rows.emplace_back("author", m.author);
    if (!m.description.empty()) rows.emplace_back("description", m.description);
    if (m.version != 0) rows.emplace_back("version", std::to_string(m.version));
    if (!m.generator.empty()) rows.emplace_back("made with", m.generator);
    for (const KeyValue& tag : m.tags) rows.emplace_back("tag " + tag.key, tag.value);
    if (m.origin)
        rows.emplace_back("from", fmt::format("{} ({}) {:016x}", m.origin->name, map_kind_name(m.origin->kind),
                                              m.origin->hash));
    rows.emplace_back("sim", fmt::format("{} colliders, {} spawns, {} triggers, {} doors, {} breakables, {} hurt volumes",
                                         s.colliders, s.spawns, s.triggers, s.doors, s.breakables, s.hurt_volumes));
    rows.emplace_back("symbols", s.symbols_match ? fmt::format("{} sources, {} materials, baked by {}",
                                                               s.symbols_sources, s.symbols_materials,
                                                               s.symbols_baked_by)
                                                 : s.symbols_status_text);
    return rows;
}

void level_tab(App& app, Toolkit& tk, const std::vector<CostRow>& cost_rows, const WorkerProgram& probe_program) {
    InspectorState& inspector = app.inspector;
    if (!inspector.summary) return;
    const LevelSummary& inspection = *inspector.summary;
    if (inspection.store) {
        if (inspection.store_info) store_view(*inspection.store_info);
        return;
    }
    if (!inspection.level_info) return;
    if (inspector.tab == kProbeTab) {
        probe_tab(inspector, app.settings.jobs, app.settings.memory_gib, tk, probe_program);
        return;
    }
    if (inspector.tab != kLevelTab) return;
    level_view(app, inspection, cost_rows);
}

}  // namespace zemt::app::ui
