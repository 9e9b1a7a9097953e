// Profile screen: its rows, the on-screen keyboard, the actions and the
// input rules.
#include "runtime/host/ui/screens/pages/profile_screen.h"
#include "runtime/platform/process/steady_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace qel {
namespace {

}  // namespace

// Turns key, mouse and controller events into actions on the profile screen and leaves the outcome
// in result. process_event swallows events once a result stands or just after opening, then hands
// the rest to a handler for the device, and the handlers call shared actions such as type_char,
// choose_row and answer. They look for an open question before they look at the mode, so a
// question takes input ahead of the list under it. finish fills result, which makes done() true
// and ends input. Rows come from the services through refresh_rows, and mouse input tests the
// rectangles saved by the last draw.
const std::vector<ProfileScreen::Key>& ProfileScreen::keys() {
    static const std::vector<Key> table = [] {
        std::vector<Key> k;
        const char* rows[3] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123"};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 10; ++c) k.push_back(Key{nullptr, rows[r][c], r, c, 1, 0});
        for (int c = 0; c < 6; ++c) k.push_back(Key{nullptr, char('4' + c), 3, c, 1, 0});
        // The six digits fill columns 0 to 5 of this row, so Space takes columns 6 and 7 and
        // Delete takes 8 and 9, which keeps the row ten columns wide.
        k.push_back(Key{"Space", ' ', 3, 6, 2, 1});
        k.push_back(Key{"Delete", 0, 3, 8, 2, 2});
        // Done has to stay last, because type_char reaches it as key_count() - 1: index 38, after
        // 30 + 6 + 2 keys.
        k.push_back(Key{"Done", 0, 4, 0, 10, 3});
        return k;
    }();
    return table;
}

// Rounds the age down to whole units: 150 seconds gives "2 minutes ago" and 200000 seconds gives
// "2 days ago". The limits start the plural forms at 2, so no "1 minutes ago" can appear. A last
// time of 0 gives an empty text, and the list then draws no "Played" line.
std::string ProfileScreen::played_text(std::uint64_t last, std::uint64_t now) {
    if (last == 0) return {};
    // Both times are unsigned, so a last time ahead of the clock would wrap to a huge age; it
    // counts as age 0 and reads "just now".
    const std::uint64_t age = now > last ? now - last : 0;
    if (age < 120) return "just now";
    if (age < 3600) return std::to_string(age / 60) + " minutes ago";
    if (age < 7200) return "an hour ago";
    if (age < 86400) return std::to_string(age / 3600) + " hours ago";
    if (age < 172800) return "yesterday";
    return std::to_string(age / 86400) + " days ago";
}

// The player is held to 0 to 3.
ProfileScreen::ProfileScreen(Mode m, ProfilePurpose p, int pl, ProfileServices services)
    : mode(m), purpose(p), player(std::clamp(pl, 0, 3)), services_(std::move(services)) {
    // draw and process_event measure from this time and pick their clock by the same test; another
    // clock here would upset both the fade-in and the opening pause.
    opened_at = services_.steady_seconds ? services_.steady_seconds() : steady_seconds();
}

std::shared_ptr<ProfileScreen> ProfileScreen::keyboard(int player, ProfilePurpose purpose,
                                                       std::vector<std::string> names_in_use, bool name_only,
                                                       ProfileServices services) {
    // The constructor is private, so std::make_shared cannot reach it and the pointer is built
    // from new.
    std::shared_ptr<ProfileScreen> s(new ProfileScreen(Mode::keyboard, purpose, player, std::move(services)));
    s->names_in_use = std::move(names_in_use);
    // For other purposes name_only is dropped, so submit goes on to look the name up or create it.
    s->name_only = purpose == ProfilePurpose::new_profile && name_only;
    return s;
}

