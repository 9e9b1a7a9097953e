// The attract director's rotation of fly-overs and demos, and the fly-over
// preparation's capture director.
#include "runtime/session/attract/attract_director.h"

#include <chrono>
#include <iostream>
#include <vector>

namespace qel {

namespace {

// These are guest virtual addresses, passed unchanged to the read and write callbacks.
constexpr std::uint32_t kState = 0x8021CC00u;
constexpr std::uint32_t kStateCopy = 0x8020170Cu;
constexpr std::uint32_t kLevelWord = 0x80155618u;
constexpr std::uint32_t kFlyoverClock = 0x8021CCACu;
constexpr std::uint32_t kFlyoverProgress = 0x8021D040u;
constexpr std::uint32_t kSequence = 0x8012F7A4u;
constexpr std::uint32_t kSequenceIndex = 0x80201708u;
constexpr std::uint32_t kMayLeave = 0x80201724u;
constexpr std::uint32_t kAdvance = 0x8021D048u;
constexpr std::uint32_t kClearedBeforeFlyover = 0x8021D024u;
constexpr std::uint32_t kRealmTable = 0x801543E0u;
constexpr std::uint32_t kRealmStride = 0x2Cu;
constexpr std::uint32_t kRealmEnabled = 0x10u;
constexpr std::uint32_t kRealmPaths = 0x14u;
constexpr std::uint32_t kRealmChosenPath = 0x28u;

constexpr std::uint32_t kFirstAttract = 0x8000u;
constexpr std::uint32_t kBeforeFlyover = 0x8007u;
constexpr std::uint32_t kFlyover = 0x8008u;
constexpr std::uint32_t kLastSequenceEntry = 17;

constexpr std::int32_t kFadeInClock = 24;
constexpr std::int32_t kShownClock = 3450;
constexpr std::int32_t kShownProgress = 8;
constexpr std::int32_t kHeldProgressFrom = 21, kHeldProgress = 20;
constexpr std::int32_t kHeldClockFrom = 3590, kHeldClock = 3589;

// Word `field` of realm k's table entry. For k = 2 and field 0x14 the address is 0x801543E0 + 0x58
// + 0x14 = 0x8015444C.
std::uint32_t realm_word(const GuestRead& read, int k, std::uint32_t field) {
    return read(kRealmTable + kRealmStride * static_cast<std::uint32_t>(k) + field);
}

void hex_level(std::ostream& log, const char* before, std::int32_t level, const char* after) {
    log << before << std::hex << static_cast<std::uint32_t>(level) << std::dec << after << std::endl;
}

}  // namespace

// The two clocks are mixed in so that seeds still vary on a platform whose random_device is
// deterministic.
std::uint32_t AttractDirector::fresh_seed() {
    const auto steady = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto system = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    return std::random_device{}() ^ static_cast<std::uint32_t>(steady) ^ static_cast<std::uint32_t>(system);
}

AttractDirector::AttractDirector()
    : AttractDirector(fresh_seed(), attract_curtain(), steady_pacing_clock(), std::cout) {}

AttractDirector::AttractDirector(std::uint32_t seed, AttractCurtain& curtain, PacingClock& clock, std::ostream& log)
    : random(seed), curtain_(curtain), clock_(clock), log_(log) {}

// Uniform over 0 to n - 1. `n` must be at least 1, which pick() ensures by testing for empty
// candidates and for paths > 0.
std::int32_t AttractDirector::uniform(std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random);
}

void AttractDirector::poll(bool allowed, bool fast_boot, const GuestRead& read, const GuestWrite& write,
                           const std::function<bool()>& offer) {
    // The reset runs once, on the change from allowed to not allowed, and opens the curtain for
    // whatever takes over the screen. When polling is allowed again, the director starts from
    // black.
    if (!allowed) {
        if (active) {
            active = chosen = in_flyover = false;
            phase = 0;
            curtain_.fade(0.0f, 0.25, clock_.now_ns());
        }
        return;
    }
    if (!active) {
        active = true;
        chosen = false;
        phase = 0;
        curtain_.black();
    }
    const std::uint32_t s = read(kState), s2 = read(kStateCopy);
    // Acts only within the attract states and only when the state word and its copy agree;
    // otherwise nothing is read further or written in this poll.
    if (s < kFirstAttract || s > kFlyover || s != s2) return;
    if (s == kFlyover) {
        flyover(fast_boot, read, write, offer);
        return;
    }
    in_flyover = false;
    // The fly-over was left while its phase was still running, so the curtain closes quickly over
    // the screens in between.
    if (phase != 0) {
        phase = 0;
        curtain_.fade(1.0f, 0.15, clock_.now_ns());
    }
    // The realm is already picked and the sequence points at the fly-over, so all that remains is
    // to advance once the game permits it. Calling leave() here would set the index back to the
    // entry before.
    if (s == kBeforeFlyover && chosen) {
        const std::uint32_t i = read(kSequenceIndex);
        if (i <= kLastSequenceEntry && read(kSequence + 8 * i) == kFlyover) {
            if (read(kMayLeave) != 0) write(kAdvance, 1);
            return;
        }
    }
    leave(read, write);
}

