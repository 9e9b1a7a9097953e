// Clashes of the bindings: a settings file's clashes settled as the player
// wrote them, read from a real file, and the clash a change brings.
#include "runtime/host/settings/binding_clashes.h"
#include "runtime/settings/settings_file_report.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

// The settings a file of these lines gives, read as the start reads it, and
// the lines of the settings it gave.
PcSettings loaded(const test::ScratchDir& dir, const std::vector<std::pair<const char*, const char*>>& lines,
                  SettingsLoadReport& report) {
    // Each caller brings its own scratch folder, so the fixed file name cannot collide between
    // cases.
    const std::string path = dir.file("qel_settings.ini");
    {
        // The inner block ends the stream's life before the load: closing it flushes the lines,
        // and without that the load could read an empty or half-written file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& [key, value] : lines) out << key << "=" << value << "\n";
    }
    // Loading alone settles nothing here: the test passes the result and the report's given_lines
    // to settle_binding_clashes itself.
    return PcSettings::load(path, report);
}

// Every binding's input, by setting.
std::map<std::string, std::string> bindings_of(const PcSettings& s) {
    // The map's keys are the setting names as a settings file spells them, such as p1_up,
    // p1_pad_up, key_tilt and pad_tilt, so expected bindings can be written like the lines of a
    // file. An empty value is a binding without an input and still has its entry.
    std::map<std::string, std::string> out;
    for (std::size_t p = 0; p < PcSettings::kPlayers; ++p)
        for (std::size_t a = 0; a < PcSettings::kActionCount; ++a) {
            // Players count from 0 in the arrays and from 1 in the names: p = 0 gives "p1". The
            // action's name and its binding share the index a, so the names must stay in the order
            // of the binding arrays.
            const std::string n = "p" + std::to_string(p + 1);
            out[n + "_" + actions[a]] = s.key_bindings[p][a];
            out[n + "_pad_" + actions[a]] = s.pad_bindings[p][a];
        }
    // The cabinet switches belong to no player, so they are added once, outside the player loop.
    for (std::size_t i = 0; i < operator_names.size(); ++i) {
        out[std::string("key_") + operator_names[i]] = operator_key(s, i);
        out[std::string("pad_") + operator_names[i]] = operator_pad(s, i);
    }
    return out;
}

// Settings with no binding at all: against them every binding is a change.
PcSettings unbound() {
    // A fresh PcSettings already carries the default bindings, so each one has to be emptied. One
    // left filled would count as unchanged where the other settings hold the same input.
    PcSettings s;
    for (auto& player : s.key_bindings) player.fill("");
    for (auto& player : s.pad_bindings) player.fill("");
    // Both accessors are assigned through, so this writes into s itself: the button is emptied
    // first, then the key.
    for (std::size_t i = 0; i < operator_names.size(); ++i) operator_key(s, i) = operator_pad(s, i) = "";
    return s;
}

// The advice that ends the words for a player's binding left without an input. A cabinet switch
// gets other advice, a key_ or pad_ line in the settings file. The words are compared letter for
// letter, so a change of the wording has to be made here and in the cases that spell it out in
// full.
constexpr const char* kMenu = "choose one in the settings menu (F1, Controls)";

