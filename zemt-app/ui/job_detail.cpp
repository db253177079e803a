#include "zemt-app/ui/job_detail.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "platform/utf8.hpp"
#include "zemt-app/ui/queue_runs.hpp"
#include "zemt-app/ui/queue_timings.hpp"
#include "zemt-app/widgets.hpp"
#include "zemt-app/front.hpp"

namespace zemt::app::ui {

namespace {

void live_stage_row(const QueuedJob& job, float clock) {
    const LiveFigures live = live_stage_figures(job, clock);
    text(job.current->name);
    ImGui::SameLine();
    const float h = ImGui::GetTextLineHeight() * 0.6f;
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + (ImGui::GetTextLineHeight() - h) * 0.5f);
    progress_bar(live.fraction, ImVec2(160, h));
    ImGui::SameLine();
    ImGui::SetCursorPosY(y);
    weak_text("about " + format_seconds(live.left) + " left");
}

void live_stages_grid(const QueuedJob& job, float clock) {
    if (!ImGui::BeginTable("live", 2, ImGuiTableFlags_SizingFixedFit)) return;
    int row = 0;
    for (const auto& [name, secs] : live_stage_seconds(job, clock)) {
        ImGui::PushID(row++);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        text(name);
        ImGui::TableNextColumn();
        text(format_seconds(secs));
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace

void percent_progress_bar(float fraction, ImVec2 size) {
    const float f = fraction == fraction ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    const std::string pct = fmt::format("{:.0f}%", f * 100.0f + 0.01f);
    ImGui::ProgressBar(f, size, pct.c_str());
    record_last("progress", pct);
}

QueueSeams& queue_seams() {
    static QueueSeams seams;
    return seams;
}

std::string_view failure_headline(proto::FailureKind kind) {
    return kind == proto::FailureKind::Panic
               ? "The importer broke on this map. That is a bug worth reporting, with the map."
               : "This map did not bake.";
}

std::vector<std::string> failure_lines(const proto::Failure& failure) {
    if (failure.chain.empty()) return {failure.message};
    std::vector<std::string> lines;
    lines.reserve(failure.chain.size());
    for (std::size_t i = 0; i < failure.chain.size(); ++i) lines.push_back(std::string(2 * i, ' ') + failure.chain[i]);
    return lines;
}

std::string written_level_text(const proto::event::Wrote& wrote) {
    return mb_text(wrote.bytes) + " in " + format_seconds(wrote.secs);
}

std::string identity_text(std::uint64_t identity) { return fmt::format("identity {:016x}", identity); }

std::string stills_text(const std::vector<proto::ShotRow>& shots) {
    std::string out = "Stills: ";
    for (std::size_t i = 0; i < shots.size(); ++i) {
        if (i) out += ", ";
        const proto::ShotRow& s = shots[i];
        out += fmt::format("{} {}\u00d7{} ({})", s.preset, s.width, s.height, kib_text(s.bytes));
    }
    return out;
}

LiveFigures live_stage_figures(const QueuedJob& job, float clock) {
    LiveFigures out;
    if (!job.current) return out;
    const LiveStage& cur = *job.current;
    const auto expected = job.plan.find(cur.name);
    const bool named = expected != job.plan.end();
    if (cur.fraction > 0.0f && cur.fraction < 1.0f) {
        out.fraction = cur.fraction;
    } else {
        const float t = std::max(0.0f, clock - cur.started);
        const float e = named ? std::max(expected->second, 0.05f) : 1.0f;
        out.fraction = 1.0f - std::exp(-t / e);
    }
    float left = 0.0f;
    for (const auto& [stage, secs] : job.plan) {
        if (stage == cur.name) continue;
        if (std::find(job.finished_stages.begin(), job.finished_stages.end(), stage) != job.finished_stages.end())
            continue;
        left += secs;
    }
    left += (1.0f - out.fraction) * (named ? expected->second : 1.0f);
    out.left = left;
    return out;
}

std::vector<std::pair<std::string, float>> live_stage_seconds(const QueuedJob& job, float clock) {
    std::vector<std::pair<std::string, float>> rows = job.measured;
    if (job.current)
        for (auto& [name, secs] : rows)
            if (name == job.current->name) {
                secs += std::max(0.0f, clock - job.current->started);
                break;
            }
    return rows;
}

std::string elide_path_to_width(std::string_view text, float width) {
    if (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x <= width) return std::string(text);
    static constexpr std::string_view kEllipsis = "\u2026";
    const float room = width - ImGui::CalcTextSize(kEllipsis.data(), kEllipsis.data() + kEllipsis.size()).x;
    // The longest prefix that fits, cut at a character boundary.
    std::size_t keep = 0;
    float used = 0.0f;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = b < 0x80 ? 1 : platform::utf8_step(text, i).length;
        const float w = ImGui::CalcTextSize(text.data() + i, text.data() + i + n).x;
        if (used + w > room) break;
        used += w;
        i += n;
        keep = i;
    }
    return std::string(text.substr(0, keep)) + std::string(kEllipsis);
}

void job_detail(const QueuedJob& job, const proto::Source& source, std::optional<std::filesystem::path>& open_request,
                Toolkit& toolkit, std::int64_t now_ns, const WorkerProgram& program) {
    strong_text(job.job.map);
    // What the output held before this bake, while that is still to come.
    if (job.replaces && (job.state == JobState::Waiting || job.state == JobState::Running))
        wrapped_text(*job.replaces, "existing");
    switch (job.state) {
        case JobState::Waiting: text("Waiting its turn."); break;
        case JobState::Running: {
            const float clock = worker_clock(job, now_ns);
            percent_progress_bar(estimate_map_progress(job, clock), ImVec2(-FLT_MIN, 0));
            if (!job.current) {
                text("Opening the game's files\u2026");
            } else {
                live_stage_row(job, clock);
                live_stages_grid(job, clock);
            }
            break;
        }
        case JobState::Done: break;
        case JobState::Failed: {
            const proto::Failure failure = job.failure.value_or(proto::Failure{});
            // Wrapped at the detail's width: a message is read whole, however
            // narrow the column.
            ImGui::PushStyleColor(ImGuiCol_Text, error_colour());
            wrapped_text(failure_headline(failure.kind));
            ImGui::PopStyleColor();
            for (const std::string& line : failure_lines(failure)) wrapped_text(line);
            break;
        }
        case JobState::Cancelled: text("Cancelled. Nothing was written."); break;
        case JobState::Skipped: text("Skipped. Nothing was written."); break;
    }
    if (job.wrote) {
        const proto::event::Wrote& w = *job.wrote;
        text(written_level_text(w));
        ImGui::SameLine();
        weak_text(identity_text(w.identity));
        if (button("Inspect")) open_request = std::filesystem::path(w.path);
        ImGui::SameLine();
        if (button("Copy path")) toolkit.set_clipboard(w.path);
        ImGui::SameLine();
        const std::string shown = elide_path_to_width(w.path, std::max(0.0f, ImGui::GetContentRegionAvail().x));
        text(shown);
        if (shown != w.path && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            text(w.path);
            ImGui::EndTooltip();
        }
    }
    if (!job.shots.empty()) text(stills_text(job.shots));
    if (job.timings) {
        ImGui::Dummy(ImVec2(0, 6));
        timings_header(*job.timings);
        if (ImGui::BeginTable("timings", 4, ImGuiTableFlags_SizingFixedFit)) {
            timings_rows(*job.timings, timings_scale(*job.timings));
            ImGui::EndTable();
        }
    }
    if (!job.sections.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        const bool open = ImGui::CollapsingHeader("Sections");
        record_last("header", "Sections");
        if (open && queue_seams().section_rows_table) queue_seams().section_rows_table(job.sections);
    }
    if (!job.report.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        const bool open = ImGui::CollapsingHeader("Report", ImGuiTreeNodeFlags_DefaultOpen);
        record_last("header", "Report");
        if (open) report_lines(job.report);
    }
    ImGui::Dummy(ImVec2(0, 8));
    if (button("Copy CLI command"))
        toolkit.set_clipboard(job_command_line(program ? path_text(*program) : program_word(), source, job.job));
    hover_text("The zemt bake command that bakes this map the same way, for a bug report or a terminal");
}

}  // namespace zemt::app::ui
