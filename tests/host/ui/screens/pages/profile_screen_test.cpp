// The profile screen over fake hero services and a stepped clock: the
// keyboard's key table and cursor moves, the name rules, the key, pad,
// stick and mouse tables of each mode, the list and its delete question,
// the erase question, submitting a name, and the drawing's hit rectangles
// and scrolled list.
#include "runtime/host/ui/screens/pages/profile_screen.h"

#include <gtest/gtest.h>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

using Kind = ProfileResult::Kind;

// An empty block means a hero without progress, which the list shows as "New hero"; a last_played
// of 0 means no known time.
profile::Hero hero(const std::string& name, std::uint64_t last_played = 0, std::vector<std::uint8_t> block = {}) {
    profile::Hero h;
    h.name = name;
    h.last_played = last_played;
    h.block = std::move(block);
    return h;
}

// Hero services kept in memory, recording what the screen asks for. The services capture `this`,
// so a Fake has to outlive every screen made from it and must not move.
struct Fake {
    std::vector<profile::Hero> heroes;
    std::vector<std::string> removed, created;
    std::string create_error;
    double clock = 100.0;
    std::vector<UiSound> sounds;

    ProfileServices services() {
        ProfileServices s;
        s.heroes = [this] { return heroes; };
        s.find = [this](const std::string& n) -> std::optional<profile::Hero> {
            for (const auto& h : heroes)
                if (h.name == n) return h;
            return std::nullopt;
        };
        // A created name is recorded but not added to `heroes`, so the cases of a table that share
        // one Fake all see the same saved heroes.
        s.create = [this](const std::string& n) {
            profile::CreateResult c;
            if (!create_error.empty()) {
                c.error = create_error;
                return c;
            }
            created.push_back(n);
            c.ok = true;
            c.hero.name = n;
            return c;
        };
        s.remove = [this](const std::string& n) {
            removed.push_back(n);
            heroes.erase(std::remove_if(heroes.begin(), heroes.end(), [&](const auto& h) { return h.name == n; }),
                         heroes.end());
        };
        s.summarize = [](const std::vector<std::uint8_t>& b) {
            profile::Summary sum;
            // In these tests a block is two bytes, class then level: {3, 7} becomes class 3 at
            // level 7. Any other size leaves the summary at its defaults.
            if (b.size() == 2) sum = {true, b[0], b[1]};
            return sum;
        };
        s.class_name = [](int c) { return c == 3 ? std::string("Wizard") : std::string("Hero"); };
        // Wall time is fixed, so the "played" texts come out exactly. The steady clock is separate
        // and moves only when a test changes it.
        s.wall_seconds = [] { return std::uint64_t(1000000); };
        s.steady_seconds = [this] { return clock; };
        return s;
    }
    // The screen is made, the 0.15 s of swallowed input pass, sounds are heard.
    template <typename S>
    S ready(S screen) {
        // The screen was made before this call and has taken its starting time, so 0.2 s puts it
        // past the 0.15 s of ignored input. Sounds are attached afterwards, so none from making
        // the screen is recorded.
        clock += 0.2;
        screen->on_sound = [this](UiSound u) { sounds.push_back(u); };
        return screen;
    }
};

// Letters typed into a name are sent with both scancode and keycode; moves, digits, Space and
// Return work here from the scancode alone.
SDL_Event key(SDL_Scancode sc, SDL_Keycode code = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = code;
    e.key.repeat = repeat;
    return e;
}
SDL_Event pad(std::uint8_t b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = b;
    return e;
}
SDL_Event axis(std::uint8_t a, int v) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = a;
    e.caxis.value = std::int16_t(v);
    return e;
}

// Keys with a label, such as "Done", are found by it and all others by their character. The null
// check must come first, because comparing a string with a null label is undefined. An unknown
// label gives -1.
int key_of(const std::string& label) {
    for (int i = 0; i < ProfileScreen::key_count(); ++i) {
        const auto& k = ProfileScreen::keys()[std::size_t(i)];
        if ((k.label != nullptr && label == k.label) || (k.label == nullptr && label == std::string(1, k.ch))) return i;
    }
    return -1;
}

