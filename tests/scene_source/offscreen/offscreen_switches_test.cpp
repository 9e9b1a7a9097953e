// The offscreen diagnostic's switches keep their variables' rules: the
// number switches are on for a number other than 0, the frame cap is 120
// unless a word is given, the burst is a number, and the texts keep their
// words (empty too) told apart from unset.
#include "runtime/scene_source/offscreen/offscreen_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/text_switches.h"
#include "tests/support/word_lookup.h"

namespace qel::scene_source::offscreen {
namespace {

// Reads the switches from a map instead of the process environment, so the results don't depend on
// the shell that runs the tests. A name left out of the map stands for an unset variable.
OffscreenSwitches read_with(const std::map<std::string, std::string>& words) {
    return OffscreenSwitches::read(qel::test::words_of(qel::test::lookup_in(words)));
}

TEST(OffscreenSwitches, EachVariableKeepsItsRule) {
    const OffscreenSwitches none = read_with({});
    EXPECT_TRUE(none.size.empty() && none.preview_job.empty());
    EXPECT_EQ(none.frame_cap, 120.0);
    EXPECT_FALSE(none.integer_scale || none.hidden_window || none.present_log);
    EXPECT_EQ(none.burst, 0);

    // Each row's text goes to all seven variables at once, which shows where their rules part. An
    // empty text leaves the frame cap at 120, but "abc" is a word that reads as 0. "0.5" turns the
    // number switches on yet gives a burst of 0, since the burst is a whole number; "2x" counts as
    // its leading 2.
    const struct {
        const char* value;
        double frame_cap;
        bool on;
        int burst;
    } cases[] = {
        {"", 120.0, false, 0}, {"0", 0.0, false, 0},  {"60", 60.0, true, 60},  {"0.5", 0.5, true, 0},
        {"-1", -1.0, true, -1}, {"abc", 0.0, false, 0}, {"2x", 2.0, true, 2},
    };
    for (const auto& c : cases) {
        const OffscreenSwitches s = read_with({{"QEL_SCENE_OFFSCREEN_HZ", c.value},
                                               {"QEL_SCENE_OFFSCREEN_INTEGER", c.value},
                                               {"QEL_SCENE_OFFSCREEN_HIDDEN_WINDOW", c.value},
                                               {"QEL_SCENE_SHOTS_SWITCH", c.value},
                                               {"QEL_PRESENT_LOG", c.value},
                                               {"QEL_SCENE_OFFSCREEN", c.value},
                                               {"QEL_PREVIEW_JOB", c.value}});
        EXPECT_EQ(s.frame_cap, c.frame_cap) << "'" << c.value << "'";
        EXPECT_EQ(s.integer_scale, c.on) << "'" << c.value << "'";
        EXPECT_EQ(s.hidden_window, c.on) << "'" << c.value << "'";
        EXPECT_EQ(s.burst, c.burst) << "'" << c.value << "'";
        // This switch is on for every row, "" and "0" included: being set is enough, and only the
        // unset case above leaves it off.
        EXPECT_TRUE(s.present_log) << "'" << c.value << "'";
        EXPECT_EQ(s.size, c.value);
        EXPECT_EQ(s.preview_job, c.value);
    }

    const qel::test::TextSwitch<OffscreenSwitches> texts[] = {
        {"QEL_SCENE_SHOTS", &OffscreenSwitches::shots},
        {"QEL_SCENE_PAIRS", &OffscreenSwitches::pairs},
        {"QEL_SCENE_APPLY_SCRIPT", &OffscreenSwitches::apply_script},
    };
    // The shared check hands over a lookup function rather than a map, so read_with doesn't fit
    // and the words are built here.
    const auto read = [](const std::function<const char*(const char*)>& lookup) {
        return OffscreenSwitches::read(qel::test::words_of(lookup));
    };
    qel::test::expect_each_text_alone<OffscreenSwitches>(texts, read,
                                                         {"", "/tmp/shots,1,0.5", "2:QEL_SCENE_FOG=1"});
    // Unset becomes a null pointer, which parse_shots and parse_apply_script accept as "nothing
    // asked for"; an empty text would stay a real string.
    EXPECT_EQ(text_of(std::nullopt), nullptr);
}

}  // namespace
}  // namespace qel::scene_source::offscreen
