// Pause menu shell: the in-game pause page of the front end (screen code 2)
// with Resume, Options, Add Health and Exit to Menu. It only reports what
// the player chose, as front-end action codes (5 resume, 3 options, 6 add
// health, 7 exit to menu); the platform and the front-end pass act on them.
// The title page and the front end's transitions join it later.
#pragma once

#include <SDL.h>

#include <string>

namespace qel {

class PauseMenu {
public:
    enum Action { kNone = 0, kOptions = 3, kResume = 5, kAddHealth = 6, kExitToMenu = 7 };

    void show_pause(int player, bool in_play);
    void hide();
    // 0 none, 2 pause.
    int screen() const { return screen_; }
    int acting_player() const { return player_; }
    bool in_play() const { return in_play_; }
    // The next chosen action (0 none), taken once.
    int take_action();
    // Up and Down move, Return or keypad Enter chooses, Escape resumes.
    bool process_event(const SDL_Event& event);
    void draw(float ui_scale);

    // Empty: no offer; Add Health is then there only for a player in play.
    void set_health_line(std::string text) { health_line_ = std::move(text); }
    const std::string& health_line() const { return health_line_; }
    int selected() const { return selected_; }

private:
    int item_action(int item) const;
    bool item_enabled(int item) const;
    void move(int step);

    int screen_ = 0;
    int player_ = 0;
    bool in_play_ = false;
    int selected_ = 0;
    int action_ = 0;
    std::string health_line_;
};

}  // namespace qel