TEST(ProfileScreenKeys, TheTableAndTheCursorMovesWrapAndFindTheNearestKey) {
    ASSERT_EQ(ProfileScreen::key_count(), 39);
    EXPECT_EQ(ProfileScreen::keys().back().kind, 3);
    EXPECT_EQ(ProfileScreen::keys()[std::size_t(key_of("Space"))].span, 2);
    struct Case {
        const char* from;
        int dx, dy;
        const char* to;
    };
    // Sideways moves wrap within a row: J goes right to A, and 4 goes left to Delete. Up and down
    // wrap past the edges: A goes up to Done, and Done goes down to E. C to M is ten letters, one
    // full row. Moves onto a row of other widths take the nearest key and need not reverse: 9 goes
    // down to Done, but Done goes up to 8.
    const Case cases[] = {
        {"A", 0, -1, "Done"}, {"Done", 0, -1, "8"},  {"Space", 0, 1, "Done"}, {"4", -1, 0, "Delete"},
        {"J", 1, 0, "A"},     {"Delete", 1, 0, "4"}, {"C", 0, 1, "M"},        {"Done", 0, 1, "E"},
        {"9", 0, 1, "Done"},  {"3", 0, 1, "Delete"},
    };
    Fake f;
    for (const Case& c : cases) {
        auto s = f.ready(ProfileScreen::keyboard(0, ProfilePurpose::new_profile, {}, false, f.services()));
        s->key_index = key_of(c.from);
        s->move_key(c.dx, c.dy);
        EXPECT_EQ(s->key_index, key_of(c.to)) << c.from << " " << c.dx << "," << c.dy;
        EXPECT_EQ(f.sounds.back(), UiSound::move);
    }
}

TEST(ProfileScreenKeys, TheNameRulesRefuseWithAMessageOrOnlyASound) {
    Fake f;
    auto s = f.ready(ProfileScreen::keyboard(1, ProfilePurpose::new_profile, {}, false, f.services()));
    s->type_char('7');
    EXPECT_EQ(s->message, "A name starts with a letter.");
    EXPECT_TRUE(s->typed.empty());
    // Refusing the space also clears the message the digit left behind.
    s->type_char(' ');
    EXPECT_TRUE(s->message.empty()) << "a leading space: a sound, no message";
    EXPECT_EQ(f.sounds.back(), UiSound::back);
    // Lower case is raised to capitals. The refused second space does not stop the text: the C
    // after it is still typed.
    s->type_text("ab  c");
    EXPECT_EQ(s->typed, "AB C") << "the second space is refused";
    s->type_char('!');
    EXPECT_EQ(s->typed, "AB C");
    s->type_text("DE");
    EXPECT_EQ(s->typed, "AB CDE");
    // "AB CDE" is six characters with its space counted. The cursor jumps to the last key, so the
    // next press of the accept button submits the name.
    EXPECT_EQ(s->key_index, ProfileScreen::key_count() - 1) << "on Done after the sixth";
    s->type_char('F');
    EXPECT_EQ(s->message, "A name has at most 6 characters.");
    // A time of 0 gives no text at all, rather than a very great age.
    EXPECT_EQ(ProfileScreen::played_text(0, 5000), "");
    const std::uint64_t now = 1000000;
    struct Age {
        std::uint64_t age;
        const char* text;
    };
    // The pairs sit on the steps: 119 s is still "just now" and 120 s is already "2 minutes ago",
    // so no text for a single minute is needed. One hour and one day have wordings of their own,
    // and counting starts again at two.
    for (const Age& a : {Age{119, "just now"}, Age{120, "2 minutes ago"}, Age{3599, "59 minutes ago"},
                         Age{3600, "an hour ago"}, Age{7200, "2 hours ago"}, Age{86400, "yesterday"},
                         Age{172800, "2 days ago"}})
        EXPECT_EQ(ProfileScreen::played_text(now - a.age, now), a.text);
    // The times are unsigned, so subtracting a later time from `now` would wrap round to an
    // enormous age.
    EXPECT_EQ(ProfileScreen::played_text(now + 50, now), "just now") << "a time in the future";
}

