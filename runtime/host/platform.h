// Platform facade: the one object through which the program reaches the PC's
// window. It opens the window (shown, or hidden until the first game frame),
// picks the presentation path (a GPU presenter when one is offered, else the
// SDL renderer), pumps window events (quit and close, resize, display and
// renderer resets, focus with its title and pause rules), applies the window
// mode with exclusive fullscreen falling back to borderless, and tears all of
// it down in order. It also owns the players' controls (the seats, the input
// pass of every pump) and the sound out (the audio output path with the title
// music beside it). Main thread only unless an operation says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/movies/movie_env.h"
#include "runtime/host/input/pad_state.h"
#include "runtime/host/platform/platform_environment.h"
#include "runtime/host/present/presenter.h"
#include "runtime/host/ui/pc_menu/ui_gallery_hook.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/settings/pc_settings.h"

struct SDL_Window;

namespace qel::ui {
class UiShell;
}
namespace qel::movies {
struct MovieShown;
}
namespace qel::party_toasts {
struct Toast;
}
namespace qel::front_end {
class Model;
}

namespace qel {

class AudioOutputPath;
class OperatorSwitches;
class HostScreen;
class OutputPathGuard;
class PartyFeed;
class RumbleTarget;
class TitleMusic;
struct AppliedSettings;
struct AudioDiagnostics;
struct PcSettings;
struct VideoFrame;

struct PlatformController {
    std::string identity;
    std::string name;
    int id = 0;
    int seat = -1;  // 0-3, -1 when on no seat
};

struct PresentationDiagnostics {
    std::uint64_t frames_presented = 0;
    std::uint64_t frames_submitted = 0;
    std::uint64_t frames_drawn = 0;   // presentations that drew a picture
};

class Platform {
public:
    static constexpr const char* kWindowTitle = "Tolvane Ashkeep \u2014 native PC port";
    static constexpr const char* kFocusedTitle = "Tolvane Ashkeep";
    static constexpr const char* kUnfocusedTitle =
        "Tolvane Ashkeep - click this window to play (controls are off while it is not focused)";

    struct Options {
        PlatformEnvironment environment = PlatformEnvironment::from_process();
        // The GPU presenter's factory; empty where none is built.
        PresenterFactory gpu_presenter;
        // The high-definition movies' switches (their folder among them).
        movies::MovieEnv movies = movies::movie_env();
        // The window size came from --width/--height: a windowed start keeps
        // it even when it is larger than the display (it is only placed on
        // the screen); otherwise a size that does not fit is made smaller.
        bool window_size_given = false;
        // The run's scene source: the menu's Apply and previews hand it their
        // record, the statistics and the quality detection ask it for its
        // frame times, the title screen moves its camera.
        gpu::SceneSourceLink* scene_source = &gpu::no_scene_source();
        // Ends the process with a code at once (the program's exit routine):
        // a SIGTERM or SIGINT while the window manager has not mapped the
        // window SDL waits for ends the run through it. Null leaves such an
        // end to the window manager.
        void (*end_process)(int code) = nullptr;
        // The PC menu's gallery of other screens (empty: none).
        UiGalleryHook ui_gallery{};
    };

    // Validates the settings (their error propagates before any SDL call),
    // starts SDL video, opens the window and the presentation path. A
    // windowed start opens the window inside the display's usable area
    // (see window_placement.h) and says so on standard output when the size
    // changed or cannot fit. Throws
    // std::runtime_error on SDL failures ("SDL video initialization: ...").
    Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
             bool start_hidden);
    Platform(const PcSettings& settings, std::function<void(const PcSettings&)> save_settings, bool settings_only,
             bool start_hidden, Options options);
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // One event pass; false once the user asked to quit (a quit or
    // window-close event ends the pass at once, leaving later events queued;
    // a window close while the PC menu holds unsaved changes opens its
    // Unsaved changes dialog instead, and a second one goes through).
    // Every event also reaches the controls; after the events come the input
    // pass (the pads and switches below) and the title music's step.
    bool pump();

    void title(const std::string& text);
    // Takes the window off the screen at the close, without waiting for it.
    void hide();
    void request_focus();
    void set_input_without_focus(bool on);
    void show_error(const std::string& title, const std::string& text);

