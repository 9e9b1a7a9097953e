// The sound board's switches keep their variables' rules: the command log's
// file, the stem verify mode for any value, and the DSP's interpreter only
// for a value beginning with neither the end nor '0'.
#include "runtime/sound/sound_switches.h"

#include <gtest/gtest.h>

#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

std::optional<std::string> given(const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; }

TEST(SoundSwitches, EachVariableKeepsItsRule) {
    struct Row {
        const char* value;
        bool stem_verify, interpreter;
    };
    const Row rows[] = {{nullptr, false, false}, {"", true, false}, {"0", true, false},
                        {"0yes", true, false},   {"1", true, true}, {"off", true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "unset");
        ScopedStartValue log("QEL_QSN_CMD_LOG", given(r.value)), stem("QEL_STEM_VERIFY_CLONE", given(r.value)),
            interpreter("QEL_QSN_INTERPRETER", given(r.value));
        const SoundSwitches s = read_sound_switches();
        EXPECT_EQ(s.command_log, r.value ? r.value : "");
        EXPECT_EQ(s.stem_verify_clone, r.stem_verify);
        EXPECT_EQ(s.dsp_interpreter, r.interpreter);
    }
}

}  // namespace
}  // namespace qel
