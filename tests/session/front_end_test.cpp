// The front-end pass over a fake front end, fake hero saves and a fake
// coin-and-START injector that keeps the live input's queueing rules:
// Start Game (plain, joined, during a demo), Continue, New Profile and the
// New Game wipe, Add Health, Exit to Menu, joins during play, failed joins,
// the end of a game, the attract permission with its curtain, and the
// interface captures.
#include "runtime/session/front_end.h"
#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/session_flags.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>

namespace qel {
namespace {

// Bits of the fake's status word. kValid alone describes a game that reports its state but is
// neither in attract nor in play, which several tests use as "not ready yet".
constexpr std::uint32_t kValid = 0x80000000u, kAttract = 0x100u, kPlay = 0x200u;
// The fake clock counts nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;

// A profile screen answered by the test: the pass keeps the handle and polls result(), and the
// test writes r between two passes. The first number of r is the outcome; the tests use 1 for
// cancelled, 2 for a committed or chosen name and 3 for New Game picked on the list.
struct FakeScreen final : ProfileScreenHandle {
    std::string kind;  // "keyboard" or "list"
    int player = 0, purpose = 0;
    std::vector<std::string> in_use;
    bool new_game = false;
    ProfileScreenResult r;
    ProfileScreenResult result() const override { return r; }
};

// The state is held in plain fields that a test sets before a pass, and the pass's commands are
// kept in calls in the order they came. show_title and hide_front_end also change screen, so the
// next pass sees the effect of the one before.
struct FakeFrontEnd final : FrontEndHost {
    std::uint32_t status = kValid | kAttract;
    int screen = 1;
    bool start_black = false, confirming = false, settings = false, host_screen = false;
    int player = 0;
    std::string phase;
    float progress = 0;
    bool party = false, launched = false, synchronizing = false, launch = false;
    int local = 0;
    std::deque<int> actions;
    std::vector<TitleJoin> joins;
    std::array<int, 4> slots{};
    std::vector<std::string> calls;
    std::vector<std::string> captures;
    // "(unset)" differs from an empty name, so a pass that never set the Continue entry can be
    // told from one that cleared it.
    std::string status_text, continue_name = "(unset)";
    // Starts at a value the tests never expect, since -1 already means that nobody is joining and
    // 0 is the first player.
    int join_progress = -2;
    std::shared_ptr<FakeScreen> last_screen;
    int screens_shown = 0;

    std::uint32_t game_status() override { return status; }
    int front_end_screen() override { return screen; }
    bool front_end_start_black() override { return start_black; }
    bool title_waiting = false;
    bool front_end_title_waiting() override { return title_waiting; }
    bool front_end_confirming() override { return confirming; }
    int front_end_player() override { return player; }
    void front_end_transition(std::string& p, float& f) override {
        p = phase;
        f = progress;
    }
    bool settings_open() override { return settings; }
    bool screen_active() override { return host_screen; }
    bool multiplayer_active() override { return party; }
    bool multiplayer_launched() override { return launched; }
    bool multiplayer_synchronizing() override { return synchronizing; }
    int multiplayer_local_player() override { return local; }
    // Reading clears the flag, so one launch is reported once.
    bool take_multiplayer_launch() override { return std::exchange(launch, false); }
    // Hands out one action per call, oldest first, and 0 when none is left.
    int take_front_end_action() override {
        if (actions.empty()) return 0;
        const int a = actions.front();
        actions.pop_front();
        return a;
    }
    std::vector<TitleJoin> take_title_joins() override { return std::exchange(joins, {}); }
    std::array<int, 4> title_join_slots() override { return slots; }
    void show_title() override {
        calls.push_back("show_title");
        screen = 1;
    }
    void hide_front_end() override {
        calls.push_back("hide");
        screen = 0;
    }
    void hold_title_start(bool h) override { calls.push_back(h ? "hold on" : "hold off"); }
    void set_title_join_progress(int p) override { join_progress = p; }
    void set_title_continue(const std::string& n) override { continue_name = n; }
    void release_title_join(int p) override { calls.push_back("release " + std::to_string(p)); }
    void set_front_end_status(const std::string& t) override { status_text = t; }
    void open_multiplayer_screen() override { calls.push_back("lobby"); }
    void request_capture(const std::string& path) override { captures.push_back(path); }
    // Both kinds of screen are made here, so last_screen and screens_shown cover either. Each call
    // makes a new object: a test has to fetch last_screen again after a pass that opens another
    // screen, or it would answer the old one.
    std::shared_ptr<ProfileScreenHandle> make(const char* kind, int p, int purpose,
                                              const std::vector<std::string>& in_use, bool new_game) {
        last_screen = std::make_shared<FakeScreen>();
        last_screen->kind = kind;
        last_screen->player = p;
        last_screen->purpose = purpose;
        last_screen->in_use = in_use;
        last_screen->new_game = new_game;
        ++screens_shown;
        return last_screen;
    }
    std::shared_ptr<ProfileScreenHandle> show_profile_keyboard(int p, int purpose, const std::vector<std::string>& u,
                                                               bool ng) override {
        return make("keyboard", p, purpose, u, ng);
    }
    std::shared_ptr<ProfileScreenHandle> show_profile_list(int p, int purpose,
                                                           const std::vector<std::string>& u) override {
        // The list has no New Game variant, so the flag is false.
        return make("list", p, purpose, u, false);
    }
};

// The injector's rules as the live input keeps them.
struct FakeInput final : FrontEndInput {
    // No request is active at -1. Otherwise this is the player being served, and start_game tells
    // a coin-and-START request from an Add Health one.
    int player = -1;
    bool start_game = false;
    std::deque<int> queue;
    bool replay_on = false;
    std::vector<int> join_presses, given_up;
    bool hold = false;
    std::vector<std::string> presses;