    // Presentation (the main loop's calls).
    bool presentation_due() const;
    void present_frame(const std::shared_ptr<const VideoFrame>& frame);
    void present_rgba(const void* rgba, int width, int height, int pitch);
    void present_idle();
    // For loops that show only the interface: waits until an event arrives,
    // or until the idle screen's slow redraw is due, unless the interface
    // asked for more frames (input just came, or something moves).
    void wait_for_change();
    // The same wait, for at most `most_ms`.
    void wait_for_change(std::uint64_t most_ms);
    // Whether the interface wants its next frame now (input came, something
    // moves, or the idle screen's slow redraw is due).
    bool interface_frame_due() const;
    // Notices live over the picture (the party's and the achievements'
    // toasts, the quality plaque, the hints): they move on their own, so
    // they get frames whether or not the game draws.
    bool notices_live() const;
    // The main loop rests under a page over a game that sends no new
    // picture: the interface layer the GPU presenter shows is then rebuilt
    // only when the interface wants a frame, as the SDL path's is.
    void set_resting(bool resting);
    bool waiting_for_first_frame() const;
    PresentationDiagnostics presentation_diagnostics() const;
    // The presenter's statistics on standard error (with the presenter log
    // on), once; the window's release gives them when this did not.
    void report_presenter();
    // An interface change is not all on the screen yet: a new font atlas
    // (text at a new size) is asked for or built on its worker, the frames
    // meanwhile drawing with the atlas in use, or a change too large to
    // upload in one frame goes up over the next frames under the interface
    // drawn before it. A reader of the picture that wants the interface as
    // last asked for keeps presenting until this is false.
    bool interface_change_going_up() const;
    // Presents once more and reads the window's pixels back, with all of
    // the interface last drawn (a change still going up is put in force for
    // it); false when the presentation path cannot read back.
    bool capture_window(PresentedPicture& out);
    // The frames-per-second cap of the SDL path (0 = none).
    std::uint32_t presentation_cap() const;
    // The output size in pixels: the desktop mode for borderless fullscreen,
    // else the window's drawable size.
    void window_pixels(std::uint32_t& width, std::uint32_t& height, bool borderless) const;

    // State the rest of the program reads.
    const PcSettings& settings() const;
    // Counts the settings put in force (1 for the start's, one more for each
    // Apply), so a reader takes a change once.
    std::uint64_t settings_generation() const;
    // Applies settings from outside the PC menu (the first-run import):
    // refused with "Use the open settings transaction to apply changes."
    // while the menu is open; leaves the stock arcade view, applies (a failed
    // display change is rolled back and its error thrown) and rebuilds the
    // menu over the new settings.
    void apply_settings(const PcSettings& settings);
    // First-start quality detection: tried candidates are previewed while
    // the pumps watch the scene, the first that fits is applied and saved
    // through the menu's Apply & save; the menu or a host screen stops it.
    void start_quality_autodetect();
    bool quality_autodetect_active() const;
    bool settings_open() const;
    int front_end_screen() const;
    // True while the front end asks for a confirmation.
    bool front_end_confirming() const;
    // The player the pause page was opened for (0-3).
    int front_end_player() const;
    // The listed controllers with their seats.
    std::vector<PlatformController> controllers() const;
    bool focused() const;
    bool gameplay_suppressed() const;
    void clear_gameplay_suppressed();
    // Whether the first quit came by an end signal (SIGTERM, SIGINT: a
    // desktop session's end or a kill) rather than by a close of the window.
    bool quit_by_signal() const;
    // The STOP report's words when the first quit came by the window going
    // away under the program (destroyed by another client, its connection
    // to the display lost); empty otherwise.
    std::string window_loss_stop_words() const;
    bool quit_requested() const;
    // Gameplay input reaches the game: the window has focus, or input
    // without focus is allowed.
    bool gameplay_input_allowed() const;
    // The host pause the window asks for: with pause_unfocused on, once the
    // first frame was shown, while the window has no focus.
    bool hold_wanted() const;
    const Presenter& presenter() const;
    SDL_Window* native_window() const;

    // False when the window cannot be seen by anyone (SDL's offscreen or
    // dummy video driver, as on a machine without a display).
    bool window_visible() const;
    // The height in pixels of the primary display (SDL's display 0, the one
    // the window opens on), for a render scale of "match"; 0 when the run has
    // no display (the offscreen and dummy drivers of headless runs report a
    // made-up one) or SDL cannot tell.
    int primary_display_height() const;