std::shared_ptr<ProfileScreen> ProfileScreen::list(int player, ProfilePurpose purpose,
                                                   std::vector<std::string> names_in_use, ProfileServices services) {
    std::shared_ptr<ProfileScreen> s(new ProfileScreen(Mode::list, purpose, player, std::move(services)));
    s->names_in_use = std::move(names_in_use);
    // names_in_use has to be set before this call, since refresh_rows compares each hero with it
    // to mark the rows already playing.
    s->refresh_rows();
    // Starts the selection on the first saved hero that is free. If there is none, row_index stays
    // 0, which is the New Hero row when joining a game.
    for (std::size_t i = 0; i < s->rows.size(); ++i) {
        if (!s->rows[i].in_use && !s->rows[i].is_new) {
            s->row_index = int(i);
            break;
        }
    }
    return s;
}

std::shared_ptr<ProfileScreen> ProfileScreen::confirm_erase(ProfileServices services) {
    return std::shared_ptr<ProfileScreen>(
        new ProfileScreen(Mode::confirm_erase, ProfilePurpose::new_profile, 0, std::move(services)));
}

void ProfileScreen::sound(UiSound s) const {
    if (on_sound) on_sound(s);
}

// Rebuilds the rows from the services, in the order heroes() returns them. When joining a game,
// New Hero takes row 0 and the saved heroes start at row 1, so a row index is not a hero index.
void ProfileScreen::refresh_rows() {
    rows.clear();
    if (purpose == ProfilePurpose::join_game) rows.push_back(Row{"New Hero", "Type a new name", "", false, true});
    const std::uint64_t now = services_.wall_seconds ? services_.wall_seconds() : std::uint64_t(std::time(nullptr));
    if (services_.heroes) {
        for (const profile::Hero& h : services_.heroes()) {
            Row r;
            r.name = h.name;
            r.when = played_text(h.last_played, now);
            // Without a summarize service, or with a summary that is not valid or has a negative
            // class, the row reads "New hero" instead of class and level.
            const profile::Summary sum = services_.summarize ? services_.summarize(h.block) : profile::Summary{};
            if (sum.valid && sum.hero_class >= 0) {
                const std::string cls = services_.class_name ? services_.class_name(sum.hero_class) : "Hero";
                r.detail = cls + "  \xC2\xB7  Level " + std::to_string(sum.level);
            } else {
                r.detail = "New hero";
            }
            r.in_use = std::find(names_in_use.begin(), names_in_use.end(), h.name) != names_in_use.end();
            rows.push_back(std::move(r));
        }
    }
    // Keeps the selection on a row that exists after the list shrinks: with index 2 of three rows
    // and one deleted, it becomes 1.
    row_index = rows.empty() ? 0 : std::clamp(row_index, 0, int(rows.size()) - 1);
}

// Any kind other than none makes done() true, and from then on process_event swallows events
// without acting on them.
void ProfileScreen::finish(ProfileResult::Kind kind, const std::string& name, bool made) {
    result.kind = kind;
    result.purpose = purpose;
    result.player = player;
    result.name = name;
    result.made = made;
}

// Goes back one step. A keyboard opened from the New Hero row returns to its list, and a second
// cancel there ends the screen; a keyboard opened directly ends at once.
void ProfileScreen::cancel() {
    if (mode == Mode::keyboard && from_list) {
        mode = Mode::list;
        message.clear();
        refresh_rows();
        sound(UiSound::back);
        return;
    }
    sound(UiSound::back);
    finish(ProfileResult::Kind::cancelled, "", false);
}

// Applies the typing rules one character at a time, whatever device it came from. Characters that
// name_char refuses are dropped without sound and leave the current message standing.
void ProfileScreen::type_char(char ch) {
    // Folding comes before the checks, so typed never holds a lowercase letter and submit compares
    // names in capitals.
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (!profile::name_char(ch)) return;
    message.clear();
    if (typed.size() >= 6) {
        message = "A name has at most 6 characters.";
        sound(UiSound::back);
        return;
    }
    // The empty test has to come first, because back() on an empty string is undefined.
    if (ch == ' ' && (typed.empty() || typed.back() == ' ')) {
        sound(UiSound::back);
        return;
    }
    if (ch >= '0' && ch <= '9' && typed.empty()) {
        message = "A name starts with a letter.";
        sound(UiSound::back);
        return;
    }
    typed += ch;
    sound(UiSound::move);
    // The sixth character moves the highlight to Done, so the next press of the pad's A button
    // submits the name.
    if (typed.size() == 6) key_index = key_count() - 1;
}

