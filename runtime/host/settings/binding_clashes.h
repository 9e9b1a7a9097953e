// One input plays one binding: a keyboard key plays one action of one player
// or one cabinet switch (every player shares the keyboard); a controller
// button plays one action of the player whose controller it is, and a
// cabinet switch's button, read on every controller, no player's action.
// Here the clashes a change brings are found (a --set refuses them) and the
// clashes of a settings file are settled as the player wrote it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/host/settings/settings_apply.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

// A binding changed from `before` to `after` (a player's key or controller
// button, or a cabinet switch's) whose input another binding of `after`
// plays: the words that say which two ("the key J plays both player 1's
// attack and player 2's attack; ..."); empty when there is none. `setting`,
// when given, receives the changed binding's setting ("p2_attack",
// "pad_service").
std::string binding_clash(const PcSettings& before, const PcSettings& after,
                          const std::function<int(const std::string&)>& scancode_of = sdl_scancode_of,
                          std::string* setting = nullptr);

// What the start says of one clash it settled.
struct SettledBinding {
    std::string setting;  // the binding that lost its input: "p1_attack", "pad_tilt"
    std::string input;    // the key or button it had
    std::string now;      // what it plays now; empty: nothing
    std::size_t line = 0; // the player's line left out (0: the binding had its default)
    std::string words;    // the start's line, without the file's name
};

// Settles the clashes of the settings a file gave, `given_lines` naming the
// line of each setting the file wrote. What the player wrote wins: a line
// that gives a binding another input than its default takes that input from
// a binding that has it by default, which then plays the input the line
// freed (as the menu's swap does) when nothing else plays that one, and
// nothing otherwise. Of two such lines of one input the later wins; the
// earlier's binding goes back to its default (settled as a default is) and
// its line is kept in the record's unread lines, so that a save keeps its
// text, commented out. A line that gives a binding its own default counts as
// the default: a saved file writes every binding. Returns what changed, the
// player's left-out lines first, in line order.
std::vector<SettledBinding> settle_binding_clashes(
    PcSettings& settings, const std::map<std::string, std::size_t>& given_lines,
    const std::function<int(const std::string&)>& scancode_of = sdl_scancode_of);

}  // namespace qel
