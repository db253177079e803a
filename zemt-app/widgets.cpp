#include "zemt-app/widgets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <imgui_internal.h>

#include "zemt-app/assets.hpp"
#include "zemt-app/toolkit.hpp"

namespace zemt::app::ui {

namespace {

struct FrameRecord {
    Toolkit* toolkit = nullptr;
    std::vector<Item> items;
};
FrameRecord& frame_record() {
    static FrameRecord r;
    return r;
}

}  // namespace

Fonts& fonts() {
    static Fonts f;
    return f;
}

void load_theme() {
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x21FF,
                                      0x25A0, 0x25FF, 0x2714, 0x2716, 0x27F3, 0x27F3, 0xFFFD, 0xFFFD, 0};
    auto add = [&](std::span<const unsigned char> ttf, float size) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes live in the program
        return io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(ttf.data()), static_cast<int>(ttf.size()),
                                              size, &cfg, kRanges);
    };
    io.Fonts->Clear();
    Fonts& f = fonts();
    f.body = add(assets::font_sans(), 15.0f);
    f.strong = add(assets::font_sans_bold(), 15.0f);
    f.heading = add(assets::font_sans_bold(), 22.0f);
    f.mono = add(assets::font_mono(), 11.0f);
    io.FontDefault = f.body;
}

void begin_frame(Toolkit* toolkit) {
    FrameRecord& r = frame_record();
    r.toolkit = toolkit;
    r.items.clear();
}

const std::vector<Item>& frame_items() { return frame_record().items; }

std::string items_text(const std::vector<Item>& items) {
    std::string out;
    for (const Item& it : items) {
        std::string label;
        for (char c : it.label) {
            if (c == '\\')
                label += "\\\\";
            else if (c == '\n')
                label += "\\n";
            else if (c == '\t')
                label += "\\t";
            else
                label += c;
        }
        char nums[160];
        std::snprintf(nums, sizeof nums, "\t%.1f\t%.1f\t%.1f\t%.1f\t%d\t%d\t", it.rect.Min.x, it.rect.Min.y,
                      it.rect.GetWidth(), it.rect.GetHeight(), it.hovered ? 1 : 0, it.enabled ? 1 : 0);
        out += it.kind;
        out += nums;
        out += label;
        out += '\n';
    }
    return out;
}

void record_last(std::string_view kind, std::string_view label) {
    ImGuiContext& g = *GImGui;
    Item it;
    it.kind = std::string(kind);
    it.label = std::string(label);
    it.rect = g.LastItemData.Rect;
    it.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    it.enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    frame_record().items.push_back(std::move(it));
}

void record(std::string_view kind, std::string_view label, const ImRect& rect, bool enabled) {
    Item it;
    it.kind = std::string(kind);
    it.label = std::string(label);
    it.rect = rect;
    it.hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
    it.enabled = enabled;
    frame_record().items.push_back(std::move(it));
}

bool button(const char* label) {
    const bool pressed = ImGui::Button(label);
    const char* end = ImGui::FindRenderedTextEnd(label);
    record_last("button", std::string_view(label, static_cast<std::size_t>(end - label)));
    return pressed;
}

bool text_button(std::string_view text, std::string_view id) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const ImGuiID gid = window->GetID(id.data(), id.data() + id.size());
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
    const ImVec2 pos = window->DC.CursorPos;
    const ImVec2 size(text_size.x + style.FramePadding.x * 2, text_size.y + style.FramePadding.y * 2);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, gid)) {
        record_last("button", text);
        return false;
    }
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
    const ImU32 col = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                         : hovered       ? ImGuiCol_ButtonHovered
                                                         : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, gid);
    ImGui::RenderFrame(bb.Min, bb.Max, col, true, style.FrameRounding);
    window->DrawList->AddText(ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
                              ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    record_last("button", text);
    return pressed;
}

void styled_text(std::string_view s, ImFont* font, std::optional<ImU32> colour, std::string_view kind) {
    if (font) ImGui::PushFont(font);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    if (colour) ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    record_last(kind, s);
}

void text(std::string_view s) { styled_text(s, nullptr, std::nullopt, "text"); }
void weak_text(std::string_view s) { styled_text(s, nullptr, ImGui::GetColorU32(ImGuiCol_TextDisabled), "weak"); }
void strong_text(std::string_view s) { styled_text(s, fonts().strong, std::nullopt, "strong"); }
void heading(std::string_view s) { styled_text(s, fonts().heading, std::nullopt, "heading"); }
void coloured_text(std::string_view s, ImU32 colour) { styled_text(s, nullptr, colour, "text"); }

void mono_text(std::string_view s) {
    if (fonts().mono) ImGui::PushFont(fonts().mono);
    // Without the flag TextUnformatted passes, the lines outside the view
    // count for the label's width too.
    ImGui::TextEx(s.data(), s.data() + s.size(), ImGuiTextFlags_None);
    if (fonts().mono) ImGui::PopFont();
    record_last("mono", s);
}

