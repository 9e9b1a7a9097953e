// qel::AttractDirector: takes the arcade's attract rotation over through
// guest RAM. It skips the other attract screens, makes each fly-over show a
// realm and path picked at random (no realm again until every eligible one
// was shown), fades the fly-overs in and out with the attract curtain, holds
// the fly-over until the curtain is black, and between fly-overs offers the
// caller an attract demo instead. In a fly-over preparation run it walks the
// realms of prepare_mask and says when one may be captured.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <random>

#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/game_services.h"
#include "runtime/session/pacing_clock.h"

namespace qel {

using GuestRead = std::function<std::uint32_t(std::uint32_t address)>;
using GuestWrite = std::function<void(std::uint32_t address, std::uint32_t value)>;

class AttractDirector {
public:
    // Seeded with fresh_seed().
    AttractDirector();
    // A fixed seed, another curtain and clock, and a log (tests).
    AttractDirector(std::uint32_t seed, AttractCurtain& curtain, PacingClock& clock, std::ostream& log);

    // One step between slices. `active`: the director may run now;
    // `fast_boot`: a fast-boot restore is in progress; `offer` (may be empty)
    // answers true when it scheduled an attract demo in place of the
    // fly-over. Empty `read` or `write` throw std::bad_function_call.
    void poll(bool active, bool fast_boot, const GuestRead& read, const GuestWrite& write,
              const std::function<bool()>& offer);
    // Moves the attract sequence to the screen before the fly-over and, when
    // no realm is picked yet, picks one for the arcade's rotation.
    void leave(const GuestRead& read, const GuestWrite& write);

    // A draw of the random device XOR the low words of the steady and system clocks.
    static std::uint32_t fresh_seed();

    bool active = false;
    bool chosen = false;
    bool in_flyover = false;
    bool skip = false;
    std::int32_t phase = 0;          // 0 waiting to fade in, 1 shown, 2 fading out
    std::int32_t last_level = -1;
    std::int32_t last_realm = -1;
    std::int32_t realm = -1;         // realm of the accepted fly-over
    std::int32_t pending = -1;       // realm picked by leave, not yet on screen
    std::int32_t repeats = 0;
    std::uint32_t shown = kFirstSweepShown;
    std::mt19937 random;
    std::int32_t passes = 0;
    std::uint32_t prepare_mask = 0;  // preparation: realms still to capture
    bool capture_ready = false;
    bool prepare_done = false;
    bool offer_demo = true;

    // Realms 0 to 3, 11 and 12 count as shown in the first sweep.
    static constexpr std::uint32_t kFirstSweepShown = 0x180F;
    static constexpr int kRealms = 13;

private:
    void flyover(bool fast_boot, const GuestRead& read, const GuestWrite& write, const std::function<bool()>& offer);
    void pick(const GuestRead& read, const GuestWrite& write);
    std::int32_t uniform(std::int32_t n);   // in [0, n - 1]

    AttractCurtain& curtain_;
    PacingClock& clock_;
    std::ostream& log_;
};

// The fly-over phase's director over the run context's marks: the realms
// still to capture come from the marks, and a fly-over ready for capture
// sets their ready flag.
class FlyoverCaptureDirector : public FlyoverDirector {
public:
    explicit FlyoverCaptureDirector(FlyoverDirectorMarks& marks) : marks_(marks) {}
    FlyoverCaptureDirector(FlyoverDirectorMarks& marks, std::uint32_t seed, AttractCurtain& curtain,
                           PacingClock& clock, std::ostream& log)
        : director(seed, curtain, clock, log), marks_(marks) {}

    void poll(const std::function<unsigned(unsigned)>& read,
              const std::function<void(unsigned, unsigned)>& write) override;
    bool gave_up() const override { return director.prepare_done; }
    int realm() const override { return director.realm; }

    AttractDirector director;

private:
    FlyoverDirectorMarks& marks_;
};

}  // namespace qel
