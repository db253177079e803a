#include "zemt-app/tests/ui_harness.hpp"

#include <imgui_internal.h>

#include "zemt-app/frame.hpp"

namespace zemt::app::testui {

namespace {

// The key table ImGui's GLFW back end sets up: the same numbers, so the
// Key values go straight into KeysDown.
void map_keys(ImGuiIO& io) {
    struct Pair {
        ImGuiKey_ imgui;
        int key;
    };
    static constexpr Pair kPairs[] = {
        {ImGuiKey_Tab, 258},       {ImGuiKey_LeftArrow, 263}, {ImGuiKey_RightArrow, 262}, {ImGuiKey_UpArrow, 265},
        {ImGuiKey_DownArrow, 264}, {ImGuiKey_PageUp, 266},    {ImGuiKey_PageDown, 267},   {ImGuiKey_Home, 268},
        {ImGuiKey_End, 269},       {ImGuiKey_Insert, 260},    {ImGuiKey_Delete, 261},     {ImGuiKey_Backspace, 259},
        {ImGuiKey_Space, 32},      {ImGuiKey_Enter, 257},     {ImGuiKey_Escape, 256},     {ImGuiKey_KeyPadEnter, 335},
        {ImGuiKey_A, 65},          {ImGuiKey_C, 67},          {ImGuiKey_V, 86},           {ImGuiKey_X, 88},
        {ImGuiKey_Y, 89},          {ImGuiKey_Z, 90},
    };
    for (const Pair& p : kPairs) io.KeyMap[p.imgui] = p.key;
}

}  // namespace

UiHarness::UiHarness(float width, float height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60;
    map_keys(io);
    ui::load_theme();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    toolkit_.set_size(width, height);
}

UiHarness::~UiHarness() {
    ImGui::DestroyContext(context_);
    ui::fonts() = ui::Fonts{};
}

void UiHarness::run_frame(App* app) {
    ImGui::SetCurrentContext(context_);
    toolkit_.advance(frame_step);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = static_cast<float>(std::chrono::duration<double>(frame_step).count());
    if (io.DeltaTime <= 0) io.DeltaTime = 1e-4f;
    io.MousePos = mouse_;
    // A press in this frame, as the window's mouse callback marks it.
    if (mouse_down_ && !io.MouseDown[0]) toolkit_.input().mouse_pressed = true;
    io.MouseDown[0] = mouse_down_;
    if (!deferred_.empty()) {
        FrameInput& in = toolkit_.input();
        in.keys.insert(in.keys.begin(), deferred_.begin(), deferred_.end());
        deferred_.clear();
    }
    if (app) {
        logic_step(*app, toolkit_);
        shortcut_pass(*app, toolkit_);
    }
    deferred_ = feed_key_events(toolkit_.input().keys, toolkit_.input().mouse_pressed, [&](const KeyEvent& e) {
        const int k = static_cast<int>(e.key);
        if (k >= 0 && k < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[k] = e.pressed;
        io.KeyCtrl = (e.mods & Mods::Control) != 0 && e.pressed;
        io.KeyShift = (e.mods & Mods::Shift) != 0 && e.pressed;
        io.KeyAlt = (e.mods & Mods::Alt) != 0 && e.pressed;
        io.KeySuper = (e.mods & Mods::Super) != 0 && e.pressed;
    });
    if (!typed_.empty()) {
        io.AddInputCharactersUTF8(typed_.c_str());
        typed_.clear();
    }
    ImGui::NewFrame();
    ui::begin_frame(&toolkit_);
    if (app) layout_step(*app, toolkit_);
    ImGui::Render();
    items_ = ui::frame_items();
    toolkit_.next_frame();
}

void UiHarness::frame(App& app) { run_frame(&app); }
void UiHarness::empty_frame() { run_frame(nullptr); }
void UiHarness::frames(App& app, int n) {
    for (int i = 0; i < n; ++i) run_frame(&app);
}

const ui::Item* UiHarness::find(std::string_view kind, std::string_view label) const {
    for (const ui::Item& it : items_)
        if ((kind.empty() || it.kind == kind) && it.label == label) return &it;
    return nullptr;
}

std::vector<std::string> UiHarness::labels(std::string_view kind) const {
    std::vector<std::string> out;
    for (const ui::Item& it : items_)
        if (it.kind == kind) out.push_back(it.label);
    return out;
}

std::string UiHarness::dump() const { return ui::items_text(items_); }

bool UiHarness::click(App& app, std::string_view label, std::string_view kind) {
    const ui::Item* it = find(kind, label);
    if (!it) return false;
    click_at(app, it->rect.GetCenter());
    return true;
}

void UiHarness::click_at(App& app, ImVec2 point) {
    mouse_ = point;
    run_frame(&app);  // hover
    mouse_down_ = true;
    run_frame(&app);
    mouse_down_ = false;
    run_frame(&app);
}

void UiHarness::press_key(Key key, int mods) {
    FrameInput& in = toolkit_.input();
    in.keys.push_back(KeyEvent{key, true, false, mods});
    in.keys.push_back(KeyEvent{key, false, false, mods});
}

void UiHarness::type_text(std::string_view text) { typed_ += text; }

}  // namespace zemt::app::testui
