// The window as the routes, the run hook and live input see it: their
// interfaces forwarded to the platform facade, which sits below them and
// knows none of them. A run without a window has none of these.
#pragma once

#include "runtime/app/routes/platform_sink.h"
#include "runtime/gpu/movies/movie_overlay.h"
#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/profile/console_service.h"
#include "runtime/profile/profile_play.h"
#include "runtime/session/game_services.h"
#include "runtime/session/input/live_input.h"
#include "runtime/session/session_platform.h"
#include "runtime/settings/bridge/scene_picture_hold.h"

namespace qel {

// The audio route's sink: the board's blocks to the platform's output path.
// The music and voice stems are those of the settings the platform opened
// with (the second sound board is made at start); whether the room follows
// the realm is the audio enhancement of the settings in force, which every
// Apply of the menu puts in force. Run thread.
class PlatformSinkAdapter final : public PlatformSink {
public:
    explicit PlatformSinkAdapter(Platform& platform);
    AudioEnhancement audio_enhancement() const override;
    // The room goes to the host audio, which hands it to the enhancer with
    // every enhanced block.
    void set_host_audio_room(uint8_t room) override;
    // The stems travel with the block: on the enhanced path the enhancer
    // sets the music's level in the mix from them (the plain path ignores them).
    void submit_qsn_audio(const int16_t* samples, uint64_t frames, uint32_t rate_num, uint32_t rate_den,
                          const int16_t* music, const int16_t* voice) override;

private:
    Platform& platform_;
    AudioEnhancement enhancement_;
};

// The run hook's platform: the party through the glue (none without one),
// the run-thread words and the audio path.
class SessionPlatformAdapter final : public SessionPlatform {
public:
    explicit SessionPlatformAdapter(Platform& platform, MultiplayerGlue* party = nullptr)
        : platform_(platform), party_(party) {}
    bool multiplayer_synchronizing() override { return party_ && party_->synchronizing(); }
    bool multiplayer_active() override { return party_ && party_->active(); }
    bool multiplayer_launched() override { return party_ && party_->launched(); }
    std::int64_t multiplayer_take_clock_nudge_us() override { return party_ ? party_->take_clock_nudge_us() : 0; }
    void multiplayer_checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& producer,
                                     const std::function<void(const std::vector<std::uint8_t>&)>& consumer) override;
    void set_simulation_cycles(std::uint64_t cycles) override { platform_.set_simulation_cycles(cycles); }
    void set_game_status(std::uint32_t status) override { platform_.set_game_status(status); }
    void set_audio_reserve_ms(int milliseconds) override { platform_.set_audio_reserve_ms(milliseconds); }
    double audio_queue_ms() override { return platform_.audio_queue_ms(); }
    void set_audio_paused(bool paused) override { platform_.set_audio_paused(paused); }

private:
    Platform& platform_;
    MultiplayerGlue* party_;
};

// The run hook's movie probe in the movie overlay's terms: the fade is kept
// to 0..255 and at most the overlay's number of text boxes is taken.
movies::MovieShown movie_shown_for_overlay(const MovieShown& probed);

// The game services' links of a window run: the movie probe's reports go to
// the platform's movie overlay. Run thread.
class PlatformServiceLinks final : public RunServiceLinks {
public:
    explicit PlatformServiceLinks(Platform& platform) : platform_(platform) {}
    void set_movie_shown(const MovieShown& shown) override {
        platform_.set_movie_shown(movie_shown_for_overlay(shown));
    }
    PackSwitches pack_switches() const override;

private:
    Platform& platform_;
};

// Live input's host: the platform's pump and pads, its PC menu and pause
// page, and the party through the glue (none without one). There is no
// scene preview in this build, so it answers "none". While the PC menu is open the operator switches are
// read straight from the keyboard and the controllers (the pad reader
// withholds them then). The players-in-game mask comes from the game status
// word; without hero profiles (and the front end's join screen) every seat
// counts as seated, so a player's START reaches the game.
class LiveInputHostAdapter final : public LiveInputHost {
public:
    explicit LiveInputHostAdapter(Platform& platform, MultiplayerGlue* party = nullptr, bool saves_written = true)
        : platform_(platform), party_(party), saves_written_(saves_written) {}
    bool pump() override { return platform_.pump(); }
    Pads pads() override { return platform_.pads(); }
    std::uint32_t operator_switches() override { return platform_.operator_switches(); }
    std::uint32_t menu_operator_switches(OperatorSwitches& reader, bool keyboard, bool controllers) override {
        return platform_.menu_operator_switches(reader, keyboard, controllers);
    }
    int config_player(int pad) override { return platform_.config_player(pad); }
    const PcSettings& settings() override { return platform_.settings(); }
    std::uint32_t game_status() override { return platform_.game_status(); }
    std::uint32_t players_joined() override;
    bool seated(int player) override { return profile_play::seated(player); }
    bool menu_open() override { return platform_.settings_open(); }
    bool pause_screen_open() override { return platform_.front_end_screen() == 2; }
    bool gameplay_suppressed() override { return platform_.gameplay_suppressed(); }
    bool focused() override { return platform_.focused(); }
    bool first_frame_presented() override { return !platform_.waiting_for_first_frame(); }
    // A preview child's capture holds the game while it takes its shots.
    bool scene_preview_pause() override { return gpu::scene_preview_hold(); }
    // A save runs until the run thread has reported and written the commit
    // the game finished: a hold that began before that would keep it back.
    bool console_save_busy() override { return console::save_busy() || console::save_untaken(); }
    void request_console_save(unsigned player_mask) override { console::request_save(player_mask); }
    void hide() override { platform_.hide(); }
    void set_audio_paused(bool paused) override { platform_.set_audio_paused(paused); }
    bool party_active() override { return party_ && party_->active(); }
    bool saves_written() override { return saves_written_; }
    bool party_launched() override { return party_ && party_->launched(); }
    bool party_synchronizing() override { return party_ && party_->synchronizing(); }
    bool multiplayer_inputs(std::uint64_t frame, const PadState& local_pad, Pads& agreed,
                            std::uint16_t& present_mask) override;

private:
    Platform& platform_;
    MultiplayerGlue* party_;
    bool saves_written_;
};

// The hero overlay's window: captures, the front end's screen and the game
// status, from the platform. Main thread.
class PlatformOverlayHost final : public hero_overlay::Host {
public:
    explicit PlatformOverlayHost(Platform& platform) : platform_(platform) {}
    void request_capture(const std::string& path) override { platform_.request_capture(path); }
    int front_end_screen() const override { return platform_.front_end_screen(); }
    bool front_end_confirming() const override { return platform_.front_end_confirming(); }
    std::uint32_t game_status() const override { return platform_.game_status(); }

private:
    Platform& platform_;
};

}  // namespace qel
