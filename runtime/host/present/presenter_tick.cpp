// The GPU presenter's per-pass housekeeping and its report.
#include "runtime/host/present/presenter_tick.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "runtime/gpu/presenter/compose/frame_composer.h"
#include "runtime/host/present/picture_signals.h"

namespace qel {

// Runs one pass of presenter upkeep per tick: the health check, due captures, the interim report,
// the screen fade and last the interface overlay. The platform is reached through the hooks, and
// an empty hook skips its step or gives a default. The fade and the presenter share the picture
// hold, whose two sets of ids sync_hold matches up around each step that may ask for one. The
// report functions at the end only read the presenter and return text.
PresenterTick::PresenterTick(Hooks hooks, const PlatformEnvironment& env, std::int64_t start_ns,
                             ui::ScreenTransition& transition, ui::PictureHold& hold)
    : hooks_(std::move(hooks)),
      captures_(env.captures),
      report_at_(env.present_report_at),
      start_ns_(start_ns),
      transition_(transition),
      hold_(hold) {}

std::int64_t PresenterTick::now() const {
    // A clock given by the hook must count from the same origin as start_ns_, since tick subtracts
    // one from the other.
    if (hooks_.now_ns) return hooks_.now_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::ostream& PresenterTick::err() const { return hooks_.err != nullptr ? *hooks_.err : std::cerr; }

// The fade and the presenter number their holds separately, so the pair of ids is remembered here.
// If the fade asks for hold 1 while the presenter's counter stands at 7, request 8 is made; once
// hold_ready reads 8, the fade sees 1 as ready.
void PresenterTick::sync_hold() {
    const std::uint64_t asked = hold_.request.load();
    // An id already forwarded makes no second request, so tick can call this several times in one
    // pass.
    if (asked != hold_asked_) {
        hold_asked_ = asked;
        hold_forwarded_ = gpu::picture::hold_request.fetch_add(1) + 1;
    }
    const std::uint64_t held = gpu::picture::hold_ready.load();
    // Before the first request both words may be 0, and the test against 0 keeps that from
    // counting as a match. A ready word for some other request also gives 0.
    hold_.ready = hold_forwarded_ != 0 && held == hold_forwarded_ ? hold_asked_ : 0;
    read_picture_signals(hold_);
}

namespace {

// The plaque is drawn until its fade has ended, 400 ms past its end time;
// the largest end time (shown while the detection measures) never comes.
bool quality_plaque_shown(std::uint64_t end_ms, std::uint64_t now_ms) {
    // The first comparison keeps the unsigned subtraction from wrapping before the end time. With
    // an end of 1000 the plaque shows at 1399 and is gone at 1400.
    return end_ms != 0 && (now_ms < end_ms || now_ms - end_ms < 400);
}

}  // namespace

void PresenterTick::tick(bool force) {
    gpu::Presenter* p = hooks_.presenter ? hooks_.presenter() : nullptr;
    if (p == nullptr) return;
    // The fallback destroys the presenter, so p must not be used after the hook and the pass ends
    // here.
    if (!p->healthy()) {
        if (hooks_.fall_back_to_sdl) hooks_.fall_back_to_sdl();
        return;
    }
    const std::int64_t t = now();
    const double elapsed = static_cast<double>(t - start_ns_) / 1e9;

    // The index moves on only past an entry that stays; erasing one shifts its successor into the
    // same place.
    for (std::size_t i = 0; i < captures_.size();) {
        if (captures_[i].time > elapsed) {
            ++i;
            continue;
        }
        const bool ok = p->capture_back_buffer(captures_[i].name, kCaptureWaitMs);
        err() << "PRESENTER capture " << captures_[i].name << ": " << (ok ? "saved" : "failed") << "\n";
        // A capture leaves the list whether it was saved or failed, so each is tried once.
        captures_.erase(captures_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if (report_at_ > 0 && elapsed >= report_at_) {
        // Zero switches the report off, which makes it print only once; a start value of 0 or less
        // means no report at all.
        report_at_ = 0;
        err() << "PRESENTER interim report\n" << presenter_report(p);
    }

    const PresenterTickState s = hooks_.state ? hooks_.state() : PresenterTickState{};
    // A host screen takes the whole interface like the menu does: it
    // stops the fade and always needs the interface layer.
    const bool blocked = s.stock_view || s.menu_open || s.front_end_screen || s.front_end_transition || s.lobby_open ||
                         s.host_screen;
    const bool allowed = !blocked && !s.movie_active;
    hold_.supported = gpu::picture::hold_supported.load();  // the presenter answers hold requests
    sync_hold();
    // The sync before the update gives the fade current readiness and picture signals to decide
    // on. The one after it passes on a hold that the update has just asked for, without waiting
    // for the next pass.
    transition_.update(static_cast<double>(t) / 1e9, s.game_state, allowed, hold_);
    sync_hold();

    const bool fading = transition_.phase() != 0 && transition_.alpha() > 0.002f;
    // Overlays that move on their own and are drawn at every frame (the
    // notice of a window without focus stands still).
    const bool live = s.loading_text || s.performance_overlay || s.lobby_open || s.party_toasts ||
                      s.achievement_toasts || s.health_hint || s.hero_select ||
                      quality_plaque_shown(s.quality_plaque_end_ms, s.ticks_ms) || s.movie_active;
    const bool needed = s.menu_open || s.host_screen || s.front_end_screen || s.front_end_transition || fading ||
                        live || s.unfocused_notice;
    if (!needed) {
        // The flag limits the drop to the first pass that needs no overlay.
        if (overlay_presented_) {
            p->set_overlay(nullptr);
            overlay_presented_ = false;
        }
        return;
    }
    // A page over a resting game is rebuilt as the interface wants its
    // frames; otherwise at most at the refresh interval.
    const bool waits = !s.interface_due && !live && !fading;
    // The first overlay is built at once, as nothing is up yet. After that, with the interface
    // live, a pass 10 ms after the last build returns here and one 17 ms after it goes on.
    if (!force && overlay_presented_ && (waits || t - last_overlay_ns_ < kOverlayIntervalNs)) return;
    // Taken before drawing, so an attempt that draws nothing also starts the interval again.
    last_overlay_ns_ = t;
    present_count_ = p->statistics().presents;
    if (!hooks_.draw_ui) return;
    const bool drew = hooks_.draw_ui();
    sync_hold();  // the frame's own fade step may have asked for a hold
    if (!drew) return;  // the presenter keeps the overlay it has
    std::unique_ptr<gpu::OverlayFrame> frame = hooks_.snapshot_overlay ? hooks_.snapshot_overlay() : nullptr;
    // A null overlay is the order to drop it, so a missing snapshot is handed over as an empty
    // frame instead.
    p->set_overlay(frame ? std::move(frame) : std::make_unique<gpu::OverlayFrame>());
    overlay_presented_ = true;
}

std::string presenter_report(const gpu::Presenter* p) {
    if (p == nullptr) return "";
    // Counters and display are each read once, so the lines below describe the same reading.
    const gpu::PresenterStats st = p->statistics();
    const gpu::DisplayInfo d = p->display();
    std::ostringstream o;
    o << "PRESENTER display: adapter=\"" << d.adapter << "\" output=" << d.output << " " << d.width << "x"
      << d.height << " refresh=" << d.refresh_hz << "Hz hdr_active=" << d.hdr_active
      << " hdr_capable=" << d.hdr_capable << " peak_nits=" << d.max_nits << " bits=" << d.bits_per_colour
      << " tearing_supported=" << d.tearing_supported << "\n";
    o << "PRESENTER swap chain: " << st.swap_chain << "; back buffer " << st.back_buffer_width << "x"
      << st.back_buffer_height << "; image " << st.image_width << "x" << st.image_height << "\n";
    o << "PRESENTER frames: presents=" << st.presents << " new_images=" << st.new_images << " repeats=" << st.repeats
      << " source_images=" << st.source_images << " dropped_images=" << st.dropped_images
      << " burst_images=" << st.burst_images << " deepest_queue=" << st.deepest_queue << " late=" << st.late
      << " cpu_uploads=" << st.cpu_uploads << " largest_overlay_upload=" << st.largest_overlay_upload
      << " staged_overlay_frames=" << st.staged_overlay_frames << " resizes=" << st.resizes << " errors=" << st.errors
      << " mean_interval_ms=" << st.mean_interval_ms << " max_interval_ms=" << st.max_interval_ms << "\n";
    o << "PRESENTER interval histogram ms [<2,<4,<6,<8.5,<12.5,<17.5,<25,<35,<50,>=50]:";
    for (std::uint64_t n : st.interval_histogram) o << " " << n;
    o << "\n";
    o << "PRESENTER display refreshes between consecutive new images (presenter frame statistics) [1,2,3,4,5,6,7+]:";
    for (std::uint64_t n : st.refresh_histogram) o << " " << n;
    o << "\n";
    return o.str();
}

std::string presenter_attached_line(const gpu::Presenter* p) {
    if (p == nullptr) return "";
    const gpu::DisplayInfo d = p->display();
    const std::string status = p->healthy() ? std::string("ok") : p->error();
    // snprintf cuts a longer text at 1023 characters and still ends it with a zero; the line break
    // is then lost too.
    char line[1024];
    std::snprintf(line, sizeof line,
                  "PRESENTER attached: %s on %s, %ux%u at %.0f Hz, HDR %s (capable %d), tearing %d, output %s%s%s, %s\n",
                  d.adapter.c_str(), d.output.c_str(), d.width, d.height, d.refresh_hz, d.hdr_active ? "on" : "off",
                  d.hdr_capable ? 1 : 0, d.tearing_supported ? 1 : 0, d.format.c_str(), d.detail.empty() ? "" : " - ",
                  d.detail.c_str(), status.c_str());
    return line;
}

}  // namespace qel
