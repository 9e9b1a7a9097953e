// Outside level play the seats follow short scripted pad sequences: the
// coin-up (two coins, then start) and the hub journey, where the first seat
// turns the hub to the wanted realm's portal and confirms it.
#include "runtime/autoplay/bot.h"

namespace qel::autoplay {

// Queues pad steps and returns at once; seat_control plays them frame by frame and asks for no new
// decision until the queue is empty, so the rests between presses also pace the next choice. In
// journey the first seat picks the portal, by writing its index while assist has levels left or by
// turning step by step otherwise, and the other seats only confirm.
void Bot::coin_and_start(Player& seat) {
    if (test_assist_on && log.good()) {
        log << t() << " TASSIST coin, coin, start queued (start press 30 frames later)\n";
        log.flush();
    }
    for (const Step step : {Step{pad::coin, 5}, Step{0, 10}, Step{pad::coin, 5}, Step{0, 10}, Step{pad::start, 5},
                            Step{0, 20}})
        seat.steps.push_back(step);
}

void Bot::journey(Player& seat, int i) {
    if (!ram.has(guest::hub_selection, 4) || ram.u32(guest::hub_selection) != 2 || state_frames < 45) return;
    const auto confirm = [&](std::int32_t rest) {
        seat.steps.push_back({pad::attack, 5});
        seat.steps.push_back({0, rest});
    };
    if (i != 0) {
        if (state_frames >= 601 && seat.state_age % 60 == 30) confirm(7);
        return;
    }
    const std::uint32_t offered = ram.u32(guest::hub_portal);
    if (assist && level_index < level_list.size()) {
        // The realm is the part of a level_list entry above its low byte, so 0x0305 gives 3.
        const std::uint32_t wanted = level_list[level_index] >> 8;
        int k = -1;
        for (std::uint32_t p = 0; p < 12 && k < 0; ++p)
            if (ram.u32(guest::portal_realms + 36 * p) == wanted) k = static_cast<int>(p);
        // When no portal matches, k stays -1 and the portal on offer is confirmed as it is.
        if (k >= 0 && offered != static_cast<std::uint32_t>(k)) {
            if (log.good()) {
                log << t() << " ASSIST hub: portal index " << offered << " -> " << k << " (realm " << wanted << ")\n";
                log.flush();
            }
            ram.put_u32(guest::hub_portal, static_cast<std::uint32_t>(k));
        }
        confirm(40);
        return;
    }
    const std::int32_t offered_realm = ram.i32(guest::portal_realms + 36 * (offered % 12));
    // Gives up after 24 turns and confirms whatever is offered. Each turn takes 30 frames, which
    // gives the game time to update the offered portal before it is read again.
    if (realm >= 0 && offered_realm != realm && seat.select_steps <= 23) {
        ++seat.select_steps;
        seat.steps.push_back({pad::right, 5});
        seat.steps.push_back({0, 25});
        return;
    }
    if (log.good())
        log << t() << " journey: offered realm " << offered_realm << " wanted " << realm << " after "
            << seat.select_steps << " steps\n";
    confirm(40);
}

}  // namespace qel::autoplay