    bool idle() override { return player < 0 && queue.empty() && !replay_on; }
    bool request_active() override { return player >= 0; }
    // An Add Health request gives -1 here although request_active() is true, which keeps it from
    // showing as a join on the title.
    int start_request_player() override { return player >= 0 && start_game ? player : -1; }
    bool queue_empty() override { return queue.empty(); }
    bool replay() override { return replay_on; }
    // Replaces a running request without a check, so callers have to ask idle() first. The
    // recorded numbers count from 0, while the pass's log counts players from 1.
    void begin_press(int p, bool start) override {
        player = p;
        start_game = start;
        presses.push_back((start ? "start " : "health ") + std::to_string(p));
    }
    bool queue_start(int p) override {
        // Refuses a player outside 0 to 3, a queue during a replay, and a player whose start is
        // already being pressed in. With player 2 starting, queue_start(2) fails and
        // queue_start(1) succeeds; a health request for player 2 would not stop queue_start(2).
        if (p < 0 || p > 3 || replay_on || (player == p && start_game)) return false;
        // A player waits in the queue once at most, so a repeated press cannot buy a second start.
        if (std::find(queue.begin(), queue.end(), p) != queue.end()) return false;
        queue.push_back(p);
        return true;
    }
    // Drops the request and the queue but leaves the replay and the untaken join presses alone.
    // The entry in presses lets a test see that a reset came before a start.
    void reset() override {
        player = -1;
        queue.clear();
        presses.push_back("reset");
    }
    std::vector<int> take_join_presses() override { return std::exchange(join_presses, {}); }
    std::vector<int> take_given_up() override { return std::exchange(given_up, {}); }
    void set_hold_request(bool on) override { hold = on; }
    // The arcade took the credit and started: the request ends.
    void finish() {
        player = -1;
        if (!queue.empty()) {
            player = queue.front();
            start_game = true;
            queue.pop_front();
        }
    }
};

// Saves in memory whose generation moves just when a test sets gen. Changing list or last_name
// alone stays unnoticed by a pass that watches the generation.
struct FakeSaves final : HeroSaves {
    std::vector<SavedHero> list;
    std::string last_name;
    std::uint64_t gen = 0;
    std::map<int, std::string> seats;
    std::vector<std::string> touched;
    int seat_clears = 0;

    bool has_save() override { return !list.empty(); }
    std::vector<SavedHero> heroes() override { return list; }
    std::optional<SavedHero> find(const std::string& name) override {
        for (const SavedHero& h : list)
            if (h.name == name) return h;
        return std::nullopt;
    }
    // Empty in two cases: no last hero was recorded, or the recorded one is no longer in the list.
    std::optional<SavedHero> last() override { return last_name.empty() ? std::nullopt : find(last_name); }
    void touch(const std::string& name, bool make_last) override {
        // The suffix records whether the hero also became the one that Continue offers.
        touched.push_back(name + (make_last ? " last" : ""));
        if (make_last) last_name = name;
    }
    std::uint64_t generation() override { return gen; }
    void clear_seats() override {
        seats.clear();
        ++seat_clears;
    }
    // Asks count() first because operator[] would insert an empty seat, and tests compare the
    // whole map or its size.
    std::string seat_name(int slot) override { return seats.count(slot) ? seats[slot] : ""; }
    void set_seat(int slot, const SavedHero& hero) override { seats[slot] = hero.name; }
};

// One pass wired to the three fakes, the shared flags and a clock the test moves. The pass is
// declared last and so destroyed first, since it works on the members above it. The test also
// plays the other side of the flags, such as ending a demo or finishing a wipe.
struct Rig {
    FakeFrontEnd fe;
    FakeInput input;
    FakeSaves saves;
    FrontEndPassState state;
    std::atomic<bool> attract_allowed{false}, demo_active{false}, exit_to_menu{false};
    std::atomic<std::uint8_t> wipe{0};
    std::string new_game_hero;
    bool saves_before_profile = false;
    AttractCurtain curtain;
    std::int64_t now = 100 * kSecond;
    std::ostringstream out;
    std::unique_ptr<FrontEndPass> pass;