// A refused character does not stop the rest: "1AB" loses the leading 1 and leaves "AB", and the
// accepted A clears the message the 1 had set.
void ProfileScreen::type_text(const std::string& text) {
    for (char ch : text) type_char(ch);
}

// The pad's B button: it removes characters until the name is empty, and one more press cancels.
// backspace differs in that it never leaves the screen.
void ProfileScreen::erase_char() {
    message.clear();
    if (typed.empty()) {
        cancel();
        return;
    }
    typed.pop_back();
    sound(UiSound::back);
}

void ProfileScreen::backspace() {
    if (typed.empty()) return;
    message.clear();
    typed.pop_back();
    sound(UiSound::back);
}

// Runs the checks from cheapest to final: the name's form, names already playing, then the saved
// heroes, and creates a hero only when none is found. A refusal sets message and leaves the screen
// open with the typed text intact.
void ProfileScreen::submit() {
    const std::string name = profile::normalize_name(typed);
    message = profile::name_error(name);
    if (!message.empty()) {
        sound(UiSound::back);
        return;
    }
    if (std::find(names_in_use.begin(), names_in_use.end(), name) != names_in_use.end()) {
        message = name + " is already playing.";
        sound(UiSound::back);
        return;
    }
    // Reports the name as made without calling find or create, so storing the hero is left to
    // whoever reads the result.
    if (name_only) {
        sound(UiSound::confirm);
        finish(ProfileResult::Kind::chosen, name, true);
        return;
    }
    const std::optional<profile::Hero> found = services_.find ? services_.find(name) : std::nullopt;
    if (found) {
        // An existing hero is simply loaded, with made false, unless the purpose is a new profile,
        // where the name is refused so that it does not stand for the old hero.
        if (purpose != ProfilePurpose::new_profile) {
            sound(UiSound::confirm);
            finish(ProfileResult::Kind::chosen, found->name, false);
        } else {
            message = name + " is already a saved profile. Load it, or type another name.";
            sound(UiSound::back);
        }
        return;
    }
    profile::CreateResult made;
    if (services_.create)
        made = services_.create(name);
    else
        made.error = "Profiles cannot be saved in this session.";
    if (made.ok) {
        sound(UiSound::confirm);
        finish(ProfileResult::Kind::chosen, made.hero.name, true);
    } else {
        message = made.error;
        sound(UiSound::back);
    }
}

// A mouse click that hits no key arrives here as -1 and is ignored.
void ProfileScreen::press_key(int i) {
    if (i < 0 || i >= key_count()) return;
    // Set before the key acts, because type_char may move the highlight on to Done after the sixth
    // character, and a later assignment would undo that.
    key_index = i;
    const Key& k = keys()[std::size_t(i)];
    switch (k.kind) {
    case 0: type_char(k.ch); break;
    case 1: type_char(' '); break;
    case 2:
        if (typed.empty()) {
            sound(UiSound::back);
        } else {
            message.clear();
            typed.pop_back();
            sound(UiSound::back);
        }
        break;
    default: submit(); break;
    }
}