TEST(ProfileScreenKeys, KeyboardModeKeysAndPadButtons) {
    Fake f;
    auto s = f.ready(ProfileScreen::keyboard(0, ProfilePurpose::join_game, {}, false, f.services()));
    // An empty name is treated in three ways: Backspace is used silently, the drawn Delete key
    // sounds, and East cancels the screen.
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_BACKSPACE)));
    EXPECT_TRUE(f.sounds.empty()) << "Backspace on an empty name does nothing";
    s->press_key(key_of("Delete"));
    EXPECT_EQ(f.sounds.back(), UiSound::back) << "the Delete key on an empty name only sounds";
    EXPECT_FALSE(s->done());
    s->process_event(key(SDL_SCANCODE_B, SDLK_b));
    s->process_event(key(SDL_SCANCODE_KP_3));
    s->process_event(key(SDL_SCANCODE_SPACE));
    EXPECT_EQ(s->typed, "B3 ");
    s->process_event(pad(SDL_CONTROLLER_BUTTON_X));  // as Backspace
    EXPECT_EQ(s->typed, "B3");
    // The cursor is placed by hand, since the check needs a known start: one step right from A is
    // B, which South then types.
    s->key_index = key_of("A");
    s->process_event(pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    s->process_event(pad(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(s->typed, "B3B");
    s->process_event(pad(SDL_CONTROLLER_BUTTON_Y));
    EXPECT_EQ(s->typed, "B3B ");
    // Stick: a push counts once until the stick comes back.
    s->key_index = key_of("A");
    // 12000 is too weak to count as a push. 20000 moves the cursor from A to B, and 30000 belongs
    // to the same push, so it moves nothing more.
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 12000));
    EXPECT_EQ(s->key_index, key_of("A"));
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 20000));
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 30000));
    EXPECT_EQ(s->key_index, key_of("B"));
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 9000));
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 20000));
    EXPECT_EQ(s->key_index, key_of("B")) << "not back to the centre yet";
    // 9000 was still too far out to end the push, while 7999 ends it. The vertical push of -16000
    // then counts as a new one.
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, 7999));
    s->process_event(axis(SDL_CONTROLLER_AXIS_LEFTY, -16000));
    EXPECT_EQ(s->key_index, key_of("Done") - 0) << "up from B lands on Done";
    // East erases, and on an empty name cancels.
    for (int i = 0; i < 4; ++i) s->process_event(pad(SDL_CONTROLLER_BUTTON_B));
    // The name was "B3B ", four characters, so four presses of East empty it without closing the
    // screen. The fifth finds nothing to erase and cancels.
    EXPECT_TRUE(s->typed.empty());
    EXPECT_FALSE(s->done());
    s->process_event(pad(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(s->result.kind, Kind::cancelled);
    EXPECT_EQ(s->result.purpose, ProfilePurpose::join_game);
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_A, SDLK_a))) << "used and ignored once there is a result";
}

TEST(ProfileScreenKeys, InputInTheFirst015SecondsIsSwallowed) {
    Fake f;
    // Made without ready(), which would skip the very delay under test. The screen starts at
    // 100.0: the key at 100.1 is swallowed, and the one at 100.16 is past the 0.15 s and types.
    auto s = ProfileScreen::keyboard(0, ProfilePurpose::new_profile, {}, false, f.services());
    f.clock += 0.1;
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_A, SDLK_a)));
    EXPECT_TRUE(s->typed.empty());
    f.clock += 0.06;
    s->process_event(key(SDL_SCANCODE_A, SDLK_a));
    EXPECT_EQ(s->typed, "A");
    SDL_Event other{};
    other.type = SDL_JOYDEVICEADDED;
    EXPECT_FALSE(s->process_event(other)) << "an event of another kind is not used";
}