    Rig() {
        state.attract_enabled = true;
        state.cmos_path = "/saves/cmos.bin";
        FrontEndPass::Flags flags{&attract_allowed, &demo_active, &exit_to_menu, &wipe, &new_game_hero,
                                  &saves_before_profile};
        pass = std::make_unique<FrontEndPass>(state, fe, input, saves, flags, curtain, [this] { return now; }, &out);
        // Two heroes that differ in their last field: it is true for BRAM, whose start is logged
        // as bringing in progress made in a party.
        saves.list = {{"ARIN", "ARN", "1234", false}, {"BRAM", "BRM", "5678", true}};
    }
    void step(double seconds = 0.016) {
        // Time moves before the pass runs, so after step(10) the pass has already seen the ten
        // seconds. The default of 0.016 s is about one frame at 60 Hz.
        now += static_cast<std::int64_t>(seconds * kSecond);
        (*pass)();
    }
    std::string log() const { return out.str(); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FrontEndStartGame, PlainStartPressesCoinsAndStartThenLiftsTheTitleOnceTheArcadeIsReady) {
    Rig r;
    r.fe.status = kValid;  // not yet in attract
    r.fe.actions = {kActionStartGame};
    r.step();
    EXPECT_EQ(r.input.presses, (std::vector<std::string>{"start 0"}));
    EXPECT_TRUE(r.state.launch_pending);
    EXPECT_EQ(r.log(), "Front end: Start Game\n");
    EXPECT_EQ(r.fe.join_progress, 0) << "the title shows the join progress";
    EXPECT_EQ(r.fe.status_text, "Starting as soon as the arcade is ready...");
    r.step();
    EXPECT_FALSE(r.attract_allowed.load()) << "no attract while a launch is pending";
    // The status is the one thing changed before the next pass, so it is the attract bit that ends
    // the launch and hides the title.
    r.fe.status = kValid | kAttract;
    r.step();
    EXPECT_FALSE(r.state.launch_pending);
    EXPECT_EQ(r.fe.calls.back(), "hide");
}

TEST(FrontEndStartGame, BusyInputDoesNothingAndLogsNothing) {
    Rig r;
    // Player 3 has an Add Health request running, so the input is not idle although nobody is
    // starting.
    r.input.player = 2;
    r.input.start_game = false;
    r.fe.actions = {kActionStartGame, kActionAddHealth};
    r.step();
    // A second pass, because the fake hands out one action per call and both have to be seen being
    // dropped.
    r.step();
    EXPECT_TRUE(r.input.presses.empty());
    EXPECT_EQ(r.log(), "");
}

TEST(FrontEndStartGame, JoinedPlayersAreQueuedAndTheTitleLiftsOnPlayOrAfterFifteenSeconds) {
    Rig r;
    r.input.player = 2;  // player 3 is being pressed in already: its queue_start fails
    r.input.start_game = true;
    r.fe.joins = {{0, true}, {1, false}, {2, false}};
    r.fe.actions = {kActionStartGame};
    r.step();
    // There is no line for player 3, whose queue_start was refused: the log names players that
    // were really queued. The boolean of a join selects the words keyboard or controller.
    EXPECT_EQ(r.log(), "Front end: Start Game for player 1 (keyboard)\nFront end: Start Game for player 2 (controller)\n");
    EXPECT_EQ(r.state.launch_started, r.now) << "the clock starts at the first join";
    const std::int64_t started = r.now;
    r.fe.status = kValid;  // busy and not yet confirmed: waiting
    // Ten seconds in, the limit is not reached, and the start time must not move or the wait would
    // never run out.
    r.step(10);
    EXPECT_TRUE(r.state.launch_pending);
    EXPECT_EQ(r.state.launch_started, started);
    // 10 + 5.1 s passes the 15 s limit, so the title lifts without any sign of play.
    r.step(5.1);
    EXPECT_FALSE(r.state.launch_pending);
    EXPECT_TRUE(has(r.log(), "Front end: the arcade's screens are up; the title lifts (time limit)\n")) << r.log();

    Rig q;
    q.fe.joins = {{1, false}};
    q.fe.actions = {kActionStartGame};
    q.step();
    q.fe.status = kValid | kPlay;
    q.step();
    // The newline directly after "lifts" matters: it keeps the time-limit line from matching.
    EXPECT_TRUE(has(q.log(), "Front end: the arcade's screens are up; the title lifts\n"));

    Rig idle;  // the queue emptied within 15 s without play: the title stays
    idle.fe.joins = {{1, false}};
    idle.fe.actions = {kActionStartGame};
    idle.step();
    // Emptied by hand, with no request active and no play bit. Nothing is left to wait for, so the
    // launch is dropped instead of running to the time limit.
    idle.input.queue.clear();
    idle.fe.status = kValid;
    idle.step();
    EXPECT_FALSE(idle.state.launch_pending);
    EXPECT_EQ(idle.fe.screen, 1);
}

TEST(FrontEndStartGame, StartDuringAnAttractDemoIsServedOnceTheDemoEnds) {
    Rig r;
    r.demo_active = true;
    r.fe.start_black = true;
    r.fe.actions = {kActionStartGame};
    r.step();
    EXPECT_TRUE(r.input.presses.empty());
    // The press is kept in the state, since the action queue has already given it up and would not
    // deliver it again.
    EXPECT_EQ(r.state.deferred_action, kActionStartGame);
    EXPECT_FALSE(r.attract_allowed.load()) << "the attract stops while the title starts from black";
    r.step();
    EXPECT_EQ(r.state.deferred_action, kActionStartGame) << "not lost while the demo plays";
    r.demo_active = false;
    r.fe.start_black = false;
    // The demo is over and the title no longer starts from black, so the kept action is served as
    // if it had just been pressed, and then cleared to prevent a second start.
    r.step();
    EXPECT_EQ(r.input.presses, (std::vector<std::string>{"start 0"}));
    EXPECT_EQ(r.state.deferred_action, 0);
}

TEST(FrontEndContinue, ContinueStartsTheLastHerosGameOnceTheTitleIsBlack) {
    Rig r;
    r.saves.last_name = "BRAM";
    // A new generation makes the pass read the last hero again and refresh the title's entry.
    r.saves.gen = 3;
    // A seat left from an earlier game, in a slot the new hero does not use. Without the clearing,
    // OTHER would still sit in slot 2.
    r.saves.seats[2] = "OTHER";
    r.fe.actions = {kActionContinue};
    r.step();
    EXPECT_EQ(r.fe.continue_name, "BRAM");
    EXPECT_EQ(r.state.pending_hero, "BRAM");
    // Continue takes two steps: the title is held and the name parked in pending_hero, and the
    // start follows when the title reports black.
    EXPECT_EQ(r.fe.calls, (std::vector<std::string>{"hold on"}));
    EXPECT_TRUE(r.input.presses.empty()) << "waits for the title to fade to black";
    r.fe.start_black = true;
    r.step();
    EXPECT_EQ(r.saves.seats, (std::map<int, std::string>{{0, "BRAM"}})) << "seats cleared, the hero in slot 0";
    EXPECT_EQ(r.input.presses, (std::vector<std::string>{"start 0"}));
    // Marks a start with a chosen hero, which ends on the play bit and logs the character select
    // instead of the arcade's screens.
    EXPECT_TRUE(r.state.hero_launch);
    EXPECT_TRUE(has(r.log(), "Save: player 1 plays BRAM (BRM 5678), bringing in progress made in a party\n"));
    EXPECT_TRUE(has(r.log(), "Front end: Start Game as BRAM\n"));
    r.fe.status = kValid | kPlay;
    r.step();
    EXPECT_EQ(r.fe.calls.back(), "hide");
    EXPECT_TRUE(has(r.log(), "Front end: the character select is up; the title lifts\n"));
    EXPECT_FALSE(r.state.launch_pending || r.state.hero_launch);
}

// The title offers Continue from its first frame, before any pass: a
// press that meets the title at once chooses the last hero, not New
// Profile. Later the entry follows the saves' changes.
TEST(FrontEndContinue, TheTitleOffersTheLastHeroFromItsFirstFrame) {
    Rig r;
    r.saves.last_name = "BRAM";
    // Called without any step, so the name has to come from start() itself.
    r.pass->start();
    EXPECT_EQ(r.fe.continue_name, "BRAM") << "set before the first pass";
    r.saves.last_name = "ARIN";
    r.step();
    EXPECT_EQ(r.fe.continue_name, "BRAM") << "the saves did not change";
    // The hero changed two passes ago, but the new generation is what makes the pass look.
    r.saves.gen = 1;
    r.step();
    EXPECT_EQ(r.fe.continue_name, "ARIN");
}

TEST(FrontEndContinue, AHeroNoLongerInTheSaveStartsNothing) {
    Rig r;
    // Set directly, as if the hero had vanished between the press and the black title.
    r.state.pending_hero = "GONE";
    r.fe.start_black = true;
    r.step();
    EXPECT_TRUE(has(r.log(), "Front end: hero GONE is not in the save; nothing started\n"));
    // The hold has to be released here, or the title would stay in its held start with nothing
    // coming. The name is cleared too, so the lookup is not repeated on each pass.
    EXPECT_EQ(r.fe.calls, (std::vector<std::string>{"hold off"}));
    EXPECT_TRUE(r.state.pending_hero.empty());
}

TEST(FrontEndContinue, ProfileActionsAreDroppedWhileAHeroIsPending) {
    Rig r;
    r.state.pending_hero = "ARIN";
    // The action is consumed but opens no screen: a second choice must not replace the hero whose
    // start is already under way.
    r.fe.actions = {kActionLoadProfile};
    r.step();
    EXPECT_EQ(r.fe.screens_shown, 0);
}

TEST(FrontEndNewGame, NewProfileOverAnOldSaveArmsTheEraseAndCancelKeepsTheSave) {
    Rig r;
    r.saves.list.clear();
    // The hero list is empty, yet an older save exists from before there were profiles. A first
    // profile would therefore replace something, and New Profile counts as a New Game.
    r.saves_before_profile = true;
    r.fe.actions = {kActionNewProfile};
    r.step();
    EXPECT_TRUE(r.state.erase_pending);
    ASSERT_TRUE(r.fe.last_screen);
    EXPECT_EQ(r.fe.last_screen->kind, "keyboard");
    r.fe.last_screen->r = {1, kPurposeNewProfile, 0, "", false};
    r.step();
    EXPECT_TRUE(has(r.log(), "Front end: New Game cancelled; the save is kept\n"));
    // Arming alone changes nothing on disk: after the cancel there is neither a wipe request nor a
    // board restart.
    EXPECT_FALSE(r.state.erase_pending);
    EXPECT_EQ(r.wipe.load(), 0);
    EXPECT_FALSE(r.exit_to_menu.load());
}

TEST(FrontEndNewGame, CommittedNameWipesRestartsAndStartsOnlyAfterTheWipe) {
    Rig r;
    r.fe.actions = {kActionLoadProfile};
    r.step();
    // Opens the name keyboard with its new_game flag set. The erase is armed but waits for a
    // committed name, so backing out is still possible.
    r.fe.last_screen->r = {3, kPurposeLoadProfile, 0, "", false};  // New Game on the list
    r.step();
    EXPECT_TRUE(r.state.erase_pending);
    EXPECT_TRUE(r.fe.last_screen->new_game);
    EXPECT_TRUE(has(r.log(), "the save is erased once the name is committed\n"));
    r.saves_before_profile = true;
    r.fe.last_screen->r = {2, kPurposeNewProfile, 0, "CARA", true};
    // Black in the same pass as the commit, so the title no longer holds the start back. What
    // delays it now is the wipe request.
    r.fe.start_black = true;
    r.step();
    // 1 asks for the wipe and 0 reports it done. The hero's name is passed beside it in
    // new_game_hero, for the side that wipes to create the hero.
    EXPECT_EQ(r.wipe.load(), 1);
    EXPECT_EQ(r.new_game_hero, "CARA");
    EXPECT_TRUE(r.exit_to_menu.load());
    EXPECT_FALSE(r.saves_before_profile);
    EXPECT_EQ(r.state.pending_hero, "CARA");
    EXPECT_TRUE(has(r.log(), "Front end: CARA made for player 1\nFront end: New Game - the save is erased for CARA\n"));
    EXPECT_EQ(r.input.presses, (std::vector<std::string>{"reset"})) << "nothing starts before the wipe";
    // The run thread wipes and makes the hero.
    r.saves.list.push_back({"CARA", "CAR", "0001", false});
    // Cleared after the hero is in the list. The pass looks CARA up as soon as the wipe is over,
    // and in the other order it could find no such hero and start nothing.
    r.wipe = 0;
    r.step();
    EXPECT_EQ(r.input.presses.back(), "start 0");
    EXPECT_TRUE(has(r.log(), "Front end: Start Game as CARA\n"));
}

TEST(FrontEndHealth, AddHealthHidesTheFrontEndAndInsertsACoinForTheActingPlayer) {
    Rig r;
    r.fe.screen = 2;
    // Counted from 0, so the log below says player 3.
    r.fe.player = 2;
    r.fe.actions = {kActionAddHealth};
    r.step();
    EXPECT_EQ(r.input.presses, (std::vector<std::string>{"health 2"}));
    EXPECT_EQ(r.fe.calls, (std::vector<std::string>{"hide"}));
    EXPECT_EQ(r.log(), "Front end: Add Health for player 3\n");
    EXPECT_EQ(r.fe.join_progress, -1) << "an Add health request is no join";
    // In a party, at every moment of it, the local player. Caught: while a
    // synchronization stopped the lockstep, a member's Add Health went to
    // player 1.
    struct Moment {
        const char* what;
        bool active, launched, synchronizing;
    };
    // In each row at least one of the three party flags is set, and any of them has to be enough.
    // fe.player still holds 2 from above, so "health 2" would show that the local player was
    // ignored.
    for (const Moment& m : {Moment{"playing", true, true, false}, Moment{"a drop-in's synchronization", false, true, true},
                            Moment{"the launch's synchronization", false, false, true},
                            Moment{"between a synchronization and the lockstep", false, true, false}}) {
        // Ends the request of the round before. The input would otherwise be busy and the pass
        // would drop the action.
        r.input.player = -1;
        r.fe.party = m.active;
        r.fe.launched = m.launched;
        r.fe.synchronizing = m.synchronizing;
        r.fe.local = 1;
        r.fe.actions = {kActionAddHealth};
        r.step();
        EXPECT_EQ(r.input.presses.back(), "health 1") << m.what;
    }
}

TEST(FrontEndExit, ExitToMenuClearsSeatsAndRequestsTheBoardRestart) {
    Rig r;
    r.fe.screen = 2;
    r.saves.seats[0] = "ARIN";
    // A queued start, a seat and a pending hero are all set beforehand: if one survived, it would
    // carry over into the restarted board.
    r.input.queue = {1};
    r.state.pending_hero = "ARIN";
    r.fe.actions = {kActionExitToMenu};
    r.step();
    EXPECT_TRUE(r.exit_to_menu.load());
    EXPECT_TRUE(r.saves.seats.empty());
    EXPECT_TRUE(r.input.queue.empty());
    EXPECT_TRUE(r.state.pending_hero.empty());
    EXPECT_EQ(r.fe.screen, 1);
    EXPECT_TRUE(has(r.log(), "Front end: Exit to Menu confirmed; the board restarts\n"));
}

TEST(FrontEndJoins, OnlyTheFirstJoinOfAPassOpensAScreenAndSeatedHeroesGiveTheKeyboard) {
    Rig r;
    r.fe.screen = 0;
    r.fe.status = kValid | kPlay;
    // Two presses in one pass. Just one hero screen can be open, so the first press gets it and
    // the second must not replace it.
    r.input.join_presses = {1, 2};
    r.step();
    EXPECT_EQ(r.fe.screens_shown, 1);
    EXPECT_EQ(r.fe.last_screen->kind, "list");
    EXPECT_EQ(r.fe.last_screen->player, 1);
    EXPECT_TRUE(r.input.hold);
    EXPECT_EQ(r.log(), "Front end: player 2 pressed Start; the game waits while they choose a hero\n");
    // Chosen: seated and queued; the game goes on.
    r.fe.last_screen->r = {2, kPurposeJoin, 1, "ARIN", false};
    r.step();
    EXPECT_FALSE(r.input.hold);
    EXPECT_EQ(r.saves.seats[1], "ARIN");
    // The joining player goes into the queue and is not pressed in directly, so the injector can
    // serve players one after another.
    EXPECT_EQ(r.input.queue, (std::deque<int>{1}));
    // There is no " last" suffix: a hero who joins a running game does not become the one Continue
    // offers.
    EXPECT_EQ(r.saves.touched.back(), "ARIN");

    Rig k;
    k.fe.screen = 0;
    // Both saved heroes are seated, in slots 0 and 3, so a list would have nothing to offer the
    // joining player. The keyboard gets their names as already in use.
    k.saves.seats = {{0, "ARIN"}, {3, "BRAM"}};
    k.input.join_presses = {2};
    k.step();
    EXPECT_EQ(k.fe.last_screen->kind, "keyboard") << "every hero is seated elsewhere";
    EXPECT_EQ(k.fe.last_screen->in_use, (std::vector<std::string>{"ARIN", "BRAM"}));
}

TEST(FrontEndJoins, AStartThatTookNoCreditReleasesTheJoinAndSaysSo) {
    Rig r;
    r.fe.screen = 0;
    r.fe.status = kValid;
    r.input.given_up = {3};
    r.step();
    // The join is released first. The front end was hidden, so the title is then brought back to
    // carry the message, which counts players from 1.
    EXPECT_EQ(r.fe.calls, (std::vector<std::string>{"release 3", "show_title"}));
    EXPECT_EQ(r.fe.status_text, "Player 4 could not join: the arcade took no credit.");
}

// The title waits in black for the game's attract. A program that never
// reaches it shows its own picture 15 s after its start-up is over; while a
// fast boot hides the start-up, and once the attract came, the title waits.
TEST(FrontEndTitle, ATitleWaitingForAnAttractThatNeverComesLiftsAfterFifteenSeconds) {
    Rig r;
    r.fe.status = kValid;  // in no attract
    r.fe.title_waiting = true;
    // A global that outlives the test, so it has to be back at 0 before the test ends or later
    // tests would run with a hidden start-up.
    g_fast_boot.store(1);
    // Forty seconds, far beyond the limit, which shows that hidden time does not count at all.
    for (int i = 0; i < 40; ++i) r.step(1.0);
    EXPECT_EQ(r.fe.screen, 1) << "a hidden start-up is not over";
    g_fast_boot.store(0);
    // The first pass after the start-up begins the count; the next one stands at 14.5 s, just
    // under the limit.
    r.step(1.0);
    r.step(14.5);
    EXPECT_EQ(r.fe.screen, 1);
    r.fe.settings = true;  // the options open: the count starts again
    r.step(1.0);
    r.fe.settings = false;
    // The count begins anew with the options closed. 14.5 s later the title still stands, and one
    // more second makes 15.5 s and lifts it.
    r.step(1.0);
    r.step(14.5);
    EXPECT_EQ(r.fe.screen, 1);
    r.step(1.0);
    EXPECT_EQ(r.fe.screen, 0);
    EXPECT_EQ(r.fe.calls.back(), "hide");
    EXPECT_TRUE(has(r.log(), "Front end: the game did not reach its title screen; its own picture is shown\n"))
        << r.log();

    Rig ready;
    // The status keeps its default with the attract bit set, so waiting in black is not a failure
    // here and no limit applies.
    ready.fe.title_waiting = true;  // in attract: the title's own reveal follows
    for (int i = 0; i < 40; ++i) ready.step(1.0);
    EXPECT_EQ(ready.fe.screen, 1);
}

// A start-up that a fast boot hid and that ran out of time leaves the title
// waiting on a game that is not ready: the title's status says so until the
// attract comes or the game's own picture is shown, and comes back after
// the options were open. A title that waits with no hidden start-up before
// it (no fast boot) says nothing.
TEST(FrontEndTitle, ATitleWaitingAfterAHiddenStartUpSaysTheGameIsNotReadyYet) {
    const std::string not_ready = "Starting as soon as the arcade is ready...";
    struct Case {
        const char* what;
        bool hidden_first;
        bool attract_comes;   // the attract comes 4 s into the wait
        std::string said_while_waiting, said_at_end;
    };
    // Without an attract the message is still set at the end: showing the game's own picture hides
    // the title but does not clear its text. Where the attract comes, the text is cleared and the
    // title stays.
    const Case cases[] = {
        {"hidden start-up, no attract: the picture is shown", true, false, not_ready, not_ready},
        {"hidden start-up, then the attract", true, true, not_ready, ""},
        {"no fast boot", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.fe.status = kValid;
        r.fe.title_waiting = true;
        g_fast_boot.store(c.hidden_first ? 1 : 0);
        // One pass under the hidden start-up is what lets the pass know later that there was one.
        // In the last row it runs with the flag at 0, and the title stays silent throughout.
        r.step(1.0);
        EXPECT_EQ(r.fe.status_text, "") << "nothing while the start-up is hidden";
        g_fast_boot.store(0);
        r.step(1.0);
        EXPECT_EQ(r.fe.status_text, c.said_while_waiting);
        r.fe.settings = true;
        r.step(1.0);
        // The text goes away while the options are open and has to be set again afterwards, so the
        // pass must remember more than having said it once.
        EXPECT_EQ(r.fe.status_text, "") << "the options cover the title";
        r.fe.settings = false;
        r.step(1.0);
        EXPECT_EQ(r.fe.status_text, c.said_while_waiting);
        if (c.attract_comes) {
            // Four seconds are well inside the limit, so the attract arrives while the title is
            // still up.
            r.step(4.0);
            r.fe.status = kValid | kAttract;
            r.fe.title_waiting = false;
        }
        // The count began again when the options closed, so 15.5 s is past the limit for the rows
        // without an attract. With the attract there is no limit left to reach.
        r.step(15.5);
        EXPECT_EQ(r.fe.screen, c.attract_comes ? 1 : 0);
        EXPECT_EQ(r.fe.status_text, c.said_at_end);
    }
}

TEST(FrontEndPlay, TheEndOfAGameBringsTheTitleBackAndAPartysTheLobby) {
    Rig r;
    r.fe.screen = 0;
    r.fe.status = kValid | kPlay;
    r.saves.seats[0] = "ARIN";
    // This pass has to see the play bit. The end of a game is the change from play to attract, and
    // attract alone, as at start-up, is no end.
    r.step();
    r.fe.status = kValid | kAttract;
    r.step();
    EXPECT_TRUE(has(r.log(), "Front end: the game ended; back to the title\n"));
    EXPECT_EQ(r.fe.screen, 1);
    EXPECT_TRUE(r.saves.seats.empty());

    Rig p;
    p.fe.screen = 0;
    p.fe.party = p.fe.launched = true;
    p.fe.status = kValid | kPlay;
    p.saves.seats[0] = "ARIN";
    p.step();
    p.fe.status = kValid | kAttract;
    p.step();
    EXPECT_TRUE(has(p.log(), "Front end: the party's game ended; back to the lobby\n"));
    // An exact comparison: the lobby opens and the single-player title is not shown as well.
    EXPECT_EQ(p.fe.calls, (std::vector<std::string>{"lobby"}));
    EXPECT_EQ(p.saves.seats.size(), 1u) << "the party keeps its seats";
}

TEST(FrontEndAttract, TheCurtainHeldAtStartIsHandedToTheDirectorOrLifted) {
    EXPECT_FALSE(attract_director_enabled(true, "0"));
    // A value that begins with 0 turns the director off, even "0ff". With no value the first
    // argument decides, and when that is false the director stays off.
    EXPECT_FALSE(attract_director_enabled(true, "0ff"));
    EXPECT_TRUE(attract_director_enabled(true, nullptr));
    EXPECT_TRUE(attract_director_enabled(true, "1"));
    EXPECT_FALSE(attract_director_enabled(false, nullptr));

    Rig r;
    r.fe.screen = 0;
    r.pass->start();
    EXPECT_EQ(r.fe.calls, (std::vector<std::string>{"show_title"}));
    EXPECT_TRUE(r.state.curtain_held);
    // Fully closed from the start, before any pass has run, so no frame of the game shows through.
    EXPECT_FLOAT_EQ(r.curtain.level(r.now), 1.0f);
    // On the title, in attract and outside a party, the first pass allows the attract and gives up
    // its hold on the curtain.
    r.step();
    EXPECT_TRUE(r.attract_allowed.load());
    EXPECT_FALSE(r.state.curtain_held) << "the director owns the curtain now";

    Rig off;
    off.state.attract_enabled = false;
    off.pass->start();
    EXPECT_FALSE(off.state.curtain_held);
    off.step();
    EXPECT_FALSE(off.attract_allowed.load());

    Rig lift;
    lift.pass->start();
    // The title is gone before the first pass, so no director takes the curtain over. The pass has
    // to lift it itself, or the picture would stay black.
    lift.fe.screen = 0;
    lift.step();
    EXPECT_FALSE(lift.state.curtain_held);
    // The level is asked for one second ahead, because the curtain fades over time and is not
    // clear at once.
    EXPECT_FLOAT_EQ(lift.curtain.level(lift.now + kSecond), 0.0f) << "faded clear";

    Rig party;
    // The title and status are the same as in the first rig; the party alone withholds the
    // attract.
    party.fe.party = true;
    party.step();
    EXPECT_FALSE(party.attract_allowed.load());
}

TEST(FrontEndCaptures, EachPictureIsTakenOnceAndProfilePicturesStopAtSix) {
    Rig r;
    r.state.ui_capture_dir = "/caps";
    // 200 passes of 0.05 s, and still a single picture: a capture is remembered by its name and
    // not repeated.
    for (int i = 0; i < 200; ++i) r.step(0.05);  // 10 s on the title in attract
    EXPECT_EQ(r.fe.captures, (std::vector<std::string>{"/caps/ui_title.ppm"}));
    r.fe.phase = "start_black";
    // Half-way through the phase, so the picture shows the transition and not one of its ends.
    r.fe.progress = 0.5f;
    // One slot in use is enough for the picture of the title with a player joining.
    r.fe.slots = {0, 2, 0, 0};
    r.step();
    r.step();
    EXPECT_EQ(r.fe.captures, (std::vector<std::string>{"/caps/ui_title.ppm", "/caps/ui_start_black.ppm",
                                                       "/caps/ui_title_joining.ppm"}));
    r.fe.phase = "";
    r.fe.captures.clear();
    for (int n = 0; n < 8; ++n) {
        // A new object each round counts as a new screen. Its result stays at the default, so the
        // pass keeps it open for the 30 passes, 1.5 s, that its picture may need.
        r.state.profile_screen = std::make_shared<FakeScreen>();
        for (int i = 0; i < 30; ++i) r.step(0.05);
    }
    // Eight screens were opened and six pictures taken. The numbers run from 0 to 5, and the last
    // two screens leave no file.
    ASSERT_EQ(r.fe.captures.size(), 6u);
    EXPECT_EQ(r.fe.captures.front(), "/caps/ui_profile_0.ppm");
    EXPECT_EQ(r.fe.captures.back(), "/caps/ui_profile_5.ppm");
}

}  // namespace
}  // namespace qel