// Moves the highlight by one step and wraps at every edge. A sideways step counts places within
// the row, not columns, so wide keys take one step; when dx is set, dy is ignored.
void ProfileScreen::move_key(int dx, int dy) {
    const std::vector<Key>& ks = keys();
    const Key& cur = ks[std::size_t(std::clamp(key_index, 0, key_count() - 1))];
    int target = key_index;
    if (dx != 0) {
        std::vector<int> in_row;
        for (int i = 0; i < key_count(); ++i)
            if (ks[std::size_t(i)].row == cur.row) in_row.push_back(i);
        const int n = int(in_row.size());
        const int at = int(std::find(in_row.begin(), in_row.end(), key_index) - in_row.begin());
        // The remainder of a negative number is negative in C++, hence the added n. Left from "4",
        // place 0 of 8, gives (-1 % 8 + 8) % 8 = 7, the Delete key.
        target = in_row[std::size_t(((at + dx) % n + n) % n)];
    } else if (dy != 0) {
        const int row = ((cur.row + dy) % 5 + 5) % 5;
        // Picks the key in the new row that lies nearest to the middle of the current one; a key
        // whose span holds that middle has distance 0. The strict comparison lets the leftmost of
        // equals win: up from Done, middle 5, both "8" and "9" touch it and "8" is taken.
        const float centre = float(cur.col) + float(cur.span) / 2;
        float best = 1e9f;
        for (int i = 0; i < key_count(); ++i) {
            const Key& k = ks[std::size_t(i)];
            if (k.row != row) continue;
            const float d = float(k.col) > centre               ? float(k.col) - centre
                            : float(k.col + k.span) < centre ? centre - float(k.col + k.span)
                                                                 : 0.0f;
            if (d < best) {
                best = d;
                target = i;
            }
        }
    }
    if (target != key_index) {
        key_index = target;
        sound(UiSound::move);
    }
}

// Stops at both ends instead of wrapping, so a page step of 5 near the end lands on the last row,
// and a step that changes nothing makes no sound.
void ProfileScreen::set_row(int index) {
    if (rows.empty()) return;
    const int next = std::clamp(index, 0, int(rows.size()) - 1);
    if (next != row_index) {
        row_index = next;
        sound(UiSound::move);
    }
}

void ProfileScreen::move_row(int delta) { set_row(row_index + delta); }

void ProfileScreen::choose_row() {
    if (rows.empty()) {
        sound(UiSound::back);
        return;
    }
    const Row& r = rows[std::size_t(row_index)];
    if (r.is_new) {
        mode = Mode::keyboard;
        // Lets cancel return to this list. The typed name and highlight are reset because an
        // earlier visit to the keyboard may have left its own behind.
        from_list = true;
        typed.clear();
        message.clear();
        key_index = 0;
        sound(UiSound::confirm);
    } else if (r.in_use) {
        message = r.name + " is already playing.";
        sound(UiSound::back);
    } else {
        sound(UiSound::confirm);
        finish(ProfileResult::Kind::chosen, r.name, false);
    }
}

void ProfileScreen::ask_delete() {
    if (purpose != ProfilePurpose::load_profile || rows.empty() || rows[std::size_t(row_index)].is_new) return;
    confirming_delete = true;
    // The question opens on the keeping answer, so a second confirm press does not delete.
    confirm_choice = 1;
    sound(UiSound::confirm);
}

void ProfileScreen::close_delete_question() {
    confirming_delete = false;
    sound(UiSound::back);
}

// Serves both questions: the erase question ends the screen either way, while the delete question
// returns to the list.
void ProfileScreen::answer(bool yes) {
    if (mode == Mode::confirm_erase) {
        if (yes) {
            sound(UiSound::confirm);
            finish(ProfileResult::Kind::erase_confirmed, "", false);
        } else {
            cancel();
        }
        return;
    }
    confirming_delete = false;
    if (yes && !rows.empty()) {
        // The name is read from the row, so the removal has to come before refresh_rows clears the
        // rows.
        if (services_.remove) services_.remove(rows[std::size_t(row_index)].name);
        sound(UiSound::confirm);
        refresh_rows();
    } else {
        sound(UiSound::back);
    }
}

void ProfileScreen::set_choice(int choice, bool with_sound) {
    // Compared before the assignment below, or a change would never be heard.
    if (choice != confirm_choice && with_sound) sound(UiSound::move);
    confirm_choice = choice;
}

