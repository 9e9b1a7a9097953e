// The surfaces' switches keep their variables' rules: the logs are on for any
// word, the weathering's matrix lines for a log word starting with "2", the
// weathering's debug view is an integer, and the texts are kept as given
// (empty too) and told apart from unset.
#include "runtime/renderer/surfaces/plugs/surfaces_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/text_switches.h"
#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

SurfacesSwitches read_with(const std::map<std::string, std::string>& words) {
    return SurfacesSwitches::read(qel::test::lookup_in(words));
}

TEST(SurfacesSwitches, EachVariableKeepsItsRule) {
    const SurfacesSwitches none = read_with({});
    EXPECT_FALSE(none.weathering_log || none.weathering_matrix || none.delit_log || none.material_log);
    EXPECT_FALSE(none.weathering_debug.has_value());

    const struct {
        const char* value;
        bool matrix;
        int debug;
    } cases[] = {{"", false, 0}, {"0", false, 0}, {"1", false, 1}, {"2", true, 2}, {"25", true, 25}, {"x2", false, 0}};
    for (const auto& c : cases) {
        const SurfacesSwitches s = read_with({{"QEL_SCENE_WEATHERING_LOG", c.value},
                                              {"QEL_SCENE_WEATHERING_DEBUG", c.value},
                                              {"QEL_SCENE_DELIT_LOG", c.value},
                                              {"QEL_SCENE_MATERIAL_LOG", c.value}});
        EXPECT_TRUE(s.weathering_log && s.delit_log && s.material_log) << "'" << c.value << "'";
        EXPECT_EQ(s.weathering_matrix, c.matrix) << "'" << c.value << "'";
        EXPECT_EQ(s.weathering_debug, std::optional<int>(c.debug)) << "'" << c.value << "'";
    }

    const qel::test::TextSwitch<SurfacesSwitches> texts[] = {
        {"QEL_SCENE_CHARACTER_DEBUG", &SurfacesSwitches::character_debug},
        {"QEL_SCENE_WEATHERING_REALM", &SurfacesSwitches::weathering_realm},
        {"QEL_SCENE_WEATHERING_ONLY", &SurfacesSwitches::weathering_only},
        {"QEL_SCENE_MATERIAL_PACK", &SurfacesSwitches::material_pack},
    };
    qel::test::expect_each_text_alone<SurfacesSwitches>(texts, &SurfacesSwitches::read,
                                                        {"", "stone", "/tmp/a pack.qelmat"});
}

}  // namespace
}  // namespace qel::scene_render
