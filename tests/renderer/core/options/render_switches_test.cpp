// The scene renderer's diagnostic switches keep their variables' rules: a
// presence switch is on for any value, empty too; the key-frame morphing is
// off only for a given integer 0, soft shafts off for any integer 0 (empty
// too); text switches keep their words; and each build reads the words as
// they are then.
#include "runtime/renderer/core/options/render_switches.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tests/support/text_switches.h"
#include "tests/support/word_lookup.h"

namespace qel::scene_render {
namespace {

RenderSwitches read_with(const std::map<std::string, std::string>& words) {
    return RenderSwitches::read(qel::test::lookup_in(words));
}

TEST(RenderSwitches, EachVariableKeepsItsRule) {
    const RenderSwitches none = read_with({});
    EXPECT_TRUE(none.dump_textures.empty() && none.audit_path.empty() && none.fluid_log.empty());
    EXPECT_FALSE(none.soft_debug || none.render_debug || none.rt_churn || none.rt_debug || none.blit_trace ||
                 none.character_log || none.slime_log || none.turbo_cues_log || none.slime_glow_fill || none.prep_split);
    EXPECT_TRUE(none.keymorph);
    EXPECT_TRUE(none.soft_shafts_allowed);
    EXPECT_FALSE(none.pt_adapt.has_value());
    EXPECT_EQ(none.slime_death, -1.0);
    EXPECT_EQ(none.slime_animation.animation, -1);

    // Presence switches: on for any value, empty too.
    const qel::test::PresenceSwitch<RenderSwitches> presence[] = {
        {"QEL_SCENE_SOFT_DEBUG", &RenderSwitches::soft_debug},
        {"QEL_SCENE_RENDER_DEBUG", &RenderSwitches::render_debug},
        {"QEL_SCENE_RT_CHURN", &RenderSwitches::rt_churn},
        {"QEL_SCENE_RT_DEBUG", &RenderSwitches::rt_debug},
        {"QEL_BLIT_TRACE", &RenderSwitches::blit_trace},
        {"QEL_SCENE_CHARACTER_LOG", &RenderSwitches::character_log},
        {"QEL_SCENE_SLIME_LOG", &RenderSwitches::slime_log},
        {"QEL_SCENE_TURBO_CUES_LOG", &RenderSwitches::turbo_cues_log},
        {"QEL_SCENE_SLIME_GLOW_FILL", &RenderSwitches::slime_glow_fill},
        {"QEL_SCENE_PREP_SPLIT", &RenderSwitches::prep_split},
    };
    qel::test::expect_each_presence_on<RenderSwitches>(presence, &RenderSwitches::read);

    const struct {
        const char* variable;
        std::string RenderSwitches::*field;
    } paths[] = {
        {"QEL_SCENE_DUMP_TEXTURES", &RenderSwitches::dump_textures},
        {"QEL_SCENE_AUDIT", &RenderSwitches::audit_path},
        {"QEL_SCENE_FLUID_LOG", &RenderSwitches::fluid_log},
        {"QEL_SCENE_SHADER_FILE", &RenderSwitches::shader_file},
        {"QEL_SCENE_LIGHTING_MOOD_HLSL", &RenderSwitches::mood_shader_file},
        {"QEL_SCENE_GPU_PASSES", &RenderSwitches::gpu_passes},
        {"QEL_WORLD_SOUND_DUMP", &RenderSwitches::world_sound_dump},
        {"QEL_WORLD_SOUND_NAMES", &RenderSwitches::world_sound_names},
    };
    for (const auto& p : paths) {
        EXPECT_TRUE((none.*p.field).empty()) << p.variable;
        EXPECT_EQ(read_with({{p.variable, "/tmp/x"}}).*p.field, "/tmp/x") << p.variable;
    }

    // The early depth pass's words are kept as given, empty too, and told
    // apart from unset.
    const qel::test::TextSwitch<RenderSwitches> texts[] = {
        {"QEL_SCENE_EARLY_Z", &RenderSwitches::early_z},
        {"QEL_SCENE_LIGHTING_MOOD_DEBUG", &RenderSwitches::lighting_mood_debug},
    };
    qel::test::expect_each_text_alone<RenderSwitches>(texts, &RenderSwitches::read, {"", "0", "1"});
    EXPECT_EQ(switch_text(std::nullopt), nullptr);
    EXPECT_STREQ(switch_text(std::string("on")), "on");

    // The integer switches: (value, keymorph, soft shafts, adaptive tracing).
    const struct {
        const char* value;
        bool keymorph, soft_shafts;
        std::optional<bool> pt_adapt;
    } integers[] = {
        {"", true, false, false}, {"0", false, false, false}, {"00", false, false, false}, {"1", true, true, true},
        {"7", true, true, true},  {"off", false, false, false}, {" 2", true, true, true},
    };
    for (const auto& i : integers) {
        const RenderSwitches s = read_with(
            {{"QEL_SCENE_KEYMORPH", i.value}, {"QEL_SCENE_SOFT_SHAFTS", i.value}, {"QEL_SCENE_PT_ADAPT", i.value}});
        EXPECT_EQ(s.keymorph, i.keymorph) << "'" << i.value << "'";
        EXPECT_EQ(s.soft_shafts_allowed, i.soft_shafts) << "'" << i.value << "'";
        EXPECT_EQ(s.pt_adapt, i.pt_adapt) << "'" << i.value << "'";
    }

    EXPECT_EQ(read_with({{"QEL_SCENE_SLIME_DEATH", "2.5"}}).slime_death, 2.5);
    EXPECT_EQ(read_with({{"QEL_SCENE_SLIME_ANIM", "hit,0.5,30"}}).slime_animation.count, 30);
}

// Each build reads the words as they stand then, not the first build's.
TEST(RenderSwitches, EachReadFollowsTheWordsOfItsTime) {
    std::map<std::string, std::string> words;
    const Environment lookup = qel::test::lookup_in(words);
    EXPECT_FALSE(RenderSwitches::read(lookup).blit_trace);
    words["QEL_BLIT_TRACE"] = "1";
    words["QEL_SCENE_KEYMORPH"] = "0";
    const RenderSwitches changed = RenderSwitches::read(lookup);
    EXPECT_TRUE(changed.blit_trace);
    EXPECT_FALSE(changed.keymorph);
    words.clear();
    EXPECT_TRUE(RenderSwitches::read(lookup).keymorph);
}

}  // namespace
}  // namespace qel::scene_render
