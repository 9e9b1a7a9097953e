// The GPU presenter's housekeeping on the main thread: falls back to the SDL
// renderer when the presenter failed, takes the timed screen captures that
// are due, prints the interim presenter report once, advances the screen
// fade (with the presenter holding the picture it fades from), and rebuilds
// the interface overlay (at most every 16.6 ms unless forced), hands it
// over, or tells the presenter once to drop it. Also the
// multi-line "PRESENTER " report of the presenter's display and counters.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/host/platform/platform_environment.h"
#include "runtime/host/ui/screen_transition.h"

namespace qel {

// The interface situation of this pass, as the platform sees it.
struct PresenterTickState {
    bool stock_view = false;
    bool menu_open = false;
    bool front_end_screen = false;      // the front end shows a screen
    bool front_end_transition = false;  // its screen transition runs
    bool lobby_open = false;            // the multiplayer lobby screen
    bool movie_active = false;          // an HD movie replaces the picture
    bool host_screen = false;           // a host screen (setup, import) is shown
    std::uint32_t game_state = 0;       // the game's current screen state word
    // The other reasons for an interface layer, in the order they are tested.
    bool loading_text = false;
    bool performance_overlay = false;
    bool unfocused_notice = false;  // no focus while input without focus is off
    bool party_toasts = false;
    bool achievement_toasts = false;
    bool health_hint = false;
    bool hero_select = false;
    // 0: no plaque; the largest value: shown until further notice
    std::uint64_t quality_plaque_end_ms = 0;
    std::uint64_t ticks_ms = 0;               // SDL ticks now
    // The interface wants its next frame (always, unless the main loop
    // rests under a page and nothing moves): the layer is rebuilt only then.
    bool interface_due = true;
};

class PresenterTick {
public:
    struct Hooks {
        std::function<gpu::Presenter*()> presenter;  // null: the SDL renderer presents
        std::function<void()> fall_back_to_sdl;      // reports and destroys the presenter
        std::function<PresenterTickState()> state;
        std::function<bool()> draw_ui;               // the UI frame; false: nothing drawn
        // The frame draw_ui built, handed to the presenter as it is.
        std::function<std::unique_ptr<gpu::OverlayFrame>()> snapshot_overlay;
        std::function<std::int64_t()> now_ns;        // steady clock when empty
        std::ostream* err = nullptr;                 // standard error when null
    };

    static constexpr std::int64_t kOverlayIntervalNs = 16'600'000;
    static constexpr std::uint32_t kCaptureWaitMs = 2000;

    // `start_ns`: when the platform was built; captures and the report
    // time count from it.
    PresenterTick(Hooks hooks, const PlatformEnvironment& environment, std::int64_t start_ns,
                  ui::ScreenTransition& transition, ui::PictureHold& hold);

    void tick(bool force);

    bool overlay_presented() const { return overlay_presented_; }
    std::uint64_t present_count() const { return present_count_; }
    const std::vector<TimedCapture>& pending_captures() const { return captures_; }

private:
    std::int64_t now() const;
    std::ostream& err() const;
    // Carries the fade's picture hold between the interface's words and
    // the presenter's: a hold the fade asked for becomes a presenter
    // request, and the fade sees its own id as ready once the presenter
    // holds that request.
    void sync_hold();

    Hooks hooks_;
    std::vector<TimedCapture> captures_;
    double report_at_;
    std::int64_t start_ns_;
    ui::ScreenTransition& transition_;
    ui::PictureHold& hold_;
    bool overlay_presented_ = false;
    std::int64_t last_overlay_ns_ = 0;
    std::uint64_t present_count_ = 0;
    std::uint64_t hold_asked_ = 0;      // the interface's last hold id
    std::uint64_t hold_forwarded_ = 0;  // the presenter request made for it
};

// The report of the presenter's display and frame statistics; "" without one.
std::string presenter_report(const gpu::Presenter* presenter);
// The line a presenter log starts with once the GPU presenter is attached
// ("PRESENTER attached: ..."); "" without a presenter.
std::string presenter_attached_line(const gpu::Presenter* presenter);

}  // namespace qel