void AttractDirector::flyover(bool fast_boot, const GuestRead& read, const GuestWrite& write,
                              const std::function<bool()>& offer) {
    const auto level = static_cast<std::int32_t>(read(kLevelWord));
    const auto clock = static_cast<std::int32_t>(read(kFlyoverClock));
    const auto progress = static_cast<std::int32_t>(read(kFlyoverProgress));
    // Runs once per arrival at a fly-over and decides whether it is shown or skipped; later polls
    // reuse `skip` and `realm`. Clearing `chosen` lets the next leave() pick again.
    if (!in_flyover) {
        chosen = false;
        in_flyover = true;
        skip = false;
        std::int32_t g = -1;
        if (level >= 0)
            for (int k = 0; k < kRealms && g < 0; ++k)
                if (realm_word(read, k, 0) == static_cast<std::uint32_t>(level) / 256) g = k;
        if (pending >= 0 && g != pending && prepare_mask == 0) {
            // The arcade's rotation went past realms on its way to g: they
            // count as shown in this sweep.
            for (int k = pending, n = 0; k != g && n < kRealms; k = (k + 1) % kRealms, ++n) shown |= 1u << k;
        }
        const bool had_pending = pending >= 0;
        pending = -1;
        // An arrival that pick() did not ask for is passed over at most twice in a row; the third
        // is accepted, so the title cannot skip for ever.
        if (had_pending || prepare_mask != 0 || passes > 1) {
            passes = 0;
            // The last level is turned down up to three times running and shown on the fourth, in
            // case there is no other to be had.
            if (level == last_level && repeats < 3 && !fast_boot) {
                ++repeats;
                skip = true;
                hex_level(log_, "Attract: level 0x", level, " again; choosing another");
            } else {
                repeats = 0;
                realm = g;
                // The accepted realm is shown in this sweep, so the next picks
                // go to the others.
                if (prepare_mask == 0 && g >= 0) shown |= 1u << g;
            }
        } else {
            ++passes;
            skip = true;
            last_level = level;
            last_realm = g;
            hex_level(log_, "Attract: level 0x", level,
                      " came from the arcade's own rotation; passed over for a random one");
        }
    }
    if (skip) {
        leave(read, write);
        return;
    }
    if (prepare_mask != 0) {
        if (clock < kFadeInClock) return;
        // `realm` is tested first because it may be -1, and shifting by a negative count is
        // undefined.
        if (realm >= 0 && (prepare_mask >> realm & 1u)) {
            capture_ready = true;
            return;
        }
        leave(read, write);
        return;
    }
    if (phase == 0) {
        if (fast_boot || clock < kFadeInClock) return;
        // Demos and fly-overs take turns: an accepted demo clears offer_demo, so the next chance
        // goes to a fly-over, which sets it again. When offer() declines, the fly-over is shown at
        // once.
        if (offer && offer_demo && offer()) {
            offer_demo = false;
            return;
        }
        offer_demo = true;
        last_level = level;
        last_realm = realm;
        hex_level(log_, "Attract: fly-over of level 0x", level, " fades in");
        curtain_.fade(0.0f, 1.6, clock_.now_ns());
        phase = 1;
        return;
    }
    if (phase == 1) {
        // Stays open until the clock passes 3450 or the progress reaches 8, whichever comes first.
        if (clock <= kShownClock && progress < kShownProgress) return;
        curtain_.fade(1.0f, 1.1, clock_.now_ns());
        phase = 2;
    }
    // Holds the game's progress and clock just below these limits while the curtain closes, so
    // that neither runs on before the picture is gone.
    if (progress >= kHeldProgressFrom) write(kFlyoverProgress, kHeldProgress);
    if (clock >= kHeldClockFrom) write(kFlyoverClock, kHeldClock);
    if (curtain_.level(clock_.now_ns()) < 0.999f) return;
    if (offer && offer_demo && offer()) {
        offer_demo = false;
        return;
    }
    leave(read, write);
}