    // Controls, as the last pump's input pass left them.
    const Pads& pads() const;
    // Bit 0 test, bit 1 service, bit 2 tilt.
    std::uint32_t operator_switches() const;
    // The switches while the PC menu is open (the pad reader withholds them
    // then): `reader` reads the keyboard when `keyboard` and every listed
    // controller when `controllers`.
    std::uint32_t menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers);
    // The player whose settings apply to pad position `pad` (0 beyond 3).
    int config_player(int pad) const;
    // Where the game's controller feedback goes (vibration and turbo cues;
    // requests from any thread, played by the pump).
    RumbleTarget& rumble_target();

    // Sound. The board's blocks (16-bit stereo at rate_num / rate_den Hz)
    // go through the host PCM output to the output path, each with the
    // audio enhancement in force; false when the path dropped the block. Run thread; throws std::invalid_argument for
    // an unusable rate or block.
    bool submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                          std::uint32_t rate_den);
    // The same with the block's music and voice stems (each may be null),
    // which the enhanced path carries to the enhancer.
    bool submit_qsn_audio(const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                          std::uint32_t rate_den, const std::int16_t* music, const std::int16_t* voice);
    // Any thread.
    double audio_queue_ms() const;  // negative without a feed in the last 250 ms
    void set_audio_reserve_ms(int milliseconds);
    void set_audio_paused(bool paused);
    AudioDiagnostics audio_diagnostics() const;
    AudioOutputPath& audio();
    TitleMusic& title_music();

    // Any thread: the value of the settings in force (the start's, then each
    // Apply's), whole: the run thread hands its rasterizer options and
    // renderer record to the board.
    std::shared_ptr<const AppliedSettings> applied_settings() const;
    // Run-thread words (single aligned atomics).
    void set_simulation_cycles(std::uint64_t cycles);
    // The game's cycles the run thread reported last (they stand while it rests).
    std::uint64_t simulation_cycles() const;
    void set_game_status(std::uint32_t word);
    std::uint32_t game_status() const;
    // The health offer the pause menu shows: cost in gold (-1 none, 0
    // free) and each player's gold.
    void set_health_offer(std::int64_t cost, const std::array<std::uint32_t, 4>& gold);
    // The buy-health hint: each player's health with the mask of the seats
    // in play, and a refused purchase (player 0-3, the gold needed and held).
    void set_hint_players(const std::array<int, 4>& health, unsigned mask);
    void note_health_refusal(int player, std::uint32_t needed, std::uint32_t held);
    void request_capture(const std::string& name);
    void set_data_folder(const std::string& text);

    // Interface pages. A host screen takes the window until it is done; the
    // PC menu and the pause menu open as F1 and Escape would open them.
    void show_screen(std::shared_ptr<HostScreen> screen);
    // Drops the host screen shown (nothing when none is), as its own done() would.
    void close_screen();
    // Plays an interface sound (a UiSound value) at the menu-sound volume.
    void play_ui_sound(int sound);
    bool screen_active() const;
    // While the players screen is the host screen, one character per slot:
    // "x" for a slot with a chosen controller, "-" for a free one; else "".
    std::string players_screen_slots() const;
    void open_settings();
    void open_pause(int player);
    // The front-end action left for the front-end pass (0 none), taken once.
    int take_front_end_action();
    // Leaves a front-end action for the pass, as a front-end choice would.
    void set_front_end_action(int action);
    // Closes the front-end page shown (the pause page), with the input
    // clean-up of every page change; nothing when none is shown.
    void hide_front_end();
    // Shows the title front end over the running game.
    void show_title();
    // The title and pause front end's state: its screen, transitions, the
    // title-join seats and the launch hold (main thread).
    front_end::Model& front_end();
    // The party service's notices and presence (not owned; null: none). Each
    // pump turns its notifications into party toasts and copies its
    // presence into the front end.
    void set_party_feed(PartyFeed* feed);
    const std::vector<party_toasts::Toast>& party_toast_list() const;
    // Where the front end reads the attract curtain's level (under the
    // curtain's own lock); 0 until set.
    void set_attract_level(std::function<double()> level);
    // Interface captures are checked with this guard (kept by the caller).
    void set_output_guard(const OutputPathGuard* guard);
    // What the PC menu shows above its pages about the settings file (lines
    // it skipped, unknown keys); empty for nothing.
    void set_settings_file_notes(std::vector<std::string> notes);
    // This run keeps no saves (another copy of the program keeps the save
    // folder): the window says so once, as soon as it shows.
    void tell_saves_not_kept();
    static constexpr const char* kSavesNotKeptNotice =
        "This copy keeps no saves: another copy of the game is using the save folder";
    // `--ui-capture DIR`: the pumps take a picture of each host page there.
    void set_ui_capture_dir(const std::string& dir);
    bool ui_capture_done() const;
    ui::UiShell& ui();
    // A named host action ("players", "reimport", "operator_menu",
    // "rumble_test:P[:PERCENT]", ...); throws std::runtime_error with the
    // action's failure ("unknown action ..." for any other text).
    void open_host_screen(const std::string& action);
    // Makes the import screen of the "reimport" action (it lives above the
    // window layer).
    void set_import_screen_factory(std::function<std::shared_ptr<HostScreen>(const std::string& data_folder)> factory);

    // High-definition movies. set_movie_shown: the game's movie frame on
    // screen, from the run thread. movie_showing: "name frame" of the HD
    // frame last drawn, empty when none. movie_active: an HD frame replaces
    // the game's movie picture now.
    void set_movie_shown(const movies::MovieShown& shown);
    std::string movie_showing() const;
    bool movie_active() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
