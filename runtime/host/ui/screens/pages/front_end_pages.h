// The title and pause front end on the window: the front end's model with
// what it reads of the world (the steady clock, the presenter's picture
// counters and held-picture handshake, the attract curtain), its SDL input,
// and its drawing each interface frame: the attract curtain under the title,
// the screen shown (or the one being closed, fading out), the launch and
// exit curtain with the held picture under it, and the loading caption.
// The pause screen wears the pause menu's look (dimmed game, the panel in
// the middle); the title lists its entries under the game's name. Main
// thread only.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <functional>
#include <iosfwd>
#include <string>

#include "front_end_events.h"
#include "front_end_model.h"
#include "runtime/host/ui/screen_transition.h"

namespace qel::ui {

struct FrontEndHooks {
    std::function<double()> clock;          // steady seconds; the steady clock when empty
    std::function<double()> attract_level;  // the attract curtain's level; 0 when empty
    std::function<void(int sound)> play;    // interface sounds; none when empty
    std::ostream* out = nullptr;            // progress lines; standard output when null
};

class FrontEndPages final : public front_end::Surroundings {
public:
    FrontEndPages(PictureHold& hold, FrontEndHooks hooks, front_end::Timing timing);

    front_end::Model& model() { return model_; }
    const front_end::Model& model() const { return model_; }
    bool process_event(const SDL_Event& e) { return input_.process(e); }
    // A screen is shown or a transition (a leave, a curtain) still draws.
    bool drawing() const;
    // One interface frame (inside an ImGui frame) at the host's UI scale.
    // `demo`: the diagnostic join context to install over the title.
    void draw(float ui_scale, const std::string& demo = {});

    // A line under the pause entries (the health offer); empty for none.
    std::string health_line;

    // The title's own menu as the last frame drew it: its opacity (0 when
    // it was not drawn, or only its confirmation) and its footer row, the
    // area along the bottom the title keeps for prompts and the presence
    // line, in pixels. What draws over the title fades with it and keeps
    // clear of that row.
    struct TitleShown {
        float alpha = 0;
        float footer_top = 0, footer_bottom = 0;
    };
    const TitleShown& title_shown() const { return title_shown_; }

    // Surroundings.
    double now() const override;
    front_end::PictureCounters picture() const override;
    std::uint64_t request_hold() override;
    std::uint64_t hold_ready() const override;
    double attract_level() const override;
    bool seats_busy() const override { return false; }
    double ui_time() const override;
    void play(int sound) override;
    void print(const std::string& line) override;

private:
    // One screen at opacity `alpha`, its foreground moved down by `slide`;
    // an interactive call keeps its hit rectangles.
    void draw_screen(front_end::Screen screen, float scale, float alpha, float slide, bool interactive);
    void draw_pause(front_end::Screen screen, float scale, std::vector<front_end::Rect>& rows,
                    std::vector<front_end::Rect>& buttons, bool interactive);
    void ease_selection();
    // The status line on the title's black cover while the game is not ready.
    void draw_waiting_status(float scale);
    void draw_presence(float scale, bool interactive);
    void draw_update_badge(float scale, bool interactive);
    void draw_title(float scale, std::vector<front_end::Rect>& rows, bool interactive);
    void quick_join_effects(ImDrawList* fg, ImVec2 text_pos, ImVec2 text_size, float scale, double now, float reveal);
    // The pause screen's confirmation of "Exit to Menu" / "Leave Party" over
    // the darkened page, centred on cx; its buttons' rectangles.
    void draw_pause_confirmation(ImDrawList* fg, float s, float cx, float body_width,
                                 std::vector<front_end::Rect>& buttons);
    // The title's logo (or name) dropping into place over its warm glow, at
    // (lx, top) within width cwid and height lh on the title's timeline T;
    // the y under it.
    float draw_title_logo(ImDrawList* fg, float s, float lx, float top, float cwid, float lh, double T, double t_now);

    PictureHold& hold_;
    FrontEndHooks hooks_;
    front_end::Model model_;
    front_end::EventInput input_;
    TitleShown title_shown_;
};

}  // namespace qel::ui
