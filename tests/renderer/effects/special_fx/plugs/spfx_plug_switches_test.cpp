// The special effects' frame switches are presence switches: on for any
// word, empty too, each alone.
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

TEST(SpfxPlugSwitches, EachVariableKeepsItsRule) {
    const SpfxPlugSwitches none = SpfxPlugSwitches::read(qel::test::lookup_in({}));
    EXPECT_FALSE(none.profiling || none.node_mask_test);
    const struct {
        const char* variable;
        bool SpfxPlugSwitches::*field;
        bool SpfxPlugSwitches::*other;
    } presence[] = {
        {"QEL_SPFX_PROF", &SpfxPlugSwitches::profiling, &SpfxPlugSwitches::node_mask_test},
        {"QEL_SPFX_NODE_MASK_TEST", &SpfxPlugSwitches::node_mask_test, &SpfxPlugSwitches::profiling},
    };
    for (const auto& p : presence)
        for (const char* value : {"", "0", "1"}) {
            const std::map<std::string, std::string> words = {{p.variable, value}};
            const SpfxPlugSwitches s = SpfxPlugSwitches::read(qel::test::lookup_in(words));
            EXPECT_TRUE(s.*p.field) << p.variable << "=" << value;
            EXPECT_FALSE(s.*p.other) << p.variable << "=" << value;
        }
}

}  // namespace
}  // namespace qel::scene_render
