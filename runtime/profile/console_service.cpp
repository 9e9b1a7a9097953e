// The console play service over a bounded view of guest RAM.
#include "runtime/profile/console_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

namespace qel::console {
namespace {

constexpr std::uint32_t kGameState = 0x8021CC00;
constexpr std::uint32_t kOperatorWord = 0x8021CBC8;
constexpr std::uint32_t kHealthPerPurchase = 0x80157000;
constexpr std::uint32_t kCreditValid = 0x8020E1E8;
constexpr std::uint32_t kCreditMode = 0x8020E214;
constexpr std::uint32_t kHelpLimit = 0x8021D0C8;
constexpr std::uint32_t kBannerShown = 0x8021D09C;
constexpr std::uint32_t kBannerWordA = 0x8021D0A8;
constexpr std::uint32_t kBannerWordB = 0x8021D0C4;
constexpr std::uint32_t kPlayerRecords = 0x8021E3F0;
constexpr std::uint32_t kPlayerStride = 0x964;
constexpr std::uint32_t kStateOffset = 0x0C8;
constexpr std::uint32_t kHealthOffset = 0x758;
constexpr std::uint32_t kGoldOffset = 0x7B0;
constexpr std::uint32_t kCountdownOffset = 0x94C;
constexpr std::uint32_t kCountdownInner = 0x950;

// The game's purchase decisions: a branch taken when v0 is 0.
constexpr std::uint32_t kBuyPc = 0x8001841C, kBuyWord = 0x1040001E;
constexpr std::uint32_t kContinuePc = 0x8002115C, kContinueWord = 0x10400003;
constexpr unsigned kV0 = 2, kS1 = 17, kS3 = 19;

float g_price_per_health = 0.5f;
std::atomic<std::int32_t> g_refused_player{-1};
std::atomic<std::int32_t> g_refused_price{0}, g_refused_gold{0};
std::atomic<std::uint32_t> g_paid_continues{0}, g_free_continues{0};
std::array<bool, 4> g_half_health{};
bool g_notifications_suppressed = false;

std::uint64_t offset(std::uint32_t address) { return address & 0x1FFFFFFFu; }
bool inside(Ram ram, std::uint32_t address, std::uint64_t width) {
    return ram.begin != nullptr && offset(address) + width <= ram.size;
}
std::uint8_t u8(Ram ram, std::uint32_t a) { return inside(ram, a, 1) ? ram.begin[offset(a)] : 0; }
std::uint32_t u32(Ram ram, std::uint32_t a) {
    if (!inside(ram, a, 4)) return 0;
    const std::uint8_t* p = ram.begin + offset(a);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
float f32(Ram ram, std::uint32_t a) {
    const std::uint32_t bits = u32(ram, a);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
void put8(Ram ram, std::uint32_t a, std::uint8_t v) {
    if (inside(ram, a, 1)) ram.begin[offset(a)] = v;
}
void put32(Ram ram, std::uint32_t a, std::uint32_t v) {
    if (!inside(ram, a, 4)) return;
    std::uint8_t* p = ram.begin + offset(a);
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void putf32(Ram ram, std::uint32_t a, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(ram, a, bits);
}
std::uint32_t record(unsigned p) { return kPlayerRecords + kPlayerStride * p; }
bool in_progress(Ram ram) { return (u32(ram, kGameState) & 0xC000u) == 0x4000u; }
// The health one purchase gives, by the operator setting (entry 0 when the
// setting lies outside RAM, where it reads 0).
float purchase_health(Ram ram) { return f32(ram, kHealthPerPurchase + 4 * ((u32(ram, kOperatorWord) >> 3) & 7u)); }

// The gold for health part of the step.
void gold_for_health(recomp_context* ctx, Ram ram, std::uint32_t pc, std::uint32_t word) {
    const bool buy = pc == kBuyPc && word == kBuyWord;
    const bool cont = pc == kContinuePc && word == kContinueWord;
    if (!buy && !cont) return;
    // The context leads with the 32 general registers.
    std::uint64_t* gpr = reinterpret_cast<std::uint64_t*>(ctx);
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

// The hero saves' commit part of the step is not in this build (nothing
// arms it); the gold for health part runs while gold-priced health is on.
void step(recomp_context* ctx, Ram ram, uint32_t pc, uint32_t word) {
    if (qel_console_gold_health) gold_for_health(ctx, ram, pc & 0xDFFFFFFFu, word);
}

}  // namespace qel::console
