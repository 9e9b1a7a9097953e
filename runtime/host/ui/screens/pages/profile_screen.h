// Profile screen: the full-window host screen on which a player picks or
// names the hero to play with: a list of the saved heroes, an on-screen
// keyboard for typing a name, or the question that erases the saved
// profiles. Keys, mouse and controller all drive it; refused input sets a
// message and plays the "back" sound. Main thread only.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/audio/ui_sounds.h"
#include "runtime/host/ui/host_screen.h"
#include "runtime/profile/heroes.h"

namespace qel {

enum class ProfilePurpose : std::int32_t { new_profile = 0, load_profile = 1, join_game = 2, multiplayer = 3 };

struct ProfileResult {
    enum class Kind : std::int32_t { none = 0, cancelled = 1, chosen = 2, erase_confirmed = 3 };
    Kind kind = Kind::none;
    ProfilePurpose purpose = ProfilePurpose::new_profile;
    int player = 0;
    std::string name;
    bool made = false;
};

// What the screen asks of the hero profiles and the clocks; an empty
// callable answers "nothing" (no heroes, none found, creation refused).
struct ProfileServices {
    std::function<std::vector<profile::Hero>()> heroes;  // most recently played first
    std::function<std::optional<profile::Hero>(const std::string& name)> find;
    std::function<profile::CreateResult(const std::string& name)> create;
    std::function<void(const std::string& name)> remove;
    std::function<profile::Summary(const std::vector<std::uint8_t>& block)> summarize;
    std::function<std::string(int hero_class)> class_name;  // "Hero" for an unknown class
    std::function<std::uint64_t()> wall_seconds;            // seconds since 1970
    std::function<double()> steady_seconds;                 // a steady clock
};

class ProfileScreen final : public HostScreen {
public:
    enum class Mode : std::int32_t { keyboard = 0, list = 1, confirm_erase = 2 };

    struct Row {
        std::string name, detail, when;
        bool in_use = false;
        bool is_new = false;
    };
    struct Key {
        const char* label = nullptr;  // a wide key's text; null for a character key
        char ch = 0;
        int row = 0, col = 0, span = 1;
        int kind = 0;  // 0 character, 1 space, 2 delete, 3 done
    };
    struct Rect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };

    static std::shared_ptr<ProfileScreen> keyboard(int player, ProfilePurpose purpose,
                                                   std::vector<std::string> names_in_use, bool name_only,
                                                   ProfileServices services = {});
    static std::shared_ptr<ProfileScreen> list(int player, ProfilePurpose purpose,
                                               std::vector<std::string> names_in_use, ProfileServices services = {});
    static std::shared_ptr<ProfileScreen> confirm_erase(ProfileServices services = {});

    // The on-screen keyboard's 39 keys; "Done" is the last.
    static const std::vector<Key>& keys();
    static int key_count() { return int(keys().size()); }
    // The last-played text of an age in seconds ("just now", "5 minutes ago", ...).
    static std::string played_text(std::uint64_t last_played, std::uint64_t now);

    bool process_event(const SDL_Event& event) override;
    void draw(float ui_scale) override;
    bool done() const override { return result.kind != ProfileResult::Kind::none; }

    // Actions.
    void refresh_rows();
    void finish(ProfileResult::Kind kind, const std::string& name, bool made);
    void cancel();
    void type_char(char ch);
    void type_text(const std::string& text);
    void erase_char();
    void submit();
    void press_key(int index);
    void move_key(int dx, int dy);
    void move_row(int delta);
    void choose_row();
    void ask_delete();
    void answer(bool yes);

    Mode mode = Mode::list;
    ProfilePurpose purpose = ProfilePurpose::new_profile;
    int player = 0;
    std::vector<std::string> names_in_use;
    bool name_only = false;
    // Internet play is in this build: the multiplayer name is the online one too.
    bool online_play = false;
    std::function<void(UiSound)> on_sound;
    ProfileResult result;
    std::string typed;
    std::string message;
    int key_index = 0;
    std::vector<Row> rows;
    int row_index = 0;
    float list_scroll = 0;
    bool confirming_delete = false;
    int confirm_choice = 1;
    bool from_list = false;
    std::array<bool, 2> axis_latched{};
    double opened_at = 0;
    std::vector<Rect> key_rects, row_rects, button_rects;

private:
    ProfileScreen(Mode mode, ProfilePurpose purpose, int player, ProfileServices services);
    void sound(UiSound s) const;
    bool question() const { return mode == Mode::confirm_erase || confirming_delete; }
    void set_row(int index);
    void set_choice(int choice, bool with_sound);
    void backspace();
    void close_delete_question();
    bool keyboard_key(const SDL_KeyboardEvent& key);
    bool pad_button(std::uint8_t button);
    void stick(int axis, int value);
    void mouse_button(const SDL_MouseButtonEvent& button);
    void mouse_motion(float x, float y);
    // One frame's parts, drawn in this order.
    struct DrawFrame;
    void draw_header(const DrawFrame& f);
    void draw_keyboard(DrawFrame& f);
    void draw_list(DrawFrame& f);
    void draw_question(DrawFrame& f);
    void draw_prompts(const DrawFrame& f);

    ProfileServices services_;
};

}  // namespace qel