// Consumes every key. Moving, typing and Backspace accept the auto-repeat of a held key, but
// confirming, cancelling and deleting a profile need a fresh press.
bool ProfileScreen::keyboard_key(const SDL_KeyboardEvent& k) {
    const SDL_Scancode sc = k.keysym.scancode;
    const bool repeat = k.repeat != 0;
    if (question()) {
        // Scancodes name physical positions, so A and D stay side by side on other keyboard
        // layouts; typing below uses keycodes, which follow the layout.
        if (sc == SDL_SCANCODE_A || sc == SDL_SCANCODE_LEFT) set_choice(0, true);
        else if (sc == SDL_SCANCODE_D || sc == SDL_SCANCODE_RIGHT) set_choice(1, true);
        else if (!repeat && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER || sc == SDL_SCANCODE_SPACE))
            answer(confirm_choice == 0);
        else if (!repeat && sc == SDL_SCANCODE_ESCAPE) {
            if (mode == Mode::confirm_erase) cancel();
            else close_delete_question();
        }
        return true;
    }
    if (mode == Mode::list) {
        if (sc == SDL_SCANCODE_S || sc == SDL_SCANCODE_DOWN) move_row(1);
        else if (sc == SDL_SCANCODE_W || sc == SDL_SCANCODE_UP) move_row(-1);
        else if (sc == SDL_SCANCODE_PAGEUP) move_row(-5);
        else if (sc == SDL_SCANCODE_PAGEDOWN) move_row(5);
        else if (!repeat && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_SPACE || sc == SDL_SCANCODE_KP_ENTER))
            choose_row();
        else if (!repeat && (sc == SDL_SCANCODE_X || sc == SDL_SCANCODE_DELETE)) ask_delete();
        else if (!repeat && (sc == SDL_SCANCODE_ESCAPE || sc == SDL_SCANCODE_BACKSPACE)) cancel();
        return true;
    }
    // Keyboard mode.
    const SDL_Keycode code = k.keysym.sym;
    if ((code >= SDLK_a && code <= SDLK_z) || (code >= SDLK_0 && code <= SDLK_9)) {
        // Letter keycodes lie above the digits, so one comparison tells them apart: SDLK_c gives 2
        // + 'A' = 'C', and SDLK_7 is already '7'.
        type_char(char(code >= SDLK_a ? code - SDLK_a + 'A' : code));
    } else if (sc == SDL_SCANCODE_BACKSPACE) {
        backspace();
    } else if (sc == SDL_SCANCODE_SPACE) {
        type_char(' ');
    } else if (sc == SDL_SCANCODE_RIGHT) {
        move_key(1, 0);
    } else if (sc == SDL_SCANCODE_LEFT) {
        move_key(-1, 0);
    } else if (sc == SDL_SCANCODE_DOWN) {
        move_key(0, 1);
    } else if (sc == SDL_SCANCODE_UP) {
        move_key(0, -1);
    } else if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
        type_char(char('1' + (sc - SDL_SCANCODE_KP_1)));
    } else if (sc == SDL_SCANCODE_KP_0) {
        type_char('0');
    } else if (!repeat && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        submit();
    } else if (!repeat && sc == SDL_SCANCODE_ESCAPE) {
        cancel();
    }
    return true;
}

bool ProfileScreen::pad_button(std::uint8_t b) {
    if (question()) {
        if (b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_START) answer(confirm_choice == 0);
        else if (b == SDL_CONTROLLER_BUTTON_B) {
            if (mode == Mode::confirm_erase) cancel();
            else close_delete_question();
        } else if (b == SDL_CONTROLLER_BUTTON_DPAD_LEFT) set_choice(0, true);
        else if (b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) set_choice(1, true);
        return true;
    }
    if (mode == Mode::list) {
        switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START: choose_row(); break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: cancel(); break;
        case SDL_CONTROLLER_BUTTON_X: ask_delete(); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: move_row(-5); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: move_row(5); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: move_row(-1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move_row(1); break;
        default: break;
        }
        return true;
    }
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: press_key(key_index); break;
    case SDL_CONTROLLER_BUTTON_B: erase_char(); break;
    case SDL_CONTROLLER_BUTTON_X: backspace(); break;
    case SDL_CONTROLLER_BUTTON_Y: type_char(' '); break;
    case SDL_CONTROLLER_BUTTON_BACK: cancel(); break;
    case SDL_CONTROLLER_BUTTON_START: submit(); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: move_key(0, -1); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: move_key(0, 1); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: move_key(-1, 0); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: move_key(1, 0); break;
    default: break;
    }
    return true;
}

