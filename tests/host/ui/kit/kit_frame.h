// A headless interface frame for the kit's tests: one UiContext, input fed
// as SDL events, and a full-screen window that the test draws into. The
// clock is stepped by the test (every frame lasts `dt`).
#pragma once

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "runtime/host/ui/kit/ui_kit.h"
#include "runtime/host/ui/ui_context.h"

namespace qel::ui::test {

class KitFrame {
public:
    explicit KitFrame(float scale = 1.0f, AtlasBuilds builds = AtlasBuilds::between_frames) : ctx_(scale, builds) {
        ctx_.make_current();
    }

    // Runs one frame of `dt` seconds drawing `draw` in the window "##kit".
    void frame(const std::function<void()>& draw, float dt = 1.0f / 60.0f) {
        ctx_.make_current();
        ctx_.begin_frame(640, 480, dt);
        apply_style(ctx_.scale());
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        ImGui::Begin("##kit", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        draw();
        ImGui::End();
        last_ = ctx_.end_frame();
    }

    void mouse_to(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(x);
        e.motion.y = int(y);
        ctx_.input().on_event(e);
    }
    void mouse_button(bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(ctx_.input().mouse_x());
        e.button.y = int(ctx_.input().mouse_y());
        ctx_.input().on_event(e);
    }
    void key(SDL_Scancode code, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = code;
        ctx_.input().on_event(e);
    }

    UiContext& context() { return ctx_; }
    const OverlaySnapshot& last() const { return last_; }

private:
    UiContext ctx_;
    OverlaySnapshot last_;
};

// The identifier a widget labelled `label` gets in the test window.
inline ImGuiID id_in_kit_window(const char* label) {
    ImGuiWindow* w = ImGui::FindWindowByName("##kit");
    return w != nullptr ? w->GetID(label) : 0;
}

}  // namespace qel::ui::test