// What the player wrote wins. A line against a default takes the input, and
// the default's binding takes what the line freed when nothing else plays
// it; of two of the player's lines the later wins and the earlier goes back
// to its default, its line kept for the next save. Keys are one keyboard for
// everyone (named as SDL names them: "j" is J), controller buttons are each
// player's own but for the cabinet switches', read on every controller.
TEST(BindingClashes, WhatThePlayerWroteWinsAndTheDisplacedTakeWhatWasFreed) {
    // One settings file and all that settling it must give. in_force lists just the differences,
    // so a binding missing from it must still have its default, and an empty input there means the
    // binding lost its own. The entries of said and unread are compared in order.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> lines;
        std::map<std::string, std::string> in_force;  // the bindings that differ from the defaults
        std::vector<std::string> said;                // "LINE: words", LINE 0 for a default
        std::vector<std::string> unread;              // "text # reason"
    };
    const Case cases[] = {
        {"defaults", {}, {}, {}, {}},
        {"a player's line takes a default's key, which takes the key the line freed",
         {{"p1_up", "J"}},
         {{"p1_up", "J"}, {"p1_attack", "W"}},
         {"0: p1_up=J gives the key J to player 1's up; player 1's attack, which had it, plays W now (the key "
          "player 1's up had)"},
         {}},
        {"player 2's line takes player 1's key",
         {{"p2_up", "W"}},
         {{"p2_up", "W"}, {"p1_up", "Up"}},
         {"0: p2_up=W gives the key W to player 2's up; player 1's up, which had it, plays Up now (the key player "
          "2's up had)"},
         {}},
        {"a name in another case is the same key",
         {{"p2_magic", "j"}},
         {{"p2_magic", "j"}, {"p1_attack", "Keypad 2"}},
         {"0: p2_magic=j gives the key j to player 2's magic; player 1's attack, which had it, plays Keypad 2 now "
          "(the key player 2's magic had)"},
         {}},
        {"a line of a binding that had no key frees none",
         {{"p3_up", "W"}},
         {{"p3_up", "W"}, {"p1_up", ""}},
         {std::string("0: p3_up=W gives the key W to player 3's up; player 1's up, which had it, has no key now; ") +
          kMenu},
         {}},
        {"the freed key another line plays",
         {{"p1_up", "J"}, {"p1_magic", "W"}},
         {{"p1_up", "J"}, {"p1_magic", "W"}, {"p1_attack", ""}},
         {std::string("0: p1_up=J gives the key J to player 1's up; player 1's attack, which had it, has no key "
                      "now; ") +
          kMenu},
         {}},
        {"a player's start on the service key: the switch takes the start's",
         {{"p1_start", "9"}},
         {{"p1_start", "9"}, {"key_service", "Return"}},
         {"0: p1_start=9 gives the key 9 to player 1's start; the service credit switch, which had it, plays Return "
          "now (the key player 1's start had)"},
         {}},
        {"a cabinet switch on another's key: the one that had it is told where its key is set",
         {{"key_tilt", "F2"}},
         {{"key_tilt", "F2"}, {"key_test", ""}},
         {"0: key_tilt=F2 gives the key F2 to the tilt switch; the operator test switch, which had it, has no key "
          "now; give it one with a key_test line in the settings file"},
         {}},
        {"two of the player's lines: the later wins, the earlier goes back to its default",
         {{"p1_up", "Q"}, {"p2_down", "Q"}},
         {{"p2_down", "Q"}},
         {"1: p1_up=Q is left out: line 2, p2_down=Q, gives the key Q to player 2's down, and of two lines the later "
          "wins; player 1's up plays W now, its default. Saving the settings keeps the line, commented out"},
         {"p1_up=Q # the key Q plays player 2's down (p2_down=Q); of two lines the later wins"}},
        {"three lines of one key: the last wins",
         {{"p3_up", "Q"}, {"p4_up", "Q"}, {"p1_health", "Q"}},
         {{"p1_health", "Q"}},
         {std::string("1: p3_up=Q is left out: line 3, p1_health=Q, gives the key Q to player 1's health, and of "
                      "two lines the later wins; player 3's up has no key now; ") +
              kMenu + ". Saving the settings keeps the line, commented out",
          std::string("2: p4_up=Q is left out: line 3, p1_health=Q, gives the key Q to player 1's health, and of "
                      "two lines the later wins; player 4's up has no key now; ") +
              kMenu + ". Saving the settings keeps the line, commented out"},
         {"p3_up=Q # the key Q plays player 1's health (p1_health=Q); of two lines the later wins",
          "p4_up=Q # the key Q plays player 1's health (p1_health=Q); of two lines the later wins"}},
        {"a saved file's lines of the defaults are the defaults",
         {{"p1_up", "J"}, {"p1_attack", "J"}},
         {{"p1_up", "J"}, {"p1_attack", "W"}},
         {"0: p1_up=J gives the key J to player 1's up; player 1's attack, which had it, plays W now (the key "
          "player 1's up had)"},
         {}},
        {"a swap written whole is no clash", {{"p1_up", "J"}, {"p1_attack", "W"}}, {{"p1_up", "J"}, {"p1_attack", "W"}}, {}, {}},
        {"a player's button takes the button of the same player's default",
         {{"p1_pad_up", "south"}},
         {{"p1_pad_up", "south"}, {"p1_pad_attack", "dpad_up"}},
         {"0: p1_pad_up=south gives the controller button south to player 1's up; player 1's attack, which had it, "
          "plays dpad_up now (the button player 1's up had)"},
         {}},
        {"two players' controllers share no button",
         {{"p1_pad_magic", "left_shoulder"}, {"p2_pad_magic", "left_shoulder"}},
         {{"p1_pad_magic", "left_shoulder"}, {"p2_pad_magic", "left_shoulder"}},
         {},
         {}},
        {"a cabinet switch's button is read on every controller",
         {{"pad_test", "south"}},
         {{"pad_test", "south"}, {"p1_pad_attack", ""}, {"p2_pad_attack", ""}, {"p3_pad_attack", ""}, {"p4_pad_attack", ""}},
         {"0: pad_test=south gives the controller button south to the operator test switch; player 1's attack, "
          "which had it, has no controller button now; choose one in the settings menu (F1, Controls)",
          "0: pad_test=south gives the controller button south to the operator test switch; player 2's attack, "
          "which had it, has no controller button now; choose one in the settings menu (F1, Controls)",
          "0: pad_test=south gives the controller button south to the operator test switch; player 3's attack, "
          "which had it, has no controller button now; choose one in the settings menu (F1, Controls)",
          "0: pad_test=south gives the controller button south to the operator test switch; player 4's attack, "
          "which had it, has no controller button now; choose one in the settings menu (F1, Controls)"},
         {}},
        {"two of the player's button lines: the later wins",
         {{"p1_pad_attack", "left_trigger"}, {"pad_tilt", "left_trigger"}},
         {{"pad_tilt", "left_trigger"}},
         {"1: p1_pad_attack=left_trigger is left out: line 2, pad_tilt=left_trigger, gives the controller button "
          "left_trigger to the tilt switch, and of two lines the later wins; player 1's attack plays south now, its "
          "default. Saving the settings keeps the line, commented out"},
         {"p1_pad_attack=left_trigger # the controller button left_trigger plays the tilt switch "
          "(pad_tilt=left_trigger); of two lines the later wins"}},
        {"an earlier line loses only to a line that stays",
         {{"p1_pad_attack", "back"}, {"pad_test", "back"}, {"p1_pad_coin", "misc1"}, {"p2_pad_attack", "back"},
          {"p2_pad_coin", "misc1"}},
         {{"p1_pad_attack", "back"}, {"p2_pad_attack", "back"}, {"p1_pad_coin", "misc1"}, {"p2_pad_coin", "misc1"}},
         {"2: pad_test=back is left out: line 4, p2_pad_attack=back, gives the controller button back to player 2's "
          "attack, and of two lines the later wins; the operator test switch has no controller button now; give it "
          "one with a pad_test line in the settings file. Saving the settings keeps the line, commented out"},
         {"pad_test=back # the controller button back plays player 2's attack (p2_pad_attack=back); of two lines "
          "the later wins"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so neither the settings file nor saved.ini of one case can
        // reach the next.
        test::ScratchDir dir;
        SettingsLoadReport report;
        PcSettings s = loaded(dir, c.lines, report);
        // The lines given do not make the report count as empty or not: given_lines is used from
        // this same report below. A failure here leaves the whole test, so the cases after it do
        // not run.
        ASSERT_TRUE(report.empty());
        std::vector<std::string> said;
        for (const SettledBinding& b : settle_binding_clashes(s, report.given_lines))
            said.push_back(std::to_string(b.line) + ": " + b.words);
        EXPECT_EQ(said, c.said);
        std::map<std::string, std::string> changed;
        const std::map<std::string, std::string> defaults = bindings_of(PcSettings{});
        // Both maps come from bindings_of and so hold the same names, which is why at() finds each
        // one.
        for (const auto& [setting, input] : bindings_of(s))
            if (defaults.at(setting) != input) changed[setting] = input;
        EXPECT_EQ(changed, c.in_force);
        // A line left out must move to unread_lines with its reason, since that is how a save can
        // keep it. A displaced default adds nothing there, as the player wrote no line for it.
        std::vector<std::string> unread;
        for (const auto& line : s.unread_lines) unread.push_back(line.text + " # " + line.reason);
        EXPECT_EQ(unread, c.unread);
        // Starting from no bindings makes the check cover all of them, not just those the case
        // touched. Bindings left empty must not clash with each other: pad_test=south leaves four
        // attacks without a button and still has to pass.
        EXPECT_EQ(binding_clash(unbound(), s), "") << "no clash remains";
        ASSERT_NO_THROW(s.validate());

        // The settings saved start again with nothing to settle, as they were.
        s.save(dir.file("saved.ini"));
        // The second load needs a report of its own, so that given_lines holds the lines of the
        // saved file and not those of the first.
        SettingsLoadReport again_report;
        PcSettings again = PcSettings::load(dir.file("saved.ini"), again_report);
        // Settling must be stable over a save. After p1_up=J the file has to bring back J on up
        // and W on attack together, as a finished swap; if W were lost, J would clash with
        // attack's default again at each start.
        EXPECT_TRUE(settle_binding_clashes(again, again_report.given_lines).empty());
        EXPECT_EQ(bindings_of(again), bindings_of(s));
        // The lines kept commented out must be found again by the load, neither dropped nor
        // doubled. Only their number is compared, not their text or reason.
        EXPECT_EQ(again.unread_lines.size(), s.unread_lines.size());
    }
}

// A change that puts an input on a binding where another plays it names the
// two; an input moved between two bindings in one change is no clash.
TEST(BindingClashes, AChangeThatGivesAnInputTwiceNamesBoth) {
    // An empty clash means the changes are allowed, and setting is then empty too.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> changes;
        std::string clash, setting;
    };
    // The sentence names the two bindings in a fixed order, not in the order of the changes:
    // p3_pad_magic is set before p3_pad_turbo, yet turbo is named first. In each clash here,
    // setting is the binding named second.
    const Case cases[] = {
        {"keys of two players", {{"p2_attack", "J"}}, "the key J plays both player 1's attack and player 2's attack; one key plays one action of one player", "p2_attack"},
        {"a key of a cabinet switch", {{"key_tilt", "J"}}, "the key J plays both player 1's attack and the tilt switch; one key plays one action of one player", "key_tilt"},
        {"two keys swapped", {{"p1_up", "J"}, {"p1_attack", "W"}}, "", ""},
        {"a button of the same player", {{"p1_pad_up", "south"}}, "the controller button south plays both player 1's attack and player 1's up; one button of a controller plays one action", "p1_pad_up"},
        {"a button of another player", {{"p2_pad_up", "misc1"}, {"p1_pad_up", "misc1"}}, "", ""},
        {"a cabinet switch's button", {{"pad_service", "north"}}, "the controller button north plays both player 1's health and the service credit switch; one button of a controller plays one action", "pad_service"},
        {"a trigger on two actions", {{"p3_pad_magic", "right_trigger"}, {"p3_pad_turbo", "right_trigger"}}, "the controller button right_trigger plays both player 3's turbo and player 3's magic; one button of a controller plays one action", "p3_pad_magic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcSettings after;
        // All changes are made before the one check. Checked after each, the swap would fail
        // halfway, with J on both up and attack until attack moves to W.
        for (const auto& [key, value] : c.changes) after.set(key, value);
        std::string setting;
        // The defaults are the state before, so a clash is looked for among what the case changed.
        // The key lookup is written out because the pointer that receives the setting comes after
        // it.
        EXPECT_EQ(binding_clash(PcSettings{}, after, sdl_scancode_of, &setting), c.clash);
        EXPECT_EQ(setting, c.setting);
    }
}

}  // namespace
}  // namespace qel