// Makes one step per push. An axis fires at 16000 or more and then stays latched until it falls to
// 7999 or less: 20000, 10000, 20000 is one step, while 20000, 5000, 20000 is two. The axis has to
// be 0 or 1, the size of axis_latched.
void ProfileScreen::stick(int axis, int value) {
    const int magnitude = std::abs(value);
    bool& latched = axis_latched[std::size_t(axis)];
    if (magnitude <= 7999) {
        latched = false;
        return;
    }
    if (magnitude < 16000 || latched) return;
    latched = true;
    const int dir = value > 0 ? 1 : -1;
    if (question()) {
        if (axis == 0) set_choice(dir > 0 ? 1 : 0, true);
    } else if (mode == Mode::keyboard) {
        if (axis == 0) move_key(dir, 0);
        else move_key(0, dir);
    } else if (axis == 1) {
        move_row(dir);
    }
}

// Hovering moves the selection silently, and a pointer over nothing leaves it where it was.
void ProfileScreen::mouse_motion(float x, float y) {
    auto last_holding = [&](const std::vector<Rect>& rects) {
        int found = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(x, y)) found = int(i);
        return found;
    };
    if (question()) {
        const int i = last_holding(button_rects);
        if (i >= 0) confirm_choice = i;
    } else if (mode == Mode::list) {
        const int i = last_holding(row_rects);
        if (i >= 0) row_index = i;
    } else {
        const int i = last_holding(key_rects);
        if (i >= 0) key_index = i;
    }
}

void ProfileScreen::mouse_button(const SDL_MouseButtonEvent& b) {
    const float x = float(b.x), y = float(b.y);
    auto first_holding = [&](const std::vector<Rect>& rects) {
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(x, y)) return int(i);
        return -1;
    };
    if (b.button == SDL_BUTTON_RIGHT) {
        // The right button closes only the delete question; the erase question has no list under
        // it, so there it cancels the screen.
        if (confirming_delete) close_delete_question();
        else cancel();
        return;
    }
    if (b.button != SDL_BUTTON_LEFT) return;
    if (question()) {
        const int i = first_holding(button_rects);
        if (i < 0) return;
        confirm_choice = i;
        // Button 0 is the one that erases or deletes, in the order draw_question lays them out.
        answer(i == 0);
    } else if (mode == Mode::list) {
        const int i = first_holding(row_rects);
        if (i < 0) return;
        row_index = i;
        choose_row();
    } else {
        press_key(first_holding(key_rects));
    }
}

bool ProfileScreen::process_event(const SDL_Event& e) {
    if (done()) return true;
    const double now = services_.steady_seconds ? services_.steady_seconds() : steady_seconds();
    // For the first 0.15 seconds everything is swallowed, so a press still arriving from before
    // the screen opened does not act on it. Switching between list and keyboard does not restart
    // this pause.
    if (now - opened_at < 0.15) return true;
    switch (e.type) {
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONUP:
    case SDL_CONTROLLERBUTTONUP: return true;
    case SDL_KEYDOWN: return keyboard_key(e.key);
    case SDL_MOUSEMOTION: mouse_motion(float(e.motion.x), float(e.motion.y)); return true;
    case SDL_MOUSEBUTTONDOWN: mouse_button(e.button); return true;
    case SDL_MOUSEWHEEL:
        // Only the selection moves here; draw_list then scrolls to follow it.
        if (mode == Mode::list && !question()) move_row(e.wheel.y > 0 ? -1 : 1);
        return true;
    case SDL_CONTROLLERBUTTONDOWN: return pad_button(e.cbutton.button);
    case SDL_CONTROLLERAXISMOTION:
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) stick(0, e.caxis.value);
        else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) stick(1, e.caxis.value);
        return true;
    default: return false;
    }
}

}  // namespace qel
