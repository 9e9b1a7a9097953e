// The special effects' frame switch is a presence switch: on for any word,
// empty too.
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

TEST(SpfxPlugSwitches, EachVariableKeepsItsRule) {
    EXPECT_FALSE(SpfxPlugSwitches::read(qel::test::lookup_in({})).profiling);
    for (const char* value : {"", "0", "1"}) {
        const std::map<std::string, std::string> words = {{"QEL_SPFX_PROF", value}};
        EXPECT_TRUE(SpfxPlugSwitches::read(qel::test::lookup_in(words)).profiling) << "QEL_SPFX_PROF=" << value;
    }
}

}  // namespace
}  // namespace qel::scene_render