TEST(ProfileScreenSubmit, NamesAreNormalisedCheckedFoundOrCreated) {
    Fake f;
    f.heroes = {hero("ANN"), hero("BOB")};
    // `name`, `made` and `message` are what submitting must leave behind. A refused name leaves
    // the result empty and only sets the message.
    struct Case {
        ProfilePurpose purpose;
        bool name_only;
        std::vector<std::string> in_use;
        const char* typed;
        Kind kind;
        const char* name;
        bool made;
        const char* message;
    };
    // "ann" is refused only because it is raised to "ANN" before the search, and "CAL " loses its
    // trailing space before it is created. The same saved name is refused for a new profile,
    // chosen when joining a game, and accepted as new when only a name is wanted.
    const std::vector<Case> cases = {
        {ProfilePurpose::new_profile, false, {}, "ann", Kind::none, "", false,
         "ANN is already a saved profile. Load it, or type another name."},
        {ProfilePurpose::join_game, false, {}, "ANN", Kind::chosen, "ANN", false, ""},
        {ProfilePurpose::new_profile, false, {}, "CAL ", Kind::chosen, "CAL", true, ""},
        {ProfilePurpose::new_profile, true, {}, "ANN", Kind::chosen, "ANN", true, ""},
        {ProfilePurpose::multiplayer, false, {"BOB"}, "BOB", Kind::none, "", false, "BOB is already playing."},
        {ProfilePurpose::load_profile, false, {}, "", Kind::none, "", false, "Type a name first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto s = f.ready(ProfileScreen::keyboard(2, c.purpose, c.in_use, c.name_only, f.services()));
        // Set directly, past the typing rules, so that submit() has to tidy the name by itself;
        // typing would never leave lower case here.
        s->typed = c.typed;
        s->submit();
        EXPECT_EQ(s->result.kind, c.kind);
        EXPECT_EQ(s->result.name, c.name);
        EXPECT_EQ(s->result.made, c.made);
        EXPECT_EQ(s->message, c.message);
        if (c.kind == Kind::chosen) {
            EXPECT_EQ(s->result.player, 2);
        }
    }
    // From here on creating fails. The service's own message is shown and the screen stays open,
    // so the name can be changed or tried again.
    f.create_error = "The profile file cannot be written.";
    auto s = f.ready(ProfileScreen::keyboard(0, ProfilePurpose::new_profile, {}, false, f.services()));
    s->typed = "DEE";
    s->submit();
    EXPECT_EQ(s->message, f.create_error);
    EXPECT_FALSE(s->done());
    EXPECT_FALSE(ProfileScreen::keyboard(0, ProfilePurpose::join_game, {}, true, f.services())->name_only)
        << "name-only is for new profiles";
}

TEST(ProfileScreenList, RowsTheNewHeroRowAndChoosing) {
    Fake f;
    // Last played 300 s before the fixed wall time, hence "5 minutes ago" below. BOB and CAL have
    // no block and no time.
    f.heroes = {hero("ANN", 1000000 - 300, {3, 7}), hero("BOB"), hero("CAL")};
    auto s = f.ready(ProfileScreen::list(5, ProfilePurpose::join_game, {"ANN"}, f.services()));
    EXPECT_EQ(s->player, 3) << "clamped";
    // Three heroes and the row for a new one, which comes first when joining a game. A load list
    // has no such row.
    ASSERT_EQ(s->rows.size(), 4u);
    EXPECT_TRUE(s->rows[0].is_new);
    EXPECT_EQ(s->rows[1].detail, "Wizard  \xC2\xB7  Level 7");
    EXPECT_EQ(s->rows[1].when, "5 minutes ago");
    EXPECT_EQ(s->rows[2].detail, "New hero");
    // Row 0 is the new hero and row 1 is ANN, who is in use, so the cursor starts on BOB in row 2.
    EXPECT_EQ(s->row_index, 2) << "the first free saved hero";
    // W goes up to ANN. A hero in use can be selected but not chosen: Return only sets the
    // message.
    s->process_event(key(SDL_SCANCODE_W));
    s->process_event(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(s->message, "ANN is already playing.");
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    s->process_event(wheel);
    EXPECT_EQ(s->row_index, 2) << "no vertical movement counts as down";
    // A page is longer than what is left of the list, so the cursor stops on the last row.
    s->process_event(key(SDL_SCANCODE_PAGEDOWN));
    EXPECT_EQ(s->row_index, 3);
    s->process_event(key(SDL_SCANCODE_X));
    EXPECT_FALSE(s->confirming_delete) << "deleting only in a load list";
    s->process_event(pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_EQ(s->row_index, 0);
    // South on the new hero's row turns this same screen into the keyboard. `from_list` is what
    // makes Escape go back to the list there instead of cancelling.
    s->process_event(pad(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(s->mode, ProfileScreen::Mode::keyboard);
    EXPECT_TRUE(s->from_list);
    s->typed = "XY";
    s->process_event(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(s->mode, ProfileScreen::Mode::list) << "back to the list, the name kept";
    EXPECT_EQ(s->typed, "XY");
    s->row_index = 3;
    s->process_event(key(SDL_SCANCODE_SPACE));
    EXPECT_EQ(s->result.kind, Kind::chosen);
    EXPECT_EQ(s->result.name, "CAL");
    // An existing hero was chosen, so `made` stays false; it is true only for a name that is new.
    EXPECT_FALSE(s->result.made);
}

TEST(ProfileScreenList, TheDeleteQuestionOpensOnKeepAndDeletesOnlyWhenAnswered) {
    Fake f;
    f.heroes = {hero("ANN"), hero("BOB")};
    auto s = f.ready(ProfileScreen::list(0, ProfilePurpose::load_profile, {}, f.services()));
    s->process_event(key(SDL_SCANCODE_DELETE));
    ASSERT_TRUE(s->confirming_delete);
    // Choice 1 keeps the hero and choice 0 deletes it. Because the question opens on 1, pressing
    // Return at once deletes nothing.
    EXPECT_EQ(s->confirm_choice, 1);
    s->process_event(key(SDL_SCANCODE_RETURN));
    EXPECT_FALSE(s->confirming_delete);
    EXPECT_TRUE(f.removed.empty());
    s->process_event(pad(SDL_CONTROLLER_BUTTON_X));
    // A moves left to the delete choice. Moving only selects; a fresh press of Return or Space has
    // to answer.
    s->process_event(key(SDL_SCANCODE_A));
    EXPECT_EQ(s->confirm_choice, 0);
    s->process_event(key(SDL_SCANCODE_RETURN, 0, true));
    EXPECT_TRUE(s->confirming_delete) << "a repeat does not answer";
    s->process_event(key(SDL_SCANCODE_SPACE));
    EXPECT_EQ(f.removed, std::vector<std::string>{"ANN"});
    // The rows are read again after the deletion, leaving only BOB, since a load list has no row
    // for a new hero.
    EXPECT_EQ(s->rows.size(), 1u);
    s->process_event(pad(SDL_CONTROLLER_BUTTON_X));
    // East closes only the question; the list stays open and BOB stays saved.
    s->process_event(pad(SDL_CONTROLLER_BUTTON_B));
    EXPECT_FALSE(s->confirming_delete);
    EXPECT_FALSE(s->done());
}

TEST(ProfileScreenList, TheEraseQuestion) {
    Fake f;
    auto keep = f.ready(ProfileScreen::confirm_erase(f.services()));
    keep->process_event(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(keep->result.kind, Kind::cancelled);
    auto erase = f.ready(ProfileScreen::confirm_erase(f.services()));
    // One push to the left selects choice 0, and Start then confirms it. The result carries no
    // name, because the question is not about a single hero.
    erase->process_event(axis(SDL_CONTROLLER_AXIS_LEFTX, -20000));
    EXPECT_EQ(erase->confirm_choice, 0);
    erase->process_event(pad(SDL_CONTROLLER_BUTTON_START));
    EXPECT_EQ(erase->result.kind, Kind::erase_confirmed);
    EXPECT_TRUE(erase->result.name.empty());
}

// Draws a screen in an interface context without a window. Drawing is what fills the hit
// rectangles, so mouse tests need a frame before they click.
class ProfileDraw : public testing::Test {
protected:
    void frame(ProfileScreen& s, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, 1.0f / 60);
        s.draw(1.0f);
        ctx_.end_frame();
    }
    ui::UiContext ctx_;
};

TEST_F(ProfileDraw, ClicksUseTheRectanglesOfTheLastFrame) {
    Fake f;
    auto s = f.ready(ProfileScreen::keyboard(0, ProfilePurpose::new_profile, {}, false, f.services()));
    // Without this frame there would be no rectangles and the click would hit nothing.
    frame(*s);
    ASSERT_EQ(s->key_rects.size(), 39u);
    const ProfileScreen::Rect b = s->key_rects[std::size_t(key_of("B"))];
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // The middle of the key, so that rounding to whole pixels cannot move the click onto a
    // neighbour.
    click.button.x = int((b.x0 + b.x1) / 2);
    click.button.y = int((b.y0 + b.y1) / 2);
    s->process_event(click);
    EXPECT_EQ(s->typed, "B");
    EXPECT_TRUE(s->row_rects.empty());
    // A window without size has no layout to compute, so the rectangles of the last real frame
    // must survive it.
    frame(*s, 0, 0);
    EXPECT_EQ(s->key_rects.size(), 39u) << "a zero-sized window keeps the last rectangles";
}

TEST_F(ProfileDraw, ALongListScrollsToTheSelectedRowAndShowsItsPosition) {
    Fake f;
    for (int i = 0; i < 20; ++i) f.heroes.push_back(hero("H" + std::to_string(i)));
    auto s = f.ready(ProfileScreen::list(0, ProfilePurpose::load_profile, {}, f.services()));
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    // Set directly, so the list has to scroll from the top. The 200 frames at 1/60 s give it about
    // 3.3 s to come to rest.
    s->row_index = 15;
    for (int i = 0; i < 200; ++i) frame(*s);
    // The rows in view: those with a rectangle of some height.
    int visible = 0;
    for (const auto& r : s->row_rects) visible += r.y1 - r.y0 > 1 ? 1 : 0;
    // These bounds keep the check meaningful: with fewer than 15 rows in view, row 15 cannot be
    // seen without scrolling.
    ASSERT_GT(visible, 2);
    ASSERT_LT(visible, 15);
    // The scroll is counted in rows. With 8 rows in view it is min(15 - 4, 20 - 8) = 11, which
    // centres row 15. With 12 in view it is min(9, 8) = 8, held back so that the list does not run
    // past its last row.
    EXPECT_NEAR(s->list_scroll, float(std::min(15 - visible / 2, 20 - visible)), 0.01f)
        << "the selected row in the middle of the view";
    EXPECT_NE(log.lines.find("\tbody\tposition\t"), std::string::npos);
    // Every row keeps an entry, in view or not, so a rectangle's index is also its row's index.
    // Rows out of view have an empty one that no click can hit.
    EXPECT_EQ(s->row_rects.size(), 20u);
    EXPECT_EQ(s->row_rects[0].x1, 0) << "a row out of view has no rectangle";
    EXPECT_GT(s->row_rects[15].y1, s->row_rects[15].y0);
    log.enabled = was;

    // With no saved heroes a load list has no rows at all, and drawing must cope with that.
    Fake empty;
    auto none = empty.ready(ProfileScreen::list(0, ProfilePurpose::load_profile, {}, empty.services()));
    frame(*none);
    EXPECT_TRUE(none->row_rects.empty());
}

}  // namespace
}  // namespace qel
