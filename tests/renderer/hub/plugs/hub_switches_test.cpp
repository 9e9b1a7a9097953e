// The realm hub's switches keep their variables' rules: the masks are C
// numbers (hexadecimal and octal too) with their defaults for unset or empty
// words, the log is on for any word, the effects' gate only for a word given,
// the key models off only for a word starting with "0", and the log's level
// is read again every frame.
#include "runtime/renderer/hub/plugs/hub_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

TEST(HubSwitches, EachVariableKeepsItsRule) {
    const HubSwitches none = HubSwitches::read(qel::test::lookup_in({}));
    EXPECT_EQ(none.layer_mask, 0xFFFFFFFFu);
    EXPECT_EQ(none.skip_mask, 0u);
    EXPECT_FALSE(none.log);
    EXPECT_FALSE(none.fx_gate.has_value());
    EXPECT_FALSE(none.hidden.has_value());
    EXPECT_TRUE(none.keys);

    const struct {
        const char* value;
        std::uint32_t layers, skip;
        std::optional<int> fx_gate;
        bool keys;
    } cases[] = {
        {"", 0xFFFFFFFFu, 0, std::nullopt, true},
        {"0", 0, 0, 0, false},
        {"0x11", 0x11, 0x11, 0, false},
        {"010", 8, 8, 10, false},
        {"12", 12, 12, 12, true},
        {"off", 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        const std::map<std::string, std::string> words = {{"QEL_SCENE_REALM_HUB_LAYERS", c.value},
                                                          {"QEL_HUB_SKIP", c.value},
                                                          {"QEL_SCENE_REALM_HUB_FX", c.value},
                                                          {"QEL_HUB_KEYS", c.value},
                                                          {"QEL_HUB_LOG", c.value},
                                                          {"QEL_HUB_HIDE", c.value}};
        const HubSwitches s = HubSwitches::read(qel::test::lookup_in(words));
        EXPECT_EQ(s.layer_mask, c.layers) << "'" << c.value << "'";
        EXPECT_EQ(s.skip_mask, c.skip) << "'" << c.value << "'";
        EXPECT_EQ(s.fx_gate, c.fx_gate) << "'" << c.value << "'";
        EXPECT_EQ(s.keys, c.keys) << "'" << c.value << "'";
        EXPECT_TRUE(s.log) << "'" << c.value << "'";
        EXPECT_EQ(s.hidden, std::optional<std::string>(c.value));
    }
}

TEST(HubSwitches, TheLogLevelFollowsTheWordsOfEachFrame) {
    std::map<std::string, std::string> words;
    const Environment lookup = qel::test::lookup_in(words);
    EXPECT_EQ(HubFrameSwitches::read(lookup).log_level, 0);
    EXPECT_EQ(HubFrameSwitches::read(nullptr).log_level, 0);
    words["QEL_HUB_LOG"] = "3";
    EXPECT_EQ(HubFrameSwitches::read(lookup).log_level, 3);
    words["QEL_HUB_LOG"] = "";
    EXPECT_EQ(HubFrameSwitches::read(lookup).log_level, 0);
}

}  // namespace
}  // namespace qel::scene_render
