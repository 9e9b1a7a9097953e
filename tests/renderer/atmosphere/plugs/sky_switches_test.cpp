// The sky's and the auto exposure's switches keep their variables' rules:
// the presence switches are on for any word (empty too), the panorama and
// the cloud steps keep their words, and the exposure log is a path (empty:
// none).
#include "runtime/renderer/atmosphere/plugs/sky_switches.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/text_switches.h"
#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

SkySwitches read_with(const std::map<std::string, std::string>& words) {
    return SkySwitches::read(qel::test::lookup_in(words));
}

TEST(SkySwitches, EachVariableKeepsItsRule) {
    const SkySwitches none = read_with({});
    EXPECT_FALSE(none.no_maxfog || none.no_upscale || none.cloud_full || none.view || none.exposure_no_cut);
    EXPECT_FALSE(none.panorama || none.cloud_steps);
    EXPECT_TRUE(none.exposure_log.empty());

    const qel::test::PresenceSwitch<SkySwitches> presence[] = {
        {"QEL_SCENE_SKY_NO_MAXFOG", &SkySwitches::no_maxfog},
        {"QEL_SCENE_SKY_NO_UPSCALE", &SkySwitches::no_upscale},
        {"QEL_SCENE_SKY_CLOUD_FULL", &SkySwitches::cloud_full},
        {"QEL_SCENE_SKY_VIEW", &SkySwitches::view},
        {"QEL_SCENE_EXPOSURE_NO_CUT", &SkySwitches::exposure_no_cut},
    };
    qel::test::expect_each_presence_on<SkySwitches>(presence, &SkySwitches::read);

    for (const char* value : {"", "0.25", "12"}) {
        const SkySwitches s = read_with({{"QEL_SCENE_SKY_PANORAMA", value},
                                         {"QEL_SCENE_SKY_CLOUD_STEPS", value},
                                         {"QEL_SCENE_EXPOSURE_LOG", value}});
        EXPECT_EQ(s.panorama, std::optional<std::string>(value));
        EXPECT_EQ(s.cloud_steps, std::optional<std::string>(value));
        EXPECT_EQ(s.exposure_log, value);
    }
}

}  // namespace
}  // namespace qel::scene_render