// Sends the attract sequence to the entry just before the fly-over. It looks for 0x8007 followed
// by 0x8008 and writes nothing if a negative entry comes first or the pair is not there. The realm
// is picked only on the first call after an arrival, while later calls just repeat the jump.
void AttractDirector::leave(const GuestRead& read, const GuestWrite& write) {
    std::uint32_t at = 0;
    bool found = false;
    for (std::uint32_t i = 0; i < kLastSequenceEntry && !found; ++i) {
        const auto first = static_cast<std::int32_t>(read(kSequence + 8 * i));
        const auto next = static_cast<std::int32_t>(read(kSequence + 8 * (i + 1)));
        if (first < 0 || next < 0) return;
        if (static_cast<std::uint32_t>(first) == kBeforeFlyover && static_cast<std::uint32_t>(next) == kFlyover) {
            at = i;
            found = true;
        }
    }
    if (!found) return;
    if (!chosen) {
        chosen = true;
        pick(read, write);
        if (read(kClearedBeforeFlyover) != 0) write(kClearedBeforeFlyover, 0);
    }
    write(kSequenceIndex, at);
    write(kAdvance, 1);
}

void AttractDirector::pick(const GuestRead& read, const GuestWrite& write) {
    std::vector<int> candidates;
    auto enabled = [&](int k) { return realm_word(read, k, kRealmEnabled) != 0; };
    if (prepare_mask != 0) {
        for (int k = 0; k < kRealms; ++k)
            if ((prepare_mask >> k & 1u) && enabled(k)) candidates.push_back(k);
        if (candidates.empty()) {
            prepare_done = true;
            return;
        }
    } else {
        // Prefers enabled realms not yet shown in this sweep and different from the last one. The
        // last one is allowed only if nothing else is left.
        for (int k = 0; k < kRealms; ++k)
            if (enabled(k) && !(shown >> k & 1u) && k != last_realm) candidates.push_back(k);
        if (candidates.empty())
            for (int k = 0; k < kRealms; ++k)
                if (enabled(k) && !(shown >> k & 1u)) candidates.push_back(k);
        if (candidates.empty()) {
            // The sweep is used up. Switching between the two starting masks keeps it from
            // sticking when every realm open under one of them is disabled. No realm is pending,
            // so the next arrival counts as unasked for.
            shown = shown == kFirstSweepShown ? 0u : kFirstSweepShown;
            pending = -1;
            return;
        }
    }
    const int f = candidates[static_cast<std::size_t>(uniform(static_cast<std::int32_t>(candidates.size())))];
    // Stores the realm before `f`, since the arcade's own rotation steps on from there. Adding
    // kRealms - 1 instead of subtracting 1 keeps the index from going negative for f = 0.
    write(kLevelWord, realm_word(read, (f + kRealms - 1) % kRealms, 0) * 256u);
    const auto paths = static_cast<std::int32_t>(realm_word(read, f, kRealmPaths));
    if (paths > 0) {
        std::int32_t p = uniform(paths);
        const std::int32_t last_path = last_level < 0 ? -1 : last_level % 256;
        // Avoids the same path twice in one realm: with 4 paths and 3 shown last, a draw of 3
        // becomes 0.
        if (paths != 1 && f == last_realm && p == last_path) p = (p + 1) % paths;
        write(kRealmTable + kRealmStride * static_cast<std::uint32_t>(f) + kRealmChosenPath,
              static_cast<std::uint32_t>(p));
    }
    pending = f;
}

// Copies the marks into the director before each poll and the ready flag back after it, so changes
// to the marks between polls take effect. The empty offer means no demo can interrupt a capture.
void FlyoverCaptureDirector::poll(const std::function<unsigned(unsigned)>& read,
                                  const std::function<void(unsigned, unsigned)>& write) {
    director.prepare_mask = marks_.pending_realms;
    director.capture_ready = marks_.ready;
    director.poll(true, false, read, write, {});
    marks_.ready = director.capture_ready;
}

}  // namespace qel