std::vector<std::string_view> wrap_lines(std::string_view text, float width,
                                         const std::function<float(std::string_view)>& measure) {
    std::vector<std::string_view> lines;
    auto utf8_next = [&](std::size_t i) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    std::size_t start = 0;
    while (start < text.size() || lines.empty()) {
        if (text.find('\n', start) == std::string_view::npos && measure(text.substr(start)) <= width) {
            lines.push_back(text.substr(start));
            break;
        }
        // The longest run of whole words from `start` that fits.
        std::size_t end = start, cut = std::string_view::npos;
        while (end < text.size() && text[end] != '\n') {
            std::size_t word_end = text.find_first_of(" \n", end);
            if (word_end == std::string_view::npos) word_end = text.size();
            if (measure(text.substr(start, word_end - start)) > width) break;
            cut = word_end;
            end = word_end;
            while (end < text.size() && text[end] == ' ') ++end;
        }
        if (cut == std::string_view::npos) {
            // Not one whole word fits: a newline at once, or the first word
            // cut at the last character that fits (at least one).
            if (end < text.size() && text[end] == '\n' && end == start) cut = start;
            else {
                std::size_t c = utf8_next(start);
                while (c < text.size() && text[c] != ' ' && text[c] != '\n' &&
                       measure(text.substr(start, utf8_next(c) - start)) <= width)
                    c = utf8_next(c);
                cut = c;
            }
            end = cut;
        }
        lines.push_back(text.substr(start, cut - start));
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
        if (start >= text.size()) break;
    }
    return lines;
}

void wrapped_text(std::string_view s, std::string_view kind, std::vector<ImRect>* line_rects) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const auto lines = wrap_lines(s, width, [](std::string_view piece) {
        return ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x;
    });
    ImGui::BeginGroup();
    for (std::string_view line : lines) {
        const char* p = line.empty() ? "" : line.data();
        ImGui::TextUnformatted(p, p + line.size());
        if (line_rects) line_rects->emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    }
    ImGui::EndGroup();
    record_last(kind, s);
}

void weak_wrapped_text(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    wrapped_text(s, "weak");
    ImGui::PopStyleColor();
}

void mono_wrapped_text(std::string_view s) {
    if (fonts().mono) ImGui::PushFont(fonts().mono);
    wrapped_text(s, "mono");
    if (fonts().mono) ImGui::PopFont();
}

void hover_text(std::string_view s) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::EndTooltip();
}

bool close_button(std::string_view id) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##close", ImVec2(16, 16));
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 col = ImGui::GetColorU32(hovered ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(p.x + 4, p.y + 4), b(p.x + 12, p.y + 12);
    dl->AddLine(a, b, col, 1.5f);
    dl->AddLine(ImVec2(b.x, a.y), ImVec2(a.x, b.y), col, 1.5f);
    record_last("close", "Close");
    hover_text("Close");
    ImGui::PopID();
    return clicked;
}

void window_header(std::string_view title, bool& close) {
    const float row_h = std::max(ImGui::GetTextLineHeight(), 16.0f);
    const float y0 = ImGui::GetCursorPosY();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosY(y0 + (row_h - ImGui::GetTextLineHeight()) * 0.5f);
    strong_text(title);
    frame_record().items.back().kind = "header";
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(std::max(ImGui::GetCursorPosX(), right - 16.0f), y0 + (row_h - 16.0f) * 0.5f));
    close = close_button("header-close");
    ImGui::SetCursorPosY(y0 + row_h + ImGui::GetStyle().ItemSpacing.y);
}

void spinner() {
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    const double t = ImGui::GetTime();
    const float r = h * 0.4f;
    const ImVec2 c(p.x + h * 0.5f, p.y + h * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float start = static_cast<float>(std::fmod(t * 6.0, 2 * IM_PI));
    dl->PathArcTo(c, r, start, start + IM_PI * 1.5f, 20);
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    record_last("spinner", "");
    if (Toolkit* tk = frame_record().toolkit) tk->request_repaint_after(std::chrono::milliseconds(100));
}

void progress_bar(float fraction, ImVec2 size) {
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), size, "");
    record_last("progress", "");
}

ImU32 scaled_colour(ImU32 colour, float factor) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float v = static_cast<float>((colour >> shift) & 0xFF) * factor + 0.5f;
        const ImU32 c = static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f));
        out |= c << shift;
    }
    return out;
}

ImU32 side_colour() { return scaled_colour(ImGui::GetColorU32(ImGuiCol_WindowBg), 0.93f); }
ImU32 bar_colour() { return ImGui::GetColorU32(ImGuiCol_MenuBarBg); }
ImU32 warning_colour() { return IM_COL32(255, 175, 70, 255); }
ImU32 error_colour() { return IM_COL32(255, 63, 63, 255); }

}  // namespace zemt::app::ui
