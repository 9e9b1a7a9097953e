// The console play service over a bounded view of guest RAM.
#include "runtime/profile/console_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "runtime/profile/guest_view.h"

namespace qel::console {
namespace {

constexpr std::uint32_t kGameState = 0x8021CC00;
constexpr std::uint32_t kPlayersInGame = 0x8021CC44;
constexpr std::uint32_t kSaveAllowed = 0x8021CBCB;   // bit 0 of the operator word's top byte
constexpr std::uint32_t kNeverSavedCode = 0x8012BFC4; // three code bytes
constexpr std::uint32_t kOperatorWord = 0x8021CBC8;
constexpr std::uint32_t kHealthPerPurchase = 0x80157000;
constexpr std::uint32_t kCreditValid = 0x8020E1E8;
constexpr std::uint32_t kCreditMode = 0x8020E214;
constexpr std::uint32_t kHelpLimit = 0x8021D0C8;
constexpr std::uint32_t kBannerShown = 0x8021D09C;
constexpr std::uint32_t kBannerWordA = 0x8021D0A8;
constexpr std::uint32_t kBannerWordB = 0x8021D0C4;
constexpr std::uint32_t kStateOffset = 0x0C8;
constexpr std::uint32_t kHealthOffset = 0x758;
constexpr std::uint32_t kGoldOffset = 0x7B0;
constexpr std::uint32_t kCountdownOffset = 0x94C;
constexpr std::uint32_t kCountdownInner = 0x950;
constexpr std::uint32_t kCodeCharacterOffset = 0x0D0;
constexpr std::uint32_t kCodeOffset = 0x220;

// The game's commit point and its hero commit routine (PassportPlayerCommit).
constexpr std::uint32_t kCommitPc = 0x80020280, kCommitWord = 0x3C028022;
constexpr std::uint32_t kCommitRoutine = 0x80064A8C;
constexpr unsigned kA0 = 4, kA1 = 5, kRa = 31;

// The game's purchase decisions: a branch taken when v0 is 0.
constexpr std::uint32_t kBuyPc = 0x8001841C, kBuyWord = 0x1040001E;
constexpr std::uint32_t kContinuePc = 0x8002115C, kContinueWord = 0x10400003;
constexpr unsigned kV0 = 2, kS1 = 17, kS3 = 19;

// process-wide: the game's save and purchase hooks, which the guest CPU's step reaches without a run
std::atomic<std::uint32_t> g_requested{0};  // new requests, any thread
std::uint32_t g_pending = 0;                  // commits still to run; run thread
bool g_returning = false;                     // the game's commit runs and returns to the commit point
std::uint64_t g_saved_ra = 0;
std::atomic<std::uint64_t> g_completed{0};
std::atomic<std::uint64_t> g_taken{0};  // commits the run thread reported and wrote
std::atomic<bool> g_busy{false};

// process-wide: the game's save and purchase hooks, which the guest CPU's step reaches without a run
float g_price_per_health = 0.5f;
std::atomic<std::int32_t> g_refused_player{-1};
std::atomic<std::int32_t> g_refused_price{0}, g_refused_gold{0};
std::atomic<std::uint32_t> g_paid_continues{0}, g_free_continues{0};
std::array<bool, 4> g_half_health{};
bool g_notifications_suppressed = false;

std::uint32_t record(unsigned p) { return player_record(p); }
bool in_progress(Ram ram) { return (u32(ram, kGameState) & 0xC000u) == 0x4000u; }
// The health one purchase gives, by the operator setting (entry 0 when the
// setting lies outside RAM, where it reads 0).
float purchase_health(Ram ram) { return f32(ram, kHealthPerPurchase + 4 * ((u32(ram, kOperatorWord) >> 3) & 7u)); }

void update_armed() {
    qel_console_save_armed = g_pending != 0 || g_returning;
    g_busy.store(qel_console_save_armed || g_requested.load() != 0);
}

// The commit part of the step: counts a commit that has just returned, then
// starts the game's commit for the next pending player that can be saved.
std::uint32_t commit(recomp_context* ctx, Ram ram, std::uint32_t pc) {
    std::uint64_t* gpr = registers(ctx);
    if (g_returning) {
        gpr[kRa] = g_saved_ra;
        g_returning = false;
        g_completed.fetch_add(1);
    }
    while (g_pending != 0) {
        const unsigned p = unsigned(__builtin_ctz(g_pending));
        g_pending &= ~(1u << p);
        if (!can_save(ram, int(p))) continue;
        g_saved_ra = gpr[kRa];
        g_returning = true;
        update_armed();
        gpr[kA0] = sign_extended(record(p));
        gpr[kA1] = 0;
        gpr[kRa] = sign_extended(pc);
        return kCommitRoutine;
    }
    qel_console_save_armed = g_returning;
    g_busy.store(g_returning || g_requested.load() != 0);
    return 0;
}

// The gold for health part of the step.
void gold_for_health(recomp_context* ctx, Ram ram, std::uint32_t pc, std::uint32_t word) {
    const bool buy = pc == kBuyPc && game_word(pc, word, kBuyWord);
    const bool cont = pc == kContinuePc && game_word(pc, word, kContinueWord);
    if (!buy && !cont) return;
    std::uint64_t* gpr = registers(ctx);
    if (std::uint32_t(gpr[kV0]) != 1u || !free_play(ram)) return;
    const unsigned p = unsigned(gpr[buy ? kS1 : kS3]) & 3u;
    const std::int32_t gold = std::int32_t(u32(ram, record(p) + kGoldOffset));
    const std::int32_t price = health_price(ram, g_price_per_health);
    if (gold >= price) {
        put32(ram, record(p) + kGoldOffset, std::uint32_t(gold - price));
        if (cont) g_paid_continues.fetch_add(1);
        return;
    }
    if (cont) {
        g_half_health[p] = true;  // free; hold caps the health once the player is back
        return;
    }
    gpr[kV0] = 0;  // the game refuses the purchase
    g_refused_price.store(price);
    g_refused_gold.store(gold);
    g_refused_player.store(std::int32_t(p));  // last: the taker sees this refusal's price and gold
}

}  // namespace

bool can_save(Ram ram, int player) {
    if (player < 0 || player > 3 || (u32(ram, kPlayersInGame) >> player & 1u) == 0) return false;
    if (!in_progress(ram)) return false;
    const unsigned p = unsigned(player);
    const std::int32_t state = std::int32_t(u32(ram, record(p) + kStateOffset));
    if (state != 11 && state != 1) return false;
    if ((u8(ram, kSaveAllowed) & 1u) == 0) return false;
    bool never_saved = true;
    for (std::uint32_t i = 0; i < 3; ++i)
        never_saved = never_saved && u8(ram, record(p) + kCodeOffset + i) == u8(ram, kNeverSavedCode + i);
    if (never_saved) return false;
    return u32(ram, record(p) + kCodeCharacterOffset) == 0;
}

unsigned savable_players(Ram ram) {
    if (ram.begin == nullptr || ram.size < guest_offset(kPlayersInGame) + 4) return 0;
    unsigned mask = 0;
    for (int p = 0; p < 4; ++p)
        if (can_save(ram, p)) mask |= 1u << p;
    return mask;
}

void request_save(std::uint32_t mask) {
    if ((mask & 0xFu) == 0) return;
    g_requested.fetch_or(mask & 0xFu);
    g_busy.store(true);
}

bool save_busy() { return g_busy.load(); }

std::uint64_t saves_completed() { return g_completed.load(); }

void note_saves_taken(std::uint64_t completed) { g_taken.store(completed); }

bool save_untaken() { return g_taken.load() < g_completed.load(); }

bool free_play(Ram ram) { return u8(ram, kCreditValid) != 0 && (u8(ram, kCreditMode) & 1u) != 0; }

std::int32_t health_price(Ram ram, float gold_per_point) {
    const float h = purchase_health(ram);
    if (!(h > 0) || !(gold_per_point > 0)) return 0;
    const double price = std::min(std::ceil(double(gold_per_point) * double(h)), 1e9);
    return std::int32_t(price);
}

void set_gold_health(bool on, float gold_per_point) {
    qel_console_gold_health = on && gold_per_point > 0;
    g_price_per_health = gold_per_point;
}

Refusal take_refusal() {
    const std::int32_t player = g_refused_player.exchange(-1);
    if (player < 0) return {};
    return {player, g_refused_price.load(), g_refused_gold.load()};
}

std::uint64_t continue_counts() {
    return std::uint64_t{g_free_continues.load()} << 32 | g_paid_continues.load();
}

void hold(Ram ram, bool free_play_on, bool hold_countdown, bool hide_notifications) {
    g_pending |= g_requested.exchange(0);
    if (g_pending != 0 && !g_returning) g_pending &= savable_players(ram);
    update_armed();
    if (free_play_on && u8(ram, kCreditValid) != 0) put8(ram, kCreditMode, u8(ram, kCreditMode) | 1u);
    for (unsigned p = 0; p < 4; ++p) {
        if (!g_half_health[p]) continue;
        if (ram.begin == nullptr) {
            g_half_health[p] = false;
            continue;
        }
        const std::int32_t state = std::int32_t(u32(ram, record(p) + kStateOffset));
        if (state == 11) continue;  // the offer still shows
        g_half_health[p] = false;
        if (state != 4 && state != 1) continue;
        const float cap = 0.5f * purchase_health(ram);
        if (f32(ram, record(p) + kHealthOffset) > cap) {
            putf32(ram, record(p) + kHealthOffset, cap);
            g_free_continues.fetch_add(1);
        }
    }
    if (hold_countdown && in_progress(ram)) {
        for (unsigned p = 0; p < 4; ++p)
            if (std::int32_t(u32(ram, record(p) + kStateOffset)) == 11 &&
                std::int32_t(u32(ram, record(p) + kCountdownOffset)) > 0)
                put32(ram, record(p) + kCountdownInner, 59);
    }
    if (hide_notifications) {
        if (u32(ram, kHelpLimit) != 0) {
            put32(ram, kHelpLimit, 0);
            g_notifications_suppressed = true;
        }
        if (u32(ram, kBannerShown) != 0) {
            put32(ram, kBannerWordA, 0);
            put32(ram, kBannerWordB, 0);
        }
    } else if (g_notifications_suppressed) {
        if (u32(ram, kGameState) != 0 && u32(ram, kHelpLimit) == 0) put32(ram, kHelpLimit, 0x80);
        g_notifications_suppressed = false;
    }
}

// The commit part runs at the commit point while a save is armed; the gold
// for health part at the purchase decisions while gold-priced health is on.
uint32_t step(recomp_context* ctx, Ram ram, uint32_t pc, uint32_t word) {
    const std::uint32_t masked = pc & 0xDFFFFFFFu;
    if (qel_console_save_armed && masked == kCommitPc && game_word(pc, word, kCommitWord)) return commit(ctx, ram, pc);
    if (qel_console_gold_health) gold_for_health(ctx, ram, masked, word);
    return 0;
}

}  // namespace qel::console
