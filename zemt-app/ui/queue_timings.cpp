#include "zemt-app/ui/queue_timings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "platform/utf8.hpp"
#include "zemt-app/widgets.hpp"

namespace zemt::app::ui {

namespace {

// Unicode's White_Space property.
bool is_report_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point at s[i] and its length; a byte that starts no valid
// sequence counts as itself (no white space).
std::pair<char32_t, std::size_t> report_code_point_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    const platform::Utf8Step step = platform::utf8_step(s, i);
    if (!step.valid) return {0xFFFD, step.length};
    char32_t c = b & (step.length == 2 ? 0x1F : step.length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < step.length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, step.length};
}

}  // namespace

std::string format_seconds(float seconds) {
    if (std::isnan(seconds)) return "NaN";
    if (std::isinf(seconds)) return seconds > 0 ? "\u221e" : "-\u221e";
    if (seconds < 90.0f) return fmt::format("{:.1f}s", seconds);
    // In doubles, never converted to an integer type: any f32 fits.
    const double s = seconds;
    const double minutes = std::floor(s / 60.0);
    const double rest = std::clamp(std::floor(std::fmod(s, 60.0)), 0.0, 59.0);
    return fmt::format("{:.0f}m {:02.0f}s", minutes, rest);
}

std::string kib_text(std::uint64_t bytes) { return fmt::format("{} KiB", bytes / 1024); }

std::string gb_text(std::uint64_t bytes) {
    return fmt::format("{:.2f} GB", static_cast<double>(bytes) / 1073741824.0);
}

std::string timings_total_text(const proto::Timings& timings) {
    std::string text = format_seconds(timings.total) + " in all";
    if (timings.peak_bytes) text += ", " + gb_text(*timings.peak_bytes) + " at peak";
    return text;
}

float timings_scale(const proto::Timings& timings) {
    if (timings.phases.empty()) return 1.0f;
    return std::max(timings.phases.front().wall, 0.001f);
}

bool phase_shown(const proto::Phase& phase) { return !(phase.wall < 0.05f); }

float phase_bar(const proto::Phase& phase, float scale) {
    const float v = phase.wall / scale;
    return v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

CpuCell cpu_cell(const proto::Phase& phase) {
    if (!phase.cpu) return {};
    const float r = *phase.cpu / std::max(phase.wall, 0.001f);
    if (phase.wall >= 2.0f && r < 2.0f)
        return {fmt::format("\u00d7{:.1f} serial", r), "Long, and barely using a second core", true};
    return {fmt::format("\u00d7{:.1f}", r), "CPU seconds per second of waiting", false};
}

bool report_line_warns(std::string_view line) {
    if (line.find("unresolved") != std::string_view::npos || line.find("skipped") != std::string_view::npos)
        return true;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto [c, n] = report_code_point_at(line, i);
        if (!is_report_space(c)) break;
        i += n;
    }
    return line.substr(i).starts_with("note:");
}

void timings_header(const proto::Timings& timings) {
    strong_text("Where the time went");
    ImGui::SameLine();
    weak_text(timings_total_text(timings));
}

void timings_rows(const proto::Timings& timings, float scale) {
    const float bar_h = ImGui::GetTextLineHeight() * 0.6f;
    for (std::size_t i = 0; i < timings.phases.size(); ++i) {
        const proto::Phase& phase = timings.phases[i];
        if (!phase_shown(phase)) continue;
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        text(phase.name);
        ImGui::TableNextColumn();
        text(format_seconds(phase.wall));
        ImGui::TableNextColumn();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ImGui::GetTextLineHeight() - bar_h) * 0.5f);
        progress_bar(phase_bar(phase, scale), ImVec2(160, bar_h));
        ImGui::TableNextColumn();
        const CpuCell cell = cpu_cell(phase);
        if (cell.warning)
            coloured_text(cell.text, warning_colour());
        else
            text(cell.text);
        if (!cell.hover.empty()) hover_text(cell.hover);
        ImGui::PopID();
    }
}

void report_lines(std::span<const std::string> lines) {
    if (fonts().mono) ImGui::PushFont(fonts().mono);
    for (const std::string& line : lines) {
        if (report_line_warns(line))
            coloured_text(line, warning_colour());
        else
            text(line);
    }
    if (fonts().mono) ImGui::PopFont();
}

}  // namespace zemt::app::ui
